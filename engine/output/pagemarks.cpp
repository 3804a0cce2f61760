/*
 * Writes report marks (links, headings, printed values and band starts) into a page's EMF as
 * private comment records, and reads them back out of a page's bytes. Each mark is one comment:
 * kBVMarkIdentifier, a kind, four signed 32-bit fields and a text, all little-endian; a value
 * packs its formatting and strings into that text. Marks are recorded only on a TMetafileCanvas,
 * and values and bands only while SetPageValuesRecorded leaves recording on. ReadPageMarks ties
 * each value to the band mark last seen before it.
 */
#include <brevia/output/pagemarks.h>

#include <algorithm>
#include <cstring>

#include <brevia/metafile/metafile.h>
#include "platform/metafile/emfrecords.h"

namespace {

// Kinds stored at byte 4 of a mark; a reader skips any other kind.
enum : uint32_t { kMarkLink = 1, kMarkHeading = 2, kMarkValue = 3, kMarkBand = 4 };
// A value's fixed part after the area: kind, alignment, frame, font style,
// size (16 bits), colour, background.
constexpr size_t kValueFixed = 14;
// Read by RecordPageValue and RecordPageBand only; links and headings are recorded whatever it
// holds.
bool gValuesRecorded = true;
// Identifier, kind and four 32-bit fields come before the text.
constexpr size_t kFixed = 24;

void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The caller keeps off + 4 within b.
uint32_t Get32(std::span<const uint8_t> b, size_t off) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b[off + static_cast<size_t>(i)]) << (8 * i);
  return v;
}

void Record(TCanvas& canvas, uint32_t kind, const int32_t (&fields)[4], const std::string& text) {
  auto* picture = dynamic_cast<TMetafileCanvas*>(&canvas);
  // No mark on other canvases, and none for an empty url or title; ReadPageMarks in turn skips any
  // mark with nothing after its fixed part.
  if (!picture || text.empty()) return;
  std::vector<uint8_t> data;
  data.reserve(kFixed + text.size());
  Put32(data, kBVMarkIdentifier);
  Put32(data, kind);
  for (int32_t f : fields) Put32(data, static_cast<uint32_t>(f));
  data.insert(data.end(), text.begin(), text.end());
  picture->Comment(data);
}

// Each char is taken as unsigned, so a byte above 127 does not spread sign bits into the result.
uint32_t GetText(const std::string& b, size_t off, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(b[off + static_cast<size_t>(i)])) << (8 * i);
  return v;
}

// Reverses RecordPageValue's text: 14 fixed bytes, then Value, Text, Mask and FontName split at
// NUL bytes; text after a NUL that ends FontName is ignored.
bool DecodeValue(const TRect& area, const std::string& text, TBVPageValue& v) {
  if (text.size() < kValueFixed) return false;
  v.Area = area;
  const uint32_t kind = GetText(text, 0, 1);
  if (kind > vkBoolean) return false;
  v.Kind = static_cast<TBVValueKind>(kind);
  v.Alignment = static_cast<uint8_t>(GetText(text, 1, 1));
  v.Frame = static_cast<uint8_t>(GetText(text, 2, 1));
  v.FontStyle = static_cast<TFontStyles>(GetText(text, 3, 1));
  v.FontSize = static_cast<int>(GetText(text, 4, 2));
  v.FontColor = GetText(text, 6, 4);
  v.Back = GetText(text, 10, 4);
  std::string* parts[] = {&v.Value, &v.Text, &v.Mask, &v.FontName};
  size_t at = kValueFixed;
  for (std::string* part : parts) {
    // at passes the size only when the part before ran to the end, so 14 fixed bytes plus "12"
    // gives Value "12", then at = 17 > 16 and the value is rejected.
    if (at > text.size()) return false;
    const size_t end = std::min(text.find('\0', at), text.size());
    part->assign(text, at, end - at);
    at = end + 1;
  }
  return true;
}

}  // namespace

void SetPageValuesRecorded(bool on) { gValuesRecorded = on; }
bool PageValuesRecorded() { return gValuesRecorded; }

