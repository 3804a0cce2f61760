#pragma once
// Pictures kept once in a page stream. A logo in a page header would
// otherwise put its bytes into every page record. When a page is stored,
// each bitmap record (StretchDIBits and the like) with large image bytes is
// kept in a picture record of the stream the first time those bytes are seen,
// and the page holds a reference to it instead: a private EMF comment, so the
// stored page is still an EMF that any reader plays (without the picture).
// Reading the page back puts every bitmap record back byte for byte.
//
// Reference, an EMR_GDICOMMENT whose data is
//   "BVPI"  uint32 start of the picture record in the stream
// when the record is the picture record's bitmap record exactly, else
//   "BVPI"  uint32 start   uint32 where the image bytes go
//   the page's own record without its image bytes (placement and header may
//   differ; the image bytes are the picture's).
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace BVPagePictures {

// "BVPI", the comment's identifier.
constexpr uint32_t kReferenceIdentifier = 0x49505642;
// Smaller images are left in the page: a reference and a picture record cost
// about this much.
constexpr size_t kMinImageBytes = 256;

// Where the image bytes lie inside a bitmap record.
struct TImageSpan {
  size_t Offset = 0;
  size_t Size = 0;
};
// The image bytes of a bitmap record (StretchDIBits, SetDIBitsToDevice,
// BitBlt, StretchBlt) when they lie inside it after its fixed fields.
std::optional<TImageSpan> ImageOf(std::span<const uint8_t> record);

}  // namespace BVPagePictures

class TBVPictureTable {
 public:
  using Bytes = std::vector<uint8_t>;
  // The bitmap record held by the picture record at `start`; throws
  // EReportFileError when there is none.
  using Reader = std::function<Bytes(int64_t start)>;
  // Appends a picture record holding a bitmap record to what the page's
  // write will add and returns the position that record will have.
  using Placer = std::function<int64_t(std::span<const uint8_t> bitmapRecord)>;

  explicit TBVPictureTable(Reader reader);

  // The page as it is to be stored, or nullopt to store it as it is (no
  // large image, or a picture whose header or record sizes do not add up).
  // Images not stored before go to `place`; they count as stored only after
  // Commit.
  std::optional<Bytes> Store(std::span<const uint8_t> page, const Placer& place);
  // The write of the page and its new picture records went through.
  void Commit();
  // The page as it was recorded. Throws EReportFileError naming the
  // reference that cannot be resolved.
  Bytes Restore(std::span<const uint8_t> stored);
  // Whether a stored page holds any reference (cheap, no allocation).
  static bool HasReferences(std::span<const uint8_t> stored);
  // Forgets every picture (a new stream).
  void Clear();

 private:
  struct TPending {
    uint64_t Hash;
    int64_t Start;
    std::shared_ptr<const Bytes> Record;
  };
  std::shared_ptr<const Bytes> Picture(int64_t start);
  void Remember(int64_t start, std::shared_ptr<const Bytes> record);

  Reader fReader;
  // Hash of the image bytes -> starts of the picture records holding them.
  std::unordered_map<uint64_t, std::vector<int64_t>> fByHash;
  std::vector<TPending> fPending;
  // Recently used bitmap records by start, at most kCacheBytes in all, so that
  // neither storing nor reading a page with the same logo reads it again.
  static constexpr size_t kCacheBytes = size_t{8} << 20;
  using TCache = std::list<std::pair<int64_t, std::shared_ptr<const Bytes>>>;
  TCache fCache;  // most recent first
  std::unordered_map<int64_t, TCache::iterator> fCached;
  size_t fCacheBytes = 0;
};
