// brevia convert on pages that cannot be drawn: a record that cannot be
// played. It fails in one line that names the fault, and writes nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/output/pagestore.h"
#include "fixtures.h"
#include "tests/engine/output/emfpage.h"
#include "tool_support.h"

namespace fs = std::filesystem;

namespace {

class ToolUnplayable : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("brevia-unplayable-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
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
  for (const char* out : {"out.pdf", "out.png"}) {
    SCOPED_TRACE(out);
    TToolResult r = RunTool("convert " + ShellQuote(bvp) + " -o " + ShellQuote(Path(out)), true);
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Out.rfind("brevia: " + bvp + ": Report file damaged: page 2: EMF damaged: record 1 (EMR_EXTTEXTOUTW)", 0),
              0u)
        << r.Out;
    EXPECT_EQ(std::count(r.Out.begin(), r.Out.end(), '\n'), 1) << r.Out;
    EXPECT_TRUE(Outputs("damaged.bvp").empty());
  }
}
