// design: the report designer on a template, or on a new one.
#include <QApplication>

#include <cstdio>
#include <filesystem>

#include <brevia/design/designerwindow.h>
#include "commands.h"

namespace {
const char* kUsage = "design [TEMPLATE.dfm]";
}

// Returns -1 when the designer may start, and otherwise an exit status: 0 for help, the usage
// status for bad arguments, and Fail's status for a missing file or no display.
int CheckDesign(const TArgs& args) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::printf("usage: brevia %s\n", kUsage);
    return 0;
  }
  if (args.size() > 1 || (args.size() == 1 && args[0].rfind("-", 0) == 0)) return Usage(kUsage);
  if (args.size() == 1 && !std::filesystem::is_regular_file(args[0])) return Fail(args[0], "File does not exist");
  if (std::string why = NoDisplay(); !why.empty()) return Fail("", why);
  return -1;
}

int CmdDesign(const TArgs& args) {
  if (int status = CheckDesign(args); status >= 0) return status;
  // qobject_cast yields null when the running application is a plain QCoreApplication without
  // widgets.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
    return Fail("", "the designer needs the widget application (QApplication)");
  return RunDesigner(args.empty() ? std::string() : args[0]);
}
