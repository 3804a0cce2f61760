#pragma once
// The EMF record table and a reader for untrusted EMF bytes. This file is the
// one place that knows each record's number, name and layout; the recorder,
// the player and the page tools all read it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <brevia/component/font.h>
#include <brevia/graphics/graphics.h>
#include <brevia/metafile/metafile.h>
#include "platform/sysutils/bytereader.h"
#include <brevia/sysutils/errors.h>
#include "platform/sysutils/strutils.h"


// The record table: every record the system reads or writes, once.
// X(number, name, minimum size in bytes, traits, fields), the traits from
// TEmrTraits (0 for none), and each field
//   F(name, offset, kind)            a value at a fixed offset from the record's start,
//   A(name, offset, kind, count)     an array at a fixed offset, or right after the
//                                    previous array when the offset is 0,
//   P(name, offsetField, kind, count) an array where the field `offsetField` points,
// and `count` names the field holding the element count. Fields past the
// minimum size are optional: a record holds them when it is long enough.
// From this list come the type numbers, the typed field constants of each
// record (emr_RECTANGLE::rclBox) and its fixed size (emr_RECTANGLE::kMinSize),
// the table `brevia pages --records` prints,
// and the reads and writes of the player, the walkers and the recorder.
#define BV_EMR_POLY(F, A, P, count, kind) F(rclBounds, 8, RectL) F(count, 24, U32) A(apt, 28, kind, count)
#define BV_EMR_POLYPOLY(F, A, P, count, kind)                                                  \
  F(rclBounds, 8, RectL) F(nPolys, 24, U32) F(count, 28, U32) A(aPolyCounts, 32, U32, nPolys) \
  A(apt, 0, kind, count)
#define BV_EMR_BLT(F)                                                                                            \
  F(rclBounds, 8, RectL) F(xDest, 24, I32) F(yDest, 28, I32) F(cxDest, 32, I32) F(cyDest, 36, I32)               \
  F(dwRop, 40, U32) F(xSrc, 44, I32) F(ySrc, 48, I32) F(xformSrc, 52, XForm) F(crBkColorSrc, 76, ColorRef)       \
  F(iUsageSrc, 80, U32) F(offBmiSrc, 84, U32) F(cbBmiSrc, 88, U32) F(offBitsSrc, 92, U32) F(cbBitsSrc, 96, U32)
#define BV_EMR_TEXT(F, A, P, chars)                                                                               \
  F(rclBounds, 8, RectL) F(iGraphicsMode, 24, U32) F(exScale, 28, F32) F(eyScale, 32, F32)                        \
  F(ptlReference, 36, PointL) F(nChars, 44, U32) F(offString, 48, U32) F(fOptions, 52, U32) F(rcl, 56, RectL)     \
  F(offDx, 72, U32) P(string, offString, chars, nChars) P(aDx, offDx, I32, nChars)
#define BV_EMR_ARC(F) F(rclBox, 8, RectL) F(ptlStart, 24, PointL) F(ptlEnd, 32, PointL)
#define BV_EMR_PATTERN_BRUSH(F)                                                                       \
  F(ihBrush, 8, U32) F(iUsage, 12, U32) F(offBmi, 16, U32) F(cbBmi, 20, U32) F(offBits, 24, U32) \
  F(cbBits, 28, U32)

