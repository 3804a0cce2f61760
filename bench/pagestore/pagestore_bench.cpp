// Page store benchmarks, run by hand (`search` alone runs only the search):
//   cmake -S . -B build-output -G Ninja -DBREVIA_BENCH=ON
//   cmake --build build-output --target bench_pagestore
//   build-output/bench/pagestore/bench_pagestore
// Pages are typical report pages: EMF pictures of 40 text records, about 4 KB.
// Times are the thread's CPU time, which other work on a busy machine
// disturbs far less than wall time; the wall time is shown beside them.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <QGuiApplication>

#include "engine/output/compress.h"
#include <brevia/output/pagesearch.h>
#include <brevia/output/pagestore.h>
#include "platform/metafile/emfrecords.h"
#include "platform/metafile/emfwalker.h"
#include "platform/sysutils/strutils.h"
#include "tests/engine/output/emfpage.h"
#include "tests/engine/output/logopage.h"
#include "engine/output/pagestream.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Stamp {
  double cpu, wall;
};

Stamp Now() {
  timespec c, w;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c);
  clock_gettime(CLOCK_MONOTONIC, &w);
  return {c.tv_sec + c.tv_nsec * 1e-9, w.tv_sec + w.tv_nsec * 1e-9};
}

// CPU seconds since `since`; the wall seconds go to `wall` if given.
double Seconds(const Stamp& since, double* wall = nullptr) {
  Stamp now = Now();
  if (wall) *wall = now.wall - since.wall;
  return now.cpu - since.cpu;
}

// Peak and current resident memory of the process, in KiB.
long StatusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  return -1;
}

std::vector<Bytes> TypicalPages(int count) {
  std::vector<Bytes> pages;
  for (int i = 0; i < count; ++i) pages.push_back(emfpage::TextPage(40, static_cast<uint32_t>(i + 1)));
  return pages;
}

void PeakMemory() {
  const int kPages = 100000;
  Bytes page = emfpage::TextPage(40, 1);
  long before = StatusKiB("VmHWM:");
  {
    TBVPageList list;
    list.SetStream(std::make_unique<TBVStream>());
    for (int i = 0; i < kPages; ++i) list.AddPage(page);
    list.WriteHeader();
    long after = StatusKiB("VmHWM:");
    std::printf("peak memory, %d pages (%.0f MB stream in %s): peak RSS grew by %ld KiB "
                "(MemoryLimit %lld KiB + one page %zu B + record index %zu KiB)\n",
                kPages, static_cast<double>(list.Stream()->Size()) / 1e6,
                list.Stream()->InMemory() ? "memory" : "a temporary file", after - before,
                static_cast<long long>(TBVStream::DefaultMemoryLimit / 1024), page.size(),
                kPages * sizeof(uint32_t) / 1024);
  }
}

void AddPages(bool compression, const std::vector<Bytes>& pages, int count) {
  TBVPageList list;
  list.SetStream(std::make_unique<TBVStream>());
  list.SetCompression(compression);
  size_t raw = 0;
  auto start = Now();
  for (int i = 0; i < count; ++i) {
    const Bytes& p = pages[static_cast<size_t>(i) % pages.size()];
    list.AddPage(p);
    raw += p.size();
  }
  list.WriteHeader();
  double wall;
  double s = Seconds(start, &wall);
  std::printf("AddPage %s: %d pages in %.3f s CPU (%.3f s wall) = %.0f pages/s; stream %.1f MB, %.3f of the "
              "pictures' %.1f MB\n",
              compression ? "compressed  " : "uncompressed", count, s, wall, count / s,
              static_cast<double>(list.Stream()->Size()) / 1e6,
              static_cast<double>(list.Stream()->Size()) / static_cast<double>(raw), static_cast<double>(raw) / 1e6);
}

