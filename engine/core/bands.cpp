/*
 * Provides the band classes of a report. TBVBasePanel passes zoom and the start and end of a run
 * down through nested printables and panels. TBVCustomBand keeps its entry in a host report's band
 * list, its child and linked bands, and its size through a TBVBandSize, and it prints itself
 * during a run. TBVBand adds a settable band type. A band prints in this order: BeforePrint, then
 * a forced page or column break or making room, the outline heading, the background fill, and
 * repeated passes over its printables until each reports PrintDone, then AfterPrint and the child
 * band. fRun is set only while Print runs.
 */
#include <brevia/core/bands.h>

#include <cmath>

#include <brevia/core/brevia.h>
#include <brevia/core/pageflow.h>
#include <brevia/core/controller.h>
#include <brevia/core/groups.h>
#include <brevia/core/printable.h>
#include <brevia/output/pagemarks.h>
#include <brevia/output/printer.h>
#include "engine/core/run.h"
#include "platform/sysutils/scopeexit.h"

namespace {
struct TBandTypeInfo {
  const char* Name;
  std::string Caption;
  std::string Stem;
};
// TypeInfo indexes this table by the numeric value of TBVBandType, so the order of entries has to
// follow that enum.
const TBandTypeInfo kBandTypes[] = {
    {"rbTitle", "Title", "TitleBand"},
    {"rbPageHeader", "Page Header", "PageHeaderBand"},
    {"rbDetail", "Detail", "DetailBand"},
    {"rbPageFooter", "Page Footer", "PageFooterBand"},
    {"rbSummary", "Summary", "SummaryBand"},
    {"rbGroupHeader", "Group Header", "GroupHeaderBand"},
    {"rbGroupFooter", "Group Footer", "GroupFooterBand"},
    {"rbSubDetail", "Sub Detail", "SubDetailBand"},
    {"rbColumnHeader", "Column Header", "ColumnHeaderBand"},
    {"rbOverlay", "Overlay", "OverlayBand"},
    {"rbChild", "Child", "ChildBand"},
};
constexpr int kBandTypeCount = sizeof(kBandTypes) / sizeof(kBandTypes[0]);

const TBandTypeInfo& TypeInfo(TBVBandType t) {
  // A value past the end of the table falls back to the first entry.
  return kBandTypes[static_cast<int>(t) < kBandTypeCount ? static_cast<int>(t) : 0];
}

// Types that never take a forced break.
bool IgnoresForce(TBVBandType t) {
  return t == rbTitle || t == rbPageHeader || t == rbPageFooter || t == rbOverlay;
}
}  // namespace

const std::vector<std::string>& BandTypeNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const auto& i : kBandTypes) v.emplace_back(i.Name);
    return v;
  }();
  return names;
}
const std::string& BandTypeCaption(TBVBandType t) { return TypeInfo(t).Caption; }
const std::string& BandTypeNameStem(TBVBandType t) { return TypeInfo(t).Stem; }

// ---------------------------------------------------------------------------

BV_IMPLEMENT_CLASS(TBVBasePanel, TControl)

TBVBasePanel::TBVBasePanel(TComponent* owner) : TControl(owner), fFrame(std::make_unique<TBVFrame>()) {
  fFrame->SetOwnerControl(this);
}

TBVBasePanel::~TBVBasePanel() = default;

void TBVBasePanel::SetZoom(int z) {
  // A zoom of zero is ignored, and the old zoom stays.
  if (z == 0) return;
  fZoom = z;
  // The loop walks a copy of the control list, so changes to the list during the loop cannot
  // disturb it.
  for (TControl* c : std::vector<TControl*>(ControlList())) {
    if (auto* p = dynamic_cast<TBVPrintable*>(c))
      p->SetZoom(z);
    else if (auto* panel = dynamic_cast<TBVBasePanel*>(c))
      panel->SetZoom(z);
  }
}

void TBVBasePanel::BeginRunControls() {
  // The band's outline text is unprepared at both the start and the end of a run, so each run
  // prepares it afresh.
  if (auto* band = dynamic_cast<TBVCustomBand*>(this)) band->fOutlineText.Unprepare();
  for (TControl* c : ControlList()) {
    if (auto* p = dynamic_cast<TBVPrintable*>(c))
      p->BeginRun();
    else if (auto* panel = dynamic_cast<TBVBasePanel*>(c))
      panel->BeginRunControls();
  }
}

