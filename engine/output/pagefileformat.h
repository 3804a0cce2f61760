#pragma once
// Layout of the page stream, which is also the report file (extension BVP).
// All integers are little-endian; positions are absolute byte offsets held in
// 32-bit signed fields, so a page stream stays below 2 GiB.
//
//   header        HeaderSize bytes (below)
//   page record   one per page, in page order, back to back:
//     +0  int32   page number, 1-based
//     +4  int32   position of the byte after this record
//     +8  n bytes uncompressed: the page's EMF picture as is;
//                 compressed: int32 length of the picture, then its
//                 TBVCompress code, padded to whole bytes
//     +8+n int32  position of this record's start
//   picture record  (Version2 PicturesVersion2 only) between page records,
//                 before the first page that refers to it:
//     +0  int32   0
//     +4  int32   position of the byte after this record
//     +8  int32   length L of the bitmap record it holds
//     +12 uint8   1: the bitmap record's TBVCompress code follows, padded to
//                 whole bytes; 0: its L bytes as they are
//     ... int32   position of this record's start
//
// A page refers to a picture record by its start with a private comment
// record in its EMF (pagepictures.h); the page read back holds the bitmap
// record again, byte for byte. The last 4 bytes of a stream with pages give
// the last record's start, and the 4 bytes before any record give the start
// of the one before it.
#include <cstdint>

namespace BVPageFile {

// Header, current layout (128 bytes):
//   0 uint16 Version   2 uint16 Version2   4 uint8 reserved (0)   5..7 padding
//   8 int32 page total   12..15 padding
//   16 double creation time (days since 1899-12-30, time of day as fraction)
//   24 uint8 reserved (0)   25 uint8 compression (1 = pages coded)
//   26..125 'H' (0x48)   126 0   127 padding
constexpr uint16_t Version = 3;
constexpr uint16_t Version2 = 40;
// Version2 of a stream that holds picture records; one without any keeps 40,
// so that it still loads in readers that know no pictures.
constexpr uint16_t PicturesVersion2 = 41;
constexpr int HeaderSize = 128;
constexpr int PageTotalOffset = 8;
constexpr int CreationTimeOffset = 16;
constexpr int CompressionOffset = 25;
constexpr int ReservedAreaOffset = 26;
constexpr int ReservedAreaSize = 101;  // 26..126, written as 100 'H' and a 0
constexpr uint8_t ReservedAreaFill = 0x48;

// Legacy header, the same fields packed to 4-byte alignment (124 bytes):
//   0, 2 versions   4 byte   8 page total   12 creation time   20 byte
//   21 compression   22..122 the reserved area   123 padding
constexpr int LegacyHeaderSize124 = 124;
constexpr int Legacy124CreationTimeOffset = 12;
constexpr int Legacy124ReservedByteOffset = 20;
constexpr int Legacy124CompressionOffset = 21;
constexpr int Legacy124ReservedAreaOffset = 22;

// Oldest header: the first 96 bytes of the current layout.
constexpr int LegacyHeaderSize96 = 96;

constexpr int RecordPrefixSize = 8;      // page number, next-record position
constexpr int RecordSuffixSize = 4;      // this record's start
constexpr int CompressedLengthSize = 4;  // picture length before its code
constexpr int MinRecordSize = RecordPrefixSize + RecordSuffixSize;
constexpr int32_t PictureRecordNumber = 0;
constexpr int PictureHeadSize = 5;      // bitmap record length, coding

// Days from 1899-12-30 (the creation time's day 0) to 1970-01-01.
constexpr double UnixEpochDays = 25569.0;

}  // namespace BVPageFile
