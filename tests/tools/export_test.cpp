// XLSX, CSV, HTML and SVG output, each read back by another program:
// openpyxl, Python's csv module against the SQL, Chromium and rsvg-convert
// against the PNG export of the same page.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QImage>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixtures.h"
#include "testfolder.h"
#include "tool_support.h"

namespace fs = std::filesystem;

namespace {

// Names a spreadsheet must keep as text: a separator, quotes, a line
// break, CJK and what a formula starts with.
void MakeItems(const fs::path& file) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  // The five special rows come first, so by rowid they are rows 1 to 5. The template's "order by
  // rowid" keeps them at the top of every output.
  std::string sql =
      "create table items(NAME text, QTY integer, PRICE money, DAY date, PAID boolean); begin;"
      "insert into items values('Smith, John', 3, 1234.5, '2024-03-05', 1);"
      "insert into items values('He said \"hi\"', 1, 2.25, '2023-12-31', 0);"
      "insert into items values('two' || char(10) || 'lines', 2, 10, '2024-01-01', 1);"
      "insert into items values('東京', 5, 0.5, '2024-02-29', 0);"
      "insert into items values('=SUM(A1)', 4, 100, '2024-07-14', 1);";
  // Enough rows for a second page.
  for (int i = 1; i <= 70; ++i)
    sql += "insert into items values('Item " + std::to_string(i) + "', " + std::to_string(i) + ", " +
           std::to_string(i) + ".75, '2024-05-" + (i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1) + "', 0);";
  // Each loop row's day is i % 28 + 1, padded to two digits: i = 8 gives '2024-05-09', i = 9 gives
  // '2024-05-10', and i = 28 wraps to '2024-05-01', so every date is valid. Quantities run from 1
  // to 70 and prices are i + 0.75.
  sql += "commit;";
  // All 75 inserts go in one exec between begin and commit; sqlite3_exec runs the statements in
  // order and stops at the first error, which the assert then reports.
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

// Gives the property lines in what and then extra, then AutoSize = False and a four-number
// Size.Values whose second and fourth entries are left and width. The 40 and the 5 are the same
// for every control.
std::string Control(const std::string& name, const std::string& cls, const std::string& what, int left, int width,
                    const std::string& extra = "") {
  return "      object " + name + ": " + cls + "\n" + what + extra + "        AutoSize = False\n" +
         "        Size.Values = (\n          40.0\n          " + std::to_string(left) + ".0\n          5.0\n          " +
         std::to_string(width) + ".0)\n      end\n";
}

// Binds a TBVDBText to a field of Query1. A Mask line is added only when mask is not empty, as for
// PRICE with "#,##0.00" and DAY with "yyyy-mm-dd".
std::string Field(const std::string& name, const std::string& field, int left, int width, const std::string& mask = "") {
  return Control(name, "TBVDBText", "        DataSet = Query1\n        DataField = '" + field + "'\n", left, width,
                 mask.empty() ? "" : "        Mask = '" + mask + "'\n");
}

std::string Label(const std::string& name, const std::string& caption, int left, int width) {
  return Control(name, "TBVLabel", "        Caption = '" + caption + "'\n", left, width);
}

// The height comes first in Size.Values, then 1900. That second number matches the right edge of
// the last column in ItemsTemplate: Paid at left 1750 plus width 150.
std::string Band(const std::string& name, const std::string& type, int height, const std::string& controls) {
  return "    object " + name + ": TBVBand\n      BandType = " + type + "\n      Size.Values = (\n        " +
         std::to_string(height) + ".0\n        1900.0)\n" + controls + "    end\n";
}

// The footer expression is written with doubled quotes because the DFM string is itself in single
// quotes; the expression it holds is 'Page ' + STR(PAGENUMBER). The summary sums PRICE with mask
// 0.00.
std::string ItemsTemplate(const fs::path& db) {
  return "object Form1: TForm\n"
         "  object Query1: TQuery\n"
         "    DatabaseName = '" + db.string() + "'\n"
         "    SQL.Strings = (\n      'select * from items order by rowid')\n"
         "  end\n"
         "  object Brevia1: TBrevia\n"
         "    DataSet = Query1\n"
         "    Units = MM\n" +
         Band("Header", "rbPageHeader", 60, Label("Title", "Items report", 0, 800)) +
         Band("Columns", "rbColumnHeader", 50,
              Label("NameHead", "Name", 0, 600) + Label("QtyHead", "Qty", 700, 200) +
                  Label("PriceHead", "Price", 1000, 300) + Label("DayHead", "Day", 1400, 300) +
                  Label("PaidHead", "Paid", 1750, 150)) +
         Band("Detail", "rbDetail", 100,
              Field("NameText", "NAME", 0, 600) + Field("QtyText", "QTY", 700, 200) +
                  Field("PriceText", "PRICE", 1000, 300, "#,##0.00") + Field("DayText", "DAY", 1400, 300, "yyyy-mm-dd") +
                  Field("PaidText", "PAID", 1750, 150)) +
         Band("Summary", "rbSummary", 50,
              Label("TotalLabel", "Total", 0, 600) +
                  Control("Total", "TBVExpr", "        Expression = 'SUM(PRICE)'\n", 1000, 300,
                          "        Mask = '0.00'\n")) +
         Band("Footer", "rbPageFooter", 50,
              Control("PageNo", "TBVExpr", "        Expression = '''Page '' + STR(PAGENUMBER)'\n", 0, 400)) +
         "  end\n"
         "end\n";
}

// Every cell of the first sheet, one a line: row|column|type|data type|value|number format.
const char* kDumpXlsx = R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
print("sheets", len(wb.worksheets))
print("merged", len(ws.merged_cells.ranges))
for row in ws.iter_rows():
    for c in row:
        if c.value is not None:
            print("%d|%d|%s|%s|%r|%s" % (c.row, c.column, type(c.value).__name__, c.data_type, c.value, c.number_format))
)";

