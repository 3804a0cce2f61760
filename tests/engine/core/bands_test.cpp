// Bands: events and vetoes, height 0, forced breaks by type, bottom
// alignment, the summary's left margin, stretching; the band list and the
// widths bands print with.

#include <gtest/gtest.h>

#include "core_test_util.h"
#include <brevia/output/printer.h>
#include <brevia/expr/environment.h>

namespace {

// Band background rectangles on the page, in print order.
std::vector<TRect> Fills(TBVPrinter& p, int page) { return TReportBuilder::Fills(p, page); }

class BandTest : public ::testing::Test {
 protected:
  // `b` is declared before `r`, so the builder exists when `r` binds to its report.
  TReportBuilder b;
  TBrevia& r = b.Report();
};

// Row 2 is vetoed, yet AfterPrint still fires for it with printed false. The fills show the vetoed
// row takes no space, since the cursor stacks the second printed detail right under the first.
TEST_F(BandTest, VetoedBandNeitherPrintsNorMovesButAfterPrintFires) {
  TBVBand* detail = b.Band(rbDetail, 200);
  TBVBand* footer = b.Band(rbSummary, 100);
  int row = 0;
  std::vector<std::pair<int, bool>> after;
  // `row` counts each time the band is offered, so the veto hits only the second offer.
  detail->SetBeforePrint([&](TBVCustomBand*, bool& print) { print = ++row != 2; });
  detail->SetAfterPrint([&](TBVCustomBand*, bool printed) { after.emplace_back(row, printed); });
  b.Rows(3);
  auto p = b.Run();
  EXPECT_EQ(after, (std::vector<std::pair<int, bool>>{{1, true}, {2, false}, {3, true}}));
  TCursor c{100, 100};
  EXPECT_EQ(Fills(*p, 1), (std::vector<TRect>{c.Put(detail), c.Put(detail), c.Put(footer)}));
}

// A zero-height band reports itself printed (after becomes 1) but adds no fill, so the detail
// starts at the margins.
TEST_F(BandTest, ZeroHeightBandPrintsNothingButFiresItsEvents) {
  TBVBand* title = b.Band(rbTitle, 0);
  TBVBand* detail = b.Band(rbDetail, 200);
  int before = 0, after = 0;
  title->SetBeforePrint([&](TBVCustomBand*, bool&) { ++before; });
  title->SetAfterPrint([&](TBVCustomBand*, bool printed) { after += printed; });
  b.Rows(1);
  auto p = b.Run();
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
  EXPECT_EQ(Fills(*p, 1), (std::vector<TRect>{BandAt(detail, 100, 100)}));
}

// A disabled band skips BeforePrint, but AfterPrint still fires with printed false.
TEST_F(BandTest, DisabledBandIsOfferedButNeverPrints) {
  TBVBand* title = b.Band(rbTitle, 300);
  TBVBand* detail = b.Band(rbDetail, 200);
  title->SetEnabled(false);
  int before = 0;
  bool printedFlag = true;
  title->SetBeforePrint([&](TBVCustomBand*, bool&) { ++before; });
  title->SetAfterPrint([&](TBVCustomBand*, bool printed) { printedFlag = printed; });
  b.Rows(1);
  auto p = b.Run();
  EXPECT_EQ(before, 0);  // BeforePrint fires only for enabled bands
  EXPECT_FALSE(printedFlag);
  EXPECT_EQ(Fills(*p, 1), (std::vector<TRect>{BandAt(detail, 100, 100)}));
}

// Page header and column header ask for a new page, yet page 2 starts only from the third
// 1200-high row not fitting. Page 2 holds one header, one column header and one detail.
TEST_F(BandTest, ForceNewPageIsIgnoredByPageFurnitureAndDuringADetailBreak) {
  TBVBand* header = b.Band(rbPageHeader, 100);
  header->SetForceNewPage(true);
  TBVBand* colHeader = b.Band(rbColumnHeader, 100);
  colHeader->SetForceNewPage(true);
  TBVBand* detail = b.Band(rbDetail, 1200);
  b.Rows(3);
  auto p = b.Run();
  // Page 2 comes from row 3 not fitting; the column header printed during
  // that change does not break again.
  ASSERT_EQ(p->PageTotal(), 2);
  TCursor c{100, 100};
  EXPECT_EQ(Fills(*p, 2), (std::vector<TRect>{c.Put(header), c.Put(colHeader), c.Put(detail)}));
}

// Row 2 cannot be moved down to the bottom, so it is placed at the cursor. The fit check then
// sends it to page 2, where it prints at the top like row 1 on page 1.
TEST_F(BandTest, AlignToBottomThatNoLongerFitsStaysWhereItIs) {
  TBVBand* detail = b.Band(rbDetail, 1500);
  detail->SetAlignToBottom(true);
  b.Rows(2);
  auto p = b.Run();
  // Row 1 starts page 1 at the top; row 2 no longer fits above the bottom
  // margin, stays, and its fit check moves it to the top of page 2.
  ASSERT_EQ(p->PageTotal(), 2);
  EXPECT_EQ(Fills(*p, 1), (std::vector<TRect>{BandAt(detail, 100, 100)}));
  EXPECT_EQ(Fills(*p, 2), (std::vector<TRect>{BandAt(detail, 100, 100)}));
}

// Each 1500-high row fills a column. Row 2 prints in column 2 at the margin plus the rounded
// detail width, and the summary goes back to the left margin below the detail height.
TEST_F(BandTest, SummaryStartsAtTheLeftMarginInColumnTwo) {
  r.Page()->SetColumns(2);
  TBVBand* detail = b.Band(rbDetail, 1500);
  TBVBand* summary = b.Band(rbSummary, 200);
  b.Rows(2);
  auto p = b.Run();
  ASSERT_EQ(p->PageTotal(), 1);
  const long double col2 = 100 + std::nearbyint(detail->Size()->Native().Width);
  EXPECT_EQ(Fills(*p, 1), (std::vector<TRect>{BandAt(detail, 100, 100), BandAt(detail, col2, 100),
                                              BandAt(summary, 100, 100 + H(detail))}));
}

// `s` carries between controls, while `expanded` is reset for each one. Across the eight calls
// exactly one, B's first, returns true, and the last request of 100000 returns false.
TEST_F(BandTest, ExpandAnswersAFirstRequestFromEarlierStretch) {
  TBVBand* detail = b.Band(rbDetail, 100);
  std::vector<bool> answers;
  std::vector<long double> stretch;
  // Asked inside a run, so the report has a page and a position.
  detail->SetAfterPrint([&](TBVCustomBand* band, bool) {
    long double s = 0;
    bool expanded = false;
    for (int i = 0; i < 3; ++i) answers.push_back(band->Expand(50, s, expanded));  // control A: 3 lines
    stretch.push_back(band->StretchHeight());
    expanded = false;
    for (int i = 0; i < 5; ++i) answers.push_back(band->Expand(50, s, expanded));  // control B: 5 lines
    stretch.push_back(band->StretchHeight());
    EXPECT_FALSE(band->Expand(100000, s, expanded));
  });
  b.Rows(1);
  b.Run();
  // A grows it by 150; B's first line is answered from that stretch, then grows it on.
  EXPECT_EQ(stretch, (std::vector<long double>{150, 350}));
  EXPECT_EQ(answers, (std::vector<bool>{false, false, false, true, false, false, false, false}));
}

// With links, the height needed is the band's own height plus the linked band's. A link that would
// close a circle is refused, and deleting the linked band clears the link to it.
TEST_F(BandTest, LinkedBandsNeedRoomTogetherAndRefuseCircles) {
  TBVBand* a = b.Band(rbDetail, 100);
  TBVBand* c = b.Band(rbSummary, 250);
  a->SetLinkBand(c);
  EXPECT_EQ(a->HeightWithLinks(true), a->Size()->Native().Height + c->Size()->Native().Height);
  EXPECT_EQ(a->HeightWithLinks(false), a->Size()->Native().Height);
  c->SetLinkBand(a);  // would close a circle
  EXPECT_EQ(c->LinkBand(), nullptr);
  delete c;
  EXPECT_EQ(a->LinkBand(), nullptr);
}

// ---------------------------------------------------------------------------
// Band list

TEST_F(BandTest, BandListIsInCanonicalOrder) {
  TBVBand* footer = b.Band(rbPageFooter, 10);
  TBVBand* summary = b.Band(rbSummary, 10);
  TBVBand* detail = b.Band(rbDetail, 10);
  TBVBand* col = b.Band(rbColumnHeader, 10);
  TBVBand* title = b.Band(rbTitle, 10);
  TBVBand* header = b.Band(rbPageHeader, 10);
  EXPECT_EQ(r.BandList(), (std::vector<TBVCustomBand*>{header, title, col, detail, summary, footer}));
  delete title;
  EXPECT_EQ(r.BandList(), (std::vector<TBVCustomBand*>{header, col, detail, summary, footer}));
  // Bands are placed one under the other from the top margin, in pixels.
  EXPECT_EQ(header->Top(), 38);
  EXPECT_EQ(col->Top(), header->Top() + header->Height());
}

// With two columns, page header and footer span 718 pixels, while detail and column header get one
// column, 718 / 2 = 359.
TEST_F(BandTest, WidthsAreFullOrOneColumn) {
  r.Page()->SetColumns(2);
  TBVBand* header = b.Band(rbPageHeader, 10);
  TBVBand* detail = b.Band(rbDetail, 10);
  TBVBand* col = b.Band(rbColumnHeader, 10);
  TBVBand* footer = b.Band(rbPageFooter, 10);
  EXPECT_EQ(header->Width(), 718);
  EXPECT_EQ(footer->Width(), 718);
  EXPECT_EQ(detail->Width(), 359);
  EXPECT_EQ(col->Width(), 359);
}

// Turning the summary on makes a band named SummaryBand1, owned by the form. Turning it off frees
// it, so neither the report nor the form finds it.
TEST_F(BandTest, BandsObjectMakesAndFreesBands) {
  EXPECT_FALSE(r.Bands()->HasSummary());
  r.Bands()->SetHasSummary(true);
  EXPECT_TRUE(r.Bands()->HasSummary());
  TBVCustomBand* s = r.FindBand(rbSummary);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Name(), "SummaryBand1");
  EXPECT_EQ(s->Owner(), &b.Form());
  r.Bands()->SetHasSummary(false);
  EXPECT_EQ(r.FindBand(rbSummary), nullptr);
  EXPECT_EQ(b.Form().FindComponent("SummaryBand1"), nullptr);
}

