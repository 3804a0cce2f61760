/*
 * Holds enhanced-metafile pictures as raw bytes, and writes new ones from canvas drawing calls.
 * TMetafile checks a picture's record chain before taking it, works out its pixel size and its
 * frame size in hundredths of a millimetre from the header, and hands the bytes to the player to
 * draw; Damage plays them onto a canvas that draws nothing, only to collect the player's report.
 * TMetafileCanvas turns each canvas call into records appended to a buffer that starts with zeroed
 * room for the header. It numbers the pens, brushes and fonts it creates by slot and tracks which
 * ones the current and saved states hold. It also gathers a bounding box, and Finish ends the
 * buffer, writes the header over the reserved room and moves the bytes into the target picture.
 */
#include <brevia/metafile/metafile.h>
#include "platform/metafile/emfrecords.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <istream>
#include <ostream>

#include <brevia/graphics/fonts.h>
#include "platform/metafile/emfplayer.h"

namespace {

// The reference device: a 96 ppi screen whose pixel and millimetre sizes
// give exactly 96 pixels per inch (1920 px = 508 mm, 1440 px = 381 mm).
constexpr int kRefPixelsX = 1920, kRefPixelsY = 1440;
constexpr int kRefMillimetersX = 508, kRefMillimetersY = 381;
// The header written in full, to its last optional field.
constexpr size_t kHeaderSize = emr_HEADER::szlMicrometers.Offset + EmrKindSize(TEmrKind::SizeL);
// Region combine modes in GDI's numbering, used for the clip path and clip region records.
constexpr uint32_t kRgnAnd = 1, kRgnCopy = 5;
constexpr uint32_t kSrcCopy = 0x00CC0020;
// Beyond this a picture is taken to be damaged rather than read into memory.
constexpr uint32_t kMaxPictureBytes = 1u << 30;
// A compressed picture larger than this goes in as pixels (which are bounded).
constexpr size_t kMaxCodedImage = 256u << 20;

// Compares only what PutFont writes into a font record (face name, height, style, charset, pitch),
// so fonts that differ in nothing else share one created font.
bool SameGdiFont(const TFont& a, const TFont& b) {
  return a.Name() == b.Name() && a.Height() == b.Height() && a.Style() == b.Style() && a.Charset() == b.Charset() &&
         a.Pitch() == b.Pitch();
}

// The loop body is empty on purpose: walking every record is what makes the enumerator meet a
// broken chain and report it. A buffer longer than the header's size passes; only a shorter one
// throws.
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
  // An empty byte vector is what Header, Play and Damage treat as no picture at all.
  fBytes.clear();
  fWidth = fHeight = 0;
  fMMWidth = fMMHeight = 0;
}

void TMetafile::SetBytes(std::vector<uint8_t> bytes) {
  // Validation comes first, so a damaged picture throws before any member changes and the object
  // keeps its previous picture.
  ValidatePicture(bytes);
  TEmfHeader h = ReadEmfHeader(bytes.data(), bytes.size());
  int w = 0, hgt = 0;
  TRect f = h.Frame;
  // The frame is in hundredths of a millimetre and Device/Millimeters give the recording device's
  // pixels per millimetre. For example, a frame 2540 wide on a device of 1920 px over 508 mm gives
  // 2540 * 1920 / 50800 = 96 pixels.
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
  // The millimetre size is kept in the frame's own hundredths of a millimetre, and stays 0 without
  // a frame even when the pixel size came from the bounds.
  fMMWidth = framed ? static_cast<int>(std::min<int64_t>(int64_t(f.Right) - f.Left, INT32_MAX)) : 0;
  fMMHeight = framed ? static_cast<int>(std::min<int64_t>(int64_t(f.Bottom) - f.Top, INT32_MAX)) : 0;
}

void TMetafile::SaveToStream(std::ostream& out) const {
  // The bytes go out exactly as held; an empty picture writes nothing and does not throw.
  out.write(reinterpret_cast<const char*>(fBytes.data()), static_cast<std::streamsize>(fBytes.size()));
  if (!out) throw EMetafileError("EMF could not be written to the stream");
}

