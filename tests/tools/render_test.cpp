// brevia render on the program's template: the pages read back through
// brevia pages, the page store itself and pdftotext; and the failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <brevia/output/pagestore.h>
#include "tests/engine/core/core_test_util.h"
#include "tests/platform/printing/pdfprobe.h"
#include "tool_support.h"

namespace fs = std::filesystem;

namespace {

// One text record of a page, parsed from the `pages` listing.
struct TText {
  int X, Y;
  std::string Align, Text;
};
struct TPageText {
  std::string Size;
  std::vector<TText> Texts;
};

// Parses the output of brevia pages; a line it does not know fails the test.
std::vector<TPageText> ParsePages(const std::string& out) {
  std::vector<TPageText> pages;
  std::istringstream in(out);
  std::string line;
  // Page lines give the number and a WxH size. Text lines give a signed x and y, an alignment word
  // and the quoted text, whose escapes are kept as written.
  const std::regex page(R"(page (\d+) (\d+x\d+))"), text(R"re(text (-?\d+) (-?\d+) (\w+) "(.*)")re");
  std::smatch m;
  while (std::getline(in, line)) {
    if (line.rfind("pages: ", 0) == 0) continue;
    if (std::regex_match(line, m, page)) {
      pages.push_back({m[2], {}});
    } else if (std::regex_match(line, m, text) && !pages.empty()) {
      pages.back().Texts.push_back({std::stoi(m[1]), std::stoi(m[2]), m[3], m[4]});
    } else {
      ADD_FAILURE() << "unexpected line: " << line;
    }
  }
  return pages;
}

// Returns the whole file as bytes; a file that cannot be opened gives an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The fixture makes a per-process temporary folder and clears BREVIA_DRIVE_C before and after each
// test, so a test that sets it does not carry it into the next.
class ToolRender : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("bv_render_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ::unsetenv("BREVIA_DRIVE_C");  // the sample data unless a test says otherwise
  }
  void TearDown() override {
    ::unsetenv("BREVIA_DRIVE_C");
    fs::remove_all(dir);
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  // A copy of the program's template with one text replaced; `line` is
  // where the replacement stands.
  std::string Template(const std::string& name, const std::string& from = "", const std::string& to = "",
                       int* line = nullptr) const {
    std::string text = ReadAll(SourcePath("app/Unit2.dfm"));
    // An empty `from` copies the template unchanged.
    if (!from.empty()) {
      size_t at = text.find(from);
      // A `from` that is not found fails the test, but the unchanged copy is still written.
      EXPECT_NE(at, std::string::npos) << from;
      if (at != std::string::npos) {
        text.replace(at, from.size(), to);
        if (line) *line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
      }
    }
    std::ofstream(Path(name), std::ios::binary) << text;
    return Path(name);
  }

  fs::path dir;
};

// Positions are whole tenths of a millimetre: the page header (105.83)
// moves the next band down by 106, the column header (71.44) by 71 and each
// detail row (63.5) by 64.
constexpr int32_t kFirstRow = 100 + 106 + 71;
constexpr int32_t kRowStep = 64;

}  // namespace

