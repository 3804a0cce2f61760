// burst: one document per row of a keys query, over worker processes and shards.
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>

#include <brevia/batch/burst.h>
#include <brevia/expr/errors.h>
#include <brevia/printing/printers.h>
#include "commands.h"
#include "loadtemplate.h"

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

namespace {

const char* kUsage =
    "burst TEMPLATE.dfm --keys SQL -o PATTERN [--param NAME=COLUMN]... [--keys-db DATABASE]\n"
    "         [--jobs N] [--shard I/N] [--resume] [--stop-on-error]\n"
    "         [--report NAME] [--dpi N] [--compress] [--set COMPONENT.PROPERTY=VALUE]...";

// "documents done of total, rate, time left" on standard error, only when a
// person is watching, at most ten times a second.
class TBurstProgress {
 public:
  explicit TBurstProgress(size_t total) : fTotal(total), fOn(::isatty(STDERR_FILENO) == 1) {}
  ~TBurstProgress() { Clear(); }
  // Before a message of its own line.
  void Clear() {
    if (fOn && fShown) std::cerr << "\r\033[K" << std::flush;
    fShown = false;
  }
  void Update(size_t done) {
    if (!fOn) return;
    const auto now = TClock::now();
    if (fLast != TClock::time_point() && now - fLast < std::chrono::milliseconds(100) && done < fTotal) return;
    fShown = true;
    fLast = now;
    const double secs = std::chrono::duration<double>(now - fStart).count();
    const double rate = secs > 0 ? done / secs : 0;
    const int filled = fTotal ? static_cast<int>(30.0 * done / fTotal) : 30;
    char line[160];
    std::snprintf(line, sizeof line, "\r[%s%s] %zu/%zu documents, %.1f/s", std::string(filled, '#').c_str(),
                  std::string(30 - filled, '.').c_str(), done, fTotal, rate);
    std::string text = line;
    if (rate > 0 && done < fTotal) {
      const long left = static_cast<long>((fTotal - done) / rate);
      char eta[48];
      std::snprintf(eta, sizeof eta, ", %ld:%02ld left", left / 60, left % 60);
      text += eta;
    }
    std::cerr << text << "\033[K" << std::flush;
  }

 private:
  size_t fTotal;
  bool fOn;
  bool fShown = false;
  TClock::time_point fStart = TClock::now();
  TClock::time_point fLast;
};

// A database named on the command line is relative to where the user is,
// not to the template's folder.
std::string CommandLineDatabase(const std::string& db) {
  if (db.empty() || db.find("://") != std::string::npos) return db;
  if (db.size() >= 2 && std::isalpha(static_cast<unsigned char>(db[0])) && db[1] == ':') return db;
  return fs::absolute(db).string();
}

std::string DescribeKey(const TBVBurstPlan& plan, size_t job) {
  std::string s;
  for (size_t i = 0; i < plan.Columns.size(); ++i)
    s += (i ? ", " : "") + plan.Columns[i] + "=" + plan.Keys[job][i];
  return s;
}

bool ParseJobs(const std::string& text, int& jobs) {
  try {
    size_t end = 0;
    const int v = std::stoi(text, &end);
    if (end == text.size() && v >= 1 && v <= 256) {
      jobs = v;
      return true;
    }
  } catch (const std::exception&) {
  }
  Fail("", "--jobs takes a whole number from 1 to 256, not '" + text + "'");
  return false;
}

// Workers forked early that no batch took over: a template or keys error
// ends the burst before they get any work.
struct TStartedWorkers {
  std::vector<TBVBurstWorker> Workers;
  TStartedWorkers() = default;
  TStartedWorkers(const TStartedWorkers&) = delete;
  TStartedWorkers& operator=(const TStartedWorkers&) = delete;
  ~TStartedWorkers() { EndBurstWorkers(Workers); }
};

// Standard error sent to /dev/null for as long as it lives.
class TQuietErrors {
 public:
  TQuietErrors() : fSaved(::dup(2)) {
    std::cerr.flush();
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, 2);
      ::close(null);
    }
  }
  ~TQuietErrors() {
    std::cerr.flush();
    if (fSaved >= 0) {
      ::dup2(fSaved, 2);
      ::close(fSaved);
    }
  }
  TQuietErrors(const TQuietErrors&) = delete;
  TQuietErrors& operator=(const TQuietErrors&) = delete;

 private:
  int fSaved;
};

}  // namespace

