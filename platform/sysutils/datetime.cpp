/*
 * Converts between TDateTime values and calendar fields or text; a value counts days from
 * 1899-12-30, with the fraction as the time of day. Encoding and decoding go through day counts
 * from 1970-01-01, shifted by UnixDayOfZero, and every decode passes through Split, which rejects
 * values too large to be dates. FormatDateTime walks a format string with TDateTimeWriter, using
 * the names and separators in TFormatSettings. The TryStrTo functions parse with TScanner, taking
 * the date field order from ShortDateFormat. The Try forms return false and leave value untouched
 * on failure; the others throw EConvertError.
 */
#include <brevia/sysutils/datetime.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>

#include <brevia/sysutils/errors.h>
#include "platform/sysutils/strutils.h"

namespace {

// Days from 1970-01-01 to a proleptic Gregorian date, and back (H. Hinnant's
// algorithms, exact for every date of years 1..9999).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Shifts the year to begin in March so the leap day falls at its end. For example, 2000-02-29
  // becomes day 365 of the March-based year 1999.
  y -= m <= 2;
  // Floor division into 400-year eras of 146097 days, which stays correct for negative years.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 moves the origin from 0000-03-01 to 1970-01-01.
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the next calendar year in the March-based count.
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

constexpr int64_t UnixDayOfZero = -25569;  // 1899-12-30 counted from 1970-01-01
constexpr int64_t MSecsInDay = 86400000;
// Days from 0001-01-01 (day 1) to 1899-12-30: DayOfWeek counts from there.
constexpr int64_t DateDelta = 693594;

// The whole days (toward zero) and the milliseconds into the day.
void Split(TDateTime value, int64_t& days, int64_t& mSecs) {
  // Far beyond years 1..9999 a value is no date at all (and would overflow).
  if (!(std::fabs(value) < 1e7))
    throw EConvertError("Invalid date and time value: " + std::to_string(value));
  // Rounds to whole milliseconds, then splits with C++ truncating division. For example, -1.25
  // gives days -1 and mSecs 21600000, which is 06:00 on 1899-12-29, so the fraction is the time of
  // day whatever the sign.
  const int64_t total = static_cast<int64_t>(std::nearbyint(value * MSecsPerDay));
  days = total / MSecsInDay;
  mSecs = (total < 0 ? -total : total) % MSecsInDay;
}

// Zero-pads to at least minDigits but never cuts a longer number.
std::string Number(int value, int minDigits) {
  std::string s = std::to_string(value);
  if (static_cast<int>(s.size()) < minDigits) s.insert(0, minDigits - s.size(), '0');
  return s;
}

// ASCII case-insensitive match of word at pos; false when word would run past the end.
bool StartsWithNoCase(std::string_view s, size_t pos, std::string_view word) {
  if (pos + word.size() > s.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(s[pos + i])) != std::toupper(static_cast<unsigned char>(word[i])))
      return false;
  return true;
}

struct TDateTimeParts {
  int Year, Month, Day, Hour, Min, Sec, MSec, DayOfWeek;
};

class TDateTimeWriter {
 public:
  // Every field is decoded once up front, so a value outside the date range throws here, before
  // any formatting.
  TDateTimeWriter(TDateTime value, const TFormatSettings& fs) : fFS(fs) {
    DecodeDate(value, fP.Year, fP.Month, fP.Day);
    DecodeTime(value, fP.Hour, fP.Min, fP.Sec, fP.MSec);
    fP.DayOfWeek = DayOfWeek(value);
  }

