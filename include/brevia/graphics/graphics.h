#pragma once
// Pens, brushes and the abstract canvas with device-context semantics that
// every page is drawn through (screen, PNG, printer, PDF, EMF recorder).
// Canvas coordinates are device pixels; a world transform may map them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <brevia/component/font.h>
#include <brevia/sysutils/errors.h>

// A PDF the canvas could not make or write.
class EGraphicsError : public Exception {
 public:
  using Exception::Exception;
};

class QImage;
class TFontMetrics;

struct TPoint {
  int X = 0;
  int Y = 0;
  bool operator==(const TPoint&) const = default;
};

struct TSize {
  int cx = 0;
  int cy = 0;
  bool operator==(const TSize&) const = default;
};

// Right and bottom are exclusive, as in every canvas operation.
struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  bool operator==(const TRect&) const = default;
};
inline TRect Rect(int l, int t, int r, int b) { return TRect{l, t, r, b}; }

// A coordinate computed in floating point, made an int: rounded, with what
// lies beyond any device (or is no number) held at a bound far outside
// every page, where converting it as it is would be undefined.
constexpr double kMaxCanvasCoord = 1 << 30;
inline int ClampToInt(double v) {
  if (!(v == v)) return 0;
  if (v >= kMaxCanvasCoord) return static_cast<int>(kMaxCanvasCoord);
  if (v <= -kMaxCanvasCoord) return -static_cast<int>(kMaxCanvasCoord);
  return static_cast<int>(v < 0 ? v - 0.5 : v + 0.5);
}

// One figure of a path: its points in order, closed back to the first or left open.
struct TPathFigure {
  std::vector<TPoint> Points;
  bool Closed = false;
  bool operator==(const TPathFigure&) const = default;
};
// Where overlapping figures of a path fill: every other crossing, or
// wherever they wind round (the polygon fill modes ALTERNATE and WINDING).
enum TFillRule : uint8_t { frAlternate, frWinding };

enum TPenStyle : uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TBrushStyle : uint8_t { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };

class TPen : public TPersistent {
  BV_DECLARE_CLASS(TPen)
 public:
  TColor Color() const { return fColor; }
  void SetColor(TColor v);
  // Device pixels of the canvas drawn on; 0 is the thinnest line the device draws.
  int Width() const { return fWidth; }
  void SetWidth(int v);
  TPenStyle Style() const { return fStyle; }
  void SetStyle(TPenStyle v);
  void Assign(const TPersistent& source) override;
  bool operator==(const TPen& o) const { return fColor == o.fColor && fWidth == o.fWidth && fStyle == o.fStyle; }

  std::function<void(TPen*)> OnChange;

 private:
  void Changed();
  TColor fColor = clBlack;
  int fWidth = 1;
  TPenStyle fStyle = psSolid;
};

class TBrush : public TPersistent {
  BV_DECLARE_CLASS(TBrush)
 public:
  TColor Color() const { return fColor; }
  void SetColor(TColor v);
  TBrushStyle Style() const { return fStyle; }
  void SetStyle(TBrushStyle v);
  void Assign(const TPersistent& source) override;
  bool operator==(const TBrush& o) const { return fColor == o.fColor && fStyle == o.fStyle; }

  std::function<void(TBrush*)> OnChange;

 private:
  void Changed();
  TColor fColor = clWhite;
  TBrushStyle fStyle = bsSolid;
};

// Publishes Color/Width/Style of TPen and Color/Style of TBrush for streaming.
void RegisterGraphicsClasses();

// Text alignment flags (SetTextAlign), background modes and text output options,
// with the values the EMF records carry.
constexpr uint32_t TA_NOUPDATECP = 0;
constexpr uint32_t TA_UPDATECP = 1;
constexpr uint32_t TA_LEFT = 0;
constexpr uint32_t TA_RIGHT = 2;
constexpr uint32_t TA_CENTER = 6;
constexpr uint32_t TA_TOP = 0;
constexpr uint32_t TA_BOTTOM = 8;
constexpr uint32_t TA_BASELINE = 24;
constexpr uint32_t TA_RTLREADING = 256;
constexpr uint32_t TA_HORZMASK = TA_LEFT | TA_RIGHT | TA_CENTER;
constexpr uint32_t TA_VERTMASK = TA_TOP | TA_BOTTOM | TA_BASELINE;
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
constexpr uint32_t ETO_OPAQUE = 0x0002;
constexpr uint32_t ETO_CLIPPED = 0x0004;
constexpr uint32_t ETO_RTLREADING = 0x0080;

