#include <brevia/output/pagemarks.h>

#include <algorithm>
#include <cstring>

#include <brevia/metafile/metafile.h>

namespace {

enum : uint32_t { kMarkLink = 1, kMarkHeading = 2 };
// Identifier, kind and four 32-bit fields come before the text.
constexpr size_t kFixed = 24;

void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t Get32(const std::vector<uint8_t>& b, size_t off) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b[off + static_cast<size_t>(i)]) << (8 * i);
  return v;
}

void Record(TCanvas& canvas, uint32_t kind, const int32_t (&fields)[4], const std::string& text) {
  auto* picture = dynamic_cast<TMetafileCanvas*>(&canvas);
  if (!picture || text.empty()) return;
  std::vector<uint8_t> data;
  data.reserve(kFixed + text.size());
  Put32(data, kBVMarkIdentifier);
  Put32(data, kind);
  for (int32_t f : fields) Put32(data, static_cast<uint32_t>(f));
  data.insert(data.end(), text.begin(), text.end());
  picture->Comment(data);
}

}  // namespace

void RecordPageLink(TCanvas& canvas, const TRect& area, const std::string& url) {
  Record(canvas, kMarkLink, {area.Left, area.Top, area.Right, area.Bottom}, url);
}

void RecordPageHeading(TCanvas& canvas, int level, TPoint position, const std::string& title) {
  Record(canvas, kMarkHeading, {std::max(0, level), position.X, position.Y, 0}, title);
}

TBVPageMarks ReadPageMarks(std::span<const uint8_t> emf) {
  TBVPageMarks marks;
  for (const std::vector<uint8_t>& c : ExtractComments(emf)) {
    if (c.size() <= kFixed || Get32(c, 0) != kBVMarkIdentifier) continue;
    auto field = [&](int i) { return static_cast<int32_t>(Get32(c, 8 + 4 * static_cast<size_t>(i))); };
    std::string text(c.begin() + kFixed, c.end());
    switch (Get32(c, 4)) {
      case kMarkLink:
        marks.Links.push_back({TRect{field(0), field(1), field(2), field(3)}, std::move(text)});
        break;
      case kMarkHeading:
        if (field(0) >= 0) marks.Headings.push_back({field(0), TPoint{field(1), field(2)}, std::move(text)});
        break;
      default:
        break;
    }
  }
  return marks;
}
