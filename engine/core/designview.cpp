// The report's design view: the picture of the report the designer's surface
// shows. Every panel and control paints itself in its own pixels; the report walks them.
#include <brevia/core/bands.h>
#include <brevia/core/brevia.h>
#include <brevia/core/printable.h>
#include <brevia/graphics/graphics.h>
#include <brevia/metafile/metafile.h>
#include <brevia/sysutils/units.h>

#include <cmath>
#include <string>

#include "platform/sysutils/scopeexit.h"

namespace {

constexpr TColor kOutline = 0x606060;
constexpr TColor kCaption = 0x707070;
constexpr TColor kDisabled = clSilver;
// 0x00BBGGRR: a quiet blue-grey for what the page does not print.
constexpr TColor kMargin = 0xD4BCA8;
constexpr TColor kRuledLine = 0xF4ECE4;
constexpr TColor kRulerTick = 0xB0A8A0;

// Screen pixels per tenth of a millimetre at 100 %.
constexpr long double kScreenFactor = ScreenPixelsPerInch / kTenthsMmPerInch;

void SetPen(TCanvas& canvas, TColor color, TPenStyle style) {
  canvas.Pen().SetColor(color);
  canvas.Pen().SetStyle(style);
  canvas.Pen().SetWidth(1);
}

void Line(TCanvas& canvas, int x0, int y0, int x1, int y1) {
  canvas.MoveTo(x0, y0);
  canvas.LineTo(x1, y1);
}

// The small grey font of captions and ruler numbers.
void SelectSmallFont(TCanvas& canvas) {
  TFont font;
  font.SetName("Small Fonts");
  font.SetSize(6);
  font.SetColor(kCaption);
  canvas.SetFont(font);
}

// One division of the page's scale in the report's unit, and how many
// divisions make a numbered one.
struct TRulerScale {
  long double Step;
  int Major;
};
TRulerScale RulerScale(TBVUnit u) {
  switch (u) {
    case Inches: return {0.125L, 8};
    case Pixels: return {10, 10};
    case Native: return {10, 10};
    default: return {1, 10};  // millimetres, characters
  }
}

// Paints a control and its children, each at its place and clipped to it.
// `area` is in the surface's pixels, `x` and `y` where `parent` stands in them.
void PaintTree(TControl& parent, TCanvas& canvas, const TRect* area, int x, int y) {
  for (TControl* c : parent.ControlList()) {
    auto* panel = dynamic_cast<TBVBasePanel*>(c);
    auto* printable = dynamic_cast<TBVPrintable*>(c);
    if (!panel && !printable) continue;
    const int cx = x + c->Left(), cy = y + c->Top();
    // Children are clipped to their parent, so one outside the area is
    // skipped with everything on it.
    if (area && (cx >= area->Right || cy >= area->Bottom || cx + c->Width() <= area->Left ||
                 cy + c->Height() <= area->Top))
      continue;
    const int saved = canvas.SaveDC();
    TXForm shift;
    shift.eDx = c->Left();
    shift.eDy = c->Top();
    canvas.SetWorldTransform(shift.Then(canvas.WorldTransform()));
    canvas.IntersectClipRect(Rect(0, 0, c->Width(), c->Height()));
    if (panel)
      panel->Paint(canvas);
    else
      printable->Paint(canvas);
    PaintTree(*c, canvas, area, cx, cy);
    canvas.RestoreDC(saved);
  }
}

}  // namespace

// ---------------------------------------------------------------------------

void TBVBasePanel::Paint(TCanvas& canvas) {
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(Enabled() ? Color() : kDisabled);
  canvas.FillRect(Rect(0, 0, Width(), Height()));
}

void TBVCustomBand::Paint(TCanvas& canvas) {
  TBVBasePanel::Paint(canvas);
  if (fHostReport && fHostReport->Page()->Ruler()) PaintRuler(canvas);
  const int w = Width(), h = Height();
  canvas.Brush().SetStyle(bsClear);
  SetPen(canvas, kOutline, psDot);
  canvas.Rectangle(0, 0, w, h);
  fFrame->Paint(canvas, Rect(0, 0, w - 1, h - 1), kScreenFactor, kScreenFactor);
  SelectSmallFont(canvas);
  canvas.SetBkMode(TRANSPARENT);
  canvas.SetTextAlign(TA_LEFT | TA_TOP);
  canvas.TextOut(2, h - canvas.TextHeight("W") - 4, TypeCaption());
}

void TBVCustomBand::PaintRuler(TCanvas& canvas) {
  if (!fHostReport) return;
  TFont font;
  font.Assign(*fHostReport->Font());
  font.SetSize(static_cast<int>(std::lround(font.Size() * Zoom() / 100.0)));
  canvas.SetFont(font);
  const int step = canvas.TextHeight("W");
  if (step < 2) return;
  SetPen(canvas, kRuledLine, psSolid);
  for (int y = step; y < Height(); y += step) Line(canvas, 0, y, Width(), y);
}

