// The page and column flow, the data loop and the report lifecycle, read
// back from the page store: every band fills its background rectangle, so
// the fills of a page say where each band printed.

#include <gtest/gtest.h>

#include <stdexcept>

#include "core_test_util.h"
#include <brevia/output/printer.h>
#include <brevia/expr/environment.h>
#include <brevia/core/printable.h>
#include <brevia/app/application.h>
#include <brevia/data/query.h>
#include "tests/platform/data/data_test_util.h"

namespace {

// Reads back the background fills of one stored page in drawing order. A page the store does not
// have gives an empty list, so a comparison with the expected rectangles fails instead of
// crashing.
std::vector<TRect> Fills(TBVPrinter& p, int page) { return TReportBuilder::Fills(p, page); }

// Each test gets a fresh builder. It is an A4 portrait report with 10 mm margins and no bands, so
// every expected position below starts from the 100, 100 top-left margin.
class FlowTest : public ::testing::Test {
 protected:
  TReportBuilder b;
  // Bound to the builder's report, so it must stay declared after `b`: members are initialised in
  // declaration order.
  TBrevia& r = b.Report();
};

// Has no bands and no rows source, so the run opens no page at all. The report still ends idle.
TEST_F(FlowTest, EmptyReportMakesNoPage) {
  auto p = b.Run();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->PageTotal(), 0);
  EXPECT_TRUE(r.Idle());
}

TEST_F(FlowTest, BandsStackFromTheTopMarginAndBreakAtTheBottom) {
  TBVBand* header = b.Band(rbPageHeader, 100);
  TBVBand* detail = b.Band(rbDetail, 1000);
  TBVBand* footer = b.Band(rbPageFooter, 150);
  b.Rows(4);
  auto p = b.Run();
  // Usable height: 2970 - 100 - 100 - 150 (footer room); header 100 + two rows fit, the third does not.
  ASSERT_EQ(p->PageTotal(), 2);
  // The footer rests on the bottom margin: its top is RoundLen(2970 - 100 - 150) = 2720 on both
  // pages, so it is computed once.
  const TRect footerAt = BandAt(footer, 100, RoundLen(2970 - 100 - footer->Size()->Native().Height));
  for (int page = 1; page <= 2; ++page) {
    // The cursor restarts at the top-left margin on each page, because the page header prints
    // again on page 2.
    TCursor c{100, 100};
    EXPECT_EQ(Fills(*p, page), (std::vector<TRect>{c.Put(header), c.Put(detail), c.Put(detail), footerAt})) << page;
  }
}

TEST_F(FlowTest, FirstPageHeaderOffSkipsOnlyPageOne) {
  TBVBand* header = b.Band(rbPageHeader, 100);
  TBVBand* detail = b.Band(rbDetail, 1300);
  // Setting the options to LastPageFooter alone leaves FirstPageHeader out. Page 1 therefore opens
  // with the detail at the top margin, and page 2 still gets the header. Two 1300 rows fill page 1
  // (2600 of 2770), so the third row goes over.
  r.SetOptions(OptionBit(LastPageFooter));
  b.Rows(3);
  auto p = b.Run();
  ASSERT_EQ(p->PageTotal(), 2);
  TCursor c1{100, 100}, c2{100, 100};
  EXPECT_EQ(Fills(*p, 1), (std::vector<TRect>{c1.Put(detail), c1.Put(detail)}));
  EXPECT_EQ(Fills(*p, 2), (std::vector<TRect>{c2.Put(header), c2.Put(detail)}));
}

TEST_F(FlowTest, AlignToBottomSummaryUsesTheFooterRoomWithoutLastPageFooter) {
  // A fresh builder each pass, so the first pass's options and bands do not carry into the second.
  for (bool lastFooter : {true, false}) {
    TReportBuilder rb;
    TBVBand* footer = rb.Band(rbPageFooter, 200);
    TBVBand* summary = rb.Band(rbSummary, 300);
    summary->SetAlignToBottom(true);
    rb.Band(rbDetail, 100);
    // FirstPageHeader is set in both passes; only LastPageFooter differs.
    rb.Report().SetOptions(OptionBit(FirstPageHeader) | (lastFooter ? OptionBit(LastPageFooter) : 0));
    rb.Rows(1);
    auto p = rb.Run();
    ASSERT_EQ(p->PageTotal(), 1);
    std::vector<TRect> fills = Fills(*p, 1);
    ASSERT_GE(fills.size(), 2u);
    const long double footerHeight = footer->Size()->Native().Height;
    if (lastFooter) {
      // With the last page footer the summary rests on it: 2970 - 300 - RoundLen(100 + 200) =
      // 2370. The footer itself is at 2970 - 100 - 200 = 2670.
      EXPECT_EQ(fills[1], BandAt(summary, 100, 2970 - H(summary) - RoundLen(100 + footerHeight)));
      EXPECT_EQ(fills.back(), BandAt(footer, 100, RoundLen(2970 - 100 - footerHeight)));
    } else {
      // Without a last page footer the summary takes the footer's room and rests on the bottom
      // margin: 2970 - 300 - 100 = 2570. No fill follows it.
      EXPECT_EQ(fills[1], BandAt(summary, 100, 2970 - H(summary) - 100));
      EXPECT_EQ(fills.size(), 2u) << "no page footer on the last page";
    }
  }
}

