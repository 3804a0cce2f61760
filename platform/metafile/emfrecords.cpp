/*
 * Builds the record table from the record list macro and answers lookups, listings and reads over
 * it. `kTable` is generated once, with a field array per record, and `FindEmrInfo` indexes it by
 * type for the enumerator and `DescribeRecord`. `TEmfRecordEnumerator` checks each record's size
 * before handing it out; `EnumerateRecords`, `DescribeRecords` and `ExtractComments` are walks
 * over it. `DecodeTextRecord` turns the three text records into UTF-8, sending one-byte ANSI text
 * through `CharsetBytesToUtf8`. `TEmrWriter` and the `Put`/`Set` helpers write little-endian
 * values.
 */
#include "platform/metafile/emfrecords.h"
#include <brevia/metafile/metafile.h>

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <map>

namespace {

#define BV_EMR_FIELD_INFO(name, off, kind) TEmrFieldInfo{#name, off, TEmrKind::kind},
// Array entries carry the count field's name as a string, which `DescribeRecord` looks up with
// `TEmrInfo::Field` when it lists the array.
#define BV_EMR_ARRAY_INFO(name, off, kind, count) TEmrFieldInfo{#name, off, TEmrKind::kind, true, #count},
// Arrays placed by a field get offset 0; their start is read from the named offset field at run
// time.
#define BV_EMR_PARRAY_INFO(name, offField, kind, count) \
  TEmrFieldInfo{#name, 0, TEmrKind::kind, true, #count, #offField},
// A leading entry keeps the arrays non-empty for records without fields; it is cut off below.
#define BV_EMR_FIELD_LIST(n, name, size, traits, fields) \
  constexpr TEmrFieldInfo kFields_##name[] = {TEmrFieldInfo{"", 0, TEmrKind::U32}, fields};
// Expands the record list into one `kFields_<name>` array per record, each starting with the
// placeholder entry.
BV_EMF_RECORDS(BV_EMR_FIELD_LIST, BV_EMR_FIELD_INFO, BV_EMR_ARRAY_INFO, BV_EMR_PARRAY_INFO)
#undef BV_EMR_FIELD_LIST

// The kind of the first point array among the fields.
constexpr TEmrKind PointKind(std::span<const TEmrFieldInfo> fields) {
  // For POLYLINE16 the first point array, apt, is PointS, so its entry's Points is PointS;
  // MOVETOEX's ptl is not an array, so the loop finds nothing and PointL is returned.
  for (const TEmrFieldInfo& f : fields)
    if (f.Array && (f.Kind == TEmrKind::PointL || f.Kind == TEmrKind::PointS)) return f.Kind;
  return TEmrKind::PointL;
}

// Entries follow the list's order; `subspan(1)` drops the placeholder, so a record with no fields
// gets an empty span.
constexpr TEmrInfo kTable[] = {
#define BV_EMR_INFO(n, name, size, traits, fields)                                           \
  TEmrInfo{n, "EMR_" #name, size, traits, PointKind(kFields_##name),                         \
           std::span<const TEmrFieldInfo>(kFields_##name).subspan(1)},
    BV_EMF_RECORDS(BV_EMR_INFO, BV_EMR_IGNORE, BV_EMR_IGNORE, BV_EMR_IGNORE)
#undef BV_EMR_INFO
};
// Checks at compile time that the header is the first entry of the table.
static_assert(kTable[0].Type == EMR_HEADER);
#undef BV_EMR_FIELD_INFO
#undef BV_EMR_ARRAY_INFO
#undef BV_EMR_PARRAY_INFO

// Windows-1252 differs from Latin-1 only in 0x80..0x9F.
const char16_t kCp1252High[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                  0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Maps a font charset to a name `QStringDecoder` accepts; null for every other charset, ANSI and
// DEFAULT included, which `CharsetBytesToUtf8` then decodes with its own Windows-1252 table.
const char* CodePageName(TFontCharset charset) {
  switch (charset) {
    case SHIFTJIS_CHARSET: return "Shift_JIS";
    case HANGEUL_CHARSET: return "windows-949";
    case GB2312_CHARSET: return "GBK";
    case CHINESEBIG5_CHARSET: return "Big5";
    case GREEK_CHARSET: return "windows-1253";
    case TURKISH_CHARSET: return "windows-1254";
    case HEBREW_CHARSET: return "windows-1255";
    case ARABIC_CHARSET: return "windows-1256";
    case BALTIC_CHARSET: return "windows-1257";
    case RUSSIAN_CHARSET: return "windows-1251";
    case THAI_CHARSET: return "windows-874";
    case EASTEUROPE_CHARSET: return "windows-1250";
    case VIETNAMESE_CHARSET: return "windows-1258";
    default: return nullptr;
  }
}

}  // namespace

std::span<const TEmrInfo> EmrTable() { return kTable; }

// Linear search by name, returning the first match or null; `DescribeRecord` uses it to find count
// and offset fields.
const TEmrFieldInfo* TEmrInfo::Field(std::string_view name) const {
  for (const TEmrFieldInfo& f : Fields)
    if (name == f.Name) return &f;
  return nullptr;
}

const TEmrInfo* FindEmrInfo(uint32_t type) {
  // Indexed by type: the walkers ask once per record.
  static constexpr std::array<const TEmrInfo*, kEmrMaxType + 1> byType = [] {
    std::array<const TEmrInfo*, kEmrMaxType + 1> v{};
    for (const TEmrInfo& i : kTable) v[i.Type] = &i;
    return v;
  }();
  // A type above kEmrMaxType gets null without indexing the array.
  return type <= kEmrMaxType ? byType[type] : nullptr;
}

std::string EmrName(uint32_t type) {
  const TEmrInfo* i = FindEmrInfo(type);
  return i ? i->Name : "record type " + std::to_string(type);
}

// Reads at most 32 units, the 64 bytes of a Face field, and stops at the first zero unit, which is
// not kept.
std::u16string TEmfReader::Face(size_t off) {
  std::u16string face;
  for (size_t i = 0; i < 32; ++i) {
    char16_t c = static_cast<char16_t>(U16At(off + 2 * i));
    if (!c) break;
    face.push_back(c);
  }
  return face;
}

// ---------------------------------------------------------------- TEmrWriter

TEmrWriter::TEmrWriter(std::vector<uint8_t>& out, uint32_t type) : fOut(out), fStart(out.size()) {
  // An unlisted type is a programming error, not bad input, so it throws `logic_error` before
  // anything is written.
  const TEmrInfo* info = FindEmrInfo(type);
  if (!info) throw std::logic_error("record type " + std::to_string(type) + " is not in the record table");
  // Zero-fills the fixed part: for EMR_RECTANGLE that is 24 bytes, with the type at `fStart` and
  // the size left for `End`.
  Room(fStart + info->MinSize);
  At32(fStart, type);
}

// Copies the float's bits, so the stored word is the IEEE pattern rather than a converted integer.
void TEmrWriter::AtF32(size_t o, float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  At32(o, u);
}

// Runs once: the destructor calls `End` too, and the flag stops a second call. A record grown to
// 30 bytes is padded to 32 and gets nSize = 32.
void TEmrWriter::End() {
  if (fEnded) return;
  fEnded = true;
  Align4();
  At32(fStart + 4, static_cast<uint32_t>(Size()));
}

// ------------------------------------------------------------ DescribeRecord

namespace {

// Formats one value at `off` for a record listing; kinds with no case of their own, U32 among
// them, print as an unsigned 32-bit number.
std::string ListValue(TEmfReader& r, size_t off, TEmrKind kind) {
  auto n = [](auto v) { return std::to_string(v); };
  switch (kind) {
    case TEmrKind::U8: return n(r.U8At(off));
    case TEmrKind::U16: return n(r.U16At(off));
    case TEmrKind::I32: return n(r.I32At(off));
    case TEmrKind::F32: {
      std::string s = std::to_string(r.F32At(off));
      while (s.size() > 1 && s.back() == '0') s.pop_back();
      if (s.back() == '.') s.pop_back();
      return s;
    }
    case TEmrKind::ColorRef: {
      char buf[8];
      uint32_t c = r.U32At(off);
      // COLORREF is 0x00BBGGRR, so red is the low byte: 0x000000FF prints "#ff0000". The buffer
      // holds '#', six digits and the terminator.
      std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
      return buf;
    }
    case TEmrKind::Handle: {
      uint32_t h = r.U32At(off);
      // Without bit 31 the value is an index into the record's object table and is printed as a
      // number.
      if (!(h & kEmfStockObject)) return n(h);
      static const char* const stock[] = {
          "WHITE_BRUSH", "LTGRAY_BRUSH", "GRAY_BRUSH", "DKGRAY_BRUSH", "BLACK_BRUSH", "NULL_BRUSH", "WHITE_PEN",
          "BLACK_PEN", "NULL_PEN", nullptr, "OEM_FIXED_FONT", "ANSI_FIXED_FONT", "ANSI_VAR_FONT", "SYSTEM_FONT",
          "DEVICE_DEFAULT_FONT", "DEFAULT_PALETTE", "SYSTEM_FIXED_FONT", "DEFAULT_GUI_FONT", "DC_BRUSH", "DC_PEN"};
      const uint32_t i = h & ~kEmfStockObject;
      // Index 9 has no name and prints "stock 9", as does any index past the list.
      return i < std::size(stock) && stock[i] ? stock[i] : "stock " + n(i);
    }
    case TEmrKind::RectL: {
      TRect q = r.RectL(off);
      return "(" + n(q.Left) + "," + n(q.Top) + ")-(" + n(q.Right) + "," + n(q.Bottom) + ")";
    }
    case TEmrKind::PointL: case TEmrKind::PointS: {
      TPoint p = r.PointAt(off, 0, kind);
      return "(" + n(p.X) + "," + n(p.Y) + ")";
    }
    case TEmrKind::SizeL: return n(r.I32At(off)) + "x" + n(r.I32At(off + 4));
    case TEmrKind::XForm: {
      std::string s = "[";
      // An XForm is six floats four bytes apart, each trimmed as F32.
      for (size_t i = 0; i < 6; ++i) s += (i ? " " : "") + ListValue(r, off + 4 * i, TEmrKind::F32);
      return s + "]";
    }
    case TEmrKind::Face: return "\"" + Utf16ToUtf8(r.Face(off)) + "\"";
    default: return n(r.U32At(off));
  }
}

}  // namespace

// Starts with the name and byte size; a type the table does not list gets only these.
std::string DescribeRecord(const TEmfRecord& rec, TFontCharset charset) {
  const TEmrInfo* info = FindEmrInfo(rec.Type);
  std::string out = EmrName(rec.Type) + " " + std::to_string(rec.Size);
  if (!info) return out;
  TEmfReader r = rec.Reader();
  // For POLYPOLYLINE with nPolys = 2, aPolyCounts at 32 takes 8 bytes, so apt, with offset 0,
  // starts at 40.
  size_t follow = 0;  // where an array without an offset of its own starts
  for (const TEmrFieldInfo& f : info->Fields) {
    const size_t unit = EmrKindSize(f.Kind);
    if (!f.Array) {
      // Stops at the first scalar field past the record's end, so no later field is listed either.
      if (!r.Has(f.Offset, 1, unit)) break;  // optional fields this record is too short to hold
      out += std::string(" ") + f.Name + "=" + ListValue(r, f.Offset, f.Kind);
      continue;
    }
    const TEmrFieldInfo* countField = info->Field(f.Count);
    // A missing count field gives 0 elements.
    const uint32_t count = countField ? r.U32At(countField->Offset) : 0;
    size_t at = f.Offset ? f.Offset : follow;
    // An offset field of 0 means the record carries no such array, and it is left out of the
    // listing.
    if (f.OffsetField) {
      const TEmrFieldInfo* o = info->Field(f.OffsetField);
      at = o ? r.U32At(o->Offset) : 0;
      if (at == 0) continue;  // the record has none
    }
    // A count that runs past the record is reported and ends the listing, since later arrays may
    // depend on where this one ends.
    if (!r.Has(at, count, unit)) {
      out += std::string(" ") + f.Name + "=<" + std::to_string(count) + " past the end>";
      break;
    }
    follow = at + size_t(count) * unit;
    out += std::string(" ") + f.Name + "=";
    // Text is decoded from the whole record by `DecodeTextRecord` instead of element by element,
    // so the string and its code page are handled in one place.
    if (f.Kind == TEmrKind::Chars16 || f.Kind == TEmrKind::Chars8) {
      TEmfText t;
      out += DecodeTextRecord(rec, charset, t) ? "\"" + t.Text + "\"" : "<damaged>";
      continue;
    }
    out += "[";
    for (uint32_t i = 0; i < count; ++i)
      out += (i ? " " : "") + ListValue(r, at + size_t(i) * unit, f.Kind);
    out += "]";
  }
  return out;
}


bool TEmfRecordEnumerator::Next(TEmfRecord& out) {
  // Once finished or failed, every later call returns false.
  if (fDone || !fError.empty()) return false;
  // Reaching the last byte after at least one record ends the walk cleanly; empty input falls
  // through to the 8-byte check and becomes an error.
  if (fPos == fSize && fIndex > 0) {
    // A picture may end without EMR_EOF; what is there is complete.
    fDone = true;
    return false;
  }
  // Built only for a message; a page holds thousands of good records.
  auto where = [&] { return "record " + std::to_string(fIndex) + " at byte " + std::to_string(fPos); };
  // `fPos` never passes `fSize`, because each record's size is checked against what remains before
  // `fPos` moves.
  if (fSize - fPos < 8) {
    fError = "EMF truncated: " + where() + " has only " + std::to_string(fSize - fPos) + " of its 8 header bytes";
    return false;
  }
  TEmfReader r(fData + fPos, fSize - fPos);
  const uint32_t type = r.Get(emr_RECORD::iType), size = r.Get(emr_RECORD::nSize);
  // A size of at least 8 and a multiple of 4 means each step moves forward, so a zero size cannot
  // loop forever.
  if (size < 8 || size % 4 != 0) {
    fError = "EMF damaged: " + where() + " (" + EmrName(type) + ") has a bad size " + std::to_string(size);
    return false;
  }
  // Comparing with the bytes that remain, not with `fPos + size`, keeps a huge size from
  // overflowing.
  if (size > fSize - fPos) {
    fError = "EMF truncated: " + where() + " (" + EmrName(type) + ") needs " + std::to_string(size) + " bytes, " +
             std::to_string(fSize - fPos) + " remain";
    return false;
  }
  if (fIndex == 0 && type != EMR_HEADER) {
    fError = "not an EMF picture: the first record is " + EmrName(type) + ", not EMR_HEADER";
    return false;
  }
  out.Type = type;
  out.Size = size;
  out.Offset = fPos;
  out.Index = fIndex++;
  out.Data = fData + fPos;
  out.Info = FindEmrInfo(type);
  fPos += size;
  // Anything after EMR_EOF is not read.
  if (type == EMR_EOF) fDone = true;
  return true;
}

// `ReadEmfHeader` checks the signature and header size, which the enumerator does not; its result
// is discarded. The records' Data pointers point into `emf` and are valid only while it lives
// unchanged.
std::vector<TEmfRecord> EnumerateRecords(const std::vector<uint8_t>& emf) {
  ReadEmfHeader(emf.data(), emf.size());
  std::vector<TEmfRecord> out;
  TEmfRecordEnumerator e(emf);
  TEmfRecord rec;
  while (e.Next(rec)) out.push_back(rec);
  if (!e.Error().empty()) throw EMetafileError(e.Error());
  return out;
}

std::vector<std::string> DescribeRecords(const std::vector<uint8_t>& emf) {
  std::vector<std::string> out;
  // Lists with DEFAULT_CHARSET, so ANSI text is decoded as Windows-1252.
  for (const TEmfRecord& r : EnumerateRecords(emf)) out.push_back(DescribeRecord(r));
  return out;
}

// No header check and no error: a walk stopped by damage returns the comments found before it.
std::vector<std::vector<uint8_t>> ExtractComments(std::span<const uint8_t> emf) {
  std::vector<std::vector<uint8_t>> out;
  TEmfRecordEnumerator records(emf.data(), emf.size());
  TEmfRecord rec;
  while (records.Next(rec)) {
    if (const auto data = CommentData(rec)) out.emplace_back(data->begin(), data->end());
  }
  return out;
}

TEmfHeader ReadEmfHeader(const uint8_t* data, size_t size) {
  namespace f = emr_HEADER;
  TEmfReader r(data, size);
  // The size check comes before any read, so every field below up to kMinSize (88) is present.
  if (size < f::kMinSize)
    throw EMetafileError("not an EMF picture: " + std::to_string(size) + " bytes, less than a header");
  if (r.Get(emr_RECORD::iType) != EMR_HEADER)
    throw EMetafileError("not an EMF picture: the first record is not EMR_HEADER");
  const uint32_t recSize = r.Get(emr_RECORD::nSize);
  if (r.Get(f::dSignature) != kEmfSignature)
    throw EMetafileError("not an EMF picture: no \" EMF\" signature at byte " + std::to_string(f::dSignature.Offset));
  // The header must be at least 88 bytes, a multiple of 4, and no longer than the data.
  if (recSize < f::kMinSize || recSize % 4 != 0 || recSize > size)
    throw EMetafileError("EMF damaged: header record size " + std::to_string(recSize) + " is wrong");
  TEmfHeader h;
  h.Bounds = r.Get(f::rclBounds);
  h.Frame = r.Get(f::rclFrame);
  h.Bytes = r.Get(f::nBytes);
  h.Records = r.Get(f::nRecords);
  h.Handles = r.Get(f::nHandles);
  h.Device = r.Get(f::szlDevice);
  h.Millimeters = r.Get(f::szlMillimeters);
  // The last field is optional: older writers leave it out.
  if (recSize >= f::szlMicrometers.Offset + EmrKindSize(TEmrKind::SizeL)) h.Micrometers = r.Get(f::szlMicrometers);
  return h;
}

std::string CharsetBytesToUtf8(const uint8_t* bytes, size_t n, TFontCharset charset) {
  // The Qt decoder is used only when the charset has a code page name and Qt supports it;
  // otherwise the bytes are read as Windows-1252.
  if (const char* cp = CodePageName(charset)) {
    QStringDecoder dec(cp);
    if (dec.isValid()) {
      QString s = dec.decode(QByteArrayView(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(n)));
      return s.toStdString();
    }
  }
  std::u16string u;
  u.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = bytes[i];
    // Byte 0x93 takes `kCp1252High[0x13]`; byte 0xE9, outside 0x80..0x9F, becomes code point
    // U+00E9 directly.
    u.push_back(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b));
  }
  return Utf16ToUtf8(u);
}

bool DecodeTextRecord(const TEmfRecord& rec, TFontCharset charset, TEmfText& out, std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) *error = what;
    return false;
  };
  // The small form has no spacing array, so `Dx` comes back empty.
  if (rec.Type == EMR_SMALLTEXTOUT) {
    // No spacing array; a clip box unless ETO_NO_RECT, and one byte a character with ETO_SMALL_CHARS.
    constexpr uint32_t kNoRect = 0x100, kSmallChars = 0x200;
    namespace f = emr_SMALLTEXTOUT;
    TEmfReader r = rec.Reader();
    out.Reference = TPoint{r.Get(f::x), r.Get(f::y)};
    const uint32_t n = r.Get(f::cChars);
    out.Options = r.Get(f::fuOptions);
    // The reader stays failed after a read past the end, so one check covers all four reads.
    if (!r.Ok()) return fail("shorter than a text record");
    // What follows the fixed part: the clip box, then the characters.
    size_t at = f::kMinSize;
    out.HasRect = false;
    out.Rect = TRect{0, 0, -1, -1};
    if (!(out.Options & kNoRect)) {
      out.Rect = r.RectL(at);
      // The clip box is read whenever ETO_NO_RECT is clear, but counts as a rectangle only with
      // ETO_OPAQUE or ETO_CLIPPED.
      out.HasRect = (out.Options & (ETO_OPAQUE | ETO_CLIPPED)) != 0;
      at += EmrKindSize(TEmrKind::RectL);
    }
    const size_t unit = out.Options & kSmallChars ? 1 : 2;
    // With a box and ETO_SMALL_CHARS, 5 characters sit at 52..56, so the record must hold at least
    // 57 bytes.
    if (!r.Ok() || !r.Has(at, n, unit))
      return fail("string of " + std::to_string(n) + " characters runs past the record's " + std::to_string(rec.Size) +
                  " bytes");
    std::u16string u(n, u'\0');
    // One-byte characters become code points 0..255 directly; `charset` is not used for this
    // record.
    for (uint32_t i = 0; i < n; ++i) u[i] = unit == 1 ? char16_t(r.U8At(at + i)) : char16_t(r.U16At(at + 2 * size_t(i)));
    out.Text = Utf16ToUtf8(u);
    out.Dx.clear();
    return true;
  }
  if (rec.Type != EMR_EXTTEXTOUTW && rec.Type != EMR_EXTTEXTOUTA) return fail("not a text record");
  namespace f = emr_EXTTEXTOUTW;  // the ANSI form shares its layout
  TEmfReader r = rec.Reader();
  out.Reference = r.Get(f::ptlReference);
  const uint32_t nChars = r.Get(f::nChars), offString = r.Get(f::offString);
  out.Options = r.Get(f::fOptions);
  const TRect rcl = r.Get(f::rcl);
  const uint32_t offDx = r.Get(f::offDx);
  if (!r.Ok()) return fail("shorter than a text record");
  size_t unit = rec.Type == EMR_EXTTEXTOUTW ? 2 : 1;
  // With no characters, `offString` is never checked.
  if (nChars > 0 && !r.Has(offString, nChars, unit))
    return fail("string of " + std::to_string(nChars) + " characters at offset " + std::to_string(offString) +
                " runs past the record's " + std::to_string(rec.Size) + " bytes");
  // The rectangle (0,0,-1,-1) is read as no rectangle, whatever the options say.
  out.HasRect = !(rcl.Left == 0 && rcl.Top == 0 && rcl.Right == -1 && rcl.Bottom == -1) &&
                (out.Options & (ETO_OPAQUE | ETO_CLIPPED));
  out.Rect = rcl;
  if (unit == 2) {
    std::u16string u(nChars, u'\0');
    for (uint32_t i = 0; i < nChars; ++i) u[i] = static_cast<char16_t>(r.U16At(offString + 2 * size_t(i)));
    out.Text = Utf16ToUtf8(u);
  } else {
    out.Text = CharsetBytesToUtf8(rec.Data + offString, nChars, charset);
  }
  out.Dx.clear();
  // Spacing that is absent or does not fit is dropped, leaving `Dx` empty, and the record still
  // decodes.
  if (offDx != 0 && nChars > 0 && r.Has(offDx, nChars, 4)) {
    out.Dx.resize(nChars);
    for (uint32_t i = 0; i < nChars; ++i) out.Dx[i] = r.I32At(offDx + 4 * size_t(i));
  }
  return true;
}

// Writes the float's bit pattern, little-endian.
void PutF32(std::vector<uint8_t>& b, float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  PutU32(b, u);
}

// Overwrites four bytes in place, for instance a size known only after the data is written; `off +
// 4` must not exceed `b.size()`, since indexing is unchecked.
void SetU32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[off + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
