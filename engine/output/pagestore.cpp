#include <brevia/output/pagestore.h>

#include <time.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <climits>
#include <cstring>

#include <brevia/expr/errors.h>
#include <brevia/output/pagemarks.h>
#include "engine/output/compress.h"
#include "engine/output/pagefileformat.h"
#include "engine/output/pagepictures.h"
#include "platform/sysutils/bytereader.h"
#include "engine/output/pagestream.h"
#include "platform/sysutils/scopeexit.h"

namespace {

void PutI32(uint8_t* p, int64_t v) {
  auto u = static_cast<uint32_t>(v);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16);
  p[3] = static_cast<uint8_t>(u >> 24);
}

void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void PutF64(uint8_t* p, double v) {
  auto bits = std::bit_cast<uint64_t>(v);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(bits >> (8 * i));
}

// Local time now, as days since 1899-12-30 with the time of day as fraction.
double NowAsDays() {
  using namespace std::chrono;
  auto now = system_clock::now();
  time_t t = system_clock::to_time_t(now);
  struct tm local;
  localtime_r(&t, &local);
  double seconds = duration<double>(now.time_since_epoch()).count() + static_cast<double>(local.tm_gmtoff);
  return BVPageFile::UnixEpochDays + seconds / 86400.0;
}

// A header of any layout as the 128-byte layout.
std::vector<uint8_t> ToCurrentHeader(std::span<const uint8_t> raw) {
  namespace F = BVPageFile;
  std::vector<uint8_t> h(F::HeaderSize, 0);
  if (static_cast<int>(raw.size()) == F::LegacyHeaderSize124) {
    std::memcpy(h.data(), raw.data(), 5);  // versions and the byte after them
    std::memcpy(h.data() + F::PageTotalOffset, raw.data() + F::PageTotalOffset, 4);
    std::memcpy(h.data() + F::CreationTimeOffset, raw.data() + F::Legacy124CreationTimeOffset, 8);
    h[F::CompressionOffset - 1] = raw[F::Legacy124ReservedByteOffset];
    h[F::CompressionOffset] = raw[F::Legacy124CompressionOffset];
    std::memcpy(h.data() + F::ReservedAreaOffset, raw.data() + F::Legacy124ReservedAreaOffset, F::ReservedAreaSize);
  } else {
    std::memcpy(h.data(), raw.data(), std::min(raw.size(), h.size()));
  }
  return h;
}

}  // namespace

TBVPageList::TBVPageList()
    : fPictures(std::make_unique<TBVPictureTable>([this](int64_t start) { return ReadPicture(start); })) {}
TBVPageList::~TBVPageList() = default;

void TBVPageList::ForgetRecords() {
  fStarts.clear();
  fEnds.clear();
  fPictureStarts.clear();
  fChainEnd = 0;
  fPictures->Clear();
}

void TBVPageList::SetStream(std::unique_ptr<TBVStream> stream) {
  std::lock_guard guard(fLock);
  fStream = std::move(stream);
  ForgetRecords();
  fPictureFormat = true;
  fHasPictures = false;
}

TBVStream& TBVPageList::RequireStream(const char* operation) const {
  if (!fStream) throw std::logic_error(std::string("TBVPageList::") + operation + ": no page stream");
  return *fStream;
}

void TBVPageList::Damaged(const std::string& message) const {
  std::lock_guard guard(fLock);  // GetPage decodes without it
  std::string text = "Report file damaged: " + message;
  if (!fFileName.empty()) text += " (file " + fFileName + ")";
  throw EReportFileError(text);
}

void TBVPageList::Clear() {
  std::lock_guard guard(fLock);
  fPageTotal = 0;
  fOutline.Clear();
  fOutlinePending = false;
  ForgetRecords();
  fHasPictures = false;
  fRunMarks.clear();
  fRunMarksKnown = 0;
}

