#include <brevia/core/brevia.h>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <cmath>

#include <brevia/core/printable.h>
#include <brevia/output/pageexport.h>
#include "engine/output/printdialog.h"
#include <brevia/app/application.h>
#include <brevia/data/dataset.h>
#include <brevia/graphics/fonts.h>
#include <brevia/metafile/metafile.h>
#include <brevia/sysutils/formatsettings.h>
#include "engine/core/run.h"
#include "platform/sysutils/scopeexit.h"

const std::vector<std::string>& BreviaOptionNames() {
  static const std::vector<std::string> names{"FirstPageHeader", "LastPageFooter", "Compression"};
  return names;
}

// ---------------------------------------------------------------------------

BV_IMPLEMENT_CLASS(TBreviaBands, TPersistent)

bool TBreviaBands::Has(TBVBandType t) const { return fReport && fReport->FindBand(t); }

void TBreviaBands::Set(TBVBandType t, bool v) {
  if (!fReport) return;
  TBVCustomBand* band = fReport->FindBand(t);
  if (v && !band)
    fReport->MakeBand(t);
  else if (!v && band)
    delete band;
}

// ---------------------------------------------------------------------------

BV_IMPLEMENT_CLASS(TCustomBrevia, TBVBasePanel)

namespace {
// Every report alive, for BandGone; reports live on the GUI thread only.
std::vector<TCustomBrevia*>& LiveReports() {
  static std::vector<TCustomBrevia*> reports;
  return reports;
}
}  // namespace

void TCustomBrevia::BandGone(TBVCustomBand* band) {
  for (TCustomBrevia* r : LiveReports()) {
    std::erase(r->fBandList, band);
    std::erase(r->fWorkList, band);
  }
}

TCustomBrevia::TCustomBrevia(TComponent* owner) : TBVBasePanel(owner) {
  fController = std::make_unique<TBVCustomController>(this);
  fController->SetHostReport(this);
  fFunctions = std::make_unique<TBVEvEnvironment>();
  fFunctions->DefineFunction("PAGENUMBER", "0");
  fFunctions->DefineFunction("COLUMNNUMBER", "0");
  fFunctions->DefineFunction("REPORTTITLE", "''");
  fDescription = std::make_unique<TStringList>();
  fBands = std::make_unique<TBreviaBands>(this);
  fPrinterSettings = std::make_unique<TBreviaPrinterSettings>();
  fLastSettings = std::make_unique<TBreviaPrinterSettings>();
  TControl::SetColor(clWhite);
  TControl::SetBounds(0, 0, Width(), Height());
  fPage = std::make_unique<TBVPage>(this);
  fPage->ApplyToOwner();
  if (FormatSettings().PrimaryLanguage != LANG_JAPANESE) {
    Font()->SetName("Arial");
    Font()->SetSize(10);
  }
  {
    // The device's current paper, when there is a device to ask.
    TBVPrinter probe(this);
    if (probe.PrinterAvailable()) fPage->SetPaperSize(probe.PaperSize());
  }
  if (auto* form = dynamic_cast<TForm*>(owner)) form->SetScaled(false);
  LiveReports().push_back(this);  // last: a constructor that throws registers nothing
}

TCustomBrevia::~TCustomBrevia() {
  Destroying();
  std::erase(LiveReports(), this);
  fBVPrinter.reset();
  // Bands and controls are owned by the form and may outlive the report.
  for (TBVCustomBand* b : fBandList) {
    b->SetHostReport(nullptr);
    b->fListedIn = nullptr;
  }
  fBandList.clear();
  for (TControl* c : ControlList()) {
    if (auto* p = dynamic_cast<TBVPrintable*>(c)) p->SetHostReport(nullptr);
    if (auto* b = dynamic_cast<TBVCustomBand*>(c)) b->SetHostReport(nullptr);
  }
  if (fFunctions) fFunctions->SetDataSetList(nullptr);
}

void TCustomBrevia::ReplaceController(std::unique_ptr<TBVCustomController> c) {
  c->SetHostReport(this);
  c->SetPrintIfEmpty(fController->PrintIfEmpty());
  fController = std::move(c);
}

void TCustomBrevia::SetZoom(int z) {
  if (z < 1 || z > 300) return;
  TBVBasePanel::SetZoom(z);
  fPage->SetZoom(z);
  fPage->ZoomChanged();
  ArrangeBands();
}

void TCustomBrevia::SetBounds(int left, int top, int width, int height) {
  TBVBasePanel::SetBounds(left, top, width, height);
  if (!fPage || fPage->OwnerUpdating() || HasState(csLoading)) return;
  if (fPage->PaperSize() == TBVPaperSize::Custom) {
    fPage->BeginPixelUnits();
    fPage->SetWidth(width);
    fPage->SetLength(height);
    fPage->EndPixelUnits();
  }
  ArrangeBands();
}

void TCustomBrevia::Loaded() {
  TBVBasePanel::Loaded();
  RebuildBandList();
  ArrangeBands();
}

