/*
 * Implements pen and brush property objects and a device-neutral canvas that realises them lazily.
 * The pen and brush setters ignore unchanged or out-of-range values and otherwise raise OnChange.
 * The canvas hooks OnChange only to clear a validity flag. Each drawing call first runs
 * RequireFont, RequirePen or RequireBrush, which hand the changed parts of the shared TCanvasState
 * to UpdateState, and then calls the matching Do* method a device canvas supplies. Text placement,
 * transform composition and the SaveDC/RestoreDC stack also live here.
 */
#include <brevia/graphics/graphics.h>

#include <algorithm>

#include <brevia/graphics/fonts.h>

BV_IMPLEMENT_CLASS(TPen, TPersistent)
BV_IMPLEMENT_CLASS(TBrush, TPersistent)

void TPen::Changed() {
  if (OnChange) OnChange(this);
}
void TPen::SetColor(TColor v) {
  if (v == fColor) return;
  fColor = v;
  Changed();
}
void TPen::SetWidth(int v) {
  // Negative widths are ignored, but zero is accepted as a width of its own.
  if (v < 0 || v == fWidth) return;
  fWidth = v;
  Changed();
}
void TPen::SetStyle(TPenStyle v) {
  // The range check relies on psInsideFrame being the last enum value, so any larger value is
  // dropped without raising OnChange.
  if (v > psInsideFrame || v == fStyle) return;
  fStyle = v;
  Changed();
}
void TPen::Assign(const TPersistent& source) {
  const auto* p = dynamic_cast<const TPen*>(&source);
  if (!p) return TPersistent::Assign(source);
  // An equal source changes nothing and raises no OnChange, so listeners such as the canvas keep
  // their realised objects.
  if (*p == *this) return;
  fColor = p->fColor;
  fWidth = p->fWidth;
  fStyle = p->fStyle;
  Changed();
}

void TBrush::Changed() {
  if (OnChange) OnChange(this);
}
void TBrush::SetColor(TColor v) {
  if (v == fColor) return;
  fColor = v;
  // A colour on a clear brush makes it solid, as the platform brush does.
  if (fStyle == bsClear) fStyle = bsSolid;
  Changed();
}
void TBrush::SetStyle(TBrushStyle v) {
  if (v > bsDiagCross || v == fStyle) return;
  fStyle = v;
  Changed();
}
void TBrush::Assign(const TPersistent& source) {
  const auto* b = dynamic_cast<const TBrush*>(&source);
  if (!b) return TPersistent::Assign(source);
  if (*b == *this) return;
  fColor = b->fColor;
  fStyle = b->fStyle;
  Changed();
}

void RegisterGraphicsClasses() {
  TClassInfo& pen = TPen::StaticClassInfo();
  // Defaults and identifier tables are registered for streaming. The Style names are listed in the
  // same order as the enum values that SetStyle's range checks count through.
  pen.Int("Color", &TPen::Color, &TPen::SetColor, clBlack, &ColorIdents());
  pen.Enum("Style", {"psSolid", "psDash", "psDot", "psDashDot", "psDashDotDot", "psClear", "psInsideFrame"},
           &TPen::Style, &TPen::SetStyle, std::optional<TPenStyle>(psSolid));
  pen.Int("Width", &TPen::Width, &TPen::SetWidth, 1);
  TClassInfo& brush = TBrush::StaticClassInfo();
  brush.Int("Color", &TBrush::Color, &TBrush::SetColor, clWhite, &ColorIdents());
  brush.Enum("Style",
             {"bsSolid", "bsClear", "bsHorizontal", "bsVertical", "bsFDiagonal", "bsBDiagonal", "bsCross",
              "bsDiagCross"},
             &TBrush::Style, &TBrush::SetStyle, std::optional<TBrushStyle>(bsSolid));
}