#define BV_EMF_RECORDS(X, F, A, P)                                                                         \
  X(1, HEADER, 88, 0,                                                                                      \
    F(rclBounds, 8, RectL) F(rclFrame, 24, RectL) F(dSignature, 40, U32) F(nVersion, 44, U32)              \
    F(nBytes, 48, U32) F(nRecords, 52, U32) F(nHandles, 56, U16) F(sReserved, 58, U16)                     \
    F(nDescription, 60, U32) F(offDescription, 64, U32) F(nPalEntries, 68, U32) F(szlDevice, 72, SizeL)    \
    F(szlMillimeters, 80, SizeL) F(cbPixelFormat, 88, U32) F(offPixelFormat, 92, U32) F(bOpenGL, 96, U32)  \
    F(szlMicrometers, 100, SizeL))                                                                         \
  X(2, POLYBEZIER, 28, kEmrIntoPath, BV_EMR_POLY(F, A, P, cptl, PointL))                                   \
  X(3, POLYGON, 28, kEmrIntoPath, BV_EMR_POLY(F, A, P, cptl, PointL))                                      \
  X(4, POLYLINE, 28, kEmrIntoPath, BV_EMR_POLY(F, A, P, cptl, PointL))                                     \
  X(5, POLYBEZIERTO, 28, kEmrIntoPath | kEmrMovesCurrent, BV_EMR_POLY(F, A, P, cptl, PointL))              \
  X(6, POLYLINETO, 28, kEmrIntoPath | kEmrMovesCurrent, BV_EMR_POLY(F, A, P, cptl, PointL))                \
  X(7, POLYPOLYLINE, 32, kEmrIntoPath, BV_EMR_POLYPOLY(F, A, P, cptl, PointL))                             \
  X(8, POLYPOLYGON, 32, kEmrIntoPath, BV_EMR_POLYPOLY(F, A, P, cptl, PointL))                              \
  X(9, SETWINDOWEXTEX, 16, 0, F(szlExtent, 8, SizeL))                                                      \
  X(10, SETWINDOWORGEX, 16, 0, F(ptlOrigin, 8, PointL))                                                    \
  X(11, SETVIEWPORTEXTEX, 16, 0, F(szlExtent, 8, SizeL))                                                   \
  X(12, SETVIEWPORTORGEX, 16, 0, F(ptlOrigin, 8, PointL))                                                  \
  X(13, SETBRUSHORGEX, 16, 0, F(ptlOrigin, 8, PointL))                                                     \
  X(14, EOF, 20, 0, F(nPalEntries, 8, U32) F(offPalEntries, 12, U32) F(nSizeLast, 16, U32))                \
  X(15, SETPIXELV, 20, 0, F(ptlPixel, 8, PointL) F(crColor, 16, ColorRef))                                 \
  X(17, SETMAPMODE, 12, 0, F(iMode, 8, U32))                                                               \
  X(18, SETBKMODE, 12, 0, F(iMode, 8, U32))                                                                \
  X(19, SETPOLYFILLMODE, 12, 0, F(iMode, 8, U32))                                                          \
  X(20, SETROP2, 12, 0, F(iMode, 8, U32))                                                                  \
  X(21, SETSTRETCHBLTMODE, 12, 0, F(iMode, 8, U32))                                                        \
  X(22, SETTEXTALIGN, 12, 0, F(iMode, 8, U32))                                                             \
  X(24, SETTEXTCOLOR, 12, 0, F(crColor, 8, ColorRef))                                                      \
  X(25, SETBKCOLOR, 12, 0, F(crColor, 8, ColorRef))                                                        \
  X(26, OFFSETCLIPRGN, 16, 0, F(ptlOffset, 8, PointL))                                                     \
  X(27, MOVETOEX, 16, 0, F(ptl, 8, PointL))                                                                \
  X(29, EXCLUDECLIPRECT, 24, 0, F(rclClip, 8, RectL))                                                      \
  X(30, INTERSECTCLIPRECT, 24, 0, F(rclClip, 8, RectL))                                                    \
  X(31, SCALEVIEWPORTEXTEX, 24, 0, F(xNum, 8, I32) F(xDenom, 12, I32) F(yNum, 16, I32) F(yDenom, 20, I32)) \
  X(32, SCALEWINDOWEXTEX, 24, 0, F(xNum, 8, I32) F(xDenom, 12, I32) F(yNum, 16, I32) F(yDenom, 20, I32))   \
  X(33, SAVEDC, 8, 0, )                                                                                    \
  X(34, RESTOREDC, 12, 0, F(iRelative, 8, I32))                                                            \
  X(35, SETWORLDTRANSFORM, 32, 0, F(xform, 8, XForm))                                                      \
  X(36, MODIFYWORLDTRANSFORM, 36, 0, F(xform, 8, XForm) F(iMode, 32, U32))                                 \
  X(37, SELECTOBJECT, 12, 0, F(ihObject, 8, Handle))                                                       \
  X(38, CREATEPEN, 28, 0,                                                                                  \
    F(ihPen, 8, Handle) F(lopnStyle, 12, U32) F(lopnWidth, 16, I32) F(lopnColor, 24, ColorRef))            \
  X(39, CREATEBRUSHINDIRECT, 24, 0,                                                                        \
    F(ihBrush, 8, Handle) F(lbStyle, 12, U32) F(lbColor, 16, ColorRef) F(lbHatch, 20, U32))                \
  X(40, DELETEOBJECT, 12, 0, F(ihObject, 8, Handle))                                                       \
  X(42, ELLIPSE, 24, kEmrIntoPath, F(rclBox, 8, RectL))                                                    \
  X(43, RECTANGLE, 24, kEmrIntoPath, F(rclBox, 8, RectL))                                                  \
  X(44, ROUNDRECT, 32, kEmrIntoPath, F(rclBox, 8, RectL) F(szlCorner, 24, SizeL))                          \
  X(45, ARC, 40, kEmrIntoPath, BV_EMR_ARC(F))                                                              \
  X(46, CHORD, 40, kEmrIntoPath, BV_EMR_ARC(F))                                                            \
  X(47, PIE, 40, kEmrIntoPath, BV_EMR_ARC(F))                                                              \
  X(48, SELECTPALETTE, 12, 0, F(ihPal, 8, U32))                                                            \
  X(49, CREATEPALETTE, 16, 0, F(ihPal, 8, U32))                                                            \
  X(50, SETPALETTEENTRIES, 20, 0, F(ihPal, 8, U32) F(iStart, 12, U32) F(cEntries, 16, U32))                \
  X(51, RESIZEPALETTE, 16, 0, F(ihPal, 8, U32) F(cEntries, 12, U32))                                       \
  X(52, REALIZEPALETTE, 8, 0, )                                                                            \
  X(54, LINETO, 16, kEmrIntoPath | kEmrMovesCurrent, F(ptl, 8, PointL))                                    \
  X(55, ARCTO, 40, kEmrIntoPath | kEmrMovesCurrent, BV_EMR_ARC(F))                                         \
  X(57, SETARCDIRECTION, 12, 0, F(iArcDirection, 8, U32))                                                  \
  X(58, SETMITERLIMIT, 12, 0, F(eMiterLimit, 8, U32))                                                      \
  X(59, BEGINPATH, 8, 0, )                                                                                 \
  X(60, ENDPATH, 8, 0, )                                                                                   \
  X(61, CLOSEFIGURE, 8, 0, )                                                                               \
  X(62, FILLPATH, 24, 0, F(rclBounds, 8, RectL))                                                           \
  X(63, STROKEANDFILLPATH, 24, 0, F(rclBounds, 8, RectL))                                                  \
  X(64, STROKEPATH, 24, 0, F(rclBounds, 8, RectL))                                                         \
  X(65, FLATTENPATH, 8, 0, )                                                                               \
  X(66, WIDENPATH, 8, 0, )                                                                                 \
  X(67, SELECTCLIPPATH, 12, 0, F(iMode, 8, U32))                                                           \
  X(68, ABORTPATH, 8, 0, )                                                                                 \
  X(70, GDICOMMENT, 12, 0, F(cbData, 8, U32) F(dwIdentifier, 12, U32))                                     \
  X(75, EXTSELECTCLIPRGN, 16, 0,                                                                           \
    F(cbRgnData, 8, U32) F(iMode, 12, U32) F(rdhSize, 16, U32) F(rdhType, 20, U32) F(rdhCount, 24, U32)    \
    F(rdhRgnSize, 28, U32) F(rdhBound, 32, RectL) A(rects, 48, RectL, rdhCount))                           \
  X(76, BITBLT, 100, 0, BV_EMR_BLT(F))                                                                     \
  X(77, STRETCHBLT, 108, 0, BV_EMR_BLT(F) F(cxSrc, 100, I32) F(cySrc, 104, I32))                           \
  X(81, STRETCHDIBITS, 80, 0,                                                                              \
    F(rclBounds, 8, RectL) F(xDest, 24, I32) F(yDest, 28, I32) F(xSrc, 32, I32) F(ySrc, 36, I32)           \
    F(cxSrc, 40, I32) F(cySrc, 44, I32) F(offBmiSrc, 48, U32) F(cbBmiSrc, 52, U32) F(offBitsSrc, 56, U32)  \
    F(cbBitsSrc, 60, U32) F(iUsageSrc, 64, U32) F(dwRop, 68, U32) F(cxDest, 72, I32) F(cyDest, 76, I32))   \
  X(82, EXTCREATEFONTINDIRECTW, 104, 0,                                                                    \
    F(ihFont, 8, Handle) F(lfHeight, 12, I32) F(lfWidth, 16, I32) F(lfEscapement, 20, I32)                 \
    F(lfOrientation, 24, I32) F(lfWeight, 28, I32) F(lfItalic, 32, U8) F(lfUnderline, 33, U8)              \
    F(lfStrikeOut, 34, U8) F(lfCharSet, 35, U8) F(lfOutPrecision, 36, U8) F(lfClipPrecision, 37, U8)       \
    F(lfQuality, 38, U8) F(lfPitchAndFamily, 39, U8) F(lfFaceName, 40, Face))                              \
  X(83, EXTTEXTOUTA, 76, kEmrIntoPath, BV_EMR_TEXT(F, A, P, Chars8))                                       \
  X(84, EXTTEXTOUTW, 76, kEmrIntoPath, BV_EMR_TEXT(F, A, P, Chars16))                                      \
  X(85, POLYBEZIER16, 28, kEmrIntoPath, BV_EMR_POLY(F, A, P, cpts, PointS))                                \
  X(86, POLYGON16, 28, kEmrIntoPath, BV_EMR_POLY(F, A, P, cpts, PointS))                                   \
  X(87, POLYLINE16, 28, kEmrIntoPath, BV_EMR_POLY(F, A, P, cpts, PointS))                                  \
  X(88, POLYBEZIERTO16, 28, kEmrIntoPath | kEmrMovesCurrent, BV_EMR_POLY(F, A, P, cpts, PointS))           \
  X(89, POLYLINETO16, 28, kEmrIntoPath | kEmrMovesCurrent, BV_EMR_POLY(F, A, P, cpts, PointS))             \
  X(90, POLYPOLYLINE16, 32, kEmrIntoPath, BV_EMR_POLYPOLY(F, A, P, cpts, PointS))                          \
  X(91, POLYPOLYGON16, 32, kEmrIntoPath, BV_EMR_POLYPOLY(F, A, P, cpts, PointS))                           \
  X(93, CREATEMONOBRUSH, 32, 0, BV_EMR_PATTERN_BRUSH(F))                                                   \
  X(94, CREATEDIBPATTERNBRUSHPT, 32, 0, BV_EMR_PATTERN_BRUSH(F))                                           \
  X(95, EXTCREATEPEN, 52, 0,                                                                               \
    F(ihPen, 8, Handle) F(offBmi, 12, U32) F(cbBmi, 16, U32) F(offBits, 20, U32) F(cbBits, 24, U32)        \
    F(elpPenStyle, 28, U32) F(elpWidth, 32, I32) F(elpBrushStyle, 36, U32) F(elpColor, 40, ColorRef)       \
    F(elpHatch, 44, U32) F(elpNumEntries, 48, U32))                                                        \
  X(98, SETICMMODE, 12, 0, F(iMode, 8, U32))                                                               \
  X(108, SMALLTEXTOUT, 36, kEmrIntoPath,                                                                   \
    F(x, 8, I32) F(y, 12, I32) F(cChars, 16, U32) F(fuOptions, 20, U32) F(iGraphicsMode, 24, U32)          \
    F(exScale, 28, F32) F(eyScale, 32, F32))                                                               \
  X(115, SETLAYOUT, 12, 0, F(iMode, 8, U32))                                                               \
  X(118, GRADIENTFILL, 36, 0, F(rclBounds, 8, RectL) F(nVer, 24, U32) F(nTri, 28, U32) F(ulMode, 32, U32))

