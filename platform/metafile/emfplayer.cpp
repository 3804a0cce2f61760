/*
 * Plays an enhanced metafile onto a canvas, fitting the picture's frame into a destination
 * rectangle. PlayEnhMetafile builds a TPlayer over the bytes, and Play saves the canvas, fixes its
 * pixels per inch and runs the walker. The walker reaches this code through the OnHeader and
 * OnRecord overrides. OnHeader derives the stretch from reference-device pixels to the
 * destination. OnRecord dispatches each record through a static table to a handler, which checks
 * coordinates, sets clip, transform, pen and brush from the walker's DC state through Prepare or
 * PreparePath, and then draws. Bitmaps are decoded by DecodeDib, and damage is noted per record
 * and returned as text.
 */
#include "platform/metafile/emfplayer.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "platform/metafile/emfwalker.h"

namespace {

// Caps width times height of a decoded bitmap at 16,777,216 pixels, and with it the size of the
// QImage allocated for it.
constexpr int64_t kMaxBitmapPixels = 16 * 1024 * 1024;
// The raster operations OnBitBlt draws when a blit has no source bitmap; a sourceless blit with
// any other operation is skipped.
constexpr uint32_t kPatCopy = 0x00F00021, kBlackness = 0x00000042, kWhiteness = 0x00FF0062;
// Budget of gradient pieces per picture (32768). Once fGradientPieces has passed it, each further
// band or triangle shape is drawn as a single piece.
constexpr size_t kMaxGradientPieces = 1 << 15;

// A device-independent bitmap of a record, or a null image with `error` set.
// JPEG and PNG bitmaps also leave their bytes in `coded`.
QImage DecodeDib(TEmfReader& r, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits, uint32_t cbBits,
                 std::string& error, TCodedImage& coded) {
  // Both byte ranges must lie within the record before any byte of them is read.
  if (cbBmi < emr_BITMAPINFOHEADER::kSize || !r.Has(offBmi, cbBmi, 1)) return error = "bitmap header outside the record", QImage();
  if (!r.Has(offBits, cbBits, 1)) return error = "bitmap bits outside the record", QImage();
  namespace bmi = emr_BITMAPINFOHEADER;
  using enum bmi::TCompression;
  // A reader over the header alone, so the reads below are bounded by cbBmi; b.Ok() is checked
  // after them.
  TEmfReader b(r.Data() + offBmi, cbBmi);
  uint32_t biSize = b.Get(bmi::biSize);
  int32_t w = b.Get(bmi::biWidth), h = b.Get(bmi::biHeight);
  uint16_t bpp = b.Get(bmi::biBitCount);
  uint32_t comp = b.Get(bmi::biCompression), clrUsed = b.Get(bmi::biClrUsed);
  if (biSize < bmi::kSize || biSize > cbBmi) return error = "bad bitmap header size", QImage();
  // Width must be positive, and the sign of the height gives the row order. Zero is refused, and
  // so is INT32_MIN, whose absolute value does not fit an int32. For example, 5000 x -4000 is
  // 20,000,000 pixels, which exceeds the cap.
  if (w <= 0 || h == 0 || h == INT32_MIN || int64_t(w) * std::abs(int64_t(h)) > kMaxBitmapPixels)
    return error = "bad bitmap size", QImage();
  if (comp == BI_JPEG || comp == BI_PNG) {
    // A coded picture has no top-down form, so a negative height is refused; the decoded size must
    // then match the header exactly.
    if (h < 0) return error = "bad bitmap size", QImage();
    // A non-zero biSizeImage limits the coded bytes, though never beyond cbBits; zero means the
    // whole bits area.
    const uint32_t size = b.Get(bmi::biSizeImage) ? std::min(b.Get(bmi::biSizeImage), cbBits) : cbBits;
    if (!b.Ok()) return error = "bitmap header cut short", QImage();
    const char* format = comp == BI_JPEG ? "JPEG" : "PNG";
    QImage img = QImage::fromData(r.Data() + offBits, static_cast<int>(size), comp == BI_JPEG ? "jpeg" : "png");
    if (img.isNull()) return error = std::string("bitmap is no ") + format + " picture", QImage();
    if (img.width() != w || img.height() != h) return error = std::string(format) + " picture of another size than its header", QImage();
    coded = TCodedImage{comp == BI_JPEG ? icJpeg : icPng, r.Data() + offBits, size};
    return img;
  }
  bool topDown = h < 0;
  int height = static_cast<int>(std::abs(int64_t(h)));
  if (!(bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32))
    return error = "unsupported bitmap depth " + std::to_string(bpp), QImage();
  if (!(comp == BI_RGB || (comp == BI_BITFIELDS && (bpp == 16 || bpp == 32))))
    return error = "unsupported bitmap compression " + std::to_string(comp), QImage();
  // Default masks for when no BI_BITFIELDS masks are given: five bits per channel at 16 bpp, eight
  // at 32 bpp.
  uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
  if (bpp == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  if (comp == BI_BITFIELDS) {
    // The masks follow the 40-byte header (or sit in a larger one).
    for (int i = 0; i < 3; ++i) masks[i] = b.U32At(bmi::kSize + 4 * size_t(i));
  }
  std::vector<QRgb> palette;
  if (bpp <= 8) {
    // A clrUsed of zero means a full palette of 2^bpp entries, for example 16 at 4 bpp; more than
    // 256 entries is refused.
    uint32_t n = clrUsed ? clrUsed : (1u << bpp);
    if (n > 256) return error = "bitmap palette too large", QImage();
    // The palette starts where biSize says the header ends.
    size_t at = biSize + (comp == BI_BITFIELDS ? 12 : 0);
    if (!b.Has(at, n, 4)) return error = "bitmap palette outside its header", QImage();
    // Entries are stored blue, green, red, reserved; the reserved byte is not read.
    for (uint32_t i = 0; i < n; ++i) palette.push_back(qRgb(b.U8At(at + 4 * i + 2), b.U8At(at + 4 * i + 1), b.U8At(at + 4 * i)));
  }
  if (!b.Ok()) return error = "bitmap header cut short", QImage();
  // Rows are padded to a multiple of four bytes. For example, w = 3 at 24 bpp gives (72 + 31) / 32
  // * 4 = 12 bytes, not 9.
  uint64_t stride = (uint64_t(w) * bpp + 31) / 32 * 4;
  // The 64-bit products cannot wrap, and the whole padded pixel area must fit in cbBits, so the
  // loop below reads only within the bits.
  if (stride * uint64_t(height) > cbBits) return error = "bitmap bits shorter than the picture", QImage();
  // Scales a masked field to 0..255. The shift finds the mask's lowest set bit, and max is the
  // field's full value. For example, mask 0x03E0 with v = 0x0200 gives 16 of 31, and 16 * 255 / 31
  // = 131. A zero mask yields 0 for that channel.
  auto channel = [](uint32_t v, uint32_t mask) -> int {
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    uint32_t max = mask >> shift;
    return static_cast<int>(((v & mask) >> shift) * 255 / max);
  };
  // The output is opaque RGB32, and rows are written top to bottom.
  QImage img(w, height, QImage::Format_RGB32);
  const uint8_t* bits = r.Data() + offBits;
  for (int y = 0; y < height; ++y) {
    // A positive height stores rows bottom-up, so with height 10, output row 0 reads source row 9;
    // a negative height reads them in order.
    const uint8_t* row = bits + stride * uint64_t(topDown ? y : height - 1 - y);
    QRgb* out = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < w; ++x) {
      QRgb c = 0;
      switch (bpp) {
        case 1: case 4: case 8: {
          // Sub-byte indices are packed from the high bits: at 4 bpp an even x takes the high
          // nibble, and at 1 bpp x = 0 takes bit 7.
          uint32_t idx = bpp == 8 ? row[x] : bpp == 4 ? (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF
                                                      : (row[x / 8] >> (7 - x % 8)) & 1;
          // An index past the palette's end becomes black instead of reading outside the vector.
          c = idx < palette.size() ? palette[idx] : qRgb(0, 0, 0);
          break;
        }
        case 16: {
          // 16- and 32-bit pixels are little-endian words, split into channels through the masks.
          uint32_t v = row[2 * x] | (row[2 * x + 1] << 8);
          c = qRgb(channel(v, masks[0]), channel(v, masks[1]), channel(v, masks[2]));
          break;
        }
        // 24-bit pixels are stored blue, green, red.
        case 24: c = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]); break;
        case 32: {
          uint32_t v = row[4 * x] | (row[4 * x + 1] << 8) | (row[4 * x + 2] << 16) | (uint32_t(row[4 * x + 3]) << 24);
          c = qRgb(channel(v, masks[0]), channel(v, masks[1]), channel(v, masks[2]));
          break;
        }
      }
      out[x] = c;
    }
  }
  return img;
}

