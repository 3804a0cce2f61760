// PAGECOUNT: a report that names it counts its pages in a pass of its own
// first; one that does not runs once, as before.
#include <gtest/gtest.h>

#include <brevia/controls/controls.h>
#include <brevia/controls/datalabels.h>
#include <brevia/expr/environment.h>
#include "tests/engine/core/core_test_util.h"

namespace {

struct TCountedRun {
  int Pages = 0;
  std::vector<bool> StartsCounting;  // CountingPages() at each page start
};

// A run of `rows` rows of 200 tenths (13 a page), the expression `footer`
// in the page footer; rows come again for each pass.
TCountedRun CountedRun(TReportBuilder& b, int rows, const std::string& footer) {
  RegisterBreviaClasses();  // the published Expression is how the report finds it
  TBrevia& r = b.Report();
  b.Band(rbDetail, 200);
  auto* label = new TBVExpr(&b.Form());
  label->SetParent(b.Band(rbPageFooter, 100));
  label->SetExpression(footer);
  TCountedRun out;
  int left = 0, pass = -1;
  r.SetOnNeedData([&](TObject*, bool& more) {
    if (pass != int(r.CountingPages())) left = rows, pass = r.CountingPages();
    more = left-- > 0;
  });
  r.SetOnStartPage([&](TObject*) { out.StartsCounting.push_back(r.CountingPages()); });
  std::unique_ptr<TBVPrinter> p = b.Run();
  out.Pages = p ? p->PageTotal() : -1;
  return out;
}

}  // namespace

TEST(PageCount, OnlyAReportThatNamesItCounts) {
  struct TCase {
    std::string Footer;
    bool Counts;
  };
  for (const TCase& c : std::vector<TCase>{{"STR(PAGENUMBER)", false},
                                          {"'PAGECOUNT'", false},
                                          {"PAGECOUNTER + MYPAGECOUNT", false},
                                          {"STR(PAGENUMBER) + ' of ' + STR(PAGECOUNT)", true},
                                          {"pagecount", true}}) {
    SCOPED_TRACE(c.Footer);
    TReportBuilder b;
    EXPECT_EQ(b.Report().UsesPageCount(), false);
    const TCountedRun run = CountedRun(b, 30, c.Footer);
    EXPECT_EQ(run.Pages, 3);
    // The counting pass starts its three pages first.
    const std::vector<bool> twice{true, true, true, false, false, false}, once{false, false, false};
    EXPECT_EQ(run.StartsCounting, c.Counts ? twice : once);
    // The function is the run's own: the template's list is as it was.
    EXPECT_EQ(b.Report().Functions()->IndexOfFunction("PAGECOUNT"), -1);
    EXPECT_EQ(b.Report().Functions()->Count(), 3);
  }
}

TEST(PageCount, AFunctionOfTheReportMayNameIt) {
  TReportBuilder b;
  b.Report().Functions()->DefineFunction("OFTOTAL", "' of ' + STR(PAGECOUNT)");
  EXPECT_TRUE(b.Report().UsesPageCount());
  const TCountedRun run = CountedRun(b, 30, "STR(PAGENUMBER) + OFTOTAL");
  EXPECT_EQ(run.StartsCounting.size(), 6u);
}

TEST(PageCount, ATemplatesOwnPageCountStays) {
  TReportBuilder b;
  b.Report().Functions()->DefineFunction("PAGECOUNT", "99");
  const TCountedRun run = CountedRun(b, 30, "STR(PAGECOUNT)");
  EXPECT_EQ(run.Pages, 3);
  EXPECT_EQ(b.Report().Functions()->IndexOfFunction("PAGECOUNT"), 3);
}
