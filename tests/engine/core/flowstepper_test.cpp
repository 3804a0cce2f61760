// The flow's decisions alone: where the run stands and how tall the band
// is, in; the moves the report is to make, out.

#include <brevia/core/pageflow.h>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <vector>

// Found by the test framework beside the enum, in the global namespace.
void PrintTo(TBVFlowMove m, std::ostream* os) {
  using enum TBVFlowMove;
  *os << (m == Here ? "Here" : m == NextColumn ? "NextColumn" : "NextPage");
}

namespace {

using enum TBVFlowMove;

// A4 with 100 margins all round: 2770 between the margins.
constexpr TBVPage::TNative kA4{.BottomMargin = 100,
                               .Length = 2970,
                               .TopMargin = 100,
                               .Width = 2100,
                               .LeftMargin = 100,
                               .RightMargin = 100,
                               .ColumnSpace = 50};

struct TPlace {
  int Columns = 1;
  int32_t PageNo = 1, ColumnNo = 1;
  int32_t Y = 100;
  long double Footers = 0;  // the page footers and their child bands
  bool InPageChange = false;
};

TBVFlowStepper At(const TPlace& p) {
  TBVFlowStepper s;
  s.Flow = TBVPageFlow{.Page = kA4, .PaperLength = 2970, .Columns = p.Columns, .FooterHeight = p.Footers, .Y = p.Y};
  s.PageNo = p.PageNo;
  s.ColumnNo = p.ColumnNo;
  s.InPageChange = p.InPageChange;
  return s;
}

struct TRoomCase {
  const char* Name;
  TPlace Place;
  long double Height;
  bool PageFooter;
  TBVFlowMove Expected;
};
void PrintTo(const TRoomCase& c, std::ostream* os) { *os << c.Name; }

class FlowStepperRoom : public ::testing::TestWithParam<TRoomCase> {};

TEST_P(FlowStepperRoom, PlacesTheBand) {
  const TRoomCase& c = GetParam();
  EXPECT_EQ(At(c.Place).Room(c.Height, c.PageFooter), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Breaks, FlowStepperRoom,
    ::testing::Values(
        // 2870 - 2000 = 870 left on the page.
        TRoomCase{"fits exactly", {.Y = 2000}, 870, false, Here},
        TRoomCase{"a tenth too tall: new page", {.Y = 2000}, 871, false, NextPage},
        TRoomCase{"first of two columns: new column", {.Columns = 2, .Y = 2000}, 871, false, NextColumn},
        TRoomCase{"last of two columns: new page", {.Columns = 2, .ColumnNo = 2, .Y = 2000}, 871, false, NextPage},
        // A run starts in the last column, so its first band opens page 1.
        TRoomCase{"before the first page", {.Columns = 3, .PageNo = 0, .ColumnNo = 3, .Y = -1}, 10, false, NextPage},
        TRoomCase{"taller than any page: prints here", {.Y = 2000}, 2771, false, Here},
        TRoomCase{"a page footer prints where it stands", {.Y = 2000}, 871, true, Here},
        TRoomCase{"none while the page change prints", {.Y = 2000, .InPageChange = true}, 871, false, Here},
        // A footer of 150 with a child band of 60 keeps 210 free: 660 left.
        TRoomCase{"footers with child bands", {.Y = 2000, .Footers = 150 + 60}, 661, false, NextPage},
        TRoomCase{"fits above footer and child", {.Y = 2000, .Footers = 150 + 60}, 660, false, Here}));

TEST(FlowStepper, KeepTogetherBreaksWhenTheExpectedHeightDoesNotFit) {
  EXPECT_EQ(At({.Y = 2000}).KeepTogether(870), Here);
  EXPECT_EQ(At({.Y = 2000}).KeepTogether(870.6L), NextPage);
  EXPECT_EQ(At({.Columns = 2, .Y = 2000}).KeepTogether(900), NextColumn);
  // Unlike a band asking for room, one kept together breaks even when no page could hold it.
  EXPECT_EQ(At({.Y = 2000}).KeepTogether(3000), NextPage);
}

struct TForceCase {
  const char* Name;
  TPlace Place;
  bool Skip;
  std::vector<TBVFlowMove> Expected;
};
void PrintTo(const TForceCase& c, std::ostream* os) { *os << c.Name; }

class FlowStepperForcePage : public ::testing::TestWithParam<TForceCase> {};

// A band forced onto a new page (before it, or after its parent as a child
// band) goes through every column left, each with its column header.
TEST_P(FlowStepperForcePage, TakesTheColumnsLeft) {
  const TForceCase& c = GetParam();
  TBVFlowStepper s = At(c.Place);
  s.SkipNextPageBreak = c.Skip;
  std::vector<TBVFlowMove> moves;
  if (s.ForcePage()) do {
      moves.push_back(s.Break());
      s.Moved(moves.back());
    } while (s.ColumnNo != 1);
  EXPECT_EQ(moves, c.Expected);
  EXPECT_FALSE(s.SkipNextPageBreak);
}

INSTANTIATE_TEST_SUITE_P(
    Forced, FlowStepperForcePage,
    ::testing::Values(TForceCase{"one column", {}, false, {NextPage}},
                      TForceCase{"first of three", {.Columns = 3}, false, {NextColumn, NextColumn, NextPage}},
                      TForceCase{"last of three", {.Columns = 3, .ColumnNo = 3}, false, {NextPage}},
                      // The data's opening headers just printed on a fresh page.
                      TForceCase{"skipped once", {.Columns = 3}, true, {}},
                      // The summary on its own page from the middle of a page.
                      TForceCase{"summary", {.Columns = 2, .PageNo = 4, .ColumnNo = 2, .Y = 1500}, false, {NextPage}}));

TEST(FlowStepper, AForcedColumnBreakInTheFirstColumnIsTakenFromTheSecondAskOn) {
  TBVFlowStepper s = At({.Columns = 2});
  EXPECT_EQ(s.ForceColumn(), Here);
  EXPECT_TRUE(s.ColumnBreakSeen);
  EXPECT_EQ(s.ForceColumn(), NextColumn);
  EXPECT_EQ(At({.Columns = 2, .ColumnNo = 2}).ForceColumn(), NextPage);
  EXPECT_EQ(At({.Columns = 3, .ColumnNo = 2}).ForceColumn(), NextColumn);
}

TEST(FlowStepper, MovesCountColumnsAndPagesAndHeadersReprintAfterTheFirstColumn) {
  // A run starts in the last column with no page: its first move opens page 1.
  TBVFlowStepper s = At({.Columns = 2, .PageNo = 0, .ColumnNo = 2, .Y = -1});
  std::vector<std::pair<int32_t, int32_t>> seen;
  std::vector<bool> reprints;
  for (int i = 0; i < 4; ++i) {
    s.Moved(s.Break());
    seen.emplace_back(s.PageNo, s.ColumnNo);
    reprints.push_back(s.ReprintsHeaders());
  }
  EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {1, 2}, {2, 1}, {2, 2}}));
  // The title page's first column is opened by the data, not reprinted.
  EXPECT_EQ(reprints, (std::vector<bool>{false, true, true, true}));
}

