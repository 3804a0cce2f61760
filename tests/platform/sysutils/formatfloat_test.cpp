// Number formatting: masks, the general float text, fixed and money forms,
// Format and reading floats, all under the C locale settings.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <brevia/sysutils/errors.h>
#include <brevia/sysutils/formatfloat.h>

namespace {

// A mask, the value to format, and the text the mask should give.
struct MaskCase {
  const char* Mask;
  double Value;
  const char* Expected;
};

void PrintTo(const MaskCase& c, std::ostream* os) { *os << "'" << c.Mask << "' " << c.Value; }

class FormatFloatTable : public ::testing::TestWithParam<MaskCase> {
 protected:
  TFormatSettingsGuard fGuard{TFormatSettings::CLocale()};
};

TEST_P(FormatFloatTable, FormatsAsTheMaskSays) {
  const MaskCase& c = GetParam();
  EXPECT_EQ(FormatFloat(c.Mask, c.Value), c.Expected);
}

// A "," anywhere in the mask groups the whole integer part. A literal between placeholders splits
// digits from the right, so extra digits go to the leftmost placeholder ("0-0" with 12345 gives
// 1234-5). The minus sign goes before a leading literal. "E+" always writes the exponent's sign,
// "E-" writes it only when the exponent is negative, and the count of zeros after E is the minimum
// width. The second section formats negatives without a sign. The third formats zero, including
// values that round to zero under the first section. An empty second section uses the first with a
// sign, and a fourth section is ignored.
INSTANTIATE_TEST_SUITE_P(
    Masks, FormatFloatTable,
    ::testing::Values(
        // Placeholders and decimals.
        MaskCase{"#,##0.00", 1234.5, "1,234.50"}, MaskCase{"0.00", 3.14159, "3.14"},
        MaskCase{"#,##0", 1234567, "1,234,567"}, MaskCase{"0", 0, "0"}, MaskCase{"0.00", 0, "0.00"},
        MaskCase{"#.##", 0, ""}, MaskCase{"#.##", 0.5, ".5"}, MaskCase{"0.##", 1, "1"},
        MaskCase{"0.##", 1.5, "1.5"}, MaskCase{"0.#0", 1.5, "1.50"}, MaskCase{"000", 7, "007"},
        MaskCase{"0", 2.5, "3"}, MaskCase{"0", 3.5, "4"}, MaskCase{"0", -2.5, "-3"},
        MaskCase{"0.00", 2.675, "2.68"}, MaskCase{"0.0", 0.05, "0.1"}, MaskCase{"0", 0.4, "0"},
        MaskCase{"0.00", 9.999, "10.00"}, MaskCase{"0", 1e20, "100000000000000000000"},
        MaskCase{".00", 12.5, "12.50"}, MaskCase{"#", 123, "123"},
        // Thousands anywhere in the mask group the whole integer part.
        MaskCase{"0,", 1234567, "1,234,567"}, MaskCase{"#,#", 999, "999"},
        MaskCase{"#,##0.00", -1234567.891, "-1,234,567.89"},
        // Literals: plain characters and quoted text.
        MaskCase{"000-000", 123456, "123-456"}, MaskCase{"0-0", 12345, "1234-5"},
        MaskCase{"\"$\"#,##0.00", 1234.5, "$1,234.50"}, MaskCase{"0 'kg'", 12, "12 kg"},
        MaskCase{"0 \"a;b\"", 3, "3 a;b"}, MaskCase{"\"#0.\"0", 5, "#0.5"},
        MaskCase{"$0.00", -5, "-$5.00"}, MaskCase{"abc", 5, "abc"},
        // Exponents.
        MaskCase{"0.###E+00", 12345, "1.235E+04"}, MaskCase{"0.00E+00", 0.000123, "1.23E-04"},
        MaskCase{"0.00E-00", 12345, "1.23E04"}, MaskCase{"0.00e-0", 0.000123, "1.23e-4"},
        MaskCase{"0.00E+00", 0, "0.00E+00"}, MaskCase{"00.0E+0", 12345, "12.3E+3"},
        MaskCase{"0E+0", 9.6, "1E+1"}, MaskCase{"0.0E+000", -2.5e-10, "-2.5E-010"},
        // Sections: positive; negative without sign; zero (also after rounding).
        MaskCase{"0.00;(0.00)", -1.5, "(1.50)"}, MaskCase{"0.00;(0.00)", 1.5, "1.50"},
        MaskCase{"0.00;(0.00);\"zero\"", 0, "zero"}, MaskCase{"0;-0;zero", 0.1, "zero"},
        MaskCase{"0.00;(0.00)", 0, "0.00"}, MaskCase{"0.00;;zero", -2, "-2.00"},
        MaskCase{"0;0", -7, "7"}, MaskCase{"0.00", -0.001, "0.00"},
        MaskCase{"0;(0);z;extra", -3, "(3)"},
        // Empty mask: the general format.
        MaskCase{"", 1234.5, "1234.5"}, MaskCase{"", 1e20, "1E20"}));

// A value and the general text expected for it.
struct GeneralCase {
  double Value;
  const char* Expected;
};

void PrintTo(const GeneralCase& c, std::ostream* os) { *os << c.Value; }

class FloatToStrTable : public ::testing::TestWithParam<GeneralCase> {
 protected:
  TFormatSettingsGuard fGuard{TFormatSettings::CLocale()};
};

TEST_P(FloatToStrTable, GivesTheGeneralText) { EXPECT_EQ(FloatToStr(GetParam().Value), GetParam().Expected); }

// The general text keeps 15 significant digits and drops trailing zeros, so 0.1 + 0.2 prints as
// 0.3, and -0.0 prints as 0. It switches to exponent form when the integer part needs more than 15
// digits (1e15 has 16) or the value is below 0.00001. The exponent has no plus sign and no leading
// zeros.
INSTANTIATE_TEST_SUITE_P(
    General, FloatToStrTable,
    ::testing::Values(GeneralCase{0, "0"}, GeneralCase{-0.0, "0"}, GeneralCase{1, "1"}, GeneralCase{-1.5, "-1.5"},
                      GeneralCase{2.5, "2.5"}, GeneralCase{0.1 + 0.2, "0.3"}, GeneralCase{1.0 / 3, "0.333333333333333"},
                      GeneralCase{2.0 / 3, "0.666666666666667"}, GeneralCase{123456789012345.0, "123456789012345"},
                      GeneralCase{999999999999999.0, "999999999999999"}, GeneralCase{1e15, "1E15"},
                      GeneralCase{1e20, "1E20"}, GeneralCase{1234567890123456789.0, "1.23456789012346E18"},
                      GeneralCase{1.5e-7, "1.5E-7"}, GeneralCase{0.00001, "0.00001"},
                      GeneralCase{0.0000123, "0.0000123"}, GeneralCase{0.000009, "9E-6"},
                      GeneralCase{-0.000009999, "-9.999E-6"}, GeneralCase{100, "100"},
                      GeneralCase{0.0001, "0.0001"}, GeneralCase{1e300, "1E300"},
                      GeneralCase{std::numeric_limits<double>::infinity(), "INF"},
                      GeneralCase{-std::numeric_limits<double>::infinity(), "-INF"},
                      GeneralCase{std::numeric_limits<double>::quiet_NaN(), "NAN"}));

class NumberTextTest : public ::testing::Test {
 protected:
  TFormatSettingsGuard fGuard{TFormatSettings::CLocale()};
};

// FloatToStr writes DecimalSeparator but never groups thousands. In FormatFloat masks, "," and "."
// mean grouping and the decimal point, and are written as the settings' separators.
TEST_F(NumberTextTest, GeneralTextUsesTheLocaleDecimalSeparator) {
  TFormatSettings s = TFormatSettings::CLocale();
  s.DecimalSeparator = ",";
  s.ThousandSeparator = ".";
  EXPECT_EQ(FloatToStr(1234.5, s), "1234,5");
  EXPECT_EQ(FloatToStr(1.5e-7, s), "1,5E-7");
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.5, s), "1.234,50");
  FormatSettings() = s;  // the process-wide settings are the default
  EXPECT_EQ(FormatFloat("#,##0.00", 1234567.5), "1.234.567,50");
}