// Composes transforms so that this one applies first and b second. Example: this translates by
// eDx=10 and b has eM11=2, so r.eDx=20. The point x=1 then maps to (1+10)*2=22, which equals
// 1*2+20.
TXForm TXForm::Then(const TXForm& b) const {
  TXForm r;
  r.eM11 = eM11 * b.eM11 + eM12 * b.eM21;
  r.eM12 = eM11 * b.eM12 + eM12 * b.eM22;
  r.eM21 = eM21 * b.eM11 + eM22 * b.eM21;
  r.eM22 = eM21 * b.eM12 + eM22 * b.eM22;
  r.eDx = eDx * b.eM11 + eDy * b.eM21 + b.eDx;
  r.eDy = eDx * b.eM12 + eDy * b.eM22 + b.eDy;
  return r;
}

TTextPlacement PlaceText(int x, int y, uint32_t align, double width, double ascent, double descent) {
  TTextPlacement p;
  p.Width = width;
  p.Ascent = ascent;
  p.Descent = descent;
  // TA_CENTER is compared with its whole mask and tested before TA_RIGHT, since the Win32
  // TA_CENTER value includes TA_RIGHT's bit. Example: x=100 and width=40 give Left=80 centred and
  // 60 right-aligned.
  if ((align & TA_CENTER) == TA_CENTER)
    p.Left = x - width / 2;
  else if (align & TA_RIGHT)
    p.Left = x - width;
  else
    p.Left = x;
  // TA_BASELINE likewise contains TA_BOTTOM's bit. Example: top alignment with y=10 and ascent 12
  // gives Baseline 22; bottom alignment with y=50 and descent 4 gives 46.
  if ((align & TA_BASELINE) == TA_BASELINE)
    p.Baseline = y;
  else if (align & TA_BOTTOM)
    p.Baseline = y - descent;
  else
    p.Baseline = y + ascent;
  return p;
}

// The canvas owns its font, pen and brush; fState only points at them, and the OnChange lambdas
// capture this.
TCanvas::TCanvas()
    : fFont(std::make_unique<TFont>()), fPen(std::make_unique<TPen>()), fBrush(std::make_unique<TBrush>()) {
  fState.Font = fFont.get();
  fState.Pen = fPen.get();
  fState.Brush = fBrush.get();
  // A font change also drops the cached metrics, so Metrics() rebuilds them for the new font.
  fFont->OnChange = [this](TFont*) {
    fFontValid = false;
    fMetrics.reset();
  };
  fPen->OnChange = [this](TPen*) { fPenValid = false; };
  fBrush->OnChange = [this](TBrush*) { fBrushValid = false; };
}

TCanvas::~TCanvas() = default;

void TCanvas::RequireFont() {
  if (fFontValid) return;
  uint32_t changed = scFont;
  TColor c = ColorToRGB(fFont->Color());
  // The text colour comes from the font and is flagged only when its RGB value differs.
  if (c != fState.TextColor) fState.TextColor = c, changed |= scTextColor;
  fFontValid = true;
  UpdateState(fState, changed);
}

void TCanvas::RequirePen() {
  if (fPenValid) return;
  fPenValid = true;
  UpdateState(fState, scPen);
}

void TCanvas::RequireBrush() {
  if (fBrushValid) return;
  uint32_t changed = scBrush;
  // Realising the brush sets the background, as the platform canvas does.
  TColor bk = ColorToRGB(fBrush->Color());
  // Only bsSolid makes the background opaque. For a clear white brush, bk becomes 0x000000 with
  // TRANSPARENT.
  int mode = fBrush->Style() == bsSolid ? OPAQUE : TRANSPARENT;
  if (mode == TRANSPARENT) bk = ~bk & 0xFFFFFF;
  if (bk != fState.BkColor) fState.BkColor = bk, changed |= scBkColor;
  if (mode != fState.BkMode) fState.BkMode = mode, changed |= scBkMode;
  fBrushValid = true;
  UpdateState(fState, changed);
}

void TCanvas::SetTextAlign(uint32_t flags) {
  if (flags == fState.TextAlign) return;
  fState.TextAlign = flags;
  UpdateState(fState, scTextAlign);
}