void Coder(const std::vector<Bytes>& pages) {
  Bytes data;
  while (data.size() < 40u << 20)
    for (const Bytes& p : pages) data.insert(data.end(), p.begin(), p.end());
  // Page by page, as the store codes them (a fresh tree per page).
  std::vector<Bytes> coded;
  coded.reserve(pages.size());
  auto start = Now();
  size_t in = 0, out = 0;
  for (size_t off = 0; off + pages[0].size() <= data.size(); off += pages[0].size()) {
    coded.push_back(TBVCompress::EncodeAll(std::span<const uint8_t>(data.data() + off, pages[0].size())));
    in += pages[0].size();
    out += coded.back().size();
  }
  double encWall;
  double enc = Seconds(start, &encWall);
  Bytes back;
  start = Now();
  size_t decoded = 0;
  for (const Bytes& c : coded) {
    if (!TBVCompress::DecodeAll(c, pages[0].size(), back)) std::printf("decode failed\n");
    decoded += back.size();
  }
  double decWall;
  double dec = Seconds(start, &decWall);
  std::printf("coder, %zu pages of %zu B: encode %.1f MB/s (wall %.1f), decode %.1f MB/s (wall %.1f), "
              "of uncompressed bytes; ratio %.3f\n",
              coded.size(), pages[0].size(), static_cast<double>(in) / enc / 1e6,
              static_cast<double>(in) / encWall / 1e6, static_cast<double>(decoded) / dec / 1e6,
              static_cast<double>(decoded) / decWall / 1e6, static_cast<double>(out) / static_cast<double>(in));
}

void RandomAccess(bool compression, const std::vector<Bytes>& pages) {
  const int kPages = 10000;
  std::string file = (std::filesystem::temp_directory_path() / ("bench_pagestore." + std::to_string(::getpid()) + ".bvp")).string();
  {
    TBVPageList list;
    list.SetStream(std::make_unique<TBVStream>());
    list.SetCompression(compression);
    for (int i = 0; i < kPages; ++i) list.AddPage(pages[static_cast<size_t>(i) % pages.size()]);
    list.WriteHeader();
    auto t = Now();
    list.GetPage(1);
    double first = Seconds(t);
    t = Now();
    list.GetPage(9000);
    double jump = Seconds(t);
    std::printf("GetPage %s, store being written: page 1 %.1f us, then page 9000 %.1f us\n",
                compression ? "compressed  " : "uncompressed", first * 1e6, jump * 1e6);
    list.SaveReportFile(file);
  }
  TBVPageList loaded;
  auto t = Now();
  loaded.LoadReportFile(file);
  double load = Seconds(t);
  t = Now();
  loaded.GetPage(1);
  double first = Seconds(t);
  t = Now();
  loaded.GetPage(9000);
  double jump = Seconds(t);
  std::mt19937 rng(1);
  double worst = 0, total = 0, worstWall = 0;
  const int kReads = 2000;
  for (int k = 0; k < kReads; ++k) {
    int n = 1 + static_cast<int>(rng() % kPages);
    t = Now();
    loaded.GetPage(n);
    double w;
    double s = Seconds(t, &w);
    worst = std::max(worst, s);
    worstWall = std::max(worstWall, w);
    total += s;
  }
  std::printf("GetPage %s, loaded file: load (walks %d records) %.1f ms; page 1 %.1f us, then page 9000 %.1f us; "
              "%d random pages: mean %.1f us, worst %.1f us (wall %.1f us)\n",
              compression ? "compressed  " : "uncompressed", kPages, load * 1e3, first * 1e6, jump * 1e6, kReads,
              total / kReads * 1e6, worst * 1e6, worstWall * 1e6);
  std::filesystem::remove(file);
}