void TCustomBrevia::LayoutChanged() {
  // The picture of the last run no longer matches what is designed.
  fDesignPageImage.reset();
  AskDesignRepaint();
}

void TCustomBrevia::SetDesignPageImage(std::unique_ptr<TMetafile> image) {
  fDesignPageImage = std::move(image);
  AskDesignRepaint();
}

void TCustomBrevia::AskDesignRepaint() {
  Invalidate();
  if (fOnDesignChanged && !fDesignRepaintAsked) {
    fDesignRepaintAsked = true;
    fOnDesignChanged();
  }
}

// ---------------------------------------------------------------------------
// Band list and surface

TBVCustomBand* TCustomBrevia::FindBand(TBVBandType t) const {
  for (TBVCustomBand* b : fBandList)
    if (b->BandType() == t) return b;
  return nullptr;
}

void TCustomBrevia::AddBand(TBVCustomBand* band) {
  if (!band || std::find(fBandList.begin(), fBandList.end(), band) != fBandList.end()) return;
  fBandList.push_back(band);
  band->fListedIn = this;
  RebuildBandList();
  ArrangeBands();
}

void TCustomBrevia::RemoveBand(TBVCustomBand* band) {
  auto it = std::find(fBandList.begin(), fBandList.end(), band);
  if (it == fBandList.end()) return;
  fBandList.erase(it);
  band->fListedIn = nullptr;
  fWorkList.erase(std::remove(fWorkList.begin(), fWorkList.end(), band), fWorkList.end());
  // A form going away frees its bands in any order: the lists must lose each
  // one, but there is nothing left to arrange.
  if (HasState(csDestroying)) return;
  RebuildBandList();
  ArrangeBands();
}

void TCustomBrevia::AppendBandChain(TBVCustomBand* band) {
  while (band && !band->HasState(csDestroying) &&
         std::find(fWorkList.begin(), fWorkList.end(), band) == fWorkList.end()) {
    fWorkList.push_back(band);
    band = band->ChildBand();
  }
}

void TCustomBrevia::RebuildBandList() {
  if (HasState(csLoading)) return;
  AssignControllerBands();
  fController->CollectDependents();
  fWorkList.clear();
  const std::vector<TBVCustomBand*> old = fBandList;
  auto appendType = [&](TBVBandType t) {
    for (TBVCustomBand* b : old)
      if (b->BandType() == t) AppendBandChain(b);
  };
  appendType(rbPageHeader);
  if (FindBand(rbTitle)) appendType(rbTitle);
  appendType(rbColumnHeader);
  fController->ListBands();
  appendType(rbPageFooter);
  for (TBVCustomBand* b : old) AppendBandChain(b);
  fBandList = fWorkList;
  fWorkList.clear();
}

void TCustomBrevia::ArrangeBands() {
  if (!fPage || HasState(csLoading) || HasState(csDestroying)) return;
  const TBVUnit old = Units();
  ApplyUnits(Pixels);
  const TBVPage& p = *fPage;
  int y = RoundLen(p.TopMargin());
  const int full = Width() - RoundLen(p.LeftMargin() + p.RightMargin());
  const int cols = p.Columns();
  const int column = (full - (cols - 1) * RoundLen(p.ColumnSpace())) / cols;
  for (TBVCustomBand* b : std::vector<TBVCustomBand*>(fBandList)) {
    if (b->HasState(csDestroying)) continue;
    b->SetArranging(true);
    b->SetLeft(RoundLen(p.LeftMargin()));
    b->SetTop(y);
    y += b->Height();
    TBVCustomBand* head = b;
    for (int guard = 0; head->BandType() == rbChild && head->ParentBand() && guard < 1000; ++guard)
      head = head->ParentBand();
    const TBVBandType base = head->BandType();
    const bool fullWidth = base == rbTitle || base == rbPageHeader || base == rbPageFooter || base == rbSummary ||
                           base == rbOverlay;
    b->Size()->SetWidth(fullWidth ? full : column);
    b->SetArranging(false);
  }
  ApplyUnits(old);
}

TBVBand* TCustomBrevia::MakeBand(TBVBandType t) {
  TComponent* owner = Owner() ? Owner() : this;
  const std::string& stem = BandTypeNameStem(t);
  int n = 1;
  while (owner->FindComponent(stem + std::to_string(n))) ++n;
  auto* band = new TBVBand(owner);
  band->SetName(stem + std::to_string(n));
  if (HasState(csDesigning)) band->SetDesigning(true);
  band->SetBandType(t);
  band->SetParent(this);
  return band;
}

void TCustomBrevia::ApplyUnits(TBVUnit u) {
  fPage->SetUnits(u);
  for (TBVCustomBand* b : fBandList) b->ApplyUnits(u);
  for (TControl* c : ControlList())
    if (auto* p = dynamic_cast<TBVPrintable*>(c)) p->Size()->SetUnits(u);
}

