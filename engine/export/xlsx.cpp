// XLSX through libxlsxwriter: the recorded values on a grid made from the
// controls' edges, typed where they are numbers, dates or booleans.
#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <tuple>

#include <brevia/classes/stream.h>
#include <brevia/component/font.h>
#include <brevia/expr/errors.h>
#include <brevia/export/export.h>
#include <brevia/output/pagestore.h>
#include "engine/export/pagedata.h"

namespace {

// Edges closer than this (pixels at 96 ppi) are one column edge, rows whose
// tops are closer one row: controls placed by hand are rarely exact.
constexpr int kSnap = 4;

struct TWorkbookClose {
  void operator()(lxw_workbook* wb) const {
    if (wb) workbook_close(wb);
  }
};

// A spreadsheet number format from a display mask. Float masks are written
// as spreadsheets write theirs; date masks differ in the minutes (n) and
// the short forms.
std::string NumberFormat(const TBVPageValue& v) {
  const std::string& mask = v.Mask;
  switch (v.Kind) {
    case vkNumber:
    case vkCurrency:
      if (mask.empty()) return v.Kind == vkCurrency ? "#,##0.00" : "";
      if (mask.find('%') != std::string::npos && mask.find_first_of("0#") == std::string::npos) return "#,##0.00";
      return mask;
    case vkDate:
    case vkTime: {
      if (mask.empty() || mask == "c") {
        if (v.Kind == vkTime) return "hh:mm:ss";
        const double d = std::strtod(v.Value.c_str(), nullptr);
        return d == std::floor(d) ? "yyyy-mm-dd" : "yyyy-mm-dd hh:mm:ss";
      }
      std::string out;
      char quote = 0;
      for (size_t i = 0; i < mask.size(); ++i) {
        const char c = mask[i];
        if (quote) {
          if (c == quote) quote = 0;
          out += c == '\'' ? '"' : c;
          continue;
        }
        if (c == '"' || c == '\'') {
          quote = c;
          out += '"';
        } else if (c == 'n' || c == 'N') {
          out += 'm';
        } else if (c == 'z' || c == 'Z') {
          out += '0';
        } else if (mask.compare(i, 4, "ampm") == 0) {
          out += "AM/PM";
          i += 3;
        } else if (c == '/' && (mask.compare(i, 3, "/pm") == 0 || mask.compare(i, 2, "/p") == 0)) {
          out += '/';
        } else if (c == '/') {
          out += "/";
        } else {
          out += c;
        }
      }
      return out;
    }
    default:
      return "";
  }
}

uint32_t RgbOf(uint32_t color) {
  const uint32_t c = static_cast<uint32_t>(ColorToRGB(static_cast<TColor>(color)));
  // TColor keeps red in the low byte.
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

struct TFormatKey {
  std::string Font, NumFormat;
  int Size;
  uint32_t Color, Back;
  uint8_t Style, Align, Frame;
  bool Wrap;
  auto Tie() const { return std::tie(Font, NumFormat, Size, Color, Back, Style, Align, Frame, Wrap); }
  bool operator<(const TFormatKey& o) const { return Tie() < o.Tie(); }
};

class TXlsxWriter {
 public:
  TXlsxWriter(const std::string& path, const TBVExportOptions& options) : fOptions(options) {
    lxw_workbook_options opt{};
    // Rows go to the file as they are written: a million rows take no more
    // memory than one.
    opt.constant_memory = LXW_TRUE;
    fWb.reset(workbook_new_opt(path.c_str(), &opt));
    if (!fWb) throw EBVExportError("Cannot write \"" + path + "\"");
  }

  // Page header and footer values that are left out: all but the first
  // page's header and the last page's footer, unless they repeat.
  bool Keep(const TExportPage& p, const TBVPageValue& v, int total) const {
    if (fOptions.RepeatPageBands || fOptions.SheetPerPage) return true;
    const int band = ValueBandType(p.Marks, v);
    return !((band == kBandPageHeader && p.Number > 1) || (band == kBandPageFooter && p.Number < total));
  }

  void Write(TBVPageList& pages) {
    const int total = pages.PageTotal();
    if (fOptions.SheetPerPage) {
      for (int n = 1; n <= total; ++n) {
        const TExportPage p = ReadExportPage(pages, n);
        std::vector<int> edges;
        for (const TBVPageValue& v : p.Marks.Values) AddEdges(edges, v);
        lxw_worksheet* ws = NewSheet("Page " + std::to_string(n), Snapped(std::move(edges)));
        lxw_row_t row = 0;
        WritePage(ws, p, total, row);
      }
      return;
    }
    // The columns come from every page; the rows are then written page by
    // page, so memory stays that of one page however long the report.
    // Right sides come from the detail rows when there are any: a title or
    // a footer as wide as it likes then spans columns instead of making them.
    std::vector<int> edges, detailRights, otherRights;
    int rightmost = 0;
    for (int n = 1; n <= total; ++n) {
      const TExportPage p = ReadExportPage(pages, n);
      for (const TBVPageValue& v : p.Marks.Values) {
        if (!Keep(p, v, total)) continue;
        const int right = std::max(v.Area.Right, v.Area.Left + 1);
        edges.push_back(v.Area.Left);
        (ValueBandType(p.Marks, v) == kBandDetail ? detailRights : otherRights).push_back(right);
        rightmost = std::max(rightmost, right);
      }
      if (edges.size() > 1 << 16) edges = Snapped(std::move(edges));
      if (detailRights.size() > 1 << 16) detailRights = Snapped(std::move(detailRights));
      if (otherRights.size() > 1 << 16) otherRights = Snapped(std::move(otherRights));
    }
    const std::vector<int>& rights = detailRights.empty() ? otherRights : detailRights;
    edges.insert(edges.end(), rights.begin(), rights.end());
    edges.push_back(rightmost);
    fEdges = Snapped(std::move(edges));
    lxw_worksheet* ws = NewSheet("Report", fEdges);
    lxw_row_t row = 0;
    for (int n = 1; n <= total; ++n) WritePage(ws, ReadExportPage(pages, n), total, row);
  }

  void Close(const std::string& shownPath) {
    const lxw_error e = workbook_close(fWb.release());
    if (e != LXW_NO_ERROR)
      throw EBVExportError("Cannot write \"" + shownPath + "\": " + lxw_strerror(e));
  }

 private:
  lxw_format* Format(const TBVPageValue& v, bool wrap) {
    const TFormatKey key{v.FontName, NumberFormat(v),   v.FontSize, v.FontColor, v.Back,
                         v.FontStyle, v.Alignment, v.Frame, wrap};
    auto it = fFormats.find(key);
    if (it != fFormats.end()) return it->second;
    lxw_format* f = workbook_add_format(fWb.get());
    if (!key.Font.empty()) format_set_font_name(f, key.Font.c_str());
    if (key.Size > 0) format_set_font_size(f, key.Size);
    if (key.Style & FontStyleBit(fsBold)) format_set_bold(f);
    if (key.Style & FontStyleBit(fsItalic)) format_set_italic(f);
    if (key.Style & FontStyleBit(fsUnderline)) format_set_underline(f, LXW_UNDERLINE_SINGLE);
    if (key.Style & FontStyleBit(fsStrikeOut)) format_set_font_strikeout(f);
    const uint32_t color = RgbOf(key.Color);
    if (color != 0) format_set_font_color(f, color);
    if (key.Back != static_cast<uint32_t>(clNone)) {
      const uint32_t back = RgbOf(key.Back);
      // White is the sheet's own colour: left out, so the grid shows.
      if (back != 0xFFFFFF) {
        format_set_pattern(f, LXW_PATTERN_SOLID);
        format_set_bg_color(f, back);
      }
    }
    format_set_align(f, key.Align == 1 ? LXW_ALIGN_RIGHT : key.Align == 2 ? LXW_ALIGN_CENTER : LXW_ALIGN_LEFT);
    format_set_align(f, LXW_ALIGN_VERTICAL_TOP);
    if (key.Frame & 1) format_set_top(f, LXW_BORDER_THIN);
    if (key.Frame & 2) format_set_bottom(f, LXW_BORDER_THIN);
    if (key.Frame & 4) format_set_left(f, LXW_BORDER_THIN);
    if (key.Frame & 8) format_set_right(f, LXW_BORDER_THIN);
    if (!key.NumFormat.empty()) format_set_num_format(f, key.NumFormat.c_str());
    if (wrap) format_set_text_wrap(f);
    fFormats.emplace(key, f);
    return f;
  }

  static void AddEdges(std::vector<int>& edges, const TBVPageValue& v) {
    edges.push_back(v.Area.Left);
    edges.push_back(std::max(v.Area.Right, v.Area.Left + 1));
  }

  // Column edges: sides closer than the snap are one.
  static std::vector<int> Snapped(std::vector<int> all) {
    std::sort(all.begin(), all.end());
    std::vector<int> edges;
    for (int e : all)
      if (edges.empty() || e - edges.back() > kSnap) edges.push_back(e);
    return edges;
  }

  static int EdgeIndex(const std::vector<int>& edges, int x) {
    // The last edge at or before x + kSnap.
    auto it = std::upper_bound(edges.begin(), edges.end(), x + kSnap);
    return it == edges.begin() ? 0 : static_cast<int>(it - edges.begin()) - 1;
  }

  lxw_worksheet* NewSheet(const std::string& name, std::vector<int> edges) {
    lxw_worksheet* ws = workbook_add_worksheet(fWb.get(), name.c_str());
    if (!ws) throw EBVExportError("Cannot add worksheet \"" + name + "\"");
    for (int c = 0; c + 1 < static_cast<int>(edges.size()); ++c)
      worksheet_set_column_pixels(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                  static_cast<uint32_t>(edges[static_cast<size_t>(c) + 1] - edges[static_cast<size_t>(c)]),
                                  nullptr);
    fEdges = std::move(edges);
    fUsed.assign(static_cast<size_t>(std::max<int>(1, static_cast<int>(fEdges.size()) - 1)), 0);
    return ws;
  }

  void WritePage(lxw_worksheet* ws, const TExportPage& page, int total, lxw_row_t& row) {
    std::vector<const TBVPageValue*> sorted;
    for (const TBVPageValue& v : page.Marks.Values)
      if (Keep(page, v, total)) sorted.push_back(&v);
    std::stable_sort(sorted.begin(), sorted.end(), [](const TBVPageValue* a, const TBVPageValue* b) {
      return a->Area.Top != b->Area.Top ? a->Area.Top < b->Area.Top : a->Area.Left < b->Area.Left;
    });
    size_t i = 0;
    while (i < sorted.size()) {
      // One row: the values whose tops lie within the snap of the first.
      const int top = sorted[i]->Area.Top;
      size_t end = i;
      int height = 0;
      while (end < sorted.size() && sorted[end]->Area.Top - top <= kSnap) {
        height = std::max(height, sorted[end]->Area.Bottom - sorted[end]->Area.Top);
        ++end;
      }
      std::fill(fUsed.begin(), fUsed.end(), 0);
      std::sort(sorted.begin() + static_cast<std::ptrdiff_t>(i), sorted.begin() + static_cast<std::ptrdiff_t>(end),
                [](const TBVPageValue* a, const TBVPageValue* b) { return a->Area.Left < b->Area.Left; });
      bool multiLine = false;
      for (size_t k = i; k < end; ++k) multiLine |= Cell(ws, row, *sorted[k]);
      if (multiLine || height > 24)
        worksheet_set_row_pixels(ws, row, static_cast<uint32_t>(std::clamp(height, 1, 400)), nullptr);
      ++row;
      i = end;
    }
  }

  // Writes one value; true when it holds several lines.
  bool Cell(lxw_worksheet* ws, lxw_row_t row, const TBVPageValue& v) {
    const std::vector<int>& edges = fEdges;
    std::vector<char>& used = fUsed;
    const int columns = static_cast<int>(used.size());
    int first = std::min(EdgeIndex(edges, v.Area.Left), columns - 1);
    int last = std::clamp(EdgeIndex(edges, v.Area.Right) - 1, first, columns - 1);
    // Two values in one cell: the later goes to the next free one.
    while (first < columns && used[static_cast<size_t>(first)]) ++first;
    if (first >= columns) return false;
    last = std::max(first, last);
    for (int c = first + 1; c <= last; ++c)
      if (used[static_cast<size_t>(c)]) {
        last = c - 1;
        break;
      }
    for (int c = first; c <= last; ++c) used[static_cast<size_t>(c)] = 1;

    const bool multiLine = v.Kind == vkText && v.Value.find('\n') != std::string::npos;
    lxw_format* f = Format(v, multiLine);
    const auto col = static_cast<lxw_col_t>(first);
    if (last > first) worksheet_merge_range(ws, row, col, row, static_cast<lxw_col_t>(last), "", f);
    char* end = nullptr;
    const double number = std::strtod(v.Value.c_str(), &end);
    const bool numeric = !v.Value.empty() && end && *end == 0 && std::isfinite(number);
    switch (v.Kind) {
      case vkNumber:
      case vkCurrency:
      case vkTime:
        if (numeric) {
          worksheet_write_number(ws, row, col, number, f);
          return false;
        }
        break;
      case vkDate:
        // Spreadsheets count from 1 Jan 1900 and skip its false 29 Feb:
        // earlier days are written as text.
        if (numeric && number >= 61) {
          worksheet_write_number(ws, row, col, number, f);
          return false;
        }
        break;
      case vkBoolean:
        worksheet_write_boolean(ws, row, col, v.Value == "1", f);
        return false;
      default:
        break;
    }
    // Text is always a string, whatever it starts with.
    const std::string& text = v.Kind == vkText ? v.Value : v.Shown();
    if (!text.empty()) worksheet_write_string(ws, row, col, text.c_str(), f);
    else if (last == first) worksheet_write_blank(ws, row, col, f);
    return multiLine;
  }

  TBVExportOptions fOptions;
  std::unique_ptr<lxw_workbook, TWorkbookClose> fWb;
  std::map<TFormatKey, lxw_format*> fFormats;
  std::vector<int> fEdges;  // of the sheet being written
  std::vector<char> fUsed;  // the cells of the row being written that hold a value
};

}  // namespace

void ExportPagesToXlsx(TBVPageList& pages, const std::string& path, const TBVExportOptions& options) {
  if (pages.PageTotal() < 1) throw EBVExportError("No pages to write to \"" + path + "\"");
  WriteFileBeside(path, [&](const std::string& tmp) {
    TXlsxWriter writer(tmp, options);
    writer.Write(pages);
    writer.Close(path);
  });
}