  // Nested formats (c, ddddd, t ...) expand two levels deep at most, so a
  // format that names itself ends.
  void Append(std::string_view format, int level = 0) {
    // A format such as c at level 0 expands ShortDateFormat at level 1. A ddddd inside that
    // reaches level 2 and writes nothing.
    if (level >= 2) return;
    char lastToken = ' ';
    bool use12Hour = false;
    for (size_t i = 0; i < format.size();) {
      // starter keeps the case as written, while token is uppercased for matching.
      const char starter = format[i++];
      char token = static_cast<char>(std::toupper(static_cast<unsigned char>(starter)));
      if (token >= 'A' && token <= 'Z') {
        // An M right after an hour letter means minutes, as in hh:mm. Only letters update
        // lastToken, so the colon between them does not break the link.
        if (token == 'M' && lastToken == 'H') token = 'N';
        lastToken = token;
      }
      // Consumes further repeats of the exact same character, case-sensitively, and returns the
      // run length including starter.
      auto count = [&] {
        int n = 1;
        while (i < format.size() && format[i] == starter) ++i, ++n;
        return n;
      };
      switch (token) {
        // One or two Y give the last two digits; three or more give the four-digit year.
        case 'Y': Out += count() <= 2 ? Number(fP.Year % 100, 2) : Number(fP.Year, 4); break;
        case 'M': {
          const int n = count();
          if (n <= 2)
            Out += Number(fP.Month, n);
          else
            Out += n == 3 ? fFS.ShortMonthNames[fP.Month - 1] : fFS.LongMonthNames[fP.Month - 1];
          break;
        }
        case 'D': {
          const int n = count();
          if (n <= 2) Out += Number(fP.Day, n);
          // DayOfWeek runs from 1 for Sunday to 7 for Saturday, so the day-name arrays are read
          // from Sunday at index 0.
          if (n == 3) Out += fFS.ShortDayNames[fP.DayOfWeek - 1];
          if (n == 4) Out += fFS.LongDayNames[fP.DayOfWeek - 1];
          if (n == 5) Append(fFS.ShortDateFormat, level + 1);
          if (n >= 6) Append(fFS.LongDateFormat, level + 1);
          break;
        }
        case 'H': {
          const int n = std::min(count(), 2);
          // 12-hour clock when the next specifier after the hour, before any
          // other hour, is an am/pm one.
          bool inQuotes = false;
          // Scans forward outside quotes. An a or A that does not start one of the three marker
          // forms, or another h, ends the look-ahead without switching to the 12-hour clock.
          for (size_t j = i; j < format.size(); ++j) {
            const char c = format[j];
            if (c == '\'' || c == '"') {
              inQuotes = !inQuotes;
            } else if (!inQuotes && (c == 'A' || c == 'a')) {
              if (StartsWithNoCase(format, j, "AM/PM") || StartsWithNoCase(format, j, "A/P") ||
                  StartsWithNoCase(format, j, "AMPM"))
                use12Hour = true;
              break;
            } else if (c == 'H' || c == 'h') {
              break;
            }
          }
          int h = fP.Hour;
          // 12-hour mapping: 0 becomes 12 and 13..23 become 1..11, while 12 stays 12.
          if (use12Hour) h = h == 0 ? 12 : h > 12 ? h - 12 : h;
          Out += Number(h, n);
          break;
        }
        case 'N': Out += Number(fP.Min, std::min(count(), 2)); break;
        case 'S': Out += Number(fP.Sec, std::min(count(), 2)); break;
        case 'Z': Out += Number(fP.MSec, std::min(count(), 3)); break;
        case 'T': Append(count() == 1 ? fFS.ShortTimeFormat : fFS.LongTimeFormat, level + 1); break;
        case 'C':
          // The run of c letters is consumed and discarded.
          count();
          Append(fFS.ShortDateFormat, level + 1);
          // The time part is added only when hours, minutes or seconds are nonzero; milliseconds
          // alone do not add it.
          if (fP.Hour != 0 || fP.Min != 0 || fP.Sec != 0) {
            Out += ' ';
            Append(fFS.LongTimeFormat, level + 1);
          }
          break;
        case 'A': {
          const size_t at = i - 1;
          const bool pm = fP.Hour >= 12;
          if (StartsWithNoCase(format, at, "AM/PM")) {
            // AM/PM and A/P copy the letters from the format itself, so am/pm at 15:00 writes pm.
            Out.append(format.substr(at + (pm ? 3 : 0), 2));  // in the letter case written
            i = at + 5;
            // Setting use12Hour here also makes later hour specifiers in the same call use the
            // 12-hour clock.
            use12Hour = true;
          } else if (StartsWithNoCase(format, at, "A/P")) {
            Out.append(format.substr(at + (pm ? 2 : 0), 1));
            i = at + 3;
            use12Hour = true;
          } else if (StartsWithNoCase(format, at, "AMPM")) {
            Out += pm ? fFS.TimePMString : fFS.TimeAMString;
            i = at + 4;
            use12Hour = true;
          } else if (StartsWithNoCase(format, at, "AAAA")) {
            Out += fFS.LongDayNames[fP.DayOfWeek - 1];
            i = at + 4;
          } else if (StartsWithNoCase(format, at, "AAA")) {
            Out += fFS.ShortDayNames[fP.DayOfWeek - 1];
            i = at + 3;
          } else {
            // A lone a that starts none of these forms is copied as written.
            Out += starter;
          }
          break;
        }
        case '/': Out += fFS.DateSeparator; break;
        case ':': Out += fFS.TimeSeparator; break;
        case '\'':
        case '"': {
          // Quoted text is copied without its quotes; an unclosed quote copies the rest of the
          // format.
          const size_t end = format.find(starter, i);
          Out.append(format.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
          i = end == std::string_view::npos ? format.size() : end + 1;
          break;
        }
        default: Out += starter; break;
      }
    }
  }

  std::string Out;

 private:
  const TFormatSettings& fFS;
  TDateTimeParts fP{};
};

// --- Reading ---------------------------------------------------------------

class TScanner {
 public:
  TScanner(std::string_view s, const TFormatSettings& fs) : fS(s), fFS(fs) {}

