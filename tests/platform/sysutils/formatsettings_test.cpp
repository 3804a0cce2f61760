// The locale object: the C locale's settings, reading from locale names and
// from the environment, and replacing the process-wide settings for a scope.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>

#include <brevia/sysutils/datetime.h>
#include <brevia/sysutils/formatfloat.h>
#include <brevia/sysutils/formatsettings.h>

namespace {

// Checks each C-locale value. The name arrays are 0-based, with January and Sunday first. The C
// settings use metric measurement and a month-first date.
void ExpectCLocale(const TFormatSettings& s) {
  EXPECT_EQ(s.DecimalSeparator, ".");
  EXPECT_EQ(s.ThousandSeparator, ",");
  EXPECT_EQ(s.ShortDateFormat, "M/d/yyyy");
  EXPECT_EQ(s.LongTimeFormat, "h:mm:ss AMPM");
  EXPECT_EQ(s.DateSeparator, "/");
  EXPECT_EQ(s.TimeSeparator, ":");
  EXPECT_EQ(s.CurrencyString, "$");
  EXPECT_EQ(s.CurrencyFormat, 0);
  EXPECT_EQ(s.NegCurrFormat, 0);
  EXPECT_EQ(s.CurrencyDecimals, 2);
  EXPECT_EQ(s.MeasurementSystem, msMetric);
  EXPECT_EQ(s.PrimaryLanguage, LANG_ENGLISH);
  EXPECT_EQ(s.TimeAMString, "AM");
  EXPECT_EQ(s.TimePMString, "PM");
  EXPECT_EQ(s.LongMonthNames[0], "January");
  EXPECT_EQ(s.ShortDayNames[0], "Sun");
}

// Sets environment variables for a scope and restores them after.
class TEnvGuard {
 public:
  // Only the first Set for a name records the previous value, so the destructor restores the value
  // from before the guard even after repeated Sets. A null value removes the variable.
  void Set(const char* name, const char* value) {
    if (!fSaved.count(name)) {
      const char* old = std::getenv(name);
      fSaved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // Restores each recorded variable, and removes those that did not exist before.
  ~TEnvGuard() {
    for (const auto& [Name, Value] : fSaved) {
      if (Value)
        setenv(Name.c_str(), Value->c_str(), 1);
      else
        unsetenv(Name.c_str());
    }
  }

 private:
  // Maps each variable name to its earlier value, or to nullopt if the variable was not set.
  std::map<std::string, std::optional<std::string>> fSaved;
};

// "C", "POSIX", "C.UTF-8", the empty name and an unrecognised name all give the C settings.
TEST(FormatSettingsTest, TheCLocale) {
  ExpectCLocale(TFormatSettings::CLocale());
  for (const char* name : {"C", "POSIX", "C.UTF-8", "", "xx_YY"}) {
    SCOPED_TRACE(name);
    ExpectCLocale(TFormatSettings::FromLocaleName(name));
  }
}

// First LC_ALL=C is enough on its own. Then LC_ALL and every category variable are cleared, so the
// locale must come from LANG.
TEST(FormatSettingsTest, TheCLocaleFromTheEnvironment) {
  TEnvGuard env;
  env.Set("LC_ALL", "C");
  ExpectCLocale(TFormatSettings::FromEnvironment());
  env.Set("LC_ALL", nullptr);
  for (const char* var : {"LC_NUMERIC", "LC_TIME", "LC_MONETARY", "LC_MEASUREMENT", "LC_CTYPE"}) env.Set(var, nullptr);
  env.Set("LANG", "POSIX");
  ExpectCLocale(TFormatSettings::FromEnvironment());
}

// Passes only when the run sets LC_ALL to C, and skips otherwise.
TEST(FormatSettingsTest, TheProcessWideSettingsUnderTestsAreTheCLocale) {
  // The tests run under LC_ALL=C; a run by hand may have another locale.
  const char* all = std::getenv("LC_ALL");
  if (!all || std::string(all) != "C") GTEST_SKIP() << "LC_ALL is not C";
  ExpectCLocale(FormatSettings());
}

TEST(FormatSettingsTest, UnitedStatesEnglish) {
  const TFormatSettings s = TFormatSettings::FromLocaleName("en_US.UTF-8");
  EXPECT_EQ(s.DecimalSeparator, ".");
  EXPECT_EQ(s.ThousandSeparator, ",");
  EXPECT_EQ(s.MeasurementSystem, msUS);
  EXPECT_EQ(s.PrimaryLanguage, LANG_ENGLISH);
  EXPECT_EQ(s.CurrencyString, "$");
  EXPECT_EQ(s.CurrencyFormat, 0);
  EXPECT_EQ(s.CurrencyDecimals, 2);
  EXPECT_EQ(s.DateSeparator, "/");
  // Month before day, 12-hour clock with the AM/PM strings.
  const TDateTime v = EncodeDate(2024, 3, 5) + EncodeTime(13, 7, 9, 0);
  // Only the first four characters are compared, so the assertion does not depend on how many year
  // digits the locale's short date uses.
  EXPECT_EQ(FormatDateTime("ddddd", v, s).substr(0, 4), "3/5/");
  EXPECT_EQ(FormatDateTime("tt", v, s), "1:07:09 PM");
  EXPECT_EQ(StrToDate("3/5/2024", s), EncodeDate(2024, 3, 5));
}

// British English reads the day before the month.
TEST(FormatSettingsTest, BritishEnglishIsMetric) {
  const TFormatSettings s = TFormatSettings::FromLocaleName("en_GB.UTF-8");
  EXPECT_EQ(s.MeasurementSystem, msMetric);
  EXPECT_EQ(s.ShortDateFormat, "dd/mm/yyyy");
  EXPECT_EQ(s.CurrencyString, "\u00a3");
  EXPECT_EQ(StrToDate("05/03/2024", s), EncodeDate(2024, 3, 5));
}

// German formats money with a leading minus and the currency string after the number. Its short
// date has a two-digit year, yet a four-digit year still reads.
TEST(FormatSettingsTest, German) {
  const TFormatSettings s = TFormatSettings::FromLocaleName("de_DE.UTF-8");
  EXPECT_EQ(s.DecimalSeparator, ",");
  EXPECT_EQ(s.ThousandSeparator, ".");
  EXPECT_EQ(s.DateSeparator, ".");
  EXPECT_EQ(s.ShortDateFormat, "dd/mm/yy");
  EXPECT_EQ(s.LongTimeFormat, "hh:nn:ss");
  EXPECT_EQ(s.CurrencyString, "\u20ac");
  EXPECT_EQ(s.CurrencyFormat, 3);
  EXPECT_EQ(s.NegCurrFormat, 8);
  EXPECT_EQ(s.PrimaryLanguage, LANG_GERMAN);
  EXPECT_EQ(s.LongMonthNames[2], "M\u00e4rz");
  EXPECT_EQ(s.LongDayNames[0], "Sonntag");
  const TDateTime v = EncodeDate(2024, 3, 5) + EncodeTime(13, 7, 9, 0);
  EXPECT_EQ(DateTimeToStr(v, s), "05.03.24 13:07:09");
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.5, s), "1.234,50");
  EXPECT_EQ(Format("%m", {-1234.5}, s), "-1.234,50 \u20ac");
  EXPECT_EQ(StrToDate("05.03.2024", s), EncodeDate(2024, 3, 5));
}

// Also fixes the numeric value of the language constant. Japanese has no currency decimals and
// reads the year first.
TEST(FormatSettingsTest, JapaneseIsThePrimaryLanguage0x11) {
  const TFormatSettings s = TFormatSettings::FromLocaleName("ja_JP.UTF-8");
  EXPECT_EQ(s.PrimaryLanguage, LANG_JAPANESE);
  EXPECT_EQ(s.PrimaryLanguage, 0x11);
  EXPECT_EQ(s.CurrencyDecimals, 0);
  EXPECT_EQ(StrToDate("2024/03/05", s), EncodeDate(2024, 3, 5));
}

// Each group of settings follows its own variable: separators from LC_NUMERIC, dates from LC_TIME,
// money from LC_MONETARY, units from LC_MEASUREMENT and the language from LC_CTYPE.
TEST(FormatSettingsTest, EachCategoryComesFromItsVariable) {
  TEnvGuard env;
  env.Set("LC_ALL", nullptr);
  env.Set("LANG", "C");
  env.Set("LC_NUMERIC", "de_DE.UTF-8");
  env.Set("LC_TIME", "C");
  env.Set("LC_MONETARY", "C");
  env.Set("LC_MEASUREMENT", "en_US.UTF-8");
  env.Set("LC_CTYPE", "ja_JP.UTF-8");
  const TFormatSettings s = TFormatSettings::FromEnvironment();
  EXPECT_EQ(s.DecimalSeparator, ",");
  EXPECT_EQ(s.ShortDateFormat, "M/d/yyyy");
  EXPECT_EQ(s.CurrencyString, "$");
  EXPECT_EQ(s.MeasurementSystem, msUS);
  EXPECT_EQ(s.PrimaryLanguage, LANG_JAPANESE);
  // LC_ALL overrides every category.
  env.Set("LC_ALL", "C");
  ExpectCLocale(TFormatSettings::FromEnvironment());
}

// A guard given settings installs them. A guard with no argument keeps the current settings and
// restores them when its scope ends, so nested guards unwind in order.
TEST(FormatSettingsTest, TheGuardInstallsAndRestores) {
  const std::string before = FormatSettings().DecimalSeparator;
  {
    TFormatSettings s = TFormatSettings::CLocale();
    s.DecimalSeparator = "#";
    TFormatSettingsGuard guard(s);
    EXPECT_EQ(FormatSettings().DecimalSeparator, "#");
    EXPECT_EQ(FloatToStr(1.5), "1#5");
    {
      TFormatSettingsGuard inner;
      FormatSettings().DecimalSeparator = "!";
      EXPECT_EQ(FloatToStr(1.5), "1!5");
    }
    EXPECT_EQ(FormatSettings().DecimalSeparator, "#");
  }
  EXPECT_EQ(FormatSettings().DecimalSeparator, before);
}

}  // namespace