TEST_F(FlowTest, TwoColumnsWithTitleHeaderAndColumnHeader) {
  r.Page()->SetColumns(2);
  r.Page()->SetColumnSpace(50);
  TBVBand* header = b.Band(rbPageHeader, 100);
  TBVBand* title = b.Band(rbTitle, 150);
  TBVBand* colHeader = b.Band(rbColumnHeader, 80);
  TBVBand* detail = b.Band(rbDetail, 1000);
  std::vector<std::pair<int, int>> columnsSeen;  // (page, COLUMNNUMBER) of each column header
  // Records the page and the COLUMNNUMBER report function each time the column header prints. The
  // expected list then shows that a header opens every column, restarting at 1 on page 2.
  colHeader->SetBeforePrint([&](TBVCustomBand*, bool&) {
    columnsSeen.emplace_back(r.PageNo(), r.Functions()->EvaluateFunction("COLUMNNUMBER").IntValue);
  });
  b.Rows(5);
  auto p = b.Run();
  ASSERT_EQ(p->PageTotal(), 2);
  // The detail band is one column wide: (718 - 19) div 2 = 349 pixels.
  EXPECT_EQ(detail->Width(), 349);
  const long double col2 = 100 + std::nearbyint(detail->Size()->Native().Width) + 50;
  // Column 2 starts below the page header and title, which span the page, not at the top margin.
  // Page 1 holds header 100, title 150, column header 80 and two 1000 rows (2430). The third row
  // would reach 3430, past 2870, so it opens column 2. Page 2 has no title, so c3 starts at the
  // margin again.
  TCursor c1{100, 100}, c2{col2, 100.0L + H(header) + H(title)}, c3{100, 100};
  const std::vector<TRect> page1{c1.Put(header), c1.Put(title),     c1.Put(colHeader), c1.Put(detail),
                                 c1.Put(detail), c2.Put(colHeader), c2.Put(detail),    c2.Put(detail)};
  EXPECT_EQ(Fills(*p, 1), page1);
  EXPECT_EQ(Fills(*p, 2), (std::vector<TRect>{c3.Put(header), c3.Put(colHeader), c3.Put(detail)}));
  EXPECT_EQ(columnsSeen, (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {2, 1}}));
}

TEST_F(FlowTest, ThreeColumnsWithoutDetailStepByAThirdOfThePrintableWidth) {
  r.Page()->SetColumns(3);
  r.Page()->SetColumnSpace(60);
  b.Band(rbTitle, 2000);
  TBVBand* colHeader = b.Band(rbColumnHeader, 100);
  b.Band(rbSummary, 1000);
  b.Rows(0);
  r.SetPrintIfEmpty(true);
  // Removes the handler installed by Rows(0). The report has no rows source at all and prints once
  // only because PrintIfEmpty is set.
  r.SetOnNeedData(nullptr);  // no rows source at all: the empty print
  std::vector<int> xs;
  // Records the report's horizontal position each time the column header prints; only the first is
  // checked.
  colHeader->SetBeforePrint([&](TBVCustomBand*, bool&) { xs.push_back(r.PosX()); });
  auto p = b.Run();
  // The expected x: the printable width is 2100 - 200 = 1900, and a column is (1900 - 2 * 60) / 3
  // = 593 in integer division. Column 2 therefore starts at 100 + 593 + 60 = 753.
  ASSERT_GE(xs.size(), 1u);
  // Empty print: the column header is not printed by the controller; the
  // summary that does not fit opens column 2 with its column header.
  EXPECT_EQ(xs.front(), 100 + (1900 - 2 * 60) / 3 + 60);
}