// Plays records onto a canvas: the walker keeps the state, the handlers here draw.
class TPlayer : public TEmfWalker {
 public:
  // Keeps references to the canvas for the player's lifetime; the walker gets the raw record
  // bytes.
  TPlayer(const uint8_t* data, size_t size, TCanvas& canvas, const TRect& dest)
      : TEmfWalker(data, size), fCanvas(canvas), fDest(dest) {}
  // Draws the whole picture and returns the walker's damage text, or a notice when the picture
  // turned out to be EMF+ only.
  std::string Play();

 private:
  using THandler = void (TPlayer::*)(const TEmfRecord&, TEmfReader&);
  using THandlers = std::array<THandler, kEmrMaxType + 1>;
  // Maps each record type to its handler, or to null.
  static const THandlers& Handlers();
  bool OnHeader() override;
  void OnRecord(const TEmfRecord& rec, TEmfReader& r) override;

  void OnBox(const TEmfRecord& rec, TEmfReader& r);
  void OnArc(const TEmfRecord& rec, TEmfReader& r);
  void OnPathDraw(const TEmfRecord& rec, TEmfReader& r);
  void OnPixel(const TEmfRecord& rec, TEmfReader& r);
  void OnGradient(const TEmfRecord& rec, TEmfReader& r);
  void OnComment(const TEmfRecord& rec, TEmfReader& r);
  void OnLineTo(const TEmfRecord& rec, TEmfReader& r);
  void OnPoly(const TEmfRecord& rec, TEmfReader& r);
  void OnPolyPoly(const TEmfRecord& rec, TEmfReader& r);
  void OnText(const TEmfRecord& rec, TEmfReader& r);
  void OnStretchDIBits(const TEmfRecord& rec, TEmfReader& r);
  void OnBitBlt(const TEmfRecord& rec, TEmfReader& r);

  void Prepare(bool pen, bool brush);
  // As Prepare, for figures in path units (kEmfPathScale): the pen's width goes with them.
  void PreparePath(bool pen, bool brush);
  void UsePen(const TEmfPen& pen);
  void UseBrush(const TEmfBrush& brush);
  // The pen and brush as the mix mode (SETROP2) leaves them.
  TEmfPen MixedPen() const;
  TEmfBrush MixedBrush() const;
  TXForm PathSpace() const;
  void DrawText(const TEmfRecord& rec, TEmfText& t);
  void PrepareText();
  void ApplyClip();
  void DrawBeziers(const std::vector<TPoint>& pts);
  void BlitImage(const TEmfRecord& rec, TEmfReader& r, int x, int y, int cx, int cy, int sx, int sy, int scx,
                 int scy, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits, uint32_t cbBits);

  // Drawing goes straight to this canvas, and Play undoes the saves it makes here.
  TCanvas& fCanvas;
  TRect fDest;
  TXForm fStretch;   // reference-device pixels -> canvas coordinates
  TXForm fOuter;     // the canvas's own transform at the start
  int fLevel = 0;    // the canvas save that holds the clip
  uint64_t fApplied = 0;  // the clip serial set on the canvas: at first none
  // The clip that serial stands for. A clip set again as it was (our pages
  // reset the clip after every text, mostly when there is none) must not
  // cost a restore and save of the canvas: a PDF canvas flushes its run of
  // glyphs on each.
  std::optional<TEmfClip> fAppliedClip;
  // The clip paths that serial stands for. Paths are compared by pointer, so a rebuilt path with
  // equal figures still counts as a change.
  std::vector<std::shared_ptr<const TEmfClipPath>> fAppliedPaths;
  // Set by OnComment when an EMF+ header lacks the dual flag. Play reports it only when the walk
  // found no other damage.
  bool fEmfPlusOnly = false;
  // Pieces gradients were drawn in so far: a picture gets a budget, after
  // which each shape goes on in its mean colour.
  size_t fGradientPieces = 0;
};

