// Text, data and expression labels printed by real report runs into the page
// store; what they drew is read back as text runs in device pixels.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <tuple>

#include <brevia/controls/datalabels.h>
#include <brevia/controls/label.h>
#include <brevia/core/controller.h>
#include <brevia/output/printer.h>
#include <brevia/data/query.h>
#include "tests/engine/core/core_test_util.h"
#include "tests/platform/data/data_test_util.h"

namespace fs = std::filesystem;

namespace {

// A CSV table folder made for one test and removed after it.
class TTableDir {
 public:
  // Creates a unique folder under the system temp directory. mkdtemp rewrites the trailing XXXXXX
  // of the buffer in place, so the path is read back from t only after the call succeeds.
  TTableDir() {
    std::string t = (fs::temp_directory_path() / "brevia-labels-XXXXXX").string();
    if (!::mkdtemp(t.data())) throw std::runtime_error("mkdtemp failed");
    fPath = t;
  }
  // Uses the error_code overload of remove_all so that a failed cleanup cannot throw out of a
  // destructor.
  ~TTableDir() {
    std::error_code ec;
    fs::remove_all(fPath, ec);
  }
  // The temporary stream is closed at the end of the statement, so the file is complete before a
  // query opens it. Binary mode keeps each "\n" as written.
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(fPath + "/" + name, std::ios::binary) << text;
  }
  const std::string& Path() const { return fPath; }

 private:
  std::string fPath;
};

// Pages are numbered from 1. A page the printer does not have gives an empty list rather than an
// error.
std::vector<TEmfTextRun> Runs(TBVPrinter& p, int page) {
  auto m = p.GetPage(page);
  return m ? ExtractTextRuns(m->Bytes()) : std::vector<TEmfTextRun>{};
}

// Collects the text of every run on every page, in page order and then in run order within a page.
std::vector<std::string> Texts(TBVPrinter& p) {
  std::vector<std::string> out;
  for (int page = 1; page <= p.PageTotal(); ++page)
    for (const TEmfTextRun& r : Runs(p, page)) out.push_back(r.Text);
  return out;
}

// A report of one detail band at the top margin (no page header), in Arial
// at 16 pixels, with labels placed on it in screen pixels.
class LabelReport : public ::testing::Test {
 protected:
  // The detail band is 400 units high and has no page header, so it starts at the top margin.
  void SetUp() override {
    r.Font()->SetName("Arial");
    r.Font()->SetHeight(-16);
    detail = b.Band(rbDetail, 400);
  }

  // Each control is owned by the builder's form and parented to the given band. The bounds are in
  // screen pixels.
  template <class T>
  T* Add(TBVCustomBand* band, int left, int top, int width, int height) {
    auto* l = new T(&b.Form());
    l->SetParent(band);
    l->SetBounds(left, top, width, height);
    return l;
  }
  // Width of a text as the label measures it, and the printed line step.
  int W(const std::string& s) const { return r.FontTextWidth(*r.Font(), s); }
  // The line step is the font height of "W", and the tests use it as the vertical distance between
  // printed lines.
  int LinePx() const { return r.FontTextHeight(*r.Font(), "W"); }
  // Converts pixels at 96 per inch to native units of 254 per inch. For example, 96 px gives 254
  // and 16 px gives about 42.33.
  static long double N(int px) { return px * 254.0L / 96; }
  long double LineNative() const { return LinePx() * 254.0L / 96; }

  // The query becomes the report's data set, so the detail band prints once per record. It is
  // opened before the run starts.
  TQuery* Query(const TTableDir& dir, const std::string& sql) {
    auto* q = new TQuery(&b.Form());
    q->SetDatabaseName(dir.Path());
    q->SQL()->SetText(sql);
    r.SetDataSet(q);
    q->Open();
    return q;
  }

  // r refers into b, so b must be declared first.
  TReportBuilder b;
  TBrevia& r = b.Report();
  TBVBand* detail = nullptr;
};