// Each call overwrites script.py in dir and runs it, with stderr merged into the output so a
// traceback shows in the failure message. A non-zero status fails the test, but the output is
// still returned.
std::string Python(const fs::path& dir, const std::string& script, const std::string& args) {
  const fs::path file = dir / "script.py";
  std::ofstream(file) << script;
  TToolResult r = RunShell("/usr/bin/python3 " + ShellQuote(file.string()) + " " + args + " 2>&1");
  EXPECT_EQ(r.Status, 0) << r.Out;
  return r.Out;
}

// Overlapping matches count, because the search resumes one character past each match:
// Count("aaa", "aa") is 2.
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// How far two pictures of a page are apart: the mean difference of the
// grey levels, and the share of pixels more than a third of the range apart.
struct TImageDiff {
  // The defaults are the worst result, a mean of 255 and every pixel far apart. Compare returns
  // them when an image cannot be loaded, so the caller's EXPECT_LT checks fail too.
  double Mean = 255, Far = 1;
};
TImageDiff Compare(const std::string& a, const std::string& b) {
  QImage x(QString::fromStdString(a)), y(QString::fromStdString(b));
  EXPECT_FALSE(x.isNull()) << a;
  EXPECT_FALSE(y.isNull()) << b;
  if (x.isNull() || y.isNull()) return {};
  EXPECT_LE(std::abs(x.width() - y.width()), 1) << a << " " << b;
  EXPECT_LE(std::abs(x.height() - y.height()), 1) << a << " " << b;
  // The sizes may differ by one pixel each way; only the overlapping w by h area is compared.
  const int w = std::min(x.width(), y.width()), h = std::min(x.height(), y.height());
  double sum = 0;
  long far = 0;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      // qGray reduces each pixel to a grey level from 0 to 255, and a difference above 85, a third
      // of 255, counts as far. Black (0) against 128 is far; 0 against 60 is not.
      const int d = std::abs(qGray(x.pixel(i, j)) - qGray(y.pixel(i, j)));
      sum += d;
      if (d > 85) ++far;
    }
  // Both results are per pixel, computed in double: a 1000 by 1000 page with 10000 far pixels
  // gives Far 0.01.
  const double n = double(w) * h;
  return {sum / n, far / n};
}

}  // namespace