// With no -o, the output goes beside the template as Unit2.bvp. Three pages hold the sample's 120
// records, 40 to a page.
TEST_F(ToolRender, ProgramReportOnTheSampleTable) {
  // No -o: the report file is written beside the template.
  const std::string templ = Template("Unit2.dfm");
  TToolResult r = RunTool("render " + ShellQuote(templ));
  ASSERT_EQ(r.Status, 0);
  EXPECT_EQ(r.Out, "pages: 3\n");
  const std::string bvp = Path("Unit2.bvp");
  ASSERT_TRUE(fs::exists(bvp));

  TToolResult listed = RunTool("pages " + ShellQuote(bvp));
  ASSERT_EQ(listed.Status, 0);
  std::vector<TPageText> pages = ParsePages(listed.Out);
  ASSERT_EQ(pages.size(), 3u);
  int record = 0;
  // Codes are a letter A–F, a digit 1–9, a dash and four digits. Amounts are decimals with at most
  // two places.
  const std::regex bod(R"([A-F][1-9]-(\d{4}))"), chag(R"(-?\d+(\.\d{1,2})?)");
  for (size_t p = 0; p < pages.size(); ++p) {
    SCOPED_TRACE("page " + std::to_string(p + 1));
    const std::vector<TText>& t = pages[p].Texts;
    EXPECT_EQ(pages[p].Size, "794x1123");
    // Each page holds the two header texts, then a code and an amount per row: 2 + 2 × 40 = 82
    // texts.
    ASSERT_EQ(t.size(), 2u + 2 * 40);
    // "TEST" at the label's place in the page header, "標題" in the column header under it.
    EXPECT_EQ((std::vector<std::string>{t[0].Text, t[0].Align, t[1].Text, t[1].Align}),
              (std::vector<std::string>{"TEST", "left", "標題", "left"}));
    // The label sits 762 right of the 100 margin and 21.17 down. The column header text is the
    // same 21.17 below its band, which starts 106 lower.
    EXPECT_EQ(std::make_pair(t[0].X, t[0].Y), std::make_pair(Px(100 + 762), Px(100 + 21.1666666666667L)));
    EXPECT_EQ(std::make_pair(t[1].X, t[1].Y), std::make_pair(Px(100), Px(100 + 106 + 21.1666666666667L)));
    // 40 rows from the top margin down: the 41st would end below the bottom margin.
    EXPECT_LE(kFirstRow + 40 * kRowStep, 2970 - 100);
    EXPECT_GT(kFirstRow + 41 * kRowStep, 2970 - 100);
    // Texts alternate code and amount, so row i's pair is t[2 + 2i] and t[3 + 2i]; row 0 is t[2]
    // and t[3].
    for (int i = 0; i < 40; ++i) {
      const TText& code = t[2 + 2 * i];
      const TText& amount = t[3 + 2 * i];
      ++record;
      // Every page starts its rows at the same kFirstRow, because both headers repeat on each
      // page. Row 39 is at 277 + 39 × 64 = 2773.
      const int y = Px(kFirstRow + i * kRowStep);
      EXPECT_EQ(std::make_tuple(code.X, code.Y, code.Align), std::make_tuple(38, y, std::string("left"))) << record;
      EXPECT_EQ(std::make_tuple(amount.X, amount.Y, amount.Align), std::make_tuple(118, y, std::string("left")))
          << record;
      std::smatch m;
      // The sample's codes are numbered by record: one row per record, in order.
      ASSERT_TRUE(std::regex_match(code.Text, m, bod)) << code.Text;
      // `record` runs on across pages, so the first row of page 2 is record 41 and its code must
      // end in 1041.
      EXPECT_EQ(std::stoi(m[1]), 1000 + record);
      EXPECT_TRUE(std::regex_match(amount.Text, chag)) << amount.Text;
    }
  }
  // 3 pages × 40 rows = 120 records, each printed once.
  EXPECT_EQ(record, 120);
  EXPECT_EQ(pages[0].Texts[2].Text, "A3-1001");
  EXPECT_EQ(pages[0].Texts[3].Text, "241.47");
}