#define BV_EMR_IGNORE(...)

// What the walkers need to know of a record beyond its layout.
enum TEmrTraits : uint8_t {
  kEmrIntoPath = 1,      // inside a path bracket it adds its outline to the path instead of drawing
  kEmrMovesCurrent = 2,  // leaves the current position at its last point
};

enum TEmrType : uint32_t {
#define BV_EMF_ENUM(n, name, size, traits, fields) EMR_##name = n,
  BV_EMF_RECORDS(BV_EMF_ENUM, BV_EMR_IGNORE, BV_EMR_IGNORE, BV_EMR_IGNORE)
#undef BV_EMF_ENUM
};
// The highest record type the table lists: tables by type hold kEmrMaxType + 1
// entries, and a type beyond it is one the table does not list.
inline constexpr uint32_t kEmrMaxType = [] {
  uint32_t m = 0;
#define BV_EMF_MAX(n, name, size, traits, fields) m = n > m ? n : m;
  BV_EMF_RECORDS(BV_EMF_MAX, BV_EMR_IGNORE, BV_EMR_IGNORE, BV_EMR_IGNORE)
#undef BV_EMF_MAX
  return m;
}();

// What a field holds, and so how it is read, written and listed.
enum class TEmrKind : uint8_t {
  U8, U16, U32, I32, F32,
  ColorRef,  // 0x00BBGGRR
  Handle,    // object index; bit 31 marks a stock object
  RectL,     // four int32: left, top, right, bottom
  PointL,    // two int32
  SizeL,     // two int32
  XForm,     // six float32
  Face,      // 32 UTF-16 units, zero-padded
  PointS,    // two int16
  Chars8,    // one byte a character, in the font's code page
  Chars16,   // UTF-16
};
// The C++ value of each kind.
template <TEmrKind K> struct TEmrValue { using type = uint32_t; };
template <> struct TEmrValue<TEmrKind::U8> { using type = uint8_t; };
template <> struct TEmrValue<TEmrKind::U16> { using type = uint16_t; };
template <> struct TEmrValue<TEmrKind::I32> { using type = int32_t; };
template <> struct TEmrValue<TEmrKind::F32> { using type = float; };
template <> struct TEmrValue<TEmrKind::RectL> { using type = TRect; };
template <> struct TEmrValue<TEmrKind::PointL> { using type = TPoint; };
template <> struct TEmrValue<TEmrKind::SizeL> { using type = TSize; };
template <> struct TEmrValue<TEmrKind::XForm> { using type = TXForm; };
template <> struct TEmrValue<TEmrKind::Face> { using type = std::u16string; };
template <> struct TEmrValue<TEmrKind::PointS> { using type = TPoint; };
// Bytes a value of the kind takes (an element, for arrays).
constexpr size_t EmrKindSize(TEmrKind k) {
  switch (k) {
    case TEmrKind::U8: case TEmrKind::Chars8: return 1;
    case TEmrKind::U16: case TEmrKind::Chars16: return 2;
    case TEmrKind::RectL: return 16;
    case TEmrKind::PointL: case TEmrKind::SizeL: return 8;
    case TEmrKind::XForm: return 24;
    case TEmrKind::Face: return 64;
    default: return 4;
  }
}