void TBVPageList::WriteHeader() {
  namespace F = BVPageFile;
  std::lock_guard guard(fLock);
  TBVStream& stream = RequireStream("WriteHeader");
  uint8_t h[F::HeaderSize] = {};
  PutU16(h, F::Version);
  PutU16(h + 2, fHasPictures ? F::PicturesVersion2 : F::Version2);
  PutI32(h + F::PageTotalOffset, fPageTotal);
  double now = NowAsDays();
  PutF64(h + F::CreationTimeOffset, now);
  h[F::CompressionOffset] = fCompression ? 1 : 0;
  std::memset(h + F::ReservedAreaOffset, F::ReservedAreaFill, F::ReservedAreaSize - 1);
  stream.Seek(0, soBeginning);
  stream.Write(h, sizeof h);
  fCreationTime = now;
}

void TBVPageList::ReadHeader() {
  namespace F = BVPageFile;
  std::lock_guard guard(fLock);
  TBVStream& stream = RequireStream("ReadHeader");
  int size = stream.HeaderSize();
  std::vector<uint8_t> raw(size);
  stream.Seek(0, soBeginning);
  size_t got = stream.Read(raw.data(), raw.size());
  if (got < raw.size())
    Damaged("the header is cut short (" + std::to_string(got) + " of " + std::to_string(size) + " bytes)");
  std::vector<uint8_t> h = ToCurrentHeader(raw);
  TByteReader r(h.data(), h.size());
  const uint16_t version2 = r.U16At(2);
  int32_t pageTotal = r.I32At(F::PageTotalOffset);
  double created = r.F64At(F::CreationTimeOffset);
  const uint8_t compressionFlag = r.U8At(F::CompressionOffset);
  if (compressionFlag > 1) throw EReportFileError("Not a report file: " + (fFileName.empty() ? "the stream" : fFileName));
  const bool compression = compressionFlag != 0;
  if (pageTotal < 0) Damaged("the header gives a page total of " + std::to_string(pageTotal));
  fPageTotal = pageTotal;
  fCreationTime = created;
  fCompression = compression;
  fPictureFormat = fHasPictures = version2 >= F::PicturesVersion2;
}

void TBVPageList::AppendRecord(int32_t number, std::span<const uint8_t> bytes, int64_t base) {
  namespace F = BVPageFile;
  const size_t at = fRecord.size();
  fRecord.resize(at + F::RecordPrefixSize);
  if (number == F::PictureRecordNumber) {
    // JPEG and PNG images gain nothing from the coder; they stay as they are.
    std::vector<uint8_t> code;
    if (fCompression) code = TBVCompress::EncodeAll(bytes);
    const bool coded = fCompression && code.size() < bytes.size();
    fRecord.resize(at + F::RecordPrefixSize + F::PictureHeadSize);
    PutI32(fRecord.data() + at + F::RecordPrefixSize, static_cast<int64_t>(bytes.size()));
    fRecord[at + F::RecordPrefixSize + 4] = coded ? 1 : 0;
    if (coded) fRecord.insert(fRecord.end(), code.begin(), code.end());
    else fRecord.insert(fRecord.end(), bytes.begin(), bytes.end());
  } else if (fCompression) {
    fRecord.resize(at + F::RecordPrefixSize + F::CompressedLengthSize);
    PutI32(fRecord.data() + at + F::RecordPrefixSize, static_cast<int64_t>(bytes.size()));
    TBVCompress coder = TBVCompress::Coder(fRecord);
    coder.Encode(bytes);
  } else {
    fRecord.insert(fRecord.end(), bytes.begin(), bytes.end());
  }
  fRecord.resize(fRecord.size() + F::RecordSuffixSize);
  const int64_t start = base + static_cast<int64_t>(at);
  const int64_t end = base + static_cast<int64_t>(fRecord.size());
  if (end > INT32_MAX)
    throw EBVLimitError("Page store full: page " + std::to_string(fPageTotal) + " would end past 2 GiB");
  PutI32(fRecord.data() + at, number);
  PutI32(fRecord.data() + at + 4, end);
  PutI32(fRecord.data() + fRecord.size() - F::RecordSuffixSize, start);
}

