#include "engine/output/compress.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/engine/output/emfpage.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The decoder as first written: a bit at a time, and a splay that climbs by
// parent links. The table-free decoder must agree with it byte for byte,
// also on bytes no coder wrote, where both fail at the same byte.
class TPlainDecoder {
 public:
  explicit TPlainDecoder(std::span<const uint8_t> in) : fIn(in) {
    for (int i = 1; i <= 512; ++i) fUp[i] = (i - 1) / 2;
    for (int i = 0; i < 256; ++i) fChild[i][0] = 2 * i + 1, fChild[i][1] = 2 * i + 2;
  }
  // The next byte, or -1 once the input ran out or reached the unused leaf.
  int Next() {
    int a = 0;
    do {
      if (fBit == 8 * fIn.size()) return -1;
      a = fChild[a][(fIn[fBit / 8] >> (fBit % 8)) & 1];
      ++fBit;
    } while (a < 256);
    if (a == 512) return -1;
    const int byte = a - 256;
    for (int c = fUp[a]; c != 0; c = fUp[a]) {
      const int d = fUp[c];
      const int side = fChild[d][0] == c;
      const int e = fChild[d][side];
      fChild[d][side] = a;
      fChild[c][fChild[c][1] == a] = e;
      fUp[a] = d;
      fUp[e] = c;
      a = d;
      if (a == 0) break;
    }
    return byte;
  }

 private:
  std::span<const uint8_t> fIn;
  size_t fBit = 0;
  int fUp[513];
  int fChild[256][2];
};

std::vector<uint8_t> RoundTrip(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> coded = TBVCompress::EncodeAll(in);
  std::vector<uint8_t> out;
  EXPECT_TRUE(TBVCompress::DecodeAll(coded, in.size(), out));
  return out;
}

TEST(Compress, CodesAbcAsThreeKnownBytes) {
  std::vector<uint8_t> out;
  {
    TBVCompress coder = TBVCompress::Coder(out);
    for (uint8_t b : Bytes("abc")) coder.Encode(b);
  }  // destruction flushes the partly filled byte
  EXPECT_EQ(out, (std::vector<uint8_t>{0x46, 0x3D, 0x01}));
}

TEST(Compress, CodesTwoEqualBytesWithAShorterSecondPath) {
  EXPECT_EQ(TBVCompress::EncodeAll(Bytes("AA")), (std::vector<uint8_t>{0x42, 0x07}));
}

TEST(Compress, DecodesTheKnownOutputs) {
  std::vector<uint8_t> abc = {0x46, 0x3D, 0x01};
  TBVCompress decoder = TBVCompress::Decoder(abc);
  EXPECT_EQ(decoder.Decode(), 'a');
  EXPECT_EQ(decoder.Decode(), 'b');
  EXPECT_EQ(decoder.Decode(), 'c');
  EXPECT_FALSE(decoder.Failed());

  std::vector<uint8_t> out;
  ASSERT_TRUE(TBVCompress::DecodeAll(std::vector<uint8_t>{0x42, 0x07}, 2, out));
  EXPECT_EQ(out, Bytes("AA"));
}

TEST(Compress, FlushWithoutPendingBitsWritesNothing) {
  EXPECT_TRUE(TBVCompress::EncodeAll({}).empty());
  // The first byte's path from the initial tree is 8 bits: one whole byte.
  EXPECT_EQ(TBVCompress::EncodeAll(Bytes("a")), (std::vector<uint8_t>{0x46}));
}

TEST(Compress, RoundTripsEveryByteValueAndLongRuns) {
  std::vector<uint8_t> all;
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<uint8_t>(b));
  EXPECT_EQ(RoundTrip(all), all);

  std::vector<uint8_t> zeros(100000, 0);
  std::vector<uint8_t> coded = TBVCompress::EncodeAll(zeros);
  EXPECT_LT(coded.size(), zeros.size() / 4);  // one byte repeated codes short
  EXPECT_EQ(RoundTrip(zeros), zeros);
}

TEST(Compress, RoundTripsRandomAndPageLikeData) {
  std::mt19937 rng(7);
  for (size_t size : {1u, 2u, 7u, 100u, 4096u, 65537u}) {
    std::vector<uint8_t> data(size);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    EXPECT_EQ(RoundTrip(data), data) << size;
  }
  std::vector<uint8_t> page = emfpage::TextPage(40, 1);
  std::vector<uint8_t> coded = TBVCompress::EncodeAll(page);
  EXPECT_LT(coded.size(), page.size());
  EXPECT_EQ(RoundTrip(page), page);
}

// A few bytes splayed to the top again and again push the rare ones down.
TEST(Compress, RoundTripsSkewedData) {
  std::vector<uint8_t> data;
  for (int round = 0; round < 200; ++round) {
    for (int b = 0; b < 256; b += 1 + round % 7) data.push_back(static_cast<uint8_t>(b));
    for (int k = 0; k < 50; ++k) data.push_back(static_cast<uint8_t>(k % 3));
  }
  for (int i = 0; i < 256; ++i) data.push_back(static_cast<uint8_t>(255 - i));
  EXPECT_EQ(RoundTrip(data), data);
}

