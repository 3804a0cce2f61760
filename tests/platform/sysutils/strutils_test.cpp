// UTF-8 helpers, case mapping, trimming and integer reading.
#include <gtest/gtest.h>

#include <brevia/sysutils/errors.h>
#include "platform/sysutils/strutils.h"

namespace {

// One count per character whatever its byte width: "a", a two-byte accented letter, a four-byte
// emoji and "b" make 4, and the empty string gives 0.
TEST(Utf8Test, CountsCharactersNotBytes) {
  EXPECT_EQ(Utf8Length(""), 0u);
  EXPECT_EQ(Utf8Length("abc"), 3u);
  EXPECT_EQ(Utf8Length("\u9810\u89bd\u5831\u8868"), 4u);  // four three-byte characters
  EXPECT_EQ(Utf8Length("a\u00e9\U0001F600b"), 4u);
  EXPECT_EQ(Utf8Length("\x80\x80"), 2u);  // stray continuation bytes count one each
}

// The limit is in characters, not bytes: a limit of 2 on "a" plus emoji keeps all four bytes of
// the emoji, and a limit past the end returns the text unchanged.
TEST(Utf8Test, TruncatesWithoutSplittingACharacter) {
  EXPECT_EQ(Utf8Truncate("abcdef", 3), "abc");
  EXPECT_EQ(Utf8Truncate("ab", 5), "ab");
  EXPECT_EQ(Utf8Truncate("\u9810\u89bd\u5831\u8868", 2), "\u9810\u89bd");
  EXPECT_EQ(Utf8Truncate("a\U0001F600b", 2), "a\U0001F600");
  EXPECT_EQ(Utf8Truncate("abc", 0), "");
  // Each ASCII character is one byte, so cutting 300 of them at 255 characters leaves exactly 255
  // bytes.
  const std::string longText(300, 'x');
  EXPECT_EQ(Utf8Truncate(longText, 255).size(), 255u);
}

// In s, 'a' sits at offset 0, the accented letter at 1–2, the three-byte character at 3–5 and the
// emoji at 6–9; offset 10 is the end, where the size is 0. s[1] is a lead byte, while s[2] and
// s[4] are continuation bytes.
TEST(Utf8Test, CharSizeAndTrailBytes) {
  const std::string s = "a\u00e9\u9810\U0001F600";
  EXPECT_EQ(Utf8CharSize(s, 0), 1u);
  EXPECT_EQ(Utf8CharSize(s, 1), 2u);
  EXPECT_EQ(Utf8CharSize(s, 3), 3u);
  EXPECT_EQ(Utf8CharSize(s, 6), 4u);
  EXPECT_EQ(Utf8CharSize(s, 10), 0u);
  EXPECT_FALSE(Utf8IsTrailByte(s[1]));
  EXPECT_TRUE(Utf8IsTrailByte(s[2]));
  EXPECT_TRUE(Utf8IsTrailByte(s[4]));
}

// UTF-16 units are 1+1+1+2 = 5 for the four characters, and the text converts back to the same
// bytes; a lone 0xFF byte becomes the U+FFFD replacement character.
TEST(Utf8Test, ConvertsToAndFromUtf16) {
  const std::string s = "A\u00e9\u9810\U0001F600";
  const std::u16string w = Utf8ToUtf16(s);
  EXPECT_EQ(w, u"A\u00e9\u9810\U0001F600");
  EXPECT_EQ(w.size(), 5u);  // the emoji is a surrogate pair
  EXPECT_EQ(Utf16ToUtf8(w), s);
  EXPECT_EQ(Utf16ToUtf8(u""), "");
  EXPECT_EQ(Utf8ToUtf16("\xff"), u"\uFFFD");
}

// One row of the case table: the input text and its expected upper and lower forms.
struct CaseCase {
  const char* Text;
  const char* Upper;
  const char* Lower;
};

// GoogleTest finds this overload to name a failing row by its text.
void PrintTo(const CaseCase& c, std::ostream* os) { *os << "'" << c.Text << "'"; }

class CaseMappingTable : public ::testing::TestWithParam<CaseCase> {};

TEST_P(CaseMappingTable, MapsEveryScript) {
  EXPECT_EQ(AnsiUpperCase(GetParam().Text), GetParam().Upper);
  EXPECT_EQ(AnsiLowerCase(GetParam().Text), GetParam().Lower);
}

// ß uppercases to the two letters "SS" and stays as it is in lower case; Greek and Cyrillic
// letters map both ways; the three-byte characters and digits pass through while the Latin letter
// beside them still maps.
INSTANTIATE_TEST_SUITE_P(
    Texts, CaseMappingTable,
    ::testing::Values(CaseCase{"abc", "ABC", "abc"}, CaseCase{"hELLO wORLD", "HELLO WORLD", "hello world"},
                      CaseCase{"", "", ""}, CaseCase{"\u00e9t\u00e9", "\u00c9T\u00c9", "\u00e9t\u00e9"},
                      CaseCase{"stra\u00dfe", "STRASSE", "stra\u00dfe"},
                      CaseCase{"\u0391\u03b2\u03b3", "\u0391\u0392\u0393", "\u03b1\u03b2\u03b3"},
                      CaseCase{"\u041c\u043e\u0441\u043a\u0432\u0430", "\u041c\u041e\u0421\u041a\u0412\u0410",
                               "\u043c\u043e\u0441\u043a\u0432\u0430"},
                      CaseCase{"\u9810\u89bd a1", "\u9810\u89bd A1", "\u9810\u89bd a1"}));

// Case is ignored for accented letters as well as ASCII; the compare result's sign follows the
// folded text, so "abc" is below "ABD" because c < d, and "b" is above "A".
TEST(CompareTextTest, IgnoresCase) {
  EXPECT_TRUE(AnsiSameText("Query1", "QUERY1"));
  EXPECT_TRUE(AnsiSameText("\u00c9t\u00e9", "\u00e9T\u00c9"));
  EXPECT_FALSE(AnsiSameText("abc", "abd"));
  EXPECT_LT(AnsiCompareText("abc", "ABD"), 0);
  EXPECT_GT(AnsiCompareText("b", "A"), 0);
}

// Tabs, CR and LF are trimmed like spaces at either end, and text of only spaces trims to empty.
TEST(TrimTest, DropsSpacesAndControlCharacters) {
  EXPECT_EQ(Trim("  a b  "), "a b");
  EXPECT_EQ(Trim("\t\r\na\n"), "a");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim(""), "");
  EXPECT_EQ(Trim("\u3000a"), "\u3000a");  // only bytes up to the space
  EXPECT_EQ(TrimLeft("  a  "), "a  ");
  EXPECT_EQ(TrimRight("  a  "), "  a");
}

