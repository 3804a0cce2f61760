// Groups, child bands and sub-detail bands on real SQLite data: the order in
// which bands print is traced through their AfterPrint events, each entry
// carrying what the band stands for (a field of the current row, or the page).

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../platform/data/data_test_util.h"
#include "core_test_util.h"
#include <brevia/core/groups.h>
#include <brevia/core/subdetail.h>
#include <brevia/data/query.h>

namespace {

using TTrace = std::vector<std::string>;

class GroupTest : public ::testing::Test {
 protected:
  GroupTest() {
    MakeSqlite(fDir / "shop.db",
               "create table customers(id integer, country text, city text, name text);"
               "insert into customers values (1,'DE','Berlin','Anna'),(2,'DE','Berlin','Bert'),"
               "(3,'DE','Hamburg','Carl'),(4,'FR','Paris','Dora'),(5,'FR','Paris','Emil');"
               "create table orders(id integer, customer integer, amount integer);"
               "insert into orders values (10,1,5),(11,1,7),(20,2,1),(21,2,2),(30,3,4),(31,3,6);"
               "create table nums(n integer, s text);"
               "insert into nums values (1,'a'),(2,'A'),(3,'A'),(4,'a');");
  }

  TQuery* Query(const std::string& name, const std::string& sql) {
    auto* q = new TQuery(&b.Form());
    q->SetName(name);
    q->SetDatabaseName(fDir / "shop.db");
    q->SQL()->SetText(sql);
    return q;
  }
  // The report's rows; opened, as the program's BeforePrint does.
  TQuery* Master(const std::string& sql) {
    TQuery* q = Query("Master", sql);
    r.SetDataSet(q);
    q->Open();
    return q;
  }
  // Orders of the master's current customer, re-read for every master row.
  TQuery* Orders(TQuery* master, const std::string& name = "Orders") {
    auto* src = new TDataSource(&b.Form());
    src->SetDataSet(master);
    TQuery* q = Query(name, "select * from orders where customer = :id order by id");
    q->SetDataSource(src);
    q->Open();
    return q;
  }

  // Logs `tag`, followed by what `what` says, whenever the band prints.
  void Trace(TBVCustomBand* band, const std::string& tag, std::function<std::string()> what = {}) {
    band->SetAfterPrint([this, tag, what](TBVCustomBand*, bool printed) {
      if (printed) log.push_back(what ? tag + ":" + what() : tag);
    });
  }
  static std::function<std::string()> Field(TDataSet* ds, const std::string& name) {
    return [ds, name] { return ds->FieldByName(name)->AsString(); };
  }
  std::function<std::string()> Page() {
    return [this] { return std::to_string(r.PageNo()); };
  }

  TBVGroup* Group(const std::string& expression, long double height = 50) {
    auto* g = new TBVGroup(&b.Form());
    g->SetParent(&r);
    g->Size()->SetUnits(Native);
    g->Size()->SetHeight(height);
    g->SetExpression(expression);
    return g;
  }
  // The customers `where` picks, each followed by its orders in a sub-detail
  // with a header and a footer that `setup` may change; returns the trace
  // and frees all it made. bandOrder holds the report's band list.
  TTrace RunOrders(const std::string& where, const std::function<void(TBVSubDetail*)>& setup) {
    TQuery* m = Master("select * from customers where " + where + " order by id");
    TQuery* o = Orders(m);
    TBVBand* detail = b.Band(rbDetail, 50);
    detail->SetName("Detail");
    TBVSubDetail* sub = SubDetail(&r, o);
    sub->SetName("Sub");
    sub->Bands()->SetHasHeader(true);
    sub->Bands()->SetHasFooter(true);
    setup(sub);
    Trace(detail, "M", Field(m, "id"));
    Trace(sub, "S", Field(o, "id"));
    Trace(sub->HeaderBand(), "H");
    Trace(sub->FooterBand(), "F");
    log.clear();
    b.Run();
    bandOrder.clear();
    for (TBVCustomBand* band : r.BandList()) bandOrder.push_back(band->Name());
    for (TComponent* c : std::vector<TComponent*>{sub->HeaderBand(), sub->FooterBand(), sub, detail, o, m}) delete c;
    return log;
  }

  TBVSubDetail* SubDetail(TComponent* master, TDataSet* ds, long double height = 50) {
    auto* s = new TBVSubDetail(&b.Form());
    s->SetParent(&r);
    s->SetMaster(master);
    s->Size()->SetUnits(Native);
    s->Size()->SetHeight(height);
    s->SetDataSet(ds);
    return s;
  }