TEST(Compress, DecoderFailsAndStaysFailedWhenInputRunsOut) {
  std::vector<uint8_t> page = emfpage::TextPage(10, 3);
  std::vector<uint8_t> coded = TBVCompress::EncodeAll(page);
  coded.resize(coded.size() / 2);
  TBVCompress decoder = TBVCompress::Decoder(coded);
  std::vector<uint8_t> out(page.size());
  EXPECT_FALSE(decoder.Decode(std::span<uint8_t>(out)));
  EXPECT_TRUE(decoder.Failed());
  EXPECT_EQ(decoder.Decode(), 0);
  EXPECT_TRUE(decoder.Failed());
}

TEST(Compress, DecoderFailsOnTheLeafNoByteOwns) {
  // Eight left turns reach internal node 255, a right turn its unused child.
  std::vector<uint8_t> coded = {0x00, 0x01};
  TBVCompress decoder = TBVCompress::Decoder(coded);
  decoder.Decode();
  EXPECT_TRUE(decoder.Failed());
}

TEST(Compress, EmptyInputFailsAtOnce) {
  std::vector<uint8_t> out;
  EXPECT_FALSE(TBVCompress::DecodeAll({}, 1, out));
  EXPECT_TRUE(TBVCompress::DecodeAll({}, 0, out));
}

}  // namespace

namespace {

// What the plain decoder makes of `coded` when asked for `count` bytes:
// the bytes, cut where it fails.
std::vector<uint8_t> PlainDecode(std::span<const uint8_t> coded, size_t count) {
  TPlainDecoder plain(coded);
  std::vector<uint8_t> out;
  for (size_t i = 0; i < count; ++i) {
    const int b = plain.Next();
    if (b < 0) break;
    out.push_back(static_cast<uint8_t>(b));
  }
  return out;
}

TEST(Compress, DecodesExactlyWhatThePlainDecoderDoes) {
  std::mt19937 rng(11);
  auto random = [&](size_t n) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
  };
  std::vector<uint8_t> all, runs, zigzag;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<uint8_t>(b));
  for (int b = 255; b >= 0; --b) all.push_back(static_cast<uint8_t>(b));
  for (int b : {0, 255, 120}) runs.insert(runs.end(), 5000, static_cast<uint8_t>(b));
  // Every value up and down again grows paths of 56 bits, as long as the
  // bits the decoder holds at once.
  for (int round = 0; round < 60; ++round) {
    for (int b = 0; b < 256; ++b) zigzag.push_back(static_cast<uint8_t>(b));
    for (int b = 255; b >= 0; --b) zigzag.push_back(static_cast<uint8_t>(b));
  }
  struct {
    const char* name;
    std::vector<uint8_t> data;
  } cases[] = {
      {"empty", {}},
      {"one byte", {0x41}},
      {"every value, both ways", all},
      {"long runs", runs},
      {"deep paths", zigzag},
      {"random", random(70000)},
      {"page", emfpage::TextPage(40, 5)},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> coded = TBVCompress::EncodeAll(c.data);
    EXPECT_EQ(PlainDecode(coded, c.data.size()), c.data) << c.name;
    std::vector<uint8_t> out;
    EXPECT_TRUE(TBVCompress::DecodeAll(coded, c.data.size(), out)) << c.name;
    EXPECT_EQ(out, c.data) << c.name;
    // A byte at a time keeps the unread bits between calls.
    TBVCompress decoder = TBVCompress::Decoder(coded);
    std::vector<uint8_t> one;
    for (size_t i = 0; i < c.data.size(); ++i) one.push_back(decoder.Decode());
    EXPECT_EQ(one, c.data) << c.name;
    EXPECT_FALSE(decoder.Failed()) << c.name;
  }
  // Bytes no coder wrote (damage): the same bytes up to the same failure.
  for (size_t size : {0u, 1u, 2u, 9u, 100u, 5000u}) {
    for (int k = 0; k < 20; ++k) {
      const std::vector<uint8_t> coded = random(size);
      const size_t want = size * 3;
      const std::vector<uint8_t> plain = PlainDecode(coded, want);
      TBVCompress decoder = TBVCompress::Decoder(coded);
      std::vector<uint8_t> got;
      while (got.size() < want) {
        const uint8_t b = decoder.Decode();
        if (decoder.Failed()) break;
        got.push_back(b);
      }
      EXPECT_EQ(got, plain) << size << " bytes, round " << k;
      std::vector<uint8_t> whole;
      EXPECT_EQ(TBVCompress::DecodeAll(coded, plain.size(), whole), true) << size;
      EXPECT_EQ(whole, plain) << size;
    }
  }
}

}  // namespace
