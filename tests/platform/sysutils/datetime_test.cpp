// TDateTime arithmetic, FormatDateTime and reading dates and times, under the
// C locale settings unless a test says otherwise.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include <brevia/sysutils/datetime.h>
#include <brevia/sysutils/errors.h>

namespace {

// Each test starts with the C locale settings as the process-wide settings, and the guard puts the
// previous settings back afterwards, so a test that assigns FormatSettings() does not affect later
// tests.
class DateTimeTest : public ::testing::Test {
 protected:
  TFormatSettingsGuard fGuard{TFormatSettings::CLocale()};
};

// Reads the year of today's date, for expected values that depend on the day the tests run, such
// as two-digit years and dates written without a year.
int CurrentYear() {
  int y, m, d;
  DecodeDate(Date(), y, m, d);
  return y;
}

// A calendar date and its serial day count, where serial 0 is 30 December 1899.
struct DateCase {
  int Year, Month, Day;
  double Serial;
};

// gtest calls PrintTo to name a failing parameter row, so the row is shown as year-month-day
// instead of raw bytes.
void PrintTo(const DateCase& c, std::ostream* os) { *os << c.Year << "-" << c.Month << "-" << c.Day; }

class EncodeDateTable : public ::testing::TestWithParam<DateCase> {};

// Checks both directions on each row: encoding must give the serial exactly, and decoding the
// serial must give back the same three fields.
TEST_P(EncodeDateTable, CountsDaysFromTheEpochAndBack) {
  const DateCase& c = GetParam();
  EXPECT_EQ(EncodeDate(c.Year, c.Month, c.Day), c.Serial);
  int y, m, d;
  DecodeDate(c.Serial, y, m, d);
  EXPECT_EQ(y, c.Year);
  EXPECT_EQ(m, c.Month);
  EXPECT_EQ(d, c.Day);
}

// Worked row: 1899-12-30 is 0 and 1899-12-31 is 1, so 1900-01-01 is 2. January adds 31 days and
// February 1900 adds 28 because 1900 is not a leap year, so 1900-03-01 is 2 + 31 + 28 = 61. Dates
// before the epoch are negative, down to 1 January of year 1 at -693593, and 31 December 9999 is
// the last row.
INSTANTIATE_TEST_SUITE_P(
    Dates, EncodeDateTable,
    ::testing::Values(DateCase{1899, 12, 30, 0}, DateCase{1899, 12, 31, 1}, DateCase{1900, 1, 1, 2},
                      DateCase{1900, 3, 1, 61}, DateCase{2000, 1, 1, 36526}, DateCase{2024, 2, 29, 45351},
                      DateCase{2024, 3, 5, 45356}, DateCase{1, 1, 1, -693593}, DateCase{9999, 12, 31, 2958465},
                      DateCase{1800, 6, 15, -36357}));

// Month 13, day 0, 31 April, 29 February 2023, year 0 and year 10000 are all refused. The century
// rule applies: 2000 is divisible by 400 and is a leap year, while 1900 is not. The throwing form
// must put the year into its message.
TEST(EncodeDateTest, RejectsImpossibleDatesNamingThem) {
  TDateTime v = 0;
  EXPECT_FALSE(TryEncodeDate(2023, 2, 29, v));
  EXPECT_FALSE(TryEncodeDate(2024, 13, 1, v));
  EXPECT_FALSE(TryEncodeDate(2024, 4, 31, v));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, v));
  EXPECT_FALSE(TryEncodeDate(10000, 1, 1, v));
  EXPECT_FALSE(TryEncodeDate(2024, 1, 0, v));
  EXPECT_TRUE(TryEncodeDate(2000, 2, 29, v));
  EXPECT_FALSE(TryEncodeDate(1900, 2, 29, v));
  try {
    EncodeDate(2023, 2, 29);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_NE(e.Message().find("2023"), std::string::npos);
  }
}

// A time is a fraction of a day, so 12:00 is 43200 / 86400 = 0.5. Any field one past its maximum
// raises.
TEST(EncodeTimeTest, FractionOfTheDay) {
  EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
  EXPECT_EQ(EncodeTime(6, 0, 0, 0), 0.25);
  EXPECT_DOUBLE_EQ(EncodeTime(13, 7, 9, 45), (13 * 3600 + 7 * 60 + 9 + 0.045) / 86400);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(1, 60, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(1, 0, 60, 0), EConvertError);
  EXPECT_THROW(EncodeTime(1, 0, 0, 1000), EConvertError);
  int h, n, s, ms;
  // The whole-day part of the value does not affect the decoded time.
  DecodeTime(EncodeDate(2024, 3, 5) + EncodeTime(13, 7, 9, 45), h, n, s, ms);
  EXPECT_EQ(h, 13);
  EXPECT_EQ(n, 7);
  EXPECT_EQ(s, 9);
  EXPECT_EQ(ms, 45);
}