void TCanvas::SetBkMode(int mode) {
  // Modes other than TRANSPARENT and OPAQUE are ignored without realising the brush.
  if (mode != TRANSPARENT && mode != OPAQUE) return;
  // Realise a pending brush first so that it cannot undo the mode asked for here.
  RequireBrush();
  if (mode == fState.BkMode) return;
  fState.BkMode = mode;
  UpdateState(fState, scBkMode);
}

void TCanvas::SetBkColor(TColor c) {
  // Once the brush is realised, this colour stays in force until the brush changes again.
  RequireBrush();
  c = ColorToRGB(c);
  if (c == fState.BkColor) return;
  fState.BkColor = c;
  UpdateState(fState, scBkColor);
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
  RequireFont();
  RequireBrush();
  DoTextOut(x, y, fTextFlags, nullptr, text);
  // With TA_UPDATECP, the state's current point advances past the text.
  if (fState.TextAlign & TA_UPDATECP) MoveOnAfterText(text);
  // fPenPosMoved tells the next LineTo to push fPenPos into the state before drawing.
  fPenPos = TPoint{x + TextWidth(text), y};
  fPenPosMoved = true;
}

void TCanvas::ExtTextOut(int x, int y, uint32_t options, const TRect* rect, const std::string& text) {
  RequireFont();
  RequireBrush();
  DoTextOut(x, y, options, rect, text);
  if (fState.TextAlign & TA_UPDATECP) MoveOnAfterText(text);
}

// The new X is the placed left edge plus the width. Left-aligned text at 10 with width 30 moves X
// to 40; right-aligned text leaves X where it was.
void TCanvas::MoveOnAfterText(const std::string& text) {
  const TFontMetrics& fm = Metrics();
  const TPoint at = fState.Current;
  TTextPlacement p = PlaceText(at.X, at.Y, fState.TextAlign, fm.WidthF(text), fm.Ascent(), fm.Descent());
  fState.Current.X = ClampToInt(p.Left + p.Width);
}

const TFontMetrics& TCanvas::Metrics() {
  if (!fMetrics) fMetrics = std::make_unique<TFontMetrics>(*fFont, PixelsPerInch());
  return *fMetrics;
}

TSize TCanvas::DoTextExtent(const std::string& text) { return Metrics().TextExtent(text); }

TSize TCanvas::TextExtent(const std::string& text) { return DoTextExtent(text); }

void TCanvas::Rectangle(int l, int t, int r, int b) {
  RequirePen();
  RequireBrush();
  DoRectangle(l, t, r, b);
}

void TCanvas::FillRect(const TRect& r) {
  RequireBrush();
  DoFillRect(r);
}

void TCanvas::Ellipse(int l, int t, int r, int b) {
  RequirePen();
  RequireBrush();
  DoEllipse(l, t, r, b);
}

void TCanvas::RoundRect(int l, int t, int r, int b, int cw, int ch) {
  RequirePen();
  RequireBrush();
  DoRoundRect(l, t, r, b, cw, ch);
}

void TCanvas::MoveTo(int x, int y) {
  fPenPos = TPoint{x, y};
  fPenPosMoved = false;
  fState.Current = fPenPos;
  UpdateState(fState, scCurrent);
}

// A position left by TextOut or DrawPath is synchronised first. After the line, Current follows
// without an UpdateState call.
void TCanvas::LineTo(int x, int y) {
  RequirePen();
  if (fPenPosMoved) {
    fPenPosMoved = false;
    fState.Current = fPenPos;
    UpdateState(fState, scCurrent);
  }
  DoLineTo(fPenPos.X, fPenPos.Y, x, y);
  fPenPos = TPoint{x, y};
  fState.Current = fPenPos;
}

void TCanvas::Polyline(const std::vector<TPoint>& pts) {
  // Fewer than two points draw nothing and realise no pen.
  if (pts.size() < 2) return;
  RequirePen();
  DoPolyline(pts);
}

void TCanvas::Polygon(const std::vector<TPoint>& pts) {
  if (pts.size() < 2) return;
  RequirePen();
  RequireBrush();
  DoPolygon(pts);
}

