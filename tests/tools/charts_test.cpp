// Charts and cross-tabs as a reader gets them: column heights and pie areas
// measured in the PNG, text and no pictures in the PDF, cross-tab figures
// against SQLite's own GROUP BY, a wide and tall table over pages, and one
// chart for each group.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QColor>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "fixtures.h"
#include "testfolder.h"
#include "tool_support.h"

namespace fs = std::filesystem;

namespace {

// One row of the sales table; Product is only written, and each test reads Region, Year and Amount
// through the fixtures' charts and tables.
struct TSale {
  std::string Region, Product;
  int Year;
  double Amount;
};

// Runs one statement and fails the test with SQLite's own message when it does not return
// SQLITE_OK; as a gtest ASSERT in a helper, the failure returns from Exec only, so the caller
// carries on.
void Exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
}

// Creates a fresh sales table and fills it from `rows`; ID is an integer primary key, so rows get
// IDs in the vector's order, which the cross-tab tests use to find each region's and year's first
// appearance.
void MakeSales(const fs::path& file, const std::vector<TSale>& rows) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  Exec(db, "create table sales(ID integer primary key, REGION text, PRODUCT text, YEAR integer, AMOUNT real)");
  // All inserts go in one transaction, so the 4800 rows of the wide table commit once instead of
  // once per insert.
  Exec(db, "begin");
  // Amounts go in through std::to_string, so 25 is written as 25.000000.
  for (const TSale& s : rows)
    Exec(db, "insert into sales(REGION, PRODUCT, YEAR, AMOUNT) values('" + s.Region + "', '" + s.Product + "', " +
                 std::to_string(s.Year) + ", " + std::to_string(s.Amount) + ")");
  Exec(db, "commit");
  sqlite3_close(db);
}

// Rows of a query, each its columns as text.
std::vector<std::vector<std::string>> Query(const fs::path& file, const std::string& sql) {
  // Errors from open and exec are not checked here: a failing query just returns fewer rows, or
  // none.
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  std::vector<std::vector<std::string>> out;
  sqlite3_exec(
      db, sql.c_str(),
      [](void* p, int n, char** values, char**) {
        // `p` is the `&out` passed as exec's fourth argument; each result row becomes one vector,
        // with NULL columns read as empty strings.
        auto& rows = *static_cast<std::vector<std::vector<std::string>>*>(p);
        rows.emplace_back();
        for (int i = 0; i < n; ++i) rows.back().push_back(values[i] ? values[i] : "");
        // Returning 0 lets sqlite3_exec go on to the next row.
        return 0;
      },
      &out, nullptr);
  sqlite3_close(db);
  return out;
}

// Renders a fixture over `db` to `out`; `sets` are more --set options.
void Render(const std::string& fixture, const fs::path& db, const fs::path& out, const std::string& sets = "",
            const std::string& extra = "") {
  // `sets` and `extra` are pasted in unquoted, so callers quote their own values; a PNG output is
  // read back with the page number added, so "ctColumn.png" is read as "ctColumn-1.png".
  const TToolResult r = RunTool("render " + ShellQuote(FixturePath("charts/" + fixture)) + " -o " +
                                    ShellQuote(out.string()) + " --set Sales.DatabaseName=" + ShellQuote(db.string()) +
                                    " " + sets + " " + extra,
                                true);
  ASSERT_EQ(r.Status, 0) << r.Out;
}

struct TColorRef {
  int R, G, B;
};

// Each of red, green and blue must be within `tolerance`; alpha is ignored. Against the first
// palette colour's red of 0x4E (78), a pixel red of 82 passes at the default 6 but fails at 3.
bool Near(QRgb p, TColorRef c, int tolerance = 6) {
  return std::abs(qRed(p) - c.R) <= tolerance && std::abs(qGreen(p) - c.G) <= tolerance &&
         std::abs(qBlue(p) - c.B) <= tolerance;
}

// The palette's first four colours.
const TColorRef kPalette[] = {{0x4E, 0x79, 0xA7}, {0xF2, 0x8E, 0x2B}, {0xE1, 0x57, 0x59}, {0x76, 0xB7, 0xB2}};

