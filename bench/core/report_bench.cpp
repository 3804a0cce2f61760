// Runs a report of N detail rows (two shapes per band) from an SQLite table
// into the page store and reports rows per second, pages, the page store's
// size and the growth of the process's peak memory.
//
//   report_bench [--rows N] [--memory-limit BYTES] [--footer number|count]
//
// --footer adds "Page N" (number) or "Page N of M" (count) to every page; the
// second makes a counting pass first, and should cost at most 2.1 times the
// first.
//
// The table is written by a child process first, so writing it does not
// count towards this process's memory.

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <brevia/controls/controls.h>
#include <brevia/controls/datalabels.h>
#include <brevia/core/brevia.h>
#include <brevia/output/printer.h>
#include <brevia/data/query.h>
#include "engine/output/pagestream.h"

namespace {

long PeakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void Check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    _exit(1);
  }
}

// Table mrast(BOD, CHAG) with `rows` rows, written in a child process.
void MakeTable(const std::string& file, long rows) {
  pid_t pid = fork();
  if (pid == 0) {
    sqlite3* db = nullptr;
    Check(sqlite3_open(file.c_str(), &db), db, "open");
    Check(sqlite3_exec(db, "create table mrast(BOD text, CHAG real); begin", nullptr, nullptr, nullptr), db, "create");
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(db, "insert into mrast values (?, ?)", -1, &st, nullptr), db, "prepare");
    char bod[16];
    for (long i = 0; i < rows; ++i) {
      std::snprintf(bod, sizeof bod, "A%ld", i % 100000);
      sqlite3_bind_text(st, 1, bod, -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(st, 2, static_cast<double>(i % 5000) / 4);
      Check(sqlite3_step(st), db, "insert");
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    Check(sqlite3_exec(db, "commit", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_close(db);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("writing the table failed");
}

}  // namespace

int main(int argc, char** argv) {
  long rows = 1000000;
  int memoryLimit = 250000;
  std::string footer;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--footer")) footer = argv[i + 1];
    if (!std::strcmp(argv[i], "--rows")) rows = std::atol(argv[i + 1]);
    if (!std::strcmp(argv[i], "--memory-limit")) memoryLimit = std::atoi(argv[i + 1]);
  }
  const std::string file =
      (std::filesystem::temp_directory_path() / ("brevia-report-bench-" + std::to_string(getpid()) + ".db")).string();
  MakeTable(file, rows);

  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  RegisterBreviaClasses();
  const long baseKb = PeakKb();
  {
    TForm form(nullptr);
    auto* query = new TQuery(&form);
    query->SetDatabaseName(file);
    query->SQL()->SetText("select * from mrast");
    auto* report = new TBrevia(&form);
    report->SetParent(&form);
    report->SetUnits(Native);
    report->PrinterSettings()->SetMemoryLimit(memoryLimit);
    report->SetDataSet(query);
    auto* detail = new TBVBand(&form);
    detail->SetBandType(rbDetail);
    detail->SetParent(report);
    detail->Size()->SetUnits(Native);
    detail->Size()->SetHeight(50);
    for (int k = 0; k < 2; ++k) {
      auto* s = new TBVShape(&form);
      s->SetParent(detail);
      s->Size()->SetUnits(Native);
      s->Size()->SetLeft(k * 600);
      s->Size()->SetTop(5);
      s->Size()->SetWidth(500);
      s->Size()->SetHeight(40);
      s->SetShape(k == 0 ? bvsRectangle : bvsHorLine);
    }
    if (!footer.empty()) {
      auto* band = new TBVBand(&form);
      band->SetBandType(rbPageFooter);
      band->SetParent(report);
      band->Size()->SetUnits(Native);
      band->Size()->SetHeight(60);
      auto* text = new TBVExpr(&form);
      text->SetParent(band);
      text->SetExpression(footer == "count" ? "'Page ' + STR(PAGENUMBER) + ' of ' + STR(PAGECOUNT)"
                                            : "'Page ' + STR(PAGENUMBER)");
    }
    query->Open();

    auto t0 = std::chrono::steady_clock::now();
    std::unique_ptr<TBVPrinter> printer = report->RenderToPageStore();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("rows %ld  pages %d  seconds %.2f  rows/s %.0f  page store %lld bytes  peak memory +%ld KiB\n", rows,
                printer->PageTotal(), s, rows / s, static_cast<long long>(printer->PageList()->Stream()->Size()),
                PeakKb() - baseKb);
  }
  std::filesystem::remove(file);
  return 0;
}