// Built once, on first use, as a table indexed by record type. Types left out stay null, so
// OnRecord skips them; a type listed twice would keep the later handler.
const TPlayer::THandlers& TPlayer::Handlers() {
  static const THandlers table = [] {
    THandlers t{};
    auto on = [&t](std::initializer_list<TEmrType> types, THandler h) {
      for (TEmrType type : types) t[type] = h;
    };
    on({EMR_RECTANGLE, EMR_ELLIPSE, EMR_ROUNDRECT}, &TPlayer::OnBox);
    on({EMR_LINETO}, &TPlayer::OnLineTo);
    on({EMR_POLYLINE, EMR_POLYLINE16, EMR_POLYGON, EMR_POLYGON16, EMR_POLYLINETO, EMR_POLYLINETO16, EMR_POLYBEZIER,
        EMR_POLYBEZIER16, EMR_POLYBEZIERTO, EMR_POLYBEZIERTO16},
       &TPlayer::OnPoly);
    on({EMR_POLYPOLYLINE, EMR_POLYPOLYLINE16, EMR_POLYPOLYGON, EMR_POLYPOLYGON16}, &TPlayer::OnPolyPoly);
    on({EMR_EXTTEXTOUTA, EMR_EXTTEXTOUTW, EMR_SMALLTEXTOUT}, &TPlayer::OnText);
    on({EMR_ARC, EMR_ARCTO, EMR_CHORD, EMR_PIE}, &TPlayer::OnArc);
    on({EMR_FILLPATH, EMR_STROKEPATH, EMR_STROKEANDFILLPATH}, &TPlayer::OnPathDraw);
    on({EMR_SETPIXELV}, &TPlayer::OnPixel);
    on({EMR_GRADIENTFILL}, &TPlayer::OnGradient);
    on({EMR_GDICOMMENT}, &TPlayer::OnComment);
    on({EMR_STRETCHDIBITS}, &TPlayer::OnStretchDIBits);
    on({EMR_BITBLT, EMR_STRETCHBLT}, &TPlayer::OnBitBlt);
    return t;
  }();
  return table;
}

std::string TPlayer::Play() {
  fOuter = fCanvas.WorldTransform();
  // The level saved here is restored by TRestore on every way out of Play, together with the
  // pixels per inch taken just below.
  fLevel = fCanvas.SaveDC();
  struct TRestore {
    TCanvas& c;
    int level, ppi;
    ~TRestore() {
      c.RestoreDC(level);
      c.SetPixelsPerInch(ppi);
    }
  } restore{fCanvas, fLevel, fCanvas.PixelsPerInch()};
  // Font heights are logical units, mapped by the transform like the rest; a
  // printer canvas must not scale them to its resolution as well.
  fCanvas.SetPixelsPerInch(ScreenPixelsPerInch);
  std::string damage = Walk();
  // ApplyClip restores and saves the canvas again whenever the clip changes, so the guard must
  // restore the level that is current now.
  restore.level = fLevel;
  // Damage found in the walk takes precedence over the EMF+-only notice.
  if (damage.empty() && fEmfPlusOnly)
    return "the picture holds EMF+ records only, which Brevia does not draw: save it as EMF, or as EMF+ dual";
  return damage;
}

// Derives fStretch. The header's frame, in 0.01 mm, is turned into reference-device pixels using
// the device's pixels per 0.01 mm (96 dpi when the header gives none), and that rectangle is then
// mapped onto fDest. For example, 1920 px over 480 mm gives 1920 / 48000 = 0.04 per unit, so a
// frame from 0 to 10000 spans 0..400, and an 800-wide fDest gives sx = 2.
bool TPlayer::OnHeader() {
  const TEmfHeader& h = Header();
  double devX = h.Device.cx > 0 && h.Millimeters.cx > 0 ? double(h.Device.cx) / (h.Millimeters.cx * 100.0) : 96 / 2540.0;
  double devY = h.Device.cy > 0 && h.Millimeters.cy > 0 ? double(h.Device.cy) / (h.Millimeters.cy * 100.0) : 96 / 2540.0;
  double fl = h.Frame.Left * devX, ft = h.Frame.Top * devY, fr = h.Frame.Right * devX, fb = h.Frame.Bottom * devY;
  // 0.01 mm cannot hold whole pixels; a frame edge within one unit of a whole
  // reference pixel is taken to be on it, so pages play back without drift.
  auto snap = [](double v, double unit) { return std::abs(v - std::round(v)) <= unit ? std::round(v) : v; };
  fl = snap(fl, devX), fr = snap(fr, devX), ft = snap(ft, devY), fb = snap(fb, devY);
  // An empty or inverted frame falls back to Bounds. Bounds are inclusive device pixels, hence the
  // +1 on the right and bottom edges.
  if (!(fr > fl && fb > ft)) {
    fl = h.Bounds.Left, ft = h.Bounds.Top, fr = h.Bounds.Right + 1.0, fb = h.Bounds.Bottom + 1.0;
    if (!(fr > fl && fb > ft)) return false;  // nothing to place
  }
  double sx = fDest.Width() / (fr - fl), sy = fDest.Height() / (fb - ft);
  // The translation sends the frame's left-top corner (fl, ft) onto the destination's left-top
  // corner.
  fStretch = TXForm{sx, 0, 0, sy, fDest.Left - fl * sx, fDest.Top - ft * sy};
  return true;
}

void TPlayer::OnRecord(const TEmfRecord& rec, TEmfReader& r) {
  // The walker gives listed records only, all within the table. The rest
  // without a handler have no effect on the picture (colour management ...).
  if (const THandler h = Handlers()[rec.Type]) (this->*h)(rec, r);
}

// Skips work at two levels. An unchanged serial means the clip has not been touched; a changed
// serial with an equal clip and the same path pointers still avoids the restore and save.
// Otherwise the canvas goes back to the saved level, dropping the previous clip, and saves again
// so the next change can undo this one.
void TPlayer::ApplyClip() {
  if (fApplied == DC().ClipSerial) return;
  fApplied = DC().ClipSerial;
  if (fAppliedClip == DC().Clip && fAppliedPaths == DC().ClipPaths) return;
  fAppliedClip = DC().Clip;
  fAppliedPaths = DC().ClipPaths;
  fCanvas.RestoreDC(fLevel);
  fLevel = fCanvas.SaveDC();
  if (DC().Clip) {
    // The clip rectangle is in reference-device pixels, so only the stretch and the outer
    // transform apply. Its edges are rounded outwards and clamped to ±1e9 before becoming ints.
    fCanvas.SetWorldTransform(fStretch.Then(fOuter));
    const TEmfClip& c = *DC().Clip;
    auto edge = [](double v) { return ClampToInt(std::clamp(v, -1e9, 1e9)); };
    fCanvas.IntersectClipRect(
        TRect{edge(std::floor(c.L)), edge(std::floor(c.T)), edge(std::ceil(c.R)), edge(std::ceil(c.B))});
  }
  if (!DC().ClipPaths.empty()) {
    // Clip paths are held in path units, so they are intersected under the path space.
    fCanvas.SetWorldTransform(PathSpace());
    for (const auto& clip : DC().ClipPaths) fCanvas.IntersectClipPath(clip->Figures, clip->Rule);
  }
}

// Path figures are in reference pixels times kEmfPathScale, so dividing by the scale first brings
// them back to pixels before the stretch.
TXForm TPlayer::PathSpace() const {
  const double u = 1.0 / kEmfPathScale;
  return TXForm{u, 0, 0, u, 0, 0}.Then(fStretch).Then(fOuter);
}