void TBVBasePanel::EndRunControls() {
  if (auto* band = dynamic_cast<TBVCustomBand*>(this)) band->fOutlineText.Unprepare();
  for (TControl* c : ControlList()) {
    if (auto* p = dynamic_cast<TBVPrintable*>(c))
      p->EndRun();
    else if (auto* panel = dynamic_cast<TBVBasePanel*>(c))
      panel->EndRunControls();
  }
}

// ---------------------------------------------------------------------------

BV_IMPLEMENT_CLASS(TBVCustomBand, TBVBasePanel)


TBVCustomBand::TBVCustomBand(TComponent* owner) : TBVBasePanel(owner), fSize(std::make_unique<TBVBandSize>(this)) {
  TControl::SetBounds(0, 0, 0, 40);
  TControl::SetColor(clWhite);
}

TBVCustomBand::~TBVCustomBand() {
  // Destroying comes first. The band then leaves the report that lists it, and BandGone strips it
  // from the lists of every live report.
  Destroying();
  if (fListedIn) fListedIn->RemoveBand(this);
  TCustomBrevia::BandGone(this);
  fHostReport = nullptr;
}

void TBVCustomBand::SetHostReport(TCustomBrevia* report) {
  fHostReport = report;
  fSize->SetHostReport(report);
  // Controls on the band belong to the band's report.
  for (TControl* c : ControlList())
    if (auto* p = dynamic_cast<TBVPrintable*>(c)) p->SetHostReport(report);
}

void TBVCustomBand::SetLinkBand(TBVCustomBand* band) {
  // Walks the chain that starts at the new link. Meeting this band there would close a cycle: at
  // design time that throws, and otherwise the old link is kept without a word.
  for (TBVCustomBand* b = band; b; b = b->fLinkBand) {
    if (b == this) {
      if (HasState(csDesigning)) throw EComponentError("Circular linking not allowed");
      return;
    }
  }
  // Free notifications let Notification clear fLinkBand when the linked band is destroyed.
  if (fLinkBand) RemoveFreeNotification(fLinkBand);
  fLinkBand = band;
  if (band) FreeNotification(band);
}

void TBVCustomBand::Notification(TComponent* component, TOperation operation) {
  TBVBasePanel::Notification(component, operation);
  if (operation == opRemove && component == fLinkBand) fLinkBand = nullptr;
}

void TBVCustomBand::SetEnabled(bool v) {
  TBVBasePanel::SetEnabled(v);
  Invalidate();
}

// Returns the first child-type band in the host's list whose parent band is this one. Without a
// host it returns null.
TBVCustomBand* TBVCustomBand::ChildBand() const {
  if (!fHostReport) return nullptr;
  for (TBVCustomBand* b : fHostReport->BandList())
    if (b->fBandType == rbChild && b->ParentBand() == this) return b;
  return nullptr;
}

void TBVCustomBand::SetHasChild(bool v) {
  TBVCustomBand* child = ChildBand();
  // Nothing happens when the request already matches whether a child exists.
  if (v == (child != nullptr)) return;
  if (v) {
    auto* band = new TBVChildBand(Owner());
    if (HasState(csDesigning) && Owner()) {
      band->SetName(UniqueComponentName(*Owner(), "ChildBand"));
      band->SetDesigning(true);
    }
    band->SetParentBand(this);
    // Giving the child this band's parent runs SetParent, which adds the child to the report.
    band->SetParent(Parent());
  } else {
    // Before the child is deleted, its own child is re-parented to this band so the chain stays
    // joined.
    if (TBVCustomBand* grandchild = child->ChildBand()) grandchild->SetParentBand(this);
    delete child;
  }
}

void TBVCustomBand::BandListChanged() {
  if (!fHostReport || fHostReport->HasState(csDestroying)) return;
  fHostReport->RebuildBandList();
  fHostReport->ArrangeBands();
}