// A field of a record, typed by its kind: reader.Get(emr_CREATEPEN::lopnWidth).
template <TEmrKind K>
struct TEmrField {
  uint32_t Offset;
};
// An array of a record; where it starts depends on the record.
template <TEmrKind K>
struct TEmrArray {
  uint32_t Offset;  // fixed arrays only; 0 when it follows the previous one
};

#define BV_EMR_FIELD_CONST(name, off, kind) inline constexpr TEmrField<TEmrKind::kind> name{off};
#define BV_EMR_ARRAY_CONST(name, off, kind, count) inline constexpr TEmrArray<TEmrKind::kind> name{off};
#define BV_EMR_PARRAY_CONST(name, offField, kind, count) inline constexpr TEmrArray<TEmrKind::kind> name{0};
#define BV_EMR_NAMESPACE(n, name, size, traits, fields) \
  namespace emr_##name {                                \
  inline constexpr uint32_t kMinSize = size;            \
  fields                                                \
  }
BV_EMF_RECORDS(BV_EMR_NAMESPACE, BV_EMR_FIELD_CONST, BV_EMR_ARRAY_CONST, BV_EMR_PARRAY_CONST)
#undef BV_EMR_NAMESPACE
#undef BV_EMR_FIELD_CONST
#undef BV_EMR_ARRAY_CONST
#undef BV_EMR_PARRAY_CONST

