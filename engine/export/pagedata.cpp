/*
 * Prepares stored pages for the document exporters: loads a page, reads its recorded value marks,
 * and when it has none, rebuilds values from the text drawn in its metafile. TTextCollector walks
 * the metafile's text records and maps each reference point through the world and page transforms
 * into page units. Also holds a chunked whole-file writer and the raw text form of date and time
 * values.
 */
#include "engine/export/pagedata.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <brevia/classes/stream.h>
#include <brevia/expr/errors.h>
#include <brevia/output/pagestore.h>
#include <brevia/sysutils/datetime.h>
#include "engine/output/storedpage.h"
#include "platform/metafile/emfwalker.h"

namespace {

class TTextCollector : public TEmfWalker {
 public:
  using TEmfWalker::TEmfWalker;
  std::vector<TPageTextRun> Runs;

 protected:
  void OnRecord(const TEmfRecord& rec, TEmfReader&) override {
    if (rec.Type != EMR_EXTTEXTOUTW && rec.Type != EMR_EXTTEXTOUTA) return;
    TEmfText t;
    if (!DecodeTextRecord(rec, DC().Font.Charset, t) || t.Text.empty()) return;
    const TXForm m = DC().World.Then(Mapping());
    TPageTextRun run;
    run.X = m.MapX(t.Reference.X, t.Reference.Y);
    run.Y = m.MapY(t.Reference.X, t.Reference.Y);
    run.Align = DC().TextAlign;
    // The font height is scaled by the length of the transform's y column, so scaled or rotated
    // text keeps its drawn height.
    run.Height = std::abs(DC().Font.Height * std::hypot(m.eM21, m.eM22));
    run.FontName = DC().Font.Name;
    run.Style = DC().Font.Style;
    run.Color = DC().TextColor;
    run.Text = std::move(t.Text);
    Runs.push_back(std::move(run));
  }
};

}  // namespace

std::vector<TPageTextRun> PageTextRuns(const TMetafile& page) {
  TTextCollector walker(page.Bytes().data(), page.Bytes().size());
  walker.Walk();
  return std::move(walker.Runs);
}

TExportPage ReadExportPage(TBVPageList& pages, int n) {
  TExportPage page;
  page.Number = n;
  page.Picture = LoadStoredPage(pages, n);
  page.Marks = ReadPageMarks(page.Picture.Bytes());
  // Any value or band mark counts as recorded, and such a page is used as stored.
  page.Recorded = !page.Marks.Values.empty() || !page.Marks.Bands.empty();
  if (page.Recorded) return page;
  for (const TPageTextRun& run : PageTextRuns(page.Picture)) {
    // The width is a guess from the font; it places the text on a grid, no more.
    const double width = run.Height * 0.55 * static_cast<double>(run.Text.size());
    double left = run.X;
    // TA_CENTER shares its bits with TA_RIGHT, so it is tested whole and first; TA_BASELINE
    // likewise contains TA_BOTTOM.
    if ((run.Align & TA_CENTER) == TA_CENTER)
      left -= width / 2;
    else if (run.Align & TA_RIGHT)
      left -= width;
    double top = run.Y;
    if ((run.Align & TA_BASELINE) == TA_BASELINE)
      top -= run.Height * 0.8;
    else if (run.Align & TA_BOTTOM)
      top -= run.Height;
    TBVPageValue v;
    v.Area = TRect{static_cast<int>(std::lround(left)), static_cast<int>(std::lround(top)),
                   static_cast<int>(std::lround(left + width)), static_cast<int>(std::lround(top + run.Height))};
    v.Value = run.Text;
    v.Alignment = (run.Align & TA_CENTER) == TA_CENTER ? 2 : (run.Align & TA_RIGHT) ? 1 : 0;
    v.FontStyle = run.Style;
    // Pixels to points: a run 16 high gives round(16 * 72 / 96) = 12, and the size never drops
    // below 1.
    v.FontSize = std::max(1, static_cast<int>(std::lround(run.Height * 72 / 96)));
    v.FontColor = static_cast<uint32_t>(run.Color);
    v.FontName = run.FontName;
    page.Marks.Values.push_back(std::move(v));
  }
  return page;
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  // Written in pieces of at most 64 KiB.
  WriteStreamBeside(path, [&](TStream& out) {
    for (size_t at = 0; at < bytes.size(); at += 1 << 16)
      out.WriteBuffer(bytes.data() + at, static_cast<int64_t>(std::min<size_t>(bytes.size() - at, 1 << 16)));
  });
}

std::string RawValueText(const TBVPageValue& v) {
  if (v.Kind != vkDate && v.Kind != vkTime) return v.Value;
  char* end = nullptr;
  const double d = std::strtod(v.Value.c_str(), &end);
  if (end == v.Value.c_str()) return v.Value;
  if (v.Kind == vkTime) return FormatDateTime("hh:nn:ss", d);
  // A whole number is a plain date; a fraction such as .5 adds the time after a T.
  return FormatDateTime(d == std::floor(d) ? "yyyy-mm-dd" : "yyyy-mm-dd\"T\"hh:nn:ss", d);
}