// Points BREVIA_DRIVE_C at a folder whose t/mrast.csv has only a header line, so the query yields
// no rows.
TEST_F(ToolRender, EmptyTablePrintsPageHeaderAndOneEmptyDetailBand) {
  fs::create_directories(dir / "c" / "t");
  std::ofstream(dir / "c" / "t" / "mrast.csv") << "BOD,CHAG:float\n";
  ::setenv("BREVIA_DRIVE_C", Path("c").c_str(), 1);
  const std::string bvp = Path("empty.bvp");
  TToolResult r = RunTool("render " + ShellQuote(SourcePath("app/Unit2.dfm")) + " -o " + ShellQuote(bvp));
  ASSERT_EQ(r.Status, 0);
  EXPECT_EQ(r.Out, "pages: 1\n");
  // No column header and no data text: only the page header's label.
  EXPECT_EQ(RunTool("pages " + ShellQuote(bvp)).Out, "pages: 1\npage 1 794x1123\ntext 326 46 left \"TEST\"\n");

  // The detail band still prints once, straight under the page header.
  TBVPageList list;
  list.LoadReportFile(bvp);
  auto page = list.GetPage(1);
  ASSERT_TRUE(page);
  std::vector<TRect> fills;
  // Fill operations of page 1 in drawing order; the page header band must come first.
  for (const TPageOp& o : OpsOf(PageOps(*page), TPageOp::Fill)) fills.push_back(o.R);
  const int32_t headerTop = 100, detailTop = 100 + 106;
  // All three bands start at the 100 margin and are 1899.71 wide. The header is 105.83 tall at
  // 100; the detail is 63.5 tall at 206. The column header would be 71.44 tall at the same top as
  // the detail.
  const TRect headerBand = Rect(Px(100), Px(headerTop), Px(100 + 1899.70833333333L), Px(headerTop + 105.833333333333L));
  const TRect detailBand = Rect(Px(100), Px(detailTop), Px(100 + 1899.70833333333L), Px(detailTop + 63.5L));
  const TRect columnHeader = Rect(Px(100), Px(detailTop), Px(100 + 1899.70833333333L), Px(detailTop + 71.4375L));
  ASSERT_GE(fills.size(), 3u);
  EXPECT_EQ(fills[0], headerBand);
  // Exactly one detail fill and no column header fill: the detail band takes the place the column
  // header takes otherwise.
  EXPECT_EQ(std::count(fills.begin(), fills.end(), detailBand), 1);
  EXPECT_EQ(std::count(fills.begin(), fills.end(), headerBand), 1);
  EXPECT_EQ(std::count(fills.begin(), fills.end(), columnHeader), 0);
}

// pdftotext ends each page with a form feed, so three '\f' mean three pages. B9-1120 is record
// 120's code (1000 + 120).
TEST_F(ToolRender, PdfHoldsTheSameTexts) {
  const std::string pdf = Path("u.pdf");
  TToolResult r = RunTool("render " + ShellQuote(SourcePath("app/Unit2.dfm")) + " -o " + ShellQuote(pdf));
  ASSERT_EQ(r.Status, 0);
  EXPECT_EQ(r.Out, "pages: 3\n");
  ExpectWholePdf(pdf);
  const std::string txt = Path("u.txt");
  ASSERT_EQ(std::system(("pdftotext -enc UTF-8 " + ShellQuote(pdf) + " " + ShellQuote(txt)).c_str()), 0);
  const std::string text = ReadAll(txt);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 3);
  for (const char* word : {"TEST", "標題", "A3-1001", "241.47", "B9-1120"})
    EXPECT_NE(text.find(word), std::string::npos) << word;
  // The template's A4, to the hundredth of a point.
  const TPdfInfo info = PdfInfo(pdf);
  // A4 is 210 × 297 mm, which at 72 points to the inch is 595.28 × 841.89 points.
  EXPECT_NEAR(info.WidthPt, 595.28, 0.01);
  EXPECT_NEAR(info.HeightPt, 841.89, 0.01);
}