void TBVCustomBand::ApplyUnits(TBVUnit u) {
  fSize->SetUnits(u);
  Invalidate();
  for (TControl* c : ControlList())
    if (auto* p = dynamic_cast<TBVPrintable*>(c)) p->Size()->SetUnits(u);
}

void TBVCustomBand::SetZoom(int z) {
  if (z == 0) return;
  TBVBasePanel::SetZoom(z);
  fSize->SetZoom(z);
  fSize->ZoomChanged();
}

void TBVCustomBand::SetParent(TControl* parent) {
  // The band first leaves its old list and report, so it is never listed twice.
  if (fListedIn) fListedIn->RemoveBand(this);
  if (fHostReport) SetHostReport(nullptr);
  // Dropped onto another band, a band stands beside it instead.
  if (auto* band = dynamic_cast<TBVCustomBand*>(parent)) parent = band->Parent();
  TBVBasePanel::SetParent(parent);
  if (auto* report = dynamic_cast<TCustomBrevia*>(parent)) {
    SetHostReport(report);
    report->AddBand(this);
    // A band placed on a report takes the report's current zoom.
    SetZoom(report->Zoom());
  }
}

void TBVCustomBand::SetBounds(int left, int top, int width, int height) {
  if (HasState(csLoading)) {
    // Only the streamed height counts now; the size applies itself in Loaded.
    if (!fSize->OwnerUpdating() && height != 40) fStreamedHeight = height;
    return;
  }
  if (!fHostReport) {
    TBVBasePanel::SetBounds(left, top, width, height);
    return;
  }
  if (fSize->OwnerUpdating()) {
    TBVBasePanel::SetBounds(left, top, width, height);
    // fArranging is set while ArrangeBands moves the band, which keeps that call from re-entering
    // itself.
    if (!fArranging) fHostReport->ArrangeBands();
    for (TControl* c : std::vector<TControl*>(ControlList()))
      if (auto* p = dynamic_cast<TBVPrintable*>(c); p && p->AlignToBand()) p->Realign();
    return;
  }
  // Zoomed, only a height that changed on screen is stored: the shown one is
  // rounded at the zoom, and writing it back would change the template.
  const bool fullSize = fSize->Zoom() == 100;
  const bool changed = height != Height() || height != fSize->ShownHeight();
  fSize->BeginPixelUnits();
  // At 100% zoom, the stored height is compared directly. Otherwise it is written only when the
  // height differs from the current or the shown height.
  if (fullSize ? height != fSize->Height() : changed) fSize->SetHeight(height);
  fSize->EndPixelUnits();
  // Only a change of position moves the band. Its size stays whatever fSize has made it.
  if (left != Left() || top != Top()) {
    TBVBasePanel::SetBounds(left, top, Width(), Height());
    if (!fArranging) fHostReport->ArrangeBands();
  }
  fHostReport->LayoutChanged();
}

void TBVCustomBand::Loaded() {
  TBVBasePanel::Loaded();
  fSize->OwnerLoaded();
  // A remembered streamed height is applied only if nothing else has moved the band off the
  // default 40.
  if (fStreamedHeight != 40 && Height() == 40) SetHeight(fStreamedHeight);
}

long double TBVCustomBand::HeightWithLinks(bool follow) const {
  long double h = fSize->Native().Height;
  // Recurses along the link chain, which SetLinkBand keeps free of cycles.
  if (follow && fLinkBand) h += fLinkBand->HeightWithLinks(true);
  return h;
}

void TBVCustomBand::MakeRoom(TBVRun& run) {
  const int32_t needed = RoundLen(HeightWithLinks(true));
  const TBVFlowStepper step = run.Here();
  const bool pageFooter = fBandType == rbPageFooter;
  // A detail band that fits on a page already begun clears DetailBreak.
  if (fBandType == rbDetail && step.PageNo != 0 && !step.Overflows(needed, pageFooter)) run.DetailBreak = false;
  if (step.Room(needed, pageFooter) == TBVFlowMove::Here) return;
  // DetailBreak records whether it was a detail band that forced the move to a new column.
  run.DetailBreak = fBandType == rbDetail;
  run.NewColumn();
}