// The separator is inserted as its whole multi-byte string each time.
TEST_F(NumberTextTest, MultiByteSeparatorsAreWrittenWhole) {
  TFormatSettings s = TFormatSettings::CLocale();
  s.ThousandSeparator = "\u202f";
  EXPECT_EQ(FormatFloat("#,##0", 1234567, s), "1\u202f234\u202f567");
}

// Digits holds the significant digits without trailing zeros, and Exponent is where the decimal
// point sits in front of them: 12345 rounded to 4 digits is 0.1235 × 10^5. The third argument
// limits the decimals: -0.0996 becomes -0.10, so Digits is "1" and Exponent is 0. 0.004 rounds to
// nothing and loses its sign.
TEST_F(NumberTextTest, FloatToDecimalRoundsHalfAwayFromZero) {
  TFloatRec r = FloatToDecimal(12345, 4, 9999);
  EXPECT_EQ(r.Digits, "1235");
  EXPECT_EQ(r.Exponent, 5);
  r = FloatToDecimal(-0.0996, 18, 2);
  EXPECT_EQ(r.Digits, "1");
  EXPECT_EQ(r.Exponent, 0);
  EXPECT_TRUE(r.Negative);
  r = FloatToDecimal(0.004, 18, 2);
  EXPECT_TRUE(r.Digits.empty());
  EXPECT_FALSE(r.Negative);
}