void TMetafile::LoadFromStream(std::istream& in) {
  namespace f = emr_HEADER;
  // Only the fixed part of the header is read first, enough to check the record type, the
  // signature and the total size before anything large is allocated.
  std::vector<uint8_t> bytes(f::kMinSize);
  in.read(reinterpret_cast<char*>(bytes.data()), f::kMinSize);
  if (in.gcount() != f::kMinSize)
    throw EMetafileError("EMF truncated: the stream ends inside the header (" + std::to_string(in.gcount()) + " of " +
                         std::to_string(f::kMinSize) + " bytes)");
  TEmfReader r(bytes.data(), bytes.size());
  if (r.Get(emr_RECORD::iType) != EMR_HEADER || r.Get(f::dSignature) != kEmfSignature)
    throw EMetafileError("not an EMF picture: the stream holds no EMF header");
  const uint32_t total = r.Get(f::nBytes);
  // The total must cover at least the header, stay under 1 GiB and be a whole number of 4-byte
  // units; any other value is rejected before reading on.
  if (total < f::kMinSize || total > kMaxPictureBytes || total % 4 != 0)
    throw EMetafileError("EMF damaged: the header gives a picture size of " + std::to_string(total) + " bytes");
  // Read in pieces so that a size the stream does not hold costs no memory.
  while (bytes.size() < total) {
    // At most one MiB is added per step. For example, a header claiming 1 GiB on a stream that
    // holds 10 more bytes grows the buffer by one MiB and then throws on the short read.
    size_t chunk = std::min<size_t>(total - bytes.size(), 1 << 20);
    size_t at = bytes.size();
    bytes.resize(at + chunk);
    in.read(reinterpret_cast<char*>(bytes.data() + at), static_cast<std::streamsize>(chunk));
    if (static_cast<size_t>(in.gcount()) != chunk)
      throw EMetafileError("EMF truncated: the header says " + std::to_string(total) + " bytes, the stream holds " +
                           std::to_string(at + static_cast<size_t>(in.gcount())));
  }
  // On success the stream is left just past the picture's last byte. SetBytes then walks the
  // record chain, so damage inside the bytes is still reported.
  SetBytes(std::move(bytes));
}

TEmfHeader TMetafile::Header() const {
  // An empty picture yields a default header rather than reading zero bytes.
  if (fBytes.empty()) return TEmfHeader{};
  return ReadEmfHeader(fBytes.data(), fBytes.size());
}

void TMetafile::Draw(TCanvas& canvas, const TRect& dest) const {
  // The player's report comes back as a string after the play returns; Draw turns any non-empty
  // report into an exception.
  std::string damage = Play(canvas, dest);
  if (!damage.empty()) throw EMetafileError(damage);
}

std::string TMetafile::Play(TCanvas& canvas, const TRect& dest) const {
  // Nothing to play: no drawing, and an empty report.
  if (fBytes.empty()) return "";
  return PlayEnhMetafile(fBytes.data(), fBytes.size(), canvas, dest);
}

namespace {

// Keeps the canvas's state and draws nothing: playing onto it finds every
// fault the player meets, at no cost of pixels.
class TNullCanvas : public TCanvas {
 protected:
  void UpdateState(const TCanvasState&, uint32_t) override {}
  void DoTextOut(int, int, uint32_t, const TRect*, const std::string&) override {}
  // Text measures as zero by zero here, so anything the player works out from text extents sees
  // empty text.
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
  void DoSaveDC() override {}
  void DoRestoreDC(int) override {}
};

}  // namespace

std::string TMetafile::Damage() const {
  TNullCanvas canvas;
  // The destination is at least one pixel each way, so a picture whose size came out as 0 still
  // plays onto a non-empty rectangle.
  return Play(canvas, TRect{0, 0, std::max(1, fWidth), std::max(1, fHeight)});
}

// ---------------------------------------------------------- TMetafileCanvas

TMetafileCanvas::TMetafileCanvas(TMetafile& target) : fTarget(&target), fData(kHeaderSize, 0), fRecords(1) {
  // Slot 0 is marked taken so NewSlot starts at 1, and Release can treat 0 as nothing selected.
  // fRecords starts at 1 to count the header that Finish writes into the kHeaderSize zero bytes
  // reserved at the front.
  fSlots.push_back(true);
}

// A canvas destroyed without an explicit Finish still leaves a complete picture in its target;
// Finish does nothing if it already ran.
TMetafileCanvas::~TMetafileCanvas() { Finish(); }

TEmrWriter TMetafileCanvas::Record(uint32_t type) {
  // Every record, the end-of-file record included, is counted here for the header's record count.
  ++fRecords;
  return TEmrWriter(fData, type);
}

uint32_t TMetafileCanvas::NewSlot() {
  // The lowest free slot is reused first. With slots {taken, taken, free, taken}, slot 2 is
  // returned; only when none are free does the table grow.
  for (uint32_t i = 1; i < fSlots.size(); ++i)
    if (!fSlots[i]) {
      fSlots[i] = true;
      return i;
    }
  fSlots.push_back(true);
  uint32_t slot = static_cast<uint32_t>(fSlots.size() - 1);
  // fMaxSlot keeps the highest slot ever used, which sets the header's handle count.
  fMaxSlot = std::max(fMaxSlot, slot);
  return slot;
}

