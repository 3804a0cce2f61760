#pragma once
// The EMF record table and a reader for untrusted EMF bytes. This file is the
// one place that knows each record's number, name and layout; the recorder,
// the player and the page tools all read it.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/component/font.h"
#include "platform/graphics/graphics.h"
#include "platform/sysutils/errors.h"

// A damaged or unreadable picture; the message names the record and byte offset.
class EMetafileError : public Exception {
 public:
  using Exception::Exception;
};

// X(number, name, minimum size in bytes, layout after the 8-byte type/size header).
// Offsets in the layout are from the record's start.
#define BV_EMF_RECORDS(X)                                                                                    \
  X(1, HEADER, 88, "rclBounds@8 rclFrame@24 dSignature@40 nVersion@44 nBytes@48 nRecords@52 nHandles@56:u16 " \
                   "nDescription@60 offDescription@64 nPalEntries@68 szlDevice@72 szlMillimeters@80 "         \
                   "[cbPixelFormat@88 offPixelFormat@92 bOpenGL@96 szlMicrometers@100]")                      \
  X(2, POLYBEZIER, 28, "rclBounds@8 cptl@24 aptl@28:8*cptl")                                                  \
  X(3, POLYGON, 28, "rclBounds@8 cptl@24 aptl@28:8*cptl")                                                     \
  X(4, POLYLINE, 28, "rclBounds@8 cptl@24 aptl@28:8*cptl")                                                    \
  X(5, POLYBEZIERTO, 28, "rclBounds@8 cptl@24 aptl@28:8*cptl")                                                \
  X(6, POLYLINETO, 28, "rclBounds@8 cptl@24 aptl@28:8*cptl")                                                  \
  X(7, POLYPOLYLINE, 32, "rclBounds@8 nPolys@24 cptl@28 aPolyCounts@32:4*nPolys aptl:8*cptl")                  \
  X(8, POLYPOLYGON, 32, "rclBounds@8 nPolys@24 cptl@28 aPolyCounts@32:4*nPolys aptl:8*cptl")                   \
  X(9, SETWINDOWEXTEX, 16, "szlExtent@8")                                                                     \
  X(10, SETWINDOWORGEX, 16, "ptlOrigin@8")                                                                    \
  X(11, SETVIEWPORTEXTEX, 16, "szlExtent@8")                                                                  \
  X(12, SETVIEWPORTORGEX, 16, "ptlOrigin@8")                                                                  \
  X(14, EOF, 20, "nPalEntries@8 offPalEntries@12 nSizeLast@size-4")                                           \
  X(17, SETMAPMODE, 12, "iMode@8")                                                                            \
  X(18, SETBKMODE, 12, "iMode@8")                                                                             \
  X(19, SETPOLYFILLMODE, 12, "iMode@8")                                                                       \
  X(20, SETROP2, 12, "iMode@8")                                                                               \
  X(21, SETSTRETCHBLTMODE, 12, "iMode@8")                                                                     \
  X(22, SETTEXTALIGN, 12, "iMode@8")                                                                          \
  X(24, SETTEXTCOLOR, 12, "crColor@8")                                                                        \
  X(25, SETBKCOLOR, 12, "crColor@8")                                                                          \
  X(27, MOVETOEX, 16, "ptl@8")                                                                                \
  X(29, EXCLUDECLIPRECT, 24, "rclClip@8")                                                                     \
  X(30, INTERSECTCLIPRECT, 24, "rclClip@8")                                                                   \
  X(31, SCALEVIEWPORTEXTEX, 24, "xNum@8 xDenom@12 yNum@16 yDenom@20")                                         \
  X(32, SCALEWINDOWEXTEX, 24, "xNum@8 xDenom@12 yNum@16 yDenom@20")                                           \
  X(33, SAVEDC, 8, "")                                                                                        \
  X(34, RESTOREDC, 12, "iRelative@8")                                                                         \
  X(35, SETWORLDTRANSFORM, 32, "xform@8:6*f32")                                                               \
  X(36, MODIFYWORLDTRANSFORM, 36, "xform@8:6*f32 iMode@32")                                                   \
  X(37, SELECTOBJECT, 12, "ihObject@8 (bit 31: stock object)")                                                \
  X(38, CREATEPEN, 28, "ihPen@8 lopnStyle@12 lopnWidth@16 lopnColor@24")                                      \
  X(39, CREATEBRUSHINDIRECT, 24, "ihBrush@8 lbStyle@12 lbColor@16 lbHatch@20")                                \
  X(40, DELETEOBJECT, 12, "ihObject@8")                                                                       \
  X(42, ELLIPSE, 24, "rclBox@8")                                                                              \
  X(43, RECTANGLE, 24, "rclBox@8")                                                                            \
  X(44, ROUNDRECT, 32, "rclBox@8 szlCorner@24")                                                               \
  X(54, LINETO, 16, "ptl@8")                                                                                  \
  X(70, GDICOMMENT, 12, "cbData@8 data@12")                                                                   \
  X(75, EXTSELECTCLIPRGN, 16, "cbRgnData@8 iMode@12 RgnData@16 (header 32, then nCount rects)")               \
  X(76, BITBLT, 100, "rclBounds@8 xDest@24 yDest@28 cxDest@32 cyDest@36 dwRop@40 xSrc@44 ySrc@48 "            \
                     "xformSrc@52 crBkColorSrc@76 iUsageSrc@80 offBmiSrc@84 cbBmiSrc@88 offBitsSrc@92 "       \
                     "cbBitsSrc@96")                                                                          \
  X(77, STRETCHBLT, 108, "as BITBLT, cxSrc@100 cySrc@104")                                                    \
  X(81, STRETCHDIBITS, 80, "rclBounds@8 xDest@24 yDest@28 xSrc@32 ySrc@36 cxSrc@40 cySrc@44 offBmiSrc@48 "     \
                           "cbBmiSrc@52 offBitsSrc@56 cbBitsSrc@60 iUsageSrc@64 dwRop@68 cxDest@72 cyDest@76") \
  X(82, EXTCREATEFONTINDIRECTW, 104, "ihFont@8 LOGFONTW@12 (lfHeight@12 lfWeight@28 lfItalic@32 "             \
                                     "lfUnderline@33 lfStrikeOut@34 lfCharSet@35 lfFaceName@40:32*u16)")      \
  X(83, EXTTEXTOUTA, 76, "rclBounds@8 iGraphicsMode@24 exScale@28 eyScale@32 ptlReference@36 nChars@44 "      \
                         "offString@48 fOptions@52 rcl@56 offDx@72; string: nChars bytes")                    \
  X(84, EXTTEXTOUTW, 76, "rclBounds@8 iGraphicsMode@24 exScale@28 eyScale@32 ptlReference@36 nChars@44 "      \
                         "offString@48 fOptions@52 rcl@56 offDx@72; string: nChars UTF-16 units")             \
  X(85, POLYBEZIER16, 28, "rclBounds@8 cpts@24 apts@28:4*cpts")                                               \
  X(86, POLYGON16, 28, "rclBounds@8 cpts@24 apts@28:4*cpts")                                                  \
  X(87, POLYLINE16, 28, "rclBounds@8 cpts@24 apts@28:4*cpts")                                                 \
  X(88, POLYBEZIERTO16, 28, "rclBounds@8 cpts@24 apts@28:4*cpts")                                             \
  X(89, POLYLINETO16, 28, "rclBounds@8 cpts@24 apts@28:4*cpts")                                               \
  X(90, POLYPOLYLINE16, 32, "rclBounds@8 nPolys@24 cpts@28 aPolyCounts@32:4*nPolys apts:4*cpts")               \
  X(91, POLYPOLYGON16, 32, "rclBounds@8 nPolys@24 cpts@28 aPolyCounts@32:4*nPolys apts:4*cpts")                \
  X(93, CREATEMONOBRUSH, 32, "ihBrush@8 iUsage@12 offBmi@16 cbBmi@20 offBits@24 cbBits@28")                 \
  X(94, CREATEDIBPATTERNBRUSHPT, 32, "ihBrush@8 iUsage@12 offBmi@16 cbBmi@20 offBits@24 cbBits@28")         \
  X(95, EXTCREATEPEN, 52, "ihPen@8 offBmi@12 cbBmi@16 offBits@20 cbBits@24 elpPenStyle@28 elpWidth@32 "       \
                          "elpBrushStyle@36 elpColor@40 elpHatch@44 elpNumEntries@48")                        \
  X(98, SETICMMODE, 12, "iMode@8")

