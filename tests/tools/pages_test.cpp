// brevia pages, search and convert on report files made here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <brevia/output/pagestore.h>
#include <brevia/metafile/metafile.h>
#include "tool_support.h"
#include "engine/output/pagestream.h"

namespace fs = std::filesystem;

namespace {

// Fixture that writes a two-page report file into a folder named after the process before each
// test and deletes the folder after it; each test then reads `bvp` back through the command-line
// tool.
class ToolPages : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the folder name keeps two test processes running at once from sharing or
    // deleting each other's files.
    dir = fs::temp_directory_path() / ("bv_tool_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    bvp = (dir / "r.bvp").string();
    TBVPageList pages;
    // The page list is given a stream to hold the page bytes before any AddPage call.
    pages.SetStream(std::make_unique<TBVStream>());
    // Page 1: a right-aligned total; page 2: Chinese text and a quote, and
    // a word drawn one character per record.
    const std::vector<std::vector<std::pair<std::string, uint32_t>>> content = {
        {{"TOTAL 10", 2}, {"Left", 0}},
        {{"標題 \"q\"", 6}, {"a", 0}, {"b", 0}},
    };
    // Each inner vector becomes one page, and each pair is a text with the value passed to
    // SetTextAlign. The expected listing reads 2 as right, 6 as center and 0 as left.
    for (const auto& texts : content) {
      TMetafile m;
      m.SetWidth(794);
      m.SetHeight(1123);
      {
        // The canvas lives in its own scope, so it is gone before m.Bytes() is read for AddPage.
        TMetafileCanvas c(m);
        c.Font().SetName("Arial");
        c.Font().SetHeight(-16);
        // Texts start 40 down and step 20, which gives the y values 40, 60 and 80 that the listing
        // test expects.
        int y = 40;
        for (const auto& [text, align] : texts) {
          c.SetTextAlign(align);
          c.TextOut(100, y, text);
          y += 20;
        }
      }
      pages.AddPage(m.Bytes());
    }
    pages.WriteHeader();  // the printer does this when the document ends
    pages.SaveReportFile(bvp);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
  std::string bvp;
};

}  // namespace

// `pages` prints the page count, then each page's size and each text record's reference point,
// alignment and quoted text. A quote inside a text comes back escaped with a backslash.
TEST_F(ToolPages, ListsTextRecordsWithReferencePointAndAlignment) {
  TToolResult r = RunTool("pages " + ShellQuote(bvp));
  ASSERT_EQ(r.Status, 0);
  EXPECT_EQ(r.Out,
            "pages: 2\n"
            "page 1 794x1123\n"
            "text 100 40 right \"TOTAL 10\"\n"
            "text 100 60 left \"Left\"\n"
            "page 2 794x1123\n"
            "text 100 40 center \"標題 \\\"q\\\"\"\n"
            "text 100 60 left \"a\"\n"
            "text 100 80 left \"b\"\n");
  // With --records every record is dumped by its table name. Only pieces are checked: "Left" drawn
  // at (100,60) with 4 characters, and an EOF record of size 20 with its palette fields.
  TToolResult rec = RunTool("pages " + ShellQuote(bvp) + " --records");
  // Records and their fields by the names of the record table.
  EXPECT_NE(rec.Out.find("\nEMR_EXTTEXTOUTW "), std::string::npos) << rec.Out;
  EXPECT_NE(rec.Out.find(" ptlReference=(100,60) nChars=4 "), std::string::npos) << rec.Out;
  EXPECT_NE(rec.Out.find(" string=\"Left\" "), std::string::npos) << rec.Out;
  EXPECT_NE(rec.Out.find("\nEMR_EOF 20 nPalEntries=0 offPalEntries=16 nSizeLast=20\n"), std::string::npos) << rec.Out;
}

// Search names the page that holds a match, or says none matched. Case is folded unless
// --match-case is given. "ab" finds nothing because a and b were drawn as separate records, and an
// empty pattern matches nothing.
TEST_F(ToolPages, SearchFoldsCaseAndMatchesWholeCharacters) {
  struct {
    std::string args, out;
  } cases[] = {
      {"total", "Page 1\n"},
      {"total --match-case", "No matching text\n"},
      {"TOTAL --match-case", "Page 1\n"},
      {"標題", "Page 2\n"},
      {"ab", "No matching text\n"},  // one character per record
      {"''", "No matching text\n"},
  };
  for (const auto& c : cases) {
    TToolResult r = RunTool("search " + ShellQuote(bvp) + " " + c.args);
    EXPECT_EQ(r.Status, 0) << c.args;
    EXPECT_EQ(r.Out, c.out) << c.args;
  }
}

