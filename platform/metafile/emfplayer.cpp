#include "platform/metafile/emfplayer.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/metafile/emfwalker.h"

namespace {

constexpr int64_t kMaxBitmapPixels = 16 * 1024 * 1024;
constexpr uint32_t kPatCopy = 0x00F00021, kBlackness = 0x00000042, kWhiteness = 0x00FF0062;
constexpr uint32_t kBiJpeg = 4, kBiPng = 5;

// A device-independent bitmap of a record, or a null image with `error` set.
// JPEG and PNG bitmaps also leave their bytes in `coded`.
QImage DecodeDib(TEmfReader& r, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits, uint32_t cbBits,
                 std::string& error, TCodedImage& coded) {
  if (cbBmi < emr_BITMAPINFOHEADER::kSize || !r.Has(offBmi, cbBmi, 1)) return error = "bitmap header outside the record", QImage();
  if (!r.Has(offBits, cbBits, 1)) return error = "bitmap bits outside the record", QImage();
  namespace bmi = emr_BITMAPINFOHEADER;
  TEmfReader b(r.Data() + offBmi, cbBmi);
  uint32_t biSize = b.Get(bmi::biSize);
  int32_t w = b.Get(bmi::biWidth), h = b.Get(bmi::biHeight);
  uint16_t bpp = b.Get(bmi::biBitCount);
  uint32_t comp = b.Get(bmi::biCompression), clrUsed = b.Get(bmi::biClrUsed);
  if (biSize < bmi::kSize || biSize > cbBmi) return error = "bad bitmap header size", QImage();
  if (w <= 0 || h == 0 || h == INT32_MIN || int64_t(w) * std::abs(int64_t(h)) > kMaxBitmapPixels)
    return error = "bad bitmap size", QImage();
  if (comp == kBiJpeg || comp == kBiPng) {
    if (h < 0) return error = "bad bitmap size", QImage();
    const uint32_t size = b.Get(bmi::biSizeImage) ? std::min(b.Get(bmi::biSizeImage), cbBits) : cbBits;
    if (!b.Ok()) return error = "bitmap header cut short", QImage();
    const char* format = comp == kBiJpeg ? "JPEG" : "PNG";
    QImage img = QImage::fromData(r.Data() + offBits, static_cast<int>(size), comp == kBiJpeg ? "jpeg" : "png");
    if (img.isNull()) return error = std::string("bitmap is no ") + format + " picture", QImage();
    if (img.width() != w || img.height() != h) return error = std::string(format) + " picture of another size than its header", QImage();
    coded = TCodedImage{comp == kBiJpeg ? icJpeg : icPng, r.Data() + offBits, size};
    return img;
  }
  bool topDown = h < 0;
  int height = static_cast<int>(std::abs(int64_t(h)));
  if (!(bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32))
    return error = "unsupported bitmap depth " + std::to_string(bpp), QImage();
  if (!(comp == 0 || (comp == 3 && (bpp == 16 || bpp == 32))))
    return error = "unsupported bitmap compression " + std::to_string(comp), QImage();
  uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
  if (bpp == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  if (comp == 3) {
    // The masks follow the 40-byte header (or sit in a larger one).
    for (int i = 0; i < 3; ++i) masks[i] = b.U32At(bmi::kSize + 4 * size_t(i));
  }
  std::vector<QRgb> palette;
  if (bpp <= 8) {
    uint32_t n = clrUsed ? clrUsed : (1u << bpp);
    if (n > 256) return error = "bitmap palette too large", QImage();
    size_t at = biSize + (comp == 3 ? 12 : 0);
    if (!b.Has(at, n, 4)) return error = "bitmap palette outside its header", QImage();
    for (uint32_t i = 0; i < n; ++i) palette.push_back(qRgb(b.U8At(at + 4 * i + 2), b.U8At(at + 4 * i + 1), b.U8At(at + 4 * i)));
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

// Plays records onto a canvas: the walker keeps the state, the handlers here draw.
class TPlayer : public TEmfWalker {
 public:
  TPlayer(const uint8_t* data, size_t size, TCanvas& canvas, const TRect& dest)
      : TEmfWalker(data, size), fCanvas(canvas), fDest(dest) {}
  std::string Play();

 private:
  using THandler = void (TPlayer::*)(const TEmfRecord&, TEmfReader&);
  static const std::vector<THandler>& Handlers();
  bool OnHeader() override;
  void OnRecord(const TEmfRecord& rec, TEmfReader& r) override;

  void OnBox(const TEmfRecord& rec, TEmfReader& r);
  void OnLineTo(const TEmfRecord& rec, TEmfReader& r);
  void OnPoly(const TEmfRecord& rec, TEmfReader& r);
  void OnPolyPoly(const TEmfRecord& rec, TEmfReader& r);
  void OnText(const TEmfRecord& rec, TEmfReader& r);
  void OnStretchDIBits(const TEmfRecord& rec, TEmfReader& r);
  void OnBitBlt(const TEmfRecord& rec, TEmfReader& r);

  void Prepare(bool pen, bool brush);
  void PrepareText();
  void ApplyClip();
  void DrawBeziers(const std::vector<TPoint>& pts);
  void BlitImage(const TEmfRecord& rec, TEmfReader& r, int x, int y, int cx, int cy, int sx, int sy, int scx,
                 int scy, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits, uint32_t cbBits);

  TCanvas& fCanvas;
  TRect fDest;
  TXForm fStretch;   // reference-device pixels -> canvas coordinates
  TXForm fOuter;     // the canvas's own transform at the start
  int fLevel = 0;    // the canvas save that holds the clip
  std::optional<TEmfClip> fApplied;
  // What was last handed to the canvas, which keeps it until told otherwise.
  std::optional<TEmfPen> fPenSet;
  std::optional<TEmfBrush> fBrushSet;
  std::optional<std::pair<TEmfFont, TColor>> fFontSet;  // with the text colour
};

const std::vector<TPlayer::THandler>& TPlayer::Handlers() {
  static const std::vector<THandler> table = [] {
    std::vector<THandler> t(EMR_SETICMMODE + 1, nullptr);
    auto on = [&t](std::initializer_list<uint32_t> types, THandler h) {
      for (uint32_t type : types) t[type] = h;
    };
    on({EMR_RECTANGLE, EMR_ELLIPSE, EMR_ROUNDRECT}, &TPlayer::OnBox);
    on({EMR_LINETO}, &TPlayer::OnLineTo);
    on({EMR_POLYLINE, EMR_POLYLINE16, EMR_POLYGON, EMR_POLYGON16, EMR_POLYLINETO, EMR_POLYLINETO16, EMR_POLYBEZIER,
        EMR_POLYBEZIER16, EMR_POLYBEZIERTO, EMR_POLYBEZIERTO16},
       &TPlayer::OnPoly);
    on({EMR_POLYPOLYLINE, EMR_POLYPOLYLINE16, EMR_POLYPOLYGON, EMR_POLYPOLYGON16}, &TPlayer::OnPolyPoly);
    on({EMR_EXTTEXTOUTA, EMR_EXTTEXTOUTW}, &TPlayer::OnText);
    on({EMR_STRETCHDIBITS}, &TPlayer::OnStretchDIBits);
    on({EMR_BITBLT, EMR_STRETCHBLT}, &TPlayer::OnBitBlt);
    return t;
  }();
  return table;
}

std::string TPlayer::Play() {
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
  std::string damage = Walk();
  restore.level = fLevel;
  return damage;
}

bool TPlayer::OnHeader() {
  const TEmfHeader& h = Header();
  double devX = h.Device.cx > 0 && h.Millimeters.cx > 0 ? double(h.Device.cx) / (h.Millimeters.cx * 100.0) : 96 / 2540.0;
  double devY = h.Device.cy > 0 && h.Millimeters.cy > 0 ? double(h.Device.cy) / (h.Millimeters.cy * 100.0) : 96 / 2540.0;
  double fl = h.Frame.Left * devX, ft = h.Frame.Top * devY, fr = h.Frame.Right * devX, fb = h.Frame.Bottom * devY;
  // 0.01 mm cannot hold whole pixels; a frame edge within one unit of a whole
  // reference pixel is taken to be on it, so pages play back without drift.
  auto snap = [](double v, double unit) { return std::abs(v - std::round(v)) <= unit ? std::round(v) : v; };
  fl = snap(fl, devX), fr = snap(fr, devX), ft = snap(ft, devY), fb = snap(fb, devY);
  if (!(fr > fl && fb > ft)) {
    fl = h.Bounds.Left, ft = h.Bounds.Top, fr = h.Bounds.Right + 1.0, fb = h.Bounds.Bottom + 1.0;
    if (!(fr > fl && fb > ft)) return false;  // nothing to place
  }
  double sx = fDest.Width() / (fr - fl), sy = fDest.Height() / (fb - ft);
  fStretch = TXForm{sx, 0, 0, sy, fDest.Left - fl * sx, fDest.Top - ft * sy};
  return true;
}

void TPlayer::OnRecord(const TEmfRecord& rec, TEmfReader& r) {
  const std::vector<THandler>& handlers = Handlers();
  // The rest the table lists have no effect on the picture (comments, colour management ...).
  if (rec.Type < handlers.size() && handlers[rec.Type]) (this->*handlers[rec.Type])(rec, r);
}

void TPlayer::ApplyClip() {
  if (DC().Clip == fApplied) return;
  fCanvas.RestoreDC(fLevel);
  fLevel = fCanvas.SaveDC();
  if (DC().Clip) {
    fCanvas.SetWorldTransform(fStretch.Then(fOuter));
    const TEmfClip& c = *DC().Clip;
    auto edge = [](double v) { return static_cast<int>(std::clamp(v, -1e9, 1e9)); };
    fCanvas.IntersectClipRect(
        TRect{edge(std::floor(c.L)), edge(std::floor(c.T)), edge(std::ceil(c.R)), edge(std::ceil(c.B))});
  }
  fApplied = DC().Clip;
}

void TPlayer::Prepare(bool pen, bool brush) {
  ApplyClip();
  fCanvas.SetWorldTransform(DC().World.Then(Mapping()).Then(fStretch).Then(fOuter));
  if (pen && fPenSet != DC().Pen) {
    TPen p;
    p.SetColor(DC().Pen.Color);
    p.SetWidth(DC().Pen.Width);
    p.SetStyle(DC().Pen.Style);
    fCanvas.SetPen(p);
    fPenSet = DC().Pen;
  }
  if (brush && fBrushSet != DC().Brush) {
    TBrush b;
    b.SetColor(DC().Brush.Color);
    b.SetStyle(DC().Brush.Style);
    fCanvas.SetBrush(b);
    fBrushSet = DC().Brush;
  }
}

void TPlayer::PrepareText() {
  Prepare(false, true);
  if (!fFontSet || fFontSet->first != DC().Font || fFontSet->second != DC().TextColor) {
    TFont f;
    f.SetName(DC().Font.Name);
    f.SetHeight(DC().Font.Height);
    f.SetStyle(DC().Font.Style);
    f.SetCharset(DC().Font.Charset);
    f.SetColor(DC().TextColor);
    fCanvas.SetFont(f);
    fFontSet.emplace(DC().Font, DC().TextColor);
  }
  fCanvas.SetTextAlign(DC().TextAlign);
  fCanvas.SetBkMode(DC().BkMode);
  fCanvas.SetBkColor(DC().BkColor);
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

void TPlayer::BlitImage(const TEmfRecord& rec, TEmfReader& r, int x, int y, int cx, int cy, int sx, int sy, int scx,
                        int scy, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits, uint32_t cbBits) {
  for (int v : {x, y, cx, cy, sx, sy, scx, scy})
    if (!EmfInSpace(v)) return Note(rec, "coordinates out of range");
  std::string err;
  TCodedImage coded;
  QImage img = DecodeDib(r, offBmi, cbBmi, offBits, cbBits, err, coded);
  if (img.isNull()) return Note(rec, err);
  bool flipX = (cx < 0) != (scx < 0), flipY = (cy < 0) != (scy < 0);
  int ax = std::min(sx, sx + scx), ay = std::min(sy, sy + scy);
  const TRect dest{std::min(x, x + cx), std::min(y, y + cy), std::max(x, x + cx), std::max(y, y + cy)};
  Prepare(false, false);
  // The whole picture, the right way round, goes on with its own bytes.
  if (coded.Coding != icNone && !flipX && !flipY && ax == 0 && ay == 0 && std::abs(scx) == img.width() &&
      std::abs(scy) == img.height())
    return fCanvas.DrawImage(dest, img, coded);
  QImage part = img.copy(ax, ay, std::abs(scx), std::abs(scy));
  if (flipX || flipY) part = part.mirrored(flipX, flipY);
  fCanvas.DrawImage(dest, part);
}

void TPlayer::OnBox(const TEmfRecord& rec, TEmfReader& r) {
  // Rectangle, ellipse and rounded rectangle share their box.
  TRect b = r.Get(emr_ROUNDRECT::rclBox);
  bool corners = rec.Type == EMR_ROUNDRECT;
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
  if (fCanvas.PenPos() != cur) fCanvas.MoveTo(cur.X, cur.Y);
  fCanvas.LineTo(p.X, p.Y);
}

void TPlayer::OnPoly(const TEmfRecord& rec, TEmfReader& r) {
  // The family shares the layout of EMR_POLYLINE; the short forms hold 16-bit points.
  const bool small = rec.Type >= EMR_POLYBEZIER16;
  std::vector<TPoint> pts;
  if (!ReadPoints(r, emr_POLYLINE::apt.Offset, r.Get(emr_POLYLINE::cptl), small ? TEmrKind::PointS : TEmrKind::PointL,
                  pts))
    return Note(rec, "point count runs past the record");
  const TPoint cur = DC().Cur;
  if (!EmfInSpace(pts) || !EmfInSpace(cur.X) || !EmfInSpace(cur.Y)) return Note(rec, "coordinates out of range");
  const bool to = rec.Type == EMR_POLYLINETO || rec.Type == EMR_POLYLINETO16 || rec.Type == EMR_POLYBEZIERTO ||
                  rec.Type == EMR_POLYBEZIERTO16;
  if (to) {
    if (pts.empty()) return;
    pts.insert(pts.begin(), cur);
  }
  if (pts.size() < 2) return;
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
}

void TPlayer::OnPolyPoly(const TEmfRecord& rec, TEmfReader& r) {
  namespace f = emr_POLYPOLYLINE;  // the family's layout
  const bool small = rec.Type == EMR_POLYPOLYLINE16 || rec.Type == EMR_POLYPOLYGON16;
  const uint32_t nPolys = r.Get(f::nPolys), cpts = r.Get(f::cptl);
  const size_t counts = f::aPolyCounts.Offset;
  if (!r.Has(counts, nPolys, 4)) return Note(rec, "polygon count runs past the record");
  uint64_t sum = 0;
  for (uint32_t i = 0; i < nPolys; ++i) sum += r.U32At(counts + 4 * size_t(i));
  if (sum != cpts) return Note(rec, "polygon sizes do not add up to the point count");
  std::vector<TPoint> all;
  if (!ReadPoints(r, counts + 4 * size_t(nPolys), cpts, small ? TEmrKind::PointS : TEmrKind::PointL, all))
    return Note(rec, "points run past the record");
  if (!EmfInSpace(all)) return Note(rec, "coordinates out of range");
  const bool polygon = rec.Type == EMR_POLYPOLYGON || rec.Type == EMR_POLYPOLYGON16;
  Prepare(true, polygon);
  size_t at = 0;
  for (uint32_t i = 0; i < nPolys; ++i) {
    uint32_t n = r.U32At(counts + 4 * size_t(i));
    std::vector<TPoint> one(all.begin() + long(at), all.begin() + long(at + n));
    at += n;
    if (polygon) fCanvas.Polygon(one);
    else fCanvas.Polyline(one);
  }
}

void TPlayer::OnText(const TEmfRecord& rec, TEmfReader&) {
  TEmfText t;
  std::string err;
  if (!DecodeTextRecord(rec, DC().Font.Charset, t, &err)) return Note(rec, err);
  if (!EmfInSpace(t.Reference.X) || !EmfInSpace(t.Reference.Y) || (t.HasRect && !EmfInSpace(t.Rect)))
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
}

void TPlayer::OnStretchDIBits(const TEmfRecord& rec, TEmfReader& r) {
  namespace f = emr_STRETCHDIBITS;
  const uint32_t cbBmi = r.Get(f::cbBmiSrc);
  if (cbBmi == 0) return;
  BlitImage(rec, r, r.Get(f::xDest), r.Get(f::yDest), r.Get(f::cxDest), r.Get(f::cyDest), r.Get(f::xSrc),
            r.Get(f::ySrc), r.Get(f::cxSrc), r.Get(f::cySrc), r.Get(f::offBmiSrc), cbBmi, r.Get(f::offBitsSrc),
            r.Get(f::cbBitsSrc));
}

void TPlayer::OnBitBlt(const TEmfRecord& rec, TEmfReader& r) {
  namespace f = emr_STRETCHBLT;  // BITBLT is its first part
  const int x = r.Get(f::xDest), y = r.Get(f::yDest), cx = r.Get(f::cxDest), cy = r.Get(f::cyDest);
  const uint32_t cbBmi = r.Get(f::cbBmiSrc);
  int scx = cx, scy = cy;
  if (rec.Type == EMR_STRETCHBLT) scx = r.Get(f::cxSrc), scy = r.Get(f::cySrc);
  if (cbBmi == 0) {
    // No source: a pattern or constant fill of the destination.
    const uint32_t rop = r.Get(f::dwRop);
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

std::string PlayEnhMetafile(const uint8_t* data, size_t size, TCanvas& canvas, const TRect& dest) {
  return TPlayer(data, size, canvas, dest).Play();
}
