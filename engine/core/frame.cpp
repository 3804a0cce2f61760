/*
 * TBVFrame describes a border: a colour, a pen style, a width and on/off flags for four edges.
 * Every setter and Assign ends in Changed, which repaints the owning control if one is set. At
 * print time EdgePixels turns the width into device pixels per axis, and Paint fills one solid
 * strip per enabled edge inside the given rectangle.
 */
#include <brevia/core/frame.h>

#include <cmath>

#include <brevia/sysutils/units.h>

BV_IMPLEMENT_CLASS(TBVFrame, TPersistent)

void TBVFrame::Changed() {
  if (fOwnerControl) fOwnerControl->Invalidate();
}

void TBVFrame::SetColor(TColor v) {
  fColor = v;
  Changed();
}

void TBVFrame::SetDraw(int index, bool v) {
  // Masking with 3 keeps any index within the four slots, so 4 writes slot 0 and -1 writes slot 3.
  fDraw[index & 3] = v;
  Changed();
}

void TBVFrame::SetStyle(TPenStyle v) {
  fStyle = v;
  Changed();
}

void TBVFrame::SetWidth(int v) {
  fWidth = v;
  Changed();
}

void TBVFrame::ApplyPen(TPen& pen) const {
  pen.SetWidth(1);
  pen.SetStyle(fStyle);
  pen.SetColor(fColor);
}

int TBVFrame::EdgePixels(long double factor) const {
  // Width -1 means a one-pixel hairline whatever the scale.
  if (fWidth == -1) return 1;
  // Points x 254/72 are tenths of a millimetre; the factor makes them pixels.
  int d = static_cast<int>(std::rint(factor / 72 * kTenthsMmPerInch * fWidth));
  // A positive width that rounds to zero pixels still gets one pixel, so a thin edge stays visible
  // at low resolution; width 0 stays 0.
  if (d < 1 && fWidth >= 1) d = 1;
  // Other negative widths draw nothing rather than turn the edges inside out.
  return d < 0 ? 0 : d;
}

void TBVFrame::Paint(TCanvas& canvas, const TRect& r, long double xFactor, long double yFactor) const {
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(fColor);
  ApplyPen(canvas.Pen());
  // Filled rectangles, so edges are solid whatever Style says.
  const int dx = HasEdges() ? EdgePixels(xFactor) : 0;
  const int dy = HasEdges() ? EdgePixels(yFactor) : 0;
  // Top and bottom strips take their thickness from the vertical factor, left and right from the
  // horizontal one; the side strips run the full height, so corners are filled twice.
  if (dy > 0) {
    if (fDraw[0]) canvas.FillRect(Rect(r.Left, r.Top, r.Right, r.Top + dy));
    if (fDraw[1]) canvas.FillRect(Rect(r.Left, r.Bottom - dy, r.Right, r.Bottom));
  }
  if (dx > 0) {
    if (fDraw[2]) canvas.FillRect(Rect(r.Left, r.Top, r.Left + dx, r.Bottom));
    if (fDraw[3]) canvas.FillRect(Rect(r.Right - dx, r.Top, r.Right, r.Bottom));
  }
  // The brush is left clear so later drawing on the same canvas does not fill shapes with the
  // frame colour.
  canvas.Brush().SetStyle(bsClear);
}

void TBVFrame::Assign(const TPersistent& source) {
  // Copying every field before one Changed gives a single repaint; any other source type goes to
  // the base class.
  if (auto* s = dynamic_cast<const TBVFrame*>(&source)) {
    fColor = s->fColor;
    for (int i = 0; i < 4; ++i) fDraw[i] = s->fDraw[i];
    fStyle = s->fStyle;
    fWidth = s->fWidth;
    Changed();
    return;
  }
  TPersistent::Assign(source);
}