int TCustomBrevia::FontTextHeight(const TFont& font, const std::string&) const {
  return MeasureText(font, "A").cy;
}

int TCustomBrevia::FontTextWidth(const TFont& font, const std::string& text) const {
  return MeasureText(font, text).cx + 1;
}

// ---------------------------------------------------------------------------
// Page and column flow

namespace {
// The flow prints its own bands (header, footers, column header): they take
// no break meanwhile.
class TPageChange {
 public:
  explicit TPageChange(TBVFlowStepper& step) : fStep(step), fWas(step.InPageChange) { step.InPageChange = true; }
  ~TPageChange() { fStep.InPageChange = fWas; }
  TPageChange(const TPageChange&) = delete;
  TPageChange& operator=(const TPageChange&) = delete;

 private:
  TBVFlowStepper& fStep;
  bool fWas;
};
}  // namespace

bool TCustomBrevia::LastPageReached() const { return fRun && fRun->LastPageReached; }
int32_t TCustomBrevia::PageNo() const { return fRun ? fRun->Step.PageNo : 0; }
bool TCustomBrevia::CountingPages() const { return fRun && fRun->CountingFor; }
int32_t TCustomBrevia::ColumnNo() const { return fRun ? fRun->Step.ColumnNo : 1; }
int32_t TCustomBrevia::PosX() const { return fRun ? fRun->PosX : 0; }
int32_t TCustomBrevia::PosY() const { return fRun ? fRun->PosY : -1; }
int32_t TCustomBrevia::ColumnTop() const { return fRun ? fRun->ColumnTop : 0; }
long double TCustomBrevia::PageFooterHeight() const { return fRun ? fRun->PageFooterHeight : 0; }
bool TCustomBrevia::SkipNextPageBreak() const { return fRun && fRun->Step.SkipNextPageBreak; }
bool TCustomBrevia::ColumnBreakSeen() const { return fRun && fRun->Step.ColumnBreakSeen; }
bool TCustomBrevia::InPageChange() const { return fRun && fRun->Step.InPageChange; }
TControl* TCustomBrevia::BackImage() const { return fRun ? fRun->BackImage : nullptr; }

void TCustomBrevia::SetPosX(int32_t v) {
  if (fRun) fRun->PosX = v;
}
void TCustomBrevia::SetPosY(int32_t v) {
  if (fRun) fRun->PosY = v;
}
void TCustomBrevia::SetSkipNextPageBreak(bool v) {
  if (fRun) fRun->Step.SkipNextPageBreak = v;
}

TBVPageFlow TCustomBrevia::Flow() const {
  TBVPageFlow flow;
  flow.Page = fPage->Native();
  flow.PaperLength = fBVPrinter ? fBVPrinter->PaperLength() : 0;
  flow.Columns = fPage->Columns();
  flow.FooterHeight = PageFooterHeight();
  flow.Y = !fRun || !fBVPrinter ? -1 : fRun->PosY;
  return flow;
}

TBVFlowStepper TCustomBrevia::Step() const {
  TBVFlowStepper step = fRun ? fRun->Step : TBVFlowStepper{};
  step.Flow = Flow();
  return step;
}

void TCustomBrevia::PrintBand(TBVCustomBand* band) {
  if (!band) return;
  if (band->AlignToBottom() && fRun) {
    const bool dropFooters = band->BandType() == rbSummary && !HasOption(LastPageFooter);
    if (dropFooters) fRun->PageFooterHeight = 0;
    if (std::optional<int32_t> top = Step().AlignToBottom(band->Size()->Native().Height, dropFooters))
      fRun->PosY = *top;
  }
  band->Print();
}

void TCustomBrevia::NewColumn() { Move(Step().Break()); }

void TCustomBrevia::Move(TBVFlowMove move) {
  if (move == TBVFlowMove::Here) return;
  TBVRun& run = *fRun;
  const TPageChange change(run.Step);
  const TBVPageFlow flow = Flow();
  if (move == TBVFlowMove::NextColumn) {
    std::optional<long double> detailWidth;
    if (TBVCustomBand* detail = FindBand(rbDetail)) detailWidth = detail->Size()->Native().Width;
    run.PosX += flow.ColumnStep(detailWidth);
    run.PosY = run.ColumnTop;
    run.Step.Moved(move);
  } else {
    // Column 1 already while the old page's footers print.
    run.Step.ColumnNo = 1;
    run.PosX = flow.Left();
    NewPage();
  }
  TBVEvEnvironment::AssignInteger(run.ColumnNumberElement, run.Step.ColumnNo);
  if (run.Step.ReprintsHeaders()) {
    PrintBand(FindBand(rbColumnHeader));
    fController->ReprintGroupHeaders();
  }
}