// Each broken template is rendered to both .bvp and .pdf. The message starts "brevia: path(line):
// " when the fault has a line and "brevia: path: " otherwise, fits on one line, and leaves no file
// named out*.
TEST_F(ToolRender, FailuresNameFileAndFaultAndLeaveNoOutput) {
  struct TCase {
    const char* Name;
    std::string From, To;
    std::vector<std::string> Says;
    bool NamesLine;
  };
  const std::vector<TCase> cases = {
      {"bad value", "PrintIfEmpty = True", "PrintIfEmpty = Maybe", {"Maybe", "PrintIfEmpty"}, true},
      {"unknown property", "Caption = 'TEST'", "Captoin = 'TEST'", {"Captoin"}, true},
      {"missing table", "'select * from mrast'", "'select * from nosuch'", {"nosuch", "not found"}, false},
      {"bad SQL", "'select * from mrast'", "'selec * from mrast'", {"selec", "syntax error"}, false},
      {"huge font", "FontSize = 12", "FontSize = 50000", {"FontSize 50000", "limit of 3000 points"}, true},
      {"huge length", "Size.Values = (\n        105.833333333333000000\n        1899.708333333333000000)",
       "Size.Values = (105.8 1e30)",
       {"1e+30", "limit of 1000000 tenths of a millimetre"}, true},
      {"deep nesting", "Caption = 'TEST'", "Caption = " + std::string(30000, '('), {"deeper than 128 levels"}, true},
  };
  for (const TCase& c : cases) {
    for (const char* ext : {".bvp", ".pdf"}) {
      SCOPED_TRACE(std::string(c.Name) + " " + ext);
      // Template sets `line` only when the replacement was found.
      int line = 0;
      const std::string templ = Template("bad.dfm", c.From, c.To, &line);
      const std::string out = Path(std::string("out") + ext);
      TToolResult r = RunTool("render " + ShellQuote(templ) + " -o " + ShellQuote(out), true);
      EXPECT_EQ(r.Status, 1);
      EXPECT_EQ(r.Out.rfind("brevia: " + templ + (c.NamesLine ? "(" + std::to_string(line) + "): " : ": "), 0), 0u)
          << r.Out;
      for (const std::string& s : c.Says) EXPECT_NE(r.Out.find(s), std::string::npos) << s << " in " << r.Out;
      EXPECT_EQ(std::count(r.Out.begin(), r.Out.end(), '\n'), 1) << r.Out;
      // Any output left behind, whole or partial, would have a name starting with "out" in the
      // test folder.
      for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().rfind("out", 0), std::string::npos) << e.path();
    }
  }
}

// The query gains a :N parameter. --param N=2 limits it to two rows, and each --set changes a
// property given by its component path before the render.
TEST_F(ToolRender, ParametersAndPropertiesFromTheCommandLine) {
  const std::string templ = Template("limit.dfm", "'select * from mrast'", "'select * from mrast limit :N'");
  const std::string bvp = Path("limit.bvp");
  TToolResult r = RunTool("render " + ShellQuote(templ) + " -o " + ShellQuote(bvp) +
                          " --param N=2 --set Brevia1.Page.Orientation=poLandscape --set BVLabel1.Caption=Rows");
  ASSERT_EQ(r.Status, 0) << r.Out;
  TToolResult pages = RunTool("pages " + ShellQuote(bvp));
  const std::vector<TPageText> listed = ParsePages(pages.Out);
  ASSERT_EQ(listed.size(), 1u) << pages.Out;
  // Landscape swaps the page's width and height in pixels.
  EXPECT_EQ(listed[0].Size, "1123x794");  // landscape
  EXPECT_NE(pages.Out.find("\"Rows\""), std::string::npos) << pages.Out;
  // The page header's caption, the column header and two rows of two texts each.
  EXPECT_EQ(listed[0].Texts.size(), 2u + 2 * 2) << pages.Out;

  // Faults in a named parameter or property give status 1 and name the template. Malformed option
  // values give status 2 and name the option.
  struct {
    std::string Args, Says;
    int Status;
  } bad[] = {
      {"--param NOPE=1", "brevia: " + templ + ": No query of the template has a parameter 'NOPE'", 1},
      {"--set Brevia1.Nope=1", "brevia: " + templ + ": Brevia1.Nope: Unknown property 'Nope' of class TBrevia", 1},
      {"--set Brevia1.Page.Orientation=sideways", "brevia: " + templ + ": Brevia1.Page.Orientation: Invalid", 1},
      {"--set Nobody.Tag=1", "brevia: " + templ + ": Nobody.Tag: Component 'Nobody' not found", 1},
      {"--param N", "brevia: --param takes NAME=VALUE, not 'N'", 2},
      {"--set =1", "brevia: --set takes COMPONENT.PROPERTY=VALUE, not '=1'", 2},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.Args);
    // The output is removed first, so the check after the run shows that the failed render wrote
    // nothing.
    fs::remove(bvp);
    TToolResult e = RunTool("render " + ShellQuote(templ) + " -o " + ShellQuote(bvp) + " " + c.Args, true);
    EXPECT_EQ(e.Status, c.Status);
    EXPECT_EQ(e.Out.rfind(c.Says, 0), 0u) << e.Out;
    EXPECT_FALSE(fs::exists(bvp));
  }
}