// Fits and Extra set the label's width from measured text. Lines gives, for each expected run in
// order, its text and the line slot its y is computed from.
struct TWrapCase {
  const char* Name;
  const char* Text;
  std::vector<std::string> Fits;  // the label is as wide as the widest of these, plus Extra
  int Extra;
  bool AutoSize, WordWrap;
  std::vector<std::pair<std::string, int>> Lines;  // printed text and its line index
};

}  // namespace

// Each case builds its own report so that no case sees labels or state left over from another
// case.
TEST_F(LabelReport, WrapsAtPrintTime) {
  const std::vector<TWrapCase> cases = {
      {"two words", "abc def", {"abc "}, 2, false, true, {{"abc ", 0}, {"def", 1}}},
      {"hyphen breaks after itself", "well-known", {"well-", "known"}, 1, false, true, {{"well-", 0}, {"known", 1}}},
      // Twice as wide as the label: the part that fits prints, the rest is dropped.
      {"double-width word", "abcdefghij", {"abcde"}, 1, false, true, {{"abcde", 0}}},
      {"wordwrap off keeps the first line", "aaa bbb ccc ddd eee fff", {"aaa bbb "}, 1, false, false,
       {{"aaa bbb ", 0}}},
      {"empty line still takes its height", "a\r\rb", {"abcdef"}, 0, false, true, {{"a", 0}, {"b", 2}}},
      {"autosize keeps CR parts whole", "one\r\nthree four five\rsix", {"o"}, 0, true, true,
       {{"one", 0}, {"three four five", 1}, {"six", 2}}},
      {"autosize never wraps", "abc def", {"abc"}, 0, true, true, {{"abc def", 0}}},
  };
  for (const TWrapCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TReportBuilder rb;
    rb.Report().Font()->SetName("Arial");
    rb.Report().Font()->SetHeight(-16);
    TBVBand* band = rb.Band(rbDetail, 400);
    int width = 0;
    for (const std::string& f : c.Fits) width = std::max(width, W(f));
    width += c.Extra;
    auto* l = new TBVLabel(&rb.Form());
    l->SetParent(band);
    l->SetAutoSize(c.AutoSize);
    l->SetWordWrap(c.WordWrap);
    // Four lines of height hold every expected slot, the highest of which is 2.
    l->SetBounds(50, 10, width, 4 * LinePx());
    l->SetCaption(c.Text);
    rb.Rows(1);
    auto p = rb.Run();
    ASSERT_EQ(p->PageTotal(), 1);
    const std::vector<TEmfTextRun> runs = Runs(*p, 1);
    ASSERT_EQ(runs.size(), c.Lines.size());
    // Both expected coordinates are the label position converted to native units, offset by 100,
    // and passed through Px.
    const int x = Px(100 + N(l->Left())), y0 = Px(100 + N(l->Top()));
    for (size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].Text, c.Lines[i].first);
      EXPECT_EQ(runs[i].Reference.X, x) << runs[i].Text;
      // Slot 2 for "b" in "a\r\rb" shows that the empty middle line still advances y by one
      // LinePx.
      EXPECT_EQ(runs[i].Reference.Y, y0 + c.Lines[i].second * LinePx()) << runs[i].Text;
      EXPECT_EQ(runs[i].TextAlign & TA_HORZMASK, TA_LEFT);
    }
    // With AutoSize, the label's width becomes the width of its widest printed line. Without it,
    // the width set at design time is kept.
    if (c.AutoSize) {
      int widest = 0;
      for (const auto& [text, index] : c.Lines) widest = std::max(widest, W(text));
      EXPECT_EQ(l->Width(), widest);
    } else {
      EXPECT_EQ(l->Width(), width);
    }
  }
}