TEST(ToolExport, XlsxHasTypedCellsFromARunAndFromASavedReport) {
  TTestFolder dir;
  const fs::path db = dir.Dir() / "items.db", dfm = dir.Dir() / "items.dfm";
  MakeItems(db);
  std::ofstream(dfm) << ItemsTemplate(db);
  const std::string xlsx = (dir.Dir() / "items.xlsx").string(), bvp = (dir.Dir() / "items.bvp").string();
  TToolResult r = RunTool("render " + ShellQuote(dfm.string()) + " -o " + ShellQuote(xlsx), true);
  ASSERT_EQ(r.Status, 0) << r.Out;
  ASSERT_EQ(RunTool("render " + ShellQuote(dfm.string()) + " -o " + ShellQuote(bvp), true).Status, 0);
  // Drops the first seven characters of the `pages` output and reads the page count from the rest.
  // At least two pages are needed for the page-band and per-page checks below.
  const int pages = std::stoi(RunTool("pages " + ShellQuote(bvp)).Out.substr(7));
  ASSERT_GE(pages, 2);

  const std::string cells = Python(dir.Dir(), kDumpXlsx, ShellQuote(xlsx));
  EXPECT_NE(cells.find("sheets 1\n"), std::string::npos);
  // The title runs across the name and quantity columns.
  EXPECT_EQ(cells.find("merged 0\n"), std::string::npos);
  // Each fragment pairs the Python type, openpyxl's data type (n number, d date, b bool, s string)
  // and the value. The names with a comma, quotes, a line break, CJK or a leading '=' must all
  // stay strings.
  for (const char* want : {"|int|n|3|", "|float|n|1234.5|#,##0.00", "|datetime|d|datetime.datetime(2024, 3, 5, 0, 0)|",
                           "|datetime|d|datetime.datetime(2024, 2, 29, 0, 0)|", "|bool|b|True|", "|bool|b|False|",
                           "|str|s|'Smith, John'|", "|str|s|'He said \"hi\"'|", "|str|s|'two\\nlines'|",
                           "|str|s|'東京'|", "|str|s|'=SUM(A1)'|", "|str|s|'Price'|"})
    EXPECT_NE(cells.find(want), std::string::npos) << want << "\n" << cells.substr(0, 3000);
  // The total is a number; no cell is a formula.
  const double total = 1234.5 + 2.25 + 10 + 0.5 + 100 + 70 * 71 / 2 + 70 * 0.75;
  // Worked total: the five special prices give 1347.25; the loop gives the sum of i + 0.75 for i =
  // 1 to 70, that is 2485 + 52.5 = 2537.5; together 3884.75, which %g prints as "3884.75".
  char totalText[64];
  std::snprintf(totalText, sizeof totalText, "|float|n|%g|0.00", total);
  EXPECT_NE(cells.find(totalText), std::string::npos) << totalText;
  // "|f|" would be the formula data type in the dump.
  EXPECT_EQ(cells.find("|f|"), std::string::npos);
  // The page header once, the page footer once: on the last page.
  EXPECT_EQ(Count(cells, "'Items report'"), 1);
  EXPECT_EQ(Count(cells, "'Page "), 1);
  // The footer reads "Page N" with N the page count, so the one footer cell comes from the last
  // page.
  EXPECT_NE(cells.find("'Page " + std::to_string(pages) + "'"), std::string::npos);
  // Columns line up: every price in the column of its header.
  const size_t head = cells.find("|str|s|'Price'|");
  const std::string headLine = cells.substr(cells.rfind('\n', head) + 1, head - cells.rfind('\n', head) - 1);
  const size_t bar = headLine.find('|');
  const std::string priceColumn = headLine.substr(bar, headLine.find('|', bar + 1) - bar);  // "|column"
  EXPECT_EQ(Count(cells, priceColumn + "|float|n|") + Count(cells, priceColumn + "|int|n|"), 75 + 1) << priceColumn;

  // The same from the saved report file.
  const std::string fromFile = (dir.Dir() / "fromfile.xlsx").string();
  r = RunTool("convert " + ShellQuote(bvp) + " -o " + ShellQuote(fromFile), true);
  ASSERT_EQ(r.Status, 0) << r.Out;
  // Converting the saved report file must give exactly the same cells as rendering straight to
  // XLSX.
  EXPECT_EQ(Python(dir.Dir(), kDumpXlsx, ShellQuote(fromFile)), cells);

  // Options: the page bands on every page; a sheet a page.
  const std::string repeated = (dir.Dir() / "repeated.xlsx").string();
  ASSERT_EQ(RunTool("convert " + ShellQuote(bvp) + " -o " + ShellQuote(repeated) + " --repeat-page-bands").Status, 0);
  // With --repeat-page-bands the title is in the sheet once per page; with --sheet-per-page the
  // workbook has one sheet per page.
  EXPECT_EQ(Count(Python(dir.Dir(), kDumpXlsx, ShellQuote(repeated)), "'Items report'"), pages);
  const std::string perPage = (dir.Dir() / "perpage.xlsx").string();
  ASSERT_EQ(RunTool("convert " + ShellQuote(bvp) + " -o " + ShellQuote(perPage) + " --sheet-per-page").Status, 0);
  EXPECT_NE(Python(dir.Dir(), kDumpXlsx, ShellQuote(perPage)).find("sheets " + std::to_string(pages) + "\n"),
            std::string::npos);
}