// A search of a 25 000-page report for a word on the last page only, as
// `brevia search` and the preview do it: every page fetched and scanned.
// Beside it, the whole decode of every text record the scan used to do.
void Search(bool compression, const std::vector<Bytes>& pages) {
  constexpr int kCount = 25000;
  TBVPageList list;
  list.SetStream(std::make_unique<TBVStream>());
  list.SetCompression(compression);
  for (int i = 0; i < kCount - 1; ++i) list.AddPage(pages[static_cast<size_t>(i) % pages.size()]);
  list.AddPage(emfpage::TextPage(40, 7, "Quarterly summary"));
  auto run = [&](auto&& matches) {
    int found = 0;
    for (int n = 1; n <= kCount; ++n)
      if (matches(*list.GetPage(n))) ++found;
    return found;
  };
  auto start = Now();
  const int fetched = run([](const Bytes&) { return false; });
  double fetchWall;
  const double fetch = Seconds(start, &fetchWall);
  start = Now();
  const int found = run([&](const Bytes& page) { return PageContainsText("quarterly", page, false); });
  double scanWall;
  const double scan = Seconds(start, &scanWall);
  start = Now();
  const int decoded = run([&](const Bytes& page) {
    for (const TEmfTextRun& r : ExtractTextRuns(page))
      if (AnsiUpperCase(r.Text).find("QUARTERLY") != std::string::npos) return true;
    return false;
  });
  double decodeWall;
  const double decode = Seconds(start, &decodeWall);
  // As the tool and the preview search: SearchPages over all cores, so the
  // wall time is what counts, with the CPU time of all its threads beside it.
  timespec p0, p1;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &p0);
  start = Now();
  const TBVSearchHits hits = SearchPages(list, "quarterly", false);
  double allWall;
  Seconds(start, &allWall);
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &p1);
  const double allCpu = static_cast<double>(p1.tv_sec - p0.tv_sec) + static_cast<double>(p1.tv_nsec - p0.tv_nsec) * 1e-9;
  std::printf("search %s, %d pages: fetching alone %.3f s CPU (%.3f wall); search %.3f s CPU (%.3f wall), "
              "%d page(s) found; decoding every text record instead %.3f s CPU (%.3f wall), %d found%s; "
              "SearchPages on %u cores %.3f s wall (%.3f s CPU in all threads), %zu found\n",
              compression ? "compressed  " : "uncompressed", kCount, fetch, fetchWall, scan, scanWall, found, decode,
              decodeWall, decoded, fetched == 0 ? "" : " (fetch check failed)", std::thread::hardware_concurrency(),
              allWall, allCpu, hits.Pages.size());
}

// A report with a 10.7 KB JPEG logo in its page header against the same
// report without it: the file's size, and what storing and reading pages
// costs for keeping the logo once.
void LogoReport(bool compression, int count) {
  const Bytes& logo = logopage::Logo();
  std::vector<Bytes> with, without;
  for (int n = 1; n <= 20; ++n) {
    with.push_back(logopage::Page(n, logo));
    without.push_back(logopage::Page(n, {}));
  }
  double add[2], get[2];
  int64_t size[2];
  for (int withLogo = 0; withLogo < 2; ++withLogo) {
    const std::vector<Bytes>& pages = withLogo ? with : without;
    TBVPageList list;
    list.SetStream(std::make_unique<TBVStream>());
    list.SetCompression(compression);
    auto start = Now();
    for (int i = 0; i < count; ++i) list.AddPage(pages[static_cast<size_t>(i) % pages.size()]);
    list.WriteHeader();
    add[withLogo] = Seconds(start);
    size[withLogo] = list.Stream()->Size();
    start = Now();
    for (int n = 1; n <= count; ++n) list.GetPage(n);
    get[withLogo] = Seconds(start);
  }
  std::printf("logo report %s, %d pages: %.2f MB without the logo, %.2f MB with it (+%.1f KB, %.3f x; the logo "
              "is %.1f KB, the goal at most +%.1f KB); AddPage %.1f / %.1f us, GetPage %.1f / %.1f us a page "
              "(without / with, CPU)\n",
              compression ? "compressed  " : "uncompressed", count, static_cast<double>(size[0]) / 1e6,
              static_cast<double>(size[1]) / 1e6, static_cast<double>(size[1] - size[0]) / 1e3,
              static_cast<double>(size[1]) / static_cast<double>(size[0]), static_cast<double>(logo.size()) / 1e3,
              (static_cast<double>(size[0]) * 0.01 + static_cast<double>(logo.size())) / 1e3, add[0] / count * 1e6,
              add[1] / count * 1e6, get[0] / count * 1e6, get[1] / count * 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "search") == 0) {
    std::vector<Bytes> pages = TypicalPages(100);
    Search(true, pages);
    return 0;
  }
  PeakMemory();  // first, while the process's peak is still its baseline
  // Recording the logo report's pages measures text.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication qt(argc, argv);
  std::vector<Bytes> pages = TypicalPages(100);
  size_t total = 0;
  for (const Bytes& p : pages) total += p.size();
  std::printf("typical page: %zu bytes on average\n", total / pages.size());
  AddPages(false, pages, 10000);
  AddPages(true, pages, 10000);
  Coder(pages);
  RandomAccess(false, pages);
  RandomAccess(true, pages);
  Search(false, pages);
  Search(true, pages);
  for (int count : {250, 2500}) {
    LogoReport(false, count);
    LogoReport(true, count);
  }
}