// The texts of a `brevia pages` listing, page by page: x, y and the text.
struct TPageText {
  int X, Y;
  std::string Align, Text;
};
// A "page" line starts a new page and each "text x y align "..."" line is added to the latest one;
// text lines before the first page line are dropped.
std::vector<std::vector<TPageText>> PageTexts(const fs::path& bvp) {
  const TToolResult r = RunTool("pages " + ShellQuote(bvp.string()));
  std::vector<std::vector<TPageText>> pages;
  const std::regex page("^page \\d+ .*"), text("^text (-?\\d+) (-?\\d+) (\\w+) \"(.*)\"$");
  for (const std::string& line : Lines(r.Out)) {
    std::smatch m;
    if (std::regex_match(line, page)) pages.emplace_back();
    else if (std::regex_match(line, m, text) && !pages.empty())
      pages.back().push_back({std::stoi(m[1]), std::stoi(m[2]), m[3], m[4]});
  }
  return pages;
}

// North has two products, so its category sums to 10 + 5 = 15; the four regions total 110, with
// East's 40 the largest.
const std::vector<TSale> kRegions = {{"North", "a", 2020, 10}, {"South", "a", 2020, 25}, {"North", "b", 2020, 5},
                                     {"East", "a", 2020, 40},  {"West", "a", 2020, 30}};

}  // namespace

// Measures each bar in the first palette colour and compares their lengths, relative to the
// longest, with the data relative to East's 40.
TEST(Charts, ColumnHeightsAndBarLengthsFollowTheDataFromZero) {
  TTestFolder dir;
  const fs::path db = dir.Dir() / "sales.db";
  MakeSales(db, kRegions);
  // North 10 + 5 comes first; then South, East, West.
  const std::vector<double> expected{15, 25, 40, 30};
  for (const std::string type : {"ctColumn", "ctBar"}) {
    SCOPED_TRACE(type);
    Render("chart.dfm", db, dir.Dir() / (type + ".png"), "--set Chart1.ChartType=" + type, "--dpi 96");
    QImage img(QString::fromStdString((dir.Dir() / (type + "-1.png")).string()));
    ASSERT_FALSE(img.isNull());
    const bool columns = type == std::string("ctColumn");
    // Runs of the series colour across the chart, one a category, each measured along its value axis.
    const int across = columns ? img.width() : img.height(), along = columns ? img.height() : img.width();
    auto pixel = [&](int a, int b) { return columns ? img.pixel(a, b) : img.pixel(b, a); };
    std::vector<int> lengths;
    bool inRun = false;
    int runStart = 0;
    // The extra pass at a == across finds no hit, which closes a run that reaches the image edge.
    for (int a = 0; a <= across; ++a) {
      bool hit = false;
      if (a < across)
        for (int b = 0; b < along && !hit; ++b) hit = Near(pixel(a, b), kPalette[0]);
      if (hit && !inRun) runStart = a;
      if (!hit && inRun) {
        // A run's length is counted across its middle line, away from anti-aliased edges.
        const int mid = (runStart + a) / 2;
        int n = 0;
        for (int b = 0; b < along; ++b) n += Near(pixel(mid, b), kPalette[0]);
        lengths.push_back(n);
      }
      inRun = hit;
    }
    ASSERT_EQ(lengths.size(), expected.size());
    const double longest = *std::max_element(lengths.begin(), lengths.end());
    // At least 100 pixels for the longest bar keeps the 0.03 tolerance to a few pixels; North's
    // expected ratio is 15 / 40 = 0.375.
    EXPECT_GT(longest, 100);
    for (size_t i = 0; i < expected.size(); ++i)
      EXPECT_NEAR(lengths[i] / longest, expected[i] / 40, 0.03) << "category " << i;
  }
}

