// TDateTime arithmetic, FormatDateTime and reading dates and times, under the
// C locale settings unless a test says otherwise.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "platform/sysutils/datetime.h"
#include "platform/sysutils/errors.h"

namespace {

// The guard member installs the C locale settings before each test body and restores the previous
// process-wide settings afterwards, so tests that assign FormatSettings() do not affect others.
class DateTimeTest : public ::testing::Test {
 protected:
  TFormatSettingsGuard fGuard{TFormatSettings::CLocale()};
};

// The year of today's date, which the tests expect when a date is read with a missing or two-digit
// year.
int CurrentYear() {
  int Y, M, D;
  DecodeDate(Date(), Y, M, D);
  return Y;
}

// A calendar date and its serial day number, which counts from 30 December 1899 as day 0.
struct DateCase {
  int Year, Month, Day;
  double Serial;
};

void PrintTo(const DateCase& C, std::ostream* Os) { *Os << C.Year << "-" << C.Month << "-" << C.Day; }

class EncodeDateTable : public ::testing::TestWithParam<DateCase> {};

TEST_P(EncodeDateTable, CountsDaysFromTheEpochAndBack) {
  const DateCase& C = GetParam();
  EXPECT_EQ(EncodeDate(C.Year, C.Month, C.Day), C.Serial);
  int Y, M, D;
  DecodeDate(C.Serial, Y, M, D);
  EXPECT_EQ(Y, C.Year);
  EXPECT_EQ(M, C.Month);
  EXPECT_EQ(D, C.Day);
}

// From day 0 on 30 December, 1 January 1900 is 2, and 1 March 1900 is 2 + 31 + 28 = 61 because
// 1900 has no 29 February. Dates before the epoch are negative, down to 1/1/0001 at -693593, and
// the range ends at 31 December 9999.
INSTANTIATE_TEST_SUITE_P(
    Dates, EncodeDateTable,
    ::testing::Values(DateCase{1899, 12, 30, 0}, DateCase{1899, 12, 31, 1}, DateCase{1900, 1, 1, 2},
                      DateCase{1900, 3, 1, 61}, DateCase{2000, 1, 1, 36526}, DateCase{2024, 2, 29, 45351},
                      DateCase{2024, 3, 5, 45356}, DateCase{1, 1, 1, -693593}, DateCase{9999, 12, 31, 2958465},
                      DateCase{1800, 6, 15, -36357}));

// 1900 is divisible by 100 but not 400, so it has no 29 February, while 2000 does. Year 0, year
// 10000, month 13, 31 April and day 0 are refused. EncodeDate throws instead of returning false,
// and its message contains the year.
TEST(EncodeDateTest, RejectsImpossibleDatesNamingThem) {
  TDateTime V = 0;
  EXPECT_FALSE(TryEncodeDate(2023, 2, 29, V));
  EXPECT_FALSE(TryEncodeDate(2024, 13, 1, V));
  EXPECT_FALSE(TryEncodeDate(2024, 4, 31, V));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, V));
  EXPECT_FALSE(TryEncodeDate(10000, 1, 1, V));
  EXPECT_FALSE(TryEncodeDate(2024, 1, 0, V));
  EXPECT_TRUE(TryEncodeDate(2000, 2, 29, V));
  EXPECT_FALSE(TryEncodeDate(1900, 2, 29, V));
  try {
    EncodeDate(2023, 2, 29);
    FAIL();
  } catch (const EConvertError& E) {
    EXPECT_NE(E.Message().find("2023"), std::string::npos);
  }
}

// Time is a fraction of a day, so noon is 0.5 and 6:00 is 0.25. Each part must stay below 24, 60,
// 60 and 1000. DecodeTime ignores the whole-day part added by EncodeDate.
TEST(EncodeTimeTest, FractionOfTheDay) {
  EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
  EXPECT_EQ(EncodeTime(6, 0, 0, 0), 0.25);
  EXPECT_DOUBLE_EQ(EncodeTime(13, 7, 9, 45), (13 * 3600 + 7 * 60 + 9 + 0.045) / 86400);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(1, 60, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(1, 0, 60, 0), EConvertError);
  EXPECT_THROW(EncodeTime(1, 0, 0, 1000), EConvertError);
  int H, N, S, MS;
  DecodeTime(EncodeDate(2024, 3, 5) + EncodeTime(13, 7, 9, 45), H, N, S, MS);
  EXPECT_EQ(H, 13);
  EXPECT_EQ(N, 7);
  EXPECT_EQ(S, 9);
  EXPECT_EQ(MS, 45);
}

