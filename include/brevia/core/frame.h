#pragma once
// The frame of a band, a printable control or the report's printable area:
// up to four edges in one colour and one thickness in points.

#include <brevia/component/control.h>
#include <brevia/graphics/graphics.h>

class TBVFrame : public TPersistent {
  BV_DECLARE_CLASS(TBVFrame)
 public:
  TBVFrame() = default;

  TControl* OwnerControl() const { return fOwnerControl; }
  void SetOwnerControl(TControl* c) { fOwnerControl = c; }

  TColor Color() const { return fColor; }
  void SetColor(TColor v);
  // Index 0 top, 1 bottom, 2 left, 3 right.
  bool Draw(int index) const { return fDraw[index & 3]; }
  void SetDraw(int index, bool v);
  bool DrawTop() const { return fDraw[0]; }
  void SetDrawTop(bool v) { SetDraw(0, v); }
  bool DrawBottom() const { return fDraw[1]; }
  void SetDrawBottom(bool v) { SetDraw(1, v); }
  bool DrawLeft() const { return fDraw[2]; }
  void SetDrawLeft(bool v) { SetDraw(2, v); }
  bool DrawRight() const { return fDraw[3]; }
  void SetDrawRight(bool v) { SetDraw(3, v); }
  TPenStyle Style() const { return fStyle; }
  void SetStyle(TPenStyle v);
  // Points (1/72 inch); -1 is one device pixel, 0 draws nothing.
  int Width() const { return fWidth; }
  void SetWidth(int v);

  bool HasEdges() const { return fDraw[0] || fDraw[1] || fDraw[2] || fDraw[3]; }
  void ApplyPen(TPen& pen) const;
  // Fills the set edges inside `rect` (device pixels, right and bottom
  // exclusive); the factors are device pixels per tenth of a millimetre.
  void Paint(TCanvas& canvas, const TRect& rect, long double xFactor, long double yFactor) const;
  // Edge thickness in device pixels for a factor, as Paint draws it.
  int EdgePixels(long double factor) const;

  void Assign(const TPersistent& source) override;

 private:
  void Changed();
  TControl* fOwnerControl = nullptr;
  TColor fColor = clBlack;
  bool fDraw[4] = {false, false, false, false};
  TPenStyle fStyle = psSolid;
  int fWidth = 1;
};
