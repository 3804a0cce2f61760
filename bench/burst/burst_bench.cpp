// Documents per second of a batch: 1 000 statements of one to three pages
// (tests/fixtures/burst/statement.dfm over a generated shop) written by
// `brevia burst` with --jobs 1 and --jobs 2, against one `brevia render`
// process per document, the way a script would do it before burst (a sample
// of those, extrapolated to the batch).
//
//   burst_bench [--keys 1000] [--sample 50] [--repeat 3]
//
// Prints the rate of each and how many times the process-per-document rate
// each burst reaches, by the wall clock and per CPU second (user + system of
// every process involved), which a busy machine disturbs less; then --jobs 2
// against --jobs 1, and the load average before and after, which says how
// far to trust the wall clock. Each burst runs --repeat times, the two kinds
// taking turns, and the best run of each counts: a neighbour can only make a
// run slower, so the fastest is the nearest to what the code costs.

#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

namespace {

void MakeShop(const fs::path& dir, int customers) {
  fs::create_directories(dir);
  fs::copy_file(fs::path(BREVIA_SOURCE_DIR) / "tests/fixtures/burst/statement.dfm", dir / "statement.dfm",
                fs::copy_options::overwrite_existing);
  const std::string db = (dir / "shop.db").string();
  fs::remove(db);
  sqlite3* h = nullptr;
  sqlite3_open(db.c_str(), &h);
  std::string sql =
      "create table customers (ID integer primary key, NAME text);"
      "create table orders (ORDER_NO integer primary key, CUSTOMER integer, AMOUNT real);"
      "create index orders_customer on orders (CUSTOMER);begin;";
  int order = 1000;
  for (int c = 1; c <= customers; ++c) {
    sql += "insert into customers values (" + std::to_string(c) + ", 'Customer " + std::to_string(c) + " Ltd');";
    for (int k = 0; k < 1 + (c * 7) % 110; ++k)
      sql += "insert into orders values (" + std::to_string(order++) + ", " + std::to_string(c) + ", " +
             std::to_string((c * 3701 + k * 1301) % 100000 + 5) + " / 100.0);";
  }
  sql += "commit;";
  if (sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "burst_bench: %s\n", sqlite3_errmsg(h));
    std::exit(1);
  }
  sqlite3_close(h);
}

// CPU seconds (user + system) of the finished child processes so far: on a
// busy machine the wall time says more about the neighbours than about us.
double ChildCpu() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The 1, 5 and 15 minute load averages.
std::string LoadAverage() {
  double load[3] = {};
  if (getloadavg(load, 3) != 3) return "unknown";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
  return text;
}

double gCpu = 0;  // of the last Run

double Run(const std::string& cmd) {
  const auto t0 = TClock::now();
  const double c0 = ChildCpu();
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "burst_bench: failed: %s\n", cmd.c_str());
    std::exit(1);
  }
  gCpu = ChildCpu() - c0;
  return std::chrono::duration<double>(TClock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  int keys = 1000, sample = 50, repeat = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--keys")) keys = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--sample")) sample = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--repeat")) repeat = std::max(1, std::atoi(argv[i + 1]));
  }
  const fs::path dir = fs::temp_directory_path() / ("burst_bench." + std::to_string(::getpid()));
  MakeShop(dir, keys);
  const std::string tool = std::string("'") + BREVIA_TOOL + "'";
  const std::string templ = "'" + (dir / "statement.dfm").string() + "'";
  std::printf("%d statements (1 to 3 pages each), %d render processes sampled; load average %s\n", keys, sample,
              LoadAverage().c_str());
  std::printf("%-32s %10s %10s %8s %12s %8s\n", "", "seconds", "docs/s", "x", "docs/cpu-s", "x");

  double perProcess = 0, perProcessCpu = 0;
  {
    const fs::path out = dir / "render";
    fs::create_directories(out);
    double secs = 0, cpu = 0;
    for (int i = 0; i < sample; ++i) {
      const int id = 1 + i * keys / sample;
      secs += Run(tool + " render " + templ + " --param CUSTOMER=" + std::to_string(id) + " -o '" +
                  (out / (std::to_string(id) + ".pdf")).string() + "' >/dev/null");
      cpu += gCpu;
    }
    perProcess = sample / secs;
    perProcessCpu = sample / cpu;
    std::printf("%-32s %10.2f %10.1f %8.1f %12.1f %8.1f\n", "render, a process per document", secs * keys / sample,
                perProcess, 1.0, perProcessCpu, 1.0);
  }
  double best[3] = {0, 1e300, 1e300}, bestCpu[3] = {0, 1e300, 1e300};
  for (int round = 0; round < repeat; ++round)
    for (int jobs : {1, 2}) {
      const fs::path out = dir / ("burst" + std::to_string(jobs) + "-" + std::to_string(round));
      const double secs = Run(tool + " burst " + templ + " --keys 'select ID from customers' --param CUSTOMER=ID -o '" +
                              (out / "{ID}.pdf").string() + "' --jobs " + std::to_string(jobs) + " >/dev/null");
      best[jobs] = std::min(best[jobs], secs);
      bestCpu[jobs] = std::min(bestCpu[jobs], gCpu);
      fs::remove_all(out);
    }
  double rates[3] = {}, ratesCpu[3] = {};
  for (int jobs : {1, 2}) {
    const double rate = keys / best[jobs];
    char label[48];
    std::snprintf(label, sizeof label, "burst --jobs %d (best of %d)", jobs, repeat);
    const double rateCpu = keys / bestCpu[jobs];
    std::printf("%-32s %10.2f %10.1f %8.1f %12.1f %8.1f\n", label, best[jobs], rate, rate / perProcess, rateCpu,
                rateCpu / perProcessCpu);
    rates[jobs] = rate;
    ratesCpu[jobs] = rateCpu;
  }
  // On two idle cores --jobs 2 should be near twice as fast by the wall
  // clock and no dearer per document in CPU.
  std::printf("--jobs 2 against --jobs 1: %.2f x by the wall clock, %.2f x per CPU second\n", rates[2] / rates[1],
              ratesCpu[2] / ratesCpu[1]);
  std::printf("load average after: %s\n", LoadAverage().c_str());
  fs::remove_all(dir);
  return 0;
}
