// brevia render on a template with barcodes some of whose data cannot be
// encoded: the pages are written, the count is said on standard error and
// the exit status stays 0.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "fixtures.h"
#include "tool_support.h"

namespace fs = std::filesystem;

TEST(ToolRenderBarcodes, CodesThatCannotBeEncodedAreCountedAndTheRunGoesOn) {
  const fs::path dir = fs::temp_directory_path() / ("bv_render_barcodes_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string templ = ShellQuote(FixturePath("barcode/labels.dfm"));
  const std::string out = (dir / "labels.png").string();

  TToolResult r = RunTool("render " + templ + " -o " + ShellQuote(out) + " --dpi 300", true);
  EXPECT_EQ(r.Status, 0) << r.Out;
  EXPECT_NE(r.Out.find("pages: 1\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("2 barcodes could not be encoded\n"), std::string::npos) << r.Out;
  EXPECT_TRUE(fs::exists(dir / "labels-1.png"));

  // One bad code is one; none says nothing.
  r = RunTool("render " + templ + " -o " + ShellQuote(out) +
                  " --set \"EanCode.Expression=IF(ID = 3, '5901234123457', EAN)\"",
              true);
  EXPECT_EQ(r.Status, 0) << r.Out;
  EXPECT_NE(r.Out.find("1 barcode could not be encoded\n"), std::string::npos) << r.Out;
  r = RunTool("render " + templ + " -o " + ShellQuote(out) + " --set EanCode.Enabled=False", true);
  EXPECT_EQ(r.Status, 0) << r.Out;
  EXPECT_EQ(r.Out.find("could not be encoded"), std::string::npos) << r.Out;
  fs::remove_all(dir);
}