long double TBVCustomBand::CalculateExpectedHeight() {
  // Pixels per tenth of a millimetre at 96 pixels per inch, as stored.
  constexpr long double kPx = 0.37795L;
  fExpectedBottom = fSize->Native().Height;
  long double below = 0;
  for (TControl* c : ControlList()) {
    auto* p = dynamic_cast<TBVPrintable*>(c);
    if (!p || !p->IsDataText() || !p->Enabled()) continue;
    long double h = 0;
    p->ExpectedHeight(h);
    // Converts pixels to stored units. For example, a bottom at 37.795 pixels becomes 100.
    const long double v = (p->Top() + h) / kPx;
    if (v > fExpectedBottom) {
      fExpectedBottom = v;
      // The gap below the lowest control, plus one pixel, is added back so the band keeps its
      // bottom margin. For example, a band 40 high with a control at top 10 and height 20 gives 11
      // pixels, which is about 29.1 units.
      below = (Height() - p->Top() - p->Height() + 1) / kPx;
    }
  }
  if (below < 0) below = 0;
  return fExpectedBottom + below;
}

bool TBVCustomBand::CanExpand(long double delta) const {
  // Outside a print, fRun is null and nothing can expand.
  return fRun && fRun->Flow().Fits(RoundLen(fSize->Native().Height + fStretchHeight + delta));
}

bool TBVCustomBand::Expand(long double delta, long double& newStretch, bool& expanded) {
  if (!CanExpand(delta)) return false;
  // When the first request is already covered by the current stretch, nothing grows and the method
  // returns true. Growing the stretch returns false.
  if (!expanded && delta < fStretchHeight) {
    newStretch = fStretchHeight;
    expanded = true;
    return true;
  }
  fStretchHeight += delta;
  newStretch = fStretchHeight;
  expanded = true;
  return false;
}

void TBVCustomBand::PaintFrameAndLines(const TBVPrinter& p, int32_t x, int32_t y) {
  // The + 1 takes the last stretched row into the rectangle.
  fPrintRect = Rect(p.XPos(x), p.YPos(y), p.XPos(x + fSize->Native().Width),
                    p.YPos(y + fSize->Native().Height + fStretchHeight + 1));
  TCanvas& canvas = *p.Canvas();
  fFrame->Paint(canvas, fPrintRect, p.XFactor(), p.YFactor());
  const int bandWidth = Width();
  // A band of zero width draws no full-height lines, which also keeps the division below from
  // dividing by zero.
  if (bandWidth == 0) return;
  for (TControl* c : ControlList()) {
    auto* shape = dynamic_cast<TBVPrintable*>(c);
    int penWidth = 1;
    if (!shape || !shape->FullHeightLine(penWidth)) continue;
    canvas.Pen().SetStyle(psSolid);
    canvas.Pen().SetWidth(penWidth);
    const long double at =
        static_cast<long double>(fPrintRect.Right - fPrintRect.Left) * (shape->Left() + shape->Width() / 2) / bandWidth;
    const int lx = fPrintRect.Left + RoundLen(at);
    canvas.MoveTo(lx, fPrintRect.Top);
    canvas.LineTo(lx, fPrintRect.Bottom);
  }
}

