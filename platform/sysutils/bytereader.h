#pragma once
// Little-endian reads of untrusted bytes (report files, dBASE tables, EMF
// pictures) inside one span. The first read outside the span fails the reader
// for good, and every read of a failed reader gives zero, so a caller reads a
// group of fields and checks Ok() once after them.
//
// Two ways in over the same span and the same failed flag: positional reads
// (U32At) take offsets from the span's start and leave the cursor alone;
// sequential reads (U32) take bytes from the cursor and advance it.
//
// Inline throughout: every field of every record and page is read here.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

class TByteReader {
 public:
  TByteReader(const uint8_t* data, size_t size) : fData(data), fSize(size) {}
  explicit TByteReader(std::span<const uint8_t> bytes) : TByteReader(bytes.data(), bytes.size()) {}

  bool Ok() const { return fOk; }
  void Fail() { fOk = false; }
  size_t Size() const { return fSize; }
  const uint8_t* Data() const { return fData; }

  uint8_t U8At(size_t off) { return LoadAt<uint8_t>(off); }
  uint16_t U16At(size_t off) { return LoadAt<uint16_t>(off); }
  int16_t I16At(size_t off) { return static_cast<int16_t>(LoadAt<uint16_t>(off)); }
  uint32_t U32At(size_t off) { return LoadAt<uint32_t>(off); }
  int32_t I32At(size_t off) { return static_cast<int32_t>(LoadAt<uint32_t>(off)); }
  float F32At(size_t off) { return std::bit_cast<float>(LoadAt<uint32_t>(off)); }
  double F64At(size_t off) { return std::bit_cast<double>(LoadAt<uint64_t>(off)); }

  // True when [off, off + count * unit) lies inside the span. Counts come
  // from the bytes themselves, so the product is never formed.
  bool Has(size_t off, uint64_t count, uint64_t unit) const {
    if (off > fSize) return false;
    return unit == 0 || count <= (fSize - off) / unit;
  }

  size_t Position() const { return fPos; }
  size_t Remaining() const { return fOk ? fSize - fPos : 0; }
  void Seek(size_t pos) {
    if (pos > fSize) fOk = false;
    else fPos = pos;
  }

  uint8_t U8() { return Load<uint8_t>(); }
  uint16_t U16() { return Load<uint16_t>(); }
  int16_t I16() { return static_cast<int16_t>(Load<uint16_t>()); }
  uint32_t U32() { return Load<uint32_t>(); }
  int32_t I32() { return static_cast<int32_t>(Load<uint32_t>()); }
  float F32() { return std::bit_cast<float>(Load<uint32_t>()); }
  double F64() { return std::bit_cast<double>(Load<uint64_t>()); }

  // The next n bytes, or an empty span (and failed) when fewer remain.
  std::span<const uint8_t> Bytes(size_t n) {
    if (!fOk || n > fSize - fPos) {
      fOk = false;
      return {};
    }
    std::span<const uint8_t> s(fData + fPos, n);
    fPos += n;
    return s;
  }
  void Skip(size_t n) { Bytes(n); }

 private:
  template <class T>
  static T Decode(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) {
      T swapped = 0;
      for (size_t i = 0; i < sizeof(T); ++i) swapped = static_cast<T>(swapped << 8 | ((v >> (8 * i)) & 0xFF));
      v = swapped;
    }
    return v;
  }
  template <class T>
  T LoadAt(size_t off) {
    if (!fOk || !Has(off, 1, sizeof(T))) {
      fOk = false;
      return 0;
    }
    return Decode<T>(fData + off);
  }
  template <class T>
  T Load() {
    if (!fOk || sizeof(T) > fSize - fPos) {
      fOk = false;
      return 0;
    }
    T v = Decode<T>(fData + fPos);
    fPos += sizeof(T);
    return v;
  }

  const uint8_t* fData;
  size_t fSize;
  size_t fPos = 0;
  bool fOk = true;
};
