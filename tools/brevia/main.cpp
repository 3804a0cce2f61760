// brevia: renders, lists, searches and converts reports from the command line.
#include <QApplication>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>

#include <brevia/output/pageexport.h>
#include <brevia/output/pagestore.h>
#include <brevia/app/application.h>
#include <brevia/version.h>
#include <brevia/export/export.h>
#include <brevia/preview/appicon.h>
#include "commands.h"

namespace {

// One subcommand: the name matched against argv[1], the function given the remaining arguments,
// and its usage text.
struct TCommand {
  const char* Name;
  int (*Run)(const TArgs&);
  const char* Synopsis;
};

const TCommand kCommands[] = {
    {"render", CmdRender,
     "render TEMPLATE.dfm [-o OUT.bvp|.pdf|.png|.xlsx|.csv|.html|.svg] [--dpi N] [--compress] [--report NAME]\n"
     "         [--param NAME=VALUE]... [--set COMPONENT.PROPERTY=VALUE]...\n"
     "         [--sheet-per-page] [--repeat-page-bands] [--csv-separator C] [--csv-raw]"},
    {"burst", CmdBurst,
     "burst TEMPLATE.dfm --keys SQL -o PATTERN [--param NAME=COLUMN]... [--keys-db DATABASE]\n"
     "         [--jobs N] [--shard I/N] [--resume] [--stop-on-error] [--report NAME] [--dpi N]\n"
     "         [--compress] [--set COMPONENT.PROPERTY=VALUE]...   (one document per key)"},
    {"pages", CmdPages, "pages REPORT.bvp [--records]"},
    {"search", CmdSearch, "search REPORT.bvp TEXT [--match-case]"},
    {"convert", CmdConvert,
     "convert REPORT.bvp -o OUT.pdf|.png|.xlsx|.csv|.html|.svg [--dpi N]\n"
     "         [--sheet-per-page] [--repeat-page-bands] [--csv-separator C] [--csv-raw]"},
    {"eval", CmdEval, "eval EXPRESSION [--template FILE.dfm] [--over DATASET]"},
    {"preview", CmdPreview, "preview TEMPLATE.dfm | REPORT.bvp"},
    {"classes", CmdClasses, "classes                      (the template classes and their properties, as Markdown)"},
    {"design", CmdDesign, "design [TEMPLATE.dfm]        (the report designer)"},
    {"serve", CmdServe,
     "serve --templates DIR [--listen HOST:PORT] [--workers N] [--queue N] [--token-file FILE]\n"
     "         [--timeout SECONDS] [--max-pages N] [--max-body BYTES] [--allow-set]   (the report service)"},
};

// Prints every command's synopsis, then --version; the status is always 2, and main discards it
// when --help asked for the text.
int PrintUsage(std::FILE* to) {
  std::fprintf(to, "usage:\n");
  for (const TCommand& c : kCommands) std::fprintf(to, "  brevia %s\n", c.Synopsis);
  std::fprintf(to, "  brevia --version\n");
  return 2;
}

}  // namespace

// Leaves out the `where` prefix when it is empty or the message already names it, so Fail("a.pdf",
// "cannot open a.pdf") prints the file name once.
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

int CheckOutputFolder(const std::string& out) {
  namespace fs = std::filesystem;
  // A bare name such as "out.pdf" has no parent, so the current folder is checked.
  fs::path folder = fs::path(out).parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ec;
  // The error code keeps status from throwing; a status that cannot be read is not a known type,
  // so it is reported as "no such folder".
  const fs::file_status st = fs::status(folder, ec);
  std::string why;
  if (!fs::exists(st))
    why = "no such folder";
  else if (!fs::is_directory(st))
    why = "not a folder";
  else if (::access(folder.c_str(), W_OK | X_OK) != 0)
    why = std::strerror(errno);
  if (why.empty()) return -1;
  return Fail("", "Cannot write to folder '" + folder.string() + "': " + why);
}

std::string OutputType(const std::string& out, const std::vector<std::string>& allowed) {
  std::string ext = std::filesystem::path(out).extension().string();
  // Lower-cases byte by byte through unsigned char, so "OUT.PDF" matches ".pdf" and bytes above
  // 127 do not reach tolower as negative values.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const std::string& a : allowed)
    if (ext == a) return ext;
  std::string list;
  for (size_t i = 0; i < allowed.size(); ++i)
    list += (i == 0 ? "" : i + 1 == allowed.size() ? " or " : ", ") + allowed[i];
  Fail(out, (ext.empty() ? std::string("no extension") : "unknown extension '" + ext + "'") +
                ": the output must end in " + list);
  return {};
}

