// The README's example: a logo, a barcode a row and "Page N of M", rendered
// by the tool as a reader would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "fixtures.h"
#include "tests/platform/printing/pdfprobe.h"
#include "tool_support.h"

namespace fs = std::filesystem;

TEST(ToolExamples, TheShippingNoteHasItsLogoCodesAndPageOfPages) {
  const fs::path dir = fs::temp_directory_path() / ("bv_shipping_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string templ = ShellQuote(SourcePath("examples/shipping/shipping.dfm"));
  const fs::path pdf = dir / "shipping.pdf";
  TToolResult r = RunTool("render " + templ + " -o " + ShellQuote(pdf.string()), true);
  ASSERT_EQ(r.Status, 0) << r.Out;
  EXPECT_EQ(r.Out, "pages: 8\n");
  ExpectWholePdf(pdf.string());
  const std::string text = RunCommand("pdftotext -layout " + ShellQuote(pdf.string()) + " -");
  for (int page = 1; page <= 8; ++page)
    EXPECT_NE(text.find("Page " + std::to_string(page) + " of 8"), std::string::npos) << page;

  // The first page at print resolution: its codes read back.
  r = RunTool("render " + templ + " -o " + ShellQuote((dir / "p.png").string()) + " --dpi 300", true);
  ASSERT_EQ(r.Status, 0) << r.Out;
  if (std::system("command -v zbarimg >/dev/null 2>&1") != 0) GTEST_SKIP() << "zbarimg is not installed";
  const std::string codes = RunCommand("zbarimg -q " + ShellQuote((dir / "p-1.png").string()));
  EXPECT_NE(codes.find("CODE-128:A3-1001\n"), std::string::npos) << codes;
  EXPECT_NE(codes.find("CODE-128:F2-1016\n"), std::string::npos) << codes;
  fs::remove_all(dir);
}
