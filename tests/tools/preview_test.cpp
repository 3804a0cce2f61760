// brevia preview where no window can be shown: arguments and files are
// checked first, and a missing display is one line and status 1, not Qt's
// abort.
#include <gtest/gtest.h>

#include <string>

#include "tool_support.h"

namespace {

TEST(ToolPreview, WithoutADisplaySaysSoInOneLine) {
  const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM";
  const std::string templ = ShellQuote(std::string(BREVIA_SOURCE_DIR) + "/app/Unit2.dfm");
  struct TCase {
    const char* Name;
    std::string Prefix, Args;
    int Status;
    std::string Says;
  };
  const std::vector<TCase> cases = {
      {"help", noDisplay, "preview --help", 0, "usage: brevia preview"},
      {"no file", noDisplay, "preview", 2, "usage: brevia preview"},
      {"missing file", noDisplay, "preview /nonexistent/x.bvp", 1, "/nonexistent/x.bvp: File does not exist"},
      {"no display", noDisplay, "preview " + templ, 1, "no display to show the preview on (DISPLAY is not set)"},
      {"unreachable display", "env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:9876", "preview " + templ, 1,
       "cannot reach DISPLAY :9876"},
  };
  for (const TCase& c : cases) {
    TToolResult r = RunTool(c.Args, true, c.Prefix);
    EXPECT_EQ(r.Status, c.Status) << c.Name << ": " << r.Out;
    EXPECT_NE(r.Out.find(c.Says), std::string::npos) << c.Name << ": " << r.Out;
    EXPECT_EQ(r.Out.find('\n'), r.Out.size() - 1) << c.Name << ": one line, not " << r.Out;
  }
}

}  // namespace