  size_t Pos = 0;
  bool AtEnd() const { return Pos >= fS.size(); }

  void Blanks() {
    while (Pos < fS.size() && fS[Pos] == ' ') ++Pos;
  }
  // Up to four digits (reading stops once the number reaches 1000).
  bool Number(int& n, int& digits) {
    Blanks();
    size_t i = Pos;
    int v = 0;
    while (i < fS.size() && fS[i] >= '0' && fS[i] <= '9' && v < 1000) v = v * 10 + (fS[i++] - '0');
    if (i == Pos) return false;
    digits = static_cast<int>(i - Pos);
    Pos = i;
    n = v;
    return true;
  }
  bool Text(std::string_view t, bool ignoreCase) {
    // An empty expected text never matches. Leading blanks are skipped before comparing.
    if (t.empty()) return false;
    Blanks();
    if (Pos + t.size() > fS.size()) return false;
    const std::string_view here = fS.substr(Pos, t.size());
    if (ignoreCase ? !AnsiSameText(here, t) : here != t) return false;
    Pos += t.size();
    return true;
  }

  bool Date(TDateTime& value) {
    // The field order comes from the first Y, E, M or D outside quotes in ShortDateFormat; it
    // stays MDY when none is found.
    enum { doMDY, doDMY, doYMD } order = doMDY;
    const std::string& f = fFS.ShortDateFormat;
    for (size_t i = 0; i < f.size(); ++i) {
      const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(f[i])));
      if (c == '"' || c == '\'') {
        const size_t end = f.find(f[i], i + 1);
        if (end == std::string::npos) break;
        i = end;
        continue;
      }
      if (c == 'Y' || c == 'E') order = doYMD;
      if (c == 'M') order = doMDY;
      if (c == 'D') order = doDMY;
      if (c == 'Y' || c == 'E' || c == 'M' || c == 'D') break;
    }
    int n1 = 0, n2 = 0, n3 = 0, l1 = 0, l2 = 0, l3 = 0;
    // Requires at least two numbers joined by the date separator.
    if (!(Number(n1, l1) && Text(fFS.DateSeparator, false) && Number(n2, l2))) return false;
    int y, m, d;
    int currentYear, cm, cd;
    // The current year serves both as the default for a missing year and as the anchor of the
    // two-digit window.
    DecodeDate(::Date(), currentYear, cm, cd);
    if (Text(fFS.DateSeparator, false)) {
      if (!Number(n3, l3)) return false;
      int yearLen;
      if (order == doMDY) y = n3, yearLen = l3, m = n1, d = n2;
      if (order == doDMY) y = n3, yearLen = l3, m = n2, d = n1;
      if (order == doYMD) y = n1, yearLen = l1, m = n2, d = n3;
      // Two-digit years fall in a century window. With current year 2024 and window 50, base is
      // 1974, so 05 becomes 1905 and then 2005 because it is below base, while 80 becomes 1980. A
      // window of 0 keeps the current century.
      if (yearLen <= 2) {
        const int base = currentYear - fFS.TwoDigitYearCenturyWindow;
        y += base / 100 * 100;
        if (fFS.TwoDigitYearCenturyWindow > 0 && y < base) y += 100;
      }
    } else {
      // With only two numbers, the current year is used. DMY reads day then month; the other
      // orders, YMD included, read month then day.
      y = currentYear;
      if (order == doDMY)
        d = n1, m = n2;
      else
        m = n1, d = n2;
    }
    Text(fFS.DateSeparator, false);  // a trailing separator is allowed
    Blanks();
    // Range checks, including days in the month, are left to TryEncodeDate.
    return TryEncodeDate(y, m, d, value);
  }

  bool Time(TDateTime& value) {
    // Returns the hour offset of an am/pm marker, 0 or 12, matching the settings' strings or plain
    // AM/PM in any case. It returns -1 when no marker is present.
    auto marker = [&]() -> int {
      if (Text(fFS.TimeAMString, true) || Text("AM", true)) return 0;
      if (Text(fFS.TimePMString, true) || Text("PM", true)) return 12;
      return -1;
    };
    // The marker may come before the hour or after the whole time.
    int baseHour = marker();
    int hour = 0, min = 0, sec = 0, mSec = 0, digits = 0;
    if (!Number(hour, digits)) return false;
    if (Text(fFS.TimeSeparator, false)) {
      if (!Number(min, digits)) return false;
      if (Text(fFS.TimeSeparator, false)) {
        if (!Number(sec, digits)) return false;
        // The digits after the decimal separator are used as the millisecond count itself, so a
        // value above 999 fails in TryEncodeTime.
        if (Text(fFS.DecimalSeparator, false) && !Number(mSec, digits)) return false;
      }
    }
    if (baseHour < 0) baseHour = marker();
    if (baseHour >= 0) {
      // With a marker the hour must be 1..12, so 12 AM becomes 0 and 1 PM becomes 13.
      if (hour == 0 || hour > 12) return false;
      if (hour == 12) hour = 0;
      hour += baseHour;
    }
    Blanks();
    // This method does not check that the input has ended; callers test AtEnd.
    return TryEncodeTime(hour, min, sec, mSec, value);
  }

 private:
  std::string_view fS;
  const TFormatSettings& fFS;
};

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return days[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

bool TryEncodeDate(int year, int month, int day, TDateTime& value) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
    return false;
  // Day 0 is 1899-12-30, so 1970-01-01 encodes as 25569.
  value = static_cast<double>(DaysFromCivil(year, month, day) - UnixDayOfZero);
  return true;
}

