// Tokenizer and parser of the form text format.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include <brevia/streaming/formtext.h>

namespace {

// Encodes one code point as 1 to 4 UTF-8 bytes. For example, 0xE9 becomes 0xC3 0xA9. Callers pass
// values up to 0x10FFFF, and ReadString has already replaced surrogates.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Objects, lists and collections nest; real forms stay within a dozen levels.
// The bound keeps a hostile file from exhausting the stack of the parser (and
// of the reader and destructors that walk the same tree).
constexpr int kMaxNesting = 128;

// A tSymbol token is always a single character; the tokenizer builds no multi-character operators.
enum TTokKind { tEOF, tIdent, tString, tInteger, tFloat, tSymbol };

struct TToken {
  // Kind selects which of Text, Int or Float holds the token's value. Line is the line on which
  // the token starts.
  TTokKind Kind = tEOF;
  std::string Text;  // identifier, UTF-8 string, or the symbol itself
  int64_t Int = 0;
  long double Float = 0;
  int Line = 1;
};

// A recursive-descent parser with one token of lookahead in fTok. Next() advances fPos through
// fText and refills fTok. Every error throws EReadError as "file(line): message". The viewed text
// must outlive the parser.
class TParser {
 public:
  TParser(std::string_view text, const std::string& fileName) : fText(text), fFile(fileName) {
    // A UTF-8 byte-order mark is not part of the form.
    if (fText.substr(0, 3) == "\xEF\xBB\xBF") fPos = 3;
    // Primes fTok so that ParseObject starts on the first token.
    Next();
  }

  // Reads "object|inherited|inline [Name :] Class [ [n] ] … end". A single identifier before the
  // body is the class name and leaves Name empty. Each level counts towards kMaxNesting through
  // TNest.
  TFormObject ParseObject() {
    TNest nest(*this);
    TFormObject obj;
    obj.Line = fTok.Line;
    if (IsIdent("object")) {
    } else if (IsIdent("inherited") || IsIdent("inline")) {
      obj.Inherited = true;
    } else {
      Fail(fTok.Line, "'object' expected but '" + Describe() + "' found");
    }
    Next();
    std::string first = ExpectIdent("component name");
    if (IsSymbol(":")) {
      Next();
      obj.Name = first;
      obj.ClassName = ExpectIdent("class name");
    } else {
      obj.ClassName = first;
    }
    // The bracketed creation index is read and discarded, and an empty "[]" is accepted.
    if (IsSymbol("[")) {  // creation index of inherited forms
      Next();
      if (fTok.Kind == tInteger) Next();
      ExpectSymbol("]");
    }
    // A member that starts with one of the three object keywords is a child; anything else must be
    // a property.
    while (!IsIdent("end")) {
      if (fTok.Kind == tEOF) Fail(fTok.Line, "'end' expected for object " + (obj.Name.empty() ? obj.ClassName : obj.Name) + " at end of file");
      if (IsIdent("object") || IsIdent("inherited") || IsIdent("inline")) {
        obj.Children.push_back(ParseObject());
      } else {
        obj.Props.push_back(ParseProp());
      }
    }
    // Consumes "end", so the caller sees the token after the object.
    Next();
    return obj;
  }

  void ExpectEnd() {
    // Only end of file may follow the root object.
    if (fTok.Kind != tEOF) Fail(fTok.Line, "Unexpected '" + Describe() + "' after the end of the form");
  }

 private:
  // Counts depth while it is in scope and decrements again when the scope unwinds, including
  // through an exception.
  struct TNest {
    explicit TNest(TParser& p) : fP(p) {
      if (++fP.fDepth > kMaxNesting)
        fP.Fail(fP.fTok.Line, "Objects, lists and collections nested deeper than " + std::to_string(kMaxNesting) +
                                  " levels");
    }
    ~TNest() { --fP.fDepth; }
    TParser& fP;
  };

