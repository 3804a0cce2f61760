/*
 * Declares the canvas that draws through a borrowed QPainter, which must outlive it. The canvas
 * keeps the pen, brush and font as Qt objects plus its own save count, while the painter itself
 * carries the transform, clip and render hints.
 */
#pragma once
// A canvas over a QPainter: a widget in the preview, a QImage for PNG, the printer.

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QPen>
#include <QTransform>

#include <vector>

#include <brevia/graphics/graphics.h>

class QPainter;

QColor ToQColor(TColor c);

class TQtCanvas : public TCanvas {
 public:
  // The painter's current transform stays underneath the canvas's world transform.
  explicit TQtCanvas(QPainter& painter, int pixelsPerInch = ScreenPixelsPerInch);
  ~TQtCanvas() override;
  int PixelsPerInch() const override { return fPixelsPerInch; }
  void SetPixelsPerInch(int ppi) override { fPixelsPerInch = ppi; }
  // Drawing straight on the painter uses whatever transform, clip and hints the canvas last left
  // on it.
  QPainter& Painter() { return fPainter; }

 protected:
  void UpdateState(const TCanvasState& state, uint32_t changed) override;
  void DoTextOut(int x, int y, uint32_t options, const TRect* rect, const std::string& text) override;
  void DoRectangle(int l, int t, int r, int b) override;
  void DoFillRect(const TRect& r) override;
  void DoEllipse(int l, int t, int r, int b) override;
  void DoRoundRect(int l, int t, int r, int b, int cw, int ch) override;
  void DoLineTo(int x0, int y0, int x1, int y1) override;
  void DoPolyline(const std::vector<TPoint>& pts) override;
  void DoPolygon(const std::vector<TPoint>& pts) override;
  void DoDrawPath(const std::vector<TPathFigure>& path, TFillRule rule, bool fill, bool stroke) override;
  void DoDrawImage(const TRect& dest, const QImage& image) override;
  void DoIntersectClipRect(const TRect& r) override;
  void DoIntersectClipPath(const std::vector<TPathFigure>& path, TFillRule rule) override;
  void DoRemoveClip() override;
  void DoSaveDC() override;
  void DoRestoreDC(int relative) override;

 private:
  double PenWidth() const;
  QPen LinePen() const;
  bool BeyondReach(double l, double t, double r, double b) const;
  QPainter& fPainter;
  int fPixelsPerInch;
  // Saves made by DoSaveDC and not yet restored.
  int fSaves = 0;
  // The painter's transform at construction, composed under every world transform.
  QTransform fBase;
  // The state's font, pen and brush as Qt's.
  QFont fFont;
  QPen fPen;
  QBrush fBrush;
  // Set from the pen's style; a clear pen draws no lines or strokes and counts as zero width.
  bool fPenClear = false;
};