TEST_F(FlowTest, ForcedColumnBreakSwallowsTheFirst) {
  r.Page()->SetColumns(2);
  TBVBand* detail = b.Band(rbDetail, 200);
  detail->SetForceNewColumn(true);
  b.Rows(4);
  auto p = b.Run();
  ASSERT_EQ(p->PageTotal(), 2);
  // Row 1 starts page 1; row 2's break is the first in column 1 and is swallowed.
  const long double col2 = 100 + std::nearbyint(detail->Size()->Native().Width);
  EXPECT_EQ(Fills(*p, 1), (std::vector<TRect>{BandAt(detail, 100, 100), BandAt(detail, 100, 100 + H(detail)),
                                              BandAt(detail, col2, 100)}));
  EXPECT_EQ(Fills(*p, 2), (std::vector<TRect>{BandAt(detail, 100, 100)}));
}

TEST_F(FlowTest, ForcedPageBreakAfterTitleSwallowsTheFirst) {
  struct TCase {
    bool Title;
    int Pages;
  };
  // Both cases give three pages. With a title, row 1's forced break is swallowed, so it shares
  // page 1 with the title. Without a title, row 1 simply opens page 1.
  for (TCase c : {TCase{true, 3}, TCase{false, 3}}) {
    TReportBuilder rb;
    if (c.Title) rb.Band(rbTitle, 100);
    TBVBand* detail = rb.Band(rbDetail, 200);
    detail->SetForceNewPage(true);
    rb.Rows(3);
    auto p = rb.Run();
    EXPECT_EQ(p->PageTotal(), c.Pages) << "title " << c.Title;
    // With a title the first row shares page 1 with it.
    EXPECT_EQ(Fills(*p, 1).size(), c.Title ? 2u : 1u);
  }
}

TEST_F(FlowTest, ForcedPageBreakPassesTheRemainingColumnsWithTheirHeaders) {
  r.Page()->SetColumns(3);
  TBVBand* colHeader = b.Band(rbColumnHeader, 100);
  TBVBand* detail = b.Band(rbDetail, 200);
  int headers = 0;
  // Counts every column-header print, including those that only pass empty columns on the way to
  // the next page.
  colHeader->SetBeforePrint([&](TBVCustomBand*, bool&) { ++headers; });
  detail->SetForceNewPage(true);
  b.Rows(2);
  auto p = b.Run();
  ASSERT_EQ(p->PageTotal(), 2);
  // Page 1: the opening column header, then columns 2 and 3 passed by the
  // break, then column 1 of page 2. The opening header swallowed the break
  // of row 1.
  EXPECT_EQ(headers, 4);
}

TEST_F(FlowTest, BandTallerThanThePagePrintsWhereItStands) {
  // Taller than the 2770 between the margins. Row 2 starts at 100 + 3000 = 3100, below the 2970
  // paper, yet no page is added. A band that no page could hold prints at the current position
  // instead of breaking for ever.
  TBVBand* detail = b.Band(rbDetail, 3000);
  b.Rows(2);
  auto p = b.Run();
  ASSERT_EQ(p->PageTotal(), 1);
  EXPECT_EQ(Fills(*p, 1), (std::vector<TRect>{BandAt(detail, 100, 100), BandAt(detail, 100, 100 + H(detail))}));
}

TEST_F(FlowTest, FurnitureTallerThanThePageDoesNotRecurse) {
  // A page header and footer that leave no room: the header asks for more
  // than the space left at the top of every page.
  b.Band(rbPageHeader, 1500);
  b.Band(rbPageFooter, 1400);
  b.Band(rbDetail, 500);
  b.Rows(2);
  // Header 1500 and footer 1400 leave no room between the margins. The run must still end with two
  // pages and return to idle, instead of opening pages endlessly to fit the header.
  auto p = b.Run();
  EXPECT_EQ(p->PageTotal(), 2);
  EXPECT_TRUE(r.Idle());
}