  TTempDir fDir;
  TReportBuilder b;
  TBrevia& r = b.Report();
  TTrace log;
  TTrace bandOrder;
};

TEST_F(GroupTest, BreaksWhenTheValueOrItsKindChanges) {
  struct TCase {
    const char* expression;
    TTrace headers;  // the row number each header printed before
  } cases[] = {
      {"N", {"1", "2", "3", "4"}},
      {"IF(N > 2, 'big', 1)", {"1", "3"}},  // integer to string
      {"N > 2", {"1", "3"}},
      {"S", {"1", "2", "4"}},  // strings compare exactly, case and all
      {"N * 0.5", {"1", "2", "3", "4"}},
      {"NOSUCHNAME(", {"1"}},  // errors never break
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.expression);
    TQuery* q = Master("select * from nums order by n");
    TBVGroup* g = Group(c.expression);
    TBVBand* detail = b.Band(rbDetail, 50);
    log.clear();
    Trace(g, "", Field(q, "n"));
    b.Run();
    TTrace rows;
    for (const std::string& e : log) rows.push_back(e.substr(1));
    EXPECT_EQ(rows, c.headers);
    delete detail;
    delete g;
    delete q;
  }
}

TEST_F(GroupTest, AnOuterBreakClosesAndReopensTheInnerGroup) {
  TQuery* q = Master("select * from customers order by id");
  TBVGroup* country = Group("COUNTRY");
  TBVGroup* city = Group("CITY");
  TBVBand* detail = b.Band(rbDetail, 50);
  TBVBand* countryFooter = b.Band(rbDetail, 50);
  TBVBand* cityFooter = b.Band(rbDetail, 50);
  country->SetFooterBand(countryFooter);
  city->SetFooterBand(cityFooter);
  EXPECT_EQ(countryFooter->BandType(), rbGroupFooter);
  TBVBand* summary = b.Band(rbSummary, 50);
  Trace(country, "country", Field(q, "country"));
  Trace(city, "city", Field(q, "city"));
  Trace(detail, "row", Field(q, "name"));
  // Footers print while the dataset stands on the last row of the group.
  Trace(countryFooter, "/country", Field(q, "name"));
  Trace(cityFooter, "/city", Field(q, "name"));
  Trace(summary, "summary");
  b.Run();
  EXPECT_EQ(log, (TTrace{"country:DE", "city:Berlin", "row:Anna", "row:Bert", "/city:Bert", "city:Hamburg",
                         "row:Carl", "/city:Carl", "/country:Carl", "country:FR", "city:Paris", "row:Dora",
                         "row:Emil", "/city:Emil", "/country:Emil", "summary"}));
  EXPECT_FALSE(country->HeaderPrinted());

  // The band list follows the loop: group headers outermost first, the
  // detail, group footers innermost first, then the summary.
  const std::vector<TBVCustomBand*> expected{country, city, detail, cityFooter, countryFooter, summary};
  EXPECT_EQ(r.BandList(), expected);
}

TEST_F(GroupTest, ReprintedHeadersOnEveryPageWhileTheGroupIsOpen) {
  // Both headers and three rows of 800 fit on a page of 2770: seven rows
  // take three pages.
  Master("select 1 as k, n from (select 1 as n union select 2 union select 3 union select 4 union select 5 "
         "union select 6 union select 7) order by n");
  TBVGroup* outer = Group("K", 100);
  outer->SetReprintOnNewPage(true);
  TBVGroup* inner = Group("K", 100);
  TBVBand* detail = b.Band(rbDetail, 800);
  Trace(outer, "outer", Page());
  Trace(inner, "inner", Page());
  Trace(detail, "row", Page());
  auto p = b.Run();
  ASSERT_EQ(p->PageTotal(), 3);
  EXPECT_EQ(log, (TTrace{"outer:1", "inner:1", "row:1", "row:1", "row:1", "outer:2", "inner:2", "row:2", "row:2",
                         "row:2", "outer:3", "inner:3", "row:3"}));
  // Neither group has a footer band, yet both ended.
  EXPECT_FALSE(outer->HeaderPrinted());
  EXPECT_FALSE(inner->HeaderPrinted());
}

TEST_F(GroupTest, ABreakPrintingAcrossAPageChangeRepeatsNoHeader) {
  TQuery* q = Master("select * from customers order by id");
  TBVGroup* country = Group("COUNTRY", 300);
  country->SetReprintOnNewPage(true);
  TBVBand* detail = b.Band(rbDetail, 700);
  Trace(country, "country", [&] { return q->FieldByName("country")->AsString() + "@" + std::to_string(r.PageNo()); });
  Trace(detail, "row", Page());
  b.Run();
  // DE takes 300 + 3 x 700 of 2770; the FR header still fits on page 1, its
  // first row does not: the header is not repeated above it on page 2.
  EXPECT_EQ(log, (TTrace{"country:DE@1", "row:1", "row:1", "row:1", "country:FR@1", "row:2", "row:2"}));
}