bool TMetafileCanvas::InUse(uint32_t slot) const {
  // A slot counts as held if the current selection or any saved selection names it.
  if (fSel.Font == slot || fSel.Pen == slot || fSel.Brush == slot) return true;
  for (const TSelection& s : fSavedSel)
    if (s.Font == slot || s.Pen == slot || s.Brush == slot) return true;
  return false;
}

void TMetafileCanvas::Release(uint32_t slot) {
  // An object a saved state still holds is deleted when that state is dropped.
  if (slot == 0 || InUse(slot)) return;
  Record(EMR_DELETEOBJECT).Set(emr_DELETEOBJECT::ihObject, slot);
  // Marking the slot free lets NewSlot hand out the same index again after the delete record.
  fSlots[slot] = false;
}

void TMetafileCanvas::Select(uint32_t& current, uint32_t slot) {
  SelectObject(slot);
  uint32_t old = current;
  // current is updated before Release. Otherwise InUse would still find the old slot as current,
  // and the old object would never be deleted.
  current = slot;
  Release(old);
}

void TMetafileCanvas::AddBounds(double l, double t, double r, double b) {
  // With a world transform, the four corners are mapped and the box around them is kept. For
  // example, a scale of -1 in x maps l=0, r=10 to 0 and -10, giving -10..0.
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
  // The first box sets the bounds outright; later boxes only widen them.
  if (!fHaveBounds) {
    fBL = l, fBT = t, fBR = r, fBB = b;
    fHaveBounds = true;
  } else {
    fBL = std::min(fBL, l), fBT = std::min(fBT, t), fBR = std::max(fBR, r), fBB = std::max(fBB, b);
  }
}

void TMetafileCanvas::SelectObject(uint32_t handle) {
  // Writes the record only and leaves fSel as it is; DoFillRect relies on this to swap the pen
  // briefly.
  Record(EMR_SELECTOBJECT).Set(emr_SELECTOBJECT::ihObject, handle);
}

void TMetafileCanvas::PutBox(uint32_t type, const TRect& box) {
  // Rectangle and ellipse share their layout.
  Record(type).Set(emr_RECTANGLE::rclBox, box);
}

void TMetafileCanvas::PutFont(const TFont& font) {
  if (fFinished) return;
  // The selected font is reused only while a slot is selected and a copy of it is kept. After
  // DoRestoreDC drops the copies, the next font is always created afresh.
  if (fSelFont && fSel.Font && SameGdiFont(*fSelFont, font)) return;
  uint32_t slot = NewSlot();
  {
    namespace f = emr_EXTCREATEFONTINDIRECTW;
    TEmrWriter w = Record(EMR_EXTCREATEFONTINDIRECTW);
    w.Set(f::ihFont, slot);
    w.Set(f::lfHeight, font.Height());  // width, escapement and orientation stay 0: the font's own
    // Bold is written as weight 700, anything else as 400.
    w.Set(f::lfWeight, (font.Style() & FontStyleBit(fsBold)) ? 700 : 400);
    w.Set(f::lfItalic, (font.Style() & FontStyleBit(fsItalic)) ? 1 : 0);
    w.Set(f::lfUnderline, (font.Style() & FontStyleBit(fsUnderline)) ? 1 : 0);
    w.Set(f::lfStrikeOut, (font.Style() & FontStyleBit(fsStrikeOut)) ? 1 : 0);
    w.Set(f::lfCharSet, font.Charset());
    // Fixed pitch is written as 1, variable as 2, and any other pitch as 0.
    w.Set(f::lfPitchAndFamily, font.Pitch() == fpFixed ? 1 : font.Pitch() == fpVariable ? 2 : 0);
    // The face name the template gave, not the substitute: other readers map it themselves.
    w.Set(f::lfFaceName, Utf8ToUtf16(font.Name()));
    // The rest of LOGFONTPANOSE (full name, style, version ... panose), left empty.
    w.PadTo(8 + 4 + 320);
  }
  // The copy made next is what the comparison above checks against on the following call.
  Select(fSel.Font, slot);
  fSelFont = std::make_unique<TFont>();
  fSelFont->Assign(font);
}