TEST_F(FlowTest, ReportLevelControlsPrintOnEveryPageAfterTheFooter) {
  TBVBand* footer = b.Band(rbPageFooter, 100);
  b.Band(rbDetail, 1500);
  auto* mark = new TBVPrintable(&b.Form());
  mark->SetParent(&r);
  mark->Size()->SetUnits(Native);
  mark->Size()->SetLeft(500);
  mark->Size()->SetTop(50);
  mark->Size()->SetWidth(300);
  mark->Size()->SetHeight(20);
  mark->Frame()->SetDrawTop(true);
  // Width -1 with only the top edge drawn: the edge comes back as a fill one pixel tall at Px(50)
  // = 19, from Px(500) = 189 to Px(800) = 302.
  mark->Frame()->SetWidth(-1);
  b.Rows(2);
  auto p = b.Run();
  ASSERT_EQ(p->PageTotal(), 2);
  for (int page = 1; page <= 2; ++page) {
    std::vector<TRect> fills = Fills(*p, page);
    ASSERT_GE(fills.size(), 2u);
    // The page footer is the second-to-last fill on each page. The report-level control is drawn
    // after it, at its own position in the top margin.
    EXPECT_EQ(fills[fills.size() - 2], BandAt(footer, 100, RoundLen(2970 - 100 - footer->Size()->Native().Height)))
        << page;
    EXPECT_EQ(fills.back(), Rect(Px(500), Px(50), Px(800), Px(50) + 1)) << page;
  }
}

// Each 1500 row fills a page, so two rows give two pages. The start and end events must pair up in
// page order.
TEST_F(FlowTest, PageEventsAndPageFrame) {
  b.Band(rbDetail, 1500);
  r.Frame()->SetDrawLeft(true);
  r.Frame()->SetWidth(-1);
  std::vector<std::string> events;
  r.SetOnStartPage([&](TCustomBrevia* s) { events.push_back("start" + std::to_string(s->PageNo())); });
  r.SetOnEndPage([&](TCustomBrevia* s) { events.push_back("end" + std::to_string(s->PageNo())); });
  b.Rows(2);
  auto p = b.Run();
  EXPECT_EQ(events, (std::vector<std::string>{"start1", "end1", "start2", "end2"}));
  // The left frame edge is a one-pixel-wide fill at Px(100) = 38, running from the top margin down
  // to Px(2870) = 1085, the bottom margin.
  EXPECT_EQ(Fills(*p, 2).back(), Rect(Px(100), Px(100), Px(100) + 1, Px(2870)));
}

// ---------------------------------------------------------------------------
// The data loop

class DataLoopTest : public FlowTest {
 protected:
  // The query is owned by the form and made the report's dataset, but it is left closed: callers
  // change the SQL or parameters and then call Open themselves.
  TQuery* Query(const std::string& table) {
    auto* q = new TQuery(&b.Form());
    q->SetName("Query1");
    q->SetDatabaseName(FixturePath("core/rows"));
    q->SQL()->SetText("select * from " + table);
    r.SetDataSet(q);
    return q;
  }
};

TEST_F(DataLoopTest, RowsOfTheQueryPrintOneDetailEach) {
  TQuery* q = Query("items");
  q->Open();
  TBVBand* title = b.Band(rbTitle, 100);
  TBVBand* colHeader = b.Band(rbColumnHeader, 50);
  TBVBand* detail = b.Band(rbDetail, 200);
  TBVBand* summary = b.Band(rbSummary, 70);
  std::vector<std::string> names;
  detail->SetBeforePrint([&](TBVCustomBand*, bool&) { names.push_back(q->FieldByName("name")->AsString()); });
  // Rows exist, so PrintIfEmpty does not matter here. Each fixture row prints exactly one detail,
  // and the controller's row number ends at 3.
  r.SetPrintIfEmpty(false);
  auto p = b.Run();
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta", "gamma"}));
  TCursor c{100, 100};
  EXPECT_EQ(Fills(*p, 1), (std::vector<TRect>{c.Put(title), c.Put(colHeader), c.Put(detail), c.Put(detail),
                                              c.Put(detail), c.Put(summary)}));
  EXPECT_EQ(r.Controller()->RowNumber(), 3);
}

TEST_F(DataLoopTest, EmptyDataPrintsOnceOrNotAtAll) {
  // Each pass builds its own report on the empty table. With PrintIfEmpty the bands print once
  // without any data; without it no page is made.
  for (bool printIfEmpty : {true, false}) {
    TReportBuilder rb;
    auto* q = new TQuery(&rb.Form());
    q->SetDatabaseName(FixturePath("core/rows"));
    q->SQL()->SetText("select * from empty");
    q->Open();
    rb.Report().SetDataSet(q);
    TBVBand* title = rb.Band(rbTitle, 100);
    rb.Band(rbColumnHeader, 50);
    TBVBand* detail = rb.Band(rbDetail, 200);
    TBVBand* summary = rb.Band(rbSummary, 70);
    rb.Report().SetPrintIfEmpty(printIfEmpty);
    auto p = rb.Run();
    if (printIfEmpty) {
      ASSERT_EQ(p->PageTotal(), 1);
      // No column header: title, one detail, summary.
      TCursor c{100, 100};
      EXPECT_EQ(Fills(*p, 1), (std::vector<TRect>{c.Put(title), c.Put(detail), c.Put(summary)}));
    } else {
      EXPECT_EQ(p->PageTotal(), 0);
    }
  }
}

