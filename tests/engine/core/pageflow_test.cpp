// The flow's arithmetic alone: page lengths in tenths of a millimetre in,
// positions in whole tenths out, rounded half to even where the report rounds.

#include <brevia/core/pageflow.h>

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace {

// A portrait sheet: width and length, the margins top, bottom, left and
// right, and the space between columns.
constexpr TBVPage::TNative Sheet(long double width, long double length, long double top, long double bottom,
                                 long double left, long double right, long double space) {
  // Designated initializers must follow the order in which TNative declares its fields, hence
  // bottom before length and top.
  return {.BottomMargin = bottom,
          .Length = length,
          .TopMargin = top,
          .Width = width,
          .LeftMargin = left,
          .RightMargin = right,
          .ColumnSpace = space};
}
// Between A4's margins there are 2970 - 200 = 2770 tenths of length and 2100 - 100 - 80 = 1920 of
// width. The Letter and custom sheets carry fractional margins, so every position they give goes
// through rounding.
constexpr TBVPage::TNative kA4 = Sheet(2100, 2970, 100, 100, 100, 80, 50);
constexpr TBVPage::TNative kLetter = Sheet(2159, 2794, 63.5, 127, 63.5, 63.5, 76.2);
constexpr TBVPage::TNative kCustom = Sheet(1000, 1500, 50.7, 75.3, 60.5, 40.5, 33.5);

// Only length and width trade places; each margin keeps its side. Custom landscape is therefore
// 1000 long with a 75.3 bottom margin and 1399 printable between its left and right margins.
constexpr TBVPage::TNative Landscape(TBVPage::TNative p) {
  std::swap(p.Length, p.Width);
  return p;
}

// A flow on the page store's sheet: the page's own length, rounded.
TBVPageFlow FlowOn(const TBVPage::TNative& page, long double footer = 0, int32_t y = -1, int columns = 1) {
  // Y -1 stands for a flow that has no page yet. PaperLength is filled from the page's own length,
  // so only a case that sets it by hand can differ from it.
  return TBVPageFlow{
      .Page = page, .PaperLength = RoundLen(page.Length), .Columns = columns, .FooterHeight = footer, .Y = y};
}

struct TSpaceCase {
  const char* Name;
  TBVPageFlow Flow;
  int32_t Expected;
};
// Lets gtest show each case by its name instead of dumping the struct's bytes.
void PrintTo(const TSpaceCase& c, std::ostream* os) { *os << c.Name; }

class PageFlowSpaceLeft : public ::testing::TestWithParam<TSpaceCase> {};

TEST_P(PageFlowSpaceLeft, AboveTheFooters) { EXPECT_EQ(GetParam().Flow.SpaceLeft(), GetParam().Expected); }

// SpaceLeft subtracts Y, the footer height and the bottom margin from PaperLength, then rounds the
// remainder half to even. A Y below the footers gives a negative result, 2970 - 100 - 150 - 2800 =
// -80, with no clamp. Only the no-page case yields 0.
INSTANTIATE_TEST_SUITE_P(
    Papers, PageFlowSpaceLeft,
    ::testing::Values(TSpaceCase{"A4 portrait", FlowOn(kA4, 0, 100), 2970 - 100 - 100},
                      TSpaceCase{"A4 portrait with footer", FlowOn(kA4, 150, 100), 2970 - 100 - 150 - 100},
                      // 2100 - 100 - 60.5 - 100 = 1839.5, to even.
                      TSpaceCase{"A4 landscape with footer", FlowOn(Landscape(kA4), 60.5, 100), 1840},
                      // 2794 - 127 - 64 = 2603.
                      TSpaceCase{"Letter portrait", FlowOn(kLetter, 0, 64), 2603},
                      // 2794 - 127 - 76.2 - 64 = 2526.8.
                      TSpaceCase{"Letter portrait with footer", FlowOn(kLetter, 76.2, 64), 2527},
                      // 2159 - 127 - 64 = 1968.
                      TSpaceCase{"Letter landscape", FlowOn(Landscape(kLetter), 0, 64), 1968},
                      // 1000 - 75.3 - 45.5 - 30.3 - 51 = 797.9: a footer with its child band.
                      TSpaceCase{"custom landscape with footers", FlowOn(Landscape(kCustom), 45.5L + 30.3L, 51), 798},
                      // 1500 - 75.3 - 51 = 1373.7.
                      TSpaceCase{"custom portrait", FlowOn(kCustom, 0, 51), 1374},
                      TSpaceCase{"below the footers", FlowOn(kA4, 150, 2800), 2970 - 100 - 150 - 2800},
                      TSpaceCase{"no page yet", FlowOn(kA4, 150, -1), 0},
                      // The printer's sheet counts, not the page's length.
                      TSpaceCase{"device sheet shorter than the page",
                                 TBVPageFlow{.Page = kA4, .PaperLength = 2960, .FooterHeight = 0, .Y = 100},
                                 2960 - 100 - 100}));

struct TFitCase {
  const char* Name;
  long double Height;
  bool Fits;
};
void PrintTo(const TFitCase& c, std::ostream* os) { *os << c.Name; }

class PageFlowFits : public ::testing::TestWithParam<TFitCase> {};

// A4 with a 150 footer at Y 100: 2620 left; between the margins 2770.
TEST_P(PageFlowFits, OnThisPage) { EXPECT_EQ(FlowOn(kA4, 150, 100).Fits(GetParam().Height), GetParam().Fits); }

// The room is 2620, so a height of 2620.25 fails, although it would round to 2620.
INSTANTIATE_TEST_SUITE_P(Boundaries, PageFlowFits,
                         ::testing::Values(TFitCase{"well inside", 100, true}, TFitCase{"exactly the room", 2620, true},
                                           TFitCase{"one tenth over", 2621, false},
                                           // Expected heights are compared unrounded.
                                           TFitCase{"a fraction over", 2620.25L, false}, TFitCase{"zero", 0, true}));

// With no page the room is zero, so only a zero height fits.
TEST(PageFlow, NoPageHasNoRoom) {
  const TBVPageFlow none = FlowOn(kA4, 150, -1);
  EXPECT_TRUE(none.Fits(0));
  EXPECT_FALSE(none.Fits(1));
}

// Y and the footer height play no part here; only the margins do. Half a tenth over fails, so the
// height is not rounded before the comparison.
TEST(PageFlow, FitsOnAPageBetweenTheMarginsWhateverTheFooters) {
  const TBVPageFlow f = FlowOn(kA4, 150, 2000);
  EXPECT_TRUE(f.FitsOnAPage(2970 - 200));
  EXPECT_FALSE(f.FitsOnAPage(2970 - 200 + 0.5L));
  // Letter: 2794 - (63.5 + 127) = 2603.5.
  EXPECT_TRUE(FlowOn(kLetter).FitsOnAPage(2603.5L));
  EXPECT_FALSE(FlowOn(kLetter).FitsOnAPage(2604));
}

struct TStepCase {
  const char* Name;
  TBVPageFlow Flow;
  std::optional<long double> DetailWidth;
  int32_t Expected;
};
void PrintTo(const TStepCase& c, std::ostream* os) { *os << c.Name; }

class PageFlowColumnStep : public ::testing::TestWithParam<TStepCase> {};

TEST_P(PageFlowColumnStep, ToTheNextColumn) {
  EXPECT_EQ(GetParam().Flow.ColumnStep(GetParam().DetailWidth), GetParam().Expected);
}

// With a detail width, the step is round(width) + round(space). Without one, the column is the
// printable width less the spaces between columns, divided by the column count with the fraction
// dropped: (1920 - 100) / 3 = 606.67 gives 606. Even a single column adds the space to its width.
INSTANTIATE_TEST_SUITE_P(
    Columns, PageFlowColumnStep,
    ::testing::Values(TStepCase{"detail width", FlowOn(kA4, 0, 100, 3), 606.3L, 606 + 50},
                      // The detail width and the space round apart: 632.5 to 632, 76.2 to 76.
                      TStepCase{"detail width half way", FlowOn(kLetter, 0, 64, 2), 632.5L, 632 + 76},
                      // (1920 - 2 * 50) / 3 = 606 in whole tenths.
                      TStepCase{"A4 thirds without detail", FlowOn(kA4, 0, 100, 3), std::nullopt, 606 + 50},
                      // Letter landscape: (2667 - 76) / 2 = 1295.
                      TStepCase{"Letter landscape halves without detail", FlowOn(Landscape(kLetter), 0, 64, 2),
                                std::nullopt, 1295 + 76},
                      // Custom landscape: printable 1399, space 33.5 to 34: (1399 - 34) / 2 = 682.
                      TStepCase{"custom landscape halves without detail", FlowOn(Landscape(kCustom), 0, 51, 2),
                                std::nullopt, 682 + 34},
                      TStepCase{"one column is the printable width", FlowOn(kA4, 0, 100, 1), std::nullopt, 1920 + 50}));

struct TBottomCase {
  const char* Name;
  TBVPageFlow Flow;
  long double Height;
  std::optional<int32_t> Top;
};
void PrintTo(const TBottomCase& c, std::ostream* os) { *os << c.Name; }

class PageFlowBottomAligned : public ::testing::TestWithParam<TBottomCase> {};

TEST_P(PageFlowBottomAligned, RestsOnTheFooters) {
  EXPECT_EQ(GetParam().Flow.BottomAligned(GetParam().Height), GetParam().Top);
}

// The top is counted up from PaperLength and does not depend on Y, which only decides whether the
// band fits. At Y 2420 the band ends exactly at the footers, 2420 + 300 = 2720, and one tenth
// lower there is no room.
INSTANTIATE_TEST_SUITE_P(
    Summaries, PageFlowBottomAligned,
    ::testing::Values(TBottomCase{"fits", FlowOn(kA4, 150, 100), 300, 2970 - 300 - 250},
                      TBottomCase{"without footer room", FlowOn(kA4, 0, 100), 300, 2970 - 300 - 100},
                      TBottomCase{"ends exactly at the footers", FlowOn(kA4, 150, 2420), 300, 2420},
                      TBottomCase{"one tenth too low", FlowOn(kA4, 150, 2421), 300, std::nullopt},
                      // The top rounds height and footer room apart, 91.5 to 92 and
                      // 100 + 45.5 to 146; the fit check rounds their sum, 237. So a band
                      // that just fits starts a tenth above Y.
                      TBottomCase{"rounded apart", FlowOn(kA4, 45.5L, 100), 91.5L, 2970 - 92 - 146},
                      TBottomCase{"rounded apart at the boundary", FlowOn(kA4, 45.5L, 2970 - 237), 91.5L, 2970 - 238},
                      TBottomCase{"rounded apart, one below", FlowOn(kA4, 45.5L, 2970 - 236), 91.5L, std::nullopt},
                      TBottomCase{"taller than the page", FlowOn(Landscape(kLetter), 76.2L, 64), 2500, std::nullopt}));

struct TPageCase {
  const char* Name;
  TBVPageFlow Flow;
  int32_t Left, PageTop, FooterTop;
};
void PrintTo(const TPageCase& c, std::ostream* os) { *os << c.Name; }

class PageFlowPositions : public ::testing::TestWithParam<TPageCase> {};

TEST_P(PageFlowPositions, EdgesOfThePage) {
  const TPageCase& c = GetParam();
  EXPECT_EQ(c.Flow.Left(), c.Left);
  EXPECT_EQ(c.Flow.PageTop(), c.PageTop);
  EXPECT_EQ(c.Flow.FooterTop(), c.FooterTop);
}

// Left and PageTop are the left and top margins rounded half to even. FooterTop is
// round(PaperLength - bottom margin - footer height), which for A4 with a 150 footer is 2720.
INSTANTIATE_TEST_SUITE_P(
    Papers, PageFlowPositions,
    ::testing::Values(TPageCase{"A4 with footer", FlowOn(kA4, 150), 100, 100, 2970 - 100 - 150},
                      // 63.5 to 64; 2159 - 127 - 76.2 = 1955.8.
                      TPageCase{"Letter landscape with footer", FlowOn(Landscape(kLetter), 76.2L), 64, 64, 1956},
                      // 60.5 to 60, 50.7 to 51; 1000 - 75.3 - 75.8 = 848.9.
                      TPageCase{"custom landscape", FlowOn(Landscape(kCustom), 75.8L), 60, 51, 849}));

// Without a title, ColumnTop returns the position below the header unchanged, here 64 + 100 = 164.
// With a title, it adds the title height rounded half to even.
TEST(PageFlow, ColumnsStartBelowTheTitleOnlyWhenThereIsOne) {
  // A new page: the page header took 100 from the top margin on.
  const int32_t belowHeader = FlowOn(kLetter).PageTop() + 100;
  EXPECT_EQ(TBVPageFlow::ColumnTop(belowHeader, std::nullopt), 164);
  // 153.5 to 154, 152.5 to 152.
  EXPECT_EQ(TBVPageFlow::ColumnTop(belowHeader, 153.5L), 164 + 154);
  EXPECT_EQ(TBVPageFlow::ColumnTop(belowHeader, 152.5L), 164 + 152);
}

}  // namespace
