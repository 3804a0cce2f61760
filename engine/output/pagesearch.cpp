#include <brevia/output/pagesearch.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <brevia/metafile/metafile.h>
#include <brevia/output/pagestore.h>

bool PageContainsText(const std::string& text, const std::vector<uint8_t>& page, bool matchCase) {
  return EmfContainsText(page, text, matchCase);
}

TBVSearchHits SearchPages(TBVPageList& pages, const std::string& text, bool matchCase) {
  const int total = pages.PageTotal();
  std::vector<uint8_t> hit(static_cast<size_t>(total) + 1, 0);  // one element per page: no two threads share one
  std::atomic<int> next{1};
  std::atomic<int> failed{INT_MAX};  // the first page that could not be read
  std::mutex errorLock;
  std::exception_ptr error;
  auto work = [&] {
    for (int n = next++; n <= total && n < failed; n = next++) {
      try {
        std::optional<std::vector<uint8_t>> page = pages.GetPage(n);
        if (!page) throw EReportFileError("Report file damaged: page " + std::to_string(n) + " not found");
        hit[static_cast<size_t>(n)] = PageContainsText(text, *page, matchCase);
      } catch (...) {
        std::lock_guard guard(errorLock);
        if (n < failed) {
          failed = n;
          error = std::current_exception();
        }
      }
    }
  };
  const int helpers = std::min(static_cast<int>(std::thread::hardware_concurrency()), total) - 1;
  std::vector<std::thread> threads;
  for (int i = 0; i < helpers; ++i) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: fewer do the same work
    }
  }
  work();
  for (std::thread& t : threads) t.join();
  TBVSearchHits result;
  for (int n = 1; n <= total && n < failed; ++n)
    if (hit[static_cast<size_t>(n)]) result.Pages.push_back(n);
  result.Error = error;
  return result;
}