// A value, a float form, the precision and digits arguments, and the text expected.
struct StrFCase {
  double Value;
  TFloatFormat Fmt;
  int Precision, Digits;
  const char* Expected;
};

void PrintTo(const StrFCase& c, std::ostream* os) { *os << c.Value << " fmt " << int(c.Fmt); }

class FloatToStrFTable : public ::testing::TestWithParam<StrFCase> {
 protected:
  TFormatSettingsGuard fGuard{TFormatSettings::CLocale()};
};

TEST_P(FloatToStrFTable, Formats) {
  const StrFCase& c = GetParam();
  EXPECT_EQ(FloatToStrF(c.Value, c.Fmt, c.Precision, c.Digits), c.Expected);
}

// ffFixed first rounds to Precision significant digits and then pads to Digits decimals, so
// 1234.5678 with precision 4 gives 1235.00. Past the precision it falls back to exponent form.
// ffNumber adds grouping, and ffCurrency puts "$" in front and wraps negatives in parentheses.
// ffExponent keeps Precision significant digits and uses Digits as the minimum exponent width.
// ffGeneral switches to exponent form when the digits exceed the precision.
INSTANTIATE_TEST_SUITE_P(
    Forms, FloatToStrFTable,
    ::testing::Values(StrFCase{1234.5678, ffFixed, 15, 2, "1234.57"}, StrFCase{1234.5678, ffFixed, 4, 2, "1235.00"},
                      StrFCase{-0.5, ffFixed, 15, 0, "-1"}, StrFCase{0.25, ffFixed, 15, 3, "0.250"},
                      StrFCase{1e20, ffFixed, 15, 2, "1.00000000000000E+20"},
                      StrFCase{1234567.891, ffNumber, 15, 2, "1,234,567.89"},
                      StrFCase{1234.5, ffCurrency, 18, 2, "$1,234.50"}, StrFCase{-1, ffCurrency, 18, 2, "($1.00)"},
                      StrFCase{0, ffCurrency, 18, 2, "$0.00"}, StrFCase{12345, ffExponent, 4, 2, "1.235E+04"},
                      StrFCase{-0.00012, ffExponent, 3, 0, "-1.20E-4"}, StrFCase{0, ffExponent, 3, 2, "0.00E+00"},
                      StrFCase{1234.5, ffGeneral, 15, 0, "1234.5"}, StrFCase{1234.5, ffGeneral, 3, 0, "1.23E3"},
                      StrFCase{0.000001, ffGeneral, 15, 2, "1E-06"}));