bool TryEncodeTime(int hour, int min, int sec, int mSec, TDateTime& value) {
  if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || mSec < 0 || mSec > 999)
    return false;
  // The time is a fraction of a day, so 06:00:00.000 gives 0.25.
  value = ((hour * 3600 + min * 60 + sec) * 1000.0 + mSec) / MSecsPerDay;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime v = 0;
  if (!TryEncodeDate(year, month, day, v))
    throw EConvertError("Invalid date: year " + std::to_string(year) + ", month " + std::to_string(month) +
                        ", day " + std::to_string(day));
  return v;
}

TDateTime EncodeTime(int hour, int min, int sec, int mSec) {
  TDateTime v = 0;
  if (!TryEncodeTime(hour, min, sec, mSec, v))
    throw EConvertError("Invalid time: " + std::to_string(hour) + ":" + std::to_string(min) + ":" +
                        std::to_string(sec) + "." + std::to_string(mSec));
  return v;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  int64_t days, mSecs;
  Split(value, days, mSecs);
  // Split's truncated day count is shifted back to the 1970 origin.
  CivilFromDays(days + UnixDayOfZero, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& mSec) {
  int64_t days, mSecs;
  Split(value, days, mSecs);
  // mSecs is non-negative and below one day, so the hour is 0..23.
  hour = static_cast<int>(mSecs / 3600000);
  min = static_cast<int>(mSecs / 60000 % 60);
  sec = static_cast<int>(mSecs / 1000 % 60);
  mSec = static_cast<int>(mSecs % 1000);
}

// Returns 1 for Sunday through 7 for Saturday. For example, 1899-12-30 (days 0) gives 693594 mod 7
// = 6, plus 1 = 7, a Saturday. The second modulo keeps negative day counts in range.
int DayOfWeek(TDateTime value) {
  int64_t days, mSecs;
  Split(value, days, mSecs);
  // Day 1 (0001-01-01) was a Monday.
  return static_cast<int>(((DateDelta + days) % 7 + 7) % 7) + 1;
}

TDateTime Now() {
  const auto clock = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(clock);
  // Adds the milliseconds past the whole second, which to_time_t drops.
  const auto mSec =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&t, &local);
  // A leap second reported as 60 is clamped to 59, which EncodeTime accepts.
  return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
         EncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), static_cast<int>(mSec));
}

