/*
 * Lets a QSvgRenderer draw onto a TCanvas by handing Qt a paint device whose engine turns paths,
 * polygons and images into canvas calls. The engine copies the painter's transform, pen, brush and
 * opacity as updateState reports them dirty. Strokes become outlines through QPainterPathStroker,
 * and each fill becomes solid polygons whose colour is blended with white. DrawSvgOnCanvas makes
 * the SVG draw in sixteenths of a canvas unit, scales the canvas's world transform by 1/kFine so
 * that those units land on canvas units, and then restores the DC, pen and brush.
 */
#include "engine/controls/vectorpaint.h"

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPixmap>
#include <QSvgRenderer>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Canvas coordinates are whole units; the drawing goes in at this many per unit.
constexpr int kFine = 16;

// A colour as it shows on white paper.
TColor OnPaper(const QColor& c, double opacity) {
  // The effective alpha is the colour's alpha times the painter opacity, clamped to 0..1. For
  // example, pure red at a = 0.5 mixes green and blue to lround(127.5) = 128 and keeps red at 255.
  const double a = std::clamp(c.alphaF() * opacity, 0.0, 1.0);
  auto mix = [a](int v) { return static_cast<int>(std::lround(v * a + 255 * (1 - a))); };
  // Packs the colour with red in the low byte, green in the middle byte and blue in the third
  // byte.
  return static_cast<TColor>(mix(c.red()) | (mix(c.green()) << 8) | (mix(c.blue()) << 16));
}

QColor BrushColor(const QBrush& b) {
  // A gradient is flattened to the colour of its middle stop, at index size / 2. Both two and
  // three stops pick index 1, and a gradient with no stops falls back to the brush colour.
  if (const QGradient* g = b.gradient()) {
    const QGradientStops stops = g->stops();
    if (!stops.isEmpty()) return stops[stops.size() / 2].second;
  }
  return b.color();
}

class TCanvasPaintEngine : public QPaintEngine {
 public:
  explicit TCanvasPaintEngine(TCanvas& canvas) : QPaintEngine(QPaintEngine::AllFeatures), fCanvas(canvas) {}
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  Type type() const override { return QPaintEngine::User; }

  void updateState(const QPaintEngineState& state) override {
    const DirtyFlags f = state.state();
    // Only the dirty parts are copied; the other state keeps its earlier values.
    if (f & DirtyTransform) fTransform = state.transform();
    if (f & DirtyPen) fPen = state.pen();
    if (f & DirtyBrush) fBrush = state.brush();
    if (f & DirtyOpacity) fOpacity = state.opacity();
  }

  void drawPath(const QPainterPath& path) override {
    // The fill uses the transformed path. Stroke gets the untransformed path and applies the
    // transform itself.
    if (fBrush.style() != Qt::NoBrush) Fill(fTransform.map(path), BrushColor(fBrush));
    Stroke(path);
  }