void TCustomBrevia::NewPage() {
  TBVRun& run = *fRun;
  FinishPage();
  run.Step.Moved(TBVFlowMove::NextPage);
  TBVEvEnvironment::AssignInteger(run.PageNumberElement, run.Step.PageNo);
  fBVPrinter->NewPage();
  run.PosY = Flow().PageTop();
  if (OnStartPage && !HasState(csDesigning)) OnStartPage(this);
  if (auto* back = dynamic_cast<TBVPrintable*>(run.BackImage)) {
    const TBVPrinter& p = *fBVPrinter;
    const auto size = back->Size()->Native();
    const int32_t l = p.XPos(size.Left), t = p.YPos(size.Top);
    const auto w = static_cast<int32_t>(std::nearbyint(size.Width * p.XFactor()));
    const auto h = static_cast<int32_t>(std::nearbyint(size.Height * p.YFactor()));
    back->StretchDrawPicture(*p.Canvas(), Rect(l, t, l + w, t + h));
  }
  {
    const TPageChange change(run.Step);
    if (run.Step.PageNo > 1 || HasOption(FirstPageHeader)) PrintBand(FindBand(rbPageHeader));
  }
  std::optional<long double> title;
  if (run.Step.PageNo == 1)
    if (TBVCustomBand* band = FindBand(rbTitle)) title = band->Size()->Native().Height;
  run.ColumnTop = TBVPageFlow::ColumnTop(run.PosY, title);
  run.Step.ColumnNo = 1;
}

void TCustomBrevia::FinishPage() {
  TBVRun& run = *fRun;
  if (run.Step.PageNo <= 0) return;
  const TBVPageFlow flow = Flow();
  run.PosY = flow.FooterTop();
  run.PosX = flow.Left();
  {
    const TPageChange change(run.Step);
    if (!(run.LastPageReached && !HasOption(LastPageFooter))) PrintBand(FindBand(rbPageFooter));
    PrintPageExtras();
  }
  if (OnEndPage && !HasState(csDesigning)) OnEndPage(this);
}

void TCustomBrevia::PrintPageExtras() {
  for (TControl* c : std::vector<TControl*>(ControlList())) {
    auto* p = dynamic_cast<TBVPrintable*>(c);
    if (p && c != BackImage()) p->Print(0, 0);
  }
  TBVPrinter& pr = *fBVPrinter;
  const TBVPage::TNative p = fPage->Native();
  const TRect r = Rect(pr.XPos(p.LeftMargin), pr.YPos(p.TopMargin), pr.XPos(p.Width - p.RightMargin),
                       pr.YPos(p.Length - p.BottomMargin));
  fFrame->Paint(*pr.Canvas(), r, pr.XFactor(), pr.YFactor());
}

void TCustomBrevia::ForceColumnBreak() {
  if (!fRun) return;
  fRun->Step.Flow = Flow();
  Move(fRun->Step.ForceColumn());
}

void TCustomBrevia::ForcePageBreak() {
  if (!fRun || !fRun->Step.ForcePage()) return;
  // Each column's header and group headers print again on the way out, and
  // one of them may move the flow itself: ask again after every move.
  do NewColumn();
  while (fRun->Step.ColumnNo != 1);
}

void TCustomBrevia::MeasurePageFooters() {
  long double& height = fRun->PageFooterHeight;
  height = 0;
  for (TControl* c : ControlList()) {
    auto* b = dynamic_cast<TBVCustomBand*>(c);
    if (!b || !b->Enabled() || b->BandType() != rbPageFooter) continue;
    height += b->Size()->Native().Height;
    int guard = 0;
    for (TBVCustomBand* child = b->ChildBand(); child && guard < 1000; child = child->ChildBand(), ++guard)
      height += child->Size()->Native().Height;
  }
}

// ---------------------------------------------------------------------------
// Run

void TCustomBrevia::CollectDataSets() {
  TComponent* root = nullptr;
  for (TControl* p = Parent(); p; p = p->Parent())
    if (dynamic_cast<TForm*>(p)) {
      root = p;
      break;
    }
  // A report made in code may stand on no form; its owner then holds the datasets.
  if (!root) root = Owner();
  if (!root) return;
  std::vector<const TComponent*> pending{root};
  while (!pending.empty()) {
    const TComponent* c = pending.back();
    pending.pop_back();
    // Walk in order: push the owned components in reverse.
    const auto& list = c->ComponentList();
    std::vector<const TComponent*> controls;
    for (TComponent* k : list) {
      if (auto* ds = dynamic_cast<TDataSet*>(k)) fDataSetList->push_back(ds);
      if (dynamic_cast<TControl*>(k) && k->ComponentCount() > 0) controls.push_back(k);
    }
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) pending.push_back(*it);
  }
}

void TCustomBrevia::FindBackImage() {
  fRun->BackImage = nullptr;
  for (TControl* c : ControlList()) {
    auto* p = dynamic_cast<TBVPrintable*>(c);
    if (p && p->HasPicture() && p->Name() == fBackImageControl) fRun->BackImage = c;
  }
}

