// render: runs a template's report into the page store and writes it out.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "engine/core/brevia.h"
#include "engine/output/pageexport.h"
#include "engine/output/printer.h"
#include "platform/classes/stream.h"
#include "platform/data/dataset.h"
#include "tools/brevia/commands.h"
#include "tools/brevia/template.h"

namespace fs = std::filesystem;

namespace {

const char* kUsage = "render TEMPLATE.dfm [-o OUT.bvp|OUT.pdf|OUT.png] [--dpi N] [--compress] [--report NAME]";

// A bar on standard error, only when a person is watching.
class TProgressBar {
 public:
  explicit TProgressBar(TDataSet* ds) : fDataSet(ds), fOn(::isatty(STDERR_FILENO) == 1) {}
  ~TProgressBar() {
    if (fOn && fShown) std::cerr << "\r\033[K" << std::flush;
  }
  void Page(int page) {
    if (!fOn) return;
    fShown = true;
    int done = fDataSet && fDataSet->Active() ? fDataSet->RecNo() : 0;
    int total = fDataSet && fDataSet->Active() ? fTotal : 0;
    if (fDataSet && fDataSet->Active() && fTotal < 0) {
      // A count the engine cannot give cheaply is taken once the first page is out.
      fTotal = fDataSet->KnownRecordCount();
      if (fTotal < 0) fTotal = fDataSet->RecordCount();
      total = fTotal;
    }
    std::string bar;
    if (total > 0) {
      int filled = static_cast<int>(30.0 * done / total);
      bar = "[" + std::string(filled, '#') + std::string(30 - filled, '.') + "] " + std::to_string(done) + "/" +
            std::to_string(total) + " rows, ";
    }
    std::cerr << "\r" << bar << "page " << page << std::flush;
  }

 private:
  TDataSet* fDataSet;
  bool fOn;
  bool fShown = false;
  int fTotal = -1;
};

}  // namespace

int CmdRender(const TArgs& args) {
  std::string templ, out, reportName;
  bool compress = false;
  int dpi = 96;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-o" && i + 1 < args.size())
      out = args[++i];
    else if (args[i] == "--report" && i + 1 < args.size())
      reportName = args[++i];
    else if (args[i] == "--dpi" && i + 1 < args.size()) {
      if (!ParseDpi(args[++i], dpi)) return 2;
    } else if (args[i] == "--compress")
      compress = true;
    else if (templ.empty() && args[i].rfind("-", 0) != 0)
      templ = args[i];
    else
      return Usage(kUsage);
  }
  if (templ.empty()) return Usage(kUsage);
  if (out.empty()) out = (fs::path(templ).parent_path() / fs::path(templ).stem()).string() + ".bvp";
  const std::string ext = OutputType(out, {".bvp", ".pdf", ".png"});
  if (ext.empty()) return 2;
  if (int status = CheckOutputFolder(out); status >= 0) return status;

  TLoadedTemplate t;
  try {
    t = LoadTemplate(templ);
  } catch (const std::exception& e) {
    return Fail(templ, e.what());
  }
  TBrevia* report = nullptr;
  for (TComponent* c : t.Form->ComponentList())
    if (auto* r = dynamic_cast<TBrevia*>(c))
      if (!report && (reportName.empty() || SameText(r->Name(), reportName))) report = r;
  if (!report)
    return Fail(templ, reportName.empty() ? "The form holds no report" : "Report '" + reportName + "' not found");
  if (compress) report->SetOptions(report->Options() | OptionBit(Compression));

  // Declared before the writer, so that on every way out the writer's thread
  // is stopped while the pages it reads still exist.
  std::unique_ptr<TBVPrinter> printer;
  // A PDF is written while the report runs, each page as soon as it is stored.
  std::unique_ptr<TPdfPageWriter> pdf;
  if (ext == ".pdf") {
    try {
      pdf = std::make_unique<TPdfPageWriter>(out);
    } catch (const std::exception& e) {
      return Fail(out, e.what());
    }
  }
  try {
    t.OpenDataSets();
    TProgressBar bar(report->DataSet());
    auto userEndPage = report->OnEndPage;
    report->SetOnEndPage([&](TCustomBrevia* sender) {
      if (userEndPage) userEndPage(sender);
      bar.Page(sender->PageNo());
    });
    auto userStartPage = report->OnStartPage;
    report->SetOnStartPage([&](TCustomBrevia* sender) {
      if (pdf) pdf->PagesReady(*sender->BVPrinter()->PageList());
      if (userStartPage) userStartPage(sender);
    });
    printer = report->RenderToPageStore();
    t.CloseDataSets();
  } catch (const std::exception& e) {
    // A dataset whose server went away fails to close as well; the first
    // error is the one to report.
    try {
      t.CloseDataSets();
    } catch (const std::exception&) {
    }
    return Fail(templ, e.what());
  }
  if (!printer) return Fail(templ, "The report is busy");

  try {
    if (ext == ".bvp") {
      // A failure leaves nothing half-written.
      printer->SaveReportFile(out);
    } else if (pdf) {
      pdf->Finish(*printer->PageList());
    } else {
      WritePngPages(*printer->PageList(), out, dpi);
      return 0;
    }
  } catch (const std::exception& e) {
    return Fail(out, e.what());
  }
  std::cout << "pages: " << printer->PageTotal() << "\n";
  return 0;
}
