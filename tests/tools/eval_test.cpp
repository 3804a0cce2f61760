// brevia eval: one line per expression, through the real tool.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "tool_support.h"

TEST(ToolEval, PrintsKindAndValue) {
  struct {
    std::string expr, out;
  } cases[] = {
      {"3+4", "integer 7\n"},
      {"5/2", "float 2.5\n"},
      {"'1'+'a'", "string 1a\n"},
      {"1<2", "boolean True\n"},
      {"1/0", "error Cannot divide by 0\n"},
      {"UPPER('straße')", "string STRASSE\n"},
      {"COPY('標題abc', 2, 2)", "string 題a\n"},
  };
  // The expected exit status follows from the expected text: 1 when it starts with "error ", 0
  // otherwise. So "1/0" must end with status 1, and every other case with 0. The UPPER case needs
  // ß mapped to two letters, and the COPY case needs positions counted in characters, not bytes.
  for (const auto& c : cases) {
    TToolResult r = RunTool("eval " + ShellQuote(c.expr));
    EXPECT_EQ(r.Status, c.out.rfind("error ", 0) == 0 ? 1 : 0) << c.expr;
    EXPECT_EQ(r.Out, c.out) << c.expr;
  }
}

// With --template, an expression sees the template as at the start of a run: page functions are 0
// because no page has printed yet, and a field gives the first row of its dataset.
TEST(ToolEval, TemplateGivesFieldsFunctionsAndAggregates) {
  const std::string t = ShellQuote(SourcePath("app/Unit2.dfm"));
  TToolResult page = RunTool("eval PAGENUMBER --template " + t);
  EXPECT_EQ(page.Out, "integer 0\n");
  EXPECT_EQ(RunTool("eval PAGECOUNT --template " + t).Out, "integer 0\n");  // known once a run ends
  // With --over Query1, the aggregate runs across all rows of Query1; the sample template's query
  // gives 120.
  TToolResult count = RunTool("eval 'COUNT' --template " + t + " --over Query1");
  EXPECT_EQ(count.Status, 0);
  EXPECT_EQ(count.Out, "integer 120\n");
  TToolResult field = RunTool("eval '[BOD]' --template " + t);
  EXPECT_EQ(field.Out, "string A3-1001\n");  // the first row, as at the start of a run
}

TEST(ToolEval, ErrorsAndUsage) {
  // Status 2 is a usage error: no expression, or --over without --template. Status 1 is a failure
  // while running, such as a template file or dataset that is not found, and its message names the
  // missing item.
  EXPECT_EQ(RunTool("eval").Status, 2);
  EXPECT_EQ(RunTool("eval 1 --over Query1").Status, 2);  // --over needs a template
  TToolResult missing = RunTool("eval 1 --template /nonexistent/T.dfm", true);
  EXPECT_EQ(missing.Status, 1);
  EXPECT_NE(missing.Out.find("/nonexistent/T.dfm"), std::string::npos);
  TToolResult noSet = RunTool("eval 1 --template " + ShellQuote(SourcePath("app/Unit2.dfm")) + " --over Nope", true);
  EXPECT_EQ(noSet.Status, 1);
  EXPECT_NE(noSet.Out.find("Nope"), std::string::npos);
}