// A value outside 1 to 300 leaves the zoom as it was, here the default 100.
TEST_F(BandTest, ZoomOutsideOneToThreeHundredIsIgnored) {
  r.SetZoom(0);
  EXPECT_EQ(r.Zoom(), 100);
  r.SetZoom(301);
  EXPECT_EQ(r.Zoom(), 100);
  r.SetZoom(300);
  EXPECT_EQ(r.Zoom(), 300);
}

// A preview width of 0 reads back as 500. The function list starts with PAGENUMBER at index 0 and
// REPORTTITLE at index 2.
TEST_F(BandTest, PreviewSettingsReadTheirDefaults) {
  r.SetPreviewWidth(0);
  EXPECT_EQ(r.PreviewWidth(), 500);
  EXPECT_EQ(r.Options(), OptionBit(FirstPageHeader) | OptionBit(LastPageFooter));
  EXPECT_TRUE(r.PrintIfEmpty());
  EXPECT_EQ(r.Functions()->IndexOfFunction("PAGENUMBER"), 0);
  EXPECT_EQ(r.Functions()->IndexOfFunction("REPORTTITLE"), 2);
  EXPECT_EQ(r.Font()->Name(), "Arial");
  EXPECT_EQ(r.Font()->Size(), 10);
  EXPECT_FALSE(b.Form().Scaled());
}

}  // namespace
