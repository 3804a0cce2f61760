#include <brevia/output/pagesearch.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <climits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <brevia/output/pagestore.h>
#include <brevia/component/font.h>
#include <brevia/graphics/fonts.h>

#include "platform/metafile/emfrecords.h"
#include "platform/metafile/emfwalker.h"
#include "platform/sysutils/strutils.h"

namespace {
bool IsAscii(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// The answer for one wide text record: found, not found, or "decode it" when
// it holds characters beyond ASCII, whose upper case (ß is SS) only the full
// mapping knows.
enum class TQuick { Found, Absent, Decode };

TQuick QuickFind(const TEmfRecord& rec, const std::string& pattern, bool matchCase) {
  TEmfReader r = rec.Reader();
  const uint32_t n = r.U32At(44), off = r.U32At(48);
  if (!r.Ok() || (n > 0 && !r.Has(off, n, 2))) return TQuick::Decode;  // the decoder names the damage
  const uint8_t* p = rec.Data + off;
  for (uint32_t i = 0; i < n; ++i)
    if (p[2 * i + 1] != 0 || p[2 * i] >= 0x80) return TQuick::Decode;
  const size_t m = pattern.size();
  for (size_t i = 0; i + m <= n; ++i) {
    size_t j = 0;
    while (j < m) {
      const char16_t c = p[2 * (i + j)];
      if ((matchCase ? c : Upper(c)) != static_cast<unsigned char>(pattern[j])) break;
      ++j;
    }
    if (j == m) return TQuick::Found;
  }
  return TQuick::Absent;
}

bool SlowFind(const std::string& pattern, const std::vector<uint8_t>& page, bool matchCase) {
  // Each text record is decoded by itself, in the charset in force for it,
  // so whole characters are compared and nothing matches by accident.
  for (const TEmfTextRun& run : ExtractTextRuns(page)) {
    const std::string s = matchCase ? run.Text : AnsiUpperCase(run.Text);
    if (s.find(pattern) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

bool PageContainsText(const std::string& text, const std::vector<uint8_t>& page, bool matchCase) {
  if (text.empty()) return false;
  const std::string pattern = matchCase ? text : AnsiUpperCase(text);
  if (!IsAscii(pattern)) return SlowFind(pattern, page, matchCase);
  // Reports write their text as plain ASCII in wide records nearly always:
  // those are compared where they lie, without decoding a string.
  for (const TEmfRecord& rec : EnumerateRecords(page)) {
    if (rec.Type == EMR_EXTTEXTOUTA) return SlowFind(pattern, page, matchCase);  // its charset needs the fonts
    if (rec.Type != EMR_EXTTEXTOUTW) continue;
    switch (QuickFind(rec, pattern, matchCase)) {
      case TQuick::Found:
        return true;
      case TQuick::Absent:
        break;
      case TQuick::Decode: {
        TEmfText t;
        if (!DecodeTextRecord(rec, DEFAULT_CHARSET, t)) break;
        if ((matchCase ? t.Text : AnsiUpperCase(t.Text)).find(pattern) != std::string::npos) return true;
        break;
      }
    }
  }
  return false;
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
    double left = run.Reference.X, top = run.Reference.Y;
    switch (run.TextAlign & TA_HORZMASK) {
      case TA_CENTER:
        left -= whole / 2;
        break;
      case TA_RIGHT:
        left -= whole;
        break;
      default:
        break;
    }
    if ((run.TextAlign & TA_VERTMASK) == TA_BASELINE)
      top -= metrics.Ascent();
    else if ((run.TextAlign & TA_VERTMASK) == TA_BOTTOM)
      top -= metrics.Height();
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
