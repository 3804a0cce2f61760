#include "platform/sysutils/datetime.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>

#include "platform/sysutils/errors.h"
#include "platform/sysutils/strutils.h"

namespace {

// Days from 1970-01-01 to a proleptic Gregorian date, and back (H. Hinnant's
// algorithms, exact for every date of years 1..9999).
int64_t DaysFromCivil(int64_t Y, int M, int D) {
  Y -= M <= 2;
  const int64_t Era = (Y >= 0 ? Y : Y - 399) / 400;
  const int64_t YoE = Y - Era * 400;
  const int64_t DoY = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
  const int64_t DoE = YoE * 365 + YoE / 4 - YoE / 100 + DoY;
  return Era * 146097 + DoE - 719468;
}

void CivilFromDays(int64_t Z, int& Y, int& M, int& D) {
  Z += 719468;
  const int64_t Era = (Z >= 0 ? Z : Z - 146096) / 146097;
  const int64_t DoE = Z - Era * 146097;
  const int64_t YoE = (DoE - DoE / 1460 + DoE / 36524 - DoE / 146096) / 365;
  const int64_t DoY = DoE - (365 * YoE + YoE / 4 - YoE / 100);
  const int64_t MP = (5 * DoY + 2) / 153;
  D = static_cast<int>(DoY - (153 * MP + 2) / 5 + 1);
  M = static_cast<int>(MP < 10 ? MP + 3 : MP - 9);
  Y = static_cast<int>(YoE + Era * 400 + (M <= 2));
}

constexpr int64_t UnixDayOfZero = -25569;  // 1899-12-30 counted from 1970-01-01
constexpr int64_t MSecsInDay = 86400000;
// Days from 0001-01-01 (day 1) to 1899-12-30: DayOfWeek counts from there.
constexpr int64_t DateDelta = 693594;

// The whole days (toward zero) and the milliseconds into the day.
void Split(TDateTime Value, int64_t& Days, int64_t& MSecs) {
  // Far beyond years 1..9999 a value is no date at all (and would overflow).
  if (!(std::fabs(Value) < 1e7))
    throw EConvertError("Invalid date and time value: " + std::to_string(Value));
  const int64_t Total = static_cast<int64_t>(std::nearbyint(Value * MSecsPerDay));
  Days = Total / MSecsInDay;
  MSecs = (Total < 0 ? -Total : Total) % MSecsInDay;
}

std::string Number(int Value, int MinDigits) {
  std::string S = std::to_string(Value);
  if (static_cast<int>(S.size()) < MinDigits) S.insert(0, MinDigits - S.size(), '0');
  return S;
}

bool StartsWithNoCase(std::string_view S, size_t Pos, std::string_view Word) {
  if (Pos + Word.size() > S.size()) return false;
  for (size_t I = 0; I < Word.size(); ++I)
    if (std::toupper(static_cast<unsigned char>(S[Pos + I])) != std::toupper(static_cast<unsigned char>(Word[I])))
      return false;
  return true;
}

struct TDateTimeParts {
  int Year, Month, Day, Hour, Min, Sec, MSec, DayOfWeek;
};

class TDateTimeWriter {
 public:
  TDateTimeWriter(TDateTime Value, const TFormatSettings& FS) : fFS(FS) {
    DecodeDate(Value, fP.Year, fP.Month, fP.Day);
    DecodeTime(Value, fP.Hour, fP.Min, fP.Sec, fP.MSec);
    fP.DayOfWeek = DayOfWeek(Value);
  }

