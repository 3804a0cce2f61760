/*
 * Reads stored field values (integer, float, text, blob or null) as integers, floats, booleans or
 * date-times, and writes date-times as ISO text. Texts are read as numbers through NumericPrefix.
 * Texts are read as dates through ParseIsoDateTime, which builds on Digits, ParseTime and
 * IsZoneSuffix. A date-time counts days from 1899-12-30, and its fraction is the time of day.
 * Numeric values taken as dates are Julian day numbers, shifted by kJulianOfZero.
 */
#include "platform/data/convert.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include <brevia/sysutils/datetime.h>

namespace {

// 1899-12-30 is day 0; Julian day 2415018.5 is its midnight.
constexpr double kJulianOfZero = 2415018.5;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view TrimView(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The longest prefix of s (after spaces) that reads as a number.
bool NumericPrefix(std::string_view s, double& d, bool& isInt, int64_t& i) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  bool neg = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  const char* b = s.data();
  const char* e = b + s.size();
  // from_chars takes the longest readable prefix, so "12.5abc" reads 12.5; the sign was removed
  // above because from_chars rejects a leading '+'.
  auto r = std::from_chars(b, e, d);
  if (r.ec == std::errc::invalid_argument) return false;
  // An out-of-range magnitude reads as infinity, and the sign is applied below.
  if (r.ec == std::errc::result_out_of_range) d = std::numeric_limits<double>::infinity();
  // from_chars also reads "inf" and "nan"; SQL does not.
  if (b < e && !(std::isdigit(static_cast<unsigned char>(*b)) || *b == '.')) return false;
  uint64_t u = 0;
  // The same characters are read again as an unsigned integer. The text counts as an integer only
  // if both reads stop at the same place, so "12" is one, but "12.0" and "1e3" are not.
  auto ri = std::from_chars(b, e, u);
  // A negative number may be one larger in magnitude, so "-9223372036854775808" is still an
  // integer.
  isInt = ri.ec == std::errc() && ri.ptr == r.ptr && u <= static_cast<uint64_t>(INT64_MAX) + (neg ? 1 : 0);
  // Negating in unsigned arithmetic avoids overflow when the value is INT64_MIN.
  if (isInt) i = neg ? static_cast<int64_t>(0 - u) : static_cast<int64_t>(u);
  if (neg) d = -d;
  return true;
}

// Truncates toward zero (-2.7 gives -2) and clamps to the int64 range; NaN gives 0.
int64_t Trunc(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9.2233720368547758e18) return INT64_MAX;
  if (d <= -9.2233720368547758e18) return INT64_MIN;
  return static_cast<int64_t>(d);
}

// Needs exactly n ASCII digits starting at pos, and fails when the text is too short.
bool Digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t k = pos; k < pos + n; ++k) {
    if (s[k] < '0' || s[k] > '9') return false;
    out = out * 10 + (s[k] - '0');
  }
  return true;
}

// "HH:MM[:SS[.fff…]]" from the start of s; returns the characters read.
size_t ParseTime(std::string_view s, double& frac) {
  int h, m, sec = 0;
  if (!Digits(s, 0, 2, h) || s.size() < 5 || s[2] != ':' || !Digits(s, 3, 2, m)) return 0;
  size_t p = 5;
  double ms = 0;
  if (p < s.size() && s[p] == ':') {
    if (!Digits(s, p + 1, 2, sec)) return 0;
    p += 3;
    if (p < s.size() && s[p] == '.') {
      size_t q = p + 1;
      // The first fraction digit counts hundreds of milliseconds: ".5" gives 500, and ".123456"
      // gives 123.456, which rounds to 123 below.
      double scale = 100;
      while (q < s.size() && s[q] >= '0' && s[q] <= '9') {
        ms += (s[q] - '0') * scale;
        scale /= 10;
        ++q;
      }
      // A dot must be followed by at least one digit.
      if (q == p + 1) return 0;
      p = q;
    }
  }
  // Seconds may be 60 for a leap second, and 24 is accepted only as exactly 24:00:00, which gives
  // a fraction of 1.0.
  if (h > 24 || m > 59 || sec > 60 || (h == 24 && (m || sec || ms > 0))) return 0;
  // For example "12:30" gives 45000000 / 86400000 = 0.5208333.
  frac = (h * 3600000.0 + m * 60000.0 + sec * 1000.0 + std::round(ms)) / 86400000.0;
  return p;
}

// Accepts nothing, Z, or a sign followed by digits and colons, at least two of them ("+01",
// "-05:30"); the offset is never applied.
bool IsZoneSuffix(std::string_view s) {
  s = TrimView(s);
  if (s.empty() || s == "Z" || s == "z") return true;
  if (s.front() != '+' && s.front() != '-') return false;
  for (char c : s.substr(1))
    if (!(c >= '0' && c <= '9') && c != ':') return false;
  return s.size() >= 3;
}

}  // namespace

int64_t TimeMillis(TDateTime v) {
  // Takes the absolute fraction, so a negative date still yields its time of day.
  double frac = std::fabs(v - std::trunc(v));
  int64_t ms = static_cast<int64_t>(std::llround(frac * 86400000.0));
  // A fraction that rounds up to a whole day is kept at the day's last millisecond.
  return ms >= 86400000 ? 86399999 : ms;
}

