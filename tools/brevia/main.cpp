// brevia: renders, lists, searches and converts reports from the command line.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>

#include "platform/app/application.h"
#include "tools/brevia/commands.h"

namespace {

struct TCommand {
  const char* Name;
  int (*Run)(const TArgs&);
  const char* Synopsis;
};

const TCommand kCommands[] = {
    {"render", CmdRender, "render TEMPLATE.dfm [-o OUT.bvp|OUT.pdf|OUT.png] [--compress] [--report NAME]"},
    {"pages", CmdPages, "pages REPORT.bvp [--records]"},
    {"search", CmdSearch, "search REPORT.bvp TEXT [--match-case]"},
    {"convert", CmdConvert, "convert REPORT.bvp -o OUT.pdf|OUT.png"},
    {"eval", CmdEval, "eval EXPRESSION [--template FILE.dfm] [--over DATASET]"},
    {"preview", CmdPreview, "preview TEMPLATE.dfm | REPORT.bvp"},
};

int PrintUsage(std::FILE* to) {
  std::fprintf(to, "usage:\n");
  for (const TCommand& c : kCommands) std::fprintf(to, "  brevia %s\n", c.Synopsis);
  return 2;
}

}  // namespace

int Fail(const std::string& where, const std::string& message) {
  if (where.empty() || message.find(where) != std::string::npos)
    std::cerr << "brevia: " << message << "\n";
  else
    std::cerr << "brevia: " << where << ": " << message << "\n";
  return 1;
}

int Usage(const std::string& text) {
  std::cerr << "usage: brevia " << text << "\n";
  return 2;
}

int main(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))
    return argc < 2 ? PrintUsage(stderr) : (PrintUsage(stdout), 0);
  const TCommand* cmd = nullptr;
  for (const TCommand& c : kCommands)
    if (!std::strcmp(argv[1], c.Name)) cmd = &c;
  if (!cmd) {
    std::fprintf(stderr, "brevia: unknown command '%s'\n", argv[1]);
    return PrintUsage(stderr);
  }
  TArgs args(argv + 2, argv + argc);
  if (cmd->Run == CmdPreview)
    if (int status = CheckPreview(args); status >= 0) return status;
  // Qt's own chatter (a missing runtime directory and the like) would break
  // the one-line error promise; its real failures surface as our errors.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::cerr << "brevia: " << msg.toStdString() << "\n";
  });
  // Batch commands never need a display; fonts still come from Qt. Only the
  // preview shows a window.
  if (cmd->Run != CmdPreview && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  Application->Initialize();
  try {
    return cmd->Run(args);
  } catch (const std::exception& e) {
    return Fail("", e.what());
  }
}