// CurrencyFormat 3 puts the currency string after the number, separated by a space. NegCurrFormat
// 8 puts a minus sign in front, and NegCurrFormat 15 wraps both number and string in parentheses.
// Digits 0 drops the decimals.
TEST_F(NumberTextTest, MoneyFollowsTheCurrencyFormats) {
  TFormatSettings s = TFormatSettings::CLocale();
  s.CurrencyString = "\u20ac";
  s.DecimalSeparator = ",";
  s.ThousandSeparator = ".";
  s.CurrencyFormat = 3;
  s.NegCurrFormat = 8;
  EXPECT_EQ(FloatToStrF(1234.5, ffCurrency, 18, 2, s), "1.234,50 \u20ac");
  EXPECT_EQ(FloatToStrF(-1234.5, ffCurrency, 18, 2, s), "-1.234,50 \u20ac");
  s.NegCurrFormat = 15;
  EXPECT_EQ(FloatToStrF(-1, ffCurrency, 18, 0, s), "(1 \u20ac)");
}

// A format string, one float argument, and the text expected.
struct FormatCase {
  const char* Fmt;
  double Value;
  const char* Expected;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << "'" << c.Fmt << "' " << c.Value; }

class FormatMoneyTable : public ::testing::TestWithParam<FormatCase> {
 protected:
  TFormatSettingsGuard fGuard{TFormatSettings::CLocale()};
};

TEST_P(FormatMoneyTable, FormatsOneFloat) {
  EXPECT_EQ(Format(GetParam().Fmt, {GetParam().Value}), GetParam().Expected);
}

// %m follows the currency settings with two decimals by default, and an explicit precision
// replaces that. 0.005 rounds up to $0.01. A width pads on the left, and "-" pads on the right. %f
// defaults to 2 decimals. %e keeps 15 significant digits with a three-digit exponent, and %%
// writes a single %.
INSTANTIATE_TEST_SUITE_P(
    Floats, FormatMoneyTable,
    ::testing::Values(FormatCase{"%m", 1234.5, "$1,234.50"}, FormatCase{"%m", -1, "($1.00)"},
                      FormatCase{"%m", 0.005, "$0.01"}, FormatCase{"Total: %m", 12, "Total: $12.00"},
                      FormatCase{"%.0m", 1234.5, "$1,235"}, FormatCase{"%10m", 1.5, "     $1.50"},
                      FormatCase{"%-8m|", 1.5, "$1.50   |"}, FormatCase{"%f", 3.14159, "3.14"},
                      FormatCase{"%.3f", -3.14159, "-3.142"}, FormatCase{"%n", 1234567.25, "1,234,567.25"},
                      FormatCase{"%e", 12345, "1.23450000000000E+004"}, FormatCase{"%.3e", 12345, "1.23E+004"},
                      FormatCase{"%g", 0.5, "0.5"}, FormatCase{"100%% %m", 2, "100% $2.00"}));