void TBVCustomBand::Print(TBVRun& run) {
  TBVRun* const outer = fRun;
  fRun = &run;
  // The outer fRun comes back even if printing throws, so nested prints such as child bands each
  // keep their own run.
  TScopeExit leave([&] { fRun = outer; });
  const bool designing = HasState(csDesigning);
  bool printBand = Enabled();
  if (Enabled() && BeforePrint && !designing) BeforePrint(this, printBand);
  // A summary band always starts at the left edge of the flow.
  if (fBandType == rbSummary) run.PosX = run.Flow().Left();

  if (!printBand) {
    // A disabled band still tells its data clients, with 0.
    if (fController && !Enabled()) fController->NotifyDataClients(0);
  } else {
    // Forced breaks never apply before the first page is counted, during a page change, or to the
    // page-furniture types.
    const bool mayForce = !IgnoresForce(fBandType) && run.Step.PageNo > 0 && !run.Step.InPageChange;
    // A forced page break is skipped right after a break caused by a detail band, so no blank page
    // is made.
    if (fForceNewPage && !run.DetailBreak && mayForce) {
      run.ForcePageBreak();
      run.DetailBreak = false;
    } else if (fForceNewColumn && mayForce) {
      run.ForceColumnBreak();
    } else {
      MakeRoom(run);
    }
    if (fController) fController->NotifyDataClients(0);
    // If the expected height cannot be kept together at the current place, the band moves to a new
    // column first.
    if (fKeepOnOnePage && run.Here().KeepTogether(CalculateExpectedHeight()) != TBVFlowMove::Here) run.NewColumn();

    TBVPrinter& p = *run.Printer;
    if (!fOutlineText.Empty() && p.Canvas()) {
      bool failed = false;
      // An error shows as its message, as an expression label prints it.
      const std::string title = fOutlineText.Evaluate(&run.Report, failed);
      RecordPageHeading(*p.Canvas(), OutlineLevel(), TPoint{p.XPos(run.PosX), p.YPos(run.PosY)}, title);
    }
    if (!fTransparentBand && Enabled()) {
      // The name fPreCaluculateBandHeight is used as it stands. When it is set, the background
      // covers the expected stretched height and not only the design height.
      const long double h = fPreCaluculateBandHeight ? CalculateExpectedHeight() : fSize->Native().Height;
      const int32_t x = run.PosX, y = run.PosY;
      fPrintRect = Rect(p.XPos(x), p.YPos(y), p.XPos(x + fSize->Native().Width), p.YPos(y + h));
    }

    if (Height() != 0 && Enabled()) {
      if (p.Canvas()) RecordPageBand(*p.Canvas(), fBandType, TPoint{p.XPos(run.PosX), p.YPos(run.PosY)});
      if (!fTransparentBand) {
        TCanvas& canvas = *p.Canvas();
        canvas.Brush().SetStyle(bsSolid);
        canvas.Brush().SetColor(Color());
        canvas.FillRect(fPrintRect);
      }
      fStretchHeight = 0;
      const long double designHeight = fSize->Native().Height;
      bool firstPass = true;
      while (true) {
        bool finished = true;
        for (TControl* c : std::vector<TControl*>(ControlList())) {
          auto* ctl = dynamic_cast<TBVPrintable*>(c);
          if (!ctl || !ctl->Enabled()) continue;
          // The first pass prints every enabled control. Later passes print only those that have
          // not reported PrintDone.
          if (firstPass || !ctl->PrintDone()) ctl->Print(run.PosX, run.PosY);
          if (!ctl->PrintDone()) finished = false;
        }
        PaintFrameAndLines(p, run.PosX, run.PosY);
        if (finished) break;
        // DetailBreak is true only for this continuation break, so that NewColumn treats it as a
        // break inside a detail band.
        run.DetailBreak = true;
        run.NewColumn();
        run.DetailBreak = false;
        if (p.Canvas()) RecordPageBand(*p.Canvas(), fBandType, TPoint{p.XPos(run.PosX), p.YPos(run.PosY)});
        // Each continuation starts again from the design height with no stretch.
        fSize->SetNativeHeight(designHeight);
        fStretchHeight = 0;
        firstPass = false;
      }
      // The position advances by the native height plus the stretch gathered, and then the design
      // height is put back.
      run.PosY += RoundLen(fSize->Native().Height + fStretchHeight);
      fSize->SetNativeHeight(designHeight);
    }
  }

  if (AfterPrint && !designing) AfterPrint(this, printBand);
  if (TBVCustomBand* child = ChildBand()) {
    // A page footer's child prints as page furniture, and is a child again after.
    if (fBandType == rbPageFooter) child->fBandType = rbPageFooter;
    // Restores the child's type even if printing it throws.
    TScopeExit back([child] { child->fBandType = rbChild; });
    run.PrintBand(child);
  }
  run.DetailBreak = false;
}

// ---------------------------------------------------------------------------

BV_IMPLEMENT_COMPONENT(TBVBand, TBVCustomBand)

TBVBand::TBVBand(TComponent* owner) : TBVCustomBand(owner) {}

void TBVBand::SetBandType(TBVBandType t) {
  // There is no check for an unchanged type, so every call rebuilds and rearranges the report's
  // band list.
  fBandType = t;
  BandListChanged();
}
