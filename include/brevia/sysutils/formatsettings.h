#pragma once
// The locale object: the separators, date and time formats, names, currency
// format, measurement system and primary language that every conversion of
// this folder reads. One process-wide instance, FormatSettings(), is read from
// the environment (LC_ALL, then LC_<category>, then LANG) on first use; tests
// replace it for a scope with TFormatSettingsGuard.
#include <array>
#include <cstdint>
#include <string>

// Measurement system of the locale: the U.S. system selects inches.
enum TMeasurementSystem : uint8_t { msMetric = 0, msUS = 1 };

// Primary language identifiers, in the desktop platform's numbering.
constexpr uint16_t LANG_NEUTRAL = 0x00;
constexpr uint16_t LANG_CHINESE = 0x04;
constexpr uint16_t LANG_GERMAN = 0x07;
constexpr uint16_t LANG_ENGLISH = 0x09;
constexpr uint16_t LANG_FRENCH = 0x0c;
constexpr uint16_t LANG_JAPANESE = 0x11;
constexpr uint16_t LANG_KOREAN = 0x12;

// The money formats: "$" stands for CurrencyString, "1" for the amount.
inline constexpr const char* CurrencyShapes[4] = {"$1", "1$", "$ 1", "1 $"};
inline constexpr const char* NegCurrencyShapes[16] = {"($1)", "-$1",  "$-1",  "$1-",  "(1$)",  "-1$",
                                                      "1-$",  "1$-",  "-1 $", "-$ 1", "1 $-",  "$ 1-",
                                                      "$ -1", "1- $", "($ 1)", "(1 $)"};

struct TFormatSettings {
  std::string LocaleName = "C";  // the name the settings were read from

  // Numbers. Separators are UTF-8 text (a thousands separator may be U+202F).
  std::string DecimalSeparator = ".";
  std::string ThousandSeparator = ",";

  // Money: CurrencyFormat and NegCurrFormat index the shapes above.
  std::string CurrencyString = "$";
  uint8_t CurrencyFormat = 0;
  uint8_t NegCurrFormat = 0;
  uint8_t CurrencyDecimals = 2;

  // Dates and times. In the format strings "/" stands for DateSeparator and
  // ":" for TimeSeparator (see FormatDateTime).
  std::string DateSeparator = "/";
  std::string TimeSeparator = ":";
  std::string ShortDateFormat = "M/d/yyyy";
  std::string LongDateFormat = "dddd, mmmm d, yyyy";
  std::string ShortTimeFormat = "h:mm AMPM";
  std::string LongTimeFormat = "h:mm:ss AMPM";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  // Index 0 is January / Sunday.
  std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",
                                             "May",     "June",     "July",      "August",
                                             "September", "October", "November", "December"};
  std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
  // A two-digit year read by StrToDate lies within this many years before
  // the current year, or after it.
  int TwoDigitYearCenturyWindow = 50;

  TMeasurementSystem MeasurementSystem = msMetric;
  uint16_t PrimaryLanguage = LANG_ENGLISH;

  // The settings of the C (POSIX) locale: the defaults above.
  static TFormatSettings CLocale();
  // Every category from one locale name such as "de_DE.UTF-8"; "C", "POSIX"
  // and "C.<codeset>" give CLocale(), an unknown name gives CLocale() too.
  static TFormatSettings FromLocaleName(const std::string& name);
  // Each category from its own variable: numbers from LC_NUMERIC, dates and
  // names from LC_TIME, money from LC_MONETARY, the measurement system from
  // LC_MEASUREMENT, the primary language from LC_CTYPE; LC_ALL overrides and
  // LANG is the fallback.
  static TFormatSettings FromEnvironment();
};

// The process-wide settings, read from the environment on first use.
TFormatSettings& FormatSettings();

// Saves the process-wide settings, optionally installs others, and restores
// the saved ones when it goes out of scope.
class TFormatSettingsGuard {
 public:
  TFormatSettingsGuard();
  explicit TFormatSettingsGuard(const TFormatSettings& settings);
  ~TFormatSettingsGuard();
  TFormatSettingsGuard(const TFormatSettingsGuard&) = delete;
  TFormatSettingsGuard& operator=(const TFormatSettingsGuard&) = delete;

 private:
  TFormatSettings fSaved;
};
