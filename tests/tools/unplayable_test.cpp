// brevia convert and render on pages that cannot be drawn: a record that
// cannot be played, a page too large for a PNG. Each fails in one line that
// names the fault, and writes nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <brevia/output/pagestore.h>
#include "fixtures.h"
#include "tests/engine/output/emfpage.h"
#include "tests/platform/metafile/emf_builder.h"
#include "tool_support.h"
#include "engine/output/pagestream.h"

namespace fs = std::filesystem;

namespace {

class ToolUnplayable : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a fresh folder named after the process id, cleared first so leftovers from an
    // earlier run with the same id cannot reach Outputs.
    dir = fs::temp_directory_path() / ("brevia-unplayable-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  // Builds a report file whose pages are the given pictures in order; the header is written once
  // every page is added, then the list is saved in the folder and its full path returned.
  std::string ReportFile(const std::string& name, const std::vector<std::vector<uint8_t>>& pictures) const {
    TBVPageList list;
    list.SetStream(std::make_unique<TBVStream>());
    for (const auto& p : pictures) list.AddPage(p);
    list.WriteHeader();
    list.SaveReportFile(Path(name));
    return Path(name);
  }
  // Names in the folder besides the input.
  std::vector<std::string> Outputs(const std::string& input) const {
    std::vector<std::string> out;
    // Every entry but the input counts, so any file the tool leaves behind, even an empty one,
    // makes the list non-empty.
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename() != input) out.push_back(e.path().filename().string());
    return out;
  }

  fs::path dir;
};

}  // namespace

TEST_F(ToolUnplayable, ConvertRefusesAPageWithADamagedRecord) {
  const std::string bvp =
      ReportFile("damaged.bvp", {emfpage::TextPage(10, 1), emfpage::DamagedTextPage(10, 2), emfpage::TextPage(10, 3)});
  // Both output formats must refuse the same page with the same message.
  for (const char* out : {"out.pdf", "out.png"}) {
    SCOPED_TRACE(out);
    TToolResult r = RunTool("convert " + ShellQuote(bvp) + " -o " + ShellQuote(Path(out)), true);
    EXPECT_EQ(r.Status, 1);
    // rfind at position 0 checks only that the output starts with this text; the count below then
    // requires that it is the sole line.
    EXPECT_EQ(r.Out.rfind("brevia: " + bvp + ": Report file damaged: page 2: EMF damaged: record 1 (EMR_EXTTEXTOUTW)", 0),
              0u)
        << r.Out;
    EXPECT_EQ(std::count(r.Out.begin(), r.Out.end(), '\n'), 1) << r.Out;
    EXPECT_TRUE(Outputs("damaged.bvp").empty());
  }
}

TEST_F(ToolUnplayable, ConvertRefusesAPageTooLargeForAPngAtOnce) {
  // The expected message below reads this picture as a 30000 x 30000 pixel PNG.
  const std::string bvp = ReportFile("large.bvp", {TEmfBuilder(30000, 30000).Finish()});
  auto start = std::chrono::steady_clock::now();
  TToolResult r = RunTool("convert " + ShellQuote(bvp) + " -o " + ShellQuote(Path("out.png")), true);
  // The refusal must come within 30 seconds rather than after an attempt at drawing the page.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Out.find("Page 1 would be a PNG of 30000 x 30000 pixels, beyond the limit of 20000 pixels a side"),
            std::string::npos)
      << r.Out;
  EXPECT_TRUE(Outputs("large.bvp").empty());
  // The PDF has no such limit.
  EXPECT_EQ(RunTool("convert " + ShellQuote(bvp) + " -o " + ShellQuote(Path("out.pdf"))).Status, 0);
}

TEST_F(ToolUnplayable, RenderRefusesAPageTooLargeForAPng) {
  // The program's template on a custom paper of 7937.5 mm a side.
  std::ifstream in(SourcePath("app/Unit2.dfm"), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // 79375.0 stands where A4's 2970.0 and 2100.0 were, i.e. 7937.5 mm a side; that is 312.5 inches,
  // which the expected message gives as 30000 pixels.
  for (auto [from, to] : {std::pair<std::string, std::string>{"Page.PaperSize = A4", "Page.PaperSize = Custom"},
                          {"      2970.0", "      79375.0"},
                          {"      2100.0", "      79375.0"}}) {
    // Only the first occurrence is replaced; the assert stops the test if the template no longer
    // holds that text.
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  }
  std::ofstream(Path("large.dfm"), std::ios::binary) << text;
  TToolResult r = RunTool("render " + ShellQuote(Path("large.dfm")) + " -o " + ShellQuote(Path("out.png")), true);
  EXPECT_EQ(r.Status, 1);
  // 30000 x 30000 is 900000000 pixels, past both the 20000 side limit and the 67108864 total, so
  // both appear.
  EXPECT_EQ(r.Out,
            "brevia: " + Path("out.png") +
                ": Page 1 would be a PNG of 30000 x 30000 pixels, beyond the limit of 20000 pixels a side and "
                "67108864 pixels in all\n");
  EXPECT_TRUE(Outputs("large.dfm").empty());
}
