/*
 * Draws the canvas's calls with a QPainter. UpdateState turns each changed part of the canvas
 * state into Qt's font, pen, brush and world transform, and the Do methods then draw with those.
 * The constructor saves the painter once and each DoSaveDC saves it again, counted in fSaves, so
 * the destructor can unwind every save and hand the painter back as it got it. Each drawing and
 * clipping call first maps its box to device pixels and drops shapes beyond 2^17 pixels.
 * Rectangles, lines and polygons are drawn unsmoothed; ellipses, round rectangles and paths are
 * antialiased inside a save/restore pair.
 */
#include "platform/graphics/qtcanvas.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

#include <brevia/graphics/fonts.h>

// Passes c through ColorToRGB and builds a QColor from its red, green and blue parts only, so the
// result is always fully opaque.
QColor ToQColor(TColor c) {
  c = ColorToRGB(c);
  return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// fBase keeps the painter's transform as it was handed in, so UpdateState can compose every world
// transform on top of it; the save here is undone by the destructor's last restore.
TQtCanvas::TQtCanvas(QPainter& painter, int pixelsPerInch)
    : fPainter(painter), fPixelsPerInch(pixelsPerInch), fBase(painter.worldTransform()) {
  fPainter.save();
  // Shapes stay crisp on pixel edges as on the platform's screen; text is smoothed.
  fPainter.setRenderHint(QPainter::Antialiasing, false);
  fPainter.setRenderHint(QPainter::TextAntialiasing, true);
}

// Unwinds each DoSaveDC still open, then the constructor's own save, which brings back the
// caller's transform, clip and render hints.
TQtCanvas::~TQtCanvas() {
  while (fSaves-- > 0) fPainter.restore();
  fPainter.restore();
}

void TQtCanvas::UpdateState(const TCanvasState& state, uint32_t changed) {
  // fFont is rebuilt only when the font changes, so a SetPixelsPerInch made after it takes effect
  // only with the next font change.
  if (changed & scFont) fFont = ToQFont(*state.Font, fPixelsPerInch);
  if (changed & scPen) {
    const TPen& pen = *state.Pen;
    // fPenClear lets PenWidth and the line and path calls skip the pen without looking at its Qt
    // style.
    fPenClear = pen.Style() == psClear;
    fPen = QPen(ToQColor(pen.Color()));
    fPen.setWidth(pen.Width());  // 0: one device pixel whatever the transform
    // Flat caps and miter joins suit closed shapes; LinePen swaps the cap for lines.
    fPen.setCapStyle(Qt::FlatCap);
    fPen.setJoinStyle(Qt::MiterJoin);
    switch (pen.Style()) {
      case psDash: fPen.setStyle(Qt::DashLine); break;
      case psDot: fPen.setStyle(Qt::DotLine); break;
      case psDashDot: fPen.setStyle(Qt::DashDotLine); break;
      case psDashDotDot: fPen.setStyle(Qt::DashDotDotLine); break;
      case psClear: fPen.setStyle(Qt::NoPen); break;
      default: fPen.setStyle(Qt::SolidLine); break;
    }
  }
  if (changed & scBrush) {
    // Indexed by the brush style's value; values above 7 are clamped to the last entry, the
    // diagonal cross.
    static const Qt::BrushStyle styles[] = {Qt::SolidPattern, Qt::NoBrush,      Qt::HorPattern,   Qt::VerPattern,
                                            Qt::BDiagPattern, Qt::FDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
    fBrush = QBrush(ToQColor(state.Brush->Color()), styles[std::min<int>(state.Brush->Style(), 7)]);
  }
  if (changed & scTransform) {
    const TXForm& x = state.XForm;
    // Qt composes left to right, so the canvas transform applies first and fBase after it: a
    // canvas scale of 2 under a base translation of (10, 0) maps (5, 0) to (20, 0).
    fPainter.setWorldTransform(QTransform(x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy) * fBase);
  }
}

// A clear pen counts as no width; a Qt width of 0, a cosmetic one-pixel pen, counts as 1, so 0-
// and 1-wide pens both inset shapes by half a pixel.
double TQtCanvas::PenWidth() const {
  if (fPenClear) return 0;
  return std::max(1, fPen.width());
}

// Shapes reaching far beyond any device (only damaged pictures draw them)
// cost the rasteriser seconds in curve flattening and scan conversion; they
// are left out. 2^17 device pixels is a poster at 2400 dpi.
bool TQtCanvas::BeyondReach(double l, double t, double r, double b) const {
  constexpr double kReach = 1 << 17;
  // The box is mapped through the painter's full transform, fBase included, and each edge is
  // tested on its own.
  QRectF d = fPainter.combinedTransform().mapRect(QRectF(QPointF(l, t), QPointF(r, b)).normalized());
  // The negated test also counts NaN coordinates as beyond reach, since every comparison with NaN
  // is false.
  return !(std::fabs(d.left()) <= kReach && std::fabs(d.top()) <= kReach && std::fabs(d.right()) <= kReach &&
           std::fabs(d.bottom()) <= kReach);
}

void TQtCanvas::DoTextOut(int x, int y, uint32_t options, const TRect* rect, const std::string& text) {
  QString s = QString::fromStdString(text);
  const TFontMetrics& fm = Metrics();
  const TCanvasState& st = State();
  // With TA_UPDATECP the text starts at the current position instead of at x, y.
  if (st.TextAlign & TA_UPDATECP) x = st.Current.X, y = st.Current.Y;
  TTextPlacement p = PlaceText(x, y, st.TextAlign, fm.WidthF(text), fm.Ascent(), fm.Descent());
  // If either the text box or the given rectangle is out of reach nothing is drawn at all, not
  // even the opaque fill.
  if (BeyondReach(p.Left, p.Baseline - p.Ascent, p.Left + p.Width, p.Baseline + p.Descent) ||
      (rect && BeyondReach(rect->Left, rect->Top, rect->Right, rect->Bottom)))
    return;
  // The opaque fill comes before the save, while the ETO_CLIPPED clip lives only until the
  // matching restore, so later drawing is not clipped by it.
  if (rect && (options & ETO_OPAQUE))
    fPainter.fillRect(QRectF(rect->Left, rect->Top, rect->Width(), rect->Height()), ToQColor(st.BkColor));
  // Clip, layout direction, font and pen set from here on are undone by the restore on both ways
  // out.
  fPainter.save();
  if (rect && (options & ETO_CLIPPED))
    fPainter.setClipRect(QRectF(rect->Left, rect->Top, rect->Width(), rect->Height()), Qt::IntersectClip);
  // The background box spans the placed text from ascent to descent, cut by the ETO_CLIPPED clip
  // when set.
  if (st.BkMode == OPAQUE)
    fPainter.fillRect(QRectF(p.Left, p.Baseline - p.Ascent, p.Width, p.Ascent + p.Descent), ToQColor(st.BkColor));
  // Either the alignment flag or the call's option turns on right-to-left layout.
  bool rtl = (st.TextAlign & TA_RTLREADING) || (options & ETO_RTLREADING);
  fPainter.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
  fPainter.setFont(fFont);
  const QColor textColor = ToQColor(st.TextColor);
  fPainter.setPen(textColor);
  // Qt caches glyphs as bitmaps under the transform; one that squeezes some
  // direction to nothing (a damaged picture's mapping) leaves it an empty
  // bitmap to copy from. |det| / |M| is at most the transform's smallest
  // scale: text squeezed below half a pixel draws nothing, and strongly
  // stretched text goes through its outlines instead.
  const QTransform& m = fPainter.worldTransform();
  const double norm = std::sqrt(m.m11() * m.m11() + m.m12() * m.m12() + m.m21() * m.m21() + m.m22() * m.m22());
  const double det = std::fabs(m.m11() * m.m22() - m.m12() * m.m21());
  const double em = fFont.pixelSize();
  // E.g. a transform scaling x by 1 and y by 0.01: norm is about 1.00005 and det 0.01, so a
  // 20-pixel em gives about 0.2 and nothing is drawn; the negated test also stops NaN.
  if (!(det / norm * em >= 0.5)) {
    fPainter.restore();
    return;
  }
  // norm squared beats 64 times det only when the scales differ widely: scales 1 and 0.01 give
  // 1.0001 against 0.64, so the text is filled from its outlines, while a uniform scale s gives
  // 2s² against 64s² and goes through drawText.
  if (norm * norm > 64 * det) {
    QPainterPath path;
    path.addText(QPointF(p.Left, p.Baseline), fFont, s);
    fPainter.fillPath(path, textColor);
  } else {
    fPainter.drawText(QPointF(p.Left, p.Baseline), s);
  }
  fPainter.restore();
}

void TQtCanvas::DoRectangle(int l, int t, int r, int b) {
  if (BeyondReach(l, t, r, b)) return;
  // Corners may arrive in either order; they are sorted so widths and heights stay positive.
  if (r < l) std::swap(l, r);
  if (b < t) std::swap(t, b);
  double w = PenWidth();
  // With no pen the platform leaves out the last row and column.
  if (w == 0) {
    // So (0,0)-(10,10) with no pen fills pixels 0 to 8 each way.
    fPainter.fillRect(QRectF(l, t, r - l - 1, b - t - 1), fBrush);
    return;
  }
  // The brush fills the whole box; the pen then paints over its border inside the edges: a 3-wide
  // pen on (0,0)-(10,10) strokes the 7x7 rectangle at (1.5,1.5), covering pixels 0 to 9.
  fPainter.fillRect(QRectF(l, t, r - l, b - t), fBrush);
  fPainter.setPen(fPen);
  // NoBrush keeps drawRect from filling the inside a second time.
  fPainter.setBrush(Qt::NoBrush);
  fPainter.drawRect(QRectF(l + w / 2, t + w / 2, r - l - w, b - t - w));
}

void TQtCanvas::DoFillRect(const TRect& r) {
  if (BeyondReach(r.Left, r.Top, r.Right, r.Bottom)) return;
  fPainter.fillRect(QRectF(r.Left, r.Top, r.Width(), r.Height()), fBrush);
}

void TQtCanvas::DoEllipse(int l, int t, int r, int b) {
  if (BeyondReach(l, t, r, b)) return;
  double w = PenWidth();
  fPainter.save();
  fPainter.setRenderHint(QPainter::Antialiasing, true);
  fPainter.setPen(fPen);
  fPainter.setBrush(fBrush);
  // Inset by half the pen width like DoRectangle, so the pen's outer edge meets the box.
  fPainter.drawEllipse(QRectF(l + w / 2, t + w / 2, r - l - w, b - t - w));
  fPainter.restore();
}

void TQtCanvas::DoRoundRect(int l, int t, int r, int b, int cw, int ch) {
  if (BeyondReach(l, t, r, b)) return;
  double w = PenWidth();
  fPainter.save();
  fPainter.setRenderHint(QPainter::Antialiasing, true);
  fPainter.setPen(fPen);
  fPainter.setBrush(fBrush);
  // cw and ch are the corner ellipse's full width and height, so Qt gets their halves as radii in
  // absolute pixels.
  fPainter.drawRoundedRect(QRectF(l + w / 2, t + w / 2, r - l - w, b - t - w), cw / 2.0, ch / 2.0, Qt::AbsoluteSize);
  fPainter.restore();
}

QPen TQtCanvas::LinePen() const {
  QPen p = fPen;
  // Lines wider than one pixel end in round caps; others end in square caps, which reach half the
  // pen width past each end.
  p.setCapStyle(PenWidth() > 1 ? Qt::RoundCap : Qt::SquareCap);
  return p;
}

void TQtCanvas::DoLineTo(int x0, int y0, int x1, int y1) {
  if (fPenClear || (x0 == x1 && y0 == y1) || BeyondReach(x0, y0, x1, y1)) return;
  // Stop one pixel short along the major axis: the end point is not drawn.
  double dx = x1 - x0, dy = y1 - y0;
  // The zero-length check above keeps major above 0. E.g. (0,0) to (10,4): major is 10, so the
  // line runs from (0.5,0.5) to (9.5,4.1), stopping one step short of (10,4).
  double major = std::max(std::abs(dx), std::abs(dy));
  // The half-pixel shift puts the end points on pixel centres, so an unsmoothed one-wide line
  // covers whole pixels.
  QPointF a(x0 + 0.5, y0 + 0.5), b(x1 + 0.5 - dx / major, y1 + 0.5 - dy / major);
  fPainter.setPen(LinePen());
  fPainter.drawLine(a, b);
}

void TQtCanvas::DoPolyline(const std::vector<TPoint>& pts) {
  // Each segment drops its end point, which the next segment's start draws; the polyline's last
  // point stays undrawn, and fewer than two points draw nothing.
  for (size_t i = 1; i < pts.size(); ++i) DoLineTo(pts[i - 1].X, pts[i - 1].Y, pts[i].X, pts[i].Y);
}

void TQtCanvas::DoPolygon(const std::vector<TPoint>& pts) {
  QPolygonF poly;
  // Points are shifted to pixel centres as lines are; drawPolygon strokes and fills with Qt's
  // default odd-even rule.
  for (const TPoint& p : pts) poly << QPointF(p.X + 0.5, p.Y + 0.5);
  QRectF box = poly.boundingRect();
  if (BeyondReach(box.left(), box.top(), box.right(), box.bottom())) return;
  fPainter.setPen(fPen);
  fPainter.setBrush(fBrush);
  fPainter.drawPolygon(poly);
}

namespace {

// Figures become straight-segment subpaths; empty figures are skipped, and closeAll closes every
// figure whatever its Closed flag.
QPainterPath ToQPath(const std::vector<TPathFigure>& path, TFillRule rule, bool closeAll) {
  QPainterPath q;
  q.setFillRule(rule == frWinding ? Qt::WindingFill : Qt::OddEvenFill);
  for (const TPathFigure& f : path) {
    if (f.Points.empty()) continue;
    q.moveTo(f.Points[0].X, f.Points[0].Y);
    for (size_t i = 1; i < f.Points.size(); ++i) q.lineTo(f.Points[i].X, f.Points[i].Y);
    if (f.Closed || closeAll) q.closeSubpath();
  }
  return q;
}

}  // namespace

void TQtCanvas::DoDrawPath(const std::vector<TPathFigure>& path, TFillRule rule, bool fill, bool stroke) {
  // When filling, every figure is closed for the fill; the stroke below rebuilds the path closing
  // only figures marked Closed, so open figures get no closing edge.
  QPainterPath q = ToQPath(path, rule, fill);
  const QRectF box = q.boundingRect();
  if (BeyondReach(box.left(), box.top(), box.right(), box.bottom())) return;
  // Paths come from other programs' curves and letters: smoothed, as they draw them.
  fPainter.save();
  fPainter.setRenderHint(QPainter::Antialiasing, true);
  if (fill) fPainter.fillPath(q, fBrush);
  // A clear pen skips the stroke even when one is asked for.
  if (stroke && !fPenClear) fPainter.strokePath(fill ? ToQPath(path, rule, false) : q, fPen);
  fPainter.restore();
}

void TQtCanvas::DoIntersectClipPath(const std::vector<TPathFigure>& path, TFillRule rule) {
  QPainterPath q = ToQPath(path, rule, true);
  const QRectF box = q.boundingRect();
  // A clip path out of reach leaves the clip as it was rather than clipping everything away.
  if (BeyondReach(box.left(), box.top(), box.right(), box.bottom())) return;
  fPainter.setClipPath(q, Qt::IntersectClip);
}

void TQtCanvas::DoDrawImage(const TRect& dest, const QImage& image) {
  if (BeyondReach(dest.Left, dest.Top, dest.Right, dest.Bottom)) return;
  fPainter.save();
  // Smooth scaling holds only for this image; the restore brings back the earlier hint.
  fPainter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  fPainter.drawImage(QRectF(dest.Left, dest.Top, dest.Width(), dest.Height()), image);
  fPainter.restore();
}

void TQtCanvas::DoIntersectClipRect(const TRect& r) {
  if (BeyondReach(r.Left, r.Top, r.Right, r.Bottom)) return;
  fPainter.setClipRect(QRectF(r.Left, r.Top, r.Width(), r.Height()), Qt::IntersectClip);
}

// Turns clipping off entirely, including any clip the painter had when the canvas took it; a later
// restore brings back whatever clip was saved.
void TQtCanvas::DoRemoveClip() { fPainter.setClipping(false); }

void TQtCanvas::DoSaveDC() {
  fPainter.save();
  // Counted so DoRestoreDC and the destructor undo only saves made here, never the constructor's
  // own.
  ++fSaves;
}

void TQtCanvas::DoRestoreDC(int relative) {
  // Only negative values restore, one level per step, stopping when no counted save is left: -3
  // with two saves open restores two; zero or positive does nothing.
  for (; relative < 0 && fSaves > 0; ++relative, --fSaves) fPainter.restore();
}