  // Nested formats (c, ddddd, t ...) expand two levels deep at most, so a
  // format that names itself ends.
  void Append(std::string_view F, int Level = 0) {
    if (Level >= 2) return;
    char LastToken = ' ';
    bool Use12Hour = false;
    for (size_t I = 0; I < F.size();) {
      const char Starter = F[I++];
      char Token = static_cast<char>(std::toupper(static_cast<unsigned char>(Starter)));
      if (Token >= 'A' && Token <= 'Z') {
        if (Token == 'M' && LastToken == 'H') Token = 'N';
        LastToken = Token;
      }
      auto Count = [&] {
        int N = 1;
        while (I < F.size() && F[I] == Starter) ++I, ++N;
        return N;
      };
      switch (Token) {
        case 'Y': Out += Count() <= 2 ? Number(fP.Year % 100, 2) : Number(fP.Year, 4); break;
        case 'M': {
          const int N = Count();
          if (N <= 2)
            Out += Number(fP.Month, N);
          else
            Out += N == 3 ? fFS.ShortMonthNames[fP.Month - 1] : fFS.LongMonthNames[fP.Month - 1];
          break;
        }
        case 'D': {
          const int N = Count();
          if (N <= 2) Out += Number(fP.Day, N);
          if (N == 3) Out += fFS.ShortDayNames[fP.DayOfWeek - 1];
          if (N == 4) Out += fFS.LongDayNames[fP.DayOfWeek - 1];
          if (N == 5) Append(fFS.ShortDateFormat, Level + 1);
          if (N >= 6) Append(fFS.LongDateFormat, Level + 1);
          break;
        }
        case 'H': {
          const int N = std::min(Count(), 2);
          // 12-hour clock when the next specifier after the hour, before any
          // other hour, is an am/pm one.
          bool InQuotes = false;
          for (size_t J = I; J < F.size(); ++J) {
            const char C = F[J];
            if (C == '\'' || C == '"') {
              InQuotes = !InQuotes;
            } else if (!InQuotes && (C == 'A' || C == 'a')) {
              if (StartsWithNoCase(F, J, "AM/PM") || StartsWithNoCase(F, J, "A/P") ||
                  StartsWithNoCase(F, J, "AMPM"))
                Use12Hour = true;
              break;
            } else if (C == 'H' || C == 'h') {
              break;
            }
          }
          int H = fP.Hour;
          if (Use12Hour) H = H == 0 ? 12 : H > 12 ? H - 12 : H;
          Out += Number(H, N);
          break;
        }
        case 'N': Out += Number(fP.Min, std::min(Count(), 2)); break;
        case 'S': Out += Number(fP.Sec, std::min(Count(), 2)); break;
        case 'Z': Out += Number(fP.MSec, std::min(Count(), 3)); break;
        case 'T': Append(Count() == 1 ? fFS.ShortTimeFormat : fFS.LongTimeFormat, Level + 1); break;
        case 'C':
          Count();
          Append(fFS.ShortDateFormat, Level + 1);
          if (fP.Hour != 0 || fP.Min != 0 || fP.Sec != 0) {
            Out += ' ';
            Append(fFS.LongTimeFormat, Level + 1);
          }
          break;
        case 'A': {
          const size_t At = I - 1;
          const bool PM = fP.Hour >= 12;
          if (StartsWithNoCase(F, At, "AM/PM")) {
            Out.append(F.substr(At + (PM ? 3 : 0), 2));  // in the letter case written
            I = At + 5;
            Use12Hour = true;
          } else if (StartsWithNoCase(F, At, "A/P")) {
            Out.append(F.substr(At + (PM ? 2 : 0), 1));
            I = At + 3;
            Use12Hour = true;
          } else if (StartsWithNoCase(F, At, "AMPM")) {
            Out += PM ? fFS.TimePMString : fFS.TimeAMString;
            I = At + 4;
            Use12Hour = true;
          } else if (StartsWithNoCase(F, At, "AAAA")) {
            Out += fFS.LongDayNames[fP.DayOfWeek - 1];
            I = At + 4;
          } else if (StartsWithNoCase(F, At, "AAA")) {
            Out += fFS.ShortDayNames[fP.DayOfWeek - 1];
            I = At + 3;
          } else {
            Out += Starter;
          }
          break;
        }
        case '/': Out += fFS.DateSeparator; break;
        case ':': Out += fFS.TimeSeparator; break;
        case '\'':
        case '"': {
          const size_t End = F.find(Starter, I);
          Out.append(F.substr(I, End == std::string_view::npos ? std::string_view::npos : End - I));
          I = End == std::string_view::npos ? F.size() : End + 1;
          break;
        }
        default: Out += Starter; break;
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
  TScanner(std::string_view S, const TFormatSettings& FS) : fS(S), fFS(FS) {}

  size_t Pos = 0;
  bool AtEnd() const { return Pos >= fS.size(); }

  void Blanks() {
    while (Pos < fS.size() && fS[Pos] == ' ') ++Pos;
  }
  // Up to four digits (reading stops once the number reaches 1000).
  bool Number(int& N, int& Digits) {
    Blanks();
    size_t I = Pos;
    int V = 0;
    while (I < fS.size() && fS[I] >= '0' && fS[I] <= '9' && V < 1000) V = V * 10 + (fS[I++] - '0');
    if (I == Pos) return false;
    Digits = static_cast<int>(I - Pos);
    Pos = I;
    N = V;
    return true;
  }
  bool Text(std::string_view T, bool IgnoreCase) {
    if (T.empty()) return false;
    Blanks();
    if (Pos + T.size() > fS.size()) return false;
    const std::string_view Here = fS.substr(Pos, T.size());
    if (IgnoreCase ? !AnsiSameText(Here, T) : Here != T) return false;
    Pos += T.size();
    return true;
  }

  bool Date(TDateTime& Value) {
    enum { doMDY, doDMY, doYMD } Order = doMDY;
    const std::string& F = fFS.ShortDateFormat;
    for (size_t I = 0; I < F.size(); ++I) {
      const char C = static_cast<char>(std::toupper(static_cast<unsigned char>(F[I])));
      if (C == '"' || C == '\'') {
        const size_t End = F.find(F[I], I + 1);
        if (End == std::string::npos) break;
        I = End;
        continue;
      }
      if (C == 'Y' || C == 'E') Order = doYMD;
      if (C == 'M') Order = doMDY;
      if (C == 'D') Order = doDMY;
      if (C == 'Y' || C == 'E' || C == 'M' || C == 'D') break;
    }
    int N1 = 0, N2 = 0, N3 = 0, L1 = 0, L2 = 0, L3 = 0;
    if (!(Number(N1, L1) && Text(fFS.DateSeparator, false) && Number(N2, L2))) return false;
    int Y, M, D;
    int CurrentYear, CM, CD;
    DecodeDate(::Date(), CurrentYear, CM, CD);
    if (Text(fFS.DateSeparator, false)) {
      if (!Number(N3, L3)) return false;
      int YearLen;
      if (Order == doMDY) Y = N3, YearLen = L3, M = N1, D = N2;
      if (Order == doDMY) Y = N3, YearLen = L3, M = N2, D = N1;
      if (Order == doYMD) Y = N1, YearLen = L1, M = N2, D = N3;
      if (YearLen <= 2) {
        const int Base = CurrentYear - fFS.TwoDigitYearCenturyWindow;
        Y += Base / 100 * 100;
        if (fFS.TwoDigitYearCenturyWindow > 0 && Y < Base) Y += 100;
      }
    } else {
      Y = CurrentYear;
      if (Order == doDMY)
        D = N1, M = N2;
      else
        M = N1, D = N2;
    }
    Text(fFS.DateSeparator, false);  // a trailing separator is allowed
    Blanks();
    return TryEncodeDate(Y, M, D, Value);
  }

  bool Time(TDateTime& Value) {
    auto Marker = [&]() -> int {
      if (Text(fFS.TimeAMString, true) || Text("AM", true)) return 0;
      if (Text(fFS.TimePMString, true) || Text("PM", true)) return 12;
      return -1;
    };
    int BaseHour = Marker();
    int Hour = 0, Min = 0, Sec = 0, MSec = 0, Digits = 0;
    if (!Number(Hour, Digits)) return false;
    if (Text(fFS.TimeSeparator, false)) {
      if (!Number(Min, Digits)) return false;
      if (Text(fFS.TimeSeparator, false)) {
        if (!Number(Sec, Digits)) return false;
        if (Text(fFS.DecimalSeparator, false) && !Number(MSec, Digits)) return false;
      }
    }
    if (BaseHour < 0) BaseHour = Marker();
    if (BaseHour >= 0) {
      if (Hour == 0 || Hour > 12) return false;
      if (Hour == 12) Hour = 0;
      Hour += BaseHour;
    }
    Blanks();
    return TryEncodeTime(Hour, Min, Sec, MSec, Value);
  }

 private:
  std::string_view fS;
  const TFormatSettings& fFS;
};

}  // namespace

bool IsLeapYear(int Year) { return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0); }

int DaysInMonth(int Year, int Month) {
  static const int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (Month < 1 || Month > 12) return 0;
  return Days[Month - 1] + (Month == 2 && IsLeapYear(Year) ? 1 : 0);
}

bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Value) {
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > DaysInMonth(Year, Month))
    return false;
  Value = static_cast<double>(DaysFromCivil(Year, Month, Day) - UnixDayOfZero);
  return true;
}

bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Value) {
  if (Hour < 0 || Hour > 23 || Min < 0 || Min > 59 || Sec < 0 || Sec > 59 || MSec < 0 || MSec > 999)
    return false;
  Value = ((Hour * 3600 + Min * 60 + Sec) * 1000.0 + MSec) / MSecsPerDay;
  return true;
}

TDateTime EncodeDate(int Year, int Month, int Day) {
  TDateTime V = 0;
  if (!TryEncodeDate(Year, Month, Day, V))
    throw EConvertError("Invalid date: year " + std::to_string(Year) + ", month " + std::to_string(Month) +
                        ", day " + std::to_string(Day));
  return V;
}

TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec) {
  TDateTime V = 0;
  if (!TryEncodeTime(Hour, Min, Sec, MSec, V))
    throw EConvertError("Invalid time: " + std::to_string(Hour) + ":" + std::to_string(Min) + ":" +
                        std::to_string(Sec) + "." + std::to_string(MSec));
  return V;
}

void DecodeDate(TDateTime Value, int& Year, int& Month, int& Day) {
  int64_t Days, MSecs;
  Split(Value, Days, MSecs);
  CivilFromDays(Days + UnixDayOfZero, Year, Month, Day);
}

void DecodeTime(TDateTime Value, int& Hour, int& Min, int& Sec, int& MSec) {
  int64_t Days, MSecs;
  Split(Value, Days, MSecs);
  Hour = static_cast<int>(MSecs / 3600000);
  Min = static_cast<int>(MSecs / 60000 % 60);
  Sec = static_cast<int>(MSecs / 1000 % 60);
  MSec = static_cast<int>(MSecs % 1000);
}