TEST(EncodeTimeTest, NegativeValuesCountDaysBackAndTimeForward) {
  int y, m, d, h, n, s, ms;
  DecodeDate(-1.25, y, m, d);
  DecodeTime(-1.25, h, n, s, ms);
  EXPECT_EQ(d, 29);
  EXPECT_EQ(m, 12);
  EXPECT_EQ(y, 1899);
  EXPECT_EQ(h, 6);
  // Within half a millisecond of midnight is midnight of the next day.
  DecodeDate(45356.9999999999, y, m, d);
  DecodeTime(45356.9999999999, h, n, s, ms);
  EXPECT_EQ(d, 6);
  EXPECT_EQ(h + n + s + ms, 0);
}

// A value far past year 9999 and a NaN both raise, whether the value is decoded or formatted.
TEST(EncodeTimeTest, ValuesThatAreNoDateRaise) {
  int y, m, d;
  EXPECT_THROW(DecodeDate(1e300, y, m, d), EConvertError);
  EXPECT_THROW(FormatDateTime("c", std::nan("")), EConvertError);
}

// Days are numbered from 1 for Sunday to 7 for Saturday, and a time fraction does not change the
// day. 3 March 2024 is 1, 5 March is 3, and 9 March at 18:00 is 7. 1 January of year 1 gives 2.
TEST(DayOfWeekTest, SundayIsOne) {
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 3)), 1);
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 5)), 3);
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 9) + 0.75), 7);
  EXPECT_EQ(DayOfWeek(0), 7);  // 30 December 1899 was a Saturday
  EXPECT_EQ(DayOfWeek(EncodeDate(1, 1, 1)), 2);
}

// The three clock calls run at slightly different moments, so the test compares them within a
// tolerance instead of exactly.
TEST(ClockTest, NowDateAndTimeAgree) {
  const TDateTime n = Now();
  const TDateTime d = Date();
  const TDateTime t = Time();
  // Date has no fractional part, and Time has no whole part, so Time lies in [0, 1).
  EXPECT_EQ(d, std::trunc(d));
  EXPECT_GE(t, 0);
  EXPECT_LT(t, 1);
  if (d == std::trunc(n)) {  // unless midnight passed between
    // The tolerance is two seconds, written as a fraction of a day.
    EXPECT_NEAR(n, d + t, 2.0 / SecsPerDay);
  }
  // The C library's local time is a second, independent clock. The minus one allows for the year
  // turning over between the two reads.
  std::time_t raw = std::time(nullptr);
  std::tm local{};
  localtime_r(&raw, &local);
  EXPECT_GE(CurrentYear(), local.tm_year + 1900 - 1);
}

// A format string and the text expected when it is applied to Sample.
struct FormatCase {
  const char* Format;
  const char* Expected;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << "'" << c.Format << "'"; }

class FormatDateTimeTable : public ::testing::TestWithParam<FormatCase> {
 protected:
  TFormatSettingsGuard fGuard{TFormatSettings::CLocale()};
};

// Tuesday 5 March 2024, 13:07:09.045.
const TDateTime Sample = 45356 + (13 * 3600 + 7 * 60 + 9 + 0.045) / 86400;

// Every row formats the same fixed moment, so each row differs only in its format string.
TEST_P(FormatDateTimeTable, Formats) { EXPECT_EQ(FormatDateTime(GetParam().Format, Sample), GetParam().Expected); }

// After "h", "m" means minutes ("h:m" gives 13:7); otherwise "m" is the month ("d/m" gives 5/3).
// Upper and lower case give the same result, and "y" gives two digits. "c" and the empty format
// both give the short date plus the long time. "am/pm" and "a/p" keep the case they are written
// in, while "ampm" writes the strings from the settings. Text in single or double quotes is copied
// as it is, and letters that are not specifiers pass through.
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

