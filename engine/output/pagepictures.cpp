/*
 * Moves large bitmap images out of a page's EMF into shared picture records and puts them back
 * when the page is read. Store walks the page twice: first checking that every record is whole and
 * that some image is large enough, then copying records and replacing each large one with a
 * reference comment. Images are matched by hash and then by bytes, first against committed
 * pictures, then against those placed earlier on the same page. Restore reverses this, fetching
 * pictures through the Reader behind a byte-bounded cache shared with Store. New pictures wait in
 * fPending until Commit; the next Store drops uncommitted ones.
 */
#include "engine/output/pagepictures.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include <brevia/output/pagestore.h>

namespace BVPagePictures {

namespace {

// EMR_HEADER begins every picture Store takes apart; type 70 is the comment a reference is written
// as.
constexpr uint32_t kEmrHeader = 1;
constexpr uint32_t kEmrComment = 70;
// Holds the whole picture's size in bytes; Store and Restore rewrite it when a page changes size.
constexpr size_t kHeaderBytesField = 48;  // nBytes of EMR_HEADER
constexpr size_t kRecordHead = 8;         // type, size
constexpr size_t kCommentHead = 12;       // type, size, cbData
// A short reference is 12 + 8 = 20 bytes in all; a long one is 24 bytes plus the page's record
// without its image, padded to a multiple of 4.
constexpr size_t kShortData = 8;          // identifier, start
constexpr size_t kLongHead = 12;          // identifier, start, where the image goes

struct TBitmapLayout {
  uint32_t Type;
  size_t FixedSize;    // the record's fixed fields
  size_t OffBitsField;  // offBitsSrc, then cbBitsSrc
};
// Fixed size and position of the image offset and size fields for each bitmap record type ImageOf
// knows; records of other types hold no image here.
constexpr TBitmapLayout kBitmapRecords[] = {
    {76, 100, 92},  // EMR_BITBLT
    {77, 108, 92},  // EMR_STRETCHBLT
    {80, 76, 56},   // EMR_SETDIBITSTODEVICE
    {81, 80, 56},   // EMR_STRETCHDIBITS
};

uint32_t Get32(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

void Set32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

// Size of the record at `pos` when a whole, aligned record starts there; 0
// otherwise.
size_t RecordAt(std::span<const uint8_t> page, size_t pos) {
  // Callers pass pos no greater than page.size(), so the subtraction cannot wrap.
  if (page.size() - pos < kRecordHead) return 0;
  const uint32_t size = Get32(page, pos + 4);
  // Comparing with page.size() - pos rather than pos + size keeps a huge size field from
  // overflowing.
  if (size < kRecordHead || size % 4 != 0 || size > page.size() - pos) return 0;
  return size;
}

// The identifier at offset 12 is read only after the length test.
bool IsReference(std::span<const uint8_t> record) {
  return Get32(record, 0) == kEmrComment && record.size() >= kCommentHead + kShortData &&
         Get32(record, kCommentHead) == kReferenceIdentifier;
}

// The hash only narrows the search: matches are confirmed by comparing bytes, so two images
// sharing a hash each get their own picture record.
uint64_t HashOf(std::span<const uint8_t> bytes) {
  return std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool SameBytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

std::span<const uint8_t> ImageBytes(std::span<const uint8_t> record, const TImageSpan& image) {
  return record.subspan(image.Offset, image.Size);
}

}  // namespace

std::optional<TImageSpan> ImageOf(std::span<const uint8_t> record) {
  if (record.size() < kRecordHead) return std::nullopt;
  const uint32_t type = Get32(record, 0);
  for (const TBitmapLayout& layout : kBitmapRecords) {
    if (layout.Type != type) continue;
    if (record.size() < layout.FixedSize) return std::nullopt;
    const size_t offset = Get32(record, layout.OffBitsField);
    const size_t size = Get32(record, layout.OffBitsField + 4);
    // The image must start after the fixed fields and end inside the record; size is compared with
    // the room after offset so the sum cannot overflow.
    if (size == 0 || offset < layout.FixedSize || offset > record.size() || size > record.size() - offset)
      return std::nullopt;
    return TImageSpan{offset, size};
  }
  return std::nullopt;
}

}  // namespace BVPagePictures

namespace P = BVPagePictures;

TBVPictureTable::TBVPictureTable(Reader reader) : fReader(std::move(reader)) {}

// Positions from a previous stream would point at other bytes, so committed, pending and cached
// pictures all go.
void TBVPictureTable::Clear() {
  fByHash.clear();
  fPending.clear();
  fCache.clear();
  fCached.clear();
  fCacheBytes = 0;
}

void TBVPictureTable::Remember(int64_t start, std::shared_ptr<const Bytes> record) {
  const size_t size = record->size();
  // A record larger than the whole budget is never cached, and a start already cached keeps its
  // place.
  if (size > kCacheBytes || fCached.count(start)) return;
  fCache.emplace_front(start, std::move(record));
  fCached[start] = fCache.begin();
  fCacheBytes += size;
  // Evicts least recently used entries; the entry just added fits the budget alone, so it is never
  // evicted.
  while (fCacheBytes > kCacheBytes) {
    fCacheBytes -= fCache.back().second->size();
    fCached.erase(fCache.back().first);
    fCache.pop_back();
  }
}

// A miss reads through fReader, which may throw, and caches the result when it fits.
std::shared_ptr<const TBVPictureTable::Bytes> TBVPictureTable::Picture(int64_t start) {
  if (auto it = fCached.find(start); it != fCached.end()) {
    fCache.splice(fCache.begin(), fCache, it->second);  // iterators stay valid
    return fCache.front().second;
  }
  auto record = std::make_shared<const Bytes>(fReader(start));
  Remember(start, record);
  return record;
}

std::optional<TBVPictureTable::Bytes> TBVPictureTable::Store(std::span<const uint8_t> page, const Placer& place) {
  // Pending pictures of a Store that was never committed are dropped here.
  fPending.clear();
  // Only a picture whose records add up to the size its header gives is
  // taken apart, so that putting it together gives the same bytes.
  if (page.size() < P::kHeaderBytesField + 4 || P::Get32(page, 0) != P::kEmrHeader ||
      P::Get32(page, P::kHeaderBytesField) != page.size())
    return std::nullopt;
  bool any = false;
  // The first pass only checks, so place is never called for a page that is stored as it is.
  for (size_t pos = 0, size; pos < page.size(); pos += size) {
    size = P::RecordAt(page, pos);
    if (size == 0) return std::nullopt;
    std::optional<P::TImageSpan> image = P::ImageOf(page.subspan(pos, size));
    any = any || (image && image->Size >= P::kMinImageBytes);
  }
  if (!any) return std::nullopt;

  Bytes out;
  out.reserve(page.size());
  for (size_t pos = 0, size; pos < page.size(); pos += size) {
    size = P::RecordAt(page, pos);
    std::span<const uint8_t> record = page.subspan(pos, size);
    std::optional<P::TImageSpan> image = P::ImageOf(record);
    // Small images stay inline, byte for byte.
    if (!image || image->Size < P::kMinImageBytes) {
      out.insert(out.end(), record.begin(), record.end());
      continue;
    }
    std::span<const uint8_t> bytes = P::ImageBytes(record, *image);
    const uint64_t hash = P::HashOf(bytes);
    int64_t start = -1;
    std::shared_ptr<const Bytes> held;
    auto matches = [&](const std::shared_ptr<const Bytes>& candidate) {
      std::optional<P::TImageSpan> theirs = P::ImageOf(*candidate);
      return theirs && P::SameBytes(P::ImageBytes(*candidate, *theirs), bytes);
    };
    // Committed pictures with the same hash are fetched, possibly from the stream, and the first
    // whose image bytes match is used.
    if (auto it = fByHash.find(hash); it != fByHash.end())
      for (int64_t candidate : it->second)
        if (std::shared_ptr<const Bytes> c = Picture(candidate); matches(c)) {
          start = candidate;
          held = std::move(c);
          break;
        }
    // Then images placed earlier in this same Store, so an image drawn twice on a new page gets
    // one picture record.
    for (size_t i = 0; start < 0 && i < fPending.size(); ++i)
      if (fPending[i].Hash == hash && matches(fPending[i].Record)) {
        start = fPending[i].Start;
        held = fPending[i].Record;
      }
    // place writes the whole bitmap record as the picture; its returned start is what references
    // hold.
    if (start < 0) {
      start = place(record);
      held = std::make_shared<const Bytes>(record.begin(), record.end());
      fPending.push_back({hash, start, held});
    }

    const size_t at = out.size();
    P::Put32(out, P::kEmrComment);
    P::Put32(out, 0);  // size, below
    // Long form keeps this record's own fields and placement, with only its image bytes taken from
    // the picture: a 1100-byte record with a 1000-byte image at offset 80 gives cbData 12 + 100 =
    // 112 and a 124-byte comment.
    if (P::SameBytes(*held, record)) {
      P::Put32(out, P::kShortData);
      P::Put32(out, P::kReferenceIdentifier);
      P::Put32(out, static_cast<uint32_t>(start));
    } else {
      const size_t rest = record.size() - image->Size;
      P::Put32(out, static_cast<uint32_t>(P::kLongHead + rest));
      P::Put32(out, P::kReferenceIdentifier);
      P::Put32(out, static_cast<uint32_t>(start));
      P::Put32(out, static_cast<uint32_t>(image->Offset));
      out.insert(out.end(), record.begin(), record.begin() + static_cast<ptrdiff_t>(image->Offset));
      out.insert(out.end(), record.begin() + static_cast<ptrdiff_t>(image->Offset + image->Size), record.end());
      while ((out.size() - at) % 4 != 0) out.push_back(0);
    }
    // The comment's size counts the padding while cbData does not, which is how Restore knows
    // where the page's own bytes end.
    P::Set32(out, at + 4, static_cast<uint32_t>(out.size() - at));
  }
  // Keeps nBytes equal to the new size, the same check Store made on its input.
  P::Set32(out, P::kHeaderBytesField, static_cast<uint32_t>(out.size()));
  return out;
}

// Only now can later pages match these pictures.
void TBVPictureTable::Commit() {
  for (TPending& p : fPending) {
    fByHash[p.Hash].push_back(p.Start);
    Remember(p.Start, std::move(p.Record));
  }
  fPending.clear();
}

// Stops at the first record that does not parse, so a damaged tail counts as holding no reference.
bool TBVPictureTable::HasReferences(std::span<const uint8_t> stored) {
  for (size_t pos = 0, size; pos < stored.size(); pos += size) {
    size = P::RecordAt(stored, pos);
    if (size == 0) return false;
    if (P::IsReference(stored.subspan(pos, size))) return true;
  }
  return false;
}

TBVPictureTable::Bytes TBVPictureTable::Restore(std::span<const uint8_t> stored) {
  Bytes out;
  out.reserve(stored.size());
  size_t pos = 0;
  for (size_t size; pos < stored.size(); pos += size) {
    size = P::RecordAt(stored, pos);
    if (size == 0) break;  // the rest as it is: the picture's own damage
    std::span<const uint8_t> record = stored.subspan(pos, size);
    if (!P::IsReference(record)) {
      out.insert(out.end(), record.begin(), record.end());
      continue;
    }
    const std::string where = "the picture reference at byte " + std::to_string(pos) + " of the page";
    const size_t data = P::Get32(record, 8);
    // cbData must fit in this record and be exactly the short size or at least the long head.
    if (data > size - P::kCommentHead || (data != P::kShortData && data < P::kLongHead))
      throw EReportFileError(where + " is cut short");
    const int64_t start = P::Get32(record, P::kCommentHead + 4);
    std::shared_ptr<const Bytes> held = Picture(start);
    if (data == P::kShortData) {
      out.insert(out.end(), held->begin(), held->end());
      continue;
    }
    std::optional<P::TImageSpan> image = P::ImageOf(*held);
    // Where the picture's image bytes go inside the page's record; it must lie within the rest.
    const size_t at = P::Get32(record, P::kCommentHead + 8);
    std::span<const uint8_t> rest = record.subspan(P::kCommentHead + P::kLongHead, data - P::kLongHead);
    if (!image || at > rest.size())
      throw EReportFileError(where + " does not fit the picture at offset " + std::to_string(start));
    const size_t begin = out.size();
    out.insert(out.end(), rest.begin(), rest.begin() + static_cast<ptrdiff_t>(at));
    std::span<const uint8_t> bytes = P::ImageBytes(*held, *image);
    out.insert(out.end(), bytes.begin(), bytes.end());
    out.insert(out.end(), rest.begin() + static_cast<ptrdiff_t>(at), rest.end());
    std::span<const uint8_t> rebuilt(out.data() + begin, out.size() - begin);
    std::optional<P::TImageSpan> placed = P::ImageOf(rebuilt);
    // The rebuilt record must be one whole record of the size its own header gives, with ImageOf
    // finding exactly the inserted image at at; a reference that fits any other way is rejected.
    if (P::RecordAt(rebuilt, 0) != rebuilt.size() || !placed || placed->Offset != at || placed->Size != image->Size)
      throw EReportFileError(where + " does not fit the picture at offset " + std::to_string(start));
  }
  out.insert(out.end(), stored.begin() + static_cast<ptrdiff_t>(pos), stored.end());
  // nBytes is rewritten only when the stored page's own nBytes matched its size, so a header
  // already wrong stays as it was.
  if (out.size() >= P::kHeaderBytesField + 4 && P::Get32(out, 0) == P::kEmrHeader &&
      P::Get32(stored, P::kHeaderBytesField) == stored.size())
    P::Set32(out, P::kHeaderBytesField, static_cast<uint32_t>(out.size()));
  return out;
}
