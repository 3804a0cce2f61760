#include "platform/metafile/emfrecords.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <map>

namespace {

const std::vector<TEmrInfo>& Table() {
  static const std::vector<TEmrInfo> table = {
#define BV_EMF_INFO(n, name, size, layout) TEmrInfo{n, "EMR_" #name, size, layout},
      BV_EMF_RECORDS(BV_EMF_INFO)
#undef BV_EMF_INFO
  };
  return table;
}

std::string Where(const TEmfRecord& rec) {
  return "record " + std::to_string(rec.Index) + " (" + EmrName(rec.Type) + ") at byte " + std::to_string(rec.Offset);
}

// Windows-1252 differs from Latin-1 only in 0x80..0x9F.
const char16_t kCp1252High[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                  0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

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

const std::vector<TEmrInfo>& EmrTable() { return Table(); }

const TEmrInfo* FindEmrInfo(uint32_t type) {
  // Indexed by type: the player asks once per record.
  static const std::vector<const TEmrInfo*> byType = [] {
    std::vector<const TEmrInfo*> v;
    for (const TEmrInfo& i : Table()) {
      if (i.Type >= v.size()) v.resize(i.Type + 1, nullptr);
      v[i.Type] = &i;
    }
    return v;
  }();
  return type < byType.size() ? byType[type] : nullptr;
}

std::string EmrName(uint32_t type) {
  const TEmrInfo* i = FindEmrInfo(type);
  return i ? i->Name : "record type " + std::to_string(type);
}

float TEmfReader::F32(size_t off) {
  uint32_t u = U32(off);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

TRect TEmfReader::RectL(size_t off) { return TRect{I32(off), I32(off + 4), I32(off + 8), I32(off + 12)}; }

bool TEmfRecordEnumerator::Next(TEmfRecord& out) {
  if (fDone || !fError.empty()) return false;
  if (fPos == fSize && fIndex > 0) {
    // A picture may end without EMR_EOF; what is there is complete.
    fDone = true;
    return false;
  }
  // Built only for a message; a page holds thousands of good records.
  auto where = [&] { return "record " + std::to_string(fIndex) + " at byte " + std::to_string(fPos); };
  if (fSize - fPos < 8) {
    fError = "EMF truncated: " + where() + " has only " + std::to_string(fSize - fPos) + " of its 8 header bytes";
    return false;
  }
  TEmfReader r(fData + fPos, fSize - fPos);
  uint32_t type = r.U32(0), size = r.U32(4);
  if (size < 8 || size % 4 != 0) {
    fError = "EMF damaged: " + where() + " (" + EmrName(type) + ") has a bad size " + std::to_string(size);
    return false;
  }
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
  fPos += size;
  if (type == EMR_EOF) fDone = true;
  return true;
}

std::vector<TEmfRecord> EnumerateRecords(const std::vector<uint8_t>& emf) {
  ReadEmfHeader(emf.data(), emf.size());
  std::vector<TEmfRecord> out;
  TEmfRecordEnumerator e(emf);
  TEmfRecord rec;
  while (e.Next(rec)) out.push_back(rec);
  if (!e.Error().empty()) throw EMetafileError(e.Error());
  return out;
}

TEmfHeader ReadEmfHeader(const uint8_t* data, size_t size) {
  TEmfReader r(data, size);
  if (size < 88) throw EMetafileError("not an EMF picture: " + std::to_string(size) + " bytes, less than a header");
  if (r.U32(0) != EMR_HEADER) throw EMetafileError("not an EMF picture: the first record is not EMR_HEADER");
  uint32_t recSize = r.U32(4);
  if (r.U32(40) != kEmfSignature) throw EMetafileError("not an EMF picture: no \" EMF\" signature at byte 40");
  if (recSize < 88 || recSize % 4 != 0 || recSize > size)
    throw EMetafileError("EMF damaged: header record size " + std::to_string(recSize) + " is wrong");
  TEmfHeader h;
  h.Bounds = r.RectL(8);
  h.Frame = r.RectL(24);
  h.Bytes = r.U32(48);
  h.Records = r.U32(52);
  h.Handles = r.U16(56);
  h.Device = TSize{r.I32(72), r.I32(76)};
  h.Millimeters = TSize{r.I32(80), r.I32(84)};
  if (recSize >= 108) h.Micrometers = TSize{r.I32(100), r.I32(104)};
  return h;
}

std::string CharsetBytesToUtf8(const uint8_t* bytes, size_t n, TFontCharset charset) {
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
    u.push_back(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b));
  }
  return Utf16ToUtf8(u);
}

bool DecodeTextRecord(const TEmfRecord& rec, TFontCharset charset, TEmfText& out, std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) *error = "EMF damaged: " + Where(rec) + ": " + what;
    return false;
  };
  if (rec.Type != EMR_EXTTEXTOUTW && rec.Type != EMR_EXTTEXTOUTA) return fail("not a text record");
  TEmfReader r = rec.Reader();
  out.Reference = TPoint{r.I32(36), r.I32(40)};
  uint32_t nChars = r.U32(44), offString = r.U32(48);
  out.Options = r.U32(52);
  TRect rcl = r.RectL(56);
  uint32_t offDx = r.U32(72);
  if (!r.Ok()) return fail("shorter than a text record");
  size_t unit = rec.Type == EMR_EXTTEXTOUTW ? 2 : 1;
  if (nChars > 0 && !r.Has(offString, nChars, unit))
    return fail("string of " + std::to_string(nChars) + " characters at offset " + std::to_string(offString) +
                " runs past the record's " + std::to_string(rec.Size) + " bytes");
  out.HasRect = !(rcl.Left == 0 && rcl.Top == 0 && rcl.Right == -1 && rcl.Bottom == -1) &&
                (out.Options & (ETO_OPAQUE | ETO_CLIPPED));
  out.Rect = rcl;
  if (unit == 2) {
    std::u16string u(nChars, u'\0');
    for (uint32_t i = 0; i < nChars; ++i) u[i] = static_cast<char16_t>(r.U16(offString + 2 * size_t(i)));
    out.Text = Utf16ToUtf8(u);
  } else {
    out.Text = CharsetBytesToUtf8(rec.Data + offString, nChars, charset);
  }
  out.Dx.clear();
  if (offDx != 0 && nChars > 0 && r.Has(offDx, nChars, 4)) {
    out.Dx.resize(nChars);
    for (uint32_t i = 0; i < nChars; ++i) out.Dx[i] = r.I32(offDx + 4 * size_t(i));
  }
  return true;
}