int CmdBurst(const TArgs& args) {
  std::string templ, pattern, keysSql, keysDb;
  TBVRunOptions options;
  std::vector<std::string> sets;
  std::vector<std::pair<std::string, std::string>> params;
  std::vector<std::string> workerArgs;  // what a worker needs to run the same report
  TBVShard shard;
  int jobs = 1;
  bool resume = false, stopOnError = false, worker = false, haveKeys = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "-o" && hasValue)
      pattern = args[++i];
    else if (a == "--keys" && hasValue) {
      keysSql = args[++i];
      haveKeys = true;
    } else if (a == "--keys-db" && hasValue)
      keysDb = args[++i];
    else if (a == "--param" && hasValue) {
      std::string name, column;
      if (!SplitAssignment(args[++i], name, column) || column.empty()) {
        Fail("", "--param takes NAME=COLUMN, not '" + args[i] + "'");
        return 2;
      }
      params.emplace_back(name, column);
    } else if (a == "--set" && hasValue) {
      sets.push_back(args[++i]);
      workerArgs.insert(workerArgs.end(), {a, args[i]});
    } else if (a == "--report" && hasValue) {
      options.Report = args[++i];
      workerArgs.insert(workerArgs.end(), {a, args[i]});
    } else if (a == "--dpi" && hasValue) {
      if (!ParseDpi(args[++i], options.Dpi)) return 2;
      workerArgs.insert(workerArgs.end(), {a, args[i]});
    } else if (a == "--compress") {
      options.Compress = true;
      workerArgs.push_back(a);
    } else if (a == "--jobs" && hasValue) {
      if (!ParseJobs(args[++i], jobs)) return 2;
    } else if (a == "--shard" && hasValue) {
      if (!ParseShard(args[++i], shard)) {
        Fail("", "--shard takes I/N with 0 <= I < N, not '" + args[i] + "'");
        return 2;
      }
    } else if (a == "--resume")
      resume = true;
    else if (a == "--stop-on-error")
      stopOnError = true;
    else if (a == "--worker")
      worker = true;
    else if (templ.empty() && a.rfind("-", 0) != 0)
      templ = a;
    else
      return Usage(kUsage);
  }
  if (templ.empty() || (!worker && (!haveKeys || pattern.empty()))) return Usage(kUsage);

  if (!worker && OutputType(pattern, {".bvp", ".pdf", ".png"}).empty()) return 2;

  // Every document allocates and frees about as much as the one before:
  // memory kept saves giving it back and faulting it in again each time.
  ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  // The template, with the --set values and the report chosen; nullopt
  // with the exit status when it cannot be had.
  auto load = [&](std::optional<TBVTemplate>& t) -> int {
    // Every run asks for the printers (a report's paper can come from one);
    // a batch asks once, not once per document.
    SetPrinterListSource([printers = InstalledPrinters()] { return printers; });
    try {
      t.emplace(LoadTemplate(templ));
      for (const std::string& text : sets) {
        std::string name, value;
        if (!SplitAssignment(text, name, value)) {
          Fail("", "--set takes COMPONENT.PROPERTY=VALUE, not '" + text + "'");
          return 2;
        }
        t->SetProperty(name, value);
      }
      t->Report(options.Report);
    } catch (const std::exception& e) {
      return Fail(templ, e.what());
    }
    return -1;
  };
  // A worker process of a burst: jobs come on fd 3, results go on fd 4.
  if (worker) {
    std::optional<TBVTemplate> t;
    if (int status = load(t); status >= 0) return status;
    ServeBurstJobs(*t, options, 3, 4);
    return 0;
  }
  // The workers start now, before this process opens the template or a
  // database: a fork is cheap where a new program would load its libraries
  // again, and each reads its template while this process runs the keys.
  TStartedWorkers early;
  if (jobs > 1)
    early.Workers = ForkBurstWorkers(jobs, [&](int in, int out) {
      std::optional<TBVTemplate> t;
      {
        // This process says what is wrong with the template; a worker that
        // cannot load it just ends, and its jobs say so if this one could.
        TQuietErrors quiet;
        if (int status = load(t); status >= 0) return status;
      }
      ServeBurstJobs(*t, options, in, out);
      return 0;
    });
  std::optional<TBVTemplate> t;
  if (int status = load(t); status >= 0) return status;

  std::optional<TBVBurstPlan> plan;
  try {
    const TBVKeys keys = QueryKeys(*t, keysSql, CommandLineDatabase(keysDb), options.Report);
    plan.emplace(PlanBurst(keys, params, pattern, shard));
    // Every parameter is the template's before any document is begun.
    if (!plan->Jobs.empty())
      for (const auto& [name, value] : plan->Jobs.front().Params) t->SetParam(name, value);
  } catch (const std::exception& e) {
    return Fail(templ, e.what());
  }
  std::error_code ec;
  fs::create_directories(plan->Folder, ec);
  if (int status = CheckOutputFolder((fs::path(plan->Folder) / "x").string()); status >= 0) return status;

  std::optional<TBVManifest> manifest;
  try {
    manifest.emplace(*plan, resume);
  } catch (const std::exception& e) {
    return Fail(plan->Manifest, e.what());
  }

  std::vector<std::string> argv{fs::read_symlink("/proc/self/exe", ec).string(), "burst", "--worker", templ};
  if (ec) argv[0] = "/proc/self/exe";
  argv.insert(argv.end(), workerArgs.begin(), workerArgs.end());

  size_t ok = 0, failed = 0;
  const size_t skipped = manifest->SkippedCount();
  const size_t todo = plan->Jobs.size() - skipped;
  std::optional<TBurstProgress> progress;
  progress.emplace(todo);
  int status = 0;
  try {
    RunBurst(
        *t, options, *plan, *manifest, jobs, argv,
        [&](size_t job, const TBVDocResult& r) {
      manifest->Append(job, r);
      if (r.Ok) {
        ++ok;
      } else {
        ++failed;
        progress->Clear();
        Fail("", "key " + DescribeKey(*plan, job) + ": " + plan->Jobs[job].File + ": " + r.Error);
      }
      progress->Update(ok + failed);
      return !(stopOnError && failed > 0);
        },
        std::move(early.Workers));
    manifest->Sync();
  } catch (const std::exception& e) {
    progress.reset();
    Fail("", e.what());
    status = 1;
  }
  progress.reset();
  std::cout << ok << " done, " << failed << " failed, " << skipped << " skipped";
  if (ok + failed < todo) std::cout << ", " << todo - ok - failed << " not run";
  std::cout << "\n";
  return failed > 0 ? 1 : status;
}
