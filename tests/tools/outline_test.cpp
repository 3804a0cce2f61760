// Outline headings (bands with OutlineText) and links (labels with URL) over
// the invoice fixture: kept in the report file where a reader that does not
// know them passes over them, read back on loading, and written into PDF as
// bookmarks and link annotations (read back with pypdf). A report without
// either gains no record.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <brevia/api/template.h>
#include <brevia/output/pagemarks.h>
#include <brevia/output/pagestore.h>
#include "fixtures.h"
#include "tool_support.h"

namespace fs = std::filesystem;

namespace {

class ToolOutline : public ::testing::Test {
 protected:
  ToolOutline() : fDir(fs::temp_directory_path() / ("bv_outline_" + std::to_string(::getpid()))) {
    fs::create_directories(fDir);
  }
  ~ToolOutline() override { fs::remove_all(fDir); }
  std::string Render(const std::string& fixture, const std::string& out) {
    const std::string path = (fDir / out).string();
    TToolResult r = RunTool("render " + ShellQuote(FixturePath(fixture)) + " -o " + ShellQuote(path), true);
    EXPECT_EQ(r.Status, 0) << r.Out;
    return path;
  }
  fs::path fDir;
};

const std::vector<std::string> kHeadings = {
    "DE 0 1", "Customer Anna 1 1", "Customer Bert 1 1", "Customer Carl 1 1", "FR 0 1", "Customer Dora 1 1",
    "Customer Emil 1 1", "IT 0 1", "Customer Fay 1 1", "Customer Gus 1 1",
    // Longer than the 51 characters of a short string: kept whole.
    "Grand total of all invoices in this report, every country and customer 0 2"};

TEST_F(ToolOutline, ReportFileKeepsHeadingsWhereOldReadersPassOverThem) {
  const std::string marked = Render("invoice/outline.dfm", "outline.bvp");
  // The same template without its outline and links.
  const std::string plain = (fDir / "plain.bvp").string();
  {
    TBVTemplate t = TBVTemplate::FromFile(FixturePath("invoice/outline.dfm"));
    for (const char* property : {"CountryGroup.OutlineText", "CustomerGroup.OutlineText", "SummaryBand1.OutlineText",
                                 "TitleLabel.URL", "NameText.URL"})
      t.SetProperty(property, "");
    t.Render(plain);
  }

  TBVPageList pages;
  pages.LoadReportFile(marked);
  std::vector<std::string> headings;
  for (int i = 0; i < pages.Outline().Count(); ++i) {
    const TBVOutlineHeading& h = pages.Outline().Items(i);
    headings.push_back(h.Title + " " + std::to_string(h.Level) + " " + std::to_string(h.Target.PageNumber));
  }
  EXPECT_EQ(headings, kHeadings);
  // Loading another file forgets them.
  pages.LoadReportFile(plain);
  EXPECT_EQ(pages.Outline().Count(), 0);

  // The pages list and play as before: the same texts at the same places.
  TToolResult a = RunTool("pages " + ShellQuote(marked)), b = RunTool("pages " + ShellQuote(plain));
  ASSERT_EQ(a.Status, 0);
  EXPECT_EQ(a.Out, b.Out);
  // Record by record, the marked pages are the plain ones plus comments;
  // both hold the same value comments.
  TToolResult ra = RunTool("pages --records " + ShellQuote(marked)), rb = RunTool("pages --records " + ShellQuote(plain));
  ASSERT_EQ(ra.Status, 0);
  std::vector<std::string> withoutComments;
  int comments = 0;
  for (const std::string& line : Lines(ra.Out)) {
    if (line.rfind("EMR_GDICOMMENT", 0) == 0)
      ++comments;
    else if (line.rfind("EMR_HEADER", 0) != 0)  // sizes and counts differ
      withoutComments.push_back(line);
  }
  std::vector<std::string> plainRecords;
  int plainComments = 0;
  for (const std::string& line : Lines(rb.Out)) {
    if (line.rfind("EMR_GDICOMMENT", 0) == 0)
      ++plainComments;
    else if (line.rfind("EMR_HEADER", 0) != 0)
      plainRecords.push_back(line);
  }
  EXPECT_EQ(withoutComments, plainRecords);
  // 11 headings, 7 customer links and the title's link on each of the 2 pages.
  EXPECT_EQ(comments - plainComments, 11 + 7 + 2);
}

TEST_F(ToolOutline, ReportWithoutOutlineOrLinksGainsNoRecord) {
  TBVPageList pages;
  pages.LoadReportFile(Render("invoice/invoice.dfm", "invoice.bvp"));
  ASSERT_GT(pages.PageTotal(), 0);
  for (int n = 1; n <= pages.PageTotal(); ++n) {
    const TBVPageMarks marks = ReadPageMarks(*pages.GetPage(n));
    EXPECT_TRUE(marks.Links.empty() && marks.Headings.empty()) << "page " << n;
    EXPECT_FALSE(marks.Values.empty()) << "page " << n;
  }
}

TEST_F(ToolOutline, PdfHasTheBookmarksAndTheLinkAnnotations) {
  const std::string pdf = Render("invoice/outline.dfm", "outline.pdf");
  // Debian's python3, which has python3-pypdf.
  TToolResult r = RunShell("/usr/bin/python3 " + ShellQuote(SourcePath("tests/tools/pdfmarks.py")) + " " +
                             ShellQuote(pdf) + " 2>&1");
  ASSERT_EQ(r.Status, 0) << r.Out;
  const std::vector<std::string> lines = Lines(r.Out);
  std::vector<std::string> bookmarks, links;
  for (const std::string& l : lines) (l.find("bookmark ") != std::string::npos ? bookmarks : links).push_back(l);
  const std::vector<std::string> expected = {
      "bookmark DE | page 1", "  bookmark Customer Anna | page 1", "  bookmark Customer Bert | page 1",
      "  bookmark Customer Carl | page 1", "bookmark FR | page 1", "  bookmark Customer Dora | page 1",
      "  bookmark Customer Emil | page 1", "bookmark IT | page 1", "  bookmark Customer Fay | page 1",
      "  bookmark Customer Gus | page 1",
      "bookmark Grand total of all invoices in this report, every country and customer | page 2"};
  EXPECT_EQ(bookmarks, expected) << r.Out;
  ASSERT_EQ(links.size(), 9u) << r.Out;
  // Where the labels print: "Anna" at (57, 110) pixels, i.e. 43 points from
  // the left and 842 - 83 from the bottom of the A4 page.
  EXPECT_EQ(links[0], "link page 1 https://example.com/invoices?all=1 [28 793 74 808]");
  EXPECT_EQ(links[1], "link page 1 https://example.com/customers/Anna [42 745 72 760]");
  EXPECT_EQ(links[7], "link page 1 https://example.com/customers/Gus [42 59 66 74]");
  EXPECT_EQ(links[8], "link page 2 https://example.com/invoices?all=1 [28 793 74 808]");
}

}  // namespace
