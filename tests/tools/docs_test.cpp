// The documents in docs/ say what the tool does today.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "fixtures.h"
#include "tests/tools/tool_support.h"

namespace {

// Reads a file under docs/ whole and unchanged, in binary mode; a file that cannot be opened gives
// an empty string, and the comparisons that use it then fail.
std::string Doc(const std::string& name) {
  std::ifstream in(SourcePath("docs/" + name), std::ios::binary);
  std::stringstream doc;
  doc << in.rdbuf();
  return doc.str();
}

}  // namespace

TEST(ToolDocs, TemplateReferenceIsCurrent) {
  TToolResult r = RunTool("classes");
  ASSERT_EQ(r.Status, 0);
  EXPECT_TRUE(r.Out == Doc("templates.md")) << "docs/templates.md is out of date: write it again with "
                                               "`brevia classes > docs/templates.md`";
  for (const char* cls : {"## TBrevia\n", "## TBVLabel\n", "## TQuery\n"}) EXPECT_NE(r.Out.find(cls), std::string::npos);
  EXPECT_NE(r.Out.find("| `Page.Orientation` | enumeration | poPortrait | poPortrait, poLandscape |"), std::string::npos);
}

TEST(ToolDocs, EveryCommandAndOptionOfTheUsageIsDocumented) {
  TToolResult help = RunTool("--help");
  ASSERT_EQ(help.Status, 0);
  const std::string cli = Doc("cli.md");
  std::set<std::string> words;
  // A command is a usage line that starts with two spaces and "brevia ", for example "  brevia
  // render ..." giving "## render"; an option is any -x or --long-name token on any line, for
  // example "-o" giving "`-o". Each must appear in cli.md as a heading or after a backtick.
  const std::regex command(R"(^  brevia (\w+))"), option(R"((--?[a-z][a-z-]*))");
  std::istringstream in(help.Out);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, command)) words.insert("## " + m[1].str());
    for (auto it = std::sregex_iterator(line.begin(), line.end(), option); it != std::sregex_iterator(); ++it)
      words.insert("`" + (*it)[1].str());
  }
  // If the regexes stopped matching the usage text, the set would shrink and the loop below would
  // pass with nothing to check; more than 15 words shows that the parse found the commands and
  // options.
  EXPECT_GT(words.size(), 15u) << help.Out;
  for (const std::string& w : words) EXPECT_NE(cli.find(w), std::string::npos) << w << " is not in docs/cli.md";
}