TEST(Charts, PieAndDoughnutSlicesHaveTheDataShares) {
  TTestFolder dir;
  const fs::path db = dir.Dir() / "sales.db";
  MakeSales(db, kRegions);
  // Shares of the 110 total in first-appearance order: North 15, South 25, East 40, West 30.
  const double shares[] = {15.0 / 110, 25.0 / 110, 40.0 / 110, 30.0 / 110};
  for (const std::string type : {"ctPie", "ctDoughnut"}) {
    SCOPED_TRACE(type);
    Render("chart.dfm", db, dir.Dir() / (type + ".png"), "--set Chart1.ChartType=" + type, "--dpi 96");
    QImage img(QString::fromStdString((dir.Dir() / (type + "-1.png")).string()));
    ASSERT_FALSE(img.isNull());
    // The tighter tolerance of 3 leaves out most blended edge pixels; each slice's share is its
    // pixel count over the four counts together, so a doughnut's empty centre does not change the
    // ratios.
    double counts[4] = {0, 0, 0, 0};
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        for (int k = 0; k < 4; ++k)
          if (Near(img.pixel(x, y), kPalette[k], 3)) counts[k] += 1;
    const double total = counts[0] + counts[1] + counts[2] + counts[3];
    // More than 5000 coloured pixels keeps the 0.02 tolerance above pixel rounding.
    EXPECT_GT(total, 5000);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(counts[k] / total, shares[k], 0.02) << "slice " << k;
  }
}

TEST(Charts, EveryTypeDrawsItsSeriesAsVectorsWithItsTextsAsText) {
  TTestFolder dir;
  const fs::path db = dir.Dir() / "sales.db";
  MakeSales(db, kRegions);
  const std::string sets =
      "--set \"Chart1.Title=Sales by region\" --set Chart1.AxisTitleX=Region --set Chart1.AxisTitleY=Amount "
      "--set Chart1.Legend=lpRight --set Chart1.ShowValues=True ";
  for (const std::string type : {"ctColumn", "ctBar", "ctLine", "ctArea", "ctPie", "ctDoughnut", "ctScatter"}) {
    SCOPED_TRACE(type);
    const fs::path pdf = dir.Dir() / (type + ".pdf");
    Render("chart.dfm", db, pdf, sets + "--set Chart1.ChartType=" + type);
    // Scatter plots need a number for x.
    if (type == "ctScatter") Render("chart.dfm", db, pdf, sets + "--set Chart1.ChartType=ctScatter --set Chart1.CategoryExpression=ID");
    // pdftotext writes the extracted text to standard output when its output name is "-".
    const std::string text = RunShell("pdftotext " + ShellQuote(pdf.string()) + " -").Out;
    EXPECT_NE(text.find("Sales by region"), std::string::npos) << text;
    EXPECT_NE(text.find("40"), std::string::npos) << text;  // East's value shown
    if (type == "ctPie" || type == "ctDoughnut") {
      for (const char* region : {"North", "South", "East", "West"}) EXPECT_NE(text.find(region), std::string::npos);
    } else {
      EXPECT_NE(text.find("Amount"), std::string::npos);
      // Scatter's x values are IDs, so no region names sit on its axis to look for.
      if (type != "ctScatter") {
        EXPECT_NE(text.find("Region"), std::string::npos);
        EXPECT_NE(text.find("North"), std::string::npos);
      }
    }
    // pdfimages lists a header of two lines and then one line a picture: none here.
    const TToolResult images = RunShell("pdfimages -list " + ShellQuote(pdf.string()));
    // Two lines from pdfimages means no raster image in the PDF, so the series was drawn as vector
    // paths.
    EXPECT_EQ(Lines(images.Out).size(), 2u) << images.Out;
    // And the series is on the page in its colour.
    Render("chart.dfm", db, dir.Dir() / (type + ".png"),
           sets + "--set Chart1.ChartType=" + type + (type == "ctScatter" ? " --set Chart1.CategoryExpression=ID" : ""),
           "--dpi 96");
    QImage img(QString::fromStdString((dir.Dir() / (type + "-1.png")).string()));
    int hits = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) hits += Near(img.pixel(x, y), kPalette[0], 3);
    // More than 40 pixels in the first palette colour shows the first series was drawn on the
    // rendered page.
    EXPECT_GT(hits, 40);
  }
}