// The two fields every record starts with.
namespace emr_RECORD {
inline constexpr TEmrField<TEmrKind::U32> iType{0};
inline constexpr TEmrField<TEmrKind::U32> nSize{4};
}  // namespace emr_RECORD
// The data of a comment follows its count.
namespace emr_GDICOMMENT {
inline constexpr uint32_t kData = cbData.Offset + 4;
}  // namespace emr_GDICOMMENT
// An EMF+ comment (dwIdentifier "EMF+") carries EMF+ records; the first is
// the EMF+ header, whose flags say whether EMF records follow for players
// without EMF+.
namespace emr_EMFPLUS {
inline constexpr uint32_t kIdentifier = 0x2B464D45;  // "EMF+"
inline constexpr TEmrField<TEmrKind::U16> Type{16};
inline constexpr TEmrField<TEmrKind::U16> Flags{18};
inline constexpr uint16_t kHeader = 0x4001, kDual = 1;
inline constexpr uint32_t kMinSize = 20;
}  // namespace emr_EMFPLUS

// One field as the table lists it.
struct TEmrFieldInfo {
  const char* Name;
  uint32_t Offset;       // 0 for an array that follows the previous one or sits where OffsetField says
  TEmrKind Kind;
  bool Array = false;
  const char* Count = nullptr;        // arrays: the field with the element count
  const char* OffsetField = nullptr;  // arrays placed by a field
};