TEST(ToolExport, CsvIsTheDetailRowsOfTheQuery) {
  TTestFolder dir;
  const fs::path db = dir.Dir() / "items.db", dfm = dir.Dir() / "items.dfm";
  MakeItems(db);
  std::ofstream(dfm) << ItemsTemplate(db);
  // Read back with the csv module and held against the query's own rows,
  // formatted by the masks or raw.
  const char* check = R"(
import csv, sqlite3, sys
path, dbfile, sep, raw = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4] == "raw"
with open(path, newline="", encoding="utf-8") as f:
    got = list(csv.reader(f, delimiter=sep, strict=True))
want = [["Name", "Qty", "Price", "Day", "Paid"]]
for name, qty, price, day, paid in sqlite3.connect(dbfile).execute("select NAME, QTY, PRICE, DAY, PAID from items order by rowid"):
    if raw:
        want.append([name, str(qty), "%.17g" % price, day, str(paid)])
    else:
        want.append([name, str(qty), "{:,.2f}".format(price), day, "True" if paid else "False"])
for i, (g, w) in enumerate(zip(got, want)):
    if g != w:
        print("line", i + 1, g, "!=", w)
print("lines", len(got), len(want))
)";
  // Three runs: the default comma, a semicolon, and --csv-raw. "shown" makes the script expect
  // masked values such as "1,234.50" and True/False; "raw" makes it expect %.17g prices and 0/1.
  for (const auto& [name, options, sep, raw] :
       {std::tuple{"plain", "", ",", "shown"}, std::tuple{"semicolon", " --csv-separator ';'", ";", "shown"},
        std::tuple{"raw", " --csv-raw", ",", "raw"}}) {
    SCOPED_TRACE(name);
    const std::string csv = (dir.Dir() / (std::string(name) + ".csv")).string();
    TToolResult r = RunTool("render " + ShellQuote(dfm.string()) + " -o " + ShellQuote(csv) + options, true);
    ASSERT_EQ(r.Status, 0) << r.Out;
    // 76 lines: the column headings and 75 item rows, with no page header, page footer or summary.
    // The script prints each mismatched line before the counts, so a failure shows which line
    // differs.
    EXPECT_EQ(Python(dir.Dir(), check, ShellQuote(csv) + " " + ShellQuote(db.string()) + " '" + sep + "' " + raw),
              "lines 76 76\n");
  }
  std::ifstream in(dir.Dir() / "plain.csv", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  // Exact bytes: rows end in CRLF, and a field is quoted for a comma in it, like "Smith, John" and
  // "1,234.50", while 3 and the date are left bare.
  EXPECT_EQ(bytes.str().rfind("Name,Qty,Price,Day,Paid\r\n\"Smith, John\",3,\"1,234.50\",2024-03-05,", 0), 0u)
      << bytes.str().substr(0, 200);
  // A double quote is refused as a separator with a non-zero status.
  EXPECT_NE(RunTool("render " + ShellQuote(dfm.string()) + " -o x.csv --csv-separator '\"'").Status, 0);
}

