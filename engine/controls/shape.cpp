/*
 * Draws a shape control in one of seven kinds, once on screen through Paint and once onto a report
 * printer's canvas through Print. Changes to the pen, the brush, the kind or the round factor
 * invalidate the control so that the screen copy repaints. Print offsets the control's native size
 * by the given x and y and converts each edge to device pixels with the printer's XPos and YPos,
 * while Paint works in the control's own pixel width and height. FullHeightLine lets the band that
 * holds the shape draw a tagged vertical line over the band's whole printed height.
 */
#include <brevia/controls/shape.h>

#include <cmath>

#include <brevia/core/bvprinter.h>

// Built once, on the first call; the returned reference stays valid for the rest of the program.
const std::vector<std::string>& ShapeTypeNames() {
  static const std::vector<std::string> names{"bvsRectangle",    "bvsCircle",       "bvsVertLine", "bvsHorLine",
                                              "bvsTopAndBottom", "bvsRightAndLeft", "bvsRoundRect"};
  return names;
}

BV_IMPLEMENT_COMPONENT(TBVShape, TBVPrintable)

TBVShape::TBVShape(TComponent* owner)
    : TBVPrintable(owner), fPen(std::make_unique<TPen>()), fBrush(std::make_unique<TBrush>()) {
  fPen->OnChange = [this](TPen*) { Invalidate(); };
  fBrush->OnChange = [this](TBrush*) { Invalidate(); };
  // Keeps the current position and gives a new shape a 65 by 65 pixel size.
  TControl::SetBounds(Left(), Top(), 65, 65);
}

TBVShape::~TBVShape() = default;

void TBVShape::SetShape(TBVShapeType v) {
  // Returning early when nothing changes avoids a needless repaint.
  if (v == fShape) return;
  fShape = v;
  Invalidate();
}

void TBVShape::SetRoundFactor(float v) {
  // An exact float comparison: any change at all to the factor repaints.
  if (v == fRoundFactor) return;
  fRoundFactor = v;
  Invalidate();
}

bool TBVShape::FullHeightLine(int& penWidth) const {
  // Only a vertical line carrying kFullHeightLineTag qualifies. In every other case penWidth is
  // left as the caller set it.
  if (Tag() != kFullHeightLineTag || fShape != bvsVertLine) return false;
  penWidth = fPen->Width();
  return true;
}

void TBVShape::Print(int32_t x, int32_t y) {
  // Nothing is drawn while ShouldPrint is false or when no printer is attached.
  if (!ShouldPrint() || !fReportPrinter) return;
  TBVPrinter& p = *fReportPrinter;
  TCanvas& c = *p.Canvas();
  c.SetBrush(*fBrush);
  c.SetPen(*fPen);
  // Edges stay in native long double units until XPos and YPos turn them into device integers, so
  // each edge is converted only once.
  const long double left = x + fSize->Native().Left, top = y + fSize->Native().Top;
  const long double width = fSize->Native().Width, height = fSize->Native().Height;
  const int l = p.XPos(left), t = p.YPos(top), r = p.XPos(left + width), b = p.YPos(top + height);
  switch (fShape) {
    case bvsRectangle:
      c.Rectangle(l, t, r, b);
      break;
    case bvsCircle:
      c.Ellipse(l, t, r, b);
      break;
    case bvsVertLine: {
      // The line runs through the middle of the native width. For example, left 100 and width 20
      // give XPos(110).
      const int mx = p.XPos(left + width / 2);
      c.MoveTo(mx, t);
      c.LineTo(mx, b);
      break;
    }
    case bvsHorLine: {
      const int my = p.YPos(top + height / 2);
      c.MoveTo(l, my);
      c.LineTo(r, my);
      break;
    }
    case bvsTopAndBottom:
      c.MoveTo(l, t);
      c.LineTo(r, t);
      c.MoveTo(l, b);
      c.LineTo(r, b);
      break;
    case bvsRightAndLeft:
      c.MoveTo(l, t);
      c.LineTo(l, b);
      c.MoveTo(r, t);
      c.LineTo(r, b);
      break;
    case bvsRoundRect: {
      // The corner is in on-screen pixels and is not scaled to the device.
      const int corner = static_cast<int>(std::trunc(Width() * static_cast<double>(fRoundFactor)));
      c.RoundRect(l, t, r, b, corner, corner);
      break;
    }
  }
}

void TBVShape::Paint(TCanvas& canvas) {
  if (Running()) return;
  TBVPrintable::Paint(canvas);
  canvas.SetBrush(*fBrush);
  canvas.SetPen(*fPen);
  // On screen every shape fills the control's client area from 0,0 to its pixel width and height.
  const int w = Width(), h = Height();
  auto line = [&](int x0, int y0, int x1, int y1) {
    canvas.MoveTo(x0, y0);
    canvas.LineTo(x1, y1);
  };
  switch (fShape) {
    case bvsRectangle:
      canvas.Rectangle(0, 0, w, h);
      break;
    case bvsCircle:
      canvas.Ellipse(0, 0, w, h);
      break;
    case bvsVertLine:
      line(w / 2, 0, w / 2, h);
      break;
    case bvsHorLine:
      line(0, h / 2, w, h / 2);
      break;
    case bvsTopAndBottom:
      line(0, 0, w, 0);
      // With h - 1 the bottom line falls on the last pixel row inside the control. For h = 65 it
      // is drawn at y = 64.
      line(0, h - 1, w, h - 1);
      break;
    case bvsRightAndLeft:
      line(0, 0, 0, h);
      line(w - 1, 0, w - 1, h);
      break;
    case bvsRoundRect: {
      // The corner is the width times the factor, truncated. For example, w = 65 and a factor of
      // 0.25 give 16.25, which becomes 16.
      const int corner = static_cast<int>(std::trunc(w * static_cast<double>(fRoundFactor)));
      canvas.RoundRect(0, 0, w, h, corner, corner);
      break;
    }
  }
}
