// The program's report (app/Unit2.dfm) over the sample table grown to N
// rows, rendered as `brevia render` does and written to .bvp and .pdf (and
// .xlsx, .csv or .html when asked):
//
//   render_bench [--rows 10000,100000,1000000] [--formats bvp,pdf,xlsx,preview] [--template T.dfm]
//
// "preview" runs the report into the standard preview window (offscreen), as
// the program does, and closes the window when the run has ended: its run
// time is the person's wait for the last page, beside the tool's.
//
// Each run is a process of its own, so its peak memory (the maximum
// resident set, as /usr/bin/time -v reports it) is the run's alone. Reported
// per run: the time to open the query, the time from the start of the run
// to the first finished page, the run into the page store, writing the
// file (for .pdf only what is left once the run is over: a second thread
// writes the pages as the run stores them), the whole wall time, rows per
// second over that, the CPU time of the process (user + system, for busy
// machines), pages, bytes per page of the file written, and the peak memory
// before the run and overall.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <brevia/export/export.h>
#include <brevia/controls/controls.h>
#include <brevia/core/brevia.h>
#include <brevia/output/pageexport.h>
#include <brevia/output/printer.h>
#include <brevia/preview/preview.h>
#include <brevia/preview/standardpreview.h>
#include <brevia/data/query.h>
#include <brevia/streaming/formtext.h>

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

namespace {

double Seconds(TClock::time_point a, TClock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

long PeakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ','))
    if (!item.empty()) out.push_back(item);
  return out;
}

void GenerateTable(long rows, const std::string& dir) {
  fs::create_directories(dir);
  pid_t pid = ::fork();
  if (pid == 0) {
    const std::string n = std::to_string(rows);
    ::execl(BREVIA_GEN_TABLES, BREVIA_GEN_TABLES, "--rows", n.c_str(), "--format", "dbf", dir.c_str(),
            static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "gen_tables failed for %ld rows\n", rows);
    std::exit(1);
  }
}

struct TResult {
  int Pages = 0;
  long long FileBytes = 0;
  double Open = 0, FirstPage = -1, Run = 0, Write = 0, Wall = 0;
  long BeforeRunKb = 0;
};

// The child's work: read the template, open its query, run, write.
TResult RenderOnce(const std::string& templ, const std::string& out) {
  int argc = 1;
  char name[] = "render_bench";
  char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  RegisterBreviaClasses();
  RegisterBreviaPreview();
  SetDatabaseBaseDir(fs::absolute(templ).parent_path().string());
  std::unique_ptr<TComponent> form(ReadComponentFile(templ));
  TBrevia* report = nullptr;
  std::vector<TDataSet*> datasets;
  for (TComponent* c : form->ComponentList()) {
    if (auto* r = dynamic_cast<TBrevia*>(c); r && !report) report = r;
    if (auto* ds = dynamic_cast<TDataSet*>(c)) datasets.push_back(ds);
  }
  if (!report) throw std::runtime_error(templ + ": no report");

  TResult res;
  const auto t0 = TClock::now();
  for (TDataSet* ds : datasets) ds->Open();
  const auto t1 = TClock::now();
  res.BeforeRunKb = PeakKb();
  report->SetOnEndPage([&](TCustomBrevia*) {
    if (res.FirstPage < 0) res.FirstPage = Seconds(t1, TClock::now());
  });
  // As `brevia render` does: the PDF is written while the report runs.
  std::unique_ptr<TBVPrinter> printer;  // outlives the writer that reads its pages
  std::unique_ptr<TPdfPageWriter> pdf;
  if (fs::path(out).extension() == ".pdf") pdf = std::make_unique<TPdfPageWriter>(out);
  report->SetOnStartPage([&](TCustomBrevia* r) {
    if (pdf) pdf->PagesReady(*r->BVPrinter()->PageList());
  });
  TClock::time_point t2;
  if (fs::path(out).extension() == ".preview") {
    // The window closes once the run is over, as a person would close it.
    report->AfterPreview = [&](TObject*) {
      if (!report->BVPrinter() || report->BVPrinter()->Status() != bvpReady || res.Pages) return;
      t2 = TClock::now();
      res.Pages = report->BVPrinter()->PageTotal();
      QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (dynamic_cast<TBVStandardPreview*>(w)) w->close();
      });
    };
    report->Preview();
    for (TDataSet* ds : datasets) ds->Close();
    const auto t3 = TClock::now();
    res.Open = Seconds(t0, t1);
    res.Run = Seconds(t1, t2);
    res.Write = Seconds(t2, t3);
    res.Wall = Seconds(t0, t3);
    return res;
  }
  printer = report->RenderToPageStore();
  for (TDataSet* ds : datasets) ds->Close();
  t2 = TClock::now();
  if (pdf)
    pdf->Finish(*printer->PageList());
  else if (IsDocumentExport(fs::path(out).extension().string()))
    ExportPages(*printer->PageList(), out);  // read back from the store, as `convert` does
  else
    printer->SaveReportFile(out);
  const auto t3 = TClock::now();
  res.Pages = printer->PageTotal();
  res.FileBytes = static_cast<long long>(fs::file_size(out));
  res.Open = Seconds(t0, t1);
  res.Run = Seconds(t1, t2);
  res.Write = Seconds(t2, t3);
  res.Wall = Seconds(t0, t3);
  fs::remove(out);
  return res;
}

}  // namespace

