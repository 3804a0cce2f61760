// Expression evaluation per row over the sample table `mrast` (BOD, CHAG).
//
//   expr_bench [--rows N] [--repeat M]
//
// Writes an SQLite table of N rows (default 1 000 000) with gen_tables, then:
//   - walks it twice without evaluating, the second walk being the baseline;
//   - walks it evaluating  [BOD] + ' ' + STR(CHAG * 2)  on every row;
//   - walks it running the aggregation pass of  SUM(CHAG)  on every row;
//   - evaluates expressions without functions or string results M times
//     (default 10 000 000) on one row already read.
// Time per evaluation is the walk's time minus the baseline, over the rows.
// Heap allocations are counted by the replaced global operator new below.

#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include <brevia/expr/evaluator.h>
#include <brevia/data/query.h>

namespace {
unsigned long long gAllocations = 0;
}

void* operator new(std::size_t n) {
  ++gAllocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// CPU time of this thread: the machine may be shared, and waiting for a core
// is no part of an evaluation's cost.
double CpuNow() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
double Seconds(double since) { return CpuNow() - since; }

void Generate(const std::vector<std::string>& args) {
  pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(BREVIA_GEN_TABLES));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    std::_Exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "gen_tables failed\n");
    std::exit(1);
  }
}

struct TResult {
  double seconds;
  long long allocations;
};

template <class F>
TResult Walk(TQuery& q, F&& perRow) {
  double t0 = CpuNow();
  unsigned long long a0 = gAllocations;
  for (q.First(); !q.Eof(); q.Next()) perRow();
  return {Seconds(t0), static_cast<long long>(gAllocations - a0)};
}

void Report(const char* what, const TResult& r, const TResult& base, long n) {
  std::printf("%-44s %8.3f s   %7.1f ns per evaluation   %6.2f allocations per evaluation\n", what, r.seconds,
              (r.seconds - base.seconds) * 1e9 / n,
              static_cast<double>(r.allocations - base.allocations) / static_cast<double>(n));
}

}  // namespace

int main(int argc, char** argv) {
  long rows = 1000000;
  long repeat = 10000000;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--rows") && i + 1 < argc)
      rows = std::atol(argv[++i]);
    else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc)
      repeat = std::atol(argv[++i]);
  }
  std::string dir = (std::filesystem::temp_directory_path() / "brevia-exprbench-XXXXXX").string();
  if (!::mkdtemp(dir.data())) return 1;
  int status = 0;
  try {
    Generate({"--rows", std::to_string(rows), "--format", "sqlite", dir + "/mrast.db"});
    TQuery q(nullptr);
    q.SetName("Query1");
    q.SetDatabaseName(dir + "/mrast.db");
    q.SQL()->SetText("select * from mrast");
    q.Open();
    TBVDataSetList list{&q};

    // The first walk fetches the rows and stores them; later walks read them
    // back from the dataset's store, so the baseline is the second walk.
    Walk(q, [] {});
    TResult base = Walk(q, [] {});
    std::printf("%ld rows; walk alone %.3f s CPU (%.1f ns per row), %lld allocations\n", rows, base.seconds,
                base.seconds * 1e9 / rows, base.allocations);

    TBVEvaluator text;
    text.SetDataSetList(&list);
    text.PrepareExpr("[BOD] + ' ' + STR(CHAG * 2)");
    q.First();
    std::printf("  first row: %s\n", EvValueToText(text.Evaluate()).c_str());
    size_t chars = 0;
    TResult r = Walk(q, [&] { chars += text.Evaluate().StringValue.size(); });
    Report("[BOD] + ' ' + STR(CHAG * 2)", r, base, rows);

    TBVEvaluator sum;
    sum.SetDataSetList(&list);
    sum.PrepareExpr("SUM(CHAG)");
    sum.ResetAggregates();
    r = Walk(q, [&] { sum.RunAggregation(); });
    Report("SUM(CHAG), aggregation pass", r, base, rows);
    double direct = 0;
    TField* chag = q.FieldByName("CHAG");
    for (q.First(); !q.Eof(); q.Next()) direct += chag->AsFloat();
    TBVEvValue total = sum.Evaluate();
    std::printf("  SUM(CHAG) = %s (direct sum %.2f)%s\n", EvValueToText(total).c_str(), direct,
                std::fabs(total.FloatValue - direct) < 1e-6 * std::fabs(direct) + 1e-6 ? "" : "  MISMATCH");
    if (std::fabs(total.FloatValue - direct) >= 1e-6 * std::fabs(direct) + 1e-6) status = 1;

    // Arithmetic on a row already read: no functions, no string results.
    q.First();
    bool allMet = true;
    for (const char* expr : {"CHAG * 2 + 1", "((CHAG - 3) / 2 > 100.5) AND (CHAG < 1E6)", "1 + 2 * 3 - 4"}) {
      TBVEvaluator e;
      e.SetDataSetList(&list);
      e.PrepareExpr(expr);
      TBVEvValue first = e.Evaluate();
      if (first.Kind == evkError) {
        std::fprintf(stderr, "%s: %s\n", expr, first.StringValue.c_str());
        status = 1;
      }
      double check = 0;
      double t0 = CpuNow();
      unsigned long long a0 = gAllocations;
      for (long i = 0; i < repeat; ++i) {
        TBVEvValue v = e.Evaluate();
        check += v.Kind == evkFloat ? v.FloatValue : v.IntValue + v.BoolValue;
      }
      double s = Seconds(t0);
      unsigned long long allocs = gAllocations - a0;
      double ns = s * 1e9 / repeat;
      bool met = ns < 500 && allocs == 0;
      allMet = allMet && met;
      std::printf("%-44s %7.1f ns per evaluation   %llu allocations in %ld evaluations   %s   (check %.0f)\n", expr,
                  ns, allocs, repeat, met ? "target met" : "TARGET MISSED", check);
    }
    std::printf("target (< 500 ns and no allocation per evaluation, arithmetic on a row already read): %s\n",
                allMet ? "met" : "missed");
    if (!allMet) status = 1;
    std::printf("(check %zu)\n", chars);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "expr_bench: %s\n", e.what());
    status = 1;
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return status;
}