void TCustomBrevia::RunReport() {
  if (fRun) return;
  const bool visible = Visible();
  TBVPage& p = *fPage;
  if (p.Width() - p.LeftMargin() - p.RightMargin() < 0) {
    p.SetLeftMargin(0);
    p.SetRightMargin(0);
  }
  if (p.Length() - p.TopMargin() - p.BottomMargin() < 0) {
    p.SetTopMargin(0);
    p.SetBottomMargin(0);
  }
  fRun = std::make_unique<TBVRun>();
  fCancelRequested = false;
  bool printReport = true;
  fDataSetList = std::make_unique<TBVDataSetList>();
  // However the run ends, the report is ready for the next one.
  TScopeExit done([this, visible] {
    fFunctions->SetDataSetList(nullptr);
    fDataSetList.reset();
    SetVisible(visible);
    fRun.reset();
  });
  CollectDataSets();
  FindBackImage();
  if (BeforePrint && !HasState(csDesigning)) BeforePrint(this, printReport);
  if (printReport) RunProper();
}

namespace {

// Whether an expression text names `name` outside its string literals.
bool MentionsName(const std::string& text, std::string_view name) {
  auto ident = [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; };
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\'') {
      quoted = !quoted;
      continue;
    }
    if (quoted || !ident(text[i]) || (i > 0 && ident(text[i - 1]))) continue;
    size_t j = i;
    while (j < text.size() && ident(text[j])) ++j;
    if (SameText(std::string_view(text).substr(i, j - i), name)) return true;
    i = j - 1;
  }
  return false;
}

constexpr std::string_view kPageCount = "PAGECOUNT";

}  // namespace

bool TCustomBrevia::UsesPageCount() const {
  for (int i = 0; i < fFunctions->Count(); ++i)
    if (auto* f = dynamic_cast<TBVEvEmbeddedFunction*>(fFunctions->Objects(i)))
      if (!SameText(fFunctions->Strings(i), kPageCount) && MentionsName(f->ExprText(), kPageCount)) return true;
  std::vector<const TControl*> pending{this};
  while (!pending.empty()) {
    const TControl* c = pending.back();
    pending.pop_back();
    for (const char* prop : {"Expression", "OutlineText", "URL"}) {
      const TPropInfo* p = c->ClassInfo().FindProp(prop);
      if (p && p->Kind == TPropKind::String && MentionsName(p->GetStr(*c), kPageCount)) return true;
    }
    for (const TControl* child : c->ControlList()) pending.push_back(child);
  }
  return false;
}

void TCustomBrevia::ReportProgress(int percent) {
  if (fRun && fRun->CountingFor)
    fRun->CountingFor->SetProgress(percent / 2);
  else
    fBVPrinter->SetProgress(fRun && fRun->PageCountKnown ? 50 + percent / 2 : percent);
}

void TCustomBrevia::RunProper() {
  // PAGECOUNT is the run's own function, unless the template defines it.
  const TBVScopedFunction pageCount(fFunctions.get(), std::string(kPageCount), "0");
  TBVRun& run = *fRun;
  TScopeExit forget([&] {
    run.PageCountKnown = false;
    run.PageCount = 0;
  });
  if (UsesPageCount()) {
    // A pass on a scratch printer counts the pages; the real pass then
    // prints with the count known from its first page on.
    std::unique_ptr<TBVPrinter> real = std::move(fBVPrinter);
    fBVPrinter = std::make_unique<TBVPrinter>(this);
    run.CountingFor = real.get();
    TScopeExit back([&] {
      run.CountingFor = nullptr;
      fBVPrinter = std::move(real);
    });
    ApplyPrinterSettings();
    RunPass();
    run.PageCount = fBVPrinter->PageTotal();
    run.PageCountKnown = true;
    if (fCancelRequested) return;
  }
  RunPass();
}