void TMetafileCanvas::PutPen(const TPen& pen) {
  if (fFinished) return;
  if (fSelPen && fSel.Pen && *fSelPen == pen) return;
  uint32_t slot = NewSlot();
  {
    namespace f = emr_CREATEPEN;
    TEmrWriter w = Record(EMR_CREATEPEN);
    w.Set(f::ihPen, slot);
    // Styles past 6 are written as 6. The colour is reduced to its low 24 bits, dropping the top
    // byte.
    w.Set(f::lopnStyle, static_cast<uint32_t>(std::min<int>(pen.Style(), 6)));  // PS_SOLID ... PS_INSIDEFRAME
    w.Set(f::lopnWidth, pen.Width());
    w.Set(f::lopnColor, static_cast<uint32_t>(ColorToRGB(pen.Color())) & 0xFFFFFF);
  }
  Select(fSel.Pen, slot);
  fSelPen = std::make_unique<TPen>();
  fSelPen->Assign(pen);
}

void TMetafileCanvas::PutBrush(const TBrush& brush) {
  if (fFinished) return;
  if (fSelBrush && fSel.Brush && *fSelBrush == brush) return;
  uint32_t slot = NewSlot();
  // A style not listed in the switch keeps these values and is written as a solid brush.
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
  {
    namespace f = emr_CREATEBRUSHINDIRECT;
    TEmrWriter w = Record(EMR_CREATEBRUSHINDIRECT);
    w.Set(f::ihBrush, slot);
    w.Set(f::lbStyle, style);
    w.Set(f::lbColor, static_cast<uint32_t>(ColorToRGB(brush.Color())) & 0xFFFFFF);
    w.Set(f::lbHatch, hatch);
  }
  Select(fSel.Brush, slot);
  fSelBrush = std::make_unique<TBrush>();
  fSelBrush->Assign(brush);
}

// In the order the canvas lists the changes, so the records come as a
// device context takes them (the object, then the colours it brings).
void TMetafileCanvas::UpdateState(const TCanvasState& state, uint32_t changed) {
  if (fFinished) return;
  // Text and background colours are cut to their low 24 bits directly, without the ColorToRGB step
  // used for pens and brushes.
  auto rgb = [](TColor c) { return static_cast<uint32_t>(c) & 0xFFFFFF; };
  if (changed & scFont) PutFont(*state.Font);
  if (changed & scTextColor) Record(EMR_SETTEXTCOLOR).Set(emr_SETTEXTCOLOR::crColor, rgb(state.TextColor));
  if (changed & scPen) PutPen(*state.Pen);
  if (changed & scBrush) PutBrush(*state.Brush);
  if (changed & scBkColor) Record(EMR_SETBKCOLOR).Set(emr_SETBKCOLOR::crColor, rgb(state.BkColor));
  if (changed & scBkMode) Record(EMR_SETBKMODE).Set(emr_SETBKMODE::iMode, static_cast<uint32_t>(state.BkMode));
  if (changed & scTextAlign) Record(EMR_SETTEXTALIGN).Set(emr_SETTEXTALIGN::iMode, state.TextAlign);
  if (changed & scTransform) Record(EMR_SETWORLDTRANSFORM).Set(emr_SETWORLDTRANSFORM::xform, state.XForm);
  if (changed & scCurrent) Record(EMR_MOVETOEX).Set(emr_MOVETOEX::ptl, state.Current);
}