TEmfPen TPlayer::MixedPen() const {
  TEmfPen p = DC().Pen;
  switch (DC().Rop2) {
    case 1: p.Color = clBlack; break;    // R2_BLACK
    case 11: p.Style = psClear; break;   // R2_NOP
    case 16: p.Color = clWhite; break;   // R2_WHITE
    default: break;                      // R2_COPYPEN, and the rest drawn as it
  }
  return p;
}

// Applies the same mix-mode changes as MixedPen, to the brush.
TEmfBrush TPlayer::MixedBrush() const {
  TEmfBrush b = DC().Brush;
  switch (DC().Rop2) {
    case 1: b.Color = clBlack; break;
    case 11: b.Style = bsClear; break;
    case 16: b.Color = clWhite; break;
    default: break;
  }
  return b;
}

// The canvas keeps its pen, brush and font and realises them again only
// when a setter changed them.
void TPlayer::UsePen(const TEmfPen& pen) {
  TPen& p = fCanvas.Pen();
  p.SetColor(pen.Color);
  p.SetWidth(pen.Width);
  p.SetStyle(pen.Style);
}

void TPlayer::UseBrush(const TEmfBrush& brush) {
  TBrush& b = fCanvas.Brush();
  b.SetColor(brush.Color);  // makes a clear brush solid: the style follows
  b.SetStyle(brush.Style);
}

// The transform is set after ApplyClip, because ApplyClip may restore the canvas and set a
// transform of its own. The drawing transform runs world, then mapping, then stretch, then outer.
void TPlayer::Prepare(bool pen, bool brush) {
  ApplyClip();
  fCanvas.SetWorldTransform(DC().World.Then(Mapping()).Then(fStretch).Then(fOuter));
  if (pen) UsePen(MixedPen());
  if (brush) UseBrush(MixedBrush());
}

void TPlayer::PreparePath(bool pen, bool brush) {
  ApplyClip();
  fCanvas.SetWorldTransform(PathSpace());
  if (pen) {
    TEmfPen p = MixedPen();
    if (p.Width > 0) {
      const TXForm m = PathMapping();
      // The square root of the mapping's determinant is its mean scale. For example, x scaled by 4
      // and y by 9 gives 6, so a pen width of 2 becomes 12; the result is at least 1 and capped at
      // 1e6 before conversion to int.
      const double scale = std::sqrt(std::abs(m.eM11 * m.eM22 - m.eM12 * m.eM21));
      p.Width = std::max(1, ClampToInt(std::min(p.Width * scale, 1e6)));
    }
    UsePen(p);
  }
  if (brush) UseBrush(MixedBrush());
}

// The font is rebuilt only when something differs from the canvas's current font, so runs of text
// in one font leave it untouched. A pitch other than the default also forces a rebuild.
void TPlayer::PrepareText() {
  Prepare(false, true);
  const TEmfFont& want = DC().Font;
  const TFont& have = fCanvas.Font();
  if (have.Name() != want.Name || have.Height() != want.Height || have.Style() != want.Style ||
      have.Charset() != want.Charset || have.Color() != DC().TextColor || have.Pitch() != fpDefault) {
    TFont f;
    f.SetName(want.Name);
    f.SetHeight(want.Height);
    f.SetStyle(want.Style);
    f.SetCharset(want.Charset);
    f.SetColor(DC().TextColor);
    fCanvas.SetFont(f);
  }
  fCanvas.SetTextAlign(DC().TextAlign);
  fCanvas.SetBkMode(DC().BkMode);
  fCanvas.SetBkColor(DC().BkColor);
}

// Flattens the Bezier curves into a polyline. Each cubic after the first point takes three points
// and is sampled in 16 steps, so 1 + 3k points yield 1 + 16k line points; points left short of a
// full segment are dropped. OnPoly passes at least two points, so pts[0] exists.
void TPlayer::DrawBeziers(const std::vector<TPoint>& pts) {
  std::vector<TPoint> line{pts[0]};
  for (size_t i = 1; i + 2 < pts.size(); i += 3) {
    // Each segment starts at the rounded end of the previous one, which is the last point of the
    // line so far.
    const TPoint &p0 = line.back(), c1 = pts[i], c2 = pts[i + 1], p3 = pts[i + 2];
    TPoint start = p0;
    for (int k = 1; k <= 16; ++k) {
      double t = k / 16.0, u = 1 - t;
      double x = u * u * u * start.X + 3 * u * u * t * c1.X + 3 * u * t * t * c2.X + t * t * t * p3.X;
      double y = u * u * u * start.Y + 3 * u * u * t * c1.Y + 3 * u * t * t * c2.Y + t * t * t * p3.Y;
      line.push_back(TPoint{static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))});
    }
  }
  // Curves are only stroked, never filled.
  Prepare(true, false);
  fCanvas.Polyline(line);
}

void TPlayer::BlitImage(const TEmfRecord& rec, TEmfReader& r, int x, int y, int cx, int cy, int sx, int sy, int scx,
                        int scy, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits, uint32_t cbBits) {
  for (int v : {x, y, cx, cy, sx, sy, scx, scy})
    if (!EmfInSpace(v)) return Note(rec, "coordinates out of range");
  std::string err;
  TCodedImage coded;
  QImage img = DecodeDib(r, offBmi, cbBmi, offBits, cbBits, err, coded);
  if (img.isNull()) return Note(rec, err);
  // A negative size on just one side mirrors the picture, while negative sizes on both sides
  // cancel out. For example, cx = -100 with scx = 50 sets flipX.
  bool flipX = (cx < 0) != (scx < 0), flipY = (cy < 0) != (scy < 0);
  // The source rectangle's top-left corner, whichever way the source size points.
  int ax = std::min(sx, sx + scx), ay = std::min(sy, sy + scy);
  const TRect dest{std::min(x, x + cx), std::min(y, y + cy), std::max(x, x + cx), std::max(y, y + cy)};
  Prepare(false, false);
  // The whole picture, the right way round, goes on with its own bytes.
  if (coded.Coding != icNone && !flipX && !flipY && ax == 0 && ay == 0 && std::abs(scx) == img.width() &&
      std::abs(scy) == img.height())
    return fCanvas.DrawImage(dest, img, coded);
  // Otherwise the source rectangle is cut out of the decoded image, mirrored if needed, and drawn
  // uncoded.
  QImage part = img.copy(ax, ay, std::abs(scx), std::abs(scy));
  if (flipX || flipY) part = part.mirrored(flipX, flipY);
  fCanvas.DrawImage(dest, part);
}