// ---------------------------------------------------------------------------

void TBVPrintable::Paint(TCanvas& canvas) {
  if (fRunning) return;
  if (Opaque()) {
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(clWhite);
    canvas.FillRect(Rect(0, 0, Width(), Height()));
  }
  PaintMarksAndFrame(canvas);
}

void TBVPrintable::PaintMarksAndFrame(TCanvas& canvas) const {
  const int w = Width(), h = Height();
  SetPen(canvas, clBlack, psSolid);
  canvas.Polyline({{0, 3}, {0, 0}, {3, 0}});
  canvas.Polyline({{0, h - 4}, {0, h - 1}, {3, h - 1}});
  canvas.Polyline({{w - 4, 0}, {w - 1, 0}, {w - 1, 3}});
  canvas.Polyline({{w - 4, h - 1}, {w - 1, h - 1}, {w - 1, h - 4}});
  const long double f = Zoom() * kScreenFactor / 100;
  fFrame->Paint(canvas, Rect(0, 0, w - 1, h - 1), f, f);
}

// ---------------------------------------------------------------------------

void TCustomBrevia::PaintDesignView(TCanvas& canvas, const TRect* area) {
  fDesignRepaintAsked = false;
  const int saved = canvas.SaveDC();
  TScopeExit restore([&] { canvas.RestoreDC(saved); });
  canvas.IntersectClipRect(Rect(0, 0, Width(), Height()));
  Paint(canvas);
  PaintTree(*this, canvas, area, 0, 0);
}

void TCustomBrevia::Paint(TCanvas& canvas) {
  TBVBasePanel::Paint(canvas);
  const TRect page = Rect(0, 0, Width(), Height());
  // A damaged picture shows as far as it plays; painting never throws for it.
  if (fDesignPageImage) fDesignPageImage->Play(canvas, page);
  if (fPage->Ruler()) PaintRuler(canvas);

  // The printable area as the bands are arranged on it.
  const TBVPage::TNative n = fPage->Native();
  auto px = [&](long double native) { return RoundLen(fPage->FromNative(Pixels, true, native)); };
  const int left = px(n.LeftMargin), top = px(n.TopMargin);
  const int right = left + Width() - px(n.LeftMargin + n.RightMargin);
  const int bottom = Height() - px(n.BottomMargin);
  canvas.Brush().SetStyle(bsClear);
  SetPen(canvas, kMargin, psSolid);
  canvas.Rectangle(left, top, right, bottom);
  const long double f = Zoom() * kScreenFactor / 100;
  fFrame->Paint(canvas, Rect(left, top, right, bottom), f, f);

  const int columns = fPage->Columns();
  if (columns > 1) {
    const int space = px(n.ColumnSpace);
    const int column = (right - left - (columns - 1) * space) / columns;
    SetPen(canvas, kMargin, psDash);
    for (int i = 1; i < columns; ++i) {
      const int end = left + i * column + (i - 1) * space;  // this column's right edge
      Line(canvas, end, top, end, bottom);
      if (space > 0) Line(canvas, end + space, top, end + space, bottom);
    }
  }
}

void TCustomBrevia::PaintRuler(TCanvas& canvas) {
  const TRulerScale scale = RulerScale(Units());
  const long double stepNative = fPage->ToNative(Units(), true, scale.Step);
  const long double stepPx = fPage->FromNative(Pixels, true, stepNative);
  // A scale whose numbers would run together says nothing.
  if (!(stepPx * scale.Major >= 4)) return;
  // Too fine to tell apart: only the numbered divisions.
  const int every = stepPx < 3 ? scale.Major : 1;
  SelectSmallFont(canvas);
  canvas.SetBkMode(TRANSPARENT);
  canvas.SetTextAlign(TA_LEFT | TA_TOP);
  SetPen(canvas, kRulerTick, psSolid);
  const int extent[2] = {Width(), Height()};
  for (int axis = 0; axis < 2; ++axis) {
    for (int i = every;; i += every) {
      const int at = static_cast<int>(std::lround(i * stepPx));
      if (at >= extent[axis]) break;
      const bool major = i % scale.Major == 0;
      const int len = major ? 8 : (scale.Major % 2 == 0 && i % (scale.Major / 2) == 0) ? 5 : 3;
      if (axis == 0)
        Line(canvas, at, 0, at, len);
      else
        Line(canvas, 0, at, len, at);
      if (!major) continue;
      const std::string label = std::to_string(std::lround(i * scale.Step));
      if (axis == 0)
        canvas.TextOut(at + 2, 0, label);
      else
        canvas.TextOut(1, at + 1, label);
    }
  }
}