// Built straight into one buffer kept for the thread: this runs for every
// value a report prints.
void RecordPageValue(TCanvas& canvas, const TBVPageValue& v) {
  if (!gValuesRecorded) return;
  auto* picture = dynamic_cast<TMetafileCanvas*>(&canvas);
  if (!picture) return;
  thread_local std::vector<uint8_t> data;
  data.clear();
  Put32(data, kBVMarkIdentifier);
  Put32(data, kMarkValue);
  for (int32_t f : {v.Area.Left, v.Area.Top, v.Area.Right, v.Area.Bottom}) Put32(data, static_cast<uint32_t>(f));
  auto put = [&](uint32_t x, int bytes) {
    for (int i = 0; i < bytes; ++i) data.push_back(static_cast<uint8_t>(x >> (8 * i)));
  };
  put(v.Kind, 1);
  put(v.Alignment, 1);
  put(v.Frame, 1);
  put(v.FontStyle, 1);
  // FontSize has 16 bits: a negative size is stored as 0, one above 65535 as 65535.
  put(static_cast<uint32_t>(std::clamp(v.FontSize, 0, 0xFFFF)), 2);
  put(v.FontColor, 4);
  put(v.Back, 4);
  // A shown text equal to the value is not stored twice.
  for (const std::string* part : {&v.Value, v.Text == v.Value ? nullptr : &v.Text, &v.Mask, &v.FontName}) {
    // Every part but the first is preceded by a NUL, so the text holds three separators and no
    // trailing NUL; a Text equal to the Value leaves its separator with nothing after it and reads
    // back as an empty Text.
    if (part != &v.Value) data.push_back(0);
    if (!part) continue;
    // A string is cut at its first NUL, which would otherwise split it into two parts when read.
    const size_t length = std::min(part->find('\0'), part->size());
    data.insert(data.end(), part->begin(), part->begin() + static_cast<std::ptrdiff_t>(length));
  }
  picture->Comment(data);
}

void RecordPageBand(TCanvas& canvas, int type, TPoint position) {
  if (!gValuesRecorded) return;
  // "B" only keeps the mark from being empty, which Record would drop; the reader never uses it.
  Record(canvas, kMarkBand, {type, position.X, position.Y, 0}, "B");
}

void RecordPageLink(TCanvas& canvas, const TRect& area, const std::string& url) {
  Record(canvas, kMarkLink, {area.Left, area.Top, area.Right, area.Bottom}, url);
}

void RecordPageHeading(TCanvas& canvas, int level, TPoint position, const std::string& title) {
  // A negative level is stored as 0, so every recorded heading passes the reader's level check.
  Record(canvas, kMarkHeading, {std::max(0, level), position.X, position.Y, 0}, title);
}

// The comments are read where they lie, and a value's strings are made only
// when values are wanted: this runs on every page of a run.
TBVPageMarks ReadPageMarks(std::span<const uint8_t> emf, bool values) {
  TBVPageMarks marks;
  TEmfRecordEnumerator records(emf.data(), emf.size());
  TEmfRecord rec;
  while (records.Next(rec)) {
    const auto data = CommentData(rec);
    if (!data) continue;
    const std::span<const uint8_t> c = *data;
    // Comments of other writers and marks with no text are passed over.
    if (c.size() <= kFixed || Get32(c, 0) != kBVMarkIdentifier) continue;
    const uint32_t kind = Get32(c, 4);
    // Skipped before the text is copied, so a read without values builds no value strings.
    if (!values && (kind == kMarkValue || kind == kMarkBand)) continue;
    auto field = [&](int i) { return static_cast<int32_t>(Get32(c, 8 + 4 * static_cast<size_t>(i))); };
    std::string text(c.begin() + kFixed, c.end());
    switch (kind) {
      case kMarkLink:
        marks.Links.push_back({TRect{field(0), field(1), field(2), field(3)}, std::move(text)});
        break;
      case kMarkHeading:
        if (field(0) >= 0) marks.Headings.push_back({field(0), TPoint{field(1), field(2)}, std::move(text)});
        break;
      case kMarkValue: {
        TBVPageValue v;
        if (DecodeValue(TRect{field(0), field(1), field(2), field(3)}, text, v)) {
          // Index into Bands of the last band mark before this value, or -1 when none came first.
          v.Band = static_cast<int>(marks.Bands.size()) - 1;
          marks.Values.push_back(std::move(v));
        }
        break;
      }
      case kMarkBand:
        marks.Bands.push_back({field(0), TPoint{field(1), field(2)}});
        break;
      default:
        break;
    }
  }
  return marks;
}