  // A dotted name such as "Font.Style" is joined into one string, and ApplyProp walks it later.
  TFormProp ParseProp() {
    TFormProp p;
    p.Line = fTok.Line;
    p.Name = ExpectIdent("property name");
    while (IsSymbol(".")) {
      Next();
      p.Name += "." + ExpectIdent("property name");
    }
    ExpectSymbol("=");
    p.Value = ParseValue();
    return p;
  }

  TFormValue ParseValue() {
    TFormValue v;
    v.Line = fTok.Line;
    switch (fTok.Kind) {
      // Each scalar takes the token's value and advances past it.
      case tInteger:
        v.Kind = TFormValue::vInteger;
        v.Int = fTok.Int;
        Next();
        return v;
      case tFloat:
        v.Kind = TFormValue::vFloat;
        v.Float = fTok.Float;
        Next();
        return v;
      case tString:
        v.Kind = TFormValue::vString;
        v.Str = fTok.Text;
        Next();
        // Adjacent strings joined with '+' become one value, so "'ab' + 'cd'" yields "abcd".
        while (IsSymbol("+")) {  // 'a' + 'b' across lines
          Next();
          if (fTok.Kind != tString) Fail(fTok.Line, "String expected after '+' but '" + Describe() + "' found");
          v.Str += fTok.Text;
          Next();
        }
        return v;
      case tIdent:
        v.Kind = TFormValue::vIdent;
        v.Str = fTok.Text;
        Next();
        while (IsSymbol(".")) {  // a reference into another form: Form1.Query1
          Next();
          v.Str += "." + ExpectIdent("identifier");
        }
        return v;
      case tSymbol:
        break;
      case tEOF:
        Fail(fTok.Line, "Property value expected at end of file");
    }
    // A sign binds only to the number after it: "-5" gives Int -5, while "- 'a'" or "-x" fails.
    if (IsSymbol("-") || IsSymbol("+")) {
      bool neg = fTok.Text == "-";
      Next();
      if (fTok.Kind == tInteger) {
        v.Kind = TFormValue::vInteger;
        v.Int = neg ? -fTok.Int : fTok.Int;
      } else if (fTok.Kind == tFloat) {
        v.Kind = TFormValue::vFloat;
        v.Float = neg ? -fTok.Float : fTok.Float;
      } else {
        Fail(fTok.Line, "Number expected but '" + Describe() + "' found");
      }
      Next();
      return v;
    }
    // An empty set "[]" is allowed. A trailing comma such as "[a,]" is also accepted, because the
    // loop stops on ']'.
    if (IsSymbol("[")) {
      v.Kind = TFormValue::vSet;
      Next();
      while (!IsSymbol("]")) {
        v.Set.push_back(ExpectIdent("set element"));
        if (IsSymbol(",")) {
          Next();
        } else if (!IsSymbol("]")) {
          Fail(fTok.Line, "',' or ']' expected but '" + Describe() + "' found");
        }
      }
      Next();
      return v;
    }
    // List elements are values separated only by white space, with no commas. Nested lists and
    // collections count towards the depth limit.
    if (IsSymbol("(")) {
      TNest nest(*this);
      v.Kind = TFormValue::vList;
      Next();
      while (!IsSymbol(")")) {
        if (fTok.Kind == tEOF) Fail(v.Line, "')' expected: list not closed");
        v.List.push_back(ParseValue());
      }
      Next();
      return v;
    }
    // A collection is "<item … end item … end>", with an optional "[n]" after each item that is
    // discarded. Each item is a run of properties.
    if (IsSymbol("<")) {
      TNest nest(*this);
      v.Kind = TFormValue::vCollection;
      Next();
      while (!IsSymbol(">")) {
        if (!IsIdent("item")) Fail(fTok.Line, "'item' expected but '" + Describe() + "' found");
        Next();
        if (IsSymbol("[")) {  // item order index
          Next();
          if (fTok.Kind == tInteger) Next();
          ExpectSymbol("]");
        }
        std::vector<TFormProp> item;
        while (!IsIdent("end")) {
          if (fTok.Kind == tEOF) Fail(fTok.Line, "'end' expected: collection item not closed");
          item.push_back(ParseProp());
        }
        Next();
        v.Items.push_back(std::move(item));
      }
      Next();
      return v;
    }
    // fPos is already past '{', so ParseBinary reads raw characters there instead of tokens.
    if (IsSymbol("{")) {
      v.Kind = TFormValue::vBinary;
      ParseBinary(v);
      return v;
    }
    // Reached for any other single-character symbol, such as ')' where a value was expected.
    Fail(fTok.Line, "Invalid property value '" + Describe() + "'");
  }