TEST_F(LabelReport, RightAlignedAutoSizeKeepsItsRightEdgeAsTheTextGrows) {
  TTableDir dir;
  dir.Write("codes.csv", "CODE\nab\nabcdefgh\nabcdefghijklmnop\na\n");
  TQuery* q = Query(dir, "select * from codes");
  // The label is 40 px wide, and the field values range from 1 to 16 characters. The right edge is
  // taken before the run.
  auto* l = Add<TBVDBText>(detail, 300, 0, 40, LinePx() + 1);
  l->SetAlignment(taRightJustify);
  l->SetDataSet(q);
  l->SetDataField("CODE");
  const int rightEdge = l->Left() + l->Width();
  auto p = b.Run();
  std::vector<TEmfTextRun> runs = Runs(*p, 1);
  ASSERT_EQ(runs.size(), 4u);
  const std::vector<std::string> texts{"ab", "abcdefgh", "abcdefghijklmnop", "a"};
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].Text, texts[i]);
    EXPECT_EQ(runs[i].TextAlign & TA_HORZMASK, TA_RIGHT);
    // Every record is drawn right-aligned at the same x, whatever its text width. The last check
    // confirms the label's right edge is restored after the run.
    EXPECT_EQ(runs[i].Reference.X, Px(100 + N(rightEdge))) << texts[i];
  }
  EXPECT_EQ(l->Left() + l->Width(), rightEdge);
}

TEST_F(LabelReport, AutoStretchContinuesAtTheTopOfTheNextPage) {
  // A title fills page 1 so that the detail band has room for its own
  // height and four more lines, not five.
  detail->Size()->SetHeight(100);
  // Half a line of slack lets the band plus four extra lines fit, while a fifth line would
  // overflow. Rounding keeps the value in whole native units.
  const int32_t room = RoundLen(detail->Size()->Native().Height + 4.5L * LineNative());
  // The title takes the page length of 2970 minus 200 for the margins minus room, so exactly room
  // is left below it on page 1.
  TBVBand* title = b.Band(rbTitle, 2970 - 200 - room);
  auto* l = Add<TBVLabel>(detail, 20, 5, 60, LinePx() + 1);
  l->SetAutoStretch(true);
  std::string text;
  for (int i = 1; i <= 10; ++i) text += (i > 1 ? "\r" : "") + ("line " + std::to_string(i));
  l->SetCaption(text);
  std::vector<std::tuple<int, bool, int>> atPageEnd;  // page, PrintDone, NextLine
  // At each page end this records the page number, whether the label has finished printing, and
  // its NextLine. The expected {1, false, 5} means five lines went on page 1 and printing resumes
  // at the sixth.
  r.SetOnEndPage([&](TCustomBrevia*) { atPageEnd.emplace_back(r.PageNo(), l->PrintDone(), l->NextLine()); });
  b.Rows(1);
  auto p = b.Run();
  ASSERT_EQ(p->PageTotal(), 2);
  EXPECT_EQ(atPageEnd, (std::vector<std::tuple<int, bool, int>>{{1, false, 5}, {2, true, 10}}));

  // On page 1 the label sits below the title. On page 2 no title is printed, so the continuation
  // starts at the label's own top.
  const long double top1 = 100 + H(title) + N(l->Top());
  const long double top2 = 100 + N(l->Top());
  for (int page : {1, 2}) {
    std::vector<TEmfTextRun> runs = Runs(*p, page);
    ASSERT_EQ(runs.size(), 5u) << page;
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(runs[i].Text, "line " + std::to_string((page - 1) * 5 + i + 1));
      EXPECT_EQ(runs[i].Reference.Y, Px((page == 1 ? top1 : top2) + i * LineNative())) << runs[i].Text;
    }
  }
}

// The handler gets the caption each time and replaces it only on the first print. The second print
// and the caption after the run both show that the change did not stick.
TEST_F(LabelReport, OnPrintChangesTheTextForOnePrintOnly) {
  auto* l = Add<TBVLabel>(detail, 0, 0, 40, LinePx() + 1);
  l->SetCaption("own text");
  std::vector<std::string> seen;
  l->SetOnPrint([&](TBVCustomLabel*, std::string& value) {
    seen.push_back(value);
    if (seen.size() == 1) value = "X";
  });
  b.Rows(2);
  auto p = b.Run();
  EXPECT_EQ(Texts(*p), (std::vector<std::string>{"X", "own text"}));
  EXPECT_EQ(seen, (std::vector<std::string>{"own text", "own text"}));
  EXPECT_EQ(l->Caption(), "own text");
}