TEST_F(GroupTest, AChildBandPrintsAfterItsParentAndRefusesACircle) {
  b.Rows(2);
  TBVBand* detail = b.Band(rbDetail, 50);
  detail->SetHasChild(true);
  auto* child = dynamic_cast<TBVChildBand*>(detail->ChildBand());
  ASSERT_TRUE(child);
  EXPECT_EQ(child->BandType(), rbChild);
  child->SetHasChild(true);
  TBVCustomBand* grandchild = child->ChildBand();
  ASSERT_TRUE(grandchild);
  EXPECT_EQ(r.BandList(), (std::vector<TBVCustomBand*>{detail, child, grandchild}));
  // Same width as the band at the head of the chain.
  EXPECT_EQ(grandchild->Width(), detail->Width());

  child->SetParentBand(grandchild);
  EXPECT_EQ(child->ParentBand(), detail);
  child->SetParentBand(child);
  EXPECT_EQ(child->ParentBand(), detail);
  child->SetDesigning(true);
  EXPECT_THROW(child->SetParentBand(grandchild), EComponentError);
  child->SetDesigning(false);

  Trace(detail, "detail");
  Trace(child, "child");
  Trace(grandchild, "grandchild");
  b.Run();
  EXPECT_EQ(log, (TTrace{"detail", "child", "grandchild", "detail", "child", "grandchild"}));

  // Removing the middle link hands the grandchild to the detail band.
  detail->SetHasChild(false);
  EXPECT_EQ(detail->ChildBand(), grandchild);
}

TEST_F(GroupTest, APageFootersChildPrintsUnderItAndTakesFooterRoom) {
  b.Rows(10);
  TBVBand* detail = b.Band(rbDetail, 260);
  TBVBand* footer = b.Band(rbPageFooter, 100);
  footer->SetHasChild(true);
  TBVCustomBand* child = footer->ChildBand();
  ASSERT_TRUE(child);
  child->Size()->SetUnits(Native);
  child->Size()->SetHeight(100);
  EXPECT_EQ(child->Width(), footer->Width());  // full width, as the page footer
  Trace(detail, "row", Page());
  Trace(footer, "footer", Page());
  Trace(child, "child", Page());
  b.Run();
  // 2770 less 200 of footers leaves room for nine rows of 260, not ten.
  EXPECT_EQ(std::count(log.begin(), log.end(), "row:1"), 9);
  EXPECT_EQ(std::count(log.begin(), log.end(), "row:2"), 1);
  EXPECT_EQ(TTrace(log.begin() + 9, log.begin() + 11), (TTrace{"footer:1", "child:1"}));
  EXPECT_EQ(TTrace(log.end() - 2, log.end()), (TTrace{"footer:2", "child:2"}));
  EXPECT_EQ(child->BandType(), rbChild);
}

// ---------------------------------------------------------------------------
// Sub-details

TEST_F(GroupTest, SubDetailRowsPrintAfterOrBeforeEveryMasterRow) {
  const TTrace trailing{"M:1", "H", "S:10", "S:11", "F", "M:2", "H", "S:20", "S:21", "F",
                        "M:3", "H", "S:30", "S:31", "F"};
  EXPECT_EQ(RunOrders("id <= 3", [](TBVSubDetail*) {}), trailing);
  EXPECT_EQ(bandOrder, (TTrace{"Detail", "GroupHeaderBand1", "Sub", "GroupFooterBand1"}));

  const TTrace leading{"H", "S:10", "S:11", "F", "M:1", "H", "S:20", "S:21", "F", "M:2",
                       "H", "S:30", "S:31", "F", "M:3"};
  EXPECT_EQ(RunOrders("id <= 3", [](TBVSubDetail* s) { s->SetPrintBefore(true); }), leading);
  EXPECT_EQ(bandOrder, (TTrace{"GroupHeaderBand1", "Sub", "GroupFooterBand1", "Detail"}));
}

TEST_F(GroupTest, AnEmptySubDetailPrintsOnceOnlyWhenAskedTo) {
  // Customers 4 and 5 have no orders.
  EXPECT_EQ(RunOrders("id >= 4", [](TBVSubDetail*) {}),
            (TTrace{"M:4", "H", "S:", "F", "M:5", "H", "S:", "F"}));
  EXPECT_EQ(RunOrders("id >= 4", [](TBVSubDetail* s) { s->SetPrintIfEmpty(false); }), (TTrace{"M:4", "M:5"}));
}