struct TEmrInfo {
  uint32_t Type;
  const char* Name;  // "EMR_EXTTEXTOUTW"
  uint32_t MinSize;
  uint8_t Traits;    // TEmrTraits
  // The kind of the record's points, PointS for the 16-bit forms; from its
  // point array, PointL when it has none.
  TEmrKind Points;
  std::span<const TEmrFieldInfo> Fields;
  const TEmrFieldInfo* Field(std::string_view name) const;
  bool IntoPath() const { return Traits & kEmrIntoPath; }
  bool MovesCurrent() const { return Traits & kEmrMovesCurrent; }
};
// Null for record types the table does not list, any number beyond
// kEmrMaxType included (the walkers skip those by size).
const TEmrInfo* FindEmrInfo(uint32_t type);
std::span<const TEmrInfo> EmrTable();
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

// Reads of one record's bytes: the shared reader that stays failed after a
// read past the record's end, with the record table's kinds on top.
class TEmfReader : public TByteReader {
 public:
  using TByteReader::TByteReader;
  // A field of the record table, read at its offset as its kind; `base`
  // places a structure the record holds (a bitmap header, a vertex).
  template <TEmrKind K>
  typename TEmrValue<K>::type Get(TEmrField<K> f, size_t base = 0) {
    const size_t o = base + f.Offset;
    if constexpr (K == TEmrKind::U8) return U8At(o);
    else if constexpr (K == TEmrKind::U16) return U16At(o);
    else if constexpr (K == TEmrKind::I32) return I32At(o);
    else if constexpr (K == TEmrKind::F32) return F32At(o);
    else if constexpr (K == TEmrKind::RectL) return RectL(o);
    else if constexpr (K == TEmrKind::PointL) return TPoint{I32At(o), I32At(o + 4)};
    else if constexpr (K == TEmrKind::SizeL) return TSize{I32At(o), I32At(o + 4)};
    else if constexpr (K == TEmrKind::PointS) return TPoint{I16At(o), I16At(o + 2)};
    else if constexpr (K == TEmrKind::XForm)
      return TXForm{F32At(o), F32At(o + 4), F32At(o + 8), F32At(o + 12), F32At(o + 16), F32At(o + 20)};
    else if constexpr (K == TEmrKind::Face) return Face(o);
    else return U32At(o);
  }
  // Element i of an array of points (PointL or PointS) starting at `off`.
  TPoint PointAt(size_t off, size_t i, TEmrKind kind) {
    if (kind == TEmrKind::PointS) return TPoint{I16At(off + 4 * i), I16At(off + 4 * i + 2)};
    return TPoint{I32At(off + 8 * i), I32At(off + 8 * i + 4)};
  }
  TRect RectL(size_t off) { return TRect{I32At(off), I32At(off + 4), I32At(off + 8), I32At(off + 12)}; }
  std::u16string Face(size_t off);  // up to 32 UTF-16 units, to the first zero
};