void TBVPageList::AddPage(std::span<const uint8_t> picture) {
  namespace F = BVPageFile;
  std::lock_guard guard(fLock);
  TBVStream& stream = RequireStream("AddPage");
  if (picture.size() > static_cast<size_t>(INT32_MAX)) throw EBVLimitError("Page picture larger than 2 GiB");
  int page = fPageTotal + 1;
  fPageTotal = page;
  // A page that could not be written is not counted.
  TScopeExit uncount([&] { fPageTotal = page - 1; });
  {
    if (page == 1) WriteHeader();
    const int64_t base = stream.Seek(0, soEnd);
    // The records are built whole and written at once. Pictures first seen
    // on this page go before its record, so that whoever reads the stream
    // while it grows meets a picture before any page that refers to it.
    fRecord.clear();
    std::vector<uint32_t> placed;
    std::optional<std::vector<uint8_t>> stored;
    // Pictures are looked up by the starts the index knows, so a stream
    // taken over with pages not yet walked keeps its new pages whole.
    if (fPictureFormat && static_cast<int>(fStarts.size()) == page - 1)
      stored = fPictures->Store(picture, [&](std::span<const uint8_t> bitmap) {
        const int64_t at = base + static_cast<int64_t>(fRecord.size());
        AppendRecord(F::PictureRecordNumber, bitmap, base);
        placed.push_back(static_cast<uint32_t>(at));
        return at;
      });
    const int64_t start = base + static_cast<int64_t>(fRecord.size());
    AppendRecord(page, stored ? std::span<const uint8_t>(*stored) : picture, base);
    const int64_t end = base + static_cast<int64_t>(fRecord.size());
    if (!placed.empty() && !fHasPictures) {
      fHasPictures = true;
      TScopeExit unmark([&] { fHasPictures = false; });
      WriteHeader();
      unmark.Release();
    }
    stream.Seek(base, soBeginning);
    stream.Write(fRecord.data(), fRecord.size());
    fPictures->Commit();
    if (static_cast<int>(fStarts.size()) == page - 1) {
      fPictureStarts.insert(fPictureStarts.end(), placed.begin(), placed.end());
      fStarts.push_back(static_cast<uint32_t>(start));
      fEnds.push_back(static_cast<uint32_t>(end));
      fChainEnd = end;
    }
  }
  uncount.Release();
  // Read once here: the headings go to the outline, and the PDF writer takes
  // the page's links and headings from fRunMarks rather than reading again.
  TBVPageMarks marks = ReadPageMarks(picture, false);
  AddHeadings(page, marks);
  if (fRunMarksKnown == page - 1) {
    fRunMarksKnown = page;
    if (!marks.Empty()) fRunMarks.emplace(page, std::move(marks));
  }
}

void TBVPageList::AddHeadings(int page, const TBVPageMarks& marks) {
  for (const TBVPageHeading& h : marks.Headings)
    fOutline.Add(h.Title, h.Level, TBVOutlineTarget{page, h.Position.X, h.Position.Y, h.Position.X, h.Position.Y});
}

std::optional<TBVPageMarks> TBVPageList::RunMarks(int n) const {
  std::lock_guard guard(fLock);
  if (n < 1 || n > fRunMarksKnown || n > fPageTotal) return std::nullopt;
  auto it = fRunMarks.find(n);
  return it == fRunMarks.end() ? TBVPageMarks{} : it->second;
}

// Walks the chain from the last remembered record until page n's start is
// known. Positions must grow from record to record, so the walk ends after
// at most one step per record whatever the bytes say.
void TBVPageList::ExtendIndexTo(int n) {
  namespace F = BVPageFile;
  if (static_cast<int>(fStarts.size()) >= n) return;
  TBVStream& stream = *fStream;
  int64_t size = stream.Size();
  int64_t pos = fChainEnd == 0 ? stream.HeaderSize() : fChainEnd;
  while (static_cast<int>(fStarts.size()) < n) {
    // The message names the first page the walk cannot reach, which is the
    // damaged one whichever page was asked for.
    int page = static_cast<int>(fStarts.size()) + 1;
    auto notFound = [&](const std::string& why) { Damaged("page " + std::to_string(page) + " not found: " + why); };
    uint8_t prefix[F::RecordPrefixSize];
    stream.Seek(pos, soBeginning);
    size_t got = stream.Read(prefix, sizeof prefix);
    TByteReader r(prefix, got);
    int32_t number = r.I32();
    int32_t next = r.I32();
    if (!r.Ok()) {
      if (got == 0)
        notFound(page == 1 ? "no page record after the header"
                           : "the chain ends after page " + std::to_string(page - 1) + " at offset " +
                                 std::to_string(pos));
      notFound("the record at offset " + std::to_string(pos) + " is cut short");
    }
    const bool picture = number == F::PictureRecordNumber && fPictureFormat;
    if (number != page && !picture)
      notFound("the record at offset " + std::to_string(pos) + " holds page number " + std::to_string(number));
    if (next < pos + F::MinRecordSize || next > size)
      notFound("the record at offset " + std::to_string(pos) + " gives the next at " + std::to_string(next) +
               ", outside " + std::to_string(pos + F::MinRecordSize) + ".." + std::to_string(size));
    if (picture) {
      fPictureStarts.push_back(static_cast<uint32_t>(pos));
    } else {
      fStarts.push_back(static_cast<uint32_t>(pos));
      fEnds.push_back(static_cast<uint32_t>(next));
    }
    fChainEnd = next;
    pos = next;
  }
}