// An affine map x' = x*eM11 + y*eM21 + eDx, y' = x*eM12 + y*eM22 + eDy (the XFORM layout).
struct TXForm {
  double eM11 = 1, eM12 = 0, eM21 = 0, eM22 = 1, eDx = 0, eDy = 0;
  // This map followed by `then`.
  TXForm Then(const TXForm& then) const;
  double MapX(double x, double y) const { return x * eM11 + y * eM21 + eDx; }
  double MapY(double x, double y) const { return x * eM12 + y * eM22 + eDy; }
  bool IsIdentity() const { return eM11 == 1 && eM12 == 0 && eM21 == 0 && eM22 == 1 && eDx == 0 && eDy == 0; }
  bool operator==(const TXForm&) const = default;
};

class TCanvas;

// The compressed bytes an image was decoded from, which a device that can
// carry them unchanged (an EMF bitmap record, a PDF) keeps instead of pixels.
enum TImageCoding : uint8_t { icNone, icJpeg, icPng };
struct TCodedImage {
  TImageCoding Coding = icNone;
  const uint8_t* Data = nullptr;
  size_t Size = 0;
};

// Anything a canvas can stretch into a rectangle (a page picture, a bitmap).
class TGraphic {
 public:
  virtual ~TGraphic() = default;
  virtual int Width() const = 0;   // pixels
  virtual int Height() const = 0;  // pixels
  virtual void Draw(TCanvas& canvas, const TRect& dest) const = 0;
};

// The parts of the drawing state a canvas hands its device, as flags of
// what changed since the device was last told.
enum TStateChange : uint32_t {
  scFont = 1 << 0,
  scTextColor = 1 << 1,
  scPen = 1 << 2,
  scBrush = 1 << 3,
  scBkColor = 1 << 4,
  scBkMode = 1 << 5,
  scTextAlign = 1 << 6,
  scTransform = 1 << 7,
  scCurrent = 1 << 8,
};

// The drawing state, kept once by the canvas for every device. Font, Pen
// and Brush are the canvas's own objects: an operation that draws with one
// has realised it first. The colours are RGB, the modes as the EMF records
// carry them.
struct TCanvasState {
  const TFont* Font = nullptr;
  const TPen* Pen = nullptr;
  const TBrush* Brush = nullptr;
  TColor TextColor = clBlack;
  TColor BkColor = clWhite;
  int BkMode = OPAQUE;
  uint32_t TextAlign = TA_LEFT | TA_TOP;
  TXForm XForm;
  // The device's current position: where TA_UPDATECP text starts.
  TPoint Current;
};

// A drawing surface that behaves as a device context: the selected
// font, pen and brush are realised lazily before the operation that needs them;
// realising the brush also sets the background (clear brush: transparent,
// otherwise opaque in the brush colour), and text comes in the font's colour.
// The canvas keeps the state; a device draws from State() and learns of
// changes through UpdateState, in the order the flags are listed.
class TCanvas {
 public:
  TCanvas();
  virtual ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TFont& Font() { return *fFont; }
  void SetFont(const TFont& f) { fFont->Assign(f); }
  TPen& Pen() { return *fPen; }
  void SetPen(const TPen& p) { fPen->Assign(p); }
  TBrush& Brush() { return *fBrush; }
  void SetBrush(const TBrush& b) { fBrush->Assign(b); }

  TPoint PenPos() const { return fPenPos; }
  uint32_t TextAlign() const { return fState.TextAlign; }
  void SetTextAlign(uint32_t flags);
  int BkMode() const { return fState.BkMode; }
  void SetBkMode(int mode);
  TColor BkColor() const { return fState.BkColor; }
  void SetBkColor(TColor c);
  // Options TextOut passes to the extended text output (ETO_RTLREADING).
  uint32_t TextFlags() const { return fTextFlags; }
  void SetTextFlags(uint32_t v) { fTextFlags = v; }
  // Pixels per inch of the device; fonts keep their point size on every device.
  virtual int PixelsPerInch() const { return ScreenPixelsPerInch; }
  // Fonts selected afterwards are sized for `ppi`. A picture's fonts are in
  // its own units, which its world transform maps, so a player sets the
  // screen's while it plays.
  virtual void SetPixelsPerInch(int ppi) {}

  // Text at the reference point, placed by the text alignment; moves the pen
  // position to the end of the text as the platform's TextOut does.
  void TextOut(int x, int y, const std::string& text);
  // ETO_OPAQUE fills `rect` with the background colour, ETO_CLIPPED clips to it.
  void ExtTextOut(int x, int y, uint32_t options, const TRect* rect, const std::string& text);
  TSize TextExtent(const std::string& text);
  int TextWidth(const std::string& text) { return TextExtent(text).cx; }
  int TextHeight(const std::string& text) { return TextExtent(text).cy; }