TEST(Charts, AChartInAGroupFooterOrOverADetailQueryChartsItsOwnRowsOnly) {
  TTestFolder dir;
  const fs::path db = dir.Dir() / "sales.db";
  // North Apples appears for two years, so a chart that merged those rows would still show Apples
  // once; the sets below collapse it either way.
  MakeSales(db, {{"North", "Apples", 2020, 3},
                 {"South", "Figs", 2020, 4},
                 {"North", "Pears", 2020, 5},
                 {"South", "Dates", 2020, 6},
                 {"West", "Kiwis", 2020, 7},
                 {"North", "Apples", 2021, 2}});
  // Grouped by region with the chart in the footer; a region a detail row with its own query.
  for (const char* fixture : {"groups.dfm", "detail.dfm"}) {
    SCOPED_TRACE(fixture);
    const fs::path bvp = dir.Dir() / (std::string(fixture) + ".bvp");
    Render(fixture, db, bvp,
           std::string(fixture) == "detail.dfm" ? "--set Regions.DatabaseName=" + ShellQuote(db.string()) : "");
    const auto pages = PageTexts(bvp);
    ASSERT_FALSE(pages.empty());
    // Each region's heading is followed by its own chart: its title and its products only.
    std::map<std::string, std::set<std::string>> seen;
    std::string region;
    int charts = 0;
    const std::set<std::string> regions{"North", "South", "West"};
    for (const auto& page : pages)
      for (const TPageText& t : page) {
        // A region name sets the current region, "Products" counts one chart, and any other text
        // starting with a letter, other than "Amount", is a product seen under that region;
        // numbers begin with a digit and are skipped.
        if (regions.count(t.Text)) region = t.Text;
        else if (t.Text == "Products") ++charts;
        else if (std::isalpha(static_cast<unsigned char>(t.Text[0])) && t.Text != "Amount") seen[region].insert(t.Text);
      }
    EXPECT_EQ(charts, 3);
    EXPECT_EQ(seen["North"], (std::set<std::string>{"Apples", "Pears"}));
    EXPECT_EQ(seen["South"], (std::set<std::string>{"Figs", "Dates"}));
    EXPECT_EQ(seen["West"], (std::set<std::string>{"Kiwis"}));
  }
}

