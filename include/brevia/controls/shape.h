#pragma once
// TBVShape: lines, rectangles, ellipses and rounded rectangles drawn with a
// pen and a brush at the control's stored position.

#include <memory>

#include <brevia/core/printable.h>
#include <brevia/graphics/graphics.h>

enum TBVShapeType : uint8_t {
  bvsRectangle,
  bvsCircle,
  bvsVertLine,
  bvsHorLine,
  bvsTopAndBottom,
  bvsRightAndLeft,
  bvsRoundRect
};
const std::vector<std::string>& ShapeTypeNames();

class TBVShape : public TBVPrintable {
  BV_DECLARE_CLASS(TBVShape)
 public:
  // A vertical line with this Tag is drawn again by its band across the
  // band's whole printed height: a column separator that follows a stretched band.
  static constexpr int64_t kFullHeightLineTag = 1000;

  explicit TBVShape(TComponent* owner);
  ~TBVShape() override;

  TBVShapeType Shape() const { return fShape; }
  void SetShape(TBVShapeType v);
  // Width in device pixels of whatever canvas the shape is drawn on.
  TPen* Pen() const { return fPen.get(); }
  void SetPen(const TPen& p) { fPen->Assign(p); }
  TBrush* Brush() const { return fBrush.get(); }
  void SetBrush(const TBrush& b) { fBrush->Assign(b); }
  // Corner size of bvsRoundRect as a fraction of the on-screen width.
  float RoundFactor() const { return fRoundFactor; }
  void SetRoundFactor(float v);
  int VertAdjust() const { return fVertAdjust; }
  void SetVertAdjust(int v) { fVertAdjust = v; }

  void Print(int32_t x, int32_t y) override;
  // The figure in the shape's pen and brush, in on-screen pixels.
  void Paint(TCanvas& canvas) override;
  bool FullHeightLine(int& penWidth) const override;

 private:
  TBVShapeType fShape = bvsRectangle;
  std::unique_ptr<TPen> fPen;
  std::unique_ptr<TBrush> fBrush;
  float fRoundFactor = 0;
  int fVertAdjust = 0;
};