bool ParseDpi(const std::string& text, int& dpi) {
  int v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars takes no sign '+' and no spaces, and the end check rejects trailing text, so "96x",
  // " 96", "0" and "3000" all fail; dpi stays unchanged on failure.
  if (ec != std::errc() || end != text.data() + text.size() || v < 1 || v > 2400) {
    Fail("", "--dpi takes a whole number from 1 to 2400, not '" + text + "'");
    return false;
  }
  dpi = v;
  return true;
}

int ParseExportOption(const TArgs& args, size_t& i, TBVExportOptions& options) {
  const std::string& a = args[i];
  if (a == "--sheet-per-page")
    options.SheetPerPage = true;
  else if (a == "--repeat-page-bands")
    options.RepeatPageBands = true;
  else if (a == "--csv-raw")
    options.CsvRaw = true;
  else if (a == "--csv-separator" && i + 1 < args.size()) {
    const std::string& v = args[++i];
    if (v == "tab" || v == "\\t")
      options.CsvSeparator = '\t';
    else if (v.size() == 1 && v[0] != '"' && v[0] != '\r' && v[0] != '\n')
      options.CsvSeparator = v[0];
    else {
      Fail("", "--csv-separator takes one character (or 'tab') other than a quote or a line break, not '" + v + "'");
      return 2;
    }
  } else
    return 0;
  return 1;
}

void WritePngPages(TBVPageList& pages, const std::string& out, int dpi) {
  // The exporter takes a scale relative to 96 dpi: --dpi 144 gives 1.5 and the default 96 gives
  // 1.0.
  const std::vector<std::string> names = ExportPagesToPng(pages, out, dpi / 96.0);
  std::cout << "pages: " << names.size() << "\n";
  for (const std::string& n : names) std::cout << "wrote " << n << "\n";
}

int main(int argc, char** argv) {
  if (argc >= 2 && !std::strcmp(argv[1], "--version")) {
    std::printf("brevia %s\n", BREVIA_VERSION);
    return 0;
  }
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))
    return argc < 2 ? PrintUsage(stderr) : (PrintUsage(stdout), 0);
  const TCommand* cmd = nullptr;
  // The command names are distinct, so at most one entry matches.
  for (const TCommand& c : kCommands)
    if (!std::strcmp(argv[1], c.Name)) cmd = &c;
  if (!cmd) {
    std::fprintf(stderr, "brevia: unknown command '%s'\n", argv[1]);
    return PrintUsage(stderr);
  }
  // The command sees only the arguments after its name.
  TArgs args(argv + 2, argv + argc);
  // The service's front starts worker processes and threads: no Qt in it.
  if (cmd->Run == CmdServe && !IsServeWorker(args)) {
    try {
      return CmdServe(args);
    } catch (const std::exception& e) {
      return Fail("", e.what());
    }
  }
  const bool window = cmd->Run == CmdPreview || cmd->Run == CmdDesign;
  // These checks run before QApplication is created, so bad arguments end the run without a
  // display; only -1 lets the window start.
  if (cmd->Run == CmdPreview)
    if (int status = CheckPreview(args); status >= 0) return status;
  if (cmd->Run == CmdDesign)
    if (int status = CheckDesign(args); status >= 0) return status;
  // Qt's own chatter (a missing runtime directory and the like) would break
  // the one-line error promise; its real failures surface as our errors.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
    // Debug, info and warning messages are dropped.
    if (type == QtCriticalMsg || type == QtFatalMsg) std::cerr << "brevia: " << msg.toStdString() << "\n";
  });
  // Batch commands never need a display; fonts still come from Qt. Only the
  // preview and the designer show a window.
  if (!window && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // Created after the platform variable is set, since Qt reads it when the application starts.
  QApplication app(argc, argv);
  if (window) QApplication::setWindowIcon(BreviaIcon());
  // Runs once the QApplication exists and before any command that needs Qt.
  Application->Initialize();
  try {
    // Any exception a command lets out ends the run as one "brevia: message" line with status 1.
    return cmd->Run(args);
  } catch (const std::exception& e) {
    return Fail("", e.what());
  }
}
