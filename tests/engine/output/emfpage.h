#pragma once
// Page pictures for the page store's tests and benchmarks: a well-formed
// enhanced metafile (header, text records, end record) like a report page
// with one text run per field, made without the metafile classes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace emfpage {

inline void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

inline void Set32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

// The texts of a typical detail line: names, numbers, dates.
inline std::string FieldText(uint32_t& seed) {
  static const char* const kWords[] = {"Customer", "Invoice", "Total", "Amount", "Taipei", "Kaohsiung",
                                       "Paid",     "Open",    "Net",   "Order",  "Shipped", "Returned"};
  seed = seed * 1103515245u + 12345u;
  uint32_t r = seed >> 8;
  switch (r % 3) {
    case 0:
      return kWords[r % 12];
    case 1:
      return std::to_string(r % 1000000) + "." + std::to_string(r % 100);
    default:
      return "2024-" + std::to_string(1 + r % 12) + "-" + std::to_string(1 + r % 28);
  }
}

// An EMF page of `texts` EMR_EXTTEXTOUTW records (40 give about 4 KB); the
// seed varies the texts; `first`, when given, is the first text.
inline std::vector<uint8_t> TextPage(int texts, uint32_t seed, const std::string& first = "") {
  std::vector<uint8_t> v;
  // EMR_HEADER with the extensions up to szlMicrometers (108 bytes).
  Put32(v, 1);
  Put32(v, 108);
  for (uint32_t x : {0u, 0u, 793u, 1122u}) Put32(v, x);      // bounds, pixels
  for (uint32_t x : {0u, 0u, 21000u, 29700u}) Put32(v, x);   // frame, 0.01 mm
  Put32(v, 0x464D4520);                                      // " EMF"
  Put32(v, 0x00010000);                                      // version
  Put32(v, 0);                                               // nBytes, set below
  Put32(v, 0);                                               // nRecords, set below
  Put32(v, 1);                                               // nHandles, reserved
  Put32(v, 0);                                               // nDescription
  Put32(v, 0);                                               // offDescription
  Put32(v, 0);                                               // nPalEntries
  for (uint32_t x : {1920u, 1080u, 508u, 286u}) Put32(v, x);  // device, mm
  for (uint32_t x : {0u, 0u, 0u, 508000u, 286000u}) Put32(v, x);
  uint32_t records = 1;
  for (int i = 0; i < texts; ++i) {
    std::string text = FieldText(seed);
    if (i == 0 && !first.empty()) text = first;
    size_t start = v.size();
    int x = 100 + (i % 4) * 180, y = 120 + (i / 4) * 22;
    Put32(v, 84);  // EMR_EXTTEXTOUTW
    Put32(v, 0);   // size, set below
    for (int b : {x, y, x + 8 * static_cast<int>(text.size()), y + 16}) Put32(v, static_cast<uint32_t>(b));
    Put32(v, 1);           // GM_COMPATIBLE
    Put32(v, 0x3F800000);  // exScale 1.0
    Put32(v, 0x3F800000);  // eyScale 1.0
    Put32(v, static_cast<uint32_t>(x));
    Put32(v, static_cast<uint32_t>(y));
    Put32(v, static_cast<uint32_t>(text.size()));
    Put32(v, 76);  // offString
    Put32(v, 0);   // options
    for (int b : {0, 0, -1, -1}) Put32(v, static_cast<uint32_t>(b));
    Put32(v, 0);  // offDx
    for (char c : text) {
      v.push_back(static_cast<uint8_t>(c));
      v.push_back(0);
    }
    while ((v.size() - start) % 4) v.push_back(0);
    Set32(v, start + 4, static_cast<uint32_t>(v.size() - start));
    ++records;
  }
  for (uint32_t x : {14u, 20u, 0u, 16u, 20u}) Put32(v, x);  // EMR_EOF
  ++records;
  Set32(v, 48, static_cast<uint32_t>(v.size()));
  Set32(v, 52, records);
  return v;
}

}  // namespace emfpage

namespace emfpage {

// Offset of the first text record of a TextPage, right after its header.
constexpr size_t kFirstTextRecord = 108;

// A TextPage whose first text record claims more characters than it holds:
// the player skips that record and reports it.
inline std::vector<uint8_t> DamagedTextPage(int texts, uint32_t seed) {
  std::vector<uint8_t> v = TextPage(texts, seed);
  Set32(v, kFirstTextRecord + 44, 0x7FFFFFFF);
  return v;
}

// A TextPage whose first text record has a type no player knows; it is
// skipped by its size like any record of a newer writer.
inline std::vector<uint8_t> UnknownRecordPage(int texts, uint32_t seed) {
  std::vector<uint8_t> v = TextPage(texts, seed);
  Set32(v, kFirstTextRecord, 0x7A7A);
  return v;
}

}  // namespace emfpage
