#include <gtest/gtest.h>

#include "engine/controls/textwrap.h"

namespace {

// Every character is 5 pixels wide, a CJK character 10; the measure adds one
// pixel as the label's does.
int Measure(std::string_view s) {
  int w = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) == 0x80) continue;
    w += c >= 0xE0 ? 10 : 5;
  }
  return w + 1;
}

struct TCase {
  const char* name;
  const char* text;
  TWrapOptions options;
  std::vector<std::string> lines;
};

void PrintTo(const TCase& c, std::ostream* os) { *os << c.name; }

class WrapTable : public ::testing::TestWithParam<TCase> {};

TEST_P(WrapTable, Lines) {
  const TCase& c = GetParam();
  std::vector<std::string> lines;
  WrapText(c.text, c.options, Measure, lines);
  EXPECT_EQ(lines, c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WrapTable,
    ::testing::Values(
        // 'abc ' measures 21, 'abc def' 36: too wide for 30.
        TCase{"two words", "abc def", {30, false, true}, {"abc ", "def"}},
        TCase{"hyphen breaks after itself", "well-known", {30, false, true}, {"well-", "known"}},
        // Ten characters in a 26-pixel label: the first four fit (4*5+1 < 26 is false at 5).
        TCase{"word twice as wide", "abcdefghij", {26, false, true}, {"abcd", ""}},
        TCase{"autosize keeps hard lines whole", "one two three\r\nfour\rfive six", {10, true, true},
              {"one two three", "four", "five six"}},
        TCase{"wordwrap off keeps the first line", "aaa bbb ccc ddd eee fff", {41, false, false}, {"aaa bbb "}},
        TCase{"empty text is one empty line", "", {30, false, true}, {""}},
        TCase{"empty line between hard breaks", "a\r\rb", {30, false, true}, {"a", "", "b"}},
        TCase{"line feeds alone vanish", "ab\ncd", {100, false, true}, {"abcd"}},
        TCase{"CJK never split", "標題標題標題", {35, false, true}, {"標題標", ""}},
        // The cut word is a line of its own; the empty line after it still counts.
        TCase{"long word after a short one is cut to width", "a bcdefghijkl", {31, false, true},
              {"a ", "bcdefg", ""}},
        TCase{"zero width", "ab cd", {0, false, true}, {"", "", "", "", ""}}));

}  // namespace
