/*
 * Text helpers over UTF-8 held in std::string, split into two groups. The UTF-8, case and
 * comparison helpers either walk bytes with Utf8CharSize or go through QString by way of ToQt. The
 * trim and integer helpers work byte by byte. ValInt is the one integer reader: TryStrToInt
 * accepts its result only when the whole text was read, and StrToInt and StrToIntDef build on
 * TryStrToInt, either throwing or falling back.
 */
#include "platform/sysutils/strutils.h"

#include <QString>

#include <algorithm>

#include <brevia/sysutils/errors.h>

namespace {

// The length is passed explicitly, so the view needs no terminating zero and embedded zero bytes
// are kept.
QString ToQt(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Every byte of a multi-byte UTF-8 character is 0x80 or above, so trimming by this test never cuts
// into a character.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Returns -1 for any non-hex character, which ValInt takes as the end of the digits.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

size_t Utf8Length(std::string_view s) {
  size_t n = 0;
  // Terminates because Utf8CharSize returns at least 1 for any pos inside the text.
  for (size_t i = 0; i < s.size(); i += Utf8CharSize(s, i)) ++n;
  return n;
}

size_t Utf8CharSize(std::string_view s, size_t pos) {
  if (pos >= s.size()) return 0;
  // The lead byte tells the length; only the continuation bytes actually
  // present count, and any other byte (ASCII, stray continuation, invalid
  // lead) is a character of its own.
  const unsigned char lead = static_cast<unsigned char>(s[pos]);
  size_t want = 1;
  // Example: "\xE4\xB8" with nothing after it asks for 3 bytes, finds one continuation byte and
  // reports 2, so a cut-off sequence still moves forward as one character.
  if (lead >= 0xC0 && lead < 0xE0) want = 2;
  if (lead >= 0xE0 && lead < 0xF0) want = 3;
  if (lead >= 0xF0 && lead < 0xF8) want = 4;
  size_t end = pos + 1;
  while (end < s.size() && end - pos < want && Utf8IsTrailByte(s[end])) ++end;
  return end - pos;
}

std::string Utf8Truncate(std::string_view s, size_t count) {
  size_t pos = 0;
  // Steps whole characters, so the cut always falls on a character boundary; a count of 0 gives an
  // empty string.
  for (size_t n = 0; n < count && pos < s.size(); ++n) pos += Utf8CharSize(s, pos);
  return std::string(s.substr(0, pos));
}

std::u16string Utf8ToUtf16(std::string_view S) {
  // Most texts a page draws are ASCII, which widens as it stands.
  if (std::all_of(S.begin(), S.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::u16string(S.begin(), S.end());
  const QString Q = ToQt(S);
  // The size is in UTF-16 code units, so a character outside the BMP takes two.
  return std::u16string(reinterpret_cast<const char16_t*>(Q.utf16()), static_cast<size_t>(Q.size()));
}

std::string Utf16ToUtf8(std::u16string_view S) {
  return QString::fromUtf16(S.data(), static_cast<qsizetype>(S.size())).toStdString();
}

std::string AnsiUpperCase(std::string_view s) { return ToQt(s).toUpper().toStdString(); }

std::string AnsiLowerCase(std::string_view s) { return ToQt(s).toLower().toStdString(); }

int AnsiCompareText(std::string_view a, std::string_view b) {
  return QString::compare(ToQt(a), ToQt(b), Qt::CaseInsensitive);
}

bool AnsiSameText(std::string_view a, std::string_view b) { return AnsiCompareText(a, b) == 0; }

std::string Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

std::string TrimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && IsBlank(s[n - 1])) --n;
  return std::string(s.substr(0, n));
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

int32_t ValInt(std::string_view s, int& code) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  // A sign comes before a hex prefix, as in "-$10", which reads as -16.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  bool hex = false;
  if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Accumulate the magnitude; decimal stops before leaving the int32 range
  // (2^31 is allowed for a negative value), hexadecimal before 32 bits.
  const uint32_t limit = hex ? 0xFFFFFFFFu : (negative ? 0x80000000u : 0x7FFFFFFFu);
  const uint32_t base = hex ? 16 : 10;
  uint32_t magnitude = 0;
  bool anyDigit = false;
  for (; i < s.size(); ++i) {
    const int d = hex ? HexDigit(s[i]) : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
    if (d < 0) break;
    // Stops before magnitude * base + d would pass the limit. Example: "2147483648" stops at the
    // last digit because 214748364 > (2147483647 - 8) / 10, which gives value 214748364 and code
    // 10.
    if (magnitude > (limit - static_cast<uint32_t>(d)) / base) break;
    magnitude = magnitude * base + static_cast<uint32_t>(d);
    anyDigit = true;
  }
  // The empty text gives code 1, and "12a" gives code 3 with value 12.
  code = (anyDigit && i == s.size()) ? 0 : static_cast<int>(i) + 1;
  // Two's complement: a hexadecimal 80000000..FFFFFFFF reads as negative.
  const uint32_t bits = negative ? 0u - magnitude : magnitude;
  return static_cast<int32_t>(bits);
}

bool TryStrToInt(std::string_view s, int32_t& value) {
  int code = 0;
  const int32_t v = ValInt(s, code);
  // On failure value is left as the caller had it.
  if (code != 0) return false;
  value = v;
  return true;
}

int32_t StrToInt(std::string_view s) {
  int32_t v = 0;
  if (!TryStrToInt(s, v)) throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
  return v;
}

int32_t StrToIntDef(std::string_view s, int32_t fallback) {
  int32_t v = 0;
  return TryStrToInt(s, v) ? v : fallback;
}