  // Pen outline and brush fill; right and bottom exclusive.
  void Rectangle(int l, int t, int r, int b);
  void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
  // The rectangle filled with the brush, no outline.
  void FillRect(const TRect& r);
  void Ellipse(int l, int t, int r, int b);
  void RoundRect(int l, int t, int r, int b, int cornerW, int cornerH);
  void MoveTo(int x, int y);
  // The end point itself is not drawn; it becomes the pen position.
  void LineTo(int x, int y);
  void Polyline(const std::vector<TPoint>& pts);
  void Polygon(const std::vector<TPoint>& pts);
  // The figures as one shape: filled with the brush by `rule` (every figure
  // closed for the fill) and outlined with the pen (open figures stay open).
  void DrawPath(const std::vector<TPathFigure>& path, TFillRule rule, bool fill, bool stroke);
  // A device-independent picture stretched into `dest`.
  void DrawImage(const TRect& dest, const QImage& image);
  // The same image with the bytes it was decoded from; `image` must be the
  // whole of them, unflipped.
  void DrawImage(const TRect& dest, const QImage& image, const TCodedImage& coded);
  void StretchDraw(const TRect& dest, const TGraphic& graphic) { graphic.Draw(*this, dest); }

  // Clipping is in the coordinates in force (world transform applied).
  void IntersectClipRect(const TRect& r);
  // The clip narrowed to the inside of the figures, by `rule`.
  void IntersectClipPath(const std::vector<TPathFigure>& path, TFillRule rule);
  // Drops every clip (SelectClipRgn with no region).
  void RemoveClip();
  const TXForm& WorldTransform() const { return fState.XForm; }
  void SetWorldTransform(const TXForm& x);
  // Saves clip, transform, text colour, text alignment and background;
  // RestoreDC(n) returns to the state the n-th save (its result) saw,
  // dropping later saves.
  int SaveDC();
  void RestoreDC(int level);

 protected:
  const TCanvasState& State() const { return fState; }
  // The device's share: take up what changed, and draw. Coordinates are as given.
  virtual void UpdateState(const TCanvasState& state, uint32_t changed) = 0;
  virtual void DoTextOut(int x, int y, uint32_t options, const TRect* rect, const std::string& text) = 0;
  virtual TSize DoTextExtent(const std::string& text);
  virtual void DoRectangle(int l, int t, int r, int b) = 0;
  virtual void DoFillRect(const TRect& r) = 0;
  virtual void DoEllipse(int l, int t, int r, int b) = 0;
  virtual void DoRoundRect(int l, int t, int r, int b, int cw, int ch) = 0;
  virtual void DoLineTo(int x0, int y0, int x1, int y1) = 0;
  virtual void DoPolyline(const std::vector<TPoint>& pts) = 0;
  virtual void DoPolygon(const std::vector<TPoint>& pts) = 0;
  // Devices without paths of their own: each figure as a polygon or polyline.
  virtual void DoDrawPath(const std::vector<TPathFigure>& path, TFillRule rule, bool fill, bool stroke);
  virtual void DoDrawImage(const TRect& dest, const QImage& image) = 0;
  virtual void DoDrawCodedImage(const TRect& dest, const QImage& image, const TCodedImage& coded) {
    DoDrawImage(dest, image);
  }
  virtual void DoIntersectClipRect(const TRect& r) = 0;
  // Devices without path clips of their own: the figures' bounding box.
  virtual void DoIntersectClipPath(const std::vector<TPathFigure>& path, TFillRule rule);
  virtual void DoRemoveClip() = 0;
  // The device saves and restores its clip (and whatever it keeps of its
  // own); the canvas restores the rest of the state.
  virtual void DoSaveDC() = 0;
  virtual void DoRestoreDC(int relative) = 0;  // negative: that many saves back

  // Metrics of Font() on this device, kept until the font changes.
  const TFontMetrics& Metrics();
  void RequireFont();
  void RequirePen();
  void RequireBrush();

 private:
  struct TSavedState {
    uint32_t TextAlign;
    int BkMode;
    TColor BkColor;
    TColor TextColor;
    TXForm XForm;
  };
  // The current position after TA_UPDATECP text.
  void MoveOnAfterText(const std::string& text);
  std::unique_ptr<TFont> fFont;
  std::unique_ptr<TPen> fPen;
  std::unique_ptr<TBrush> fBrush;
  std::unique_ptr<TFontMetrics> fMetrics;
  bool fFontValid = false, fPenValid = false, fBrushValid = false;
  TCanvasState fState;
  TPoint fPenPos;
  bool fPenPosMoved = false;  // TextOut moved it; the device learns at the next LineTo
  uint32_t fTextFlags = 0;
  std::vector<TSavedState> fSaved;
};

// Parts of a text line placed by the text-alignment flags, in the canvas's
// coordinates: where the text starts (left end) and its baseline.
struct TTextPlacement {
  double Left = 0;
  double Baseline = 0;
  double Width = 0;
  double Ascent = 0;
  double Descent = 0;
};
TTextPlacement PlaceText(int x, int y, uint32_t align, double width, double ascent, double descent);