// At exactly midnight, "c" leaves out the time. In 12-hour output, hour 0 is 12 AM and hour 12 is
// 12 PM, while "hh" without am/pm counts hours 0-23.
TEST_F(DateTimeTest, ClockHoursAroundMidnightAndNoon) {
  const TDateTime day = EncodeDate(2024, 3, 5);
  EXPECT_EQ(FormatDateTime("h:nn ampm", day), "12:00 AM");
  EXPECT_EQ(FormatDateTime("h:nn ampm", day + 0.5), "12:00 PM");
  EXPECT_EQ(FormatDateTime("hh:nn", day), "00:00");
  EXPECT_EQ(FormatDateTime("c", day), "3/5/2024");  // no time part at midnight
  EXPECT_EQ(DateTimeToStr(0), "12/30/1899");
  EXPECT_EQ(DateTimeToStr(-1.25), "12/29/1899 6:00:00 AM");
  EXPECT_EQ(DateToStr(Sample), "3/5/2024");
  EXPECT_EQ(TimeToStr(Sample), "1:07:09 PM");
}

// The "/" and ":" in the formats are replaced by DateSeparator and TimeSeparator. LongMonthNames
// is 0-based, so index 2 is March.
TEST_F(DateTimeTest, SeparatorsAndNamesComeFromTheSettings) {
  TFormatSettings s = TFormatSettings::CLocale();
  s.DateSeparator = ".";
  s.TimeSeparator = "h";
  s.ShortDateFormat = "dd/mm/yyyy";
  s.LongTimeFormat = "hh:nn:ss";
  s.LongMonthNames[2] = "M\u00e4rz";
  EXPECT_EQ(FormatDateTime("c", Sample, s), "05.03.2024 13h07h09");
  EXPECT_EQ(FormatDateTime("d mmmm", Sample, s), "5 M\u00e4rz");
  // Once the process-wide settings are assigned, calls without a settings argument use them; the
  // fixture's guard restores the settings afterwards.
  FormatSettings() = s;
  EXPECT_EQ(DateToStr(Sample), "05.03.2024");
}

// When ShortDateFormat names "ddddd" itself, expanding it could go on forever; the test expects
// empty text instead. A format of plain "d" expands once and gives the day.
TEST_F(DateTimeTest, NestedFormatsStopAtTwoLevels) {
  TFormatSettings s = TFormatSettings::CLocale();
  s.ShortDateFormat = "ddddd";  // names itself
  EXPECT_EQ(FormatDateTime("ddddd", Sample, s), "");
  s.ShortDateFormat = "d";
  EXPECT_EQ(FormatDateTime("ddddd", Sample, s), "5");
}

// The text to read, whether reading it succeeds, and the serial expected when it does.
struct ReadCase {
  const char* Text;
  bool Ok;
  double Value;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << "'" << c.Text << "'"; }

class StrToDateTable : public ::testing::TestWithParam<ReadCase> {
 protected:
  TFormatSettingsGuard fGuard{TFormatSettings::CLocale()};
};

TEST_P(StrToDateTable, Reads) {
  const ReadCase& c = GetParam();
  // The starting value -1 differs from every expected serial in the table, so a reader that
  // succeeds without writing a result cannot pass.
  TDateTime v = -1;
  EXPECT_EQ(TryStrToDate(c.Text, v), c.Ok);
  if (c.Ok) {
    EXPECT_EQ(v, c.Value);
  }
}

// Spaces around the fields and one trailing separator are allowed. A trailing letter, a different
// separator, a five-digit year, an empty field or a trailing time all fail. Under the C settings
// the month comes first, so 13/5 fails.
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

// A two-digit year is placed in the hundred years that start 50 years before the current year.
// Worked example: in 2025 the base is 1975, so 24 becomes 1924, which is below the base and moves
// up to 2024; 80 becomes 1980, and 0 becomes 1900 and then 2000. A three-digit year is taken as
// written, and a missing year means the current year.
TEST_F(DateTimeTest, TwoDigitAndMissingYears) {
  const int now = CurrentYear();
  const int base = now - 50;
  auto expected = [&](int yy) {
    int y = base / 100 * 100 + yy;
    if (y < base) y += 100;
    return EncodeDate(y, 3, 5);
  };
  EXPECT_EQ(StrToDate("3/5/24"), expected(24));
  EXPECT_EQ(StrToDate("3/5/80"), expected(80));
  EXPECT_EQ(StrToDate("3/5/0"), expected(0));
  EXPECT_EQ(StrToDate("3/5/024"), EncodeDate(24, 3, 5));  // three digits: as written
  EXPECT_EQ(StrToDate("3/5"), EncodeDate(now, 3, 5));
}