  // Binary data is read straight from the text: hex digits up to '}'.
  void ParseBinary(TFormValue& v) {
    // Holds the high half of a pending byte, or -1 when none is pending. "{0A ff}" gives bytes
    // 0x0A and 0xFF. White space may even fall between the two digits of a byte, so "0 A" still
    // gives 0x0A.
    int nibble = -1;
    while (true) {
      if (fPos >= fText.size()) Fail(fLine, "'}' expected: binary data not closed");
      char c = fText[fPos++];
      if (c == '}') break;
      // Lines are counted here because SkipSpace does not run inside the block.
      if (c == '\n') ++fLine;
      if (std::isspace(static_cast<unsigned char>(c))) continue;
      int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
              : (c >= 'A' && c <= 'F')                   ? c - 'A' + 10
              : (c >= 'a' && c <= 'f')                   ? c - 'a' + 10
                                                         : -1;
      if (d < 0) Fail(fLine, std::string("Invalid binary value '") + c + "'");
      if (nibble < 0) {
        nibble = d;
      } else {
        v.Binary.push_back(static_cast<uint8_t>(nibble * 16 + d));
        nibble = -1;
      }
    }
    if (nibble >= 0) Fail(fLine, "Odd number of hex digits in binary data");
    // Loads the token after '}'.
    Next();
  }

  // Dispatches on the first character after white space. At end of text it leaves a tEOF token
  // carrying the current line.
  void Next() {
    SkipSpace();
    fTok = TToken();
    fTok.Line = fLine;
    if (fPos >= fText.size()) return;
    char c = fText[fPos];
    auto uc = static_cast<unsigned char>(c);
    if (std::isalpha(uc) || c == '_') {
      size_t s = fPos;
      while (fPos < fText.size() && (std::isalnum(static_cast<unsigned char>(fText[fPos])) || fText[fPos] == '_')) ++fPos;
      fTok.Kind = tIdent;
      fTok.Text = std::string(fText.substr(s, fPos - s));
      return;
    }
    // A string may start with a quote or with a "#code" character.
    if (c == '\'' || c == '#') {
      ReadString();
      return;
    }
    // Only digits or '$' start a number. '-', '+' and '.' become symbols, and ParseValue applies a
    // sign.
    if (std::isdigit(uc) || c == '$') {
      ReadNumber();
      return;
    }
    fTok.Kind = tSymbol;
    fTok.Text = std::string(1, c);
    ++fPos;
  }

  // Only '\n' advances the line count, so "\r\n" counts as one line.
  void SkipSpace() {
    while (fPos < fText.size()) {
      char c = fText[fPos];
      if (c == '\n') {
        ++fLine;
        ++fPos;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++fPos;
      } else {
        break;
      }
    }
  }

