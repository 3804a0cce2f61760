/*
 * Implements WrapText. Line feeds are removed, the text is split at carriage returns into hard
 * lines, and each hard line goes to a TWrapper. The wrapper splits its hard line into words and
 * packs them into lines that the caller's measuring function finds no wider than the option width.
 * It keeps the line being built and a stop flag across its AppendWord calls, and it writes
 * finished lines straight into the caller's vector.
 */
#include "engine/controls/textwrap.h"

#include "platform/sysutils/strutils.h"

namespace {

// Length in bytes of the last character of s.
size_t LastChar(std::string_view s) {
  // The string must not be empty. The loop steps back over at most three UTF-8 trail bytes, so a
  // three-byte character at the end returns 3.
  size_t i = s.size() - 1;
  while (i > 0 && Utf8IsTrailByte(s[i]) && s.size() - i < 4) --i;
  return s.size() - i;
}

class TWrapper {
 public:
  TWrapper(const TWrapOptions& o, const TMeasureText& m, std::vector<std::string>& out)
      : fOpt(o), fMeasure(m), fOut(out) {}

  void WrapPiece(std::string_view text) {
    fLine.clear();
    fStopped = false;
    // An AutoSize label, or an empty hard line, gives exactly one output line, unchanged; an empty
    // line stays as a blank line.
    if (fOpt.AutoSize || text.empty()) {
      fOut.emplace_back(text);
      return;
    }
    size_t i = 0;
    while (i < text.size() && !fStopped) {
      size_t j = i;
      while (j < text.size() && text[j] != ' ' && text[j] != '-') ++j;
      // For example, "well-known text" becomes the words "well-", "known " and "text".
      if (j < text.size()) ++j;  // the space or hyphen stays with its word
      AppendWord(std::string(text.substr(i, j - i)));
      i = j;
    }
    if (!fStopped) fOut.push_back(fLine);
  }

 private:
  int Measure(const std::string& s) const { return fMeasure(s); }

  void AppendWord(std::string word) {
    if (Measure(fLine + word) <= fOpt.Width) {
      fLine += word;
      return;
    }
    // Here the measurement uses >= rather than the <= used above, so a cut fragment always stays
    // strictly narrower than the width. The rest of the word is then lost.
    if (fLine.empty()) {
      // Alone too wide: keep what fits of it, drop the rest.
      std::string_view rest = word;
      while (!rest.empty()) {
        size_t n = Utf8CharSize(rest, 0);
        if (Measure(fLine + std::string(rest.substr(0, n))) >= fOpt.Width) break;
        fLine += rest.substr(0, n);
        rest.remove_prefix(n);
      }
      word.clear();
    }
    fOut.push_back(fLine);
    fLine.clear();
    // A word that is too wide for a line of its own loses trailing characters until it fits. A
    // width of zero gives an empty line instead.
    if (Measure(word) > fOpt.Width) {
      if (fOpt.Width == 0) {
        word.clear();
      } else {
        while (!word.empty() && Measure(word) > fOpt.Width) word.resize(word.size() - LastChar(word));
      }
      fOut.push_back(word);
      word.clear();
    }
    // Without WordWrap, the hard line ends after its first full line, and fStopped ends
    // WrapPiece's loop, so the remaining words are dropped.
    if (!fOpt.WordWrap) {
      fStopped = true;
      return;
    }
    // The word that did not fit, or an empty string if it was cut, starts the next line.
    fLine = word;
  }

  const TWrapOptions& fOpt;
  const TMeasureText& fMeasure;
  std::vector<std::string>& fOut;
  std::string fLine;
  bool fStopped = false;
};

}  // namespace

void WrapText(std::string_view text, const TWrapOptions& options, const TMeasureText& measure,
              std::vector<std::string>& lines) {
  // Removing every line feed makes a CR LF pair count as one break and makes a lone line feed
  // vanish.
  std::string clean;
  clean.reserve(text.size());
  for (char c : text)
    if (c != '\n') clean += c;
  TWrapper w(options, measure, lines);
  std::string_view rest = clean;
  if (rest.find('\r') == std::string_view::npos) {
    w.WrapPiece(rest);
    return;
  }
  // A trailing carriage return yields a final empty piece, which becomes a blank line. For
  // example, "a\rb\r" gives "a", "b" and "".
  while (true) {
    size_t cr = rest.find('\r');
    w.WrapPiece(rest.substr(0, cr));
    if (cr == std::string_view::npos) break;
    rest.remove_prefix(cr + 1);
  }
}
