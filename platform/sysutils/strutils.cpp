#include "platform/sysutils/strutils.h"

#include <QString>

#include "platform/sysutils/errors.h"

namespace {

QString ToQt(std::string_view S) { return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size())); }

bool IsBlank(char C) { return static_cast<unsigned char>(C) <= ' '; }

int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

}  // namespace

size_t Utf8Length(std::string_view S) {
  size_t N = 0;
  for (size_t I = 0; I < S.size(); I += Utf8CharSize(S, I)) ++N;
  return N;
}

size_t Utf8CharSize(std::string_view S, size_t Pos) {
  if (Pos >= S.size()) return 0;
  // The lead byte tells the length; only the continuation bytes actually
  // present count, and any other byte (ASCII, stray continuation, invalid
  // lead) is a character of its own.
  const unsigned char Lead = static_cast<unsigned char>(S[Pos]);
  size_t Want = 1;
  if (Lead >= 0xC0 && Lead < 0xE0) Want = 2;
  if (Lead >= 0xE0 && Lead < 0xF0) Want = 3;
  if (Lead >= 0xF0 && Lead < 0xF8) Want = 4;
  size_t End = Pos + 1;
  while (End < S.size() && End - Pos < Want && Utf8IsTrailByte(S[End])) ++End;
  return End - Pos;
}

std::string Utf8Truncate(std::string_view S, size_t Count) {
  size_t Pos = 0;
  for (size_t N = 0; N < Count && Pos < S.size(); ++N) Pos += Utf8CharSize(S, Pos);
  return std::string(S.substr(0, Pos));
}

std::u16string Utf8ToUtf16(std::string_view S) {
  const QString Q = ToQt(S);
  return std::u16string(reinterpret_cast<const char16_t*>(Q.utf16()), static_cast<size_t>(Q.size()));
}

std::string Utf16ToUtf8(std::u16string_view S) {
  return QString::fromUtf16(S.data(), static_cast<qsizetype>(S.size())).toStdString();
}

std::string AnsiUpperCase(std::string_view S) { return ToQt(S).toUpper().toStdString(); }

std::string AnsiLowerCase(std::string_view S) { return ToQt(S).toLower().toStdString(); }

int AnsiCompareText(std::string_view A, std::string_view B) {
  return QString::compare(ToQt(A), ToQt(B), Qt::CaseInsensitive);
}

bool AnsiSameText(std::string_view A, std::string_view B) { return AnsiCompareText(A, B) == 0; }

std::string Trim(std::string_view S) { return TrimRight(TrimLeft(S)); }

std::string TrimLeft(std::string_view S) {
  size_t I = 0;
  while (I < S.size() && IsBlank(S[I])) ++I;
  return std::string(S.substr(I));
}

std::string TrimRight(std::string_view S) {
  size_t N = S.size();
  while (N > 0 && IsBlank(S[N - 1])) --N;
  return std::string(S.substr(0, N));
}

std::string IntToStr(int64_t Value) { return std::to_string(Value); }

int32_t ValInt(std::string_view S, int& Code) {
  size_t I = 0;
  while (I < S.size() && S[I] == ' ') ++I;
  bool Negative = false;
  if (I < S.size() && (S[I] == '+' || S[I] == '-')) Negative = S[I++] == '-';
  bool Hex = false;
  if (I < S.size() && (S[I] == '$' || S[I] == 'x' || S[I] == 'X')) {
    Hex = true;
    ++I;
  } else if (I + 1 < S.size() && S[I] == '0' && (S[I + 1] == 'x' || S[I + 1] == 'X')) {
    Hex = true;
    I += 2;
  }
  // Accumulate the magnitude; decimal stops before leaving the int32 range
  // (2^31 is allowed for a negative value), hexadecimal before 32 bits.
  const uint32_t Limit = Hex ? 0xFFFFFFFFu : (Negative ? 0x80000000u : 0x7FFFFFFFu);
  const uint32_t Base = Hex ? 16 : 10;
  uint32_t Magnitude = 0;
  bool AnyDigit = false;
  for (; I < S.size(); ++I) {
    const int D = Hex ? HexDigit(S[I]) : (S[I] >= '0' && S[I] <= '9' ? S[I] - '0' : -1);
    if (D < 0) break;
    if (Magnitude > (Limit - static_cast<uint32_t>(D)) / Base) break;
    Magnitude = Magnitude * Base + static_cast<uint32_t>(D);
    AnyDigit = true;
  }
  Code = (AnyDigit && I == S.size()) ? 0 : static_cast<int>(I) + 1;
  // Two's complement: a hexadecimal 80000000..FFFFFFFF reads as negative.
  const uint32_t Bits = Negative ? 0u - Magnitude : Magnitude;
  return static_cast<int32_t>(Bits);
}

bool TryStrToInt(std::string_view S, int32_t& Value) {
  int Code = 0;
  const int32_t V = ValInt(S, Code);
  if (Code != 0) return false;
  Value = V;
  return true;
}

int32_t StrToInt(std::string_view S) {
  int32_t V = 0;
  if (!TryStrToInt(S, V)) throw EConvertError("'" + std::string(S) + "' is not a valid integer value");
  return V;
}

int32_t StrToIntDef(std::string_view S, int32_t Default) {
  int32_t V = 0;
  return TryStrToInt(S, V) ? V : Default;
}
