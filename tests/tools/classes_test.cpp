// The template reference in docs/ is what the property registry says today.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fixtures.h"
#include "tests/tools/tool_support.h"

// Runs `brevia classes` and compares its whole output with docs/templates.md, read in binary so
// line endings count too. The three class headings and the Page.Orientation row are checked as
// well, so an empty output and an empty file cannot pass together.
TEST(ToolClasses, TemplateReferenceIsCurrent) {
  TToolResult r = RunTool("classes");
  ASSERT_EQ(r.Status, 0);
  std::ifstream in(SourcePath("docs/templates.md"), std::ios::binary);
  std::stringstream doc;
  doc << in.rdbuf();
  EXPECT_TRUE(r.Out == doc.str()) << "docs/templates.md is out of date: write it again with "
                                     "`brevia classes > docs/templates.md`";
  for (const char* cls : {"## TBrevia\n", "## TBVLabel\n", "## TQuery\n"}) EXPECT_NE(r.Out.find(cls), std::string::npos);
  EXPECT_NE(r.Out.find("| `Page.Orientation` | enumeration | poPortrait | poPortrait, poLandscape |"), std::string::npos);
}
