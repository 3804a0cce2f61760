#include <brevia/metafile/metafile.h>

#include <algorithm>

#include "platform/metafile/emfrecords.h"
#include "platform/sysutils/strutils.h"

namespace {

bool IsAscii(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// The answer for one wide text record: found, not found, or "decode it" when
// it holds characters beyond ASCII, whose upper case (ß is SS) only the full
// mapping knows.
enum class TQuick { Found, Absent, Decode };

TQuick QuickFind(const TEmfRecord& rec, const std::string& pattern, bool matchCase) {
  namespace f = emr_EXTTEXTOUTW;
  TEmfReader r = rec.Reader();
  const uint32_t n = r.Get(f::nChars), off = r.Get(f::offString);
  if (!r.Ok() || (n > 0 && !r.Has(off, n, 2))) return TQuick::Decode;  // the decoder names the damage
  const uint8_t* p = rec.Data + off;
  for (uint32_t i = 0; i < n; ++i)
    if (p[2 * i + 1] != 0 || p[2 * i] >= 0x80) return TQuick::Decode;
  const size_t m = pattern.size();
  for (size_t i = 0; i + m <= n; ++i) {
    size_t j = 0;
    while (j < m) {
      const char16_t c = p[2 * (i + j)];
      if ((matchCase ? c : Upper(c)) != static_cast<unsigned char>(pattern[j])) break;
      ++j;
    }
    if (j == m) return TQuick::Found;
  }
  return TQuick::Absent;
}

bool SlowFind(const std::string& pattern, const std::vector<uint8_t>& emf, bool matchCase) {
  // Each text record is decoded by itself, in the charset in force for it,
  // so whole characters are compared and nothing matches by accident.
  for (const TEmfTextRun& run : ExtractTextRuns(emf)) {
    const std::string s = matchCase ? run.Text : AnsiUpperCase(run.Text);
    if (s.find(pattern) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

bool EmfContainsText(const std::vector<uint8_t>& emf, const std::string& text, bool matchCase) {
  if (text.empty()) return false;
  const std::string pattern = matchCase ? text : AnsiUpperCase(text);
  if (!IsAscii(pattern)) return SlowFind(pattern, emf, matchCase);
  // Reports write their text as plain ASCII in wide records nearly always:
  // those are compared where they lie, without decoding a string.
  for (const TEmfRecord& rec : EnumerateRecords(emf)) {
    if (rec.Type == EMR_EXTTEXTOUTA) return SlowFind(pattern, emf, matchCase);  // its charset needs the fonts
    if (rec.Type != EMR_EXTTEXTOUTW) continue;
    switch (QuickFind(rec, pattern, matchCase)) {
      case TQuick::Found:
        return true;
      case TQuick::Absent:
        break;
      case TQuick::Decode: {
        TEmfText t;
        if (!DecodeTextRecord(rec, DEFAULT_CHARSET, t)) break;
        if ((matchCase ? t.Text : AnsiUpperCase(t.Text)).find(pattern) != std::string::npos) return true;
        break;
      }
    }
  }
  return false;
}