struct TReprintCase {
  const char* Name;
  std::vector<TBVGroupPlace> Groups;  // outermost first
  std::vector<size_t> Expected;
};
void PrintTo(const TReprintCase& c, std::ostream* os) { *os << c.Name; }

class FlowStepperReprints : public ::testing::TestWithParam<TReprintCase> {};

TEST_P(FlowStepperReprints, OnPageTwo) {
  EXPECT_EQ(TBVFlowStepper::Reprints(GetParam().Groups, 2), GetParam().Expected);
}

constexpr TBVGroupPlace kReprinting{.ReprintOnNewPage = true, .HeaderPrinted = true, .HeaderPage = 1};
constexpr TBVGroupPlace kPlain{.HeaderPrinted = true, .HeaderPage = 1};

INSTANTIATE_TEST_SUITE_P(
    Groups, FlowStepperReprints,
    ::testing::Values(
        TReprintCase{"one group", {kReprinting}, {0}},
        TReprintCase{"nested, both reprint", {kReprinting, kReprinting}, {0, 1}},
        // The inner header belongs under the outer one printed again.
        TReprintCase{"outer reprints, inner does not", {kReprinting, kPlain}, {0, 1}},
        TReprintCase{"inner only", {kPlain, kReprinting, kPlain}, {1, 2}},
        TReprintCase{"no reprint asked", {kPlain, kPlain}, {}},
        TReprintCase{"header already on this page",
                     {TBVGroupPlace{.ReprintOnNewPage = true, .HeaderPrinted = true, .HeaderPage = 2}},
                     {}},
        TReprintCase{"footer printed, header not yet again",
                     {TBVGroupPlace{.ReprintOnNewPage = true, .HeaderPrinted = false, .HeaderPage = 1}},
                     {}},
        TReprintCase{"none while a break is printing",
                     {kReprinting, TBVGroupPlace{.Breaking = true, .HeaderPrinted = true, .HeaderPage = 1}},
                     {}}));

TEST(FlowStepper, ABottomAlignedSummaryTakesTheFooterRoomWithoutALastPageFooter) {
  TBVFlowStepper s = At({.Y = 1000, .Footers = 200});
  // Resting on the footers: 2970 - 300 - (100 + 200).
  EXPECT_EQ(s.AlignToBottom(300, false), 2970 - 300 - 300);
  EXPECT_EQ(s.AlignToBottom(300, true), 2970 - 300 - 100);
  EXPECT_EQ(s.Flow.FooterHeight, 0) << "the last page prints no footer";
  // Not below Y: it prints at Y.
  EXPECT_EQ(At({.Y = 2700}).AlignToBottom(300, false), std::nullopt);
}

}  // namespace