// -1.25 splits into day -1, which is 29 December 1899, and a fraction of 0.25 counted forward from
// that day's start, so 6:00 rather than 18:00.
TEST(EncodeTimeTest, NegativeValuesCountDaysBackAndTimeForward) {
  int Y, M, D, H, N, S, MS;
  DecodeDate(-1.25, Y, M, D);
  DecodeTime(-1.25, H, N, S, MS);
  EXPECT_EQ(D, 29);
  EXPECT_EQ(M, 12);
  EXPECT_EQ(Y, 1899);
  EXPECT_EQ(H, 6);
  // Within half a millisecond of midnight is midnight of the next day.
  DecodeDate(45356.9999999999, Y, M, D);
  DecodeTime(45356.9999999999, H, N, S, MS);
  // 45356 is 5 March 2024, so rounding the time carries over to 6 March at 00:00:00.000.
  EXPECT_EQ(D, 6);
  EXPECT_EQ(H + N + S + MS, 0);
}

// A value far beyond 31 December 9999 cannot be decoded, and NaN cannot be formatted; both raise
// EConvertError.
TEST(EncodeTimeTest, ValuesThatAreNoDateRaise) {
  int Y, M, D;
  EXPECT_THROW(DecodeDate(1e300, Y, M, D), EConvertError);
  EXPECT_THROW(FormatDateTime("c", std::nan("")), EConvertError);
}

// The time part is ignored: 9 March 2024 at 18:00 is still Saturday (7), 3 March is Sunday (1) and
// 5 March is Tuesday (3).
TEST(DayOfWeekTest, SundayIsOne) {
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 3)), 1);
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 5)), 3);
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 9) + 0.75), 7);
  EXPECT_EQ(DayOfWeek(0), 7);  // 30 December 1899 was a Saturday
  EXPECT_EQ(DayOfWeek(EncodeDate(1, 1, 1)), 2);
}

// Now, Date and Time each read the clock separately, so the sum is allowed two seconds of drift
// and is only checked when the date did not change. The year check allows one year of slack
// against the C library's local time.
TEST(ClockTest, NowDateAndTimeAgree) {
  const TDateTime N = Now();
  const TDateTime D = Date();
  const TDateTime T = Time();
  EXPECT_EQ(D, std::trunc(D));
  EXPECT_GE(T, 0);
  EXPECT_LT(T, 1);
  if (D == std::trunc(N)) {  // unless midnight passed between
    EXPECT_NEAR(N, D + T, 2.0 / SecsPerDay);
  }
  std::time_t Raw = std::time(nullptr);
  std::tm Local{};
  localtime_r(&Raw, &Local);
  EXPECT_GE(CurrentYear(), Local.tm_year + 1900 - 1);
}

// One row of the formatting table: a format string and the text expected for Sample.
struct FormatCase {
  const char* Format;
  const char* Expected;
};

void PrintTo(const FormatCase& C, std::ostream* Os) { *Os << "'" << C.Format << "'"; }

class FormatDateTimeTable : public ::testing::TestWithParam<FormatCase> {
 protected:
  TFormatSettingsGuard fGuard{TFormatSettings::CLocale()};
};

// Tuesday 5 March 2024, 13:07:09.045.
const TDateTime Sample = 45356 + (13 * 3600 + 7 * 60 + 9 + 0.045) / 86400;

// Sample is Tuesday 5 March 2024 at 13:07:09.045, formatted with the C settings that the guard
// installed.
TEST_P(FormatDateTimeTable, Formats) { EXPECT_EQ(FormatDateTime(GetParam().Format, Sample), GetParam().Expected); }