void TMetafileCanvas::DoTextOut(int x, int y, uint32_t options, const TRect* rect, const std::string& text) {
  if (fFinished) return;
  std::u16string u = Utf8ToUtf16(text);
  const TFontMetrics& fm = Metrics();
  std::vector<double> adv = fm.Advances(u);
  // Each character's dx is the step between rounded running totals, so rounding never adds up
  // along the line. For example, advances 3.4, 3.4, 3.4 give totals 3, 7 and 10, so dx is 3, 4, 3
  // and the last character lands at 10, not 9.
  std::vector<int32_t> dx(u.size());
  double cum = 0;
  long prev = 0;
  for (size_t i = 0; i < u.size(); ++i) {
    cum += adv[i];
    long now = std::lround(cum);
    dx[i] = static_cast<int32_t>(now - prev);
    prev = now;
  }
  // PlaceText positions the run from the current alignment; the box floors the left and top edges
  // and makes right and bottom inclusive by ceiling minus one.
  TTextPlacement p = PlaceText(x, y, TextAlign(), cum, fm.Ascent(), fm.Descent());
  const int bl = ClampToInt(std::floor(p.Left)), bt = ClampToInt(std::floor(p.Baseline - p.Ascent));
  const int br = ClampToInt(std::ceil(p.Left + p.Width)) - 1, bb = ClampToInt(std::ceil(p.Baseline + p.Descent)) - 1;
  // Empty text adds no box of its own, but an opaque rectangle still adds its area.
  if (!u.empty()) AddBounds(bl, bt, br, bb);
  if (rect && (options & ETO_OPAQUE)) AddBounds(rect->Left, rect->Top, rect->Right - 1, rect->Bottom - 1);

  namespace f = emr_EXTTEXTOUTW;
  TEmrWriter w = Record(EMR_EXTTEXTOUTW);
  w.Set(f::rclBounds, TRect{bl, bt, br, bb});
  w.Set(f::iGraphicsMode, 1);  // GM_COMPATIBLE; the scales stay 0
  w.Set(f::ptlReference, TPoint{x, y});
  w.Set(f::nChars, static_cast<uint32_t>(u.size()));
  // The string starts right after the fixed fields. The dx array follows it once the UTF-16 text
  // is padded to four bytes, so three characters take 6 bytes padded to 8.
  const uint32_t offString = static_cast<uint32_t>(w.Size());
  w.Set(f::offString, offString);
  w.Set(f::fOptions, options);
  // Without a rectangle an empty one (right and bottom below left and top) is written.
  w.Set(f::rcl, rect ? *rect : TRect{0, 0, -1, -1});
  w.Set(f::offDx, offString + static_cast<uint32_t>((u.size() * 2 + 3) / 4 * 4));
  for (char16_t c : u) PutU16(w.Out(), c);
  w.Align4();
  for (int32_t d : dx) PutI32(w.Out(), d);
}

void TMetafileCanvas::DoRectangle(int l, int t, int r, int b) {
  if (fFinished) return;
  // The box's right and bottom edges are exclusive, so the bounds stop one pixel short of them.
  AddBounds(std::min(l, r), std::min(t, b), std::max(l, r) - 1, std::max(t, b) - 1);
  PutBox(EMR_RECTANGLE, TRect{l, t, r, b});
}

void TMetafileCanvas::DoFillRect(const TRect& r) {
  if (fFinished || r.IsEmpty()) return;
  // The platform's FillRect: a rectangle without outline. With no pen the
  // rectangle loses its last row and column, hence the one-pixel larger box.
  SelectObject(kEmfStockObject | NULL_PEN);
  AddBounds(r.Left, r.Top, r.Right - 1, r.Bottom - 1);
  PutBox(EMR_RECTANGLE, TRect{r.Left, r.Top, r.Right + 1, r.Bottom + 1});
  // Puts back the pen the canvas last selected, or the stock black pen if it has selected none.
  SelectObject(fSel.Pen ? fSel.Pen : (kEmfStockObject | BLACK_PEN));
}

void TMetafileCanvas::DoEllipse(int l, int t, int r, int b) {
  if (fFinished) return;
  AddBounds(std::min(l, r), std::min(t, b), std::max(l, r) - 1, std::max(t, b) - 1);
  PutBox(EMR_ELLIPSE, TRect{l, t, r, b});
}

void TMetafileCanvas::DoRoundRect(int l, int t, int r, int b, int cw, int ch) {
  if (fFinished) return;
  AddBounds(std::min(l, r), std::min(t, b), std::max(l, r) - 1, std::max(t, b) - 1);
  TEmrWriter w = Record(EMR_ROUNDRECT);
  w.Set(emr_ROUNDRECT::rclBox, TRect{l, t, r, b});
  w.Set(emr_ROUNDRECT::szlCorner, TSize{cw, ch});
}