void TCanvas::DrawPath(const std::vector<TPathFigure>& path, TFillRule rule, bool fill, bool stroke) {
  if (path.empty() || (!fill && !stroke)) return;
  if (stroke) RequirePen();
  if (fill) RequireBrush();
  DoDrawPath(path, rule, fill, stroke);
  // A device's path moves its current position; the next line starts afresh.
  fPenPosMoved = true;
}

// Default rendering ignores the fill rule and skips figures of fewer than two points. A filled
// figure goes to DoPolygon; a stroked closed figure gets its first point repeated at the end.
void TCanvas::DoDrawPath(const std::vector<TPathFigure>& path, TFillRule, bool fill, bool stroke) {
  for (const TPathFigure& f : path) {
    if (f.Points.size() < 2) continue;
    if (fill) {
      DoPolygon(f.Points);
    } else if (stroke) {
      std::vector<TPoint> line = f.Points;
      if (f.Closed) line.push_back(f.Points.front());
      DoPolyline(line);
    }
  }
}

void TCanvas::IntersectClipPath(const std::vector<TPathFigure>& path, TFillRule rule) {
  DoIntersectClipPath(path, rule);
}

// Default clipping intersects with the bounding box of all the points, not the path itself.
void TCanvas::DoIntersectClipPath(const std::vector<TPathFigure>& path, TFillRule) {
  bool any = false;
  TRect box;
  for (const TPathFigure& f : path)
    for (const TPoint& p : f.Points) {
      // The first point seeds the box, so the default-constructed TRect takes no part in the
      // min/max.
      if (!any) box = TRect{p.X, p.Y, p.X, p.Y}, any = true;
      box = TRect{std::min(box.Left, p.X), std::min(box.Top, p.Y), std::max(box.Right, p.X), std::max(box.Bottom, p.Y)};
    }
  DoIntersectClipRect(box);
}

void TCanvas::DrawImage(const TRect& dest, const QImage& image) { DoDrawImage(dest, image); }
void TCanvas::DrawImage(const TRect& dest, const QImage& image, const TCodedImage& coded) {
  // Coded data is used only when it has a coding, a pointer and a nonzero size; otherwise the
  // decoded image is drawn.
  if (coded.Coding == icNone || !coded.Data || !coded.Size)
    DoDrawImage(dest, image);
  else
    DoDrawCodedImage(dest, image, coded);
}

void TCanvas::IntersectClipRect(const TRect& r) { DoIntersectClipRect(r); }

void TCanvas::RemoveClip() { DoRemoveClip(); }

void TCanvas::SetWorldTransform(const TXForm& x) {
  if (x == fState.XForm) return;
  fState.XForm = x;
  UpdateState(fState, scTransform);
}

int TCanvas::SaveDC() {
  // Only these five fields are saved. Font, pen and brush are instead revalidated on restore. The
  // return value is the new depth, 1 after the first save.
  fSaved.push_back(TSavedState{fState.TextAlign, fState.BkMode, fState.BkColor, fState.TextColor, fState.XForm});
  DoSaveDC();
  return static_cast<int>(fSaved.size());
}

void TCanvas::RestoreDC(int level) {
  int n = static_cast<int>(fSaved.size());
  // level is an absolute depth from SaveDC; values outside 1..n are ignored.
  if (level < 1 || level > n) return;
  // Example: with three saves, level 2 passes -2 and leaves one saved entry.
  DoRestoreDC(level - n - 1);
  const TSavedState& s = fSaved[static_cast<size_t>(level - 1)];
  fState.TextAlign = s.TextAlign;
  fState.BkMode = s.BkMode;
  fState.BkColor = s.BkColor;
  fState.TextColor = s.TextColor;
  fState.XForm = s.XForm;
  fSaved.resize(static_cast<size_t>(level - 1));
  // A device context puts back the objects selected at the save; they are
  // realised afresh.
  fFontValid = fPenValid = fBrushValid = false;
}
