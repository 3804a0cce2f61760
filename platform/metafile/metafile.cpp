#include "platform/metafile/metafile.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <istream>
#include <ostream>

#include "platform/graphics/fonts.h"
#include "platform/metafile/emfplayer.h"

namespace {

// The reference device: a 96 ppi screen whose pixel and millimetre sizes
// give exactly 96 pixels per inch (1920 px = 508 mm, 1440 px = 381 mm).
constexpr int kRefPixelsX = 1920, kRefPixelsY = 1440;
constexpr int kRefMillimetersX = 508, kRefMillimetersY = 381;
constexpr size_t kHeaderSize = 108;
constexpr uint32_t kRgnCopy = 5;
constexpr uint32_t kSrcCopy = 0x00CC0020;
// Beyond this a picture is taken to be damaged rather than read into memory.
constexpr uint32_t kMaxPictureBytes = 1u << 30;

bool SameGdiFont(const TFont& a, const TFont& b) {
  return a.Name() == b.Name() && a.Height() == b.Height() && a.Style() == b.Style() && a.Charset() == b.Charset() &&
         a.Pitch() == b.Pitch();
}

void ValidatePicture(const std::vector<uint8_t>& bytes) {
  TEmfHeader h = ReadEmfHeader(bytes.data(), bytes.size());
  TEmfRecordEnumerator e(bytes);
  TEmfRecord rec;
  while (e.Next(rec)) {
  }
  if (!e.Error().empty()) throw EMetafileError(e.Error());
  if (h.Bytes > bytes.size())
    throw EMetafileError("EMF truncated: the header says " + std::to_string(h.Bytes) + " bytes, " +
                         std::to_string(bytes.size()) + " are present");
}

int RoundToInt(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

// ---------------------------------------------------------------- TMetafile

void TMetafile::Clear() {
  fBytes.clear();
  fWidth = fHeight = 0;
  fMMWidth = fMMHeight = 0;
}

void TMetafile::SetBytes(std::vector<uint8_t> bytes) {
  ValidatePicture(bytes);
  TEmfHeader h = ReadEmfHeader(bytes.data(), bytes.size());
  int w = 0, hgt = 0;
  TRect f = h.Frame;
  if (f.Right > f.Left && f.Bottom > f.Top && h.Device.cx > 0 && h.Device.cy > 0 && h.Millimeters.cx > 0 &&
      h.Millimeters.cy > 0) {
    w = RoundToInt((double(f.Right) - f.Left) * h.Device.cx / (h.Millimeters.cx * 100.0));
    hgt = RoundToInt((double(f.Bottom) - f.Top) * h.Device.cy / (h.Millimeters.cy * 100.0));
  } else if (h.Bounds.Right >= h.Bounds.Left && h.Bounds.Bottom >= h.Bounds.Top) {
    w = static_cast<int>(std::min<int64_t>(int64_t(h.Bounds.Right) - h.Bounds.Left + 1, INT32_MAX));
    hgt = static_cast<int>(std::min<int64_t>(int64_t(h.Bounds.Bottom) - h.Bounds.Top + 1, INT32_MAX));
  }
  const bool framed = f.Right > f.Left && f.Bottom > f.Top;
  fBytes = std::move(bytes);
  fWidth = std::max(0, w);
  fHeight = std::max(0, hgt);
  fMMWidth = framed ? static_cast<int>(std::min<int64_t>(int64_t(f.Right) - f.Left, INT32_MAX)) : 0;
  fMMHeight = framed ? static_cast<int>(std::min<int64_t>(int64_t(f.Bottom) - f.Top, INT32_MAX)) : 0;
}

void TMetafile::SaveToStream(std::ostream& out) const {
  out.write(reinterpret_cast<const char*>(fBytes.data()), static_cast<std::streamsize>(fBytes.size()));
  if (!out) throw EMetafileError("EMF could not be written to the stream");
}

void TMetafile::LoadFromStream(std::istream& in) {
  std::vector<uint8_t> bytes(88);
  in.read(reinterpret_cast<char*>(bytes.data()), 88);
  if (in.gcount() != 88)
    throw EMetafileError("EMF truncated: the stream ends inside the header (" + std::to_string(in.gcount()) +
                         " of 88 bytes)");
  TEmfReader r(bytes.data(), bytes.size());
  if (r.U32(0) != EMR_HEADER || r.U32(40) != kEmfSignature)
    throw EMetafileError("not an EMF picture: the stream holds no EMF header");
  uint32_t total = r.U32(48);
  if (total < 88 || total > kMaxPictureBytes || total % 4 != 0)
    throw EMetafileError("EMF damaged: the header gives a picture size of " + std::to_string(total) + " bytes");
  // Read in pieces so that a size the stream does not hold costs no memory.
  while (bytes.size() < total) {
    size_t chunk = std::min<size_t>(total - bytes.size(), 1 << 20);
    size_t at = bytes.size();
    bytes.resize(at + chunk);
    in.read(reinterpret_cast<char*>(bytes.data() + at), static_cast<std::streamsize>(chunk));
    if (static_cast<size_t>(in.gcount()) != chunk)
      throw EMetafileError("EMF truncated: the header says " + std::to_string(total) + " bytes, the stream holds " +
                           std::to_string(at + static_cast<size_t>(in.gcount())));
  }
  SetBytes(std::move(bytes));
}

TEmfHeader TMetafile::Header() const {
  if (fBytes.empty()) return TEmfHeader{};
  return ReadEmfHeader(fBytes.data(), fBytes.size());
}

void TMetafile::Draw(TCanvas& canvas, const TRect& dest) const {
  std::string damage = Play(canvas, dest);
  if (!damage.empty()) throw EMetafileError(damage);
}

std::string TMetafile::Play(TCanvas& canvas, const TRect& dest) const {
  if (fBytes.empty()) return "";
  return PlayEnhMetafile(fBytes.data(), fBytes.size(), canvas, dest);
}

namespace {

// Keeps the canvas's state and draws nothing: playing onto it finds every
// fault the player meets, at no cost of pixels.
class TNullCanvas : public TCanvas {
 protected:
  void DoSelectFont(const TFont&) override {}
  void DoSelectPen(const TPen&) override {}
  void DoSelectBrush(const TBrush&) override {}
  void DoSetTextColor(TColor) override {}
  void DoSetBkColor(TColor) override {}
  void DoSetBkMode(int) override {}
  void DoSetTextAlign(uint32_t) override {}
  void DoTextOut(int, int, uint32_t, const TRect*, const std::string&) override {}
  TSize DoTextExtent(const std::string&) override { return TSize{0, 0}; }
  void DoRectangle(int, int, int, int) override {}
  void DoFillRect(const TRect&) override {}
  void DoEllipse(int, int, int, int) override {}
  void DoRoundRect(int, int, int, int, int, int) override {}
  void DoLineTo(int, int, int, int) override {}
  void DoPolyline(const std::vector<TPoint>&) override {}
  void DoPolygon(const std::vector<TPoint>&) override {}
  void DoDrawImage(const TRect&, const QImage&) override {}
  void DoIntersectClipRect(const TRect&) override {}
  void DoRemoveClip() override {}
  void DoSetWorldTransform(const TXForm&) override {}
  void DoSaveDC() override {}
  void DoRestoreDC(int) override {}
};

}  // namespace

std::string TMetafile::Damage() const {
  TNullCanvas canvas;
  return Play(canvas, TRect{0, 0, std::max(1, fWidth), std::max(1, fHeight)});
}

// ---------------------------------------------------------- TMetafileCanvas

TMetafileCanvas::TMetafileCanvas(TMetafile& target) : fTarget(&target), fData(kHeaderSize, 0), fRecords(1) {
  fSlots.push_back(true);
}

TMetafileCanvas::~TMetafileCanvas() { Finish(); }

size_t TMetafileCanvas::Begin(uint32_t type) {
  size_t start = fData.size();
  PutU32(fData, type);
  PutU32(fData, 0);
  return start;
}

void TMetafileCanvas::End(size_t start) {
  while (fData.size() % 4) fData.push_back(0);
  SetU32(fData, start + 4, static_cast<uint32_t>(fData.size() - start));
  ++fRecords;
}

uint32_t TMetafileCanvas::NewSlot() {
  for (uint32_t i = 1; i < fSlots.size(); ++i)
    if (!fSlots[i]) {
      fSlots[i] = true;
      return i;
    }
  fSlots.push_back(true);
  uint32_t slot = static_cast<uint32_t>(fSlots.size() - 1);
  fMaxSlot = std::max(fMaxSlot, slot);
  return slot;
}

bool TMetafileCanvas::InUse(uint32_t slot) const {
  if (fSel.Font == slot || fSel.Pen == slot || fSel.Brush == slot) return true;
  for (const TSelection& s : fSavedSel)
    if (s.Font == slot || s.Pen == slot || s.Brush == slot) return true;
  return false;
}

void TMetafileCanvas::Release(uint32_t slot) {
  // An object a saved state still holds is deleted when that state is dropped.
  if (slot == 0 || InUse(slot)) return;
  size_t at = Begin(EMR_DELETEOBJECT);
  PutU32(fData, slot);
  End(at);
  fSlots[slot] = false;
}

void TMetafileCanvas::Select(uint32_t& current, uint32_t slot) {
  size_t at = Begin(EMR_SELECTOBJECT);
  PutU32(fData, slot);
  End(at);
  uint32_t old = current;
  current = slot;
  Release(old);
}

void TMetafileCanvas::AddBounds(double l, double t, double r, double b) {
  const TXForm& x = WorldTransform();
  if (!x.IsIdentity()) {
    double xs[4] = {x.MapX(l, t), x.MapX(r, t), x.MapX(l, b), x.MapX(r, b)};
    double ys[4] = {x.MapY(l, t), x.MapY(r, t), x.MapY(l, b), x.MapY(r, b)};
    l = *std::min_element(xs, xs + 4);
    r = *std::max_element(xs, xs + 4);
    t = *std::min_element(ys, ys + 4);
    b = *std::max_element(ys, ys + 4);
  }
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  if (!fHaveBounds) {
    fBL = l, fBT = t, fBR = r, fBB = b;
    fHaveBounds = true;
  } else {
    fBL = std::min(fBL, l), fBT = std::min(fBT, t), fBR = std::max(fBR, r), fBB = std::max(fBB, b);
  }
}

void TMetafileCanvas::PutRect(int l, int t, int r, int b) {
  PutI32(fData, l);
  PutI32(fData, t);
  PutI32(fData, r);
  PutI32(fData, b);
}

void TMetafileCanvas::DoSelectFont(const TFont& font) {
  if (fFinished) return;
  if (fSelFont && fSel.Font && SameGdiFont(*fSelFont, font)) return;
  uint32_t slot = NewSlot();
  size_t at = Begin(EMR_EXTCREATEFONTINDIRECTW);
  PutU32(fData, slot);
  // LOGFONTW
  PutI32(fData, font.Height());
  PutI32(fData, 0);  // width: the font's own
  PutI32(fData, 0);  // escapement
  PutI32(fData, 0);  // orientation
  PutI32(fData, (font.Style() & FontStyleBit(fsBold)) ? 700 : 400);
  fData.push_back((font.Style() & FontStyleBit(fsItalic)) ? 1 : 0);
  fData.push_back((font.Style() & FontStyleBit(fsUnderline)) ? 1 : 0);
  fData.push_back((font.Style() & FontStyleBit(fsStrikeOut)) ? 1 : 0);
  fData.push_back(font.Charset());
  fData.push_back(0);  // OUT_DEFAULT_PRECIS
  fData.push_back(0);  // CLIP_DEFAULT_PRECIS
  fData.push_back(0);  // DEFAULT_QUALITY
  fData.push_back(font.Pitch() == fpFixed ? 1 : font.Pitch() == fpVariable ? 2 : 0);
  // The face name the template gave, not the substitute: other readers map it themselves.
  std::u16string face = Utf8ToUtf16(font.Name());
  if (face.size() > 31) face.resize(31);
  face.resize(32, u'\0');
  for (char16_t c : face) PutU16(fData, c);
  // The rest of LOGFONTPANOSE (full name, style, version ... panose), left empty.
  fData.resize(fData.size() + 320 - 92, 0);
  End(at);
  Select(fSel.Font, slot);
  fSelFont = std::make_unique<TFont>();
  fSelFont->Assign(font);
}

void TMetafileCanvas::DoSelectPen(const TPen& pen) {
  if (fFinished) return;
  if (fSelPen && fSel.Pen && *fSelPen == pen) return;
  uint32_t slot = NewSlot();
  size_t at = Begin(EMR_CREATEPEN);
  PutU32(fData, slot);
  static const uint32_t styles[] = {0, 1, 2, 3, 4, 5, 6};  // PS_SOLID ... PS_INSIDEFRAME
  PutU32(fData, styles[std::min<int>(pen.Style(), 6)]);
  PutI32(fData, pen.Width());
  PutI32(fData, 0);
  PutU32(fData, static_cast<uint32_t>(ColorToRGB(pen.Color())) & 0xFFFFFF);
  End(at);
  Select(fSel.Pen, slot);
  fSelPen = std::make_unique<TPen>();
  fSelPen->Assign(pen);
}

void TMetafileCanvas::DoSelectBrush(const TBrush& brush) {
  if (fFinished) return;
  if (fSelBrush && fSel.Brush && *fSelBrush == brush) return;
  uint32_t slot = NewSlot();
  size_t at = Begin(EMR_CREATEBRUSHINDIRECT);
  PutU32(fData, slot);
  uint32_t style = 0, hatch = 0;  // BS_SOLID
  switch (brush.Style()) {
    case bsSolid: break;
    case bsClear: style = 1; break;  // BS_NULL
    case bsHorizontal: style = 2, hatch = 0; break;
    case bsVertical: style = 2, hatch = 1; break;
    case bsFDiagonal: style = 2, hatch = 2; break;
    case bsBDiagonal: style = 2, hatch = 3; break;
    case bsCross: style = 2, hatch = 4; break;
    case bsDiagCross: style = 2, hatch = 5; break;
  }
  PutU32(fData, style);
  PutU32(fData, static_cast<uint32_t>(ColorToRGB(brush.Color())) & 0xFFFFFF);
  PutU32(fData, hatch);
  End(at);
  Select(fSel.Brush, slot);
  fSelBrush = std::make_unique<TBrush>();
  fSelBrush->Assign(brush);
}

#define BV_SIMPLE_RECORD(Method, Type, Arg, Value) \
  void TMetafileCanvas::Method(Arg) {              \
    if (fFinished) return;                         \
    size_t at = Begin(Type);                       \
    PutU32(fData, Value);                          \
    End(at);                                       \
  }
BV_SIMPLE_RECORD(DoSetTextColor, EMR_SETTEXTCOLOR, TColor c, static_cast<uint32_t>(c) & 0xFFFFFF)
BV_SIMPLE_RECORD(DoSetBkColor, EMR_SETBKCOLOR, TColor c, static_cast<uint32_t>(c) & 0xFFFFFF)
BV_SIMPLE_RECORD(DoSetBkMode, EMR_SETBKMODE, int mode, static_cast<uint32_t>(mode))
BV_SIMPLE_RECORD(DoSetTextAlign, EMR_SETTEXTALIGN, uint32_t flags, flags)
#undef BV_SIMPLE_RECORD

void TMetafileCanvas::DoMoveTo(int x, int y) {
  if (fFinished) return;
  size_t at = Begin(EMR_MOVETOEX);
  PutI32(fData, x);
  PutI32(fData, y);
  End(at);
}

void TMetafileCanvas::DoTextOut(int x, int y, uint32_t options, const TRect* rect, const std::string& text) {
  if (fFinished) return;
  std::u16string u = Utf8ToUtf16(text);
  const TFontMetrics& fm = Metrics();
  std::vector<double> adv = fm.Advances(u);
  std::vector<int32_t> dx(u.size());
  double cum = 0;
  long prev = 0;
  for (size_t i = 0; i < u.size(); ++i) {
    cum += adv[i];
    long now = std::lround(cum);
    dx[i] = static_cast<int32_t>(now - prev);
    prev = now;
  }
  TTextPlacement p = PlaceText(x, y, TextAlign(), cum, fm.Ascent(), fm.Descent());
  int bl = static_cast<int>(std::floor(p.Left)), bt = static_cast<int>(std::floor(p.Baseline - p.Ascent));
  int br = static_cast<int>(std::ceil(p.Left + p.Width)) - 1, bb = static_cast<int>(std::ceil(p.Baseline + p.Descent)) - 1;
  if (!u.empty()) AddBounds(bl, bt, br, bb);
  if (rect && (options & ETO_OPAQUE)) AddBounds(rect->Left, rect->Top, rect->Right - 1, rect->Bottom - 1);

  size_t at = Begin(EMR_EXTTEXTOUTW);
  PutRect(bl, bt, br, bb);
  PutU32(fData, 1);  // GM_COMPATIBLE
  PutF32(fData, 0);
  PutF32(fData, 0);
  // EMRTEXT
  PutI32(fData, x);
  PutI32(fData, y);
  PutU32(fData, static_cast<uint32_t>(u.size()));
  uint32_t offString = 76;
  uint32_t offDx = offString + static_cast<uint32_t>((u.size() * 2 + 3) / 4 * 4);
  PutU32(fData, offString);
  PutU32(fData, options);
  if (rect)
    PutRect(rect->Left, rect->Top, rect->Right, rect->Bottom);
  else
    PutRect(0, 0, -1, -1);
  PutU32(fData, offDx);
  for (char16_t c : u) PutU16(fData, c);
  while ((fData.size() - at) % 4) fData.push_back(0);
  for (int32_t d : dx) PutI32(fData, d);
  End(at);
}

void TMetafileCanvas::DoRectangle(int l, int t, int r, int b) {
  if (fFinished) return;
  AddBounds(std::min(l, r), std::min(t, b), std::max(l, r) - 1, std::max(t, b) - 1);
  size_t at = Begin(EMR_RECTANGLE);
  PutRect(l, t, r, b);
  End(at);
}

void TMetafileCanvas::DoFillRect(const TRect& r) {
  if (fFinished || r.IsEmpty()) return;
  // The platform's FillRect: a rectangle without outline. With no pen the
  // rectangle loses its last row and column, hence the one-pixel larger box.
  size_t at = Begin(EMR_SELECTOBJECT);
  PutU32(fData, kEmfStockObject | NULL_PEN);
  End(at);
  AddBounds(r.Left, r.Top, r.Right - 1, r.Bottom - 1);
  at = Begin(EMR_RECTANGLE);
  PutRect(r.Left, r.Top, r.Right + 1, r.Bottom + 1);
  End(at);
  at = Begin(EMR_SELECTOBJECT);
  PutU32(fData, fSel.Pen ? fSel.Pen : (kEmfStockObject | BLACK_PEN));
  End(at);
}

void TMetafileCanvas::DoEllipse(int l, int t, int r, int b) {
  if (fFinished) return;
  AddBounds(std::min(l, r), std::min(t, b), std::max(l, r) - 1, std::max(t, b) - 1);
  size_t at = Begin(EMR_ELLIPSE);
  PutRect(l, t, r, b);
  End(at);
}

void TMetafileCanvas::DoRoundRect(int l, int t, int r, int b, int cw, int ch) {
  if (fFinished) return;
  AddBounds(std::min(l, r), std::min(t, b), std::max(l, r) - 1, std::max(t, b) - 1);
  size_t at = Begin(EMR_ROUNDRECT);
  PutRect(l, t, r, b);
  PutI32(fData, cw);
  PutI32(fData, ch);
  End(at);
}

void TMetafileCanvas::DoLineTo(int x0, int y0, int x1, int y1) {
  if (fFinished) return;
  AddBounds(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
  size_t at = Begin(EMR_LINETO);
  PutI32(fData, x1);
  PutI32(fData, y1);
  End(at);
}

void TMetafileCanvas::PutPolyRecord(uint32_t type16, uint32_t type32, const std::vector<TPoint>& pts) {
  if (fFinished) return;
  int l = pts[0].X, t = pts[0].Y, r = l, b = t;
  bool small = true;
  for (const TPoint& p : pts) {
    l = std::min(l, p.X), t = std::min(t, p.Y), r = std::max(r, p.X), b = std::max(b, p.Y);
    if (p.X < INT16_MIN || p.X > INT16_MAX || p.Y < INT16_MIN || p.Y > INT16_MAX) small = false;
  }
  AddBounds(l, t, r, b);
  size_t at = Begin(small ? type16 : type32);
  PutRect(l, t, r, b);
  PutU32(fData, static_cast<uint32_t>(pts.size()));
  for (const TPoint& p : pts) {
    if (small) {
      PutU16(fData, static_cast<uint16_t>(p.X));
      PutU16(fData, static_cast<uint16_t>(p.Y));
    } else {
      PutI32(fData, p.X);
      PutI32(fData, p.Y);
    }
  }
  End(at);
}

void TMetafileCanvas::DoPolyline(const std::vector<TPoint>& pts) { PutPolyRecord(EMR_POLYLINE16, EMR_POLYLINE, pts); }

void TMetafileCanvas::DoPolygon(const std::vector<TPoint>& pts) { PutPolyRecord(EMR_POLYGON16, EMR_POLYGON, pts); }

void TMetafileCanvas::DoDrawImage(const TRect& dest, const QImage& image) {
  if (fFinished || image.isNull()) return;
  // A DIB has no alpha under SRCCOPY: flatten onto white first.
  QImage img(image.size(), QImage::Format_RGB32);
  img.fill(Qt::white);
  {
    QImage src = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < img.height(); ++y) {
      const QRgb* s = reinterpret_cast<const QRgb*>(src.constScanLine(y));
      QRgb* d = reinterpret_cast<QRgb*>(img.scanLine(y));
      for (int x = 0; x < img.width(); ++x) {
        int a = qAlpha(s[x]);
        d[x] = qRgb(qRed(s[x]) + 255 - a, qGreen(s[x]) + 255 - a, qBlue(s[x]) + 255 - a);
      }
    }
  }
  int w = img.width(), h = img.height();
  uint32_t bitsSize = static_cast<uint32_t>(w) * static_cast<uint32_t>(h) * 4;
  AddBounds(dest.Left, dest.Top, dest.Right - 1, dest.Bottom - 1);
  size_t at = Begin(EMR_STRETCHDIBITS);
  PutRect(dest.Left, dest.Top, dest.Right - 1, dest.Bottom - 1);
  PutI32(fData, dest.Left);
  PutI32(fData, dest.Top);
  PutI32(fData, 0);
  PutI32(fData, 0);
  PutI32(fData, w);
  PutI32(fData, h);
  PutU32(fData, 80);        // offBmiSrc
  PutU32(fData, 40);        // cbBmiSrc
  PutU32(fData, 120);       // offBitsSrc
  PutU32(fData, bitsSize);  // cbBitsSrc
  PutU32(fData, 0);         // DIB_RGB_COLORS
  PutU32(fData, kSrcCopy);
  PutI32(fData, dest.Width());
  PutI32(fData, dest.Height());
  // BITMAPINFOHEADER, bottom-up rows of 32-bit BGRX
  PutU32(fData, 40);
  PutI32(fData, w);
  PutI32(fData, h);
  PutU16(fData, 1);
  PutU16(fData, 32);
  PutU32(fData, 0);  // BI_RGB
  PutU32(fData, bitsSize);
  PutI32(fData, 0);
  PutI32(fData, 0);
  PutU32(fData, 0);
  PutU32(fData, 0);
  for (int y = h - 1; y >= 0; --y) {
    const QRgb* s = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      fData.push_back(static_cast<uint8_t>(qBlue(s[x])));
      fData.push_back(static_cast<uint8_t>(qGreen(s[x])));
      fData.push_back(static_cast<uint8_t>(qRed(s[x])));
      fData.push_back(0);
    }
  }
  End(at);
}

void TMetafileCanvas::DoIntersectClipRect(const TRect& r) {
  if (fFinished) return;
  size_t at = Begin(EMR_INTERSECTCLIPRECT);
  PutRect(r.Left, r.Top, r.Right, r.Bottom);
  End(at);
}

void TMetafileCanvas::DoRemoveClip() {
  if (fFinished) return;
  size_t at = Begin(EMR_EXTSELECTCLIPRGN);
  PutU32(fData, 0);
  PutU32(fData, kRgnCopy);
  End(at);
}

void TMetafileCanvas::DoSetWorldTransform(const TXForm& x) {
  if (fFinished) return;
  size_t at = Begin(EMR_SETWORLDTRANSFORM);
  for (double v : {x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy}) PutF32(fData, static_cast<float>(v));
  End(at);
}

void TMetafileCanvas::DoSaveDC() {
  if (fFinished) return;
  End(Begin(EMR_SAVEDC));
  fSavedSel.push_back(fSel);
}

void TMetafileCanvas::DoRestoreDC(int relative) {
  if (fFinished || relative >= 0 || static_cast<size_t>(-relative) > fSavedSel.size()) return;
  size_t at = Begin(EMR_RESTOREDC);
  PutI32(fData, relative);
  End(at);
  TSelection before = fSel;
  size_t keep = fSavedSel.size() - static_cast<size_t>(-relative);
  fSel = fSavedSel[keep];
  fSavedSel.resize(keep);
  for (uint32_t slot : {before.Font, before.Pen, before.Brush}) Release(slot);
  // What the device now has selected is known only by slot; choose afresh next time.
  fSelFont.reset();
  fSelPen.reset();
  fSelBrush.reset();
}

void TMetafileCanvas::Finish() {
  if (fFinished) return;
  size_t at = Begin(EMR_EOF);
  PutU32(fData, 0);   // nPalEntries
  PutU32(fData, 16);  // offPalEntries
  PutU32(fData, 20);  // nSizeLast
  End(at);
  fFinished = true;

  int w = fTarget->fWidth, h = fTarget->fHeight;
  std::vector<uint8_t> head;
  head.reserve(kHeaderSize);
  PutU32(head, EMR_HEADER);
  PutU32(head, kHeaderSize);
  if (fHaveBounds)
    for (double v : {std::floor(fBL), std::floor(fBT), std::ceil(fBR), std::ceil(fBB)})
      PutI32(head, static_cast<int32_t>(std::clamp(v, double(INT32_MIN), double(INT32_MAX))));
  else
    for (int32_t v : {0, 0, -1, -1}) PutI32(head, v);
  PutI32(head, 0);
  PutI32(head, 0);
  if (fTarget->fMMWidth <= 0) fTarget->fMMWidth = RoundToInt(w * 2540.0 / ScreenPixelsPerInch);
  if (fTarget->fMMHeight <= 0) fTarget->fMMHeight = RoundToInt(h * 2540.0 / ScreenPixelsPerInch);
  PutI32(head, fTarget->fMMWidth);
  PutI32(head, fTarget->fMMHeight);
  PutU32(head, kEmfSignature);
  PutU32(head, kEmfVersion);
  PutU32(head, static_cast<uint32_t>(fData.size()));
  PutU32(head, fRecords);
  PutU16(head, static_cast<uint16_t>(std::min<uint32_t>(fMaxSlot + 1, 0xFFFF)));
  PutU16(head, 0);
  PutU32(head, 0);  // nDescription
  PutU32(head, 0);  // offDescription
  PutU32(head, 0);  // nPalEntries
  PutI32(head, kRefPixelsX);
  PutI32(head, kRefPixelsY);
  PutI32(head, kRefMillimetersX);
  PutI32(head, kRefMillimetersY);
  PutU32(head, 0);  // cbPixelFormat
  PutU32(head, 0);  // offPixelFormat
  PutU32(head, 0);  // bOpenGL
  PutI32(head, kRefMillimetersX * 1000);
  PutI32(head, kRefMillimetersY * 1000);
  std::copy(head.begin(), head.end(), fData.begin());
  fTarget->fBytes = std::move(fData);
  fData.clear();
}