void TMetafileCanvas::DoLineTo(int x0, int y0, int x1, int y1) {
  if (fFinished) return;
  // A line's end point is drawn, so its bounds include both ends without the -1. Only the end
  // point is written; the start is the device's current position.
  AddBounds(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
  Record(EMR_LINETO).Set(emr_LINETO::ptl, TPoint{x1, y1});
}

void TMetafileCanvas::PutPolyRecord(uint32_t type16, uint32_t type32, const std::vector<TPoint>& pts) {
  if (fFinished) return;
  // pts must hold at least one point, since the first one seeds the box.
  int l = pts[0].X, t = pts[0].Y, r = l, b = t;
  bool small = true;
  for (const TPoint& p : pts) {
    l = std::min(l, p.X), t = std::min(t, p.Y), r = std::max(r, p.X), b = std::max(b, p.Y);
    // The short record is used only when every coordinate fits in 16 bits; a single point at x =
    // 40000 makes the whole record use 32-bit points.
    if (p.X < INT16_MIN || p.X > INT16_MAX || p.Y < INT16_MIN || p.Y > INT16_MAX) small = false;
  }
  AddBounds(l, t, r, b);
  // Every polyline and polygon record, short or long, shares the layout of EMR_POLYLINE.
  TEmrWriter w = Record(small ? type16 : type32);
  w.Set(emr_POLYLINE::rclBounds, TRect{l, t, r, b});
  w.Set(emr_POLYLINE::cptl, static_cast<uint32_t>(pts.size()));
  for (const TPoint& p : pts) {
    if (small) {
      PutU16(w.Out(), static_cast<uint16_t>(p.X));
      PutU16(w.Out(), static_cast<uint16_t>(p.Y));
    } else {
      PutI32(w.Out(), p.X);
      PutI32(w.Out(), p.Y);
    }
  }
}

void TMetafileCanvas::DoPolyline(const std::vector<TPoint>& pts) { PutPolyRecord(EMR_POLYLINE16, EMR_POLYLINE, pts); }

void TMetafileCanvas::DoPolygon(const std::vector<TPoint>& pts) { PutPolyRecord(EMR_POLYGON16, EMR_POLYGON, pts); }

void TMetafileCanvas::DoDrawImage(const TRect& dest, const QImage& image) {
  if (fFinished || image.isNull()) return;
  // A DIB has no alpha under SRCCOPY: flatten onto white first.
  QImage img(image.size(), QImage::Format_RGB32);
  // The source is premultiplied, so adding 255 minus alpha to each channel composites it over
  // white. For example, half-transparent red (128, 0, 0, alpha 128) becomes (255, 127, 127).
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
  const int w = img.width(), h = img.height();
  // Bottom-up rows of 32-bit BGRX.
  PutStretchDIBits(dest, w, h, 32, emr_BITMAPINFOHEADER::BI_RGB, static_cast<uint32_t>(w) * static_cast<uint32_t>(h) * 4, [&] {
    for (int y = h - 1; y >= 0; --y) {
      const QRgb* s = reinterpret_cast<const QRgb*>(img.constScanLine(y));
      for (int x = 0; x < w; ++x) {
        fData.push_back(static_cast<uint8_t>(qBlue(s[x])));
        fData.push_back(static_cast<uint8_t>(qGreen(s[x])));
        fData.push_back(static_cast<uint8_t>(qRed(s[x])));
        // The fourth byte of each pixel is unused and written as 0.
        fData.push_back(0);
      }
    }
  });
}

void TMetafileCanvas::DoDrawCodedImage(const TRect& dest, const QImage& image, const TCodedImage& coded) {
  if (fFinished || image.isNull()) return;
  // The file's bytes as they are; the header gives its size.
  using enum emr_BITMAPINFOHEADER::TCompression;
  // A compressed file over 256 MiB is stored as flattened pixels instead, which also keeps its
  // size within the 32-bit field.
  if (coded.Size > kMaxCodedImage) return DoDrawImage(dest, image);
  // A compressed image is written with bit count 0 and its own compression kind; the header's
  // sizes are the decoded image's.
  PutStretchDIBits(dest, image.width(), image.height(), 0, coded.Coding == icJpeg ? BI_JPEG : BI_PNG,
                   static_cast<uint32_t>(coded.Size),
                   [&] { fData.insert(fData.end(), coded.Data, coded.Data + coded.Size); });
}

void TMetafileCanvas::PutStretchDIBits(const TRect& dest, int w, int h, uint16_t bitCount, uint32_t compression,
                                       uint32_t bitsSize, const std::function<void()>& putBits) {
  // Source width and height are the image's, destination width and height the rectangle's, so the
  // player stretches one to the other.
  AddBounds(dest.Left, dest.Top, dest.Right - 1, dest.Bottom - 1);
  namespace f = emr_STRETCHDIBITS;
  namespace bmi = emr_BITMAPINFOHEADER;
  TEmrWriter rec = Record(EMR_STRETCHDIBITS);
  rec.Set(f::rclBounds, TRect{dest.Left, dest.Top, dest.Right - 1, dest.Bottom - 1});
  rec.Set(f::xDest, dest.Left);
  rec.Set(f::yDest, dest.Top);
  rec.Set(f::cxSrc, w);
  rec.Set(f::cySrc, h);
  // The bitmap header starts where the fixed fields end, and the bits follow it directly. putBits
  // appends them to the same buffer the writer fills, after the padding below.
  const uint32_t offBmi = static_cast<uint32_t>(rec.Size());
  rec.Set(f::offBmiSrc, offBmi);
  rec.Set(f::cbBmiSrc, bmi::kSize);
  rec.Set(f::offBitsSrc, offBmi + bmi::kSize);
  rec.Set(f::cbBitsSrc, bitsSize);
  rec.Set(f::iUsageSrc, 0);  // DIB_RGB_COLORS
  rec.Set(f::dwRop, kSrcCopy);
  rec.Set(f::cxDest, dest.Width());
  rec.Set(f::cyDest, dest.Height());
  rec.Set(bmi::biSize, bmi::kSize, offBmi);
  rec.Set(bmi::biWidth, w, offBmi);
  rec.Set(bmi::biHeight, h, offBmi);
  rec.Set(bmi::biPlanes, 1, offBmi);
  rec.Set(bmi::biBitCount, bitCount, offBmi);
  rec.Set(bmi::biCompression, compression, offBmi);
  rec.Set(bmi::biSizeImage, bitsSize, offBmi);
  rec.PadTo(offBmi + bmi::kSize);  // resolution and palette counts stay 0
  putBits();
  // Pads the record to a multiple of four bytes after bits of any length.
  rec.Align4();
}

bool TMetafileCanvas::PutPath(const std::vector<TPathFigure>& path, TFillRule rule) {
  if (fFinished) return false;
  bool any = false;
  // A path with no points at all writes nothing and returns false, so the callers add no fill,
  // stroke or clip record either.
  for (const TPathFigure& f : path) any = any || !f.Points.empty();
  if (!any) return false;
  Record(EMR_BEGINPATH);
  for (const TPathFigure& f : path) {
    if (f.Points.empty()) continue;
    Record(EMR_MOVETOEX).Set(emr_MOVETOEX::ptl, f.Points[0]);
    if (f.Points.size() > 1) {
      std::vector<TPoint> rest(f.Points.begin() + 1, f.Points.end());
      // Each figure is a move to its first point followed by one polyline-to through the rest;
      // these points also widen the picture's bounds.
      PutPolyRecord(EMR_POLYLINETO16, EMR_POLYLINETO, rest);
    }
    if (f.Closed) Record(EMR_CLOSEFIGURE);
  }
  Record(EMR_ENDPATH);
  // Sets the fill mode for the path's use (2 for winding, 1 for alternate). Both callers set it
  // back to 1 right after, as the comment below them notes.
  Record(EMR_SETPOLYFILLMODE).Set(emr_SETPOLYFILLMODE::iMode, rule == frWinding ? 2u : 1u);
  return true;
}

void TMetafileCanvas::DoDrawPath(const std::vector<TPathFigure>& path, TFillRule rule, bool fill, bool stroke) {
  if (!PutPath(path, rule)) return;
  const uint32_t type = fill && stroke ? EMR_STROKEANDFILLPATH : fill ? EMR_FILLPATH : EMR_STROKEPATH;
  {
    TEmrWriter w = Record(type);
    // The bounds given are all the picture's bounds so far, which include this path's points
    // through PutPath.
    w.Set(emr_FILLPATH::rclBounds, TRect{ClampToInt(fBL), ClampToInt(fBT), ClampToInt(fBR), ClampToInt(fBB)});
  }
  // Polygons keep the platform's default fill mode.
  Record(EMR_SETPOLYFILLMODE).Set(emr_SETPOLYFILLMODE::iMode, 1u);
}

void TMetafileCanvas::DoIntersectClipPath(const std::vector<TPathFigure>& path, TFillRule rule) {
  if (!PutPath(path, rule)) return;
  // Intersects the current clip with the path just ended.
  Record(EMR_SELECTCLIPPATH).Set(emr_SELECTCLIPPATH::iMode, kRgnAnd);
  Record(EMR_SETPOLYFILLMODE).Set(emr_SETPOLYFILLMODE::iMode, 1u);
}

void TMetafileCanvas::DoIntersectClipRect(const TRect& r) {
  if (fFinished) return;
  Record(EMR_INTERSECTCLIPRECT).Set(emr_INTERSECTCLIPRECT::rclClip, r);
}

void TMetafileCanvas::DoRemoveClip() {
  if (fFinished) return;
  // No region: back to no clip.
  Record(EMR_EXTSELECTCLIPRGN).Set(emr_EXTSELECTCLIPRGN::iMode, kRgnCopy);
}

void TMetafileCanvas::DoSaveDC() {
  // The selection is saved with the state, so objects it holds stay alive until a restore drops
  // that state.
  if (fFinished) return;
  Record(EMR_SAVEDC);
  fSavedSel.push_back(fSel);
}

void TMetafileCanvas::DoRestoreDC(int relative) {
  // Only negative relative restores within the saved depth are written; any other value leaves no
  // record and changes nothing.
  if (fFinished || relative >= 0 || static_cast<size_t>(-relative) > fSavedSel.size()) return;
  Record(EMR_RESTOREDC).Set(emr_RESTOREDC::iRelative, relative);
  TSelection before = fSel;
  // For example, relative -2 with 3 saved states keeps 1: the selection becomes fSavedSel[1] and
  // the stack shrinks to one entry.
  size_t keep = fSavedSel.size() - static_cast<size_t>(-relative);
  fSel = fSavedSel[keep];
  fSavedSel.resize(keep);
  // The slots selected before the restore are deleted unless the restored or remaining saved
  // selections still hold them.
  for (uint32_t slot : {before.Font, before.Pen, before.Brush}) Release(slot);
  // What the device now has selected is known only by slot; choose afresh next time.
  fSelFont.reset();
  fSelPen.reset();
  fSelBrush.reset();
}

void TMetafileCanvas::Comment(const std::vector<uint8_t>& data) {
  if (fFinished) return;
  TEmrWriter w = Record(EMR_GDICOMMENT);
  // The data goes in right after the count, as given, with no padding added here.
  w.Set(emr_GDICOMMENT::cbData, static_cast<uint32_t>(data.size()));
  w.Out().insert(w.Out().end(), data.begin(), data.end());
}

void TMetafileCanvas::Finish() {
  if (fFinished) return;
  {
    TEmrWriter eof = Record(EMR_EOF);  // no palette entries
    // No palette: the palette offset points just past the three fields, and the last size repeats
    // the record's 20 bytes.
    eof.Set(emr_EOF::offPalEntries, 16);
    eof.Set(emr_EOF::nSizeLast, 20);
  }
  // Set right after the end record, so every later drawing call is ignored and the destructor's
  // call returns at once.
  fFinished = true;

  int w = fTarget->fWidth, h = fTarget->fHeight;
  // A missing frame size is derived from the pixel size at the screen's resolution. For example,
  // 96 px at 96 ppi gives 2540 hundredths of a millimetre.
  if (fTarget->fMMWidth <= 0) fTarget->fMMWidth = RoundToInt(w * 2540.0 / ScreenPixelsPerInch);
  if (fTarget->fMMHeight <= 0) fTarget->fMMHeight = RoundToInt(h * 2540.0 / ScreenPixelsPerInch);
  std::vector<uint8_t> head;
  {
    namespace f = emr_HEADER;
    TEmrWriter hw(head, EMR_HEADER);
    // Nothing drawn leaves these inclusive bounds empty.
    TRect bounds{0, 0, -1, -1};  // none: nothing was drawn
    if (fHaveBounds) {
      auto edge = [](double v) { return static_cast<int32_t>(std::clamp(v, double(INT32_MIN), double(INT32_MAX))); };
      // The edges are rounded outward and clamped to 32 bits before they become integers.
      bounds = TRect{edge(std::floor(fBL)), edge(std::floor(fBT)), edge(std::ceil(fBR)), edge(std::ceil(fBB))};
    }
    hw.Set(f::rclBounds, bounds);
    hw.Set(f::rclFrame, TRect{0, 0, fTarget->fMMWidth, fTarget->fMMHeight});
    hw.Set(f::dSignature, kEmfSignature);
    hw.Set(f::nVersion, kEmfVersion);
    // The size covers the whole buffer, the header's reserved room included.
    hw.Set(f::nBytes, static_cast<uint32_t>(fData.size()));
    hw.Set(f::nRecords, fRecords);
    // The handle count is one past the highest slot ever used, capped at 16 bits.
    hw.Set(f::nHandles, static_cast<uint16_t>(std::min<uint32_t>(fMaxSlot + 1, 0xFFFF)));
    hw.Set(f::szlDevice, TSize{kRefPixelsX, kRefPixelsY});
    hw.Set(f::szlMillimeters, TSize{kRefMillimetersX, kRefMillimetersY});
    // Micrometres are the reference millimetres times 1000.
    hw.Set(f::szlMicrometers, TSize{kRefMillimetersX * 1000, kRefMillimetersY * 1000});
  }
  // The header fills the kHeaderSize zero bytes reserved at the front of the buffer.
  std::copy(head.begin(), head.end(), fData.begin());
  fTarget->fBytes = std::move(fData);
  // The buffer moves to the target and is cleared, so this canvas holds no bytes afterwards.
  fData.clear();
}