TEST_F(DataLoopTest, OnNeedDataIsAskedOnceMoreThanThereAreRows) {
  b.Band(rbDetail, 100);
  b.Rows(3);
  auto p = b.Run();
  // For 3 rows the handler is asked 4 times; the fourth ask sets `more` to false and ends the
  // loop.
  EXPECT_EQ(b.NeedDataCalls(), 4);
  // The first ask arrives with `more` already true and each later one with it false. A handler
  // that leaves it untouched after the first row therefore ends the data.
  EXPECT_EQ(b.MoreIn(), (std::vector<bool>{true, false, false, false}));
  EXPECT_EQ(Fills(*p, 1).size(), 3u);
}

TEST_F(DataLoopTest, OnNeedDataWithNoFirstRowPrintsNothing) {
  b.Band(rbTitle, 100);
  b.Band(rbSummary, 100);
  // The very first ask returns false. With no row and no PrintIfEmpty even the title and summary
  // print nothing.
  b.Rows(0);
  auto p = b.Run();
  EXPECT_EQ(p->PageTotal(), 0);
}

TEST_F(DataLoopTest, FooterThatDoesNotFitGoesToTheNextPage) {
  TBVBand* detail = b.Band(rbDetail, 1300);
  TBVBand* summary = b.Band(rbSummary, 500);
  b.Rows(2);
  auto p = b.Run();
  ASSERT_EQ(p->PageTotal(), 2);
  // Two 1300 rows reach 2700. The 500 summary would end at 3200, past 2870, so it starts page 2 at
  // the top margin.
  EXPECT_EQ(Fills(*p, 1).back(), BandAt(detail, 100, 100 + H(detail)));
  EXPECT_EQ(Fills(*p, 2), (std::vector<TRect>{BandAt(summary, 100, 100)}));
}

TEST_F(DataLoopTest, OnlyAFooterBandStillGetsPageOne) {
  // Only a summary and one row: it still opens page 1 and prints at the top margin.
  TBVBand* summary = b.Band(rbSummary, 500);
  b.Rows(1);
  auto p = b.Run();
  ASSERT_EQ(p->PageTotal(), 1);
  EXPECT_EQ(Fills(*p, 1), (std::vector<TRect>{BandAt(summary, 100, 100)}));
}

TEST_F(DataLoopTest, QueryParametersComeFromReportFunctions) {
  TQuery* q = Query("items");
  q->SQL()->SetText(
      "select * from items where id >= :minid and coalesce(:ASOF, 1) is not null and coalesce(:later, 1) is not null");
  q->ParamByName("minid")->SetDataType(ftInteger);
  q->ParamByName("minid")->SetAsInteger(0);
  q->ParamByName("ASOF")->SetDataType(ftDate);
  q->ParamByName("ASOF")->SetAsDate(EncodeDate(2000, 1, 1));
  q->ParamByName("later")->SetDataType(ftDate);
  // The run sets each parameter from the report function of the same name, matched regardless of
  // case. MINID = 2 drops the first of the three rows, leaving 2.
  r.Functions()->DefineFunction("MINID", "2");
  // Under the builder's C locale this string is read month first, giving 1 March 2024.
  r.Functions()->DefineFunction("ASOF", "'3/1/2024'");
  r.Functions()->DefineFunction("LATER", "7");  // an integer does not fit a date
  // LATER cannot be taken as a date, so this value set by hand survives the run, as the last check
  // shows.
  q->ParamByName("later")->SetAsDate(EncodeDate(2020, 1, 2));
  q->Open();
  TBVBand* detail = b.Band(rbDetail, 100);
  int rows = 0;
  detail->SetBeforePrint([&](TBVCustomBand*, bool&) { ++rows; });
  auto p = b.Run();
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(q->ParamByName("ASOF")->AsDate(), EncodeDate(2024, 3, 1));
  EXPECT_EQ(q->ParamByName("later")->AsDate(), EncodeDate(2020, 1, 2));
}

