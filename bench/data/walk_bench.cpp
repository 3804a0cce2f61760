// Walks `select * from mrast` with First … Next to Eof over each engine and
// reports rows per second and the growth of the process's peak memory.
//
//   walk_bench [--rows N] [--engines dbf,csv,sqlite,postgres]
//
// The tables are written by gen_tables (next to this program) in a child
// process, so writing them does not count towards this process's memory.
// PostgreSQL runs on a server started for the run on a Unix socket.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data_test_util.h"
#include "platform/data/engine.h"
#include <brevia/data/query.h>

namespace {

long PeakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

std::string gGen;

void Generate(const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>(gGen.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(gGen.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("gen_tables failed");
}

double Seconds(std::chrono::steady_clock::time_point a) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

// Processor time of this process (user and system), which other load on the
// machine does not inflate the way it inflates the wall clock.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void Walk(const char* engine, const std::string& database, long rows, long baseKb) {
  TQuery q(nullptr);
  q.SetDatabaseName(database);
  q.SQL()->SetText("select * from mrast");
  auto t0 = std::chrono::steady_clock::now();
  double c0 = CpuSeconds();
  q.Open();
  long n = 0;
  for (q.First(); !q.Eof(); q.Next()) ++n;
  double walk = Seconds(t0);
  double walkCpu = CpuSeconds() - c0;
  if (n != rows) std::fprintf(stderr, "%s: walked %ld rows, expected %ld\n", engine, n, rows);

  // The same walk reading both fields of every row.
  t0 = std::chrono::steady_clock::now();
  c0 = CpuSeconds();
  double sum = 0;
  size_t chars = 0;
  TField* bod = q.FieldByName("BOD");
  TField* chag = q.FieldByName("CHAG");
  for (q.First(); !q.Eof(); q.Next()) {
    chars += bod->AsString().size();
    sum += chag->AsFloat();
  }
  double read = Seconds(t0);
  double readCpu = CpuSeconds() - c0;

  // Prior from the last row back to the first.
  t0 = std::chrono::steady_clock::now();
  long back = 0;
  for (; !q.Bof(); q.Prior()) ++back;
  double prior = Seconds(t0);
  q.Close();
  std::printf("%-9s %8ld rows  open+walk %6.2f s = %9.0f rows/s (cpu %9.0f rows/s)   "
              "again reading both fields %6.2f s = %9.0f rows/s (cpu %9.0f rows/s)   "
              "prior %5.0f ns/row   peak memory +%ld MB   (check %zu %.0f %ld)\n",
              engine, n, walk, n / walk, n / walkCpu, read, n / read, n / readCpu, prior * 1e9 / (back ? back : 1),
              (PeakKb() - baseKb) / 1024, chars, sum, back);
  std::fflush(stdout);
}

// A detail re-opened for each of `masters` master rows.
void Detail(const std::string& database, long masters) {
  TQuery master(nullptr);
  master.SetDatabaseName(database);
  master.SQL()->SetText("select * from mrast limit " + std::to_string(masters));
  master.Open();
  TDataSource src(nullptr);
  src.SetDataSet(&master);
  TQuery detail(nullptr);
  detail.SetDatabaseName(database);
  // No table: what is measured is the re-opening itself.
  detail.SQL()->SetText("select :BOD as code, :CHAG * 2 as twice");
  detail.SetDataSource(&src);
  detail.Open();
  auto t0 = std::chrono::steady_clock::now();
  long rows = 0;
  for (master.First(); !master.Eof(); master.Next())
    for (detail.First(); !detail.Eof(); detail.Next()) ++rows;
  double s = Seconds(t0);
  std::printf("          detail re-opened for %ld master rows: %.1f us each; parsed %d time(s), executed %d times\n",
              masters, s * 1e6 / masters, detail.Engine()->PrepareCount(), detail.Engine()->ExecuteCount());
}

}  // namespace

int main(int argc, char** argv) {
  long rows = 1000000;
  std::string engines = "dbf,csv,sqlite,postgres";
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--rows") && i + 1 < argc) rows = std::atol(argv[++i]);
    else if (!std::strcmp(argv[i], "--engines") && i + 1 < argc) engines = argv[++i];
  }
  std::string self = argv[0];
  gGen = self.substr(0, self.rfind('/') + 1) + "gen_tables";
  try {
    TTempDir dir;
    auto want = [&](const char* e) { return engines.find(e) != std::string::npos; };
    if (want("dbf")) {
      std::filesystem::create_directories(dir / "dbf");
      Generate({"--rows", std::to_string(rows), "--format", "dbf", dir / "dbf"});
    }
    if (want("csv")) {
      std::filesystem::create_directories(dir / "csv");
      Generate({"--rows", std::to_string(rows), "--format", "csv", dir / "csv"});
    }
    if (want("sqlite")) Generate({"--rows", std::to_string(rows), "--format", "sqlite", dir / "mrast.db"});
    std::unique_ptr<TPgServer> pg;
    if (want("postgres")) {
      pg = std::make_unique<TPgServer>();
      Generate({"--rows", std::to_string(rows), "--format", "postgres", pg->Url()});
    }
    long base = PeakKb();
    std::printf("baseline peak memory %ld MB\n", base / 1024);
    if (want("dbf")) Walk("dbf", dir / "dbf", rows, base);
    if (want("csv")) Walk("csv", dir / "csv", rows, base);
    if (want("sqlite")) Walk("sqlite", dir / "mrast.db", rows, base);
    if (pg) Walk("postgres", pg->Url(), rows, base);
    if (want("sqlite")) Detail(dir / "mrast.db", 2000);
    if (pg) Detail(pg->Url(), 2000);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "walk_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
