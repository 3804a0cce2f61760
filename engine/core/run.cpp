/*
 * Runs one pass of a report over a printer. It keeps the position (PosX, PosY, ColumnTop), the
 * break flags, and the page and column counters in Step. It turns the stepper's decisions into
 * column moves and new pages. Move, NewPage and FinishPage call one another in a fixed order: a
 * page move sets column 1, and NewPage then finishes the old page (footer, page extras,
 * OnEndPage), numbers the new page, asks the printer for it, draws the back image and prints the
 * page header. StartPass has to come first, because it sets the Printer that NewPage and
 * PrintPageExtras dereference.
 */
#include "engine/core/run.h"

#include <cmath>

#include <brevia/core/brevia.h>
#include <brevia/core/printable.h>
#include <brevia/expr/environment.h>
#include <brevia/output/printer.h>

namespace {
// The flow prints its own bands (header, footers, column header): they take
// no break meanwhile.
class TPageChange {
 public:
  // Remembers the flag as it stood and then sets it. The destructor puts the remembered value
  // back, so a guard nested inside another leaves InPageChange true until the outer guard ends.
  explicit TPageChange(TBVFlowStepper& step) : fStep(step), fWas(step.InPageChange) { step.InPageChange = true; }
  ~TPageChange() { fStep.InPageChange = fWas; }
  TPageChange(const TPageChange&) = delete;
  TPageChange& operator=(const TPageChange&) = delete;

 private:
  TBVFlowStepper& fStep;
  bool fWas;
};
}  // namespace

void TBVRun::StartPass(TBVPrinter& printer) {
  Printer = &printer;
  // Every flag is cleared here, so nothing set during one pass carries into the next pass on
  // another printer.
  LastPageReached = DetailBreak = false;
  Step.SkipNextPageBreak = Step.ColumnBreakSeen = Step.InPageChange = false;
  PosY = -1;
  Step.PageNo = 0;
  Step.ColumnNo = Report.Page()->Columns();
}

// With no printer the paper length is 0 and Y is -1, so a flow asked for before StartPass holds no
// position.
TBVPageFlow TBVRun::Flow() const {
  TBVPageFlow flow;
  flow.Page = Report.Page()->Native();
  flow.PaperLength = Printer ? Printer->PaperLength() : 0;
  flow.Columns = Report.Page()->Columns();
  flow.FooterHeight = PageFooterHeight;
  flow.Y = Printer ? PosY : -1;
  return flow;
}

TBVFlowStepper TBVRun::Here() const {
  // This is a copy, so asking for a decision leaves the run's own Step unchanged until Move
  // carries the decision out.
  TBVFlowStepper step = Step;
  step.Flow = Flow();
  return step;
}

void TBVRun::PrintBand(TBVCustomBand* band) {
  // A null band prints nothing, so callers can pass a FindBand result straight in.
  if (!band) return;
  if (band->AlignToBottom()) {
    // A bottom-aligned summary drops the footer room unless the LastPageFooter option is set. The
    // zero stays in PageFooterHeight until MeasurePageFooters runs again. When AlignToBottom gives
    // no top, PosY is left where it was.
    const bool dropFooters = band->BandType() == rbSummary && !Report.HasOption(LastPageFooter);
    if (dropFooters) PageFooterHeight = 0;
    if (std::optional<int32_t> top = Here().AlignToBottom(band->Size()->Native().Height, dropFooters)) PosY = *top;
  }
  band->Print(*this);
}

void TBVRun::Move(TBVFlowMove move) {
  if (move == TBVFlowMove::Here) return;
  // The guard lives to the end of Move, so the column and group headers reprinted below also print
  // as part of the page change.
  const TPageChange change(Step);
  const TBVPageFlow flow = Flow();
  if (move == TBVFlowMove::NextColumn) {
    std::optional<long double> detailWidth;
    // The column step is given the detail band's width when the report has a detail band, and no
    // width otherwise.
    if (TBVCustomBand* detail = Report.FindBand(rbDetail)) detailWidth = detail->Size()->Native().Width;
    PosX += flow.ColumnStep(detailWidth);
    PosY = ColumnTop;
    Step.Moved(move);
  } else {
    // Column 1 already while the old page's footers print.
    Step.ColumnNo = 1;
    PosX = flow.Left();
    NewPage();
  }
  // The column number is published after either kind of move. A new page has already set column 1,
  // both before NewPage and again at its end.
  TBVEvEnvironment::AssignInteger(ColumnNumberElement, Step.ColumnNo);
  if (Step.ReprintsHeaders()) {
    PrintBand(Report.FindBand(rbColumnHeader));
    Report.Controller()->ReprintGroupHeaders(*this);
  }
}

