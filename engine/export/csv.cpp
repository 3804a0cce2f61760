// CSV (RFC 4180, UTF-8): a line a printed detail band, its values left to
// right, under a header line made from the column header's labels.
#include <algorithm>

#include <brevia/classes/stream.h>
#include <brevia/expr/errors.h>
#include <brevia/export/export.h>
#include <brevia/output/pagestore.h>
#include "engine/export/pagedata.h"

namespace {

void Field(std::string& out, const std::string& text, char separator) {
  if (text.find_first_of(std::string{separator, '"', '\r', '\n'}) == std::string::npos) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// The values of one printed band, left to right (top to bottom where they share a left side).
void Line(std::string& out, std::vector<const TBVPageValue*> values, const TBVExportOptions& options) {
  std::stable_sort(values.begin(), values.end(), [](const TBVPageValue* a, const TBVPageValue* b) {
    return a->Area.Left != b->Area.Left ? a->Area.Left < b->Area.Left : a->Area.Top < b->Area.Top;
  });
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += options.CsvSeparator;
    Field(out, options.CsvRaw ? RawValueText(*values[i]) : values[i]->Shown(), options.CsvSeparator);
  }
  out += "\r\n";
}

}  // namespace

void ExportPagesToCsv(TBVPageList& pages, const std::string& path, const TBVExportOptions& options) {
  if (options.CsvSeparator == '"' || options.CsvSeparator == '\r' || options.CsvSeparator == '\n' ||
      options.CsvSeparator == 0)
    throw EBVExportError("The CSV separator cannot be a quote, a line break or nothing");
  WriteStreamBeside(path, [&](TStream& out) {
  std::string body;
  bool headerDone = false;
  auto flush = [&] {
    out.WriteBuffer(body.data(), static_cast<int64_t>(body.size()));
    body.clear();
  };
  for (int n = 1; n <= pages.PageTotal(); ++n) {
    flush();
    const TExportPage page = ReadExportPage(pages, n);
    const TBVPageMarks& marks = page.Marks;
    if (!page.Recorded) {
      // No bands known: a line for each line of text on the page.
      std::vector<const TBVPageValue*> values;
      for (const TBVPageValue& v : marks.Values) values.push_back(&v);
      std::stable_sort(values.begin(), values.end(),
                       [](const TBVPageValue* a, const TBVPageValue* b) { return a->Area.Top < b->Area.Top; });
      for (size_t i = 0; i < values.size();) {
        size_t end = i;
        while (end < values.size() && values[end]->Area.Top - values[i]->Area.Top <= 3) ++end;
        Line(body,
             std::vector<const TBVPageValue*>(values.begin() + static_cast<std::ptrdiff_t>(i),
                                              values.begin() + static_cast<std::ptrdiff_t>(end)),
             options);
        i = end;
      }
      continue;
    }
    // Values gathered by the band they were printed in.
    std::vector<std::vector<const TBVPageValue*>> bands(marks.Bands.size());
    for (const TBVPageValue& v : marks.Values)
      if (v.Band >= 0) bands[static_cast<size_t>(v.Band)].push_back(&v);
    for (size_t b = 0; b < bands.size(); ++b) {
      if (bands[b].empty()) continue;
      if (marks.Bands[b].Type == kBandColumnHeader && !headerDone) {
        TBVExportOptions shown = options;
        shown.CsvRaw = false;
        Line(body, bands[b], shown);
        headerDone = true;
      } else if (marks.Bands[b].Type == kBandDetail) {
        Line(body, bands[b], options);
      }
    }
  }
  flush();
  });
}