// One record as it sits in the picture.
struct TEmfRecord {
  uint32_t Type = 0;
  uint32_t Size = 0;
  size_t Offset = 0;          // from the start of the picture
  size_t Index = 0;           // 0 = the header
  const uint8_t* Data = nullptr;  // Size bytes, type and size fields included
  const TEmrInfo* Info = nullptr;  // the table's entry; null for a type it does not list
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

// The data a comment record carries; nullopt for another record, or a
// comment that claims more than it holds.
inline std::optional<std::span<const uint8_t>> CommentData(const TEmfRecord& rec) {
  constexpr uint32_t at = emr_GDICOMMENT::kData;
  if (rec.Type != EMR_GDICOMMENT || rec.Size < at) return std::nullopt;
  const uint32_t n = rec.Reader().Get(emr_GDICOMMENT::cbData);
  if (n > rec.Size - at) return std::nullopt;
  return std::span<const uint8_t>(rec.Data + at, n);
}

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
// code page of `charset`, Windows-1252 for ANSI and DEFAULT). False, with
// what is wrong, when a count or offset does not fit the record.
bool DecodeTextRecord(const TEmfRecord& rec, TFontCharset charset, TEmfText& out, std::string* error = nullptr);
// Bytes of a code page (from a font charset) to UTF-8.
std::string CharsetBytesToUtf8(const uint8_t* bytes, size_t n, TFontCharset charset);

// The device-independent bitmap header inside bitmap records, at their offBmi.
namespace emr_BITMAPINFOHEADER {
inline constexpr TEmrField<TEmrKind::U32> biSize{0};
inline constexpr TEmrField<TEmrKind::I32> biWidth{4};
inline constexpr TEmrField<TEmrKind::I32> biHeight{8};  // negative: rows top down
inline constexpr TEmrField<TEmrKind::U16> biPlanes{12};
inline constexpr TEmrField<TEmrKind::U16> biBitCount{14};
inline constexpr TEmrField<TEmrKind::U32> biCompression{16};
inline constexpr TEmrField<TEmrKind::U32> biSizeImage{20};
inline constexpr TEmrField<TEmrKind::U32> biClrUsed{32};
inline constexpr uint32_t kSize = 40;
// biCompression: JPEG and PNG bitmaps carry the file's bytes as they are.
enum TCompression : uint32_t { BI_RGB = 0, BI_BITFIELDS = 3, BI_JPEG = 4, BI_PNG = 5 };
}  // namespace emr_BITMAPINFOHEADER

// A vertex of EMR_GRADIENTFILL: the vertices follow the fixed part, the
// shapes (pairs or triples of vertex indices) follow the vertices.
namespace emr_TRIVERTEX {
inline constexpr TEmrField<TEmrKind::I32> x{0};
inline constexpr TEmrField<TEmrKind::I32> y{4};
inline constexpr TEmrField<TEmrKind::U16> Red{8};  // 16 bits a channel
inline constexpr TEmrField<TEmrKind::U16> Green{10};
inline constexpr TEmrField<TEmrKind::U16> Blue{12};
inline constexpr uint32_t kSize = 16;
}  // namespace emr_TRIVERTEX

// One record as the table describes it: "EMR_RECTANGLE 24 rclBox=(10,10)-(100,50)".
// Arrays are listed in full, texts decoded (in `charset` for one-byte texts).
std::string DescribeRecord(const TEmfRecord& rec, TFontCharset charset = DEFAULT_CHARSET);

// Writes one record through the table: the fixed part, zeroed to the table's
// minimum size, takes named fields at their offsets; what the record carries
// after it is appended. End() pads to four bytes and sets the size.
class TEmrWriter {
 public:
  TEmrWriter(std::vector<uint8_t>& out, uint32_t type);
  ~TEmrWriter() { End(); }
  TEmrWriter(const TEmrWriter&) = delete;
  TEmrWriter& operator=(const TEmrWriter&) = delete;