enum TEmrType : uint32_t {
#define BV_EMF_ENUM(n, name, size, layout) EMR_##name = n,
  BV_EMF_RECORDS(BV_EMF_ENUM)
#undef BV_EMF_ENUM
};

struct TEmrInfo {
  uint32_t Type;
  const char* Name;  // "EMR_EXTTEXTOUTW"
  uint32_t MinSize;
  const char* Layout;
};
// Null for record types the table does not list (the player skips those by size).
const TEmrInfo* FindEmrInfo(uint32_t type);
const std::vector<TEmrInfo>& EmrTable();
// "EMR_RECTANGLE", or "record type 123" for one the table does not list.
std::string EmrName(uint32_t type);

// Fixed values of the format.
constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr uint32_t kEmfVersion = 0x00010000;
constexpr uint32_t kEmfStockObject = 0x80000000;
enum TEmfStockObject : uint32_t {
  WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3, BLACK_BRUSH = 4, NULL_BRUSH = 5,
  WHITE_PEN = 6, BLACK_PEN = 7, NULL_PEN = 8, OEM_FIXED_FONT = 10, ANSI_FIXED_FONT = 11, ANSI_VAR_FONT = 12,
  SYSTEM_FONT = 13, DEVICE_DEFAULT_FONT = 14, DEFAULT_PALETTE = 15, SYSTEM_FIXED_FONT = 16, DEFAULT_GUI_FONT = 17,
  DC_BRUSH = 18, DC_PEN = 19,
};