// The sample report, the invoice and the shipping labels (pictures and
// barcodes) in every format; the SVG pages drawn by rsvg-convert and the
// invoice's HTML drawn by Chromium look like the PNG pages.
TEST(ToolExport, EveryFormatOfTheExamplesLooksLikeThePng) {
  TTestFolder dir;
  for (const auto& [name, templ] : {std::pair{"sample", SourcePath("app/Unit2.dfm")},
                                    std::pair{"invoice", FixturePath("invoice/invoice.dfm")},
                                    std::pair{"shipping", SourcePath("examples/shipping/shipping.dfm")}}) {
    SCOPED_TRACE(name);
    const fs::path base = dir.Dir() / name;
    const std::string bvp = base.string() + ".bvp";
    // Each example is rendered once to a report file and then converted to all five formats from
    // it.
    TToolResult r = RunTool("render " + ShellQuote(templ) + " -o " + ShellQuote(bvp), true);
    ASSERT_EQ(r.Status, 0) << r.Out;
    for (const char* ext : {".png", ".svg", ".xlsx", ".csv", ".html"}) {
      r = RunTool("convert " + ShellQuote(bvp) + " -o " + ShellQuote(base.string() + ext), true);
      ASSERT_EQ(r.Status, 0) << ext << ": " << r.Out;
    }
    EXPECT_GT(fs::file_size(base.string() + ".xlsx"), 1000u);
    EXPECT_TRUE(fs::exists(base.string() + ".csv"));
    // The PNG pages are named base-1.png, base-2.png and so on; the loop runs until a number is
    // missing, and each page must also have its SVG.
    for (int n = 1; fs::exists(base.string() + "-" + std::to_string(n) + ".png"); ++n) {
      const std::string page = base.string() + "-" + std::to_string(n);
      ASSERT_TRUE(fs::exists(page + ".svg")) << page;
      // rsvg-convert draws the SVG page to a PNG, so it can be held against the tool's own PNG of
      // that page: mean grey difference under 4 and fewer than 2% of pixels far apart.
      ASSERT_EQ(RunShell("rsvg-convert -o " + ShellQuote(page + ".svg.png") + " " + ShellQuote(page + ".svg")).Status, 0);
      const TImageDiff d = Compare(page + ".png", page + ".svg.png");
      EXPECT_LT(d.Mean, 4.0) << page;
      EXPECT_LT(d.Far, 0.02) << page;
    }
  }
  // One browser launch: the invoice's first page.
  const std::string html = (dir.Dir() / "invoice.html").string(), shot = (dir.Dir() / "invoice-html.png").string();
  // The window is sized to the invoice's first PNG page, so the screenshot covers the same pixels
  // that Compare checks.
  const QImage png(QString::fromStdString((dir.Dir() / "invoice-1.png").string()));
  ASSERT_FALSE(png.isNull());
  const fs::path profile = dir.Dir() / "chromium";
  // Headless Chromium uses a profile inside the test folder and has background networking, updates
  // and sync switched off; timeout stops it after 120 seconds, and the non-zero status then fails
  // the assert.
  TToolResult r = RunShell(
      "timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
      "--disable-background-networking --disable-component-update --disable-sync --hide-scrollbars --user-data-dir=" +
      ShellQuote(profile.string()) + " --screenshot=" + ShellQuote(shot) + " --window-size=" +
      std::to_string(png.width()) + "," + std::to_string(png.height()) + " " + ShellQuote("file://" + html) +
      " 2>&1");
  ASSERT_EQ(r.Status, 0) << r.Out;
  const TImageDiff d = Compare((dir.Dir() / "invoice-1.png").string(), shot);
  EXPECT_LT(d.Mean, 4.0);
  EXPECT_LT(d.Far, 0.02);
  // The text is there as text, to select and search.
  std::ifstream in(html, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find(">Invoices</span>"), std::string::npos);
  // "break-after: page" in the HTML separates the printed pages.
  EXPECT_NE(text.str().find("break-after: page"), std::string::npos);
}