// The PDF is checked only by its five-byte header. Converting to PNG writes one numbered file per
// page beside the requested name (out-1.png, out-2.png) and reports each one.
TEST_F(ToolPages, ConvertsToPdfAndPng) {
  std::string pdf = (dir / "out.pdf").string();
  ASSERT_EQ(RunTool("convert " + ShellQuote(bvp) + " -o " + ShellQuote(pdf)).Status, 0);
  ASSERT_TRUE(fs::exists(pdf));
  std::ifstream in(pdf, std::ios::binary);
  std::string head(5, '\0');
  in.read(head.data(), 5);
  EXPECT_EQ(head, "%PDF-");
  std::string png = (dir / "out.png").string();
  TToolResult r = RunTool("convert " + ShellQuote(bvp) + " -o " + ShellQuote(png));
  ASSERT_EQ(r.Status, 0);
  EXPECT_EQ(r.Out, "pages: 2\nwrote " + (dir / "out-1.png").string() + "\nwrote " + (dir / "out-2.png").string() + "\n");
  // Half the screen's resolution: an A4 page of 794 x 1123 pixels at 96.
  ASSERT_EQ(RunTool("convert " + ShellQuote(bvp) + " -o " + ShellQuote(png) + " --dpi 48").Status, 0);
  // A PNG starts with an 8-byte signature, then the IHDR chunk's length and type, so the width and
  // height are the big-endian 32-bit words at bytes 16 and 20.
  std::ifstream half(dir / "out-1.png", std::ios::binary);
  std::string ihdr(24, '\0');
  half.read(ihdr.data(), 24);
  auto be32 = [&](int at) {
    return (static_cast<uint8_t>(ihdr[at]) << 24) | (static_cast<uint8_t>(ihdr[at + 1]) << 16) |
           (static_cast<uint8_t>(ihdr[at + 2]) << 8) | static_cast<uint8_t>(ihdr[at + 3]);
  };
  // 794 × 48/96 = 397, and 1123 × 48/96 = 561.5, which comes out as 562.
  EXPECT_EQ(be32(16), 397);
  EXPECT_EQ(be32(20), 562);
}

// Bad arguments (extension, --dpi) give status 2 and files that cannot be used give status 1.
// Either way the message stays on exactly one line and never shows a temporary ".part" name.
TEST_F(ToolPages, OutputsAndInputsThatCannotBeUsedSaySoInOneLine) {
  const std::string notReport = (dir / "notes.bvp").string();
  // A file with the report extension whose content is not a report.
  std::ofstream(notReport, std::ios::binary) << std::string(4000, 'x');
  struct TCase {
    std::string Args;
    int Status;
    std::string Says;
  };
  const std::vector<TCase> cases = {
      {"convert " + ShellQuote(bvp) + " -o " + ShellQuote((dir / "out.txt").string()), 2,
       "unknown extension '.txt': the output must end in .pdf, .png, .xlsx, .csv, .html, .htm or .svg"},
      {"render x.dfm -o out", 2, "no extension: the output must end in .bvp, .pdf, .png, .xlsx, .csv, .html, .htm or .svg"},
      {"convert " + ShellQuote(bvp) + " -o /nonexistent/dir/out.pdf", 1,
       "Cannot write to folder '/nonexistent/dir': no such folder"},
      {"convert " + ShellQuote(bvp) + " -o " + ShellQuote(bvp + "/out.png"), 1, "': not a folder"},
      {"convert " + ShellQuote(bvp) + " -o x.png --dpi 0", 2, "--dpi takes a whole number from 1 to 2400"},
      {"pages " + ShellQuote(notReport), 1, "Not a report file: " + notReport},
  };
  for (const TCase& c : cases) {
    TToolResult r = RunTool(c.Args, true);
    EXPECT_EQ(r.Status, c.Status) << c.Args << ": " << r.Out;
    EXPECT_NE(r.Out.find(c.Says), std::string::npos) << c.Args << ": " << r.Out;
    EXPECT_EQ(r.Out.find(".part"), std::string::npos) << r.Out;
    EXPECT_EQ(std::count(r.Out.begin(), r.Out.end(), '\n'), 1) << r.Out;
  }
  // The version line starts with "brevia " and carries something after it, so it is longer than 8
  // characters.
  TToolResult version = RunTool("--version");
  EXPECT_EQ(version.Status, 0);
  EXPECT_TRUE(version.Out.rfind("brevia ", 0) == 0 && version.Out.size() > 8) << version.Out;
}

// The broken copy is the first half of a good report file: it begins like a report but ends early.
TEST_F(ToolPages, DamagedOrMissingInputFailsWithOneLine) {
  std::string broken = (dir / "broken.bvp").string();
  {
    std::ifstream in(bvp, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::ofstream out(broken, std::ios::binary);
    out << bytes.substr(0, bytes.size() / 2);
  }
  // A cut-short file and a missing one both fail with status 1 and a single line that names the
  // file.
  for (const std::string& file : {broken, (dir / "missing.bvp").string()}) {
    TToolResult r = RunTool("pages " + ShellQuote(file), true);
    EXPECT_EQ(r.Status, 1) << file;
    EXPECT_NE(r.Out.find(file), std::string::npos) << r.Out;
    EXPECT_EQ(std::count(r.Out.begin(), r.Out.end(), '\n'), 1) << r.Out;
  }
  std::string pdf = (dir / "bad.pdf").string();
  EXPECT_EQ(RunTool("convert " + ShellQuote(broken) + " -o " + ShellQuote(pdf)).Status, 1);
  EXPECT_FALSE(fs::exists(pdf));  // nothing half-written
  // No command at all and an unknown command both count as command-line errors, status 2.
  EXPECT_EQ(RunTool("pages").Status, 2);
  EXPECT_EQ(RunTool("frobnicate").Status, 2);
}