void TPlayer::OnBox(const TEmfRecord& rec, TEmfReader& r) {
  // Rectangle, ellipse and rounded rectangle share their box.
  TRect b = r.Get(emr_ROUNDRECT::rclBox);
  bool corners = rec.Type == EMR_ROUNDRECT;
  // The corner size is read only for round rectangles.
  TSize corner = corners ? r.Get(emr_ROUNDRECT::szlCorner) : TSize{};
  if (!EmfInSpace(b) || (corners && (!EmfInSpace(corner.cx) || !EmfInSpace(corner.cy))))
    return Note(rec, "coordinates out of range");
  Prepare(true, true);
  if (rec.Type == EMR_RECTANGLE) fCanvas.Rectangle(b);
  else if (rec.Type == EMR_ELLIPSE) fCanvas.Ellipse(b.Left, b.Top, b.Right, b.Bottom);
  else fCanvas.RoundRect(b.Left, b.Top, b.Right, b.Bottom, corner.cx, corner.cy);
}

void TPlayer::OnLineTo(const TEmfRecord& rec, TEmfReader& r) {
  TPoint p = r.Get(emr_LINETO::ptl);
  const TPoint cur = DC().Cur;
  if (!EmfInSpace(p.X) || !EmfInSpace(p.Y) || !EmfInSpace(cur.X) || !EmfInSpace(cur.Y))
    return Note(rec, "coordinates out of range");
  Prepare(true, false);
  // A move is issued only when the canvas's pen is elsewhere, so lines that continue from one
  // another draw without extra moves.
  if (fCanvas.PenPos() != cur) fCanvas.MoveTo(cur.X, cur.Y);
  fCanvas.LineTo(p.X, p.Y);
}

void TPlayer::OnPoly(const TEmfRecord& rec, TEmfReader& r) {
  // The family shares the layout of EMR_POLYLINE.
  std::vector<TPoint> pts;
  if (!ReadPoints(r, emr_POLYLINE::apt.Offset, r.Get(emr_POLYLINE::cptl), rec.Info->Points, pts))
    return Note(rec, "point count runs past the record");
  const TPoint cur = DC().Cur;
  if (!EmfInSpace(pts) || !EmfInSpace(cur.X) || !EmfInSpace(cur.Y)) return Note(rec, "coordinates out of range");
  // The "to" forms go on from the current position.
  if (rec.Info->MovesCurrent()) {
    // A "to" record with no points draws nothing. With the current position put in front, a single
    // point is enough for a line.
    if (pts.empty()) return;
    pts.insert(pts.begin(), cur);
  }
  // Fewer than two points draw nothing.
  if (pts.size() < 2) return;
  if (rec.Type == EMR_POLYGON || rec.Type == EMR_POLYGON16) {
    Prepare(true, true);
    // A winding fill goes through DrawPath as one closed figure; the alternate rule uses the
    // canvas's Polygon.
    if (DC().PolyFill == frWinding) fCanvas.DrawPath({TPathFigure{pts, true}}, frWinding, true, true);
    else fCanvas.Polygon(pts);
  } else if (rec.Type == EMR_POLYBEZIER || rec.Type == EMR_POLYBEZIER16 || rec.Type == EMR_POLYBEZIERTO ||
             rec.Type == EMR_POLYBEZIERTO16) {
    DrawBeziers(pts);
  } else {
    Prepare(true, false);
    fCanvas.Polyline(pts);
  }
}

void TPlayer::OnPolyPoly(const TEmfRecord& rec, TEmfReader& r) {
  namespace f = emr_POLYPOLYLINE;  // the family's layout
  // Every member of the family is read through the EMR_POLYPOLYLINE layout: the counts come first,
  // then the points.
  const uint32_t nPolys = r.Get(f::nPolys), cpts = r.Get(f::cptl);
  const size_t counts = f::aPolyCounts.Offset;
  if (!r.Has(counts, nPolys, 4)) return Note(rec, "polygon count runs past the record");
  uint64_t sum = 0;
  // The sum is 64-bit, so many large counts cannot wrap around to cptl. It must equal cptl
  // exactly, which keeps every slice below within `all`.
  for (uint32_t i = 0; i < nPolys; ++i) sum += r.U32At(counts + 4 * size_t(i));
  if (sum != cpts) return Note(rec, "polygon sizes do not add up to the point count");
  std::vector<TPoint> all;
  if (!ReadPoints(r, counts + 4 * size_t(nPolys), cpts, rec.Info->Points, all))
    return Note(rec, "points run past the record");
  if (!EmfInSpace(all)) return Note(rec, "coordinates out of range");
  const bool polygon = rec.Type == EMR_POLYPOLYGON || rec.Type == EMR_POLYPOLYGON16;
  Prepare(true, polygon);
  size_t at = 0;
  std::vector<TPathFigure> figures;
  for (uint32_t i = 0; i < nPolys; ++i) {
    uint32_t n = r.U32At(counts + 4 * size_t(i));
    // Takes this figure's n points from the run of all points; the offsets follow the counts in
    // order.
    std::vector<TPoint> one(all.begin() + long(at), all.begin() + long(at + n));
    at += n;
    if (polygon) figures.push_back(TPathFigure{std::move(one), true});
    else fCanvas.Polyline(one);
  }
  // The polygons fill as one shape: where one lies inside another is a hole.
  if (polygon) fCanvas.DrawPath(figures, DC().PolyFill, true, true);
}

void TPlayer::OnText(const TEmfRecord& rec, TEmfReader&) {
  TEmfText t;
  std::string err;
  // The text is decoded with the charset of the DC's current font.
  if (!DecodeTextRecord(rec, DC().Font.Charset, t, &err)) return Note(rec, err);
  DrawText(rec, t);
}