void TCustomBrevia::RunPass() {
  TBVRun& run = *fRun;
  run.StartPass(fPage->Columns());
  const TBVUnit oldUnits = Units();
  ApplyUnits(Native);
  bool globalPrepared = false, functionsPrepared = false, dataPrepared = false, running = false;
  TBVPrinter& printer = *fBVPrinter;
  // A run that fails undoes what it set up, so a later run starts clean;
  // the first error is the one that goes on.
  TScopeExit undo([&] {
    auto quietly = [](auto&& step) {
      try {
        step();
      } catch (...) {
      }
    };
    quietly([&] { ApplyUnits(oldUnits); });
    if (running) quietly([&] { EndRunControls(); });
    if (dataPrepared) quietly([&] { fController->UnprepareData(); });
    if (functionsPrepared) quietly([&] { fFunctions->UnprepareAll(); });
    if (globalPrepared) quietly([&] { GlobalDefines().UnprepareAll(); });
    run.PageNumberElement = run.ColumnNumberElement = run.ReportTitleElement = run.PageCountElement = nullptr;
    // A failed run is no finished document: a printer's job is dropped, so
    // that no half report reaches the queue (and AfterPrint does not fire).
    quietly([&] {
      if (fCancelRequested || printer.Target() == bvtDevice)
        printer.AbortDoc();
      else
        printer.EndDoc();
    });
  });
  ApplyPrinterSettings();
  printer.SetTitle(fReportTitle);
  printer.SetCompression(HasOption(Compression));
  printer.BeginDoc();
  MeasurePageFooters();
  for (TControl* c : ControlList()) {
    if (auto* b = dynamic_cast<TBVCustomBand*>(c)) b->SetHostReport(this);
    if (auto* pr = dynamic_cast<TBVPrintable*>(c)) pr->SetHostReport(this);
  }
  run.PosX = Flow().Left();
  fController->CollectDependents();
  GlobalDefines().PrepareAll();
  globalPrepared = true;
  fFunctions->SetDataSetList(fDataSetList.get());
  fFunctions->PrepareAll();
  functionsPrepared = true;
  run.PageNumberElement = fFunctions->ConstantElement("PAGENUMBER");
  run.ColumnNumberElement = fFunctions->ConstantElement("COLUMNNUMBER");
  run.ReportTitleElement = fFunctions->ConstantElement("REPORTTITLE");
  TBVEvEnvironment::AssignString(run.ReportTitleElement, fReportTitle);
  run.PageCountElement = fFunctions->ConstantElement(std::string(kPageCount));
  TBVEvEnvironment::AssignInteger(run.PageCountElement, run.PageCount);
  fController->PrepareData();
  dataPrepared = true;
  // Set first: a control that refuses to begin leaves the others to end.
  running = true;
  BeginRunControls();
  RunData();
  // A device job cancelled from its progress window stops like a cancelled
  // run: no last page, and the job aborted so nothing reaches the queue.
  if (printer.Target() == bvtDevice && printer.Cancelled()) fCancelRequested = true;
  run.PosX = Flow().Left();
  run.LastPageReached = true;
  if (!fCancelRequested) FinishPage();
  ApplyUnits(oldUnits);
  running = false;
  EndRunControls();
  dataPrepared = false;
  fController->UnprepareData();
  functionsPrepared = false;
  fFunctions->UnprepareAll();
  globalPrepared = false;
  GlobalDefines().UnprepareAll();
  undo.Release();
  run.PageNumberElement = run.ColumnNumberElement = run.ReportTitleElement = run.PageCountElement = nullptr;
  if (fCancelRequested)
    printer.AbortDoc();
  else
    printer.EndDoc();
}

bool TCustomBrevia::MakePrinter() {
  if (fRun) return false;
  const HWND target = fBVPrinter ? fBVPrinter->NotifyTarget() : 0;
  auto p = std::make_unique<TBVPrinter>(this);
  p->SetNotifyTarget(target);
  p->AfterPreview = [this](TObject*) {
    if (AfterPreview) AfterPreview(this);
  };
  p->AfterPrint = [this](TObject*) {
    if (AfterPrint) AfterPrint(this);
  };
  fBVPrinter = std::move(p);
  return true;
}

void TCustomBrevia::ApplyPrinterSettings() {
  TBVPrinter& p = *fBVPrinter;
  const TBreviaPrinterSettings& s = *fPrinterSettings;
  p.SetPrinterIndex(s.PrinterIndex());
  p.SetPaperSize(fPage->PaperSize());
  if (p.PaperSize() == TBVPaperSize::Custom) {
    // A custom page's Width and Length are its extents as it prints; the
    // device turns a landscape sheet, so it is given the sheet upright.
    const int32_t w = RoundLen(fPage->Width()), l = RoundLen(fPage->Length());
    const bool turned = fPage->Orientation() == poLandscape;
    p.SetCustomPaperWidth(turned ? l : w);
    p.SetCustomPaperLength(turned ? w : l);
  }
  p.SetOrientation(fPage->Orientation());
  p.SetCopies(s.Copies());
  p.SetOutputBin(s.OutputBin());
  p.SetFirstPage(s.FirstPage());
  p.SetLastPage(s.LastPage());
  p.SetDuplex(s.Duplex());
  p.SetUseStandardPrinter(s.UseStandardPrinter());
  p.SetPrintMetaFile(s.PrintMetaFile());
  p.SetUseCustomBinCode(s.UseCustomBinCode());
  p.SetCustomBinCode(s.CustomBinCode());
  p.SetUseCustomPaperCode(s.UseCustomPaperCode());
  p.SetCustomPaperCode(s.CustomPaperCode());
  p.SetPrintQuality(s.PrintQuality());
  p.SetCollate(s.Collate());
  p.SetColorOption(s.ColorOption());
  p.SetExtendedDuplex(s.ExtendedDuplex());
  p.SetOnApplyPrinterSettings(OnApplyPrinterSettings);
  p.SetOnGetPrinterSettings(OnGetPrinterSettings);
  // Pages kept in the store are the report's own paper. A device that does
  // not list the paper (or no device at all) would otherwise lay the report
  // out on its default sheet, and a landscape page on a portrait one.
  if (p.Target() == bvtPageStore) {
    const int32_t w = RoundLen(fPage->Native().Width), l = RoundLen(fPage->Native().Length);
    if (p.PaperWidth() != w || p.PaperLength() != l) {
      p.SetPaperSize(TBVPaperSize::Default);
      const bool turned = p.Orientation() == poLandscape;
      p.SetCustomPaperWidth(turned ? l : w);
      p.SetCustomPaperLength(turned ? w : l);
    }
  }
}