std::vector<TEmfTextRun> ExtractTextRuns(const std::vector<uint8_t>& emf) {
  struct TFontObj {
    std::string Name;
    int Height = 0;
    TFontCharset Charset = DEFAULT_CHARSET;
  };
  struct TState {
    uint32_t Align = 0;
    int Font = -1;  // object index, -1 = stock
  };
  std::map<uint32_t, TFontObj> fonts;
  TState st;
  std::vector<TState> saved;
  std::vector<TEmfTextRun> runs;
  for (const TEmfRecord& rec : EnumerateRecords(emf)) {
    TEmfReader r = rec.Reader();
    switch (rec.Type) {
      case EMR_SETTEXTALIGN: st.Align = r.U32(8); break;
      case EMR_EXTCREATEFONTINDIRECTW: {
        TFontObj f;
        f.Height = r.I32(12);
        f.Charset = r.U8(35);
        std::u16string face;
        for (size_t i = 0; i < 32; ++i) {
          char16_t c = static_cast<char16_t>(r.U16(40 + 2 * i));
          if (!c) break;
          face.push_back(c);
        }
        f.Name = Utf16ToUtf8(face);
        if (r.Ok()) fonts[r.U32(8)] = f;
        break;
      }
      case EMR_SELECTOBJECT: {
        uint32_t ih = r.U32(8);
        if (ih & kEmfStockObject) {
          uint32_t stock = ih & ~kEmfStockObject;
          if (stock >= OEM_FIXED_FONT && stock <= DEFAULT_GUI_FONT && stock != DEFAULT_PALETTE) st.Font = -1;
        } else if (fonts.count(ih)) {
          st.Font = static_cast<int>(ih);
        }
        break;
      }
      case EMR_DELETEOBJECT: fonts.erase(r.U32(8)); break;
      case EMR_SAVEDC: saved.push_back(st); break;
      case EMR_RESTOREDC: {
        int32_t rel = r.I32(8);
        if (rel < 0 && static_cast<size_t>(-static_cast<int64_t>(rel)) <= saved.size()) {
          saved.resize(saved.size() - static_cast<size_t>(-static_cast<int64_t>(rel) - 1));
          st = saved.back();
          saved.pop_back();
        }
        break;
      }
      case EMR_EXTTEXTOUTA:
      case EMR_EXTTEXTOUTW: {
        auto f = st.Font >= 0 ? fonts.find(static_cast<uint32_t>(st.Font)) : fonts.end();
        TFontCharset cs = f != fonts.end() ? f->second.Charset : DEFAULT_CHARSET;
        TEmfText t;
        if (!DecodeTextRecord(rec, cs, t)) break;
        TEmfTextRun run;
        run.RecordIndex = rec.Index;
        run.Type = rec.Type;
        run.Reference = t.Reference;
        run.Text = std::move(t.Text);
        run.TextAlign = st.Align;
        if (f != fonts.end()) {
          run.FontName = f->second.Name;
          run.FontHeight = f->second.Height;
        }
        runs.push_back(std::move(run));
        break;
      }
      default: break;
    }
  }
  return runs;
}

void PutF32(std::vector<uint8_t>& b, float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  PutU32(b, u);
}

void SetU32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[off + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

std::u16string Utf8ToUtf16(const std::string& s) {
  // Most texts drawn are ASCII, which widens as it stands.
  if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::u16string(s.begin(), s.end());
  QString q = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
  return std::u16string(reinterpret_cast<const char16_t*>(q.utf16()), static_cast<size_t>(q.size()));
}

std::string Utf16ToUtf8(const std::u16string& s) {
  return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())).toStdString();
}