int64_t ValueToInteger(const TFieldValue& v) {
  switch (v.Kind) {
    case TFieldValue::vkInteger: return v.Int;
    case TFieldValue::vkFloat: return Trunc(v.Float);
    case TFieldValue::vkText:
    case TFieldValue::vkBlob: {
      double d;
      bool isInt = false;
      int64_t i = 0;
      // Text without a numeric prefix, such as "abc", reads 0.
      if (!NumericPrefix(v.Bytes, d, isInt, i)) return 0;
      // Exact integers keep full precision even beyond 2^53.
      return isInt ? i : Trunc(d);
    }
    case TFieldValue::vkNull: break;
  }
  return 0;
}

double ValueToFloat(const TFieldValue& v) {
  switch (v.Kind) {
    case TFieldValue::vkInteger: return static_cast<double>(v.Int);
    case TFieldValue::vkFloat: return v.Float;
    case TFieldValue::vkText:
    case TFieldValue::vkBlob: {
      double d;
      bool isInt;
      int64_t i;
      return NumericPrefix(v.Bytes, d, isInt, i) ? d : 0.0;
    }
    case TFieldValue::vkNull: break;
  }
  return 0;
}

bool ValueToBoolean(const TFieldValue& v) {
  switch (v.Kind) {
    case TFieldValue::vkInteger: return v.Int != 0;
    case TFieldValue::vkFloat: return v.Float != 0;
    case TFieldValue::vkText:
    case TFieldValue::vkBlob: {
      std::string_view s = TrimView(v.Bytes);
      std::string low;
      for (char c : s) low += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // "false" or "no" fall through to the number test, which fails, so they read false.
      if (low == "true" || low == "t" || low == "yes" || low == "y" || low == "on") return true;
      double d;
      bool isInt;
      int64_t i;
      // "2" and "0.5" read true, while "0" and any other word read false.
      return NumericPrefix(s, d, isInt, i) && d != 0;
    }
    case TFieldValue::vkNull: break;
  }
  return false;
}

std::optional<TDateTime> ParseIsoDateTime(std::string_view s) {
  s = TrimView(s);
  int y, mo, d;
  // A date must be exactly "YYYY-MM-DD" at the start; anything else is tried as a bare time below.
  if (s.size() >= 10 && Digits(s, 0, 4, y) && s[4] == '-' && Digits(s, 5, 2, mo) && s[7] == '-' &&
      Digits(s, 8, 2, d)) {
    TDateTime date;
    // If TryEncodeDate rejects the parts, the whole text reads as nothing.
    if (!TryEncodeDate(y, mo, d, date)) return std::nullopt;
    std::string_view rest = s.substr(10);
    if (rest.empty()) return date;
    if (rest.front() != ' ' && rest.front() != 'T' && rest.front() != 't') return std::nullopt;
    rest.remove_prefix(1);
    double frac;
    size_t n = ParseTime(rest, frac);
    if (!n || !IsZoneSuffix(rest.substr(n))) return std::nullopt;
    // Before day 0 the time is subtracted, so the magnitude of the fraction is the time of day;
    // TimeMillis relies on this.
    return date >= 0 ? date + frac : date - frac;
  }
  double frac;
  size_t n = ParseTime(s, frac);
  // A time alone is a fraction of day 0.
  if (n && IsZoneSuffix(s.substr(n))) return frac;
  return std::nullopt;
}

std::optional<TDateTime> ValueToDateTime(const TFieldValue& v) {
  switch (v.Kind) {
    // Julian day 2415018.5 gives 0.0, midnight of day 0, and 2415019 gives 0.5, noon.
    case TFieldValue::vkInteger: return static_cast<double>(v.Int) - kJulianOfZero;
    case TFieldValue::vkFloat:
      // Infinity and NaN cannot be dates.
      if (!std::isfinite(v.Float)) return std::nullopt;
      return v.Float - kJulianOfZero;
    case TFieldValue::vkText:
    case TFieldValue::vkBlob: return ParseIsoDateTime(v.Bytes);
    case TFieldValue::vkNull: break;
  }
  return std::nullopt;
}

std::string IsoDate(TDateTime v) {
  int y, m, d;
  DecodeDate(v, y, m, d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return buf;
}

std::string IsoTime(TDateTime v) {
  int64_t ms = TimeMillis(v);
  char buf[32];
  // For example 45296789 ms gives 12:34:56.789, and the millisecond part is left out when it is
  // zero.
  int h = static_cast<int>(ms / 3600000), mi = static_cast<int>(ms / 60000 % 60), s = static_cast<int>(ms / 1000 % 60);
  if (ms % 1000)
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", h, mi, s, static_cast<int>(ms % 1000));
  else
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, mi, s);
  return buf;
}

std::string IsoDateTime(TDateTime v) {
  if (v >= 0) {
    // Round once, so 23:59:59.9996 becomes the next day's midnight.
    int64_t t = std::llround(v * MSecsPerDay);
    // One rounded millisecond count is split into day and time: 1.5 days gives t = 129600000,
    // which becomes day 1 and 43200000 ms, so 12:00:00.
    double day = static_cast<double>(t / 86400000);
    return IsoDate(day) + " " + IsoTime(static_cast<double>(t % 86400000) / MSecsPerDay);
  }
  // Negative values are written as a separate date and time, without the combined rounding.
  return IsoDate(v) + " " + IsoTime(v);
}
