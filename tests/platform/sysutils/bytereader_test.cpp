// The reader of untrusted bytes: reads at and past the end, overflowing
// counts, and that a failed reader stays failed and reads zeros.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "platform/sysutils/bytereader.h"

namespace {

// 01 02 .. 0A: every multi-byte value shows its byte order.
std::vector<uint8_t> TenBytes() {
  // 01 to 0A in order, so each little-endian value shows its byte order at a glance.
  std::vector<uint8_t> bytes;
  for (uint8_t b = 1; b <= 10; ++b) bytes.push_back(b);
  return bytes;
}

// Read widens the result to its bits in a uint64_t, so one Want column serves every type and
// width.
struct TPositionalCase {
  const char* Name;
  size_t Off;
  uint64_t Want;  // the value's bits; 0 when the read fails
  bool Ok;
  std::function<uint64_t(TByteReader&, size_t)> Read;
};

TEST(ByteReaderTest, PositionalReadsAtAndPastTheEnd) {
  const std::vector<uint8_t> bytes = TenBytes();
  auto u8 = [](TByteReader& r, size_t off) -> uint64_t { return r.U8At(off); };
  auto u16 = [](TByteReader& r, size_t off) -> uint64_t { return r.U16At(off); };
  // The cast to uint16_t comes before widening, so a negative value compares as its 16-bit
  // pattern, not sign-extended.
  auto i16 = [](TByteReader& r, size_t off) -> uint64_t { return static_cast<uint16_t>(r.I16At(off)); };
  auto u32 = [](TByteReader& r, size_t off) -> uint64_t { return r.U32At(off); };
  auto i32 = [](TByteReader& r, size_t off) -> uint64_t { return static_cast<uint32_t>(r.I32At(off)); };
  // Floats are compared as their bits, so an exact pattern such as 0x0A090807 is checked without
  // float rounding or NaN rules.
  auto f32 = [](TByteReader& r, size_t off) -> uint64_t {
    float v = r.F32At(off);
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits;
  };
  auto f64 = [](TByteReader& r, size_t off) -> uint64_t {
    double v = r.F64At(off);
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return bits;
  };
  // At huge - 2, off + 4 wraps round to 1, which is below the size; a check that only adds and
  // compares would pass it.
  const size_t huge = std::numeric_limits<size_t>::max();
  // Little-endian order: U16 at 8 takes 09 then 0A, giving 0x0A09.
  const TPositionalCase cases[] = {
      {"U8 first", 0, 0x01, true, u8},
      {"U8 last", 9, 0x0A, true, u8},
      {"U8 at end", 10, 0, false, u8},
      {"U16 last whole", 8, 0x0A09, true, u16},
      {"U16 straddles end", 9, 0, false, u16},
      {"I16 last whole", 8, 0x0A09, true, i16},
      {"I16 straddles end", 9, 0, false, i16},
      {"U32 last whole", 6, 0x0A090807, true, u32},
      {"U32 straddles end", 7, 0, false, u32},
      {"U32 at huge offset", huge, 0, false, u32},
      {"U32 where off + 4 wraps", huge - 2, 0, false, u32},
      {"I32 last whole", 6, 0x0A090807, true, i32},
      {"I32 straddles end", 7, 0, false, i32},
      {"F32 last whole", 6, 0x0A090807, true, f32},
      {"F32 straddles end", 7, 0, false, f32},
      {"F64 last whole", 2, 0x0A09080706050403, true, f64},
      {"F64 straddles end", 3, 0, false, f64},
  };
  for (const TPositionalCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case gets a fresh reader, because one failed read leaves a reader failed for good.
    TByteReader r(bytes.data(), bytes.size());
    EXPECT_EQ(c.Read(r, c.Off), c.Want);
    EXPECT_EQ(r.Ok(), c.Ok);
    EXPECT_EQ(r.Position(), 0u);  // positional reads leave the cursor alone
  }
}

TEST(ByteReaderTest, SignedReadsKeepTheSign) {
  // FE FF little-endian is 0xFFFE, which is -2 as a 16-bit signed value. The following FF FF is
  // -1.
  const uint8_t bytes[] = {0xFE, 0xFF, 0xFF, 0xFF};
  TByteReader r(bytes, sizeof bytes);
  EXPECT_EQ(r.I16At(0), -2);
  EXPECT_EQ(r.I32At(0), -2);
  EXPECT_EQ(r.I16(), -2);
  EXPECT_EQ(r.I16(), -1);
  EXPECT_TRUE(r.Ok());
}

TEST(ByteReaderTest, FloatsReadTheirStoredBits) {
  const uint8_t bytes[] = {0x00, 0x00, 0xC0, 0x3F,                            // 1.5f
                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xC0};   // -2.5
  TByteReader r(bytes, sizeof bytes);
  EXPECT_EQ(r.F32(), 1.5f);
  EXPECT_EQ(r.F64(), -2.5);
  EXPECT_EQ(r.F32At(0), 1.5f);
  EXPECT_EQ(r.F64At(4), -2.5);
  EXPECT_TRUE(r.Ok());
}

TEST(ByteReaderTest, HasRejectsRangesThatOverflow) {
  const std::vector<uint8_t> bytes = TenBytes();
  // Has(off, count, unit) asks whether count * unit bytes from off fit. For {2, 2, 4}: 2 + 8 = 10
  // fits, while {3, 2, 4} needs 11 of 10.
  const TByteReader r(bytes.data(), bytes.size());
  const uint64_t max64 = std::numeric_limits<uint64_t>::max();
  const size_t maxSize = std::numeric_limits<size_t>::max();
  struct {
    size_t Off;
    uint64_t Count, Unit;
    bool Has;
  } cases[] = {
      {0, 10, 1, true},           {0, 5, 2, true},          {2, 2, 4, true},
      {0, 11, 1, false},          {3, 2, 4, false},         {10, 0, 4, true},  // empty range at the end
      {10, 1, 1, false},          {11, 0, 1, false},        {4, 0, 0, true},
      {0, max64, 8, false},       {0, 8, max64, false},     {0, uint64_t{1} << 62, 4, false},  // product wraps to 0
      {maxSize, 1, 1, false},     {1, max64, max64, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "off " << c.Off << " count " << c.Count << " unit " << c.Unit);
    EXPECT_EQ(r.Has(c.Off, c.Count, c.Unit), c.Has);
  }
  EXPECT_TRUE(r.Ok());  // asking is no read
}

TEST(ByteReaderTest, SequentialReadsAdvanceUntilTheEnd) {
  const std::vector<uint8_t> bytes = TenBytes();
  // The reader can also be built from a span, with the same ten bytes.
  TByteReader r{std::span<const uint8_t>(bytes)};
  EXPECT_EQ(r.U8(), 0x01);
  // After U8 takes 01, U16 reads 02 03 as 0x0302.
  EXPECT_EQ(r.U16(), 0x0302);
  EXPECT_EQ(r.U32(), 0x07060504u);
  EXPECT_EQ(r.Position(), 7u);
  EXPECT_EQ(r.Remaining(), 3u);
  std::span<const uint8_t> rest = r.Bytes(3);
  ASSERT_EQ(rest.size(), 3u);
  EXPECT_EQ(rest[0], 0x08);
  EXPECT_EQ(r.Remaining(), 0u);
  EXPECT_TRUE(r.Bytes(0).empty());
  EXPECT_TRUE(r.Ok());  // taking nothing at the end is no fault
  // Reading one byte at the end fails and gives zero.
  EXPECT_EQ(r.U8(), 0);
  EXPECT_FALSE(r.Ok());
}

TEST(ByteReaderTest, AShortReadFailsWithoutTakingBytes) {
  const std::vector<uint8_t> bytes = TenBytes();
  struct {
    const char* Name;
    std::function<void(TByteReader&)> Read;
  } cases[] = {
      {"U16", [](TByteReader& r) { EXPECT_EQ(r.U16(), 0); }},
      {"I16", [](TByteReader& r) { EXPECT_EQ(r.I16(), 0); }},
      {"U32", [](TByteReader& r) { EXPECT_EQ(r.U32(), 0u); }},
      {"I32", [](TByteReader& r) { EXPECT_EQ(r.I32(), 0); }},
      {"F32", [](TByteReader& r) { EXPECT_EQ(r.F32(), 0.0f); }},
      {"F64", [](TByteReader& r) { EXPECT_EQ(r.F64(), 0.0); }},
      {"Bytes", [](TByteReader& r) { EXPECT_TRUE(r.Bytes(2).empty()); }},
      {"Skip", [](TByteReader& r) { r.Skip(2); }},
      {"Skip huge", [](TByteReader& r) { r.Skip(std::numeric_limits<size_t>::max()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TByteReader r(bytes.data(), bytes.size());
    // Seek(9) leaves one byte, so every read below wants more than there is.
    r.Seek(9);  // one byte left: every read above wants more
    ASSERT_TRUE(r.Ok());
    c.Read(r);
    EXPECT_FALSE(r.Ok());
    // The cursor does not move on a short read. Remaining drops to 0 because a failed reader
    // reports nothing left.
    EXPECT_EQ(r.Position(), 9u);
    EXPECT_EQ(r.Remaining(), 0u);
  }
}

TEST(ByteReaderTest, StaysFailedAndReadsZeros) {
  const std::vector<uint8_t> bytes = TenBytes();
  TByteReader r(bytes.data(), bytes.size());
  // U32At(8) needs bytes 8 to 11 of 10 and fails.
  r.U32At(8);  // one bad read
  ASSERT_FALSE(r.Ok());
  // Reads that would fit still give zeros, in both forms.
  EXPECT_EQ(r.U8At(0), 0);
  EXPECT_EQ(r.U32At(0), 0u);
  EXPECT_EQ(r.F64At(0), 0.0);
  EXPECT_EQ(r.U8(), 0);
  EXPECT_EQ(r.I32(), 0);
  EXPECT_TRUE(r.Bytes(1).empty());
  EXPECT_EQ(r.Position(), 0u);
  EXPECT_EQ(r.Remaining(), 0u);
  // Seek does not clear a failure.
  r.Seek(0);
  EXPECT_FALSE(r.Ok());
  EXPECT_EQ(r.U16(), 0);
  EXPECT_EQ(r.Size(), 10u);  // the span itself is still known
  EXPECT_EQ(r.Data(), bytes.data());
}

TEST(ByteReaderTest, SeekFailsOnlyPastTheEnd) {
  const std::vector<uint8_t> bytes = TenBytes();
  TByteReader r(bytes.data(), bytes.size());
  r.Seek(10);
  EXPECT_TRUE(r.Ok());
  EXPECT_EQ(r.Remaining(), 0u);
  r.Seek(4);
  EXPECT_EQ(r.U8(), 0x05);
  // Seeking past the end fails and leaves the cursor at 5, where the U8 read left it.
  r.Seek(11);
  EXPECT_FALSE(r.Ok());
  EXPECT_EQ(r.Position(), 5u);
}

TEST(ByteReaderTest, FailIsFinal) {
  const std::vector<uint8_t> bytes = TenBytes();
  TByteReader r(bytes.data(), bytes.size());
  // Fail marks the reader failed with no read at all. Every later read then gives zeros.
  r.Fail();  // a caller that found a field's value wrong
  EXPECT_FALSE(r.Ok());
  EXPECT_EQ(r.U8At(0), 0);
}

TEST(ByteReaderTest, EmptySpanReadsNothing) {
  // A null pointer with size 0 is a valid empty span. A zero-length range fits at offset 0, but
  // any byte does not.
  TByteReader r(nullptr, 0);
  EXPECT_TRUE(r.Has(0, 0, 4));
  EXPECT_FALSE(r.Has(0, 1, 1));
  EXPECT_TRUE(r.Bytes(0).empty());
  EXPECT_TRUE(r.Ok());
  EXPECT_EQ(r.U8(), 0);
  EXPECT_FALSE(r.Ok());
}

}  // namespace