void TBVPageList::SeekToPage(int n) {
  std::lock_guard guard(fLock);
  TBVStream& stream = RequireStream("SeekToPage");
  if (n < 1) throw std::out_of_range("TBVPageList::SeekToPage: page " + std::to_string(n));
  ExtendIndexTo(n);
  stream.Seek(fStarts[n - 1], soBeginning);
}

// Only reading the record holds the lock: decoding it, most of the work,
// runs beside other readers (a search spreads over the cores this way).
std::optional<std::vector<uint8_t>> TBVPageList::GetPage(int n) {
  namespace F = BVPageFile;
  std::vector<uint8_t> record;
  int64_t start = 0, next = 0;
  bool compressed = false, pictures = false;
  {
    std::lock_guard guard(fLock);
    if (!fStream || n < 1 || n > fPageTotal) return std::nullopt;
    TBVStream& stream = *fStream;
    SeekToPage(n);
    start = fStarts[n - 1];
    next = fEnds[n - 1];
    compressed = fCompression;
    pictures = fPictureFormat;
    // The walk checked that the record lies inside the stream, so this is at
    // most the stream's size.
    record.resize(static_cast<size_t>(next - start));
    record.resize(stream.Read(record.data(), record.size()));
    stream.Seek(next, soBeginning);
  }
  auto damaged = [&](const std::string& why) {
    Damaged("page " + std::to_string(n) + " at offset " + std::to_string(start) + ": " + why);
  };
  TByteReader r(record.data(), record.size());
  int32_t number = r.I32();
  int32_t nextRead = r.I32();
  if (!r.Ok() || record.size() < static_cast<size_t>(next - start)) damaged("the record is cut short");
  if (number != n || nextRead != next) damaged("the record changed since it was first read");
  size_t contentSize = record.size() - F::MinRecordSize;
  std::span<const uint8_t> content = r.Bytes(contentSize);
  int32_t back = r.I32();
  if (back != start) damaged("the record ends with start position " + std::to_string(back));

  std::vector<uint8_t> picture;
  if (compressed) {
    TByteReader c(content);
    int32_t length = c.I32();
    std::span<const uint8_t> coded = c.Bytes(c.Remaining());
    if (!c.Ok()) damaged("no room for the picture's length");
    // Every byte takes at least one bit, which bounds what the code can hold.
    if (length < 0 || static_cast<uint64_t>(length) > uint64_t{8} * coded.size())
      damaged("compressed length " + std::to_string(length) + " does not fit its " + std::to_string(coded.size()) +
              " coded bytes");
    if (!TBVCompress::DecodeAll(coded, static_cast<size_t>(length), picture))
      damaged("the compressed picture ends early or is invalid");
  } else {
    picture.assign(content.begin(), content.end());
  }
  if (pictures && TBVPictureTable::HasReferences(picture)) {
    // The picture table reads the stream and keeps a cache: one reader at a time.
    std::lock_guard guard(fLock);
    try {
      picture = fPictures->Restore(picture);
    } catch (const EReportFileError& e) {
      damaged(e.what());
    }
    fStream->Seek(next, soBeginning);
  }
  return picture;
}

