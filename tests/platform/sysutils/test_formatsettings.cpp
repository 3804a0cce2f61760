// The locale object: the C locale's settings, reading from locale names and
// from the environment, and replacing the process-wide settings for a scope.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>

#include "platform/sysutils/datetime.h"
#include "platform/sysutils/formatfloat.h"
#include "platform/sysutils/formatsettings.h"

namespace {

// Asserts the fields that mark the C locale: "." and "," for numbers, month-first dates with a
// 12-hour clock, "$" with two decimals, metric measurement and English names.
void ExpectCLocale(const TFormatSettings& S) {
  EXPECT_EQ(S.DecimalSeparator, ".");
  EXPECT_EQ(S.ThousandSeparator, ",");
  EXPECT_EQ(S.ShortDateFormat, "M/d/yyyy");
  EXPECT_EQ(S.LongTimeFormat, "h:mm:ss AMPM");
  EXPECT_EQ(S.DateSeparator, "/");
  EXPECT_EQ(S.TimeSeparator, ":");
  EXPECT_EQ(S.CurrencyString, "$");
  EXPECT_EQ(S.CurrencyFormat, 0);
  EXPECT_EQ(S.NegCurrFormat, 0);
  EXPECT_EQ(S.CurrencyDecimals, 2);
  EXPECT_EQ(S.MeasurementSystem, msMetric);
  EXPECT_EQ(S.PrimaryLanguage, LANG_ENGLISH);
  EXPECT_EQ(S.TimeAMString, "AM");
  EXPECT_EQ(S.TimePMString, "PM");
  EXPECT_EQ(S.LongMonthNames[0], "January");
  EXPECT_EQ(S.ShortDayNames[0], "Sun");
}

// Sets environment variables for a scope and restores them after.
class TEnvGuard {
 public:
  // Only the first Set of a name records its earlier value, so setting it twice still restores
  // what it was before the guard; a null Value unsets the variable.
  void Set(const char* Name, const char* Value) {
    if (!fSaved.count(Name)) {
      const char* Old = std::getenv(Name);
      fSaved[Name] = Old ? std::optional<std::string>(Old) : std::nullopt;
    }
    if (Value)
      setenv(Name, Value, 1);
    else
      unsetenv(Name);
  }
  // Puts back each recorded variable, and unsets those that had no value before.
  ~TEnvGuard() {
    for (const auto& [Name, Value] : fSaved) {
      if (Value)
        setenv(Name.c_str(), Value->c_str(), 1);
      else
        unsetenv(Name.c_str());
    }
  }

 private:
  // Each variable's value from before its first Set; an empty optional records that it was unset.
  std::map<std::string, std::optional<std::string>> fSaved;
};

// "C", "POSIX", "C.UTF-8", the empty name and an unknown name all give the C settings.
TEST(FormatSettingsTest, TheCLocale) {
  ExpectCLocale(TFormatSettings::CLocale());
  for (const char* Name : {"C", "POSIX", "C.UTF-8", "", "xx_YY"}) {
    SCOPED_TRACE(Name);
    ExpectCLocale(TFormatSettings::FromLocaleName(Name));
  }
}

// With LC_ALL and every category variable cleared, only LANG is left to decide.
TEST(FormatSettingsTest, TheCLocaleFromTheEnvironment) {
  TEnvGuard Env;
  Env.Set("LC_ALL", "C");
  ExpectCLocale(TFormatSettings::FromEnvironment());
  Env.Set("LC_ALL", nullptr);
  for (const char* Var : {"LC_NUMERIC", "LC_TIME", "LC_MONETARY", "LC_MEASUREMENT", "LC_CTYPE"}) Env.Set(Var, nullptr);
  Env.Set("LANG", "POSIX");
  ExpectCLocale(TFormatSettings::FromEnvironment());
}

// Skips instead of failing when LC_ALL is not exactly "C".
TEST(FormatSettingsTest, TheProcessWideSettingsUnderTestsAreTheCLocale) {
  // The tests run under LC_ALL=C; a run by hand may have another locale.
  const char* All = std::getenv("LC_ALL");
  if (!All || std::string(All) != "C") GTEST_SKIP() << "LC_ALL is not C";
  ExpectCLocale(FormatSettings());
}

// en_US differs from C in using US measurement. Only the first four characters of the short date
// are compared, which checks month-first order whatever the year's width.
TEST(FormatSettingsTest, UnitedStatesEnglish) {
  const TFormatSettings S = TFormatSettings::FromLocaleName("en_US.UTF-8");
  EXPECT_EQ(S.DecimalSeparator, ".");
  EXPECT_EQ(S.ThousandSeparator, ",");
  EXPECT_EQ(S.MeasurementSystem, msUS);
  EXPECT_EQ(S.PrimaryLanguage, LANG_ENGLISH);
  EXPECT_EQ(S.CurrencyString, "$");
  EXPECT_EQ(S.CurrencyFormat, 0);
  EXPECT_EQ(S.CurrencyDecimals, 2);
  EXPECT_EQ(S.DateSeparator, "/");
  // Month before day, 12-hour clock with the AM/PM strings.
  const TDateTime V = EncodeDate(2024, 3, 5) + EncodeTime(13, 7, 9, 0);
  EXPECT_EQ(FormatDateTime("ddddd", V, S).substr(0, 4), "3/5/");
  EXPECT_EQ(FormatDateTime("tt", V, S), "1:07:09 PM");
  EXPECT_EQ(StrToDate("3/5/2024", S), EncodeDate(2024, 3, 5));
}

// Day-first dates, so "05/03/2024" is 5 March.
TEST(FormatSettingsTest, BritishEnglishIsMetric) {
  const TFormatSettings S = TFormatSettings::FromLocaleName("en_GB.UTF-8");
  EXPECT_EQ(S.MeasurementSystem, msMetric);
  EXPECT_EQ(S.ShortDateFormat, "dd/mm/yyyy");
  EXPECT_EQ(S.CurrencyString, "\u00a3");
  EXPECT_EQ(StrToDate("05/03/2024", S), EncodeDate(2024, 3, 5));
}

// Comma decimals and dot thousands apply to FormatFloat and Format. DateTimeToStr joins the
// two-digit-year short date with the 24-hour long time. The currency result puts the minus first
// and the euro sign last after a space.
TEST(FormatSettingsTest, German) {
  const TFormatSettings S = TFormatSettings::FromLocaleName("de_DE.UTF-8");
  EXPECT_EQ(S.DecimalSeparator, ",");
  EXPECT_EQ(S.ThousandSeparator, ".");
  EXPECT_EQ(S.DateSeparator, ".");
  EXPECT_EQ(S.ShortDateFormat, "dd/mm/yy");
  EXPECT_EQ(S.LongTimeFormat, "hh:nn:ss");
  EXPECT_EQ(S.CurrencyString, "\u20ac");
  EXPECT_EQ(S.CurrencyFormat, 3);
  EXPECT_EQ(S.NegCurrFormat, 8);
  EXPECT_EQ(S.PrimaryLanguage, LANG_GERMAN);
  EXPECT_EQ(S.LongMonthNames[2], "M\u00e4rz");
  EXPECT_EQ(S.LongDayNames[0], "Sonntag");
  const TDateTime V = EncodeDate(2024, 3, 5) + EncodeTime(13, 7, 9, 0);
  EXPECT_EQ(DateTimeToStr(V, S), "05.03.24 13:07:09");
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.5, S), "1.234,50");
  EXPECT_EQ(Format("%m", {-1234.5}, S), "-1.234,50 \u20ac");
  EXPECT_EQ(StrToDate("05.03.2024", S), EncodeDate(2024, 3, 5));
}