void TBVRun::NewPage() {
  TCustomBrevia& r = Report;
  // Finishing comes first, so the old page's footers print while the old page number still stands.
  // On a pass's first page, PageNo is 0 and FinishPage returns at once.
  FinishPage();
  Step.Moved(TBVFlowMove::NextPage);
  // The element is assigned after Step.Moved, so the page header printed below sees the number
  // that Moved left in PageNo.
  TBVEvEnvironment::AssignInteger(PageNumberElement, Step.PageNo);
  Printer->NewPage();
  PosY = Flow().PageTop();
  // OnStartPage fires before anything is drawn on the new page, and never while designing.
  if (r.OnStartPage && !r.HasState(csDesigning)) r.OnStartPage(&r);
  // The back image is drawn before the page header, so the bands paint over it. Its native box
  // goes through XPos/YPos for the corner and through the printer's factors for the size, rounded
  // to whole device units.
  if (auto* back = dynamic_cast<TBVPrintable*>(BackImage)) {
    const TBVPrinter& p = *Printer;
    const auto size = back->Size()->Native();
    const int32_t l = p.XPos(size.Left), t = p.YPos(size.Top);
    const auto w = static_cast<int32_t>(std::nearbyint(size.Width * p.XFactor()));
    const auto h = static_cast<int32_t>(std::nearbyint(size.Height * p.YFactor()));
    back->StretchDrawPicture(*p.Canvas(), Rect(l, t, l + w, t + h));
  }
  {
    const TPageChange change(Step);
    // Page 1 gets the page header only with the FirstPageHeader option.
    if (Step.PageNo > 1 || r.HasOption(FirstPageHeader)) PrintBand(r.FindBand(rbPageHeader));
  }
  // Only page 1 passes the title band's height into ColumnTop, and only when the report has a
  // title. Later pages pass none.
  std::optional<long double> title;
  if (Step.PageNo == 1)
    if (TBVCustomBand* band = r.FindBand(rbTitle)) title = band->Size()->Native().Height;
  ColumnTop = TBVPageFlow::ColumnTop(PosY, title);
  Step.ColumnNo = 1;
}

void TBVRun::FinishPage() {
  TCustomBrevia& r = Report;
  if (Step.PageNo <= 0) return;
  const TBVPageFlow flow = Flow();
  PosY = flow.FooterTop();
  PosX = flow.Left();
  {
    const TPageChange change(Step);
    // The footer prints on every page, except on the last page when LastPageFooter is off.
    if (!(LastPageReached && !r.HasOption(LastPageFooter))) PrintBand(r.FindBand(rbPageFooter));
    PrintPageExtras();
  }
  if (r.OnEndPage && !r.HasState(csDesigning)) r.OnEndPage(&r);
}

void TBVRun::PrintPageExtras() {
  // The loop runs over a copy of the control list, so a Print that changes the list does not
  // disturb it. The back image is skipped here because NewPage has already drawn it.
  for (TControl* c : std::vector<TControl*>(Report.ControlList())) {
    auto* p = dynamic_cast<TBVPrintable*>(c);
    if (p && c != BackImage) p->Print(0, 0);
  }
  TBVPrinter& pr = *Printer;
  const TBVPage::TNative p = Report.Page()->Native();
  // The frame is painted around the area inside the four margins, converted to device units.
  const TRect r = Rect(pr.XPos(p.LeftMargin), pr.YPos(p.TopMargin), pr.XPos(p.Width - p.RightMargin),
                       pr.YPos(p.Length - p.BottomMargin));
  Report.Frame()->Paint(*pr.Canvas(), r, pr.XFactor(), pr.YFactor());
}

void TBVRun::ForceColumnBreak() {
  // The flow is refreshed first, so ForceColumn decides from where the run stands now.
  Step.Flow = Flow();
  Move(Step.ForceColumn());
}

void TBVRun::ForcePageBreak() {
  if (!Step.ForcePage()) return;
  // Each column's header and group headers print again on the way out, and
  // one of them may move the flow itself: ask again after every move.
  do NewColumn();
  while (Step.ColumnNo != 1);
}

void TBVRun::MeasurePageFooters() {
  PageFooterHeight = 0;
  for (TControl* c : Report.ControlList()) {
    auto* b = dynamic_cast<TBVCustomBand*>(c);
    if (!b || !b->Enabled() || b->BandType() != rbPageFooter) continue;
    PageFooterHeight += b->Size()->Native().Height;
    // The guard ends a chain of child bands after 1000 links, so a chain that returns to an
    // earlier band still ends.
    int guard = 0;
    for (TBVCustomBand* child = b->ChildBand(); child && guard < 1000; child = child->ChildBand(), ++guard)
      PageFooterHeight += child->Size()->Native().Height;
  }
}

void TBVRun::FindBackImage() {
  // The last matching control in the list wins. When no printable holds a picture under the
  // BackImageControl name, BackImage stays null and no back image is drawn.
  BackImage = nullptr;
  for (TControl* c : Report.ControlList()) {
    auto* p = dynamic_cast<TBVPrintable*>(c);
    if (p && p->HasPicture() && p->Name() == Report.BackImageControl()) BackImage = c;
  }
}

void TBVRun::ReportProgress(int percent) {
  // While counting, the real printer shows 0 to 50, so 60 percent shows as 30. In the real pass
  // after a count, 60 shows as 50 + 30 = 80. Without a count, the percent goes through unchanged.
  if (CountingFor)
    CountingFor->SetProgress(percent / 2);
  else
    Printer->SetProgress(PageCountKnown ? 50 + percent / 2 : percent);
}