void TCustomBrevia::Preview() {
  Application->ProcessMessages();
  if (fRun || (fBVPrinter && fBVPrinter->ShowingPreview())) return;
  MakePrinter();
  TBVPrinter& p = *fBVPrinter;
  p.SetTarget(bvtPageStore);
  p.SetPreviewReport(this);
  p.OnPrintSetup = [this](TObject*) { RunPrinterSetup(); };
  p.SetTitle(fReportTitle);
  if (OnPreview) p.OnPreview = OnPreview;
  ApplyPrinterSettings();
  p.Preview();
  {
    // A run that failed leaves no window behind: freeing its printer closes it.
    TScopeExit close([this] { fBVPrinter.reset(); });
    RunReport();
    close.Release();
  }
  if (fBVPrinter) fBVPrinter->SetKeepStoredPages(true);
  if (AfterPreview) AfterPreview(this);
  // Stopped from its still open window, the run keeps the pages it made; a
  // run cancelled otherwise (its window gone, the program ending) keeps nothing.
  const bool stoppedInWindow = fBVPrinter && fBVPrinter->ShowingPreview() && !Application->Terminated();
  if (fCancelRequested && !stoppedInWindow) {
    fBVPrinter.reset();
    return;
  }
  while (fBVPrinter && fBVPrinter->ShowingPreview() && !Application->Terminated()) Application->HandleMessage();
}

std::unique_ptr<TBVPrinter> TCustomBrevia::RenderToPageStore() {
  if (!MakePrinter()) return nullptr;
  fBVPrinter->SetTarget(bvtPageStore);
  fBVPrinter->SetTitle(fReportTitle);
  ApplyPrinterSettings();
  RunReport();
  fBVPrinter->SetKeepStoredPages(true);
  return std::move(fBVPrinter);
}

void TCustomBrevia::PrintOnRequest() {
  if (fRun) return;
  if (!fOutputFileName.empty()) {
    PrintToFile();
    return;
  }
  std::unique_ptr<TBVPrinter> previous = std::move(fBVPrinter);
  const HWND target = previous ? previous->NotifyTarget() : 0;
  std::unique_ptr<TBVProgressWindow> progress;
  // The progress window lets go of the device printer before it is freed.
  TScopeExit restore([&] {
    if (progress) {
      progress->Hide();
      progress->SetPrinter(nullptr);
    }
    fBVPrinter = std::move(previous);
    progress.reset();
  });
  MakePrinter();
  fBVPrinter->SetNotifyTarget(target);
  if (!fBVPrinter->PrinterAvailable()) return;
  fBVPrinter->SetTarget(bvtDevice);
  progress = MakeBVProgressWindow();
  if (progress) {
    progress->SetPrinter(fBVPrinter.get());
    if (fShowProgress) progress->Show();
    fBVPrinter->SetNotifyTarget(progress->Handle());
  }
  RunReport();
}

// The run goes into a page store of its own and out through the PDF export,
// so the file has the paper's true size whatever printer is selected.
void TCustomBrevia::PrintToFile() {
  std::unique_ptr<TBVPrinter> previous = std::move(fBVPrinter);
  TScopeExit restore([&] { fBVPrinter = std::move(previous); });
  MakePrinter();
  fBVPrinter->SetTarget(bvtPageStore);
  RunReport();
  if (fBVPrinter->Cancelled()) return;
  ExportPagesToPdf(*fBVPrinter->PageList(), fOutputFileName, fBVPrinter->FirstPage(), fBVPrinter->LastPage(),
                   fReportTitle);
  if (AfterPrint) AfterPrint(this);
}