// The detail is 1500 high, so two records force two pages. The label belongs to the report rather
// than a band, and its full stretched text appears on both pages.
TEST_F(LabelReport, AutoStretchOnTheReportObjectPrintsAllOfItOnEveryPage) {
  // A one-line label placed on the report itself, three lines of text,
  // over a run of two pages.
  auto* l = new TBVLabel(&b.Form());
  l->SetParent(&r);
  l->SetBounds(300, 10, 80, LinePx() + 1);
  l->SetAutoStretch(true);
  l->SetCaption("one\rtwo\rthree");
  detail->Size()->SetHeight(1500);
  b.Rows(2);
  auto p = b.Run();
  ASSERT_EQ(p->PageTotal(), 2);
  for (int page : {1, 2}) {
    std::vector<std::string> texts;
    for (const TEmfTextRun& run : Runs(*p, page)) texts.push_back(run.Text);
    EXPECT_EQ(texts, (std::vector<std::string>{"one", "two", "three"})) << "page " << page;
  }
}

// ---------------------------------------------------------------------------
// Data texts

namespace {

// The header gives each column's type after a colon. The first NOTE value is quoted to hold two
// newlines, and the third record leaves AMT and D empty.
const char* kKinds =
    "NAME,AMT:float,D:date,FLAG:boolean,N:integer,NOTE:memo\n"
    "hello,1234.5,2024-02-29,true,7,\"one\ntwo\nthree\"\n"
    "x,-0.5,2023-12-01,false,42,\n"
    "y,,,true,1,\n";

}  // namespace

// Without a mask, the missing amount and date print nothing, so those cases list only two texts. A
// numeric mask leaves a text field unchanged and a boolean still prints True or False.
TEST_F(LabelReport, DataTextFollowsFieldKindAndMask) {
  struct TCase {
    const char* Field;
    const char* Mask;
    std::vector<std::string> Texts;  // printed for the three records
  };
  const std::vector<TCase> cases = {
      // The third record's amount and date are missing: a masked amount
      // prints as zero, a masked date prints nothing.
      {"AMT", "#,##0.00", {"1,234.50", "-0.50", "0.00"}},
      {"AMT", "", {"1234.5", "-0.5"}},
      {"D", "dd.mm.yyyy", {"29.02.2024", "01.12.2023"}},
      {"D", "", {"2/29/2024", "12/1/2023"}},
      {"NAME", "#,##0.00", {"hello", "x", "y"}},
      {"N", "000", {"007", "042", "001"}},
      {"FLAG", "", {"True", "False", "True"}},
      {"FLAG", "0.00", {"True", "False", "True"}},
      {"MISSING", "0.00", {}},  // no such field: the run fails, naming it
  };
  TTableDir dir;
  dir.Write("kinds.csv", kKinds);
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Field) + " '" + c.Mask + "'");
    TReportBuilder rb;
    TBVBand* band = rb.Band(rbDetail, 100);
    auto* q = new TQuery(&rb.Form());
    q->SetDatabaseName(dir.Path());
    // NOTE is not selected, so the memo field stays out of these cases.
    q->SQL()->SetText("select NAME, AMT, D, FLAG, N from kinds");
    rb.Report().SetDataSet(q);
    q->Open();
    auto* l = new TBVDBText(&rb.Form());
    l->SetParent(band);
    l->SetDataSet(q);
    l->SetDataField(c.Field);
    l->SetMask(c.Mask);
    // An empty Texts list marks the case where the run must throw, and the message must name both
    // the field and the query class.
    if (c.Texts.empty()) {
      try {
        rb.Run();
        ADD_FAILURE() << "no error";
      } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("TBVDBText: field 'MISSING' not found in TQuery"), std::string::npos)
            << e.what();
      }
      continue;
    }
    auto p = rb.Run();
    ASSERT_EQ(p->PageTotal(), 1);
    EXPECT_EQ(Texts(*p), c.Texts);
    // After the run the caption shows the field name again instead of the last printed value.
    EXPECT_EQ(l->Caption(), c.Field);  // the design view shows the field again
  }
}