int main(int argc, char** argv) {
  std::string rowsArg = "10000,100000,1000000", formatsArg = "bvp,pdf";
  std::string templ = std::string(BREVIA_SOURCE_DIR) + "/app/Unit2.dfm";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--rows")) rowsArg = argv[i + 1];
    else if (!std::strcmp(argv[i], "--formats")) formatsArg = argv[i + 1];
    else if (!std::strcmp(argv[i], "--template")) templ = argv[i + 1];
  }
  const fs::path work = fs::temp_directory_path() / ("brevia-render-bench-" + std::to_string(::getpid()));
  std::printf("%9s %4s %7s %9s %7s %7s %7s %10s %7s %7s %10s %9s %9s\n", "rows", "to", "open s", "first ms", "run s",
              "write s", "wall s", "rows/s", "cpu s", "pages", "bytes/pg", "pre MB", "peak MB");
  for (const std::string& rowsText : Split(rowsArg)) {
    const long rows = std::atol(rowsText.c_str());
    const fs::path drive = work / ("c" + rowsText);
    double bvpCpu = 0, pdfCpu = 0;
    GenerateTable(rows, (drive / "t").string());
    for (const std::string& format : Split(formatsArg)) {
      int pipeFd[2];
      if (::pipe(pipeFd) != 0) return 1;
      std::fflush(stdout);
      pid_t pid = ::fork();
      if (pid == 0) {
        ::close(pipeFd[0]);
        ::setenv("BREVIA_DRIVE_C", drive.c_str(), 1);
        try {
          TResult r = RenderOnce(templ, (work / ("out." + format)).string());
          char line[256];
          int n = std::snprintf(line, sizeof line, "%d %lld %.6f %.6f %.6f %.6f %.6f %ld", r.Pages, r.FileBytes, r.Open,
                                r.FirstPage, r.Run, r.Write, r.Wall, r.BeforeRunKb);
          if (::write(pipeFd[1], line, static_cast<size_t>(n)) != n) std::_Exit(1);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "render_bench: %s\n", e.what());
          std::_Exit(1);
        }
        std::_Exit(0);
      }
      ::close(pipeFd[1]);
      std::string line;
      char buf[256];
      ssize_t n;
      while ((n = ::read(pipeFd[0], buf, sizeof buf)) > 0) line.append(buf, static_cast<size_t>(n));
      ::close(pipeFd[0]);
      int status = 0;
      rusage ru{};
      ::wait4(pid, &status, 0, &ru);
      TResult r;
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
          std::sscanf(line.c_str(), "%d %lld %lf %lf %lf %lf %lf %ld", &r.Pages, &r.FileBytes, &r.Open, &r.FirstPage,
                      &r.Run, &r.Write, &r.Wall, &r.BeforeRunKb) != 8) {
        std::fprintf(stderr, "run of %ld rows to .%s failed\n", rows, format.c_str());
        continue;
      }
      const double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
      if (format == "bvp") bvpCpu = cpu;
      if (format == "pdf") pdfCpu = cpu;
      std::printf("%9ld %4s %7.3f %9.1f %7.3f %7.3f %7.3f %10.0f %7.3f %7d %10.0f %9.1f %9.1f\n", rows, format.c_str(),
                  r.Open, r.FirstPage * 1000, r.Run, r.Write, r.Wall, rows / r.Wall, cpu, r.Pages,
                  r.Pages ? static_cast<double>(r.FileBytes) / r.Pages : 0.0, r.BeforeRunKb / 1024.0,
                  ru.ru_maxrss / 1024.0);
    }
    // The PDF's CPU beside the report file's: the same run, so what the PDF
    // adds shows (a PDF that grows slower than the report file is a fault).
    if (bvpCpu > 0 && pdfCpu > 0)
      std::printf("%9ld  pdf cpu %.3f s against bvp %.3f s: %+.1f %%\n", rows, pdfCpu, bvpCpu,
                  (pdfCpu / bvpCpu - 1) * 100);
    fs::remove_all(drive);
  }
  fs::remove_all(work);
  return 0;
}
