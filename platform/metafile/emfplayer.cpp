#include "platform/metafile/emfplayer.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/metafile/emfrecords.h"

namespace {

constexpr size_t kMaxSavedStates = 1024;
// GDI's coordinate space is 28 bits wide; anything beyond is damage, and
// keeping to it leaves every canvas room for arithmetic without overflow.
constexpr int32_t kMaxCoord = (1 << 27) - 1;
bool InSpace(int64_t v) { return v >= -kMaxCoord && v <= kMaxCoord; }
bool InSpace(const TRect& r) { return InSpace(r.Left) && InSpace(r.Top) && InSpace(r.Right) && InSpace(r.Bottom); }
bool InSpace(const std::vector<TPoint>& pts) {
  for (const TPoint& p : pts)
    if (!InSpace(p.X) || !InSpace(p.Y)) return false;
  return true;
}
constexpr int64_t kMaxBitmapPixels = 16 * 1024 * 1024;
constexpr uint32_t kRgnAnd = 1, kRgnOr = 2, kRgnCopy = 5;
constexpr uint32_t kPatCopy = 0x00F00021, kBlackness = 0x00000042, kWhiteness = 0x00FF0062;

struct TPenDesc {
  TPenStyle Style = psSolid;
  int Width = 0;  // 0: one device pixel
  TColor Color = clBlack;
  bool operator==(const TPenDesc&) const = default;
};
struct TBrushDesc {
  TBrushStyle Style = bsSolid;
  TColor Color = clWhite;
  bool operator==(const TBrushDesc&) const = default;
};
struct TFontDesc {
  std::string Name = "System";
  int Height = -16;
  TFontStyles Style = 0;
  TFontCharset Charset = DEFAULT_CHARSET;
  bool operator==(const TFontDesc&) const = default;
};

struct TObject {
  enum TKind { kNone, kPen, kBrush, kFont } Kind = kNone;
  TPenDesc Pen;
  TBrushDesc Brush;
  TFontDesc Font;
};

struct TClip {
  double L, T, R, B;  // reference-device pixels
  bool operator==(const TClip&) const = default;
};

struct TDC {
  int MapMode = 1;
  double WinOrgX = 0, WinOrgY = 0, WinExtX = 1, WinExtY = 1;
  double VpOrgX = 0, VpOrgY = 0, VpExtX = 1, VpExtY = 1;
  TXForm World;
  uint32_t TextAlign = 0;
  int BkMode = OPAQUE;
  TColor BkColor = clWhite;
  TColor TextColor = clBlack;
  TPenDesc Pen;
  TBrushDesc Brush;
  TFontDesc Font;
  TPoint Cur;
  std::optional<TClip> Clip;
};

TColor ColorRef(uint32_t v) { return static_cast<TColor>(v & 0xFFFFFF); }

std::optional<TObject> MakeStockObject(uint32_t index) {
  TObject o;
  switch (index) {
    case WHITE_BRUSH: case DC_BRUSH: o.Kind = TObject::kBrush; o.Brush = {bsSolid, clWhite}; break;
    case LTGRAY_BRUSH: o.Kind = TObject::kBrush; o.Brush = {bsSolid, RGB(0xC0, 0xC0, 0xC0)}; break;
    case GRAY_BRUSH: o.Kind = TObject::kBrush; o.Brush = {bsSolid, RGB(0x80, 0x80, 0x80)}; break;
    case DKGRAY_BRUSH: o.Kind = TObject::kBrush; o.Brush = {bsSolid, RGB(0x40, 0x40, 0x40)}; break;
    case BLACK_BRUSH: o.Kind = TObject::kBrush; o.Brush = {bsSolid, clBlack}; break;
    case NULL_BRUSH: o.Kind = TObject::kBrush; o.Brush = {bsClear, clWhite}; break;
    case WHITE_PEN: o.Kind = TObject::kPen; o.Pen = {psSolid, 0, clWhite}; break;
    case BLACK_PEN: case DC_PEN: o.Kind = TObject::kPen; o.Pen = {psSolid, 0, clBlack}; break;
    case NULL_PEN: o.Kind = TObject::kPen; o.Pen = {psClear, 0, clBlack}; break;
    case OEM_FIXED_FONT: case ANSI_FIXED_FONT: case SYSTEM_FIXED_FONT:
      o.Kind = TObject::kFont; o.Font = {"Courier New", -13, 0, DEFAULT_CHARSET}; break;
    case ANSI_VAR_FONT: case DEFAULT_GUI_FONT:
      o.Kind = TObject::kFont; o.Font = {"MS Sans Serif", -11, 0, DEFAULT_CHARSET}; break;
    case SYSTEM_FONT: case DEVICE_DEFAULT_FONT:
      o.Kind = TObject::kFont; o.Font = {"System", -16, FontStyleBit(fsBold), DEFAULT_CHARSET}; break;
    default: return std::nullopt;
  }
  return o;
}

// Built once: pages select stock pens and brushes all the time.
const TObject* StockObject(uint32_t index) {
  static const std::vector<std::optional<TObject>> stock = [] {
    std::vector<std::optional<TObject>> v;
    for (uint32_t i = 0; i <= DC_PEN; ++i) v.push_back(MakeStockObject(i));
    return v;
  }();
  return index < stock.size() && stock[index] ? &*stock[index] : nullptr;
}

TBrushDesc LogBrush(uint32_t style, TColor color, uint32_t hatch) {
  static const TBrushStyle hatches[] = {bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross};
  if (style == 1) return {bsClear, color};
  if (style == 2 && hatch < 6) return {hatches[hatch], color};
  return {bsSolid, color};
}

TPenStyle LogPenStyle(uint32_t style) {
  style &= 0xF;
  return style <= 6 ? static_cast<TPenStyle>(style) : psSolid;
}

// A device-independent bitmap of a record, or a null image with `error` set.
QImage DecodeDib(TEmfReader& r, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits, uint32_t cbBits,
                 std::string& error) {
  if (cbBmi < 40 || !r.Has(offBmi, cbBmi, 1)) return error = "bitmap header outside the record", QImage();
  if (!r.Has(offBits, cbBits, 1)) return error = "bitmap bits outside the record", QImage();
  TEmfReader b(r.Data() + offBmi, cbBmi);
  uint32_t biSize = b.U32(0);
  int32_t w = b.I32(4), h = b.I32(8);
  uint16_t bpp = b.U16(14);
  uint32_t comp = b.U32(16), clrUsed = b.U32(32);
  if (biSize < 40 || biSize > cbBmi) return error = "bad bitmap header size", QImage();
  if (w <= 0 || h == 0 || h == INT32_MIN || int64_t(w) * std::abs(int64_t(h)) > kMaxBitmapPixels)
    return error = "bad bitmap size", QImage();
  bool topDown = h < 0;
  int height = static_cast<int>(std::abs(int64_t(h)));
  if (!(bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32))
    return error = "unsupported bitmap depth " + std::to_string(bpp), QImage();
  if (!(comp == 0 || (comp == 3 && (bpp == 16 || bpp == 32))))
    return error = "unsupported bitmap compression " + std::to_string(comp), QImage();
  uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
  if (bpp == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  if (comp == 3) {
    size_t at = biSize == 40 ? 40 : 40;  // masks follow the 40-byte header (or sit in a larger one)
    for (int i = 0; i < 3; ++i) masks[i] = b.U32(at + 4 * size_t(i));
  }
  std::vector<QRgb> palette;
  if (bpp <= 8) {
    uint32_t n = clrUsed ? clrUsed : (1u << bpp);
    if (n > 256) return error = "bitmap palette too large", QImage();
    size_t at = biSize + (comp == 3 ? 12 : 0);
    if (!b.Has(at, n, 4)) return error = "bitmap palette outside its header", QImage();
    for (uint32_t i = 0; i < n; ++i) palette.push_back(qRgb(b.U8(at + 4 * i + 2), b.U8(at + 4 * i + 1), b.U8(at + 4 * i)));
  }
  if (!b.Ok()) return error = "bitmap header cut short", QImage();
  uint64_t stride = (uint64_t(w) * bpp + 31) / 32 * 4;
  if (stride * uint64_t(height) > cbBits) return error = "bitmap bits shorter than the picture", QImage();
  auto channel = [](uint32_t v, uint32_t mask) -> int {
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    uint32_t max = mask >> shift;
    return static_cast<int>(((v & mask) >> shift) * 255 / max);
  };
  QImage img(w, height, QImage::Format_RGB32);
  const uint8_t* bits = r.Data() + offBits;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = bits + stride * uint64_t(topDown ? y : height - 1 - y);
    QRgb* out = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < w; ++x) {
      QRgb c = 0;
      switch (bpp) {
        case 1: case 4: case 8: {
          uint32_t idx = bpp == 8 ? row[x] : bpp == 4 ? (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF
                                                      : (row[x / 8] >> (7 - x % 8)) & 1;
          c = idx < palette.size() ? palette[idx] : qRgb(0, 0, 0);
          break;
        }
        case 16: {
          uint32_t v = row[2 * x] | (row[2 * x + 1] << 8);
          c = qRgb(channel(v, masks[0]), channel(v, masks[1]), channel(v, masks[2]));
          break;
        }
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

class TPlayer {
 public:
  TPlayer(const uint8_t* data, size_t size, TCanvas& canvas, const TRect& dest)
      : fData(data), fSize(size), fCanvas(canvas), fDest(dest) {}
  std::string Play();

 private:
  void Record(const TEmfRecord& rec);
  void Note(const TEmfRecord& rec, const std::string& what) {
    if (fError.empty())
      fError = "EMF damaged: record " + std::to_string(rec.Index) + " (" + EmrName(rec.Type) + ") at byte " +
               std::to_string(rec.Offset) + ": " + what;
  }
  TXForm Mapping() const;
  void Prepare(bool pen, bool brush);
  void PrepareText();
  void ApplyClip();
  bool ReadPoints(TEmfReader& r, size_t off, uint32_t count, bool small, std::vector<TPoint>& pts);
  void DrawBeziers(const std::vector<TPoint>& pts);
  void SetClipFromLogical(const TRect& r);
  void BlitImage(const TEmfRecord& rec, TEmfReader& r, int x, int y, int cx, int cy, int sx, int sy, int scx,
                 int scy, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits, uint32_t cbBits);

  const uint8_t* fData;
  size_t fSize;
  TCanvas& fCanvas;
  TRect fDest;
  TEmfHeader fHeader;
  TXForm fStretch;   // reference-device pixels -> canvas coordinates
  TXForm fOuter;     // the canvas's own transform at the start
  int fLevel = 0;    // the canvas save that holds the clip
  std::optional<TClip> fApplied;
  // What was last handed to the canvas, which keeps it until told otherwise.
  std::optional<TPenDesc> fPenSet;
  std::optional<TBrushDesc> fBrushSet;
  std::optional<std::pair<TFontDesc, TColor>> fFontSet;  // with the text colour
  TDC fDC;
  std::vector<TDC> fSaved;
  std::vector<TObject> fObjects;
  std::string fError;
  bool fEnd = false;
};

std::string TPlayer::Play() {
  TEmfHeader h;
  try {
    h = ReadEmfHeader(fData, fSize);
  } catch (const EMetafileError& e) {
    return e.what();
  }
  fHeader = h;
  double devX = h.Device.cx > 0 && h.Millimeters.cx > 0 ? double(h.Device.cx) / (h.Millimeters.cx * 100.0) : 96 / 2540.0;
  double devY = h.Device.cy > 0 && h.Millimeters.cy > 0 ? double(h.Device.cy) / (h.Millimeters.cy * 100.0) : 96 / 2540.0;
  double fl = h.Frame.Left * devX, ft = h.Frame.Top * devY, fr = h.Frame.Right * devX, fb = h.Frame.Bottom * devY;
  // 0.01 mm cannot hold whole pixels; a frame edge within one unit of a whole
  // reference pixel is taken to be on it, so pages play back without drift.
  auto snap = [](double v, double unit) { return std::abs(v - std::round(v)) <= unit ? std::round(v) : v; };
  fl = snap(fl, devX), fr = snap(fr, devX), ft = snap(ft, devY), fb = snap(fb, devY);
  if (!(fr > fl && fb > ft)) {
    fl = h.Bounds.Left, ft = h.Bounds.Top, fr = h.Bounds.Right + 1.0, fb = h.Bounds.Bottom + 1.0;
    if (!(fr > fl && fb > ft)) return fError;  // nothing to place
  }
  double sx = fDest.Width() / (fr - fl), sy = fDest.Height() / (fb - ft);
  fStretch = TXForm{sx, 0, 0, sy, fDest.Left - fl * sx, fDest.Top - ft * sy};
  fObjects.resize(std::max<size_t>(h.Handles, 1));
  if (h.Bytes > fSize)
    fError = "EMF truncated: the header says " + std::to_string(h.Bytes) + " bytes, " + std::to_string(fSize) +
             " are present";

  fOuter = fCanvas.WorldTransform();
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

  TEmfRecordEnumerator e(fData, fSize);
  TEmfRecord rec;
  while (!fEnd && e.Next(rec)) Record(rec);
  if (!e.Error().empty() && fError.empty()) fError = e.Error();
  restore.level = fLevel;
  return fError;
}

TXForm TPlayer::Mapping() const {
  double sx = 1, sy = 1;
  double pxPerMmX = fHeader.Device.cx > 0 && fHeader.Millimeters.cx > 0
                        ? double(fHeader.Device.cx) / fHeader.Millimeters.cx : 96 / 25.4;
  double pxPerMmY = fHeader.Device.cy > 0 && fHeader.Millimeters.cy > 0
                        ? double(fHeader.Device.cy) / fHeader.Millimeters.cy : 96 / 25.4;
  switch (fDC.MapMode) {
    case 2: sx = pxPerMmX / 10, sy = -pxPerMmY / 10; break;           // MM_LOMETRIC
    case 3: sx = pxPerMmX / 100, sy = -pxPerMmY / 100; break;         // MM_HIMETRIC
    case 4: sx = pxPerMmX * 0.254, sy = -pxPerMmY * 0.254; break;     // MM_LOENGLISH
    case 5: sx = pxPerMmX * 0.0254, sy = -pxPerMmY * 0.0254; break;   // MM_HIENGLISH
    case 6: sx = pxPerMmX * 25.4 / 1440, sy = -pxPerMmY * 25.4 / 1440; break;  // MM_TWIPS
    case 7: case 8:
      sx = fDC.VpExtX / fDC.WinExtX;
      sy = fDC.VpExtY / fDC.WinExtY;
      if (fDC.MapMode == 7) {
        double m = std::min(std::abs(sx), std::abs(sy));
        sx = std::copysign(m, sx);
        sy = std::copysign(m, sy);
      }
      break;
    default: break;
  }
  return TXForm{sx, 0, 0, sy, fDC.VpOrgX - fDC.WinOrgX * sx, fDC.VpOrgY - fDC.WinOrgY * sy};
}

void TPlayer::ApplyClip() {
  if (fDC.Clip == fApplied) return;
  fCanvas.RestoreDC(fLevel);
  fLevel = fCanvas.SaveDC();
  if (fDC.Clip) {
    fCanvas.SetWorldTransform(fStretch.Then(fOuter));
    const TClip& c = *fDC.Clip;
    auto edge = [](double v) { return static_cast<int>(std::clamp(v, -1e9, 1e9)); };
    fCanvas.IntersectClipRect(
        TRect{edge(std::floor(c.L)), edge(std::floor(c.T)), edge(std::ceil(c.R)), edge(std::ceil(c.B))});
  }
  fApplied = fDC.Clip;
}

void TPlayer::Prepare(bool pen, bool brush) {
  ApplyClip();
  fCanvas.SetWorldTransform(fDC.World.Then(Mapping()).Then(fStretch).Then(fOuter));
  if (pen && fPenSet != fDC.Pen) {
    TPen p;
    p.SetColor(fDC.Pen.Color);
    p.SetWidth(fDC.Pen.Width);
    p.SetStyle(fDC.Pen.Style);
    fCanvas.SetPen(p);
    fPenSet = fDC.Pen;
  }
  if (brush && fBrushSet != fDC.Brush) {
    TBrush b;
    b.SetColor(fDC.Brush.Color);
    b.SetStyle(fDC.Brush.Style);
    fCanvas.SetBrush(b);
    fBrushSet = fDC.Brush;
  }
}

void TPlayer::PrepareText() {
  Prepare(false, true);
  if (!fFontSet || fFontSet->first != fDC.Font || fFontSet->second != fDC.TextColor) {
    TFont f;
    f.SetName(fDC.Font.Name);
    f.SetHeight(fDC.Font.Height);
    f.SetStyle(fDC.Font.Style);
    f.SetCharset(fDC.Font.Charset);
    f.SetColor(fDC.TextColor);
    fCanvas.SetFont(f);
    fFontSet.emplace(fDC.Font, fDC.TextColor);
  }
  fCanvas.SetTextAlign(fDC.TextAlign);
  fCanvas.SetBkMode(fDC.BkMode);
  fCanvas.SetBkColor(fDC.BkColor);
}

bool TPlayer::ReadPoints(TEmfReader& r, size_t off, uint32_t count, bool small, std::vector<TPoint>& pts) {
  if (!r.Has(off, count, small ? 4 : 8)) return false;
  pts.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    size_t at = off + size_t(i) * (small ? 4 : 8);
    pts[i] = small ? TPoint{r.I16(at), r.I16(at + 2)} : TPoint{r.I32(at), r.I32(at + 4)};
  }
  return r.Ok();
}

void TPlayer::DrawBeziers(const std::vector<TPoint>& pts) {
  std::vector<TPoint> line{pts[0]};
  for (size_t i = 1; i + 2 < pts.size(); i += 3) {
    const TPoint &p0 = line.back(), c1 = pts[i], c2 = pts[i + 1], p3 = pts[i + 2];
    TPoint start = p0;
    for (int k = 1; k <= 16; ++k) {
      double t = k / 16.0, u = 1 - t;
      double x = u * u * u * start.X + 3 * u * u * t * c1.X + 3 * u * t * t * c2.X + t * t * t * p3.X;
      double y = u * u * u * start.Y + 3 * u * u * t * c1.Y + 3 * u * t * t * c2.Y + t * t * t * p3.Y;
      line.push_back(TPoint{static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))});
    }
  }
  Prepare(true, false);
  fCanvas.Polyline(line);
}

void TPlayer::SetClipFromLogical(const TRect& r) {
  TXForm m = fDC.World.Then(Mapping());
  double xs[4] = {m.MapX(r.Left, r.Top), m.MapX(r.Right, r.Top), m.MapX(r.Left, r.Bottom), m.MapX(r.Right, r.Bottom)};
  double ys[4] = {m.MapY(r.Left, r.Top), m.MapY(r.Right, r.Top), m.MapY(r.Left, r.Bottom), m.MapY(r.Right, r.Bottom)};
  TClip c{*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4), *std::max_element(xs, xs + 4),
          *std::max_element(ys, ys + 4)};
  if (fDC.Clip) {
    c.L = std::max(c.L, fDC.Clip->L), c.T = std::max(c.T, fDC.Clip->T);
    c.R = std::min(c.R, fDC.Clip->R), c.B = std::min(c.B, fDC.Clip->B);
    if (c.R < c.L) c.R = c.L;
    if (c.B < c.T) c.B = c.T;
  }
  fDC.Clip = c;
}

void TPlayer::BlitImage(const TEmfRecord& rec, TEmfReader& r, int x, int y, int cx, int cy, int sx, int sy, int scx,
                        int scy, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits, uint32_t cbBits) {
  for (int v : {x, y, cx, cy, sx, sy, scx, scy})
    if (!InSpace(v)) return Note(rec, "coordinates out of range");
  std::string err;
  QImage img = DecodeDib(r, offBmi, cbBmi, offBits, cbBits, err);
  if (img.isNull()) return Note(rec, err);
  bool flipX = (cx < 0) != (scx < 0), flipY = (cy < 0) != (scy < 0);
  int ax = std::min(sx, sx + scx), ay = std::min(sy, sy + scy);
  QImage part = img.copy(ax, ay, std::abs(scx), std::abs(scy));
  if (flipX || flipY) part = part.mirrored(flipX, flipY);
  Prepare(false, false);
  fCanvas.DrawImage(TRect{std::min(x, x + cx), std::min(y, y + cy), std::max(x, x + cx), std::max(y, y + cy)}, part);
}

void TPlayer::Record(const TEmfRecord& rec) {
  TEmfReader r = rec.Reader();
  const TEmrInfo* info = FindEmrInfo(rec.Type);
  if (!info) return;  // unknown: skipped by its size
  if (rec.Size < info->MinSize)
    return Note(rec, "only " + std::to_string(rec.Size) + " bytes, needs " + std::to_string(info->MinSize));
  auto object = [&](uint32_t ih) -> TObject* {
    if (ih == 0 || ih >= fObjects.size()) {
      Note(rec, "object index " + std::to_string(ih) + " outside the picture's " + std::to_string(fObjects.size()) +
                    " handles");
      return nullptr;
    }
    return &fObjects[ih];
  };
  switch (rec.Type) {
    case EMR_EOF: fEnd = true; break;
    case EMR_SETMAPMODE: {
      uint32_t m = r.U32(8);
      if (m >= 1 && m <= 8) fDC.MapMode = static_cast<int>(m);
      break;
    }
    case EMR_SETWINDOWEXTEX: case EMR_SETVIEWPORTEXTEX: {
      int32_t cx = r.I32(8), cy = r.I32(12);
      if (cx == 0 || cy == 0) return Note(rec, "zero extent");
      if (rec.Type == EMR_SETWINDOWEXTEX)
        fDC.WinExtX = cx, fDC.WinExtY = cy;
      else
        fDC.VpExtX = cx, fDC.VpExtY = cy;
      break;
    }
    case EMR_SETWINDOWORGEX: fDC.WinOrgX = r.I32(8), fDC.WinOrgY = r.I32(12); break;
    case EMR_SETVIEWPORTORGEX: fDC.VpOrgX = r.I32(8), fDC.VpOrgY = r.I32(12); break;
    case EMR_SCALEVIEWPORTEXTEX: case EMR_SCALEWINDOWEXTEX: {
      int32_t xn = r.I32(8), xd = r.I32(12), yn = r.I32(16), yd = r.I32(20);
      if (xn == 0 || xd == 0 || yn == 0 || yd == 0) return Note(rec, "zero scale");
      double& ex = rec.Type == EMR_SCALEWINDOWEXTEX ? fDC.WinExtX : fDC.VpExtX;
      double& ey = rec.Type == EMR_SCALEWINDOWEXTEX ? fDC.WinExtY : fDC.VpExtY;
      ex = ex * xn / xd;
      ey = ey * yn / yd;
      break;
    }
    case EMR_SETWORLDTRANSFORM: case EMR_MODIFYWORLDTRANSFORM: {
      TXForm x{r.F32(8), r.F32(12), r.F32(16), r.F32(20), r.F32(24), r.F32(28)};
      for (double v : {x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy})
        if (!std::isfinite(v)) return Note(rec, "transform is not finite");
      if (rec.Type == EMR_SETWORLDTRANSFORM) {
        fDC.World = x;
        break;
      }
      switch (r.U32(32)) {
        case 1: fDC.World = TXForm{}; break;                    // MWT_IDENTITY
        case 2: fDC.World = x.Then(fDC.World); break;           // MWT_LEFTMULTIPLY
        case 3: fDC.World = fDC.World.Then(x); break;           // MWT_RIGHTMULTIPLY
        case 4: fDC.World = x; break;                           // MWT_SET
        default: return Note(rec, "unknown transform mode");
      }
      break;
    }
    case EMR_SETTEXTALIGN: fDC.TextAlign = r.U32(8); break;
    case EMR_SETBKMODE: {
      uint32_t m = r.U32(8);
      if (m == TRANSPARENT || m == OPAQUE) fDC.BkMode = static_cast<int>(m);
      break;
    }
    case EMR_SETTEXTCOLOR: fDC.TextColor = ColorRef(r.U32(8)); break;
    case EMR_SETBKCOLOR: fDC.BkColor = ColorRef(r.U32(8)); break;
    case EMR_MOVETOEX: fDC.Cur = TPoint{r.I32(8), r.I32(12)}; break;
    case EMR_SAVEDC:
      if (fSaved.size() >= kMaxSavedStates) return Note(rec, "too many saved states");
      fSaved.push_back(fDC);
      break;
    case EMR_RESTOREDC: {
      int32_t rel = r.I32(8);
      if (rel >= 0 || uint64_t(-int64_t(rel)) > fSaved.size()) return Note(rec, "no saved state " + std::to_string(rel));
      size_t keep = fSaved.size() - size_t(-int64_t(rel));
      fDC = fSaved[keep];
      fSaved.resize(keep);
      break;
    }
    case EMR_CREATEPEN: {
      TObject* o = object(r.U32(8));
      if (!o) return;
      o->Kind = TObject::kPen;
      o->Pen = TPenDesc{LogPenStyle(r.U32(12)), std::max(0, r.I32(16)), ColorRef(r.U32(24))};
      break;
    }
    case EMR_EXTCREATEPEN: {
      TObject* o = object(r.U32(8));
      if (!o) return;
      uint32_t style = r.U32(28);
      bool geometric = (style & 0xF0000) == 0x10000;
      o->Kind = TObject::kPen;
      o->Pen = TPenDesc{LogPenStyle(style), geometric ? std::max(0, r.I32(32)) : 0, ColorRef(r.U32(40))};
      if (r.U32(36) == 1) o->Pen.Style = psClear;  // BS_NULL
      break;
    }
    case EMR_CREATEBRUSHINDIRECT: {
      TObject* o = object(r.U32(8));
      if (!o) return;
      o->Kind = TObject::kBrush;
      o->Brush = LogBrush(r.U32(12), ColorRef(r.U32(16)), r.U32(20));
      break;
    }
    case EMR_CREATEMONOBRUSH: case EMR_CREATEDIBPATTERNBRUSHPT: {
      // Pattern brushes paint as their average grey.
      TObject* o = object(r.U32(8));
      if (!o) return;
      o->Kind = TObject::kBrush;
      o->Brush = TBrushDesc{bsSolid, RGB(0x80, 0x80, 0x80)};
      break;
    }
    case EMR_EXTCREATEFONTINDIRECTW: {
      TObject* o = object(r.U32(8));
      if (!o) return;
      TFontDesc f;
      f.Height = r.I32(12);
      int32_t weight = r.I32(28);
      f.Style = 0;
      if (weight >= 600) f.Style |= FontStyleBit(fsBold);
      if (r.U8(32)) f.Style |= FontStyleBit(fsItalic);
      if (r.U8(33)) f.Style |= FontStyleBit(fsUnderline);
      if (r.U8(34)) f.Style |= FontStyleBit(fsStrikeOut);
      f.Charset = r.U8(35);
      std::u16string face;
      for (size_t i = 0; i < 32; ++i) {
        char16_t c = static_cast<char16_t>(r.U16(40 + 2 * i));
        if (!c) break;
        face.push_back(c);
      }
      f.Name = Utf16ToUtf8(face);
      o->Kind = TObject::kFont;
      o->Font = f;
      break;
    }
    case EMR_SELECTOBJECT: {
      uint32_t ih = r.U32(8);
      const TObject* o = nullptr;
      if (ih & kEmfStockObject) {
        o = StockObject(ih & ~kEmfStockObject);
      } else if (ih < fObjects.size()) {
        o = &fObjects[ih];
      }
      if (!o) break;  // a palette or an object that is gone: nothing to select
      if (o->Kind == TObject::kPen) fDC.Pen = o->Pen;
      if (o->Kind == TObject::kBrush) fDC.Brush = o->Brush;
      if (o->Kind == TObject::kFont) fDC.Font = o->Font;
      break;
    }
    case EMR_DELETEOBJECT: {
      uint32_t ih = r.U32(8);
      if (ih > 0 && ih < fObjects.size()) fObjects[ih] = TObject{};
      break;
    }
    case EMR_RECTANGLE: case EMR_ELLIPSE: case EMR_ROUNDRECT: {
      TRect b = r.RectL(8);
      bool corners = rec.Type == EMR_ROUNDRECT;
      if (!InSpace(b) || (corners && (!InSpace(r.I32(24)) || !InSpace(r.I32(28)))))
        return Note(rec, "coordinates out of range");
      Prepare(true, true);
      if (rec.Type == EMR_RECTANGLE) fCanvas.Rectangle(b);
      else if (rec.Type == EMR_ELLIPSE) fCanvas.Ellipse(b.Left, b.Top, b.Right, b.Bottom);
      else fCanvas.RoundRect(b.Left, b.Top, b.Right, b.Bottom, r.I32(24), r.I32(28));
      break;
    }
    case EMR_LINETO: {
      TPoint p{r.I32(8), r.I32(12)};
      if (!InSpace(p.X) || !InSpace(p.Y) || !InSpace(fDC.Cur.X) || !InSpace(fDC.Cur.Y))
        return Note(rec, "coordinates out of range");
      Prepare(true, false);
      if (fCanvas.PenPos() != fDC.Cur) fCanvas.MoveTo(fDC.Cur.X, fDC.Cur.Y);
      fCanvas.LineTo(p.X, p.Y);
      fDC.Cur = p;
      break;
    }
    case EMR_POLYLINE: case EMR_POLYLINE16: case EMR_POLYGON: case EMR_POLYGON16:
    case EMR_POLYLINETO: case EMR_POLYLINETO16: case EMR_POLYBEZIER: case EMR_POLYBEZIER16:
    case EMR_POLYBEZIERTO: case EMR_POLYBEZIERTO16: {
      bool small = rec.Type >= EMR_POLYBEZIER16;
      std::vector<TPoint> pts;
      if (!ReadPoints(r, 28, r.U32(24), small, pts)) return Note(rec, "point count runs past the record");
      if (!InSpace(pts) || !InSpace(fDC.Cur.X) || !InSpace(fDC.Cur.Y)) return Note(rec, "coordinates out of range");
      bool to = rec.Type == EMR_POLYLINETO || rec.Type == EMR_POLYLINETO16 || rec.Type == EMR_POLYBEZIERTO ||
                rec.Type == EMR_POLYBEZIERTO16;
      if (to) {
        if (pts.empty()) break;
        pts.insert(pts.begin(), fDC.Cur);
        fDC.Cur = pts.back();
      }
      if (pts.size() < 2) break;
      if (rec.Type == EMR_POLYGON || rec.Type == EMR_POLYGON16) {
        Prepare(true, true);
        fCanvas.Polygon(pts);
      } else if (rec.Type == EMR_POLYBEZIER || rec.Type == EMR_POLYBEZIER16 || rec.Type == EMR_POLYBEZIERTO ||
                 rec.Type == EMR_POLYBEZIERTO16) {
        DrawBeziers(pts);
      } else {
        Prepare(true, false);
        fCanvas.Polyline(pts);
      }
      break;
    }
    case EMR_POLYPOLYLINE: case EMR_POLYPOLYLINE16: case EMR_POLYPOLYGON: case EMR_POLYPOLYGON16: {
      bool small = rec.Type == EMR_POLYPOLYLINE16 || rec.Type == EMR_POLYPOLYGON16;
      uint32_t nPolys = r.U32(24), cpts = r.U32(28);
      if (!r.Has(32, nPolys, 4)) return Note(rec, "polygon count runs past the record");
      uint64_t sum = 0;
      for (uint32_t i = 0; i < nPolys; ++i) sum += r.U32(32 + 4 * size_t(i));
      if (sum != cpts) return Note(rec, "polygon sizes do not add up to the point count");
      std::vector<TPoint> all;
      if (!ReadPoints(r, 32 + 4 * size_t(nPolys), cpts, small, all)) return Note(rec, "points run past the record");
      if (!InSpace(all)) return Note(rec, "coordinates out of range");
      bool polygon = rec.Type == EMR_POLYPOLYGON || rec.Type == EMR_POLYPOLYGON16;
      Prepare(true, polygon);
      size_t at = 0;
      for (uint32_t i = 0; i < nPolys; ++i) {
        uint32_t n = r.U32(32 + 4 * size_t(i));
        std::vector<TPoint> one(all.begin() + long(at), all.begin() + long(at + n));
        at += n;
        if (polygon) fCanvas.Polygon(one);
        else fCanvas.Polyline(one);
      }
      break;
    }
    case EMR_EXTTEXTOUTA: case EMR_EXTTEXTOUTW: {
      TEmfText t;
      std::string err;
      if (!DecodeTextRecord(rec, fDC.Font.Charset, t, &err)) {
        if (fError.empty()) fError = err;
        return;
      }
      if (!InSpace(t.Reference.X) || !InSpace(t.Reference.Y) || (t.HasRect && !InSpace(t.Rect)))
        return Note(rec, "coordinates out of range");
      PrepareText();
      // Text stays upright when a mapping mode turns the y axis up (the
      // compatible graphics mode): keep the reference point, drop the mirror.
      TXForm x = fCanvas.WorldTransform();
      if ((x.eM11 < 0 || x.eM22 < 0) && x.eM12 == 0 && x.eM21 == 0) {
        TXForm up{std::abs(x.eM11), 0, 0, std::abs(x.eM22), 0, 0};
        auto mapBack = [&](double lx, double ly, double& ux, double& uy) {
          ux = (x.MapX(lx, ly) - 0) / up.eM11;
          uy = (x.MapY(lx, ly) - 0) / up.eM22;
        };
        double rx, ry;
        mapBack(t.Reference.X, t.Reference.Y, rx, ry);
        up.eDx = (rx - std::round(rx)) * up.eM11;
        up.eDy = (ry - std::round(ry)) * up.eM22;
        int px = static_cast<int>(std::round(rx)), py = static_cast<int>(std::round(ry));
        if (t.HasRect) {
          double l, tp, r2, b;
          mapBack(t.Rect.Left, t.Rect.Top, l, tp);
          mapBack(t.Rect.Right, t.Rect.Bottom, r2, b);
          t.Rect = TRect{static_cast<int>(std::lround(std::min(l, r2))), static_cast<int>(std::lround(std::min(tp, b))),
                         static_cast<int>(std::lround(std::max(l, r2))), static_cast<int>(std::lround(std::max(tp, b)))};
        }
        fCanvas.SetWorldTransform(up);
        t.Reference = TPoint{px, py};
      }
      fCanvas.ExtTextOut(t.Reference.X, t.Reference.Y, t.Options & (ETO_OPAQUE | ETO_CLIPPED | ETO_RTLREADING),
                         t.HasRect ? &t.Rect : nullptr, t.Text);
      break;
    }
    case EMR_INTERSECTCLIPRECT: {
      TRect c = r.RectL(8);
      if (!InSpace(c)) return Note(rec, "coordinates out of range");
      SetClipFromLogical(c);
      break;
    }
    case EMR_EXTSELECTCLIPRGN: {
      uint32_t cb = r.U32(8), mode = r.U32(12);
      if (cb == 0) {
        if (mode == kRgnCopy) fDC.Clip.reset();
        break;
      }
      if (!r.Has(16, cb, 1) || cb < 32) return Note(rec, "region data outside the record");
      uint32_t n = r.U32(16 + 8);
      if (!r.Has(48, n, 16) || uint64_t(n) * 16 + 32 > cb) return Note(rec, "region rectangles outside the record");
      std::optional<TClip> u;
      for (uint32_t i = 0; i < n; ++i) {
        TRect q = r.RectL(48 + 16 * size_t(i));
        TClip c{double(q.Left), double(q.Top), double(q.Right), double(q.Bottom)};
        if (!u) u = c;
        else u = TClip{std::min(u->L, c.L), std::min(u->T, c.T), std::max(u->R, c.R), std::max(u->B, c.B)};
      }
      if (!u) u = TClip{0, 0, 0, 0};
      if (mode == kRgnCopy || !fDC.Clip) {
        if (mode == kRgnCopy || mode == kRgnAnd) fDC.Clip = u;
      } else if (mode == kRgnAnd) {
        TClip c{std::max(u->L, fDC.Clip->L), std::max(u->T, fDC.Clip->T), std::min(u->R, fDC.Clip->R),
                std::min(u->B, fDC.Clip->B)};
        if (c.R < c.L) c.R = c.L;
        if (c.B < c.T) c.B = c.T;
        fDC.Clip = c;
      } else if (mode == kRgnOr) {
        fDC.Clip = TClip{std::min(u->L, fDC.Clip->L), std::min(u->T, fDC.Clip->T), std::max(u->R, fDC.Clip->R),
                         std::max(u->B, fDC.Clip->B)};
      }
      break;
    }
    case EMR_STRETCHDIBITS: {
      int x = r.I32(24), y = r.I32(28), sx = r.I32(32), sy = r.I32(36), scx = r.I32(40), scy = r.I32(44);
      uint32_t offBmi = r.U32(48), cbBmi = r.U32(52), offBits = r.U32(56), cbBits = r.U32(60);
      int cx = r.I32(72), cy = r.I32(76);
      if (cbBmi == 0) break;
      BlitImage(rec, r, x, y, cx, cy, sx, sy, scx, scy, offBmi, cbBmi, offBits, cbBits);
      break;
    }
    case EMR_BITBLT: case EMR_STRETCHBLT: {
      int x = r.I32(24), y = r.I32(28), cx = r.I32(32), cy = r.I32(36);
      uint32_t rop = r.U32(40);
      int sx = r.I32(44), sy = r.I32(48);
      uint32_t offBmi = r.U32(84), cbBmi = r.U32(88), offBits = r.U32(92), cbBits = r.U32(96);
      int scx = cx, scy = cy;
      if (rec.Type == EMR_STRETCHBLT) scx = r.I32(100), scy = r.I32(104);
      if (cbBmi == 0) {
        // No source: a pattern or constant fill of the destination.
        TBrushDesc keep = fDC.Brush;
        if (rop == kBlackness) fDC.Brush = {bsSolid, clBlack};
        else if (rop == kWhiteness) fDC.Brush = {bsSolid, clWhite};
        else if (rop != kPatCopy) break;
        for (int v : {x, y, cx, cy})
          if (!InSpace(v)) return Note(rec, "coordinates out of range");
        Prepare(false, true);
        fCanvas.FillRect(TRect{std::min(x, x + cx), std::min(y, y + cy), std::max(x, x + cx), std::max(y, y + cy)});
        fDC.Brush = keep;
        break;
      }
      BlitImage(rec, r, x, y, cx, cy, sx, sy, scx, scy, offBmi, cbBmi, offBits, cbBits);
      break;
    }
    default: break;  // known, without effect on the picture (comments, colour management ...)
  }
  if (!r.Ok()) Note(rec, "fields run past the record's " + std::to_string(rec.Size) + " bytes");
}

}  // namespace

std::string PlayEnhMetafile(const uint8_t* data, size_t size, TCanvas& canvas, const TRect& dest) {
  return TPlayer(data, size, canvas, dest).Play();
}
