// A data text whose DataField names no field of its dataset: the run fails
// and says which control and which field, rather than printing an empty
// column and ending with 0.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tool_support.h"

namespace fs = std::filesystem;

namespace {

TEST(ToolDataField, AMisspeltFieldIsAnErrorNamingTheControlAndTheField) {
  const fs::path dir = fs::temp_directory_path() / ("bv_datafield_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ifstream in(fs::path(BREVIA_SOURCE_DIR) / "app/Unit2.dfm");
  std::stringstream text;
  text << in.rdbuf();
  std::string form = text.str();
  const std::string right = "DataField = 'CHAG'";
  const size_t at = form.find(right);
  ASSERT_NE(at, std::string::npos);
  form.replace(at, right.size(), "DataField = 'CHARGE'");
  const fs::path templ = dir / "Unit2.dfm";
  std::ofstream(templ) << form;
  const fs::path out = dir / "out.bvp";

  TToolResult r = RunTool("render " + ShellQuote(templ.string()) + " -o " + ShellQuote(out.string()), true);
  EXPECT_EQ(r.Status, 1) << r.Out;
  EXPECT_NE(r.Out.find("BVDBText2: field 'CHARGE' not found in Query1"), std::string::npos) << r.Out;
  EXPECT_FALSE(fs::exists(out));
  fs::remove_all(dir);
}

}  // namespace
