#pragma once
// A batch of documents, one run of a report per key (brevia burst):
//
//   TBVKeys keys = QueryKeys(t, "select ID from customers", "");
//   TBVBurstPlan plan = PlanBurst(keys, {{"CUSTOMER", "ID"}}, "out/{ID}.pdf", {0, 1});
//   for (const TBVKeyJob& job : plan.Jobs) RenderKey(t, plan, job, options);
//
// Key values go into the report only as query parameters and into file
// names only made safe (SafeFileName). Every document is written beside its
// name and renamed, so a file that exists is whole; the manifest lists each
// finished one on a line of its own as soon as it is.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <brevia/api/template.h>

// The rows of the keys query as text, in the query's order.
struct TBVKeys {
  std::vector<std::string> Columns;
  std::vector<std::vector<std::string>> Rows;
};

// Runs `sql` on `database` (a DatabaseName as templates give it), or when
// that is empty on the database of the report's dataset (else the form's
// first query). EBVTemplateError when there is none to use; EDatabaseError
// for the query; a NULL key value is an error naming its row and column.
TBVKeys QueryKeys(const TBVTemplate& t, const std::string& sql, const std::string& database,
                  std::string_view report = {});

// A key value as one file name component: '/', '\' and control characters
// become '_', a leading '.' becomes '_' (so "." and ".." cannot name a
// folder and no hidden file is made), an empty value is "_", and the value
// is cut to 200 bytes (at a character boundary).
std::string SafeFileName(std::string_view value);

// FNV-1a (64 bit) over the key's values, each followed by a zero byte: the
// same key gives the same number on every machine, whatever its position.
uint64_t KeyHash(const std::vector<std::string>& values);

struct TBVShard {
  int Index = 0;  // 0 .. Count-1
  int Count = 1;
};
// "I/N" with 0 <= I < N; false when the text is not one.
bool ParseShard(std::string_view text, TBVShard& shard);

struct TBVKeyJob {
  size_t Row = 0;    // in TBVKeys::Rows
  std::string File;  // the document's path (the pattern filled in)
  std::vector<std::pair<std::string, std::string>> Params;  // NAME, value
};

struct TBVBurstPlan {
  std::vector<std::string> Columns;  // the key columns, for the manifest
  std::string Folder;                // the output folder: the pattern's folder before any {COLUMN}
  std::string Manifest;              // Folder/manifest[-I-of-N].jsonl
  std::vector<TBVKeyJob> Jobs;       // this shard's keys, in the query's order
  size_t AllKeys = 0;                // keys of every shard
  std::vector<std::vector<std::string>> Keys;  // this shard's key values, by job
};

// Fills the pattern for every key ({COLUMN} takes the value made safe, "{{"
// and "}}" stand for braces; columns match without regard to case) and keeps
// this shard's keys. EBVError when the pattern names no such column, a
// parameter's column is not in the keys, or two keys (of any shard) give the
// same file: all found before anything is written.
TBVBurstPlan PlanBurst(const TBVKeys& keys, const std::vector<std::pair<std::string, std::string>>& params,
                       const std::string& pattern, const TBVShard& shard);

// What became of one key.
struct TBVDocResult {
  bool Ok = false;
  std::string Error;
  int Pages = 0;
  // The file written, or for PNG one file a page; with each its size and SHA-256.
  std::vector<std::string> Files;
  std::vector<uint64_t> Bytes;
  std::vector<std::string> Sha256;
  double Seconds = 0;
};

// One run of the report for the job's key: its parameters set, the datasets
// reopened, the file written beside and renamed, then read back for its size
// and hash. Never throws for the run: a failure comes back as the error.
TBVDocResult RenderKey(TBVTemplate& t, const TBVKeyJob& job, const TBVRunOptions& options);

// The manifest of one shard: one JSON line per finished document, written
// with one append each, so a killed process leaves at most a cut last line.
class TBVManifest {
 public:
  // Opens `plan.Manifest`. Without resume it starts empty. With resume, the
  // keys listed done in any manifest*.jsonl of the folder whose files are all
  // there with their sizes are Skipped; this shard's manifest is rewritten
  // (beside and renamed) to keep only its lines for those, so that retried
  // keys are not listed twice.
  TBVManifest(const TBVBurstPlan& plan, bool resume);
  ~TBVManifest();
  TBVManifest(const TBVManifest&) = delete;
  TBVManifest& operator=(const TBVManifest&) = delete;

  bool Skipped(size_t job) const { return fSkip.count(job) != 0; }
  size_t SkippedCount() const { return fSkip.size(); }
  void Append(size_t job, const TBVDocResult& result);
  // Flushes to the disk (fsync), at the end of a batch.
  void Sync();

 private:
  const TBVBurstPlan& fPlan;
  int fFd = -1;
  std::set<size_t> fSkip;
};

// The wire between a burst and its worker processes: one JSON line each way.
std::string EncodeJob(size_t id, const TBVKeyJob& job);
bool DecodeJob(const std::string& line, size_t& id, TBVKeyJob& job);
std::string EncodeResult(size_t id, const TBVDocResult& result);
bool DecodeResult(const std::string& line, size_t& id, TBVDocResult& result);

// A worker's loop: reads jobs from `in`, runs each with RenderKey, writes the
// result to `out`; returns when `in` ends.
void ServeBurstJobs(TBVTemplate& t, const TBVRunOptions& options, int in, int out);

// A worker process seen from its burst: its pid, where its jobs go and where
// its results come from.
struct TBVBurstWorker {
  int Pid = -1;
  int ToFd = -1;
  int FromFd = -1;
};

// Forks `n` worker processes from this one without exec: each child runs
// `serve(in, out)` and exits with what it returns; the parent gets the
// workers for RunBurst. Call it early, while this process has one thread
// and has opened no database: the children then start without loading the
// program again and read their template while this process reads its own.
std::vector<TBVBurstWorker> ForkBurstWorkers(int n, const std::function<int(int in, int out)>& serve);

// Ends workers that no batch took over, and waits for them.
void EndBurstWorkers(std::vector<TBVBurstWorker>& workers);

// Runs the plan's jobs that are not skipped on `workers` processes: the
// `started` ones first (ForkBurstWorkers), then as many as are missing
// started as `workerArgv` with their jobs on fd 3 and results to fd 4 (see
// ServeBurstJobs); or in this process with `t` when `workers` is 1.
// `done(job, result)` is called on this thread for each finished job, in
// the order they finish; it returns false to stop handing out new ones. A
// worker that dies fails its job and is replaced. Workers in `started` are
// always ended and waited for.
void RunBurst(TBVTemplate& t, const TBVRunOptions& options, const TBVBurstPlan& plan, const TBVManifest& manifest,
              int workers, const std::vector<std::string>& workerArgv,
              const std::function<bool(size_t, const TBVDocResult&)>& done,
              std::vector<TBVBurstWorker> started = {});