std::vector<uint8_t> TBVPageList::ReadPicture(int64_t start) {
  namespace F = BVPageFile;
  const std::string where = "the picture record at offset " + std::to_string(start);
  // Only records the chain walk met count: an offset into the middle of a
  // page could look like anything.
  if (!std::binary_search(fPictureStarts.begin(), fPictureStarts.end(), static_cast<uint32_t>(start)))
    throw EReportFileError("refers to a picture at offset " + std::to_string(start) + " that the file does not hold");
  TBVStream& stream = *fStream;
  uint8_t prefix[F::RecordPrefixSize];
  stream.Seek(start, soBeginning);
  TByteReader p(prefix, static_cast<size_t>(stream.Read(prefix, sizeof prefix)));
  p.I32();
  const int32_t next = p.I32();
  if (!p.Ok() || next < start + F::MinRecordSize + F::PictureHeadSize || next > stream.Size())
    throw EReportFileError(where + " is cut short");
  std::vector<uint8_t> record(static_cast<size_t>(next - start));
  stream.Seek(start, soBeginning);
  const size_t got = static_cast<size_t>(stream.Read(record.data(), static_cast<int64_t>(record.size())));
  TByteReader r(record.data(), got);
  r.Seek(F::RecordPrefixSize);
  const int32_t length = r.I32();
  const uint8_t coding = r.U8();
  std::span<const uint8_t> content = r.Bytes(record.size() - F::RecordSuffixSize - r.Position());
  const int32_t back = r.I32();
  if (!r.Ok() || got < record.size()) throw EReportFileError(where + " is cut short");
  if (back != start) throw EReportFileError(where + " ends with start position " + std::to_string(back));
  std::vector<uint8_t> bitmap;
  if (coding == 0 && length >= 0 && static_cast<size_t>(length) == content.size()) {
    bitmap.assign(content.begin(), content.end());
  } else if (coding != 1 || length < 0 || static_cast<uint64_t>(length) > uint64_t{8} * content.size() ||
             !TBVCompress::DecodeAll(content, static_cast<size_t>(length), bitmap)) {
    throw EReportFileError(where + " does not hold its " + std::to_string(length) + " bytes");
  }
  if (bitmap.size() < 8 || TByteReader(bitmap.data(), bitmap.size()).U32At(4) != bitmap.size() ||
      !BVPagePictures::ImageOf(bitmap))
    throw EReportFileError(where + " holds no bitmap record");
  return bitmap;
}

void TBVPageList::LoadReportFile(const std::string& name) {
  std::lock_guard guard(fLock);
  SetStream(nullptr);
  fPageTotal = 0;
  fOutline.Clear();
  fOutlinePending = false;
  fRunMarks.clear();
  fRunMarksKnown = 0;
  fFileName = name;
  // A file that cannot be read leaves the store empty, not half loaded.
  TScopeUndo unload([&] {
    SetStream(nullptr);
    fPageTotal = 0;
    fFileName.clear();
  });
  {
    fStream = TBVStream::OpenOnFile(name);
    ReadHeader();
    // An uncompressed page starts with a picture signature right after the
    // header; without one, the bytes were never a report file.
    if (!fCompression && fPageTotal > 0 && !fHasPictures && fStream->FirstPageIsPicture() == false)
      throw EReportFileError("Not a report file: " + name);
    // Walks the whole chain once, checking it, and remembers every start.
    if (fPageTotal > 0) GetPage(fPageTotal);
  }
  unload.Release();
  fOutlinePending = true;
  // A tree already showing the outline shows the new file's at once.
  if (fOutline.TreeNodes()) Outline();
}

TBVOutline& TBVPageList::Outline() {
  std::lock_guard guard(fLock);
  if (fOutlinePending) {
    fOutlinePending = false;
    // A page that cannot be read contributes no heading; showing it tells
    // what is wrong with it.
    for (int n = 1; n <= fPageTotal; ++n) {
      try {
        if (std::optional<std::vector<uint8_t>> page = GetPage(n)) AddHeadings(n, ReadPageMarks(*page, false));
      } catch (const std::exception&) {
      }
    }
  }
  return fOutline;
}

void TBVPageList::SaveReportFile(const std::string& name) {
  std::lock_guard guard(fLock);
  TBVStream& stream = RequireStream("SaveReportFile");
  // Truncating the file we read from would lose it; it already holds exactly
  // these bytes.
  if (stream.ReadOnly() && stream.IsFile(name)) return;
  WriteStreamBeside(name, [&](TStream& out) { stream.CopyToStream(out); });
}