// The total for progress is had without reading rows when the engine knows
// it; otherwise there is no percentage, and nothing reads rows ahead of the
// pages to count them (a cursor would be read twice, and a server gone after
// that read would go unnoticed).
TEST_F(DataLoopTest, ProgressTotalOnlyWhereTheEngineKnowsItWithoutReading) {
  TTempDir dir;
  // Fills the table with k = 1 … 30 through a recursive common table expression, so there are 30
  // rows of one 1000-tall detail each: 15 pages of two.
  MakeSqlite(dir / "n.db",
             "CREATE TABLE n(k INTEGER); WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 30) "
             "INSERT INTO n SELECT x FROM c;");
  auto* q = new TQuery(&b.Form());
  q->SetDatabaseName(dir / "n.db");
  r.SetDataSet(q);
  b.Band(rbDetail, 1000);  // two rows a page
  struct TSeen {
    int Progress;
    int Known;  // the dataset's count without reading
  };
  // Reuses the same builder and query for both statements. It reopens the query, installs a fresh
  // end-of-page handler and closes the query after the run.
  auto run = [&](const std::string& sql, int progressAtEnd) {
    q->SQL()->SetText(sql);
    q->Open();
    std::vector<TSeen> seen;
    r.SetOnEndPage([&](TCustomBrevia* s) { seen.push_back({s->BVPrinter()->Progress(), q->KnownRecordCount()}); });
    auto p = b.Run();
    EXPECT_EQ(p->PageTotal(), 15);
    EXPECT_EQ(p->Progress(), progressAtEnd);
    q->Close();
    return seen;
  };
  // A plain table select lets the engine report 30 rows without reading, so page 1 ends at 2 * 100
  // / 30 = 6 percent and page 15 at 100. With a where clause the count stays -1 and progress stays
  // 0 throughout.
  const std::vector<TSeen> known = run("select * from n", 100), later = run("select * from n where k > 0", 0);
  ASSERT_EQ(known.size(), 15u);
  ASSERT_EQ(later.size(), 15u);
  EXPECT_EQ(known[0].Progress, 2 * 100 / 30);
  EXPECT_EQ(known[0].Known, 30);
  EXPECT_EQ(later[0].Progress, 0);
  EXPECT_EQ(later[0].Known, -1);  // nothing was read ahead for page 1
  for (size_t i = 1; i < known.size(); ++i) {
    EXPECT_EQ(known[i].Progress, static_cast<int>(2 * (i + 1) * 100 / 30)) << "page " << i + 1;
    EXPECT_EQ(later[i].Progress, 0) << "page " << i + 1;
  }
}

// ---------------------------------------------------------------------------
// The report's lifecycle

TEST_F(FlowTest, SecondRunStartsAgainFromPageOne) {
  b.Band(rbDetail, 1500);
  b.Rows(2);
  auto first = b.Run();
  // The first run used up the rows counter, so it is reset before the second run. Both stores must
  // then hold identical pages.
  b.Rows(2);
  auto second = b.Run();
  ASSERT_EQ(first->PageTotal(), 2);
  ASSERT_EQ(second->PageTotal(), 2);
  EXPECT_EQ(Fills(*first, 1), Fills(*second, 1));
  EXPECT_EQ(Fills(*first, 2), Fills(*second, 2));
}

TEST_F(FlowTest, BeforePrintRefusingMakesNoPage) {
  b.Band(rbDetail, 100);
  b.Rows(3);
  // Refusing in BeforePrint stops the run before any data is asked for. The store stays empty and
  // idle.
  r.SetBeforePrint([](TCustomBrevia*, bool& printReport) { printReport = false; });
  auto p = b.Run();
  EXPECT_EQ(p->PageTotal(), 0);
  EXPECT_EQ(p->Status(), bvpIdle);
  EXPECT_TRUE(r.Idle());
  EXPECT_EQ(b.NeedDataCalls(), 0);
}

TEST_F(FlowTest, MarginsWiderThanThePaperBecomeZero) {
  // 1500 + 1500 exceeds the 2100 paper width, so both side margins become zero. The top margin
  // keeps its 100, and the first fill starts at x 0.
  r.Page()->SetLeftMargin(1500);
  r.Page()->SetRightMargin(1500);
  TBVBand* detail = b.Band(rbDetail, 100);
  b.Rows(1);
  auto p = b.Run();
  EXPECT_EQ(r.Page()->Native().LeftMargin, 0);
  EXPECT_EQ(r.Page()->Native().RightMargin, 0);
  EXPECT_EQ(r.Page()->Native().TopMargin, 100);
  EXPECT_EQ(Fills(*p, 1).front().Left, 0);
  (void)detail;
}

