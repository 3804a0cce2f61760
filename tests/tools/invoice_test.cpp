// An invoice-style template end to end: customers grouped by country, their
// orders as a sub-detail with header and footer, totals per customer, per
// country and overall, and the page number in the page footer. The listing
// of `brevia pages` must match tests/fixtures/invoice/invoice.pages line by
// line; that listing was checked by hand (sums, reprinted country header on
// page 2, the customer without orders printing no order block).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "fixtures.h"
#include "tool_support.h"

namespace fs = std::filesystem;

namespace {

TEST(ToolInvoice, RendersGroupsSubDetailsAndTotals) {
  const fs::path dir = fs::temp_directory_path() / ("bv_invoice_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string bvp = (dir / "invoice.bvp").string();
  TToolResult r = RunTool("render " + ShellQuote(FixturePath("invoice/invoice.dfm")) + " -o " + ShellQuote(bvp), true);
  ASSERT_EQ(r.Status, 0) << r.Out;
  EXPECT_EQ(r.Out, "pages: 2\n");

  TToolResult listed = RunTool("pages " + ShellQuote(bvp));
  ASSERT_EQ(listed.Status, 0);
  std::ifstream f(FixturePath("invoice/invoice.pages"));
  std::stringstream expected;
  expected << f.rdbuf();
  const std::vector<std::string> want = Lines(expected.str()), got = Lines(listed.Out);
  for (size_t i = 0; i < std::max(want.size(), got.size()); ++i)
    EXPECT_EQ(i < got.size() ? got[i] : "(missing)", i < want.size() ? want[i] : "(none)") << "line " << i + 1;
  fs::remove_all(dir);
}

}  // namespace