// Little-endian reads inside one span of bytes. A read outside the span fails
// the reader, which stays failed and reads zeros from then on, so a handler
// checks Ok() once after taking its fields.
class TEmfReader {
 public:
  TEmfReader(const uint8_t* data, size_t size) : fData(data), fSize(size) {}
  // Inline: every field of every record is read through these.
  uint8_t U8(size_t off) {
    if (!fOk || off >= fSize) return fOk = false, 0;
    return fData[off];
  }
  uint16_t U16(size_t off) {
    if (!fOk || !Has(off, 1, 2)) return fOk = false, 0;
    return static_cast<uint16_t>(fData[off] | (fData[off + 1] << 8));
  }
  int16_t I16(size_t off) { return static_cast<int16_t>(U16(off)); }
  uint32_t U32(size_t off) {
    if (!fOk || !Has(off, 1, 4)) return fOk = false, 0;
    return uint32_t(fData[off]) | (uint32_t(fData[off + 1]) << 8) | (uint32_t(fData[off + 2]) << 16) |
           (uint32_t(fData[off + 3]) << 24);
  }
  int32_t I32(size_t off) { return static_cast<int32_t>(U32(off)); }
  float F32(size_t off);
  TRect RectL(size_t off);  // four int32 as stored (inclusive or exclusive is the record's business)
  // True when [off, off + count * unit) lies inside the span (no overflow).
  bool Has(size_t off, uint64_t count, uint64_t unit) const {
    if (off > fSize) return false;
    return unit == 0 || count <= (fSize - off) / unit;
  }
  bool Ok() const { return fOk; }
  void Fail() { fOk = false; }
  size_t Size() const { return fSize; }
  const uint8_t* Data() const { return fData; }

 private:
  const uint8_t* fData;
  size_t fSize;
  bool fOk = true;
};

// One record as it sits in the picture.
struct TEmfRecord {
  uint32_t Type = 0;
  uint32_t Size = 0;
  size_t Offset = 0;          // from the start of the picture
  size_t Index = 0;           // 0 = the header
  const uint8_t* Data = nullptr;  // Size bytes, type and size fields included
  TEmfReader Reader() const { return TEmfReader(Data, Size); }
};