TDateTime Date() { return std::trunc(Now()); }

TDateTime Time() {
  const TDateTime n = Now();
  return n - std::trunc(n);
}

std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& settings) {
  TDateTimeWriter w(value, settings);
  // An empty format means c: the short date, plus the long time when the time is nonzero.
  w.Append(format.empty() ? std::string_view("c") : format);
  return w.Out;
}

std::string DateToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime(settings.ShortDateFormat, value, settings);
}

std::string TimeToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime(settings.LongTimeFormat, value, settings);
}

std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime("c", value, settings);
}

bool TryStrToDate(std::string_view s, TDateTime& value, const TFormatSettings& settings) {
  TScanner sc(s, settings);
  TDateTime d = 0;
  if (!sc.Date(d) || !sc.AtEnd()) return false;
  value = d;
  return true;
}

bool TryStrToTime(std::string_view s, TDateTime& value, const TFormatSettings& settings) {
  TScanner sc(s, settings);
  TDateTime t = 0;
  if (!sc.Time(t) || !sc.AtEnd()) return false;
  value = t;
  return true;
}

bool TryStrToDateTime(std::string_view s, TDateTime& value, const TFormatSettings& settings) {
  TScanner sc(s, settings);
  TDateTime d = 0, t = 0;
  // Accepts a date followed by an optional time; failing that, the whole string is tried as a time
  // alone.
  if (sc.Date(d) && (sc.AtEnd() || (sc.Time(t) && sc.AtEnd()))) {
    // Before 1899-12-30 the time is subtracted, to match Split's reading of the fraction. For
    // example, -1 and 0.25 give -1.25, which is 06:00 on 1899-12-29.
    value = d >= 0 ? d + t : d - t;
    return true;
  }
  return TryStrToTime(s, value, settings);
}

TDateTime StrToDate(std::string_view s, const TFormatSettings& settings) {
  TDateTime v = 0;
  if (!TryStrToDate(s, v, settings)) throw EConvertError("'" + std::string(s) + "' is not a valid date");
  return v;
}

TDateTime StrToTime(std::string_view s, const TFormatSettings& settings) {
  TDateTime v = 0;
  if (!TryStrToTime(s, v, settings)) throw EConvertError("'" + std::string(s) + "' is not a valid time");
  return v;
}

TDateTime StrToDateTime(std::string_view s, const TFormatSettings& settings) {
  TDateTime v = 0;
  if (!TryStrToDateTime(s, v, settings))
    throw EConvertError("'" + std::string(s) + "' is not a valid date and time");
  return v;
}