  // A string token is a run of quoted pieces and #codes with no white space between them. For
  // example, 'ab'#13#10'cd' gives "ab\r\ncd". A space ends the token.
  void ReadString() {
    fTok.Kind = tString;
    std::string out;
    while (fPos < fText.size() && (fText[fPos] == '\'' || fText[fPos] == '#')) {
      if (fText[fPos] == '#') {
        ++fPos;
        size_t s = fPos;
        uint32_t cp = 0;
        // "#$41" is a hex code, and "#65" is decimal.
        bool hex = fPos < fText.size() && fText[fPos] == '$';
        if (hex) ++fPos;
        size_t digits = fPos;
        while (fPos < fText.size() && (hex ? std::isxdigit(static_cast<unsigned char>(fText[fPos]))
                                           : std::isdigit(static_cast<unsigned char>(fText[fPos])))) {
          cp = cp * (hex ? 16 : 10) +
               static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(fText[fPos]))
                                         ? fText[fPos] - '0'
                                         : (std::tolower(static_cast<unsigned char>(fText[fPos])) - 'a' + 10));
          // The limit is checked after each digit, so the value stays far below the range of
          // uint32_t.
          if (cp > 0x10FFFF) Fail(fLine, "Invalid character code '#" + std::string(fText.substr(s, fPos - s + 1)) + "'");
          ++fPos;
        }
        // A '#' with no digits, or "#$" with none, is rejected.
        if (fPos == digits) Fail(fLine, "Invalid character code '#'");
        // A high surrogate followed directly by a decimal low one combines into one character. For
        // example, #55357#56832 (0xD83D, 0xDE00) gives U+1F600. Any other surrogate becomes
        // U+FFFD, and a '#' that follows is then read as its own code.
        if (cp >= 0xD800 && cp <= 0xDFFF) {
          // A surrogate pair written as two codes.
          if (cp <= 0xDBFF && fPos + 1 < fText.size() && fText[fPos] == '#') {
            size_t save = fPos;
            ++fPos;
            uint32_t lo = 0;
            size_t d2 = fPos;
            // A hex low half such as "#$DE00" stops this decimal scan at once, so fPos is restored
            // and the high half alone becomes U+FFFD.
            while (fPos < fText.size() && std::isdigit(static_cast<unsigned char>(fText[fPos])) && lo < 0x10FFFF)
              lo = lo * 10 + static_cast<uint32_t>(fText[fPos++] - '0');
            if (fPos > d2 && lo >= 0xDC00 && lo <= 0xDFFF) {
              AppendUtf8(out, 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00));
              continue;
            }
            fPos = save;
          }
          cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
      } else {
        ++fPos;
        while (true) {
          // A quoted piece may not run past the end of a line or the end of the text. A doubled
          // quote inside it stands for one quote.
          if (fPos >= fText.size() || fText[fPos] == '\n' || fText[fPos] == '\r') Fail(fLine, "Unterminated string");
          char c = fText[fPos++];
          if (c == '\'') {
            if (fPos < fText.size() && fText[fPos] == '\'') {
              out += '\'';
              ++fPos;
              continue;
            }
            break;
          }
          out += c;
        }
      }
    }
    fTok.Text = std::move(out);
  }

  // Splits numbers into hex integers, decimal integers and floats.
  void ReadNumber() {
    size_t s = fPos;
    if (fText[fPos] == '$') {
      ++fPos;
      size_t d = fPos;
      uint64_t v = 0;
      while (fPos < fText.size() && std::isxdigit(static_cast<unsigned char>(fText[fPos]))) {
        // A 17th hex digit fails, so the 64-bit accumulator never overflows.
        if (fPos - d >= 16) Fail(fLine, "Invalid integer value '" + std::string(fText.substr(s, fPos - s + 1)) + "'");
        char c = fText[fPos++];
        v = v * 16 + static_cast<uint64_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                                      : std::tolower(c) - 'a' + 10);
      }
      if (fPos == d) Fail(fLine, "Invalid integer value '$'");
      fTok.Kind = tInteger;
      // Hex values are bit patterns: $FF000000 is a 32-bit colour.
      fTok.Int = (fPos - d) <= 8 ? static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(v)))
                                 : static_cast<int64_t>(v);
      return;
    }
    bool isFloat = false;
    // A '.' counts only when a digit follows, so "1." reads as the integer 1 followed by the
    // symbol '.'. An exponent letter and the character after it are consumed together, as in "1e5"
    // or "1e-5".
    while (fPos < fText.size()) {
      char c = fText[fPos];
      if (std::isdigit(static_cast<unsigned char>(c))) {
        ++fPos;
      } else if (c == '.' && fPos + 1 < fText.size() && std::isdigit(static_cast<unsigned char>(fText[fPos + 1]))) {
        isFloat = true;
        ++fPos;
      } else if ((c == 'e' || c == 'E') && fPos + 1 < fText.size() &&
                 (std::isdigit(static_cast<unsigned char>(fText[fPos + 1])) || fText[fPos + 1] == '+' ||
                  fText[fPos + 1] == '-')) {
        isFloat = true;
        fPos += 2;
      } else {
        break;
      }
    }
    std::string num(fText.substr(s, fPos - s));
    // Currency and single suffixes some writers add.
    if (fPos < fText.size() && (fText[fPos] == 'c' || fText[fPos] == 's' || fText[fPos] == 'd') &&
        !(fPos + 1 < fText.size() && std::isalnum(static_cast<unsigned char>(fText[fPos + 1])))) {
      isFloat = true;
      ++fPos;
    }
    if (fPos < fText.size() && (std::isalpha(static_cast<unsigned char>(fText[fPos])) || fText[fPos] == '_'))
      Fail(fLine, "Invalid number '" + num + fText[fPos] + "'");
    if (isFloat) {
      char* end = nullptr;
      fTok.Kind = tFloat;
      fTok.Float = std::strtold(num.c_str(), &end);
      // Overflow to infinity, as with "1e99999", is rejected.
      if (!std::isfinite(fTok.Float)) Fail(fLine, "Invalid floating point value '" + num + "'");
    } else {
      errno = 0;
      char* end = nullptr;
      long long v = std::strtoll(num.c_str(), &end, 10);
      // Decimal integers outside int64_t, such as 9223372036854775808, are rejected.
      if (errno == ERANGE) Fail(fLine, "Invalid integer value '" + num + "'");
      fTok.Kind = tInteger;
      fTok.Int = v;
    }
  }

  // Keywords are matched through SameText, and symbols by exact text.
  bool IsIdent(const char* word) const { return fTok.Kind == tIdent && SameText(fTok.Text, word); }
  bool IsSymbol(const char* s) const { return fTok.Kind == tSymbol && fTok.Text == s; }

  // Returns the identifier and advances, or fails naming what was expected and what was found.
  std::string ExpectIdent(const char* what) {
    if (fTok.Kind != tIdent) Fail(fTok.Line, std::string(what) + " expected but '" + Describe() + "' found");
    std::string s = fTok.Text;
    Next();
    return s;
  }
  void ExpectSymbol(const char* s) {
    if (!IsSymbol(s)) Fail(fTok.Line, std::string("'") + s + "' expected but '" + Describe() + "' found");
    Next();
  }

  // Renders the current token for error messages, with strings in quotes.
  std::string Describe() const {
    switch (fTok.Kind) {
      case tEOF:
        return "end of file";
      case tString:
        return "'" + fTok.Text + "'";
      case tInteger:
        return std::to_string(fTok.Int);
      default:
        return fTok.Text;
    }
  }

  [[noreturn]] void Fail(int line, const std::string& msg) const {
    throw EReadError(fFile + "(" + std::to_string(line) + "): " + msg);
  }

  // A view into the caller's text; the parser does not own it.
  std::string_view fText;
  std::string fFile;
  size_t fPos = 0;
  int fLine = 1;
  // The current nesting of objects, lists and collections, maintained by TNest.
  int fDepth = 0;
  TToken fTok;
};

}  // namespace

TFormObject ParseFormText(std::string_view text, const std::string& fileName) {
  // A "TPF0" signature marks a binary form, which is rejected before any tokenizing.
  if (text.substr(0, 4) == "TPF0")
    throw EReadError(fileName + "(1): Binary form data is not supported; save the form as text");
  TParser p(text, fileName);
  // The whole text must be exactly one object, with only white space after its "end".
  TFormObject obj = p.ParseObject();
  p.ExpectEnd();
  return obj;
}
