#include <brevia/output/pagesearch.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <climits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <brevia/metafile/metafile.h>
#include <brevia/output/pagestore.h>
#include <brevia/component/font.h>
#include <brevia/graphics/fonts.h>
#include <brevia/graphics/graphics.h>

#include "platform/sysutils/strutils.h"

bool PageContainsText(const std::string& text, const std::vector<uint8_t>& page, bool matchCase) {
  return EmfContainsText(page, text, matchCase);
}

std::vector<TRect> FindTextAreas(const std::string& text, const std::vector<uint8_t>& page, bool matchCase) {
  std::vector<TRect> areas;
  if (text.empty()) return areas;
  const std::string pattern = matchCase ? text : AnsiUpperCase(text);
  for (const TEmfTextRun& run : ExtractTextRuns(page)) {
    const std::string s = matchCase ? run.Text : AnsiUpperCase(run.Text);
    size_t at = s.find(pattern);
    if (at == std::string::npos) continue;
    TFont font;
    if (!run.FontName.empty()) font.SetName(run.FontName);
    if (run.FontHeight != 0) font.SetHeight(run.FontHeight);
    const TFontMetrics metrics(font);
    const double whole = metrics.WidthF(run.Text);
    // Placed as the canvases placed the text when they drew it.
    const TTextPlacement placed =
        PlaceText(run.Reference.X, run.Reference.Y, run.TextAlign, whole, metrics.Ascent(), metrics.Descent());
    const double left = placed.Left, top = placed.Baseline - placed.Ascent;
    // Upper case may change a text's length (ß is SS): then its offsets
    // are not the original's, and the whole record is marked.
    const bool sameOffsets = s.size() == run.Text.size();
    for (; at != std::string::npos; at = s.find(pattern, at + pattern.size())) {
      double from = left, to = left + whole;
      if (sameOffsets) {
        from = left + metrics.WidthF(run.Text.substr(0, at));
        to = from + metrics.WidthF(run.Text.substr(at, pattern.size()));
      }
      // A damaged page may place its text anywhere: kept within int.
      auto px = [](double v) { return static_cast<int>(std::clamp(v, -1e9, 1e9)); };
      areas.push_back(TRect{px(std::floor(from)), px(std::floor(top)), px(std::ceil(to)),
                            px(std::ceil(top + metrics.Height()))});
    }
  }
  return areas;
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