TEST_F(LabelReport, DataTextWithoutFieldShowsItsNameButKeepsNoField) {
  auto* l = Add<TBVDBText>(detail, 0, 0, 40, LinePx() + 1);
  l->SetName("BVDBText9");
  l->SetDataField("");
  b.Rows(1);
  b.Run();
  EXPECT_EQ(l->Caption(), "BVDBText9");
  EXPECT_EQ(l->DataField(), "");
}

// Only string, boolean and blob fields switch a left-aligned right-to-left label to
// right-justified. Integer, floating, date and time kinds stay left.
TEST_F(LabelReport, RightToLeftMirrorsTextButNotNumbersDatesOrTimes) {
  TTableDir dir;
  const std::string db = dir.Path() + "/kinds.sqlite";
  MakeSqlite(db,
             "create table k(S text, I integer, SI smallint, B bigint, F double, D date, T time, DT datetime, "
             "L boolean, M blob);"
             "insert into k values('a', 1, 2, 3, 4.5, '2024-01-02', '10:00:00', '2024-01-02 10:00:00', 1, x'00');");
  struct TCase {
    const char* Field;
    TAlignment Drawn;  // of a left-aligned label read right to left
  };
  const std::vector<TCase> cases = {
      {"S", taRightJustify}, {"I", taLeftJustify},  {"SI", taLeftJustify}, {"B", taLeftJustify},
      {"F", taLeftJustify},  {"D", taLeftJustify},  {"T", taLeftJustify},  {"DT", taLeftJustify},
      {"L", taRightJustify}, {"M", taRightJustify},
  };
  auto* q = new TQuery(&b.Form());
  q->SetDatabaseName(db);
  q->SQL()->SetText("select * from k");
  r.SetDataSet(q);
  q->Open();
  for (const TCase& c : cases) {
    // The labels overlap at 0,0 but are never printed. BeginRun and EndRun bracket each query so
    // DrawAlignment sees the bound field.
    auto* l = Add<TBVDBText>(detail, 0, 0, 40, LinePx() + 1);
    l->SetDataSet(q);
    l->SetDataField(c.Field);
    l->SetBiDiMode(bdRightToLeft);
    l->BeginRun();
    EXPECT_EQ(l->DrawAlignment(), c.Drawn) << c.Field;
    l->EndRun();
  }
}

TEST_F(LabelReport, MemoFieldPrintsItsLinesAndStretchesTheBand) {
  TTableDir dir;
  dir.Write("kinds.csv", kKinds);
  TQuery* q = Query(dir, "select * from kinds");
  detail->Size()->SetHeight(60);
  auto* name = Add<TBVDBText>(detail, 0, 0, 40, LinePx() + 1);
  name->SetDataSet(q);
  name->SetDataField("NAME");
  auto* note = Add<TBVDBText>(detail, 100, 0, 40, LinePx() + 1);
  note->SetDataSet(q);
  note->SetDataField("NOTE");
  note->SetAutoStretch(true);
  auto p = b.Run();
  std::vector<TEmfTextRun> runs = Runs(*p, 1);
  // The three NOTE lines follow "hello". The empty notes of the other records add no runs.
  ASSERT_EQ(runs.size(), 6u);
  std::vector<std::string> texts;
  for (const auto& run : runs) texts.push_back(run.Text);
  EXPECT_EQ(texts, (std::vector<std::string>{"hello", "one", "two", "three", "x", "y"}));
  // The memo lines start at the band top, which is at native 100, and are one LineNative apart.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(runs[1 + i].Reference.Y, Px(100 + i * LineNative())) << i;
  // The second record starts below the stretched band: two lines more than its height.
  EXPECT_EQ(runs[4].Reference.Y, Px(100 + RoundLen(detail->Size()->Native().Height + 2 * LineNative())));
}

// ---------------------------------------------------------------------------
// Expression texts