// The language code is also compared as the number 0x11, and the currency has no decimals.
TEST(FormatSettingsTest, JapaneseIsThePrimaryLanguage0x11) {
  const TFormatSettings S = TFormatSettings::FromLocaleName("ja_JP.UTF-8");
  EXPECT_EQ(S.PrimaryLanguage, LANG_JAPANESE);
  EXPECT_EQ(S.PrimaryLanguage, 0x11);
  EXPECT_EQ(S.CurrencyDecimals, 0);
  EXPECT_EQ(StrToDate("2024/03/05", S), EncodeDate(2024, 3, 5));
}

// Separators follow LC_NUMERIC, date formats LC_TIME, currency LC_MONETARY, measurement
// LC_MEASUREMENT and the primary language LC_CTYPE, each independently of LANG.
TEST(FormatSettingsTest, EachCategoryComesFromItsVariable) {
  TEnvGuard Env;
  Env.Set("LC_ALL", nullptr);
  Env.Set("LANG", "C");
  Env.Set("LC_NUMERIC", "de_DE.UTF-8");
  Env.Set("LC_TIME", "C");
  Env.Set("LC_MONETARY", "C");
  Env.Set("LC_MEASUREMENT", "en_US.UTF-8");
  Env.Set("LC_CTYPE", "ja_JP.UTF-8");
  const TFormatSettings S = TFormatSettings::FromEnvironment();
  EXPECT_EQ(S.DecimalSeparator, ",");
  EXPECT_EQ(S.ShortDateFormat, "M/d/yyyy");
  EXPECT_EQ(S.CurrencyString, "$");
  EXPECT_EQ(S.MeasurementSystem, msUS);
  EXPECT_EQ(S.PrimaryLanguage, LANG_JAPANESE);
  // LC_ALL overrides every category.
  Env.Set("LC_ALL", "C");
  ExpectCLocale(TFormatSettings::FromEnvironment());
}

// A guard built from settings installs them, while a default guard saves the current ones, so
// changes made in its scope are undone at its end. Guards nest, and FloatToStr follows the
// installed separator.
TEST(FormatSettingsTest, TheGuardInstallsAndRestores) {
  const std::string Before = FormatSettings().DecimalSeparator;
  {
    TFormatSettings S = TFormatSettings::CLocale();
    S.DecimalSeparator = "#";
    TFormatSettingsGuard Guard(S);
    EXPECT_EQ(FormatSettings().DecimalSeparator, "#");
    EXPECT_EQ(FloatToStr(1.5), "1#5");
    {
      TFormatSettingsGuard Inner;
      FormatSettings().DecimalSeparator = "!";
      EXPECT_EQ(FloatToStr(1.5), "1!5");
    }
    EXPECT_EQ(FormatSettings().DecimalSeparator, "#");
  }
  EXPECT_EQ(FormatSettings().DecimalSeparator, Before);
}

}  // namespace
