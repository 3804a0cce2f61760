// preview: the standard preview window on a template's run or on a saved
// report file; returns when the window is closed.
#include <QApplication>
#include <QMessageBox>
#include <QPointer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <brevia/core/brevia.h>
#include <brevia/output/printer.h>
#include <brevia/output/pagestore.h>
#include <brevia/preview/preview.h>
#include <brevia/preview/standardpreview.h>
#include <brevia/app/application.h>
#include <brevia/app/display.h>
#include "commands.h"
#include "loadtemplate.h"

namespace {

const char* kUsage = "preview TEMPLATE.dfm | REPORT.bvp";

bool IsReportFile(const std::string& file) {
  std::string ext = std::filesystem::path(file).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".bvp";
}

int PreviewReportFile(const std::string& file) {
  // Read once first, so a damaged file is reported here and no window opens.
  {
    TBVPageList probe;
    probe.LoadReportFile(file);
  }
  TBVPrinter printer(nullptr);
  QPointer<TBVStandardPreview> window = new TBVStandardPreview(&printer);
  // The same steps as the window's own Load command.
  if (!window->LoadReportFile(file)) {
    delete window;
    return 1;
  }
  window->ShowPreview();
  while (printer.ShowingPreview() && window && !Application->Terminated()) Application->HandleMessage();
  delete window;  // before the printer it shows
  return 0;
}

int PreviewTemplate(const std::string& file) {
  TBVTemplate t = LoadTemplate(file);
  // The template's own BeforePrint handler is not here; its datasets are opened as it would.
  t.Preview();
  return 0;
}

}  // namespace

int CheckPreview(const TArgs& args) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::printf("usage: brevia %s\n", kUsage);
    return 0;
  }
  if (args.size() != 1 || args[0].rfind("-", 0) == 0) return Usage(kUsage);
  const std::string& file = args[0];
  if (!std::filesystem::is_regular_file(file)) return Fail(file, "File does not exist");
  if (std::string why = NoDisplay(); !why.empty()) return Fail("", why);
  return -1;
}

int CmdPreview(const TArgs& args) {
  if (int status = CheckPreview(args); status >= 0) return status;
  const std::string& file = args[0];
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
    return Fail("", "preview needs the widget application (QApplication)");
  RegisterBreviaPreview();
  // Errors inside the window (a damaged page, a failed save) are shown, and the window stays.
  Application->OnException = [](TObject*, const std::exception& e) {
    QMessageBox::critical(QApplication::activeWindow(), "brevia", QString::fromUtf8(e.what()));
  };
  try {
    return IsReportFile(file) ? PreviewReportFile(file) : PreviewTemplate(file);
  } catch (const std::exception& e) {
    return Fail(file, e.what());
  }
}