namespace {

// Six records, V = 1..6; a footer printed by hand after every third record
// stands in for a group footer.
struct ExprTotals : LabelReport {
  // The counter is captured by value into a mutable lambda, so the count lives in the handler.
  // After details 3 and 6 the footer band is printed directly.
  void SetUp() override {
    LabelReport::SetUp();
    dir.Write("nums.csv", "K:integer,V:float\n1,1\n2,2\n3,3\n4,4\n5,5\n6,6\n");
    Query(dir, "select * from nums");
    footer = b.Band(rbGroupFooter, 100);
    summary = b.Band(rbSummary, 100);
    int printed = 0;
    detail->SetAfterPrint([this, printed](TBVCustomBand*, bool) mutable {
      if (++printed % 3 == 0) r.PrintBand(footer);
    });
  }
  TBVExpr* Expr(TBVCustomBand* band, int left, const std::string& text) {
    auto* e = Add<TBVExpr>(band, left, 0, 40, LinePx() + 1);
    e->SetExpression(text);
    return e;
  }
  TTableDir dir;
  TBVBand* footer = nullptr;
  TBVBand* summary = nullptr;
};

}  // namespace

// Detail sums run 1, 3, 6, 10, 15, 21 without reset. The first footer shows 6 and then resets, so
// the second shows 4+5+6 = 15. The summary shows 21 with its mask.
TEST_F(ExprTotals, SumWithResetAfterPrintGivesEachFooterItsOwnTotal) {
  TBVExpr* running = Expr(detail, 0, "SUM(V)");
  TBVExpr* perGroup = Expr(footer, 0, "SUM(V)");
  perGroup->SetResetAfterPrint(true);
  TBVExpr* total = Expr(summary, 0, "SUM(V)");
  total->SetMask("#,##0.00");
  auto p = b.Run();
  // The detail sees its own record already counted.
  EXPECT_EQ(Texts(*p), (std::vector<std::string>{"1", "3", "6", "6", "10", "15", "21", "15", "21.00"}));
  for (TBVExpr* e : {running, perGroup, total}) EXPECT_EQ(e->Caption(), "SUM(V)");
}

// Only the SUM expression is registered as a data client, and the list is taken during the run in
// BeforePrint. There are 18 texts: 6 records by 3 expressions, since the footer and summary hold
// none.
TEST_F(ExprTotals, ExpressionWithoutAggregatesIsNoDataClient) {
  TBVExpr* sum = Expr(detail, 0, "SUM(K)");
  TBVExpr* twice = Expr(detail, 60, "V * 2");
  TBVExpr* big = Expr(detail, 120, "V > 4");
  big->SetMask("0.00");
  std::vector<TBVPrintable*> clients;
  detail->SetBeforePrint([&](TBVCustomBand*, bool&) { clients = r.Controller()->DataClients(); });
  auto p = b.Run();
  EXPECT_EQ(clients, (std::vector<TBVPrintable*>{sum}));
  std::vector<std::string> texts = Texts(*p);
  ASSERT_EQ(texts.size(), 18u);
  // Indices 9 to 14 are records 4 and 5, each giving SUM(K), V * 2 and V > 4 in that order. The
  // boolean ignores its "0.00" mask.
  EXPECT_EQ(std::vector<std::string>(texts.begin() + 9, texts.begin() + 15),
            (std::vector<std::string>{"10", "8", "False", "15", "10", "True"}));
  EXPECT_EQ(twice->Caption(), "V * 2");
}

// An empty expression shows "(none)", both before any text is set and after the text is cleared.
TEST(ExprCaption, EmptyExpressionShowsNone) {
  TReportBuilder b;
  TBVBand* band = b.Band(rbDetail, 100);
  auto* e = new TBVExpr(&b.Form());
  e->SetParent(band);
  EXPECT_EQ(e->Caption(), "(none)");
  e->SetExpression("1 + 1");
  EXPECT_EQ(e->Caption(), "1 + 1");
  e->SetExpression("");
  EXPECT_EQ(e->Caption(), "(none)");
}