// Text goes on in a space of its own: upright and unmirrored, one unit a
// logical unit, turned by the font's escapement, the reference point a whole
// number in it. Every point mapped into it is checked before it becomes an
// int: a damaged picture's transform can carry a point far beyond any int.
void TPlayer::DrawText(const TEmfRecord& rec, TEmfText& t) {
  const uint32_t align = DC().TextAlign;
  // With TA_UPDATECP the record's own reference point is ignored and the current position used
  // instead.
  if (align & TA_UPDATECP) t.Reference = DC().Cur;
  if (!EmfInSpace(t.Reference.X) || !EmfInSpace(t.Reference.Y) || (t.HasRect && !EmfInSpace(t.Rect)))
    return Note(rec, "coordinates out of range");
  PrepareText();
  const TXForm x = fCanvas.WorldTransform();
  const double devX = x.MapX(t.Reference.X, t.Reference.Y), devY = x.MapY(t.Reference.X, t.Reference.Y);
  // The reference point must map within range before anything is drawn.
  if (!(std::abs(devX) <= kEmfMaxCoord && std::abs(devY) <= kEmfMaxCoord)) return Note(rec, "coordinates out of range");
  const bool axes = x.eM12 == 0 && x.eM21 == 0;
  const int escapement = DC().Font.Escapement;
  // The base space and the reference point in it.
  TXForm base = x;
  double qx = t.Reference.X, qy = t.Reference.Y;
  // Only a mapping without rotation or shear is straightened here. When it flips an axis or the
  // font is turned, base keeps just the absolute scale and the reference point is carried over in
  // device terms. For example, scales 2 and -2 with the point mapped to (40, -60) give base (2, 2)
  // and q = (20, -30).
  if (axes && (x.eM11 < 0 || x.eM22 < 0 || escapement != 0)) {
    if (x.eM11 == 0 || x.eM22 == 0) return;  // squeezed to nothing
    // Text stays upright when a mapping turns an axis (the compatible graphics mode).
    base = TXForm{std::abs(x.eM11), 0, 0, std::abs(x.eM22), 0, 0};
    qx = devX / base.eM11;
    qy = devY / base.eM22;
  }
  // Remembers the mapping's flips, so the current position can later move in logical units.
  const double mx = axes && x.eM11 < 0 ? -1 : 1, my = axes && x.eM22 < 0 ? -1 : 1;
  // Escapement is in tenths of a degree, so 900 gives pi / 2.
  const double angle = escapement * M_PI / 1800;
  if (escapement != 0) {
    // Anticlockwise on the page: about the reference point, y growing downwards.
    const double c = std::cos(angle), sn = std::sin(angle);
    // Rotates about q, which then becomes the origin of the turned space.
    base = TXForm{c, -sn, sn, c, qx, qy}.Then(base);
    qx = qy = 0;
  }
  // Where the writer spaced the characters itself, its advance places the
  // text, whatever width the font found here has.
  double advance = 0;
  for (int32_t d : t.Dx) advance += d;
  const bool spaced = !t.Dx.empty();
  uint32_t canvasAlign = align & ~TA_UPDATECP;
  bool place = (align & TA_UPDATECP) != 0;
  // The canvas aligns by its own measure; where that differs from the writer's, the writer's counts.
  if (spaced && !place && (align & TA_HORZMASK)) place = std::abs(fCanvas.TextWidth(t.Text) - advance) > 1;
  // Moves the start left by the whole advance for right alignment, or by half for centre. For
  // example, advance 120 centred at qx 500 starts at 440, and the canvas is then told to align
  // left.
  if (place) {
    if (!spaced) advance = fCanvas.TextWidth(t.Text);
    if ((align & TA_CENTER) == TA_CENTER) qx -= advance / 2;
    else if (align & TA_RIGHT) qx -= advance;
    canvasAlign &= ~TA_HORZMASK;
  }
  if (!(std::abs(qx) <= kEmfMaxCoord && std::abs(qy) <= kEmfMaxCoord)) return Note(rec, "coordinates out of range");
  // The reference point is rounded to ints for ExtTextOut, and the fraction is moved into the
  // transform so no precision is lost.
  const int px = ClampToInt(qx), py = ClampToInt(qy);
  const TXForm textSpace = TXForm{1, 0, 0, 1, qx - px, qy - py}.Then(base);
  if (t.HasRect) {
    if (escapement != 0) {
      t.HasRect = false;  // a turned text keeps no upright box
    } else if (!(base == x)) {
      // The box's corners, mapped into the text space.
      auto back = [&](double lx, double ly, double& ux, double& uy) {
        // Here base is a plain diagonal scale, so dividing the device point by it, less the
        // fraction shifted into the transform, gives the corner in text space.
        ux = x.MapX(lx, ly) / base.eM11 - (qx - px);
        uy = x.MapY(lx, ly) / base.eM22 - (qy - py);
      };
      double l, tp, r2, b;
      back(t.Rect.Left, t.Rect.Top, l, tp);
      back(t.Rect.Right, t.Rect.Bottom, r2, b);
      for (double v : {l, tp, r2, b})
        if (!(std::abs(v) <= kEmfMaxCoord)) return Note(rec, "coordinates out of range");
      t.Rect = TRect{ClampToInt(std::min(l, r2)), ClampToInt(std::min(tp, b)), ClampToInt(std::max(l, r2)),
                     ClampToInt(std::max(tp, b))};
    }
  }
  fCanvas.SetWorldTransform(textSpace);
  fCanvas.SetTextAlign(canvasAlign);
  // Only the opaque, clipped and right-to-left options are passed on to the canvas.
  fCanvas.ExtTextOut(px, py, t.Options & (ETO_OPAQUE | ETO_CLIPPED | ETO_RTLREADING), t.HasRect ? &t.Rect : nullptr,
                     t.Text);
  if (align & TA_UPDATECP) {
    // The current position moves on by the advance, along the baseline.
    double step = 0;
    // Centred text leaves the current position where it was.
    if ((align & TA_CENTER) == TA_CENTER) step = 0;
    else if (align & TA_RIGHT) step = -advance;
    else step = advance;
    // Moves along the baseline in logical units. The sine is subtracted because y grows downwards,
    // and mx and my undo the mapping's flips. For example, advance 100 with no escapement under a
    // mapping that flips x moves Cur.X by -100.
    const double nx = DC().Cur.X + step * std::cos(angle) * mx, ny = DC().Cur.Y - step * std::sin(angle) * my;
    // A result out of range leaves the current position unchanged.
    if (std::abs(nx) <= kEmfMaxCoord && std::abs(ny) <= kEmfMaxCoord) DC().Cur = TPoint{ClampToInt(nx), ClampToInt(ny)};
  }
}

// Outline gives the figures as doubles; PathMapping takes them into path units, where each point
// is checked against the range before rounding.
void TPlayer::OnArc(const TEmfRecord& rec, TEmfReader& r) {
  std::vector<TEmfFigure> figures;
  std::string why;
  if (!Outline(rec, r, figures, why)) return Note(rec, why);
  const TXForm m = PathMapping();
  std::vector<TPathFigure> path;
  for (const TEmfFigure& f : figures) {
    TPathFigure out{{}, f.Closed};
    for (const TEmfPointD& p : f.Points) {
      const double px = m.MapX(p.X, p.Y), py = m.MapY(p.X, p.Y);
      if (!(std::abs(px) <= kEmfMaxCoord && std::abs(py) <= kEmfMaxCoord)) return Note(rec, "coordinates out of range");
      out.Points.push_back(TPoint{ClampToInt(px), ClampToInt(py)});
    }
    path.push_back(std::move(out));
  }
  // Arcs, including ARCTO, are only stroked; chords and pies are filled as well.
  const bool fill = rec.Type == EMR_CHORD || rec.Type == EMR_PIE;
  PreparePath(true, fill);
  fCanvas.DrawPath(path, DC().PolyFill, fill, true);
}

