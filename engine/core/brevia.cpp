/*
 * Implements the report component. TCustomBrevia owns the page settings, a data controller, an
 * expression function environment and the printer objects. It keeps fBandList in print order: page
 * headers, title, column headers, the controller's part, page footers, and then any other bands,
 * with each band followed by its chain of children. It also stacks the bands from top to bottom in
 * pixels. RunReport sets up a TBVRun and collects datasets; RunProper adds a page-counting pass on
 * a scratch printer when PAGECOUNT is used; RunPass prepares functions and data, hands the run to
 * the controller, and then ends or aborts the document. TBrevia fits a TBVController and gives it
 * the detail, title and summary bands.
 */
#include <brevia/core/brevia.h>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <cmath>

#include <brevia/core/printable.h>
#include <brevia/classes/strings.h>
#include <brevia/expr/environment.h>
#include <brevia/output/printer.h>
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
  // Creating goes through MakeBand. Deleting relies on the band's destructor to take the band off
  // the lists.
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
  // Reports add themselves in their constructor and leave in their destructor. BandGone relies on
  // this list.
  static std::vector<TCustomBrevia*> reports;
  return reports;
}
}  // namespace

void TCustomBrevia::BandGone(TBVCustomBand* band) {
  for (TCustomBrevia* r : LiveReports()) {
    // Strips the band from both lists of every live report, whether or not that report lists it.
    std::erase(r->fBandList, band);
    std::erase(r->fWorkList, band);
  }
}

TCustomBrevia::TCustomBrevia(TComponent* owner) : TBVBasePanel(owner) {
  fController = std::make_unique<TBVCustomController>(this);
  fController->SetHostReport(this);
  fFunctions = std::make_unique<TBVEvEnvironment>();
  // Placeholder definitions. RunPass looks up their constant elements and writes the real values
  // into them.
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
    // Without an available device, the page keeps its default paper.
    if (probe.PrinterAvailable()) fPage->SetPaperSize(probe.PaperSize());
  }
  if (auto* form = dynamic_cast<TForm*>(owner)) form->SetScaled(false);
  LiveReports().push_back(this);  // last: a constructor that throws registers nothing
}