// The order of the d, m and y letters in ShortDateFormat sets the field order, but the text must
// use DateSeparator. With "." as the separator, "3/5/2024" fails. Letters inside quotes in the
// format do not count toward the order.
TEST_F(DateTimeTest, TheOrderOfTheShortDateFormatDecides) {
  TFormatSettings s = TFormatSettings::CLocale();
  s.DateSeparator = ".";
  s.ShortDateFormat = "dd/mm/yyyy";
  EXPECT_EQ(StrToDate("05.03.2024", s), 45356);
  EXPECT_EQ(StrToDate("5.3", s), EncodeDate(CurrentYear(), 3, 5));
  EXPECT_THROW(StrToDate("3/5/2024", s), EConvertError);
  s.DateSeparator = "-";
  s.ShortDateFormat = "yyyy/mm/dd";
  EXPECT_EQ(StrToDate("2024-3-5", s), 45356);
  s.ShortDateFormat = "'Date:' d/m/y";  // quoted letters do not count
  EXPECT_EQ(StrToDate("5-3-2024", s), 45356);
}

class StrToTimeTable : public ::testing::TestWithParam<ReadCase> {
 protected:
  TFormatSettingsGuard fGuard{TFormatSettings::CLocale()};
};

// A time is a fraction of a day and is rarely exact in binary, so the result is compared within a
// tolerance.
TEST_P(StrToTimeTable, Reads) {
  const ReadCase& c = GetParam();
  TDateTime v = -1;
  EXPECT_EQ(TryStrToTime(c.Text, v), c.Ok);
  if (c.Ok) {
    EXPECT_DOUBLE_EQ(v, c.Value);
  }
}

// AM/PM may come before or after the time, in any case, and a lone number is an hour. 12 AM is
// midnight and 12 PM is noon. An hour above 12 with PM fails, and so does hour 0 with AM. The row
// "1:07:09.5" expects 9.005 seconds, so ".5" is read as 5 milliseconds.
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

// The text may hold a date followed by a time, a date alone, or a time alone. A time alone gives a
// value with day 0.
TEST_F(DateTimeTest, StrToDateTimeTakesDateTimeOrTimeAlone) {
  EXPECT_DOUBLE_EQ(StrToDateTime("3/5/2024 1:07:09 PM"), 45356 + (13 * 3600 + 7 * 60 + 9) / 86400.0);
  EXPECT_EQ(StrToDateTime("3/5/2024"), 45356);
  EXPECT_DOUBLE_EQ(StrToDateTime("1:07 PM"), (13 * 3600 + 7 * 60) / 86400.0);
  EXPECT_DOUBLE_EQ(StrToDateTime("12/29/1899 6:00"), -1.25);
  EXPECT_THROW(StrToDateTime("3/5/2024 xx"), EConvertError);
  // What the formatting writes reads back.
  EXPECT_DOUBLE_EQ(StrToDateTime(DateTimeToStr(Sample)), std::round(Sample * SecsPerDay) / SecsPerDay);
}

// messageOf returns the error message, or "no error" if nothing throws, so a missing exception
// shows up as a failed comparison. Each message quotes the text and names what was expected.
TEST_F(DateTimeTest, ErrorsQuoteTheText) {
  auto messageOf = [](auto&& call) -> std::string {
    try {
      call();
    } catch (const EConvertError& e) {
      return e.Message();
    }
    return "no error";
  };
  EXPECT_EQ(messageOf([] { StrToDate("31/31/31"); }), "'31/31/31' is not a valid date");
  EXPECT_EQ(messageOf([] { StrToTime("noon"); }), "'noon' is not a valid time");
  EXPECT_EQ(messageOf([] { StrToDateTime("soon"); }), "'soon' is not a valid date and time");
}

// The settings' AM/PM strings are accepted when reading and written when formatting "ampm". The
// plain "PM" is still read even when the settings hold other strings.
TEST_F(DateTimeTest, LocaleAmPmStringsAreRead) {
  TFormatSettings s = TFormatSettings::CLocale();
  s.TimeAMString = "\u5348\u524d";
  s.TimePMString = "\u5348\u5f8c";
  EXPECT_DOUBLE_EQ(StrToTime("\u5348\u5f8c 1:00", s), 13 / 24.0);
  EXPECT_DOUBLE_EQ(StrToTime("1:00 PM", s), 13 / 24.0);
  EXPECT_EQ(FormatDateTime("ampm h", Sample, s), "\u5348\u5f8c 1");
}

}  // namespace
