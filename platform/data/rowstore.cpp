/*
 * Encodes a row as a sequence of cells, each a tag byte followed by its value, and stores encoded
 * rows in an append-only log. Each row is framed by its length both before and after, so the log
 * can be walked forwards and backwards by offset. The tail of the log lives in memory and is
 * spilled to a temporary file once it would pass a size limit. Reads below the memory part go
 * through a cached window of the file.
 */
#include "platform/data/rowstore.h"

#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

namespace {

// These tag values are the bytes written into each cell, which CellOffsets and DecodeCell read
// back.
enum : uint8_t { kNull, kInteger, kFloat, kText, kBlob };

template <class T>
void Put(std::vector<char>& v, T x) {
  // Copies the raw bytes of x in host byte order. The log is only read back by this same code.
  const char* p = reinterpret_cast<const char*>(&x);
  v.insert(v.end(), p, p + sizeof x);
}

template <class T>
T Get(const char* p) {
  T x;
  // memcpy is used because p may be unaligned inside the row bytes.
  std::memcpy(&x, p, sizeof x);
  return x;
}

}  // namespace

void TRowWriter::AddNull() {
  fBytes.push_back(static_cast<char>(kNull));
  ++fCells;
}

void TRowWriter::AddInteger(int64_t v) {
  fBytes.push_back(static_cast<char>(kInteger));
  Put(fBytes, v);
  ++fCells;
}

void TRowWriter::AddFloat(double v) {
  fBytes.push_back(static_cast<char>(kFloat));
  Put(fBytes, v);
  ++fCells;
}

void TRowWriter::AddBytes(uint8_t tag, std::string_view s) {
  fBytes.push_back(static_cast<char>(tag));
  // A text or blob cell is its tag, a 4-byte length and the bytes. AddText("ab") appends 1 + 4 + 2
  // = 7 bytes.
  Put(fBytes, static_cast<uint32_t>(s.size()));
  fBytes.insert(fBytes.end(), s.begin(), s.end());
  ++fCells;
}

void TRowWriter::AddText(std::string_view s) { AddBytes(kText, s); }
void TRowWriter::AddBlob(std::string_view s) { AddBytes(kBlob, s); }

// Lists the start of each cell. A row holding a null followed by an integer gives offsets 0 and 1
// and ends at byte 10. An unknown tag, a length field past the end, or a walk that does not land
// exactly on size all throw. An integer or float cell that would overrun the row is caught by that
// final check.
void CellOffsets(const char* row, size_t size, std::vector<uint32_t>& out) {
  out.clear();
  size_t p = 0;
  while (p < size) {
    out.push_back(static_cast<uint32_t>(p));
    uint8_t tag = static_cast<uint8_t>(row[p++]);
    switch (tag) {
      case kNull: break;
      case kInteger:
      case kFloat: p += 8; break;
      case kText:
      case kBlob:
        if (p + 4 > size) throw EDatabaseError("Damaged row in the dataset's row store");
        p += 4 + Get<uint32_t>(row + p);
        break;
      default: throw EDatabaseError("Damaged row in the dataset's row store");
    }
  }
  if (p != size) throw EDatabaseError("Damaged row in the dataset's row store");
}

TFieldValue DecodeCell(const char* row, size_t size, uint32_t offset) {
  TFieldValue v;
  // An offset at or past the end, like a null tag, yields a default-constructed value.
  if (offset >= size) return v;
  const char* p = row + offset;
  switch (static_cast<uint8_t>(*p)) {
    case kInteger:
      v.Kind = TFieldValue::vkInteger;
      v.Int = Get<int64_t>(p + 1);
      break;
    case kFloat:
      v.Kind = TFieldValue::vkFloat;
      v.Float = Get<double>(p + 1);
      break;
    case kText:
    case kBlob:
      v.Kind = static_cast<uint8_t>(*p) == kText ? TFieldValue::vkText : TFieldValue::vkBlob;
      // Bytes points into row, so it is valid only as long as the row buffer lives.
      v.Bytes = std::string_view(p + 5, Get<uint32_t>(p + 1));
      break;
    default: break;
  }
  return v;
}