TEST_F(FlowTest, CancelMidRunAbortsTheDocument) {
  b.Band(rbDetail, 1500);
  b.Band(rbPageFooter, 100);
  TBVBand* summary = b.Band(rbSummary, 100);
  int rows = 0;
  r.SetOnNeedData([&](TObject*, bool& more) {
    more = true;
    // The handler always offers more rows and cancels on its third ask. Each 1500 row takes a
    // page, so two pages exist when the cancel lands.
    if (++rows == 3) r.CancelRun();
  });
  bool summaryOffered = false;
  summary->SetBeforePrint([&](TBVCustomBand*, bool&) { summaryOffered = true; });
  auto p = b.Run();
  EXPECT_TRUE(r.CancelRequested());
  EXPECT_EQ(p->Status(), bvpReady);
  EXPECT_FALSE(summaryOffered);
  // Rows 1 and 2 printed (page 1 and 2); the unfinished page 2 is kept without its footer.
  ASSERT_EQ(p->PageTotal(), 2);
  EXPECT_EQ(Fills(*p, 2).size(), 1u);
  EXPECT_TRUE(r.Idle());
}

TEST_F(FlowTest, AProgramThatEndsCancelsItsRun) {
  b.Band(rbDetail, 100);
  int rows = 0;
  r.SetOnNeedData([&](TObject*, bool& more) {
    more = rows < 1000;
    // Ending the application counts as a cancel. The run may ask once more before it notices,
    // hence at most 4 asks.
    if (++rows == 3) Application->Terminate();  // the main window closed
  });
  auto p = b.Run();
  // Application is shared by all tests, so it is restarted before the checks.
  Application->Initialize();  // the next test's program starts afresh
  EXPECT_TRUE(r.CancelRequested());
  EXPECT_LE(rows, 4);
  EXPECT_TRUE(r.Idle());
}

TEST_F(FlowTest, ExceptionLeavesTheReportIdleAndReadyForTheNextRun) {
  TBVBand* detail = b.Band(rbDetail, 100);
  int rows = 0;
  bool fail = true;
  r.SetOnNeedData([&](TObject*, bool& more) {
    // Throws on the second ask. The run must unwind, leaving the report idle, the dataset list
    // cleared, the functions unprepared, the page back in native units and the document closed.
    if (fail && ++rows == 2) throw std::runtime_error("row source broke");
    more = rows < 3;
  });
  EXPECT_THROW(b.Run(), std::runtime_error);
  EXPECT_TRUE(r.Idle());
  EXPECT_EQ(r.DataSetList(), nullptr);
  EXPECT_FALSE(r.Functions()->IsPrepared());
  EXPECT_EQ(r.Page()->Units(), Native);
  ASSERT_TRUE(r.BVPrinter());
  EXPECT_EQ(r.BVPrinter()->Status(), bvpReady);  // the document was closed

  r.SetBeforePrint([](TCustomBrevia*, bool&) { throw std::runtime_error("query failed to open"); });
  EXPECT_THROW(b.Run(), std::runtime_error);
  EXPECT_TRUE(r.Idle());

  // Cleared so the third run gets past BeforePrint. b.Rows then installs a fresh rows handler, and
  // two 100-tall rows print normally.
  r.SetBeforePrint(nullptr);
  fail = false;
  rows = 0;
  b.Rows(2);
  auto p = b.Run();
  ASSERT_TRUE(p);
  TCursor c{100, 100};
  EXPECT_EQ(Fills(*p, 1), (std::vector<TRect>{c.Put(detail), c.Put(detail)}));
}

}  // namespace

