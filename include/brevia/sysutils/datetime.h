#pragma once
// Dates and times as TDateTime: days since 30 December 1899, the fraction
// being the time of day. For a negative value the integer part counts days
// back and the fraction still counts forward in that day: -1.25 is
// 29 December 1899, 06:00.
#include <cstdint>
#include <string>
#include <string_view>

#include <brevia/sysutils/formatsettings.h>

using TDateTime = double;

constexpr double HoursPerDay = 24;
constexpr double MinsPerDay = 24 * 60;
constexpr double SecsPerDay = 24 * 60 * 60;
constexpr double MSecsPerDay = 24 * 60 * 60 * 1000.0;

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Years 1..9999; EncodeDate and EncodeTime raise EConvertError on a value
// out of range, the Try forms return false.
bool TryEncodeDate(int year, int month, int day, TDateTime& date);
bool TryEncodeTime(int hour, int min, int sec, int mSec, TDateTime& time);
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int mSec);
// The value is taken to the nearest millisecond first.
void DecodeDate(TDateTime date, int& year, int& month, int& day);
void DecodeTime(TDateTime time, int& hour, int& min, int& sec, int& mSec);
// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime date);

// The local clock: date and time, the date alone, the time alone.
TDateTime Now();
TDateTime Date();
TDateTime Time();

// Formats with these specifiers (letters in any case):
//   c       ShortDateFormat, then " " and LongTimeFormat unless the time is 00:00:00
//   d dd    day, without and with a leading zero; ddd dddd the short and long day name;
//           ddddd ShortDateFormat; dddddd LongDateFormat
//   m mm    month (minutes right after h or hh); mmm mmmm short and long month name
//   yy yyyy two- and four-digit year
//   h hh    hour (12-hour when an am/pm specifier follows); n nn minutes; s ss seconds
//   z zzz   milliseconds
//   t tt    ShortTimeFormat, LongTimeFormat
//   am/pm a/p   "am"/"pm", "a"/"p" in the letter case written; ampm TimeAMString/TimePMString
//   /  :    DateSeparator, TimeSeparator;  "..." '...' literal text
// Any other character is copied. An empty format is "c".
std::string FormatDateTime(std::string_view format, TDateTime dateTime,
                           const TFormatSettings& settings = FormatSettings());
std::string DateToStr(TDateTime date, const TFormatSettings& settings = FormatSettings());
std::string TimeToStr(TDateTime time, const TFormatSettings& settings = FormatSettings());
std::string DateTimeToStr(TDateTime dateTime, const TFormatSettings& settings = FormatSettings());

// Reading by the locale: a date is two or three numbers separated by
// DateSeparator, in the order of ShortDateFormat (the year may be left out: the
// current year; a year of one or two digits lies within
// TwoDigitYearCenturyWindow years of the current one); a time is hours with
// optional minutes, seconds and milliseconds (after the decimal separator)
// separated by TimeSeparator, with an optional AM/PM marker before or after.
// Spaces around the parts are allowed. The StrTo forms raise EConvertError
// with a message that quotes the text.
bool TryStrToDate(std::string_view s, TDateTime& value, const TFormatSettings& settings = FormatSettings());
bool TryStrToTime(std::string_view s, TDateTime& value, const TFormatSettings& settings = FormatSettings());
bool TryStrToDateTime(std::string_view s, TDateTime& value,
                      const TFormatSettings& settings = FormatSettings());
TDateTime StrToDate(std::string_view s, const TFormatSettings& settings = FormatSettings());
TDateTime StrToTime(std::string_view s, const TFormatSettings& settings = FormatSettings());
TDateTime StrToDateTime(std::string_view s, const TFormatSettings& settings = FormatSettings());
