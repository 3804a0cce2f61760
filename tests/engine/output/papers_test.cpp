/*
 * Tests the lookup functions for paper sizes and paper bins. Each TBVPaperSize maps to a display
 * name, a stream identifier indexed by the enum's ordinal, a size in millimetres and a device
 * code. Reverse lookup from a device code returns an optional that is empty for an unknown code.
 * Bins follow the same pattern, except that two codes are shared by two bins each.
 */
#include <brevia/output/papers.h>

#include <gtest/gtest.h>

#include <set>

// One expected table row: the value, its identifier, its display name, its size in millimetres and
// its device code.
struct PaperCase {
  TBVPaperSize paper;
  const char* ident;
  const char* name;
  long double width_mm;
  long double length_mm;
  int code;
};

class PaperTable : public ::testing::TestWithParam<PaperCase> {};

TEST_P(PaperTable, NameSizeAndCodeMatchTheRow) {
  const PaperCase& c = GetParam();
  EXPECT_EQ(PaperSizeName(c.paper), c.name);
  EXPECT_EQ(PaperSizeStreamNames().at(static_cast<size_t>(c.paper)), c.ident);
  TBVPaperDimensions d = PaperSizeDimensions(c.paper);
  // Sizes are compared exactly as long double, so the L-suffixed literals must equal the table's
  // values bit for bit.
  EXPECT_EQ(d.width_mm, c.width_mm);
  EXPECT_EQ(d.length_mm, c.length_mm);
  EXPECT_EQ(PaperSizeDeviceCode(c.paper), c.code);
  EXPECT_EQ(PaperSizeFromDeviceCode(c.code), c.paper);
}

// Default and Custom have a size of zero. A4 and A4Small share a size but not a code, and the
// codes run up to 68 before Custom's 256.
INSTANTIATE_TEST_SUITE_P(
    Rows, PaperTable,
    ::testing::Values(PaperCase{TBVPaperSize::Default, "Default", "Default size", 0, 0, 0},
                      PaperCase{TBVPaperSize::Letter, "Letter", "Letter 8 1/2 x 11 in", 215.9L, 279.4L, 1},
                      PaperCase{TBVPaperSize::Legal, "Legal", "Legal 8 1/2 x 14 in", 215.9L, 355.6L, 5},
                      PaperCase{TBVPaperSize::A4, "A4", "A4 210 x 297 mm", 210, 297, 9},
                      PaperCase{TBVPaperSize::A4Small, "A4Small", "A4 Small 210 x 297 mm", 210, 297, 10},
                      PaperCase{TBVPaperSize::bv10X14, "bv10X14", "10 x 14 in", 254, 355.6L, 16},
                      PaperCase{TBVPaperSize::Env9, "Env9", "Envelope #9 3 7/8 x 8 7/8", 98.43L, 225.4L, 19},
                      PaperCase{TBVPaperSize::EnvB6, "EnvB6", "Envelope B6 176 x 125 mm", 176, 125, 35},
                      PaperCase{TBVPaperSize::Reserved2, "Reserved2", "RESERVED--DO NOT USE", 100, 100, 49},
                      PaperCase{TBVPaperSize::A4Trans, "A4Trans", "A4 Transverse 297 z 210 mm", 297, 210, 55},
                      PaperCase{TBVPaperSize::A2, "A2", "A2 420 x 594 mm", 420, 594, 66},
                      PaperCase{TBVPaperSize::A3ExtraTrans, "A3ExtraTrans", "A3 Extra Transverse 445 z 322 mm", 445,
                                322, 68},
                      PaperCase{TBVPaperSize::Custom, "Custom", "Custom Size", 0, 0, 256}));

// The 70 ordinals from 0 to 69 are all valid values with unique identifiers. Each one round-trips
// through its code, so no two sizes share a code. HasDimensions must agree with a positive width,
// which makes it false for Default and Custom.
TEST(PaperTable, SeventyDistinctValuesWithCodesThatRoundTrip) {
  ASSERT_EQ(PaperSizeStreamNames().size(), 70u);
  std::set<std::string> idents(PaperSizeStreamNames().begin(), PaperSizeStreamNames().end());
  EXPECT_EQ(idents.size(), 70u);
  for (int i = 0; i < 70; ++i) {
    auto p = static_cast<TBVPaperSize>(i);
    EXPECT_EQ(PaperSizeFromDeviceCode(PaperSizeDeviceCode(p)), p) << PaperSizeStreamNames()[i];
    EXPECT_FALSE(PaperSizeName(p).empty());
    EXPECT_EQ(PaperSizeHasDimensions(p), PaperSizeDimensions(p).width_mm > 0) << PaperSizeStreamNames()[i];
  }
}

TEST(PaperTable, CodesNoPaperHasAreNotFound) {
  // Codes 69 and 70 fall in the gap between the last row code 68 and Custom's 256, so device codes
  // are not the enum ordinals.
  for (int code : {-1, 69, 70, 255, 257, 300}) EXPECT_FALSE(PaperSizeFromDeviceCode(code).has_value()) << code;
}

TEST(BinTable, CodesAndFirstMatchLookUp) {
  const std::pair<TBVBin, int> rows[] = {
      {TBVBin::First, 1},       {TBVBin::Upper, 1},         {TBVBin::Lower, 2},       {TBVBin::Middle, 3},
      {TBVBin::Manual, 4},      {TBVBin::Envelope, 5},      {TBVBin::EnvManual, 6},   {TBVBin::Auto, 7},
      {TBVBin::Tractor, 8},     {TBVBin::SmallFormat, 9},   {TBVBin::LargeFormat, 10}, {TBVBin::LargeCapacity, 11},
      {TBVBin::Cassette, 14},   {TBVBin::Last, 14}};
  // Upper shares code 1 with First, and Last shares 14 with Cassette. Reverse lookup returns the
  // earlier bin in each pair, and codes 0 and 12 have no bin.
  for (auto [bin, code] : rows) EXPECT_EQ(BinDeviceCode(bin), code) << BinStreamNames()[static_cast<size_t>(bin)];
  EXPECT_EQ(BinFromDeviceCode(1), TBVBin::First);
  EXPECT_EQ(BinFromDeviceCode(14), TBVBin::Cassette);
  EXPECT_EQ(BinFromDeviceCode(7), TBVBin::Auto);
  EXPECT_FALSE(BinFromDeviceCode(12).has_value());
  EXPECT_FALSE(BinFromDeviceCode(0).has_value());
  EXPECT_EQ(BinStreamNames().size(), 14u);
  EXPECT_EQ(BinStreamNames().front(), "First");
  EXPECT_EQ(BinStreamNames().back(), "Last");
}