TRowStore::~TRowStore() {
  if (fFile) std::fclose(fFile);
}

uint64_t TRowStore::Append(const std::vector<char>& row) {
  // The memory part is spilled before it would pass the limit, unless it is empty. A single row
  // larger than the limit therefore still goes into memory.
  if (fMem.size() + row.size() + 8 > kMemoryLimit && !fMem.empty()) Spill();
  uint64_t offset = End();
  uint32_t n = static_cast<uint32_t>(row.size());
  Put(fMem, n);
  fMem.insert(fMem.end(), row.begin(), row.end());
  // The length is written before and after the row, so a frame takes 8 + n bytes. The returned
  // offset is the frame's start across file and memory alike.
  Put(fMem, n);
  return offset;
}

void TRowStore::Spill() {
  if (!fFile) {
    // tmpfile() unlinks the file at once: nothing is left behind, even after a crash.
    fFile = std::tmpfile();
    if (!fFile)
      throw EDatabaseError(std::string("Cannot create a temporary file for the rows of a dataset: ") +
                           std::strerror(errno));
  }
  size_t done = 0;
  // pwrite is retried on EINTR and looped on short writes. A write of zero bytes is treated as a
  // failure.
  while (done < fMem.size()) {
    ssize_t n = ::pwrite(fileno(fFile), fMem.data() + done, fMem.size() - done,
                         static_cast<off_t>(fMemStart + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw EDatabaseError(std::string("Cannot write the rows of a dataset to a temporary file: ") +
                           std::strerror(errno));
    done += static_cast<size_t>(n);
  }
  // Everything before fMemStart is now in the file, and the emptied memory buffer continues at
  // that offset.
  fMemStart += fMem.size();
  fMem.clear();
}

void TRowStore::ReadFile(uint64_t offset, void* out, size_t n) const {
  size_t done = 0;
  while (done < n) {
    // Short reads are looped. A zero-byte read means the file ends before the requested offset
    // plus n.
    ssize_t r = ::pread(fileno(fFile), static_cast<char*>(out) + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0)
      throw EDatabaseError(std::string("Cannot read the rows of a dataset back from its temporary file: ") +
                           (r < 0 ? std::strerror(errno) : "file is shorter than written"));
    done += static_cast<size_t>(r);
  }
}

void TRowStore::ReadAt(uint64_t offset, void* out, size_t n) const {
  if (offset >= fMemStart) {
    std::memcpy(out, fMem.data() + (offset - fMemStart), n);
    return;
  }
  // A row is never split between file and memory: Spill moves whole rows.
  if (offset >= fWindowStart && offset + n <= fWindowStart + fWindow.size()) {
    std::memcpy(out, fWindow.data() + (offset - fWindowStart), n);
    return;
  }
  // A request larger than half the window is read straight from the file and not cached.
  if (n > kReadWindow / 2) {
    ReadFile(offset, out, n);
    return;
  }
  // Centre the window on the request: it serves the walk onwards either way.
  uint64_t start = offset + n / 2 > kReadWindow / 2 ? offset + n / 2 - kReadWindow / 2 : 0;
  // The window is clamped to start at 0 and to end at fMemStart, so it never reaches into the
  // memory part.
  uint64_t end = std::min<uint64_t>(start + kReadWindow, fMemStart);
  fWindow.resize(static_cast<size_t>(end - start));
  fWindowStart = start;
  ReadFile(start, fWindow.data(), fWindow.size());
  std::memcpy(out, fWindow.data() + (offset - fWindowStart), n);
}

uint64_t TRowStore::Read(uint64_t offset, std::vector<char>& out) const {
  uint32_t n;
  ReadAt(offset, &n, 4);
  out.resize(n);
  if (n) ReadAt(offset + 4, out.data(), n);
  // Returns the offset of the next frame. A 10-byte row at offset 0 gives 18.
  return offset + 8 + n;
}

uint64_t TRowStore::PriorOffset(uint64_t offset) const {
  uint32_t n;
  // offset must be the start of a frame after the first one. The 4 bytes before it are the
  // previous row's trailing length, so for offset 18 and a length of 10 the result is 0.
  ReadAt(offset - 4, &n, 4);
  return offset - 8 - n;
}