// INT64_MIN prints its full magnitude, so the conversion works on 64-bit values without
// overflowing at the sign.
TEST(IntToStrTest, Decimal) {
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(-42), "-42");
  EXPECT_EQ(IntToStr(2147483647), "2147483647");
  EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
}

// Code is 0 on success, otherwise the 1-based position of the first character that could not be
// read; Value is what was read up to there.
struct ValCase {
  const char* Text;
  int32_t Value;
  int Code;
};

void PrintTo(const ValCase& c, std::ostream* os) { *os << "'" << c.Text << "'"; }

class ValIntTable : public ::testing::TestWithParam<ValCase> {};

// code starts at -1, so each row also proves that ValInt sets it.
TEST_P(ValIntTable, ReadsUpToTheFirstBadCharacter) {
  int code = -1;
  EXPECT_EQ(ValInt(GetParam().Text, code), GetParam().Value);
  EXPECT_EQ(code, GetParam().Code);
}

// "2x" stops at 'x', position 2, with 2 read. Leading spaces are skipped but a trailing one fails
// at 3. "$", "x", "0x" and "0X" read hex, and "$FFFFFFFF" wraps to -1 in 32 bits. A prefix or sign
// with no digits fails just past it. "2147483648" overflows at its tenth digit, leaving 214748364
// and code 10. "3.5" stops at the point.
INSTANTIATE_TEST_SUITE_P(
    Texts, ValIntTable,
    ::testing::Values(ValCase{"12", 12, 0}, ValCase{"  12", 12, 0}, ValCase{"+7", 7, 0}, ValCase{"-7", -7, 0},
                      ValCase{"2x", 2, 2}, ValCase{"abc", 0, 1}, ValCase{"", 0, 1}, ValCase{"0", 0, 0},
                      ValCase{"12 ", 12, 3}, ValCase{"$1F", 31, 0}, ValCase{"x1f", 31, 0}, ValCase{"0x10", 16, 0},
                      ValCase{"0X10", 16, 0}, ValCase{"-$10", -16, 0}, ValCase{"$FFFFFFFF", -1, 0},
                      ValCase{"$1G", 1, 3}, ValCase{"0x", 0, 3}, ValCase{"-", 0, 2},
                      ValCase{"2147483647", 2147483647, 0}, ValCase{"-2147483648", INT32_MIN, 0},
                      ValCase{"2147483648", 214748364, 10}, ValCase{"99999999999", 999999999, 10},
                      ValCase{"3.5", 3, 2}));

// StrToInt needs the whole text to be a number and otherwise throws EConvertError quoting the
// text; StrToIntDef returns the default instead, and TryStrToInt returns false and leaves v at 5.
TEST(StrToIntTest, WholeTextOrError) {
  EXPECT_EQ(StrToInt(" -15"), -15);
  EXPECT_EQ(StrToInt("$ff"), 255);
  EXPECT_THROW(StrToInt("2x"), EConvertError);
  EXPECT_THROW(StrToInt(""), EConvertError);
  EXPECT_EQ(StrToIntDef("2x", 1), 1);
  EXPECT_EQ(StrToIntDef("8", 1), 8);
  int32_t v = 5;
  EXPECT_FALSE(TryStrToInt("abc", v));
  EXPECT_EQ(v, 5);
  try {
    StrToInt("12a");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'12a' is not a valid integer value");
  }
}

}  // namespace