// "c" and the empty format give the short date plus the long time. An m straight after h means
// minutes ("h:m" gives "13:7"), otherwise the month ("d/m" gives "5/3"). An am/pm marker turns 13
// into 1 and copies its own case. "ampm" writes the settings' strings. Quoted text and letters
// that are not specifiers pass through, and "aaa"/"aaaa" give the day names.
INSTANTIATE_TEST_SUITE_P(
    Specifiers, FormatDateTimeTable,
    ::testing::Values(FormatCase{"c", "3/5/2024 1:07:09 PM"}, FormatCase{"", "3/5/2024 1:07:09 PM"},
                      FormatCase{"d dd ddd dddd", "5 05 Tue Tuesday"}, FormatCase{"ddddd", "3/5/2024"},
                      FormatCase{"dddddd", "Tuesday, March 5, 2024"}, FormatCase{"m mm mmm mmmm", "3 03 Mar March"},
                      FormatCase{"M MM MMM MMMM", "3 03 Mar March"}, FormatCase{"yy yyyy", "24 2024"},
                      FormatCase{"y", "24"}, FormatCase{"h hh", "13 13"}, FormatCase{"hh:mm", "13:07"},
                      FormatCase{"h:m", "13:7"}, FormatCase{"d/m", "5/3"}, FormatCase{"n nn s ss", "7 07 9 09"},
                      FormatCase{"z zzz", "45 045"}, FormatCase{"t", "1:07 PM"}, FormatCase{"tt", "1:07:09 PM"},
                      FormatCase{"h:nn am/pm", "1:07 pm"}, FormatCase{"h:nn AM/PM", "1:07 PM"},
                      FormatCase{"h a/p", "1 p"}, FormatCase{"h A/P", "1 P"}, FormatCase{"hh:nn ampm", "01:07 PM"},
                      FormatCase{"yyyy/mm/dd hh:nn:ss", "2024/03/05 13:07:09"},
                      FormatCase{"'Day' d \"of\" mmmm", "Day 5 of March"}, FormatCase{"'h:m' h", "h:m 13"},
                      FormatCase{"aaa aaaa", "Tue Tuesday"}, FormatCase{"x-q", "x-q"},
                      FormatCase{"h 'ampm' nn", "13 ampm 07"}, FormatCase{"\u65e5 d", "\u65e5 5"}));

// Midnight and noon both show as 12 on the 12-hour clock. "c" and DateTimeToStr leave out the time
// when the fraction is exactly zero, and TimeToStr drops the milliseconds.
TEST_F(DateTimeTest, ClockHoursAroundMidnightAndNoon) {
  const TDateTime Day = EncodeDate(2024, 3, 5);
  EXPECT_EQ(FormatDateTime("h:nn ampm", Day), "12:00 AM");
  EXPECT_EQ(FormatDateTime("h:nn ampm", Day + 0.5), "12:00 PM");
  EXPECT_EQ(FormatDateTime("hh:nn", Day), "00:00");
  EXPECT_EQ(FormatDateTime("c", Day), "3/5/2024");  // no time part at midnight
  EXPECT_EQ(DateTimeToStr(0), "12/30/1899");
  EXPECT_EQ(DateTimeToStr(-1.25), "12/29/1899 6:00:00 AM");
  EXPECT_EQ(DateToStr(Sample), "3/5/2024");
  EXPECT_EQ(TimeToStr(Sample), "1:07:09 PM");
}

// "c" joins ShortDateFormat and LongTimeFormat with a space, so '/' and ':' are replaced by the
// settings' separators. Assigning FormatSettings() changes what DateToStr uses until the fixture's
// guard restores it.
TEST_F(DateTimeTest, SeparatorsAndNamesComeFromTheSettings) {
  TFormatSettings S = TFormatSettings::CLocale();
  S.DateSeparator = ".";
  S.TimeSeparator = "h";
  S.ShortDateFormat = "dd/mm/yyyy";
  S.LongTimeFormat = "hh:nn:ss";
  S.LongMonthNames[2] = "M\u00e4rz";
  EXPECT_EQ(FormatDateTime("c", Sample, S), "05.03.2024 13h07h09");
  EXPECT_EQ(FormatDateTime("d mmmm", Sample, S), "5 M\u00e4rz");
  FormatSettings() = S;
  EXPECT_EQ(DateToStr(Sample), "05.03.2024");
}

// A ShortDateFormat that contains ddddd is not expanded past two levels of nesting, so the result
// is empty instead of recursing without end.
TEST_F(DateTimeTest, NestedFormatsStopAtTwoLevels) {
  TFormatSettings S = TFormatSettings::CLocale();
  S.ShortDateFormat = "ddddd";  // names itself
  EXPECT_EQ(FormatDateTime("ddddd", Sample, S), "");
  S.ShortDateFormat = "d";
  EXPECT_EQ(FormatDateTime("ddddd", Sample, S), "5");
}

