#pragma once
// Text helpers. Strings are UTF-8 in std::string; a "character" is one code
// point, and no helper here cuts one in half.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// True for a UTF-8 continuation byte (10xxxxxx): a byte that is never the
// start of a character.
inline bool Utf8IsTrailByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Number of characters (code points) of a UTF-8 text.
size_t Utf8Length(std::string_view s);
// The first `count` characters of `s` (all of it when it is shorter).
std::string Utf8Truncate(std::string_view s, size_t count);
// Bytes taken by the character starting at byte `pos` (0 at or past the end).
size_t Utf8CharSize(std::string_view s, size_t pos);

// Conversions; an invalid UTF-8 sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view S);
std::string Utf16ToUtf8(std::u16string_view S);

// Unicode-aware case mapping (full mappings: "straße" upper-cases to "STRASSE").
std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);
// Case-insensitive comparison by Unicode case folding: <0, 0 or >0.
int AnsiCompareText(std::string_view a, std::string_view b);
bool AnsiSameText(std::string_view a, std::string_view b);

// Remove control characters and spaces (bytes up to ' ') from both ends, the
// start or the end.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

std::string IntToStr(int64_t value);

// Reads an integer the lenient way: leading spaces are skipped, a sign is
// allowed, digits are decimal, or hexadecimal after "$", "x" or "0x"; reading
// stops at the first character that does not fit (or that would overflow),
// keeping the value read so far (0 when no digit was read). `code` is 0 when the
// whole text was read, otherwise the 1-based position where reading stopped.
int32_t ValInt(std::string_view s, int& code);
// The strict readings: the whole text must be an integer (as ValInt reads it).
bool TryStrToInt(std::string_view s, int32_t& value);
int32_t StrToInt(std::string_view s);  // raises EConvertError
int32_t StrToIntDef(std::string_view s, int32_t fallback);
