// The report's design surface: what the designer shows of the report.
#include <brevia/core/brevia.h>
#include <brevia/graphics/graphics.h>

namespace {

// Every control's outline, at its place on the surface.
void PaintOutlines(TControl& control, TCanvas& canvas, int x, int y) {
  for (TControl* c : control.ControlList()) {
    const int l = x + c->Left(), t = y + c->Top();
    canvas.Rectangle(l, t, l + c->Width(), t + c->Height());
    PaintOutlines(*c, canvas, l, t);
  }
}

}  // namespace

void TCustomBrevia::PaintDesignSurface(TCanvas& canvas) {
  fDesignRepaintAsked = false;
  canvas.Brush().SetColor(clWhite);
  canvas.FillRect(TRect{0, 0, Width(), Height()});
  canvas.Brush().SetStyle(bsClear);
  PaintOutlines(*this, canvas, 0, 0);
}