namespace {

TEST_F(FlowTest, PageStoreUsesTheReportsPaperWhateverTheDevice) {
  r.Page()->SetOrientation(poLandscape);  // A4 turned: 2970 across, 2100 down
  TBVBand* detail = b.Band(rbDetail, 1200);
  TBVBand* footer = b.Band(rbPageFooter, 100);
  b.Rows(2);
  auto p = b.Run();
  ASSERT_EQ(p->PageTotal(), 2);
  auto page = p->GetPage(1);
  // The stored page takes the report's landscape paper: Px(2970) = 1123 across and Px(2100) = 794
  // down.
  EXPECT_EQ(page->Width(), Px(2970));
  EXPECT_EQ(page->Height(), Px(2100));
  // One 1200 row fits above the footer room of a 2100 page, not two.
  EXPECT_EQ(Fills(*p, 1), (std::vector<TRect>{BandAt(detail, 100, 100),
                                              BandAt(footer, 100, RoundLen(2100 - 100 - footer->Size()->Native().Height))}));
}

// Every paper breaks at its own foot: the page picture has the paper's
// extent as it prints, no band ends below the bottom margin, and the page
// count is what the arithmetic of rows per page gives.
struct TPaperCase {
  const char* Name;
  TBVPaperSize Paper;
  TPrinterOrientation Orientation;
  long double Across, Down;  // the page as it prints, tenths of a millimetre
};

class PaperFlowTest : public ::testing::TestWithParam<TPaperCase> {};

TEST_P(PaperFlowTest, BreaksAtThePagesOwnFoot) {
  const TPaperCase& c = GetParam();
  TReportBuilder b;
  TBVPage& page = *b.Report().Page();
  page.SetOrientation(c.Orientation);
  page.SetPaperSize(c.Paper);
  // Only the custom paper has no size of its own; the case's Across and Down are set as its width
  // and length.
  if (c.Paper == TBVPaperSize::Custom) {
    page.SetWidth(c.Across);
    page.SetLength(c.Down);
  }
  TBVBand* detail = b.Band(rbDetail, 300);
  const int rows = 30;
  b.Rows(rows);
  auto p = b.Run();
  // Rows that fit between the margins, truncated. For A4 portrait, 2770 / 300 = 9, so 30 rows give
  // 4 pages with 3 rows on the last. For custom landscape, 1300 / 300 = 4, so there are 8 pages
  // with 2 on the last.
  const int perPage = static_cast<int>((c.Down - 100 - 100) / H(detail));
  // Page count is the rows divided by rows per page, rounded up.
  ASSERT_EQ(p->PageTotal(), (rows + perPage - 1) / perPage) << c.Name;
  for (int i = 1; i <= p->PageTotal(); ++i) {
    auto m = p->GetPage(i);
    EXPECT_EQ(m->Width(), Px(c.Across)) << c.Name;
    EXPECT_EQ(m->Height(), Px(c.Down)) << c.Name;
    const std::vector<TRect> fills = Fills(*p, i);
    EXPECT_EQ(static_cast<int>(fills.size()), std::min(perPage, rows - (i - 1) * perPage)) << c.Name << " page " << i;
    // Each fill's bottom stays at or above the bottom margin in pixels.
    for (const TRect& f : fills) EXPECT_LE(f.Bottom, Px(c.Down - 100)) << c.Name << " page " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Papers, PaperFlowTest,
    ::testing::Values(TPaperCase{"A4Portrait", TBVPaperSize::A4, poPortrait, 2100, 2970},
                      TPaperCase{"A4Landscape", TBVPaperSize::A4, poLandscape, 2970, 2100},
                      TPaperCase{"LetterPortrait", TBVPaperSize::Letter, poPortrait, 2159, 2794},
                      TPaperCase{"LetterLandscape", TBVPaperSize::Letter, poLandscape, 2794, 2159},
                      TPaperCase{"CustomPortrait", TBVPaperSize::Custom, poPortrait, 1500, 2500},
                      TPaperCase{"CustomLandscape", TBVPaperSize::Custom, poLandscape, 2500, 1500}),
    [](const auto& info) { return std::string(info.param.Name); });

// A control that counts the rows its controller tells it about.
class TRowCounter : public TBVPrintable {
 public:
  using TBVPrintable::TBVPrintable;
  // Registers with the host report at the start of each run, so the report's notifications reach
  // ReportNotify.
  void BeginRun() override {
    TBVPrintable::BeginRun();
    HostReport()->AddDataClient(this);
  }
  void ReportNotify(TObject* sender, int operation) override {
    // Operation 0 is counted as a row; every operation is still passed on to the base class.
    if (operation == 0) ++Rows;
    TBVPrintable::ReportNotify(sender, operation);
  }
  int Rows = 0;
};

TEST_F(FlowTest, DataClientsHearOfRowsOfDisabledBandsButNotOfVetoedOnes) {
  TBVBand* detail = b.Band(rbDetail, 100);
  auto* counter = new TRowCounter(&b.Form());
  counter->SetParent(detail);
  int row = 0;
  // Vetoes row 2 only. A vetoed band's row is not told to the counter, so 2 of the 3 rows count.
  detail->SetBeforePrint([&](TBVCustomBand*, bool& print) { print = ++row != 2; });
  b.Rows(3);
  b.Run();
  EXPECT_EQ(counter->Rows, 2);

  // A disabled band prints nothing, yet its data clients still hear of all 3 rows.
  detail->SetEnabled(false);
  counter->Rows = 0;
  b.Rows(3);
  b.Run();
  EXPECT_EQ(counter->Rows, 3);
}

}  // namespace
