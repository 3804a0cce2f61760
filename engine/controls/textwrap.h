#pragma once
// Line wrapping of label text, free of any canvas: widths come from a
// measuring function in screen pixels, so the rules can be tested from tables.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct TWrapOptions {
  int Width = 0;          // the label's width in pixels
  bool AutoSize = false;  // one line per hard line, however wide
  bool WordWrap = true;   // without it only the first line of each hard line is kept
};

using TMeasureText = std::function<int(std::string_view)>;

// Appends the lines of `text` to `lines`. A carriage return is a hard break
// (a CR LF pair counts once; line feeds alone are dropped); words end after a
// space or a hyphen; a word wider than the line is cut, never continued.
void WrapText(std::string_view text, const TWrapOptions& options, const TMeasureText& measure,
              std::vector<std::string>& lines);