void TCustomBrevia::RunPrinterSetup() {
  TPrinter& printer = *Printer();
  TBVPrintDialog dialog(nullptr);
  printer.SetPrinterIndex(fPrinterSettings->PrinterIndex());
  dialog.SetMinPage(0);
  dialog.SetMaxPage(9999);
  if (fBVPrinter && fBVPrinter->Status() == bvpReady) {
    dialog.SetMinPage(1);
    dialog.SetMaxPage(fBVPrinter->PageTotal());
    dialog.SetFromPage(1);
    dialog.SetToPage(dialog.MaxPage());
  }
  dialog.SetOptions(PrintDialogOption(poPageNums) | PrintDialogOption(poWarning));
  dialog.SetTitle("Printer setup");
  printer.SetOrientation(fPage->Orientation());
  // The dialog opens on the report's own paper, not the printer's default.
  const TBVPaperSize paper = fPage->PaperSize();
  const bool namedPaper = paper != TBVPaperSize::Custom && paper != TBVPaperSize::Default;
  if (namedPaper) {
    std::string device, driver, port;
    std::optional<TDeviceMode> dm;
    printer.GetPrinter(device, driver, port, dm);
    if (dm && !device.empty()) {
      dm->PaperSize = PaperSizeDeviceCode(paper);
      dm->Fields |= DM_PAPERSIZE;
      try {
        printer.SetPrinter(device, driver, port, &*dm);
      } catch (const EPrinter&) {
        // A printer that went away: the dialog says so itself.
      }
    }
  }
  dialog.SetCopies(fPrinterSettings->Copies());
  bool confirmed = false;
  try {
    confirmed = dialog.Execute();
  } catch (const EPrinter&) {
    // No dialog runner (a program without widgets) or no printer: as cancelled.
    confirmed = false;
  }
  if (!confirmed) {
    SetTag(1);
    return;
  }
  fPrinterSettings->SetCopies(dialog.Copies());
  fPrinterSettings->SetPrinterIndex(printer.PrinterIndex());
  fPage->SetOrientation(printer.Orientation());
  // Another named paper chosen is the report's paper from now on.
  if (namedPaper && dialog.PaperSize() > 0)
    if (std::optional<TBVPaperSize> chosen = PaperSizeFromDeviceCode(dialog.PaperSize());
        chosen && *chosen != TBVPaperSize::Custom && *chosen != TBVPaperSize::Default)
      fPage->SetPaperSize(*chosen);

  TBreviaPrinterSettings& last = *fLastSettings;
  last.SetCustomBinCode(dialog.OutputBin());
  last.SetExtendedDuplex(dialog.DuplexCode());
  last.SetPrintQuality(dialog.PrintQuality());
  last.SetCollate(dialog.Collate());
  last.SetColorOption(dialog.ColorOption());
  last.SetCopies(dialog.Copies());
  last.SetOrientation(printer.Orientation());
  last.SetFirstPage(dialog.FromPage());
  last.SetLastPage(dialog.ToPage());
  last.SetOutputBin(fPrinterSettings->OutputBin());
  int bin = dialog.OutputBin() > 255 ? dialog.OutputBin() - 256 : dialog.OutputBin();
  if (auto b = BinFromDeviceCode(bin)) last.SetOutputBin(*b);
  last.SetCustomPaperCode(dialog.PaperSize());
  last.SetPrinterIndex(printer.PrinterIndex());
  last.SetDuplex(dialog.Duplex());

  if (dialog.PrintRange() == prPageNums) {
    fPrinterSettings->SetFirstPage(dialog.FromPage());
    fPrinterSettings->SetLastPage(dialog.ToPage());
  } else {
    fPrinterSettings->SetFirstPage(0);
    fPrinterSettings->SetLastPage(0);
  }
  fOutputFileName = dialog.FileName();
  if (fBVPrinter) fBVPrinter->SetOutputFileName(dialog.FileName());
  SetTag(0);
}

void TCustomBrevia::CancelRun() {
  if (!fRun) return;
  fCancelRequested = true;
  if (fBVPrinter) fBVPrinter->Cancel();
}

void TCustomBrevia::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_BVPAGEAVAILABLE:
      // Page 1 would become the design surface's page image; nothing paints it here.
      if (m.WParamLo() == 1) Invalidate();
      break;
    case WM_BVPRINTREQUEST:
      PrintOnRequest();
      break;
    case WM_BVPREVIEWCLOSED:
      if (!fRun) {
        if (fBVPrinter) {
          if (fBVPrinter->ShowingPreview()) fBVPrinter->SetShowingPreview(false);
          fBVPrinter.reset();
        }
      } else {
        CancelRun();
      }
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------

BV_IMPLEMENT_COMPONENT(TBrevia, TCustomBrevia)

TBrevia::TBrevia(TComponent* owner) : TCustomBrevia(owner) {
  ReplaceController(std::make_unique<TBVController>(this));
}

TBrevia::~TBrevia() = default;

int32_t TBrevia::DataRowCount(bool readAll) const {
  TDataSet* ds = DataSet();
  if (!ds || !ds->Active()) return 1;
  int n = ds->KnownRecordCount();
  if (n < 0 && !readAll) return -1;
  if (n < 0) n = ds->RecordCount();
  return n < 0 ? 1 : n;
}

void TBrevia::AssignControllerBands() {
  TBVController* c = Controller();
  c->SetDetailBand(FindBand(rbDetail));
  c->SetHeaderBand(FindBand(rbTitle));
  c->SetFooterBand(FindBand(rbSummary));
}

void TBrevia::RunData() {
  AssignControllerBands();
  Controller()->OnNeedData = OnNeedData;
  Controller()->Execute();
}