TEST_F(GroupTest, TwoTrailingSubDetailsRunInCreationOrder) {
  TQuery* m = Master("select * from customers where id <= 2 order by id");
  TQuery* a = Orders(m, "OrdersA");
  TQuery* c = Orders(m, "OrdersB");
  TBVBand* detail = b.Band(rbDetail, 50);
  TBVSubDetail* first = SubDetail(&r, a);
  TBVSubDetail* second = SubDetail(&r, c);
  Trace(detail, "M", Field(m, "id"));
  Trace(first, "A", Field(a, "id"));
  Trace(second, "B", Field(c, "id"));
  b.Run();
  EXPECT_EQ(log, (TTrace{"M:1", "A:10", "A:11", "B:10", "B:11", "M:2", "A:20", "A:21", "B:20", "B:21"}));
}

TEST_F(GroupTest, AGroupOfASubDetailReopensForEveryMasterRow) {
  TQuery* m = Master("select * from customers where id <= 2 order by id");
  TQuery* o = Orders(m);
  TBVBand* detail = b.Band(rbDetail, 50);
  TBVSubDetail* sub = SubDetail(&r, o);
  TBVGroup* g = Group("AMOUNT > 3");
  g->SetMaster(sub);
  Trace(detail, "M", Field(m, "id"));
  Trace(sub, "S", Field(o, "id"));
  Trace(g, "G", Field(o, "id"));
  b.Run();
  EXPECT_EQ(log, (TTrace{"M:1", "G:10", "S:10", "S:11", "M:2", "G:20", "S:20", "S:21"}));
  EXPECT_EQ(r.BandList(), (std::vector<TBVCustomBand*>{detail, g, sub}));
}

TEST_F(GroupTest, SubDetailsNestAndTakeRowsFromTheirEvent) {
  b.Rows(2);
  TBVBand* detail = b.Band(rbDetail, 50);
  TBVSubDetail* a = SubDetail(&r, nullptr);
  TBVSubDetail* inner = SubDetail(a, nullptr);
  // Each loop starts afresh: `left` rows for every row of the master.
  auto rows = [](TBVSubDetail* band, int perLoop) {
    auto left = std::make_shared<int>(-1);
    band->SetOnNeedData([band, perLoop, left](TObject* sender, bool& more) {
      EXPECT_EQ(sender, band);
      if (more) *left = perLoop;  // the first call of a loop comes in with more set
      more = (*left)-- > 0;
    });
  };
  rows(a, 2);
  rows(inner, 1);
  Trace(detail, "M");
  Trace(a, "A");
  Trace(inner, "B");
  b.Run();
  EXPECT_EQ(log, (TTrace{"M", "A", "B", "A", "B", "M", "A", "B", "A", "B"}));
  EXPECT_EQ(r.BandList(), (std::vector<TBVCustomBand*>{detail, a, inner}));
}

TEST_F(GroupTest, MastersRefuseCirclesAndOtherComponents) {
  TBVSubDetail* a = SubDetail(&r, nullptr);
  TBVSubDetail* c = SubDetail(a, nullptr);
  a->SetMaster(c);
  EXPECT_EQ(a->Master(), &r);
  a->SetMaster(a);
  EXPECT_EQ(a->Master(), &r);
  a->SetDesigning(true);
  EXPECT_THROW(a->SetMaster(c), EComponentError);
  a->SetDesigning(false);
  // The band keeps any component; its controller only a report or controller band.
  a->SetMaster(&b.Form());
  EXPECT_EQ(a->Master(), &b.Form());
  EXPECT_EQ(a->BandController()->Master(), &r);

  TBVGroup* g = Group("1");
  EXPECT_EQ(g->Master(), &r);  // placed on the report
  g->SetMaster(&b.Form());
  EXPECT_EQ(g->Master(), &r);
  g->SetMaster(c);
  EXPECT_EQ(g->Master(), c);
  delete c;
  EXPECT_EQ(g->Master(), nullptr);
  EXPECT_EQ(a->Master(), &b.Form());
}

TEST_F(GroupTest, HasHeaderMakesANamedGroupHeaderAndFreesIt) {
  TBVSubDetail* sub = SubDetail(&r, nullptr);
  EXPECT_FALSE(sub->Bands()->HasHeader());
  sub->Bands()->SetHasHeader(true);
  TBVCustomBand* header = sub->HeaderBand();
  ASSERT_TRUE(header);
  EXPECT_EQ(header->Name(), "GroupHeaderBand1");
  EXPECT_EQ(header->BandType(), rbGroupHeader);
  EXPECT_EQ(header->Owner(), &b.Form());
  EXPECT_TRUE(sub->Bands()->HasHeader());
  sub->Bands()->SetHasHeader(false);
  EXPECT_EQ(sub->HeaderBand(), nullptr);
  EXPECT_EQ(b.Form().FindComponent("GroupHeaderBand1"), nullptr);
  EXPECT_EQ(r.BandList(), (std::vector<TBVCustomBand*>{sub}));
}

}  // namespace
