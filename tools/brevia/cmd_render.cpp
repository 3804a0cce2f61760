// render: runs a template's report into the page store and writes it out.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include <brevia/core/brevia.h>
#include <brevia/expr/errors.h>
#include <brevia/data/dataset.h>
#include "commands.h"
#include "loadtemplate.h"

namespace fs = std::filesystem;

namespace {

const char* kUsage =
    "render TEMPLATE.dfm [-o OUT.bvp|.pdf|.png|.xlsx|.csv|.html|.svg] [--dpi N] [--compress] [--report NAME]\n"
    "         [--param NAME=VALUE]... [--set COMPONENT.PROPERTY=VALUE]...\n"
    "         [--sheet-per-page] [--repeat-page-bands] [--csv-separator C] [--csv-raw]";

// A bar on standard error, only when a person is watching.
class TProgressBar {
 public:
  // Drawing is turned on only when standard error is a terminal.
  explicit TProgressBar(TDataSet* ds) : fDataSet(ds), fOn(::isatty(STDERR_FILENO) == 1) {}
  // The carriage return followed by ESC [K erases the bar line, so later output starts on a clean
  // line.
  ~TProgressBar() {
    if (fOn && fShown) std::cerr << "\r\033[K" << std::flush;
  }
  // fTotal is -1 until a count is asked for, -2 when the engine has none, and the count otherwise.
  // It is asked for once, on the first page that has an active dataset.
  void Page(int page) {
    if (!fOn) return;
    fShown = true;
    int done = fDataSet && fDataSet->Active() ? fDataSet->RecNo() : 0;
    // While fTotal is -1 or -2, total is not positive, so no bar is drawn.
    int total = fDataSet && fDataSet->Active() ? fTotal : 0;
    if (fDataSet && fDataSet->Active() && fTotal == -1) {
      // Only a count the engine has cheaply (SQLite's, a memory table's):
      // counting a cursor means reading every row before the next page.
      fTotal = fDataSet->KnownRecordCount();
      // Storing -2 stops later pages from asking for the count again.
      if (fTotal < 0) fTotal = -2;
      total = fTotal;
    }
    std::string bar;
    if (total > 0) {
      // min keeps the bar within 30 cells if RecNo passes the count. For example, 45 rows done of
      // 120 gives 11 cells filled.
      int filled = static_cast<int>(30.0 * std::min(done, total) / total);
      bar = "[" + std::string(filled, '#') + std::string(30 - filled, '.') + "] " + std::to_string(done) + "/" +
            std::to_string(total) + " rows, ";
    } else if (done > 0) {
      bar = std::to_string(done) + " rows, ";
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

// NAME=VALUE; false when there is no '=' or no name.
bool SplitAssignment(const std::string& text, std::string& name, std::string& value) {
  // Splits at the first '=', so the value may itself contain '=': "a=b=c" gives name "a" and value
  // "b=c". An empty value is allowed.
  const size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  name = text.substr(0, eq);
  value = text.substr(eq + 1);
  return true;
}

int CmdRender(const TArgs& args) {
  std::string templ, out;
  TBVRunOptions options;
  // In the order given: a later --set may change what an earlier one set.
  std::vector<std::pair<bool, std::string>> assignments;  // (is a parameter, NAME=VALUE)
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-o" && i + 1 < args.size())
      out = args[++i];
    else if (args[i] == "--report" && i + 1 < args.size())
      options.Report = args[++i];
    else if (args[i] == "--dpi" && i + 1 < args.size()) {
      if (!ParseDpi(args[++i], options.Dpi)) return 2;
    } else if (args[i] == "--compress")
      options.Compress = true;
    else if (int taken = ParseExportOption(args, i, options.Export)) {
      if (taken == 2) return 2;
    } else if ((args[i] == "--param" || args[i] == "--set") && i + 1 < args.size()) {
      const bool param = args[i] == "--param";
      assignments.emplace_back(param, args[++i]);
    } else if (templ.empty() && args[i].rfind("-", 0) != 0)
      templ = args[i];
    else
      return Usage(kUsage);
  }
  if (templ.empty()) return Usage(kUsage);
  // The default output is the template's path with its extension replaced: "reports/inv.dfm"
  // becomes "reports/inv.bvp".
  if (out.empty()) out = (fs::path(templ).parent_path() / fs::path(templ).stem()).string() + ".bvp";
  // Adds .bvp at the front of the page outputs, because a run can also save the page store itself.
  std::vector<std::string> outputs = kPageOutputs;
  outputs.insert(outputs.begin(), ".bvp");
  const std::string ext = OutputType(out, outputs);
  if (ext.empty()) return 2;
  if (int status = CheckOutputFolder(out); status >= 0) return status;

  std::optional<TBVTemplate> t;
  try {
    t.emplace(LoadTemplate(templ));
    // Parameters and properties are applied in command-line order, interleaved as they were given.
    for (const auto& [param, text] : assignments) {
      std::string name, value;
      if (!SplitAssignment(text, name, value)) {
        Fail("", std::string(param ? "--param takes NAME=VALUE" : "--set takes COMPONENT.PROPERTY=VALUE") +
                     ", not '" + text + "'");
        return 2;
      }
      if (param)
        t->SetParam(name, value);
      else
        t->SetProperty(name, value);
    }
    // The report is chosen only after every assignment has been applied.
    t->Report(options.Report);
  } catch (const std::exception& e) {
    return Fail(templ, e.what());
  }
  TBVRendered done;
  std::unique_ptr<TProgressBar> bar;
  // The bar is created on the first page, from the report's dataset at that moment.
  options.OnPage = [&](TBrevia& report) {
    if (!bar) bar = std::make_unique<TProgressBar>(report.DataSet());
    bar->Page(report.PageNo());
  };
  try {
    done = t->Render(out, options);
  } catch (const EBVExportError& e) {
    // Resetting the bar first clears its line before the error message is written.
    bar.reset();
    return Fail(out, e.what());
  } catch (const std::exception& e) {
    bar.reset();
    return Fail(templ, e.what());
  }
  bar.reset();
  std::cout << "pages: " << done.Pages << "\n";
  // PNG and SVG output can produce several files, so each file written is listed.
  if (ext == ".png" || ext == ".svg")
    for (const std::string& n : done.Files) std::cout << "wrote " << n << "\n";
  // A warning, not a failure: the pages are written, each such code showing its reason.
  if (done.FailedBarcodes > 0)
    std::cerr << done.FailedBarcodes << (done.FailedBarcodes == 1 ? " barcode" : " barcodes")
              << " could not be encoded\n";
  // Failed barcodes only warn, so the status stays 0.
  return 0;
}