  template <TEmrKind K>
  void Set(TEmrField<K> f, const typename TEmrValue<K>::type& v, size_t base = 0) {
    size_t o = fStart + base + f.Offset;
    Room(o + EmrKindSize(K));
    if constexpr (K == TEmrKind::U8) fOut[o] = v;
    else if constexpr (K == TEmrKind::U16) At16(o, v);
    else if constexpr (K == TEmrKind::I32) At32(o, static_cast<uint32_t>(v));
    else if constexpr (K == TEmrKind::F32) AtF32(o, v);
    else if constexpr (K == TEmrKind::RectL) {
      At32(o, static_cast<uint32_t>(v.Left)), At32(o + 4, static_cast<uint32_t>(v.Top));
      At32(o + 8, static_cast<uint32_t>(v.Right)), At32(o + 12, static_cast<uint32_t>(v.Bottom));
    } else if constexpr (K == TEmrKind::PointL) {
      At32(o, static_cast<uint32_t>(v.X)), At32(o + 4, static_cast<uint32_t>(v.Y));
    } else if constexpr (K == TEmrKind::SizeL) {
      At32(o, static_cast<uint32_t>(v.cx)), At32(o + 4, static_cast<uint32_t>(v.cy));
    } else if constexpr (K == TEmrKind::XForm) {
      const double m[6] = {v.eM11, v.eM12, v.eM21, v.eM22, v.eDx, v.eDy};
      for (size_t i = 0; i < 6; ++i) AtF32(o + 4 * i, static_cast<float>(m[i]));
    } else if constexpr (K == TEmrKind::Face) {
      // At most 31 units: the face name keeps its terminating zero.
      for (size_t i = 0; i < v.size() && i < 31; ++i) At16(o + 2 * i, v[i]);
    } else {
      At32(o, v);
    }
  }
  // Bytes written so far, from the record's start: the offset of what comes next.
  size_t Size() const { return fOut.size() - fStart; }
  void PadTo(size_t size) { Room(fStart + size); }
  void Align4() { PadTo((Size() + 3) / 4 * 4); }
  std::vector<uint8_t>& Out() { return fOut; }  // for the variable part
  void End();

 private:
  void Room(size_t end) {
    if (fOut.size() < end) fOut.resize(end, 0);
  }
  void At16(size_t o, uint16_t v) { fOut[o] = static_cast<uint8_t>(v), fOut[o + 1] = static_cast<uint8_t>(v >> 8); }
  void At32(size_t o, uint32_t v) {
    for (int i = 0; i < 4; ++i) fOut[o + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  }
  void AtF32(size_t o, float v);

  std::vector<uint8_t>& fOut;
  size_t fStart;
  bool fEnded = false;
};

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