  void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(points, points + count)));
    // Polyline mode is only stroked and never filled.
    if (mode == PolylineMode) return Stroke(path);
    path.closeSubpath();
    path.setFillRule(mode == WindingMode ? Qt::WindingFill : Qt::OddEvenFill);
    drawPath(path);
  }

  void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override {
    drawImage(r, pm.toImage(), sr, Qt::AutoColor);
  }

  void drawImage(const QRectF& r, const QImage& image, const QRectF& sr, Qt::ImageConversionFlags) override {
    // The target rectangle is mapped through the current transform and widened to whole units. The
    // image is cropped to the source rectangle before the canvas draws it.
    const QRect d = fTransform.mapRect(r).toAlignedRect();
    fCanvas.DrawImage(TRect{d.left(), d.top(), d.left() + d.width(), d.top() + d.height()},
                      image.copy(sr.toAlignedRect()));
  }

 private:
  void Stroke(const QPainterPath& path) {
    if (fPen.style() == Qt::NoPen) return;
    QPainterPathStroker stroker(fPen);
    // For a cosmetic pen or one of zero width, the stroke is built after the transform at kFine,
    // which is one canvas unit. For any other pen, the stroke is built in user space and then
    // transformed, so its width scales with the drawing.
    if (fPen.isCosmetic() || fPen.widthF() <= 0) {
      // A hairline: one canvas unit wide, whatever the scale.
      stroker.setWidth(kFine);
      Fill(stroker.createStroke(fTransform.map(path)), BrushColor(fPen.brush()));
    } else {
      Fill(fTransform.map(stroker.createStroke(path)), BrushColor(fPen.brush()));
    }
  }

  void Fill(QPainterPath path, const QColor& color) {
    if (path.isEmpty()) return;
    // Winding fills become even-odd ones, which every canvas's polygons use.
    if (path.fillRule() == Qt::WindingFill) path = path.simplified();
    TBrush brush;
    brush.SetColor(OnPaper(color, fOpacity));
    fCanvas.SetBrush(brush);
    for (const QPolygonF& poly : path.toFillPolygons()) {
      std::vector<TPoint> pts;
      pts.reserve(static_cast<size_t>(poly.size()));
      for (const QPointF& p : poly) {
        // Points are rounded to whole fine units and consecutive duplicates are dropped. Polygons
        // left with fewer than three points are skipped below.
        const TPoint q{static_cast<int>(std::lround(p.x())), static_cast<int>(std::lround(p.y()))};
        if (pts.empty() || !(pts.back() == q)) pts.push_back(q);
      }
      if (pts.size() >= 3) fCanvas.Polygon(pts);
    }
  }

  TCanvas& fCanvas;
  QTransform fTransform;
  QPen fPen;
  QBrush fBrush;
  double fOpacity = 1;
};

// A paint device whose engine draws on a canvas, `size` in fine units.
class TCanvasPaintDevice : public QPaintDevice {
 public:
  TCanvasPaintDevice(TCanvas& canvas, QSize size) : fEngine(canvas), fSize(size) {}
  ~TCanvasPaintDevice() override = default;
  QPaintEngine* paintEngine() const override { return &fEngine; }

 protected:
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth: return fSize.width();
      case PdmHeight: return fSize.height();
      // Converts the size from fine units to millimetres: divide by pixels per inch times 16 to
      // get inches, then multiply by 25.4.
      case PdmWidthMM: return static_cast<int>(fSize.width() * 25.4 / (ScreenPixelsPerInch * kFine));
      case PdmHeightMM: return static_cast<int>(fSize.height() * 25.4 / (ScreenPixelsPerInch * kFine));
      case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return ScreenPixelsPerInch;
      case PdmDepth: return 32;
      case PdmNumColors: return INT_MAX;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
      default: return 0;
    }
  }

 private:
  // Declared mutable because paintEngine() is const but must return a non-const engine.
  mutable TCanvasPaintEngine fEngine;
  QSize fSize;
};

}  // namespace

void DrawSvgOnCanvas(QSvgRenderer& svg, TCanvas& canvas, const TRect& dest) {
  // An empty destination or an invalid SVG draws nothing and leaves the canvas state untouched.
  if (dest.IsEmpty() || !svg.isValid()) return;
  TPen pen;
  pen.Assign(canvas.Pen());
  TBrush brush;
  brush.Assign(canvas.Brush());
  TPen none;
  none.SetStyle(psClear);
  // A clear pen lets Fill's polygons paint without an outline.
  canvas.SetPen(none);
  const int level = canvas.SaveDC();
  // Points are first divided by kFine and then pass through the canvas's existing transform.
  canvas.SetWorldTransform(TXForm{1.0 / kFine, 0, 0, 1.0 / kFine, 0, 0}.Then(canvas.WorldTransform()));
  {
    // The device spans from the origin to the destination's bottom-right corner, in the same fine
    // units as the render rectangle.
    TCanvasPaintDevice device(canvas, QSize(dest.Right * kFine, dest.Bottom * kFine));
    QPainter painter(&device);
    svg.render(&painter, QRectF(double(dest.Left) * kFine, double(dest.Top) * kFine, double(dest.Width()) * kFine,
                                double(dest.Height()) * kFine));
  }
  // The DC is restored first, then the pen and brush saved at the start.
  canvas.RestoreDC(level);
  canvas.SetPen(pen);
  canvas.SetBrush(brush);
}