// %.4d pads the digits to four and keeps the sign in front. %x writes uppercase hex, and -1 is
// shown as 32 bits in both %x and %u. "%1:s" chooses an argument by its index. The precision of %s
// counts characters, not bytes. "*" takes the width from the next argument.
TEST(FormatTest, IntegersAndStrings) {
  EXPECT_EQ(Format("%d", {42}), "42");
  EXPECT_EQ(Format("%.4d", {-42}), "-0042");
  EXPECT_EQ(Format("%5d|%-5d|", {1, 2}), "    1|2    |");
  EXPECT_EQ(Format("%x", {255}), "FF");
  EXPECT_EQ(Format("%.4x", {-1}), "FFFFFFFF");
  EXPECT_EQ(Format("%u", {-1}), "4294967295");
  EXPECT_EQ(Format("%s and %s", {"a", std::string("b")}), "a and b");
  EXPECT_EQ(Format("%1:s %0:s", {"a", "b"}), "b a");
  EXPECT_EQ(Format("%.2s", {"\u65e5\u672c\u8a9e"}), "\u65e5\u672c");
  EXPECT_EQ(Format("%*d", {4, 7}), "   7");
  EXPECT_EQ(Format("Page %d of %d", {3, 10}), "Page 3 of 10");
}

// A type mismatch, a missing argument, an unknown conversion or a trailing "%" all raise. The
// message quotes only the offending specifier, not the whole format.
TEST(FormatTest, MismatchedOrMissingArgumentsRaise) {
  EXPECT_THROW(Format("%d", {1.5}), EConvertError);
  EXPECT_THROW(Format("%m", {1}), EConvertError);
  EXPECT_THROW(Format("%s", {1}), EConvertError);
  EXPECT_THROW(Format("%d %d", {1}), EConvertError);
  EXPECT_THROW(Format("%q", {1}), EConvertError);
  EXPECT_THROW(Format("abc %", {1}), EConvertError);
  try {
    Format("x %d", {1.5});
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Format '%d' invalid or incompatible with argument");
  }
}

struct ReadFloatCase {
  const char* Text;
  bool Ok;
  double Value;
};

void PrintTo(const ReadFloatCase& c, std::ostream* os) { *os << "'" << c.Text << "'"; }

class StrToFloatTable : public ::testing::TestWithParam<ReadFloatCase> {
 protected:
  TFormatSettingsGuard fGuard{TFormatSettings::CLocale()};
};

TEST_P(StrToFloatTable, Reads) {
  const ReadFloatCase& c = GetParam();
  // The starting value -999 appears in no row, so a success that writes nothing would be noticed.
  double v = -999;
  EXPECT_EQ(TryStrToFloat(c.Text, v), c.Ok);
  if (c.Ok) {
    EXPECT_DOUBLE_EQ(v, c.Value);
  }
}

// Surrounding spaces, a leading plus sign and a decimal point at either end are accepted. A bare
// ".", an exponent with no digits, a comma, an inner space or trailing letters fail. An
// overflowing "1e999" fails rather than giving infinity.
INSTANTIATE_TEST_SUITE_P(
    Texts, StrToFloatTable,
    ::testing::Values(ReadFloatCase{"1.5", true, 1.5}, ReadFloatCase{"  -2.25  ", true, -2.25},
                      ReadFloatCase{"+3", true, 3}, ReadFloatCase{"1E5", true, 1e5}, ReadFloatCase{"1e-5", true, 1e-5},
                      ReadFloatCase{".5", true, 0.5}, ReadFloatCase{"5.", true, 5}, ReadFloatCase{"1E", false, 0},
                      ReadFloatCase{"", false, 0}, ReadFloatCase{".", false, 0}, ReadFloatCase{"1,5", false, 0},
                      ReadFloatCase{"12AB", false, 0}, ReadFloatCase{"1e999", false, 0},
                      ReadFloatCase{"1 2", false, 0}));

// Once DecimalSeparator is ",", a "." no longer reads. The error quotes the rejected text.
TEST_F(NumberTextTest, StrToFloatUsesTheLocaleSeparatorAndNamesBadText) {
  TFormatSettings s = TFormatSettings::CLocale();
  s.DecimalSeparator = ",";
  EXPECT_DOUBLE_EQ(StrToFloat("1,5", s), 1.5);
  EXPECT_THROW(StrToFloat("1.5", s), EConvertError);
  try {
    StrToFloat("abc");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'abc' is not a valid floating point value");
  }
}

}  // namespace
