#include "engine/output/compress.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/engine/output/emfpage.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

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
