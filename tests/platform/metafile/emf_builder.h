#pragma once
// Builds EMF pictures record by record, for pictures our recorder never
// writes (other writers' records, damaged pictures).

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/metafile/emfrecords.h"

class TEmfBuilder {
 public:
  // A page of w x h pixels at 96 ppi with room for `handles` objects.
  TEmfBuilder(int w, int h, uint16_t handles = 8) : fHandles(handles) {
    fBytes.resize(108, 0);
    fW = w, fH = h;
  }
  TEmfBuilder& Add(uint32_t type, std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> p;
    for (uint32_t w : words) PutU32(p, w);
    return AddRaw(type, p);
  }
  TEmfBuilder& AddRaw(uint32_t type, const std::vector<uint8_t>& payload) {
    PutU32(fBytes, type);
    PutU32(fBytes, static_cast<uint32_t>(8 + (payload.size() + 3) / 4 * 4));
    fBytes.insert(fBytes.end(), payload.begin(), payload.end());
    while (fBytes.size() % 4) fBytes.push_back(0);
    ++fRecords;
    return *this;
  }
  std::vector<uint8_t> Finish(bool eof = true) {
    if (eof) Add(EMR_EOF, {0, 16, 20});
    std::vector<uint8_t> h;
    PutU32(h, EMR_HEADER);
    PutU32(h, 108);
    for (int v : {0, 0, fW - 1, fH - 1}) PutI32(h, v);
    for (int v : {0, 0, fW * 2540 / 96, fH * 2540 / 96}) PutI32(h, v);
    PutU32(h, kEmfSignature);
    PutU32(h, kEmfVersion);
    PutU32(h, static_cast<uint32_t>(fBytes.size()));
    PutU32(h, fRecords);
    PutU16(h, fHandles);
    PutU16(h, 0);
    for (int v : {0, 0, 0, 1920, 1440, 508, 381, 0, 0, 0, 508000, 381000}) PutI32(h, v);
    std::copy(h.begin(), h.end(), fBytes.begin());
    return fBytes;
  }

 private:
  std::vector<uint8_t> fBytes;
  uint32_t fRecords = 1;
  uint16_t fHandles;
  int fW, fH;
};

// An EXTTEXTOUTW (or A) payload: reference point, options, text units.
inline std::vector<uint8_t> TextPayload(int x, int y, const std::u16string& text, bool ansi = false,
                                        const std::string& bytes = "") {
  std::vector<uint8_t> p;
  for (int v : {0, 0, -1, -1}) PutI32(p, v);  // bounds
  PutU32(p, 1);
  PutF32(p, 0);
  PutF32(p, 0);
  PutI32(p, x);
  PutI32(p, y);
  uint32_t n = static_cast<uint32_t>(ansi ? bytes.size() : text.size());
  PutU32(p, n);
  PutU32(p, 76);  // string right after the fixed part
  PutU32(p, 0);
  for (int v : {0, 0, -1, -1}) PutI32(p, v);
  PutU32(p, 0);  // no dx
  if (ansi)
    for (char c : bytes) p.push_back(static_cast<uint8_t>(c));
  else
    for (char16_t c : text) PutU16(p, c);
  return p;
}
