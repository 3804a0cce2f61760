#include <brevia/core/printable.h>

#include <brevia/core/bands.h>
#include <brevia/core/brevia.h>
#include <brevia/output/pagemarks.h>
#include <brevia/output/printer.h>
#include "platform/sysutils/scopeexit.h"

BV_IMPLEMENT_CLASS(TBVPrintable, TControl)

TBVPrintable::TBVPrintable(TComponent* owner)
    : TControl(owner), fFrame(std::make_unique<TBVFrame>()), fSize(std::make_unique<TBVPrintableSize>(this)) {
  fFrame->SetOwnerControl(this);
  // The stored size (20 tenths of a millimetre each way) and the on-screen
  // 10 x 10 start out independent; the first placement brings them together.
  TControl::SetBounds(0, 0, 10, 10);
  TControl::SetColor(clWhite);
}

TBVPrintable::~TBVPrintable() = default;

void TBVPrintable::SetAlignment(TAlignment v) {
  fAlignment = v;
  if (fAlignToBand) Realign();
  Invalidate();
}

void TBVPrintable::SetAlignToBand(bool v) {
  fAlignToBand = v;
  Realign();
}

void TBVPrintable::SetHostReport(TCustomBrevia* r) {
  fHostReport = r;
  fSize->SetHostReport(r);
}

void TBVPrintable::SetZoom(int z) {
  fSize->SetZoom(z);
  fSize->ZoomChanged();
}

void TBVPrintable::JoinReport(TCustomBrevia* report) {
  SetHostReport(report);
  const int left = Left(), top = Top();
  SetZoom(report->Zoom());
  // Pixels stay where they were; writing them again makes Size follow. A
  // control being read keeps its streamed size instead.
  if (!HasState(csLoading)) SetBounds(left, top, Width(), Height());
}

void TBVPrintable::SetParent(TControl* parent) {
  TControl::SetParent(parent);
  if (auto* report = dynamic_cast<TCustomBrevia*>(parent)) {
    fSize->SetUnits(report->Units());
    JoinReport(report);
  } else if (auto* band = dynamic_cast<TBVCustomBand*>(parent)) {
    fSize->SetUnits(band->Size() ? band->Size()->Units() : Native);
    if (band->HostReport())
      JoinReport(band->HostReport());
    else if (!HasState(csLoading))
      SetBounds(Left(), Top(), Width(), Height());
  }
}

void TBVPrintable::SetBounds(int left, int top, int width, int height) {
  if (fSize->OwnerUpdating()) {
    TControl::SetBounds(left, top, width, height);
    if (fHostReport) fHostReport->LayoutChanged();
  } else if (HasState(csLoading)) {
    // Setting one bound passes the others as they stand, and those are not
    // the streamed ones yet: only the value being set is taken.
    if (left && left != Left()) fStreamedLeft = left;
    if (top && top != Top()) fStreamedTop = top;
    if (width && width != Width()) fStreamedWidth = width;
    if (height && height != Height()) fStreamedHeight = height;
  } else {
    // Zoomed, only what changed on screen is stored: the pixels shown are
    // rounded at the zoom, and writing them back would change the template
    // (zoom is a view). A control not yet placed shows no stored size.
    const TBVPrintableSize& s = *fSize;
    const bool zoomed = s.Zoom() != 100;
    const bool keepHeight = zoomed && height == Height() && height == s.Shown(0);
    const bool keepLeft = zoomed && left == Left() && left == s.Shown(1);
    const bool keepTop = zoomed && top == Top() && top == s.Shown(2);
    const bool keepWidth = zoomed && width == Width() && width == s.Shown(3);
    fSize->BeginPixelUnits();
    if (!keepHeight && height != fSize->Height()) fSize->SetHeight(height);
    if (!keepWidth && width != fSize->Width()) fSize->SetWidth(width);
    if (!keepTop && top != fSize->Top()) fSize->SetTop(top);
    if (!keepLeft && left != fSize->Left()) fSize->SetLeft(left);
    fSize->EndPixelUnits();
  }
  if (fAlignToBand && !fAligning) Realign();
}

void TBVPrintable::Loaded() {
  TControl::Loaded();
  fSize->OwnerLoaded();
  int l = Left(), t = Top(), w = Width(), h = Height();
  bool change = false;
  if (l == 0 && fStreamedLeft != 0) l = fStreamedLeft, change = true;
  if (t == 0 && fStreamedTop != 0) t = fStreamedTop, change = true;
  if (w == 0 && fStreamedWidth != 0) w = fStreamedWidth, change = true;
  if (h == 0 && fStreamedHeight != 0) h = fStreamedHeight, change = true;
  if (change) SetBounds(l, t, w, h);
}

void TBVPrintable::Realign() {
  if (!fAlignToBand) return;
  fAligning = true;
  TScopeExit done([this] { fAligning = false; });
  int left = Left();
  auto* band = dynamic_cast<TBVCustomBand*>(Parent());
  switch (fAlignment) {
    case taLeftJustify:
      left = 0;
      break;
    case taRightJustify:
      if (band) left = band->Width() - Width();
      break;
    case taCenter:
      if (band) left = (band->Width() - Width()) / 2;
      break;
  }
  SetBounds(left, Top(), Width(), Height());
}

void TBVPrintable::BeginRun() {
  fRunning = true;
  fReportPrinter = fHostReport ? fHostReport->BVPrinter() : nullptr;
  fURL.Unprepare();
}

void TBVPrintable::EndRun() {
  fRunning = false;
  fURL.Unprepare();
}

void TBVPrintable::PrintLink(const TRect& area) {
  if (fURL.Empty() || !fReportPrinter || !fReportPrinter->Canvas()) return;
  bool failed = false;
  const std::string url = fURL.Evaluate(fHostReport, failed);
  // An error message is no address to open.
  if (!failed) RecordPageLink(*fReportPrinter->Canvas(), area, url);
}

void RegisterURLProperty(TClassInfo& info) { info.Str("URL", &TBVPrintable::URL, &TBVPrintable::SetURL); }

void TBVPrintable::ReportNotify(TObject*, int operation) {
  if (operation == 2) Realign();
}

void TBVPrintable::Print(int32_t x, int32_t y) {
  if (!fFrame->HasEdges() || !fReportPrinter) return;
  TBVPrinter& p = *fReportPrinter;
  const long double left = x + fSize->Native().Left, top = y + fSize->Native().Top;
  const TRect r = Rect(p.XPos(left), p.YPos(top), p.XPos(left + fSize->Native().Width),
                       p.YPos(top + fSize->Native().Height));
  fFrame->Paint(*p.Canvas(), r, p.XFactor(), p.YFactor());
}