TCustomBrevia::~TCustomBrevia() {
  Destroying();
  std::erase(LiveReports(), this);
  // The printer goes first. The loops below then detach every listed band, and every printable or
  // band among the report's own controls, from the report.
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

void TCustomBrevia::SetDescription(const TStrings& s) { fDescription->Assign(s); }

void TCustomBrevia::ReplaceController(std::unique_ptr<TBVCustomController> c) {
  c->SetHostReport(this);
  // The new controller keeps the old controller's PrintIfEmpty setting.
  c->SetPrintIfEmpty(fController->PrintIfEmpty());
  fController = std::move(c);
}

void TCustomBrevia::SetZoom(int z) {
  // Only zooms from 1 to 300 are accepted; anything else is ignored.
  if (z < 1 || z > 300) return;
  TBVBasePanel::SetZoom(z);
  fPage->SetZoom(z);
  fPage->ZoomChanged();
  ArrangeBands();
}

void TCustomBrevia::SetBounds(int left, int top, int width, int height) {
  TBVBasePanel::SetBounds(left, top, width, height);
  if (!fPage || fPage->OwnerUpdating() || HasState(csLoading)) return;
  // With custom paper, the page size follows the control's size, set in pixel units.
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
  // The callback fires at most once while fDesignRepaintAsked stays set, although Invalidate runs
  // on every call.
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
  // A null band or one already listed is ignored.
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
  // The walk stops at a band being destroyed or at one already listed, so a cyclic child chain
  // cannot loop forever.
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
  // The snapshot keeps the old order for the lookups below, while fWorkList gathers the new one.
  const std::vector<TBVCustomBand*> old = fBandList;
  auto appendType = [&](TBVBandType t) {
    for (TBVCustomBand* b : old)
      if (b->BandType() == t) AppendBandChain(b);
  };
  appendType(rbPageHeader);
  if (FindBand(rbTitle)) appendType(rbTitle);
  appendType(rbColumnHeader);
  // The controller's ListBands runs at this point in the order, between the column headers and the
  // page footers.
  fController->ListBands();
  appendType(rbPageFooter);
  // Every band not yet placed follows in its old order. AppendBandChain skips the ones already
  // listed.
  for (TBVCustomBand* b : old) AppendBandChain(b);
  fBandList = fWorkList;
  fWorkList.clear();
}

void TCustomBrevia::ArrangeBands() {
  if (!fPage || HasState(csLoading) || HasState(csDestroying)) return;
  const TBVUnit old = Units();
  // Layout works in pixels, and the old units come back at the end.
  ApplyUnits(Pixels);
  const TBVPage& p = *fPage;
  int y = RoundLen(p.TopMargin());
  const int full = Width() - RoundLen(p.LeftMargin() + p.RightMargin());
  const int cols = p.Columns();
  // For example, a full width of 700 with 2 columns and a column space of 20 gives (700 - 20) / 2
  // = 340 for each column.
  const int column = (full - (cols - 1) * RoundLen(p.ColumnSpace())) / cols;
  for (TBVCustomBand* b : std::vector<TBVCustomBand*>(fBandList)) {
    if (b->HasState(csDestroying)) continue;
    b->SetArranging(true);
    b->SetLeft(RoundLen(p.LeftMargin()));
    b->SetTop(y);
    y += b->Height();
    TBVCustomBand* head = b;
    // A child band takes its width rule from the top of its parent chain. The guard of 1000 steps
    // ends a cyclic chain.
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
  // The height always comes from measuring "A", whatever the text.
  return MeasureText(font, "A").cy;
}

int TCustomBrevia::FontTextWidth(const TFont& font, const std::string& text) const {
  // Adds one pixel to the measured width.
  return MeasureText(font, text).cx + 1;
}

// ---------------------------------------------------------------------------
// What a run shows of itself; between runs, as before a run.

bool TCustomBrevia::LastPageReached() const { return fRun && fRun->LastPageReached; }
// These accessors return fixed defaults outside a run: page 0, column 1, x 0 and y -1.
int32_t TCustomBrevia::PageNo() const { return fRun ? fRun->Step.PageNo : 0; }
bool TCustomBrevia::CountingPages() const { return fRun && fRun->CountingFor; }
int32_t TCustomBrevia::ColumnNo() const { return fRun ? fRun->Step.ColumnNo : 1; }
int32_t TCustomBrevia::PosX() const { return fRun ? fRun->PosX : 0; }
int32_t TCustomBrevia::PosY() const { return fRun ? fRun->PosY : -1; }

void TCustomBrevia::PrintBand(TBVCustomBand* band) {
  if (fRun && fRun->Printer) fRun->PrintBand(band);
}

void TCustomBrevia::RunData(TBVRun& run) { fController->Execute(run); }

// ---------------------------------------------------------------------------
// Run

void TCustomBrevia::CollectDataSets() {
  TComponent* root = nullptr;
  // Looks for the nearest form among the report's parents.
  for (TControl* p = Parent(); p; p = p->Parent())
    if (dynamic_cast<TForm*>(p)) {
      root = p;
      break;
    }
  // A report made in code may stand on no form; its owner then holds the datasets.
  if (!root) root = Owner();
  if (!root) return;
  // A depth-first walk in component order. It lists every dataset it meets, but only descends into
  // controls that own components.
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

void TCustomBrevia::RunReport() {
  // A call made while a run is in progress is ignored.
  if (fRun) return;
  const bool visible = Visible();
  TBVPage& p = *fPage;
  // When the margins are wider than the page, both margins are reset to zero; the same holds for
  // the length.
  if (p.Width() - p.LeftMargin() - p.RightMargin() < 0) {
    p.SetLeftMargin(0);
    p.SetRightMargin(0);
  }
  if (p.Length() - p.TopMargin() - p.BottomMargin() < 0) {
    p.SetTopMargin(0);
    p.SetBottomMargin(0);
  }
  fRun = std::make_unique<TBVRun>(*this);
  fCancelRequested = false;
  bool printReport = true;
  fDataSetList = std::make_unique<std::vector<TDataSet*>>();
  // However the run ends, the report is ready for the next one.
  TScopeExit done([this, visible] {
    fFunctions->SetDataSetList(nullptr);
    fDataSetList.reset();
    SetVisible(visible);
    fRun.reset();
  });
  CollectDataSets();
  fRun->FindBackImage();
  if (BeforePrint && !HasState(csDesigning)) BeforePrint(this, printReport);
  if (printReport) RunProper();
}

namespace {

// Whether an expression text names `name` outside its string literals.
bool MentionsName(const std::string& text, std::string_view name) {
  // Each apostrophe toggles the quoted state. Only whole identifiers are compared, without regard
  // to case, so "PAGECOUNT2" and 'PAGECOUNT' do not count.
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
  // A function defined under the name PAGECOUNT is skipped, since its own text does not make the
  // run count pages. Every other embedded function's expression is searched.
  for (int i = 0; i < fFunctions->Count(); ++i)
    if (auto* f = dynamic_cast<TBVEvEmbeddedFunction*>(fFunctions->Objects(i)))
      if (!SameText(fFunctions->Strings(i), kPageCount) && MentionsName(f->ExprText(), kPageCount)) return true;
  std::vector<const TControl*> pending{this};
  while (!pending.empty()) {
    const TControl* c = pending.back();
    pending.pop_back();
    // Then the report and every control under it are searched for string properties with these
    // three names.
    for (const char* prop : {"Expression", "OutlineText", "URL"}) {
      const TPropInfo* p = c->ClassInfo().FindProp(prop);
      if (p && p->Kind == TPropKind::String && MentionsName(p->GetStr(*c), kPageCount)) return true;
    }
    for (const TControl* child : c->ControlList()) pending.push_back(child);
  }
  return false;
}

void TCustomBrevia::RunProper() {
  // PAGECOUNT is the run's own function, unless the template defines it.
  const TBVScopedFunction pageCount(fFunctions.get(), std::string(kPageCount), "0");
  TBVRun& run = *fRun;
  TScopeExit forget([&] {
    // The count is forgotten after the run, so the next run starts unknown.
    run.PageCountKnown = false;
    run.PageCount = 0;
  });
  if (UsesPageCount()) {
    // A pass on a scratch printer counts the pages; the real pass then
    // prints with the count known from its first page on.
    std::unique_ptr<TBVPrinter> real = std::move(fBVPrinter);
    fBVPrinter = std::make_unique<TBVPrinter>(this);
    run.CountingFor = real.get();
    // The real printer comes back even if the counting pass throws.
    TScopeExit back([&] {
      run.CountingFor = nullptr;
      run.Printer = nullptr;
      fBVPrinter = std::move(real);
    });
    ApplyPrinterSettings();
    RunPass();
    // The scratch printer's page total becomes the count that the real pass prints.
    run.PageCount = fBVPrinter->PageTotal();
    run.PageCountKnown = true;
    // A cancel during counting skips the real pass.
    if (fCancelRequested) return;
  }
  RunPass();
}

void TCustomBrevia::RunPass() {
  TBVRun& run = *fRun;
  run.StartPass(*fBVPrinter);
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
    // that no half report reaches the queue (and AfterPrint does not fire);
    // a page store keeps the pages made, as after a cancel.
    quietly([&] { printer.AbortDoc(); });
  });
  ApplyPrinterSettings();
  printer.SetTitle(fReportTitle);
  printer.SetCompression(HasOption(Compression));
  printer.BeginDoc();
  // Page footers are measured after BeginDoc and before any band prints.
  run.MeasurePageFooters();
  for (TControl* c : ControlList()) {
    if (auto* b = dynamic_cast<TBVCustomBand*>(c)) b->SetHostReport(this);
    if (auto* pr = dynamic_cast<TBVPrintable*>(c)) pr->SetHostReport(this);
  }
  run.PosX = run.Flow().Left();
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
  RunData(run);
  // A device job cancelled from its progress window stops like a cancelled
  // run: no last page, and the job aborted so nothing reaches the queue.
  if (printer.Target() == bvtDevice && printer.Cancelled()) fCancelRequested = true;
  run.PosX = run.Flow().Left();
  run.LastPageReached = true;
  // A cancelled run gets no last page.
  if (!fCancelRequested) run.FinishPage();
  ApplyUnits(oldUnits);
  running = false;
  EndRunControls();
  // Each flag is cleared before its step runs, so a step that throws is not undone a second time.
  dataPrepared = false;
  fController->UnprepareData();
  functionsPrepared = false;
  fFunctions->UnprepareAll();
  globalPrepared = false;
  GlobalDefines().UnprepareAll();
  // The normal path has undone everything itself, so the guard is disarmed.
  undo.Release();
  run.PageNumberElement = run.ColumnNumberElement = run.ReportTitleElement = run.PageCountElement = nullptr;
  if (fCancelRequested)
    printer.AbortDoc();
  else
    printer.EndDoc();
}

// ---------------------------------------------------------------------------

BV_IMPLEMENT_COMPONENT(TBrevia, TCustomBrevia)

TBrevia::TBrevia(TComponent* owner) : TCustomBrevia(owner) {
  ReplaceController(std::make_unique<TBVController>(this));
}

TBrevia::~TBrevia() = default;

int32_t TBrevia::DataRowCount(bool readAll) const {
  TDataSet* ds = DataSet();
  // No dataset, or an inactive one, counts as one row.
  if (!ds || !ds->Active()) return 1;
  int n = ds->KnownRecordCount();
  // An unknown count returns -1 unless readAll asks for the full RecordCount. A count that is
  // still negative is treated as one row.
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

void TBrevia::RunData(TBVRun& run) {
  AssignControllerBands();
  // The controller takes the report's current OnNeedData on every run.
  Controller()->OnNeedData = OnNeedData;
  Controller()->Execute(run);
}