int DayOfWeek(TDateTime Value) {
  int64_t Days, MSecs;
  Split(Value, Days, MSecs);
  // Day 1 (0001-01-01) was a Monday.
  return static_cast<int>(((DateDelta + Days) % 7 + 7) % 7) + 1;
}

TDateTime Now() {
  const auto Clock = std::chrono::system_clock::now();
  const std::time_t T = std::chrono::system_clock::to_time_t(Clock);
  const auto MSec =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock.time_since_epoch()).count() % 1000;
  std::tm Local{};
  localtime_r(&T, &Local);
  return EncodeDate(Local.tm_year + 1900, Local.tm_mon + 1, Local.tm_mday) +
         EncodeTime(Local.tm_hour, Local.tm_min, std::min(Local.tm_sec, 59), static_cast<int>(MSec));
}

TDateTime Date() { return std::trunc(Now()); }

TDateTime Time() {
  const TDateTime N = Now();
  return N - std::trunc(N);
}

std::string FormatDateTime(std::string_view Format, TDateTime Value, const TFormatSettings& Settings) {
  TDateTimeWriter W(Value, Settings);
  W.Append(Format.empty() ? std::string_view("c") : Format);
  return W.Out;
}

std::string DateToStr(TDateTime Value, const TFormatSettings& Settings) {
  return FormatDateTime(Settings.ShortDateFormat, Value, Settings);
}

std::string TimeToStr(TDateTime Value, const TFormatSettings& Settings) {
  return FormatDateTime(Settings.LongTimeFormat, Value, Settings);
}

std::string DateTimeToStr(TDateTime Value, const TFormatSettings& Settings) {
  return FormatDateTime("c", Value, Settings);
}

bool TryStrToDate(std::string_view S, TDateTime& Value, const TFormatSettings& Settings) {
  TScanner Sc(S, Settings);
  TDateTime D = 0;
  if (!Sc.Date(D) || !Sc.AtEnd()) return false;
  Value = D;
  return true;
}

bool TryStrToTime(std::string_view S, TDateTime& Value, const TFormatSettings& Settings) {
  TScanner Sc(S, Settings);
  TDateTime T = 0;
  if (!Sc.Time(T) || !Sc.AtEnd()) return false;
  Value = T;
  return true;
}

bool TryStrToDateTime(std::string_view S, TDateTime& Value, const TFormatSettings& Settings) {
  TScanner Sc(S, Settings);
  TDateTime D = 0, T = 0;
  if (Sc.Date(D) && (Sc.AtEnd() || (Sc.Time(T) && Sc.AtEnd()))) {
    Value = D >= 0 ? D + T : D - T;
    return true;
  }
  return TryStrToTime(S, Value, Settings);
}

TDateTime StrToDate(std::string_view S, const TFormatSettings& Settings) {
  TDateTime V = 0;
  if (!TryStrToDate(S, V, Settings)) throw EConvertError("'" + std::string(S) + "' is not a valid date");
  return V;
}

TDateTime StrToTime(std::string_view S, const TFormatSettings& Settings) {
  TDateTime V = 0;
  if (!TryStrToTime(S, V, Settings)) throw EConvertError("'" + std::string(S) + "' is not a valid time");
  return V;
}

TDateTime StrToDateTime(std::string_view S, const TFormatSettings& Settings) {
  TDateTime V = 0;
  if (!TryStrToDateTime(S, V, Settings))
    throw EConvertError("'" + std::string(S) + "' is not a valid date and time");
  return V;
}