// The text to read, whether reading succeeds, and the expected serial date or day fraction.
struct ReadCase {
  const char* Text;
  bool Ok;
  double Value;
};

void PrintTo(const ReadCase& C, std::ostream* Os) { *Os << "'" << C.Text << "'"; }

class StrToDateTable : public ::testing::TestWithParam<ReadCase> {
 protected:
  TFormatSettingsGuard fGuard{TFormatSettings::CLocale()};
};

TEST_P(StrToDateTable, Reads) {
  const ReadCase& C = GetParam();
  // V starts at -1, which no row expects, so a successful read has to overwrite it.
  TDateTime V = -1;
  EXPECT_EQ(TryStrToDate(C.Text, V), C.Ok);
  if (C.Ok) {
    EXPECT_EQ(V, C.Value);
  }
}

// Spaces around the fields are skipped, and one trailing separator is allowed. Invalid dates such
// as 2/30 fail, as do a wrong separator, a five-digit year, an empty field, trailing text and a
// time after the date.
INSTANTIATE_TEST_SUITE_P(
    Dates, StrToDateTable,
    ::testing::Values(ReadCase{"3/5/2024", true, 45356}, ReadCase{"03/05/2024", true, 45356},
                      ReadCase{"  3 / 5 / 2024  ", true, 45356}, ReadCase{"3/5/2024/", true, 45356},
                      ReadCase{"2/29/2024", true, 45351}, ReadCase{"12/30/1899", true, 0},
                      ReadCase{"1/1/0001", true, -693593}, ReadCase{"13/5/2024", false, 0},
                      ReadCase{"2/30/2024", false, 0}, ReadCase{"abc", false, 0}, ReadCase{"", false, 0},
                      ReadCase{"3/5/2024x", false, 0}, ReadCase{"3-5-2024", false, 0},
                      ReadCase{"3/5/20245", false, 0}, ReadCase{"3//2024", false, 0},
                      ReadCase{"3/5/2024 1:00", false, 0}));

// Two-digit years fall in the hundred years from Base, 50 years before now. With a current year of
// 2030, Base is 1980: "24" gives 1924, which is below Base, so 2024, while "80" stays 1980. Three
// digits are taken as written, and a missing year is the current one.
TEST_F(DateTimeTest, TwoDigitAndMissingYears) {
  const int Now = CurrentYear();
  const int Base = Now - 50;
  auto Expected = [&](int YY) {
    int Y = Base / 100 * 100 + YY;
    if (Y < Base) Y += 100;
    return EncodeDate(Y, 3, 5);
  };
  EXPECT_EQ(StrToDate("3/5/24"), Expected(24));
  EXPECT_EQ(StrToDate("3/5/80"), Expected(80));
  EXPECT_EQ(StrToDate("3/5/0"), Expected(0));
  EXPECT_EQ(StrToDate("3/5/024"), EncodeDate(24, 3, 5));  // three digits: as written
  EXPECT_EQ(StrToDate("3/5"), EncodeDate(Now, 3, 5));
}

// The order of d, m and y in ShortDateFormat decides which number is which field, and only
// DateSeparator splits them, so "3/5/2024" fails under "." settings. Letters inside quotes are
// skipped when finding that order.
TEST_F(DateTimeTest, TheOrderOfTheShortDateFormatDecides) {
  TFormatSettings S = TFormatSettings::CLocale();
  S.DateSeparator = ".";
  S.ShortDateFormat = "dd/mm/yyyy";
  EXPECT_EQ(StrToDate("05.03.2024", S), 45356);
  EXPECT_EQ(StrToDate("5.3", S), EncodeDate(CurrentYear(), 3, 5));
  EXPECT_THROW(StrToDate("3/5/2024", S), EConvertError);
  S.DateSeparator = "-";
  S.ShortDateFormat = "yyyy/mm/dd";
  EXPECT_EQ(StrToDate("2024-3-5", S), 45356);
  S.ShortDateFormat = "'Date:' d/m/y";  // quoted letters do not count
  EXPECT_EQ(StrToDate("5-3-2024", S), 45356);
}

class StrToTimeTable : public ::testing::TestWithParam<ReadCase> {
 protected:
  TFormatSettingsGuard fGuard{TFormatSettings::CLocale()};
};