namespace {

// 7 regions by 5 years, every pair present, and more rows at random.
std::vector<TSale> GeneratedSales() {
  std::vector<TSale> rows;
  // A fixed seed makes the same rows every run.
  uint32_t seed = 12345;
  // The comma operator steps the seed and returns bits 8 to 23, a value up to 65535, so amounts
  // run from 0 to 655.35.
  auto next = [&]() { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
  const char* regions[] = {"North", "South", "East", "West", "Centre", "Coast", "Hills"};
  for (int r = 0; r < 7; ++r)
    for (int y = 0; y < 5; ++y) rows.push_back({regions[r], "p", 2020 + y, (next() % 100000) / 100.0});
  // The three next() calls in each braced list run left to right, as braced initialisation
  // requires: region, then year, then amount.
  for (int i = 0; i < 200; ++i)
    rows.push_back({regions[next() % 7], "p", 2020 + static_cast<int>(next() % 5), (next() % 100000) / 100.0});
  // Row 40 is one of the random rows, so the first-appearance order begins with whatever region
  // and year it holds.
  std::swap(rows[0], rows[40]);  // the first row's region and year are not the table's order
  return rows;
}

// The table the listing shows, its lines by y: the texts of each line from left to right.
std::vector<std::vector<std::string>> TableLines(const std::vector<TPageText>& page, int fromY) {
  // Texts are grouped only by an exact y, so a table line's cells must share their baseline; the
  // map yields lines from top to bottom.
  std::map<int, std::vector<const TPageText*>> byY;
  for (const TPageText& t : page)
    if (t.Y >= fromY) byY[t.Y].push_back(&t);
  std::vector<std::vector<std::string>> out;
  for (auto& [y, texts] : byY) {
    // Cells are ordered left to right by x; std::sort is not stable, so two texts at the same x
    // come out in no set order.
    std::sort(texts.begin(), texts.end(), [](auto* a, auto* b) { return a->X < b->X; });
    out.emplace_back();
    for (auto* t : texts) out.back().push_back(t->Text);
  }
  return out;
}

}  // namespace

TEST(CrossTab, CellsAndTotalsEqualSqlGroupByForEveryAggregate) {
  TTestFolder dir;
  const fs::path db = dir.Dir() / "sales.db";
  MakeSales(db, GeneratedSales());
  // Every expected value is printed with two decimals, so a count of 7 is compared as "7.00"
  // against the rendered cell.
  const std::map<std::string, std::string> sql{
      {"agSum", "printf('%.2f', sum(AMOUNT))"}, {"agCount", "printf('%.2f', count(*))"},
      {"agAvg", "printf('%.2f', avg(AMOUNT))"}, {"agMin", "printf('%.2f', min(AMOUNT))"},
      {"agMax", "printf('%.2f', max(AMOUNT))"}};
  for (const auto& [aggregate, expr] : sql) {
    SCOPED_TRACE(aggregate);
    const fs::path bvp = dir.Dir() / (aggregate + ".bvp");
    Render("crosstab.dfm", db, bvp, "--set CrossTab1.Aggregate=" + aggregate);
    const auto pages = PageTexts(bvp);
    ASSERT_EQ(pages.size(), 1u);
    // Only texts from y 60 down are taken, leaving out the title.
    const auto lines = TableLines(pages[0], 60);  // below the title
    // Regions and years in the order they first appear.
    const auto firstRegions = Query(db, "select REGION from sales group by REGION order by min(ID)");
    const auto firstYears = Query(db, "select YEAR from sales group by YEAR order by min(ID)");
    // Seven regions plus the header line and the totals line give nine lines.
    ASSERT_EQ(lines.size(), firstRegions.size() + 2);  // the header line and the totals
    std::vector<std::string> header{"Region"};
    for (const auto& y : firstYears) header.push_back(y[0]);
    header.push_back("Total");
    EXPECT_EQ(lines[0], header);
    for (size_t r = 0; r < firstRegions.size(); ++r) {
      const std::string& region = firstRegions[r][0];
      std::vector<std::string> want{region};
      for (const auto& y : firstYears)
        want.push_back(Query(db, "select " + expr + " from sales where REGION='" + region + "' and YEAR=" + y[0])[0][0]);
      want.push_back(Query(db, "select " + expr + " from sales where REGION='" + region + "'")[0][0]);
      EXPECT_EQ(lines[r + 1], want);
    }
    std::vector<std::string> totals{"Total"};
    for (const auto& y : firstYears)
      totals.push_back(Query(db, "select " + expr + " from sales where YEAR=" + y[0])[0][0]);
    totals.push_back(Query(db, "select " + expr + " from sales")[0][0]);
    EXPECT_EQ(lines.back(), totals);
  }
}

TEST(CrossTab, SortedRowsAndColumnsAndNoTotals) {
  TTestFolder dir;
  const fs::path db = dir.Dir() / "sales.db";
  MakeSales(db, GeneratedSales());
  const fs::path bvp = dir.Dir() / "sorted.bvp";
  Render("crosstab.dfm", db, bvp,
         "--set CrossTab1.SortRows=True --set CrossTab1.SortColumns=True --set CrossTab1.ShowRowTotals=False "
         "--set CrossTab1.ShowColumnTotals=False");
  const auto lines = TableLines(PageTexts(bvp).at(0), 60);
  // Eight lines: the header and seven regions, with no totals line since column totals are off.
  ASSERT_EQ(lines.size(), 8u);
  // Years are sorted and no Total column follows them, since row totals are off.
  EXPECT_EQ(lines[0], (std::vector<std::string>{"Region", "2020", "2021", "2022", "2023", "2024"}));
  std::vector<std::string> regions;
  for (size_t i = 1; i < lines.size(); ++i) regions.push_back(lines[i][0]);
  EXPECT_TRUE(std::is_sorted(regions.begin(), regions.end()));
}

TEST(CrossTab, AWideAndTallTableContinuesOverPagesWithItsHeadersRepeated) {
  TTestFolder dir;
  const fs::path db = dir.Dir() / "sales.db";
  std::vector<TSale> rows;
  // 80 regions by 60 years: too tall for a page and too wide for one.
  for (int r = 0; r < 80; ++r)
    for (int c = 0; c < 60; ++c) {
      char region[16];
      // Zero-padded names R01 to R80 make string order match numeric order.
      std::snprintf(region, sizeof region, "R%02d", r + 1);
      // Each cell holds r + c, so R07 (r = 6) in 1950 (c = 49) holds 55.
      rows.push_back({region, "p", 1901 + c, static_cast<double>(r + c)});
    }
  MakeSales(db, rows);
  const fs::path bvp = dir.Dir() / "wide.bvp";
  Render("crosstab.dfm", db, bvp, "--set CrossTab1.Mask=0");
  const auto pages = PageTexts(bvp);
  ASSERT_GE(pages.size(), 4u);
  std::vector<std::string> columns;
  std::multiset<std::string> cells;
  for (size_t p = 0; p < pages.size(); ++p) {
    SCOPED_TRACE("page " + std::to_string(p + 1));
    // Only the first page has the title to skip, so later pages are read from the top.
    const auto lines = TableLines(pages[p], p == 0 ? 60 : 0);
    ASSERT_GE(lines.size(), 2u);
    // The column headers at the top of every page, the row headers down its left.
    EXPECT_EQ(lines[0][0], "Region");
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_TRUE(std::regex_match(lines[i][0], std::regex("R\\d\\d|Total")));
    // Headers are collected only from the first page and from pages whose first row is R01, the
    // top strip of each column band, so each column is counted once, not on every page down.
    if (p == 0 || lines[1][0] == "R01")
      columns.insert(columns.end(), lines[0].begin() + 1, lines[0].end());
    for (size_t i = 1; i < lines.size(); ++i)
      for (size_t k = 1; k < lines[i].size(); ++k) cells.insert(lines[i][0] + "/" + lines[0][k] + "=" + lines[i][k]);
  }
  // Every column once, in order, then the totals.
  ASSERT_EQ(columns.size(), 61u);
  for (int c = 0; c < 60; ++c) EXPECT_EQ(columns[c], std::to_string(1901 + c));
  EXPECT_EQ(columns.back(), "Total");
  // Every cell once, with its value.
  EXPECT_EQ(cells.size(), 81u * 61u);
  EXPECT_EQ(cells.count("R07/1950=55"), 1u);
  // The grand total is 60 × (0 + … + 79) + 80 × (0 + … + 59) = 189600 + 141600 = 331200, which the
  // formula gives as 4800 × 138 / 2.
  EXPECT_EQ(cells.count("Total/Total=" + std::to_string(80 * 60 * (79 + 59) / 2)), 1u);
}

// Renders the shipped example with its own data, then checks that its chart titles, axis title,
// series names and table words come out as text and that no picture is embedded.
TEST(Charts, TheReadmeExampleRendersItsChartsAndTableAsText) {
  TTestFolder dir;
  const fs::path pdf = dir.Dir() / "sales.pdf";
  const TToolResult r = RunTool("render " + ShellQuote(SourcePath("examples/charts/sales.dfm")) + " -o " +
                                    ShellQuote(pdf.string()),
                                true);
  ASSERT_EQ(r.Status, 0) << r.Out;
  const std::string text = RunShell("pdftotext -layout " + ShellQuote(pdf.string()) + " -").Out;
  for (const char* s : {"Sales by quarter", "Share by region", "Sales (EUR)", "Online", "Stores", "Region", "Total"})
    EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
  EXPECT_EQ(Lines(RunShell("pdfimages -list " + ShellQuote(pdf.string())).Out).size(), 2u);
}