void TPlayer::OnPathDraw(const TEmfRecord& rec, TEmfReader&) {
  // The figures of the path are drawn first, then any letters that were recorded into it.
  const TEmfPath path = TakePath();
  const bool fill = rec.Type != EMR_STROKEPATH, stroke = rec.Type != EMR_FILLPATH;
  if (!path.Figures.empty()) {
    PreparePath(stroke, fill);
    fCanvas.DrawPath(path.Figures, DC().PolyFill, fill, stroke);
  }
  // Letters drawn into the path: filled in the brush's colour, or outlined in the pen's.
  const TEmfBrush brush = MixedBrush();
  const TEmfPen pen = MixedPen();
  // Letters have nothing to draw when the record only fills with a clear brush, or only strokes
  // with a clear pen.
  if ((fill && brush.Style == bsClear && !stroke) || (!fill && pen.Style == psClear)) return;
  // A fill with a visible brush paints letters in the brush's colour. Otherwise, for a stroke or
  // for a fill with a clear brush, the pen's colour is used.
  const TColor color = fill && brush.Style != bsClear ? brush.Color : pen.Color;
  for (const auto& text : path.Texts) {
    TEmfText t;
    // A text record that cannot be decoded is skipped without a note.
    if (!DecodeTextRecord(text->Record, text->DC.Font.Charset, t)) continue;
    // Each text is drawn under the DC it was recorded with and drawn transparently, so no
    // background box covers the path. The current DC is put back afterwards.
    const TEmfDC keep = DC();
    DC() = text->DC;
    DC().TextColor = color;
    DC().BkMode = TRANSPARENT;
    DrawText(text->Record, t);
    DC() = keep;
  }
}

void TPlayer::OnPixel(const TEmfRecord& rec, TEmfReader& r) {
  const TPoint p = r.Get(emr_SETPIXELV::ptlPixel);
  if (!EmfInSpace(p.X) || !EmfInSpace(p.Y)) return Note(rec, "coordinates out of range");
  // One pixel of the reference device.
  const TXForm m = DC().World.Then(Mapping());
  // Floored to the reference pixel that holds the point, then filled as a 1 x 1 rectangle in
  // stretch space, so the pixel grows with the stretch.
  const double x = std::floor(m.MapX(p.X, p.Y)), y = std::floor(m.MapY(p.X, p.Y));
  if (!(std::abs(x) <= kEmfMaxCoord && std::abs(y) <= kEmfMaxCoord)) return Note(rec, "coordinates out of range");
  ApplyClip();
  fCanvas.SetWorldTransform(fStretch.Then(fOuter));
  // The colour's top byte is dropped.
  UseBrush(TEmfBrush{bsSolid, static_cast<TColor>(r.Get(emr_SETPIXELV::crColor) & 0xFFFFFF)});
  const int ix = ClampToInt(x), iy = ClampToInt(y);
  fCanvas.FillRect(TRect{ix, iy, ix + 1, iy + 1});
}

void TPlayer::OnGradient(const TEmfRecord& rec, TEmfReader& r) {
  namespace f = emr_GRADIENTFILL;
  const uint32_t nVer = r.Get(f::nVer), nTri = r.Get(f::nTri), mode = r.Get(f::ulMode);
  constexpr size_t kVertices = f::kMinSize;  // they follow the fixed part
  if (mode > 2) return Note(rec, "unknown gradient mode " + std::to_string(mode));
  // A triangle shape holds three 32-bit vertex indices, a rectangle two.
  const size_t per = mode == 2 ? 12 : 8;
  namespace tv = emr_TRIVERTEX;
  // Both the vertices and the shapes after them must fit in the record before any is read.
  if (!r.Has(kVertices, nVer, tv::kSize) || !r.Has(kVertices + tv::kSize * size_t(nVer), nTri, per))
    return Note(rec, "gradient vertices or shapes run past the record");
  if (nTri > 4096) return Note(rec, "too many gradient shapes");
  struct TVertex {
    double X, Y, R, G, B;
  };
  std::vector<TVertex> v(nVer);
  for (uint32_t i = 0; i < nVer; ++i) {
    const size_t at = kVertices + tv::kSize * size_t(i);
    const int32_t x = r.Get(tv::x, at), y = r.Get(tv::y, at);
    if (!EmfInSpace(x) || !EmfInSpace(y)) return Note(rec, "coordinates out of range");
    // Of the 16 bits a channel the high byte counts.
    v[i] = TVertex{double(x), double(y), r.Get(tv::Red, at) / 256.0, r.Get(tv::Green, at) / 256.0,
                   r.Get(tv::Blue, at) / 256.0};
  }
  const TXForm m = PathMapping();
  auto map = [&](double x, double y, TPoint& out) {
    const double px = m.MapX(x, y), py = m.MapY(x, y);
    if (!(std::abs(px) <= kEmfMaxCoord && std::abs(py) <= kEmfMaxCoord)) return false;
    out = TPoint{ClampToInt(px), ClampToInt(py)};
    return true;
  };
  auto color = [](double red, double green, double blue) {
    auto c = [](double x) { return std::clamp(static_cast<int>(x + 0.5), 0, 255); };
    return static_cast<TColor>(RGB(c(red), c(green), c(blue)));
  };
  PreparePath(false, true);
  const size_t shapes = kVertices + tv::kSize * size_t(nVer);
  for (uint32_t i = 0; i < nTri; ++i) {
    if (mode != 2) {
      const uint32_t a = r.U32At(shapes + 8 * size_t(i)), b = r.U32At(shapes + 8 * size_t(i) + 4);
      if (a >= nVer || b >= nVer) return Note(rec, "gradient vertex index out of range");
      const TVertex &p = v[a], &q = v[b];
      const double diff = std::max({std::abs(p.R - q.R), std::abs(p.G - q.G), std::abs(p.B - q.B)});
      // Uses as many bands as the largest channel difference, between 1 and 256; red going from 0
      // to 200 gives 200 bands. Past the budget, a single band is drawn at t = 0.5, the mean
      // colour.
      const int steps = fGradientPieces > kMaxGradientPieces ? 1 : std::clamp(static_cast<int>(diff), 1, 256);
      fGradientPieces += size_t(steps);
      // Bands from the far edge of each to the end: later ones cover earlier ones, no seams between.
      for (int k = 0; k < steps; ++k) {
        const double t0 = double(k) / steps, t = (k + 0.5) / steps;
        double x0 = p.X, y0 = p.Y, x1 = q.X, y1 = q.Y;
        // Mode 0 steps along x: each band starts further along and ends at q. The other rectangle
        // mode steps along y.
        if (mode == 0) x0 = p.X + (q.X - p.X) * t0;
        else y0 = p.Y + (q.Y - p.Y) * t0;
        TPathFigure band{{}, true};
        for (auto [x, y] : {std::pair{x0, y0}, std::pair{x1, y0}, std::pair{x1, y1}, std::pair{x0, y1}}) {
          TPoint pt;
          if (!map(x, y, pt)) return Note(rec, "coordinates out of range");
          band.Points.push_back(pt);
        }
        // Each band takes the colour at its middle.
        UseBrush(TEmfBrush{bsSolid, color(p.R + (q.R - p.R) * t, p.G + (q.G - p.G) * t, p.B + (q.B - p.B) * t)});
        fCanvas.DrawPath({band}, frAlternate, true, false);
      }
    } else {
      uint32_t idx[3];
      for (size_t k = 0; k < 3; ++k) {
        idx[k] = r.U32At(shapes + 12 * size_t(i) + 4 * k);
        if (idx[k] >= nVer) return Note(rec, "gradient vertex index out of range");
      }
      const TVertex &a = v[idx[0]], &b = v[idx[1]], &c = v[idx[2]];
      double diff = 0;
      for (const TVertex* p : {&b, &c})
        diff = std::max({diff, std::abs(p->R - a.R), std::abs(p->G - a.G), std::abs(p->B - a.B)});
      // The grid's divisions come from the largest channel difference to the first vertex, divided
      // by 16 and kept within 1..16. For example, a difference of 100 gives n = 6, which is 36
      // triangles, since rows hold 2(n - row) - 1 triangles and these add up to n * n.
      const int n = fGradientPieces > kMaxGradientPieces ? 1 : std::clamp(static_cast<int>(diff / 16), 1, 16);
      fGradientPieces += size_t(n) * size_t(n);
      // A grid of small triangles, each in the colour at its centre.
      auto at = [&](double u, double w) {
        // Barycentric weights: (0, 0) is vertex a, (1, 0) is b and (0, 1) is c.
        const double s = 1 - u - w;
        return TVertex{s * a.X + u * b.X + w * c.X, s * a.Y + u * b.Y + w * c.Y, s * a.R + u * b.R + w * c.R,
                       s * a.G + u * b.G + w * c.G, s * a.B + u * b.B + w * c.B};
      };
      for (int row = 0; row < n; ++row)
        for (int col = 0; col + row < n; ++col)
          for (int up = 0; up < (col + row + 1 < n ? 2 : 1); ++up) {
            TVertex corners[3];
            if (!up) corners[0] = at(double(col) / n, double(row) / n), corners[1] = at(double(col + 1) / n, double(row) / n),
                     corners[2] = at(double(col) / n, double(row + 1) / n);
            else corners[0] = at(double(col + 1) / n, double(row) / n), corners[1] = at(double(col + 1) / n, double(row + 1) / n),
                 corners[2] = at(double(col) / n, double(row + 1) / n);
            TPathFigure tri{{}, true};
            double cr = 0, cg = 0, cb = 0;
            for (const TVertex& k : corners) {
              TPoint pt;
              if (!map(k.X, k.Y, pt)) return Note(rec, "coordinates out of range");
              tri.Points.push_back(pt);
              cr += k.R / 3, cg += k.G / 3, cb += k.B / 3;
            }
            // Outlined in their own colour too: smoothed edges leave no seams between them.
            const TColor fillColor = color(cr, cg, cb);
            UseBrush(TEmfBrush{bsSolid, fillColor});
            // A pen of width 0, in the fill's colour.
            UsePen(TEmfPen{psSolid, 0, fillColor});
            fCanvas.DrawPath({tri}, frAlternate, true, true);
          }
    }
  }
}