TEST_P(StrToTimeTable, Reads) {
  const ReadCase& C = GetParam();
  TDateTime V = -1;
  EXPECT_EQ(TryStrToTime(C.Text, V), C.Ok);
  if (C.Ok) {
    EXPECT_DOUBLE_EQ(V, C.Value);
  }
}

// AM/PM may come before or after the time, in either case, and one number alone is an hour. Digits
// after the seconds' point are milliseconds as written, so 9.5 is 9 s 5 ms. An hour of 13 or 0
// beside AM/PM fails, as do 25, 60 minutes, a dangling separator and an unknown marker.
INSTANTIATE_TEST_SUITE_P(
    Times, StrToTimeTable,
    ::testing::Values(ReadCase{"1:07:09 PM", true, (13 * 3600 + 7 * 60 + 9) / 86400.0},
                      ReadCase{"13:07", true, (13 * 3600 + 7 * 60) / 86400.0},
                      ReadCase{"1:07 pm", true, (13 * 3600 + 7 * 60) / 86400.0},
                      ReadCase{"PM 1:07", true, (13 * 3600 + 7 * 60) / 86400.0}, ReadCase{"7", true, 7 / 24.0},
                      ReadCase{" 7 : 30 ", true, 7.5 / 24}, ReadCase{"12:00 AM", true, 0},
                      ReadCase{"12:00 PM", true, 0.5}, ReadCase{"1:07:09.5", true, (3600 + 7 * 60 + 9.005) / 86400.0},
                      ReadCase{"13:00 PM", false, 0}, ReadCase{"0:00 AM", false, 0}, ReadCase{"25:00", false, 0},
                      ReadCase{"1:60", false, 0}, ReadCase{"1:", false, 0}, ReadCase{"abc", false, 0},
                      ReadCase{"", false, 0}, ReadCase{"1:07 XM", false, 0}));

// Sample is rounded to whole seconds for the round trip because DateTimeToStr writes no
// milliseconds.
TEST_F(DateTimeTest, StrToDateTimeTakesDateTimeOrTimeAlone) {
  EXPECT_DOUBLE_EQ(StrToDateTime("3/5/2024 1:07:09 PM"), 45356 + (13 * 3600 + 7 * 60 + 9) / 86400.0);
  EXPECT_EQ(StrToDateTime("3/5/2024"), 45356);
  EXPECT_DOUBLE_EQ(StrToDateTime("1:07 PM"), (13 * 3600 + 7 * 60) / 86400.0);
  EXPECT_DOUBLE_EQ(StrToDateTime("12/29/1899 6:00"), -1.25);
  EXPECT_THROW(StrToDateTime("3/5/2024 xx"), EConvertError);
  // What the formatting writes reads back.
  EXPECT_DOUBLE_EQ(StrToDateTime(DateTimeToStr(Sample)), std::round(Sample * SecsPerDay) / SecsPerDay);
}

// MessageOf returns "no error" when the call does not throw, so a reader that wrongly succeeds
// fails the comparison instead of escaping the check.
TEST_F(DateTimeTest, ErrorsQuoteTheText) {
  auto MessageOf = [](auto&& Call) -> std::string {
    try {
      Call();
    } catch (const EConvertError& E) {
      return E.Message();
    }
    return "no error";
  };
  EXPECT_EQ(MessageOf([] { StrToDate("31/31/31"); }), "'31/31/31' is not a valid date");
  EXPECT_EQ(MessageOf([] { StrToTime("noon"); }), "'noon' is not a valid time");
  EXPECT_EQ(MessageOf([] { StrToDateTime("soon"); }), "'soon' is not a valid date and time");
}

// The localised strings are read as AM/PM markers and written by "ampm", while the English "PM" is
// still read.
TEST_F(DateTimeTest, LocaleAmPmStringsAreRead) {
  TFormatSettings S = TFormatSettings::CLocale();
  S.TimeAMString = "\u5348\u524d";
  S.TimePMString = "\u5348\u5f8c";
  EXPECT_DOUBLE_EQ(StrToTime("\u5348\u5f8c 1:00", S), 13 / 24.0);
  EXPECT_DOUBLE_EQ(StrToTime("1:00 PM", S), 13 / 24.0);
  EXPECT_EQ(FormatDateTime("ampm h", Sample, S), "\u5348\u5f8c 1");
}

}  // namespace
