#pragma once
// Rows of an open result, kept so a dataset can go back without asking the
// engine again. Not part of the public API.
//
// A row is a run of cells: a tag byte, then 8 bytes for an integer or a
// double, or a 4-byte length and the bytes of a text or blob. The store frames
// each row as [length][row][length] so it can be walked both ways; the newest
// rows stay in memory and older ones go to an unlinked temporary file, which
// bounds memory whatever the row count.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <brevia/data/dataset.h>
#include <brevia/data/rowwriter.h>

// Reads cell i of a row given the start offsets of its cells.
TFieldValue DecodeCell(const char* row, size_t size, uint32_t offset);
// Start offsets of the cells of a row; raises EDatabaseError on a damaged row.
void CellOffsets(const char* row, size_t size, std::vector<uint32_t>& out);

class TRowStore {
 public:
  // Rows stay in memory up to this many bytes before they go to the file.
  static constexpr size_t kMemoryLimit = 4u << 20;
  // Rows read back from the file come through a window of this size, so a
  // walk in either direction costs one read per window, not one per row.
  static constexpr size_t kReadWindow = 1u << 20;

  TRowStore() = default;
  ~TRowStore();
  TRowStore(const TRowStore&) = delete;
  TRowStore& operator=(const TRowStore&) = delete;

  // Offset of the appended row.
  uint64_t Append(const std::vector<char>& row);
  // The row at offset into out; returns the offset of the row after it.
  uint64_t Read(uint64_t offset, std::vector<char>& out) const;
  // Offset of the row before the one at offset (which must not be the first).
  uint64_t PriorOffset(uint64_t offset) const;
  uint64_t End() const { return fMemStart + fMem.size(); }

 private:
  void Spill();
  void ReadAt(uint64_t offset, void* out, size_t n) const;

  void ReadFile(uint64_t offset, void* out, size_t n) const;

  std::vector<char> fMem;  // rows from fMemStart on
  uint64_t fMemStart = 0;  // everything before is in the file
  std::FILE* fFile = nullptr;
  mutable std::vector<char> fWindow;  // bytes of the file from fWindowStart on
  mutable uint64_t fWindowStart = 0;
};