void TPlayer::OnComment(const TEmfRecord& rec, TEmfReader& r) {
  namespace f = emr_EMFPLUS;
  // The size is checked before the EMF+ fields are read. Comments that are not EMF+ are ignored.
  if (rec.Size < f::kMinSize || r.Get(emr_GDICOMMENT::dwIdentifier) != f::kIdentifier) return;
  if (r.Get(f::Type) == f::kHeader && !(r.Get(f::Flags) & f::kDual)) fEmfPlusOnly = true;
}

void TPlayer::OnStretchDIBits(const TEmfRecord& rec, TEmfReader& r) {
  namespace f = emr_STRETCHDIBITS;
  const uint32_t cbBmi = r.Get(f::cbBmiSrc);
  // A record without a bitmap header draws nothing.
  if (cbBmi == 0) return;
  BlitImage(rec, r, r.Get(f::xDest), r.Get(f::yDest), r.Get(f::cxDest), r.Get(f::cyDest), r.Get(f::xSrc),
            r.Get(f::ySrc), r.Get(f::cxSrc), r.Get(f::cySrc), r.Get(f::offBmiSrc), cbBmi, r.Get(f::offBitsSrc),
            r.Get(f::cbBitsSrc));
}

void TPlayer::OnBitBlt(const TEmfRecord& rec, TEmfReader& r) {
  namespace f = emr_STRETCHBLT;  // BITBLT is its first part
  const int x = r.Get(f::xDest), y = r.Get(f::yDest), cx = r.Get(f::cxDest), cy = r.Get(f::cyDest);
  const uint32_t cbBmi = r.Get(f::cbBmiSrc);
  // BITBLT has no source size, so the source matches the destination.
  int scx = cx, scy = cy;
  if (rec.Type == EMR_STRETCHBLT) scx = r.Get(f::cxSrc), scy = r.Get(f::cySrc);
  if (cbBmi == 0) {
    // No source: a pattern or constant fill of the destination.
    const uint32_t rop = r.Get(f::dwRop);
    // The brush is swapped for a black or white one for the fill and put back afterwards; PATCOPY
    // fills with the current brush.
    TEmfBrush keep = DC().Brush;
    if (rop == kBlackness) DC().Brush = {bsSolid, clBlack};
    else if (rop == kWhiteness) DC().Brush = {bsSolid, clWhite};
    else if (rop != kPatCopy) return;
    for (int v : {x, y, cx, cy})
      if (!EmfInSpace(v)) return Note(rec, "coordinates out of range");
    Prepare(false, true);
    fCanvas.FillRect(TRect{std::min(x, x + cx), std::min(y, y + cy), std::max(x, x + cx), std::max(y, y + cy)});
    DC().Brush = keep;
    return;
  }
  BlitImage(rec, r, x, y, cx, cy, r.Get(f::xSrc), r.Get(f::ySrc), scx, scy, r.Get(f::offBmiSrc), cbBmi,
            r.Get(f::offBitsSrc), r.Get(f::cbBitsSrc));
}

}  // namespace

// Plays the whole picture into dest on canvas and returns the damage found, empty when there is
// none.
std::string PlayEnhMetafile(const uint8_t* data, size_t size, TCanvas& canvas, const TRect& dest) {
  return TPlayer(data, size, canvas, dest).Play();
}