// Walks the records in drawing order. Never trusts a size: a record that is
// shorter than 8 bytes, not a multiple of 4, or runs past the end stops the
// walk with an error naming it and its offset.
class TEmfRecordEnumerator {
 public:
  TEmfRecordEnumerator(const uint8_t* data, size_t size) : fData(data), fSize(size) {}
  explicit TEmfRecordEnumerator(const std::vector<uint8_t>& bytes) : TEmfRecordEnumerator(bytes.data(), bytes.size()) {}
  // False at the end (after EMR_EOF or the last byte) or on damage (see Error()).
  bool Next(TEmfRecord& out);
  const std::string& Error() const { return fError; }

 private:
  const uint8_t* fData;
  size_t fSize;
  size_t fPos = 0;
  size_t fIndex = 0;
  bool fDone = false;
  std::string fError;
};

// Every record, or EMetafileError at the first structural damage.
std::vector<TEmfRecord> EnumerateRecords(const std::vector<uint8_t>& emf);

struct TEmfHeader {
  TRect Bounds;          // inclusive, device pixels
  TRect Frame;           // inclusive, 0.01 mm
  uint32_t Bytes = 0;
  uint32_t Records = 0;
  uint16_t Handles = 0;
  TSize Device;          // reference device, pixels
  TSize Millimeters;     // reference device, millimetres
  TSize Micrometers;     // 0 when the header is too short to hold it
};
// Reads and checks the header record (signature, sizes); EMetafileError names the fault.
TEmfHeader ReadEmfHeader(const uint8_t* data, size_t size);

// A text-output record decoded.
struct TEmfText {
  TPoint Reference;
  std::string Text;        // UTF-8
  uint32_t Options = 0;    // ETO_*
  bool HasRect = false;
  TRect Rect;              // exclusive right and bottom
  std::vector<int32_t> Dx; // empty when the record has none
};
// Decodes an EMR_EXTTEXTOUTW (UTF-16) or EMR_EXTTEXTOUTA record (bytes in the
// code page of `charset`, Windows-1252 for ANSI and DEFAULT). False, with a
// message naming the fault, when a count or offset does not fit the record.
bool DecodeTextRecord(const TEmfRecord& rec, TFontCharset charset, TEmfText& out, std::string* error = nullptr);
// Bytes of a code page (from a font charset) to UTF-8.
std::string CharsetBytesToUtf8(const uint8_t* bytes, size_t n, TFontCharset charset);

// A text run of a picture with the state in force when it was drawn.
struct TEmfTextRun {
  size_t RecordIndex = 0;
  uint32_t Type = 0;        // EMR_EXTTEXTOUTW or EMR_EXTTEXTOUTA
  TPoint Reference;
  std::string Text;
  uint32_t TextAlign = 0;   // TA_* in force
  std::string FontName;     // face name of the font in force ("" for a stock font)
  int FontHeight = 0;
};
// Text runs in drawing order; text records that do not decode are left out.
// Throws EMetafileError on structural damage.
std::vector<TEmfTextRun> ExtractTextRuns(const std::vector<uint8_t>& emf);

// Little-endian appends, for writers of the format.
// Little-endian, appended in one step: a page is written a few bytes at a time.
inline void PutU16(std::vector<uint8_t>& b, uint16_t v) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  b.insert(b.end(), bytes, bytes + 2);
}
inline void PutU32(std::vector<uint8_t>& b, uint32_t v) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                            static_cast<uint8_t>(v >> 24)};
  b.insert(b.end(), bytes, bytes + 4);
}
inline void PutI32(std::vector<uint8_t>& b, int32_t v) { PutU32(b, static_cast<uint32_t>(v)); }
void PutF32(std::vector<uint8_t>& b, float v);
void SetU32(std::vector<uint8_t>& b, size_t off, uint32_t v);
// UTF-8 to UTF-16 code units and back (invalid input becomes U+FFFD).
std::u16string Utf8ToUtf16(const std::string& s);
std::string Utf16ToUtf8(const std::u16string& s);
