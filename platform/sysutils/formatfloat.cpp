/*
 * Converts doubles to text and back, using the separators, currency shapes and decimals held in a
 * TFormatSettings. FloatToDecimal is the shared first step: it rounds a value to a record of
 * significant digits, a decimal exponent and a sign. General, FixedDigits, Scientific and Money
 * lay that record out for FloatToStr and FloatToStrF. FormatFloat picks a section of a mask, scans
 * its placeholders, rounds to them and walks the mask again to place the digits. TryStrToFloat
 * reads the locale's notation back, and Format expands "%" directives into these conversions.
 */
#include <brevia/sysutils/formatfloat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <brevia/sysutils/errors.h>
#include "platform/sysutils/strutils.h"

namespace {

// Upper bound for significant digits and for decimals; fixed and mask rounding also use it as the
// precision, so only the decimal count limits them.
constexpr int MaxPrecision = 18;

// Non-finite values skip all layout: NaN has no sign, and infinities keep theirs.
std::string NonFinite(double value) {
  if (std::isnan(value)) return "NAN";
  return value < 0 ? "-INF" : "INF";
}

// |exponent| with at least `minDigits` digits.
std::string ExponentDigits(int exponent, int minDigits) {
  // The sign is dropped here and callers write it; for example, -5 with minDigits 3 gives "005",
  // and 1234 with minDigits 2 stays "1234".
  std::string s = std::to_string(std::abs(exponent));
  if (static_cast<int>(s.size()) < minDigits) s.insert(0, minDigits - s.size(), '0');
  return s;
}

// Digits of an integer part with a separator between groups of three.
std::string Grouped(const std::string& intDigits, const std::string& sep) {
  if (sep.empty()) return intDigits;
  std::string out;
  const size_t n = intDigits.size();
  // A separator follows a digit when the count of digits to its right is a nonzero multiple of
  // three, so "1234567" with "," gives "1,234,567" and "123" gets none.
  for (size_t i = 0; i < n; ++i) {
    out += intDigits[i];
    const size_t left = n - i - 1;
    if (left > 0 && left % 3 == 0) out += sep;
  }
  return out;
}

// The integer and fraction digits of a rounded value, the fraction padded to
// at least `minFrac` digits.
void SplitDigits(const TFloatRec& r, int minFrac, std::string& intDigits, std::string& frac) {
  const int e = r.Exponent;
  const int len = static_cast<int>(r.Digits.size());
  intDigits.clear();
  frac.clear();
  // Exponent is the count of integer digits: Digits "12346" with Exponent 3 splits into "123" and
  // "46", and "1" with Exponent 2 becomes "10" with no fraction.
  if (e > 0) {
    intDigits = r.Digits.substr(0, std::min(e, len));
    if (e > len) intDigits.append(e - len, '0');
    if (len > e) frac = r.Digits.substr(e);
  } else if (len > 0) {
    frac.assign(-e, '0');
    frac += r.Digits;
  }
  if (static_cast<int>(frac.size()) < minFrac) frac.append(minFrac - frac.size(), '0');
}

// "d.ddd" followed by "E", the sign and the exponent digits.
std::string Scientific(const TFloatRec& r, int minMantissa, bool plusSign, int expDigits,
                       const TFormatSettings& fs) {
  // A zero record prints mantissa "0" with exponent 0. For ffExponent, minMantissa pads the
  // mantissa to the precision, so "12" at precision 4 becomes "1.200".
  std::string d = r.Digits.empty() ? "0" : r.Digits;
  if (static_cast<int>(d.size()) < minMantissa) d.append(minMantissa - d.size(), '0');
  // Subtracting one puts the point after the first digit: "12346" with Exponent 3 gives 1.2346E2.
  const int exp = r.Digits.empty() ? 0 : r.Exponent - 1;
  std::string out(1, d[0]);
  if (d.size() > 1) out += fs.DecimalSeparator + d.substr(1);
  out += 'E';
  if (exp < 0)
    out += '-';
  else if (plusSign)
    out += '+';
  return out + ExponentDigits(exp, expDigits);
}

std::string General(double value, int precision, int expDigits, const TFormatSettings& fs) {
  if (!std::isfinite(value)) return NonFinite(value);
  precision = std::clamp(precision, 1, MaxPrecision);
  // The 9999 decimals never bind, so only `precision` limits rounding.
  const TFloatRec r = FloatToDecimal(value, precision, 9999);
  // Zero prints as a bare "0", even for negative inputs.
  if (r.Digits.empty()) return "0";
  std::string out = r.Negative ? "-" : "";
  // Exponent form past `precision` integer digits or below 0.00001.
  if (r.Exponent > precision || r.Exponent < -4) return out + Scientific(r, 0, false, expDigits, fs);
  std::string intDigits, frac;
  SplitDigits(r, 0, intDigits, frac);
  out += intDigits.empty() ? "0" : intDigits;
  if (!frac.empty()) out += fs.DecimalSeparator + frac;
  return out;
}

// The fixed form of |value| with `digits` decimals, grouped when `thousands`.
std::string FixedDigits(const TFloatRec& r, int digits, bool thousands, const TFormatSettings& fs) {
  std::string intDigits, frac;
  SplitDigits(r, digits, intDigits, frac);
  if (intDigits.empty()) intDigits = "0";
  std::string out = thousands ? Grouped(intDigits, fs.ThousandSeparator) : intDigits;
  if (digits > 0) out += fs.DecimalSeparator + frac;
  return out;
}

// Builds the money text from a shape string: each "$" becomes the currency string, each "1"
// becomes the formatted number, and any other character is copied.
std::string Money(const std::string& number, bool negative, const TFormatSettings& fs) {
  // The modulo keeps the settings' format indices inside the 16 negative and 4 positive shapes.
  const char* shape = negative ? NegCurrencyShapes[fs.NegCurrFormat % 16] : CurrencyShapes[fs.CurrencyFormat % 4];
  std::string out;
  for (const char* p = shape; *p; ++p) {
    if (*p == '$')
      out += fs.CurrencyString;
    else if (*p == '1')
      out += number;
    else
      out += *p;
  }
  return out;
}

// --- FormatFloat -----------------------------------------------------------

// The mask's sections, split at ";" outside quotes (at most three count).
std::vector<std::string_view> Sections(std::string_view format) {
  // For example, "#,##0;(#,##0);'zero'" yields three sections. A ";" inside quotes does not split.
  std::vector<std::string_view> out;
  size_t start = 0;
  char quote = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      out.push_back(format.substr(start, i - start));
      start = i + 1;
      // A fourth ";" and everything after it are ignored.
      if (out.size() == 3) return out;
    }
  }
  out.push_back(format.substr(start));
  return out;
}

// What one mask section asks for. Scan fills it, and RoundFor and ApplySection read it.
struct TSectionScan {
  int DigitCount = 0;    // placeholders
  int DecimalIndex = 0;  // placeholders before the decimal point
  int MinInt = 0;        // integer digits always shown: from the first "0" on
  int MinFrac = 0;       // fraction digits always shown: up to the last "0"
  bool Thousands = false;
  bool Scientific = false;
};

// Index past a quoted literal that starts at `i`.
size_t SkipQuoted(std::string_view s, size_t i) {
  // An unterminated literal runs to the end of the section, and the result is then s.size().
  const char q = s[i++];
  while (i < s.size() && s[i] != q) ++i;
  return i < s.size() ? i + 1 : i;
}

// For example, "#,##0.00" gives DigitCount 6, DecimalIndex 4, MinInt 1 (first "0" at placeholder
// 3), MinFrac 2 and Thousands. Quoted text contributes nothing.
TSectionScan Scan(std::string_view s) {
  TSectionScan r;
  int decimal = -1, firstZero = -1, lastZero = 0;
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '"' || c == '\'') {
      i = SkipQuoted(s, i);
      continue;
    }
    ++i;
    if (c == ',') {
      r.Thousands = true;
    } else if (c == '.') {
      // Only the first "." marks the decimal point; later ones are ignored.
      if (decimal < 0) decimal = r.DigitCount;
    } else if (c == '#') {
      ++r.DigitCount;
    } else if (c == '0') {
      if (firstZero < 0) firstZero = r.DigitCount;
      ++r.DigitCount;
      lastZero = r.DigitCount;
    } else if ((c == 'E' || c == 'e') && i < s.size() && (s[i] == '+' || s[i] == '-')) {
      r.Scientific = true;
      ++i;
      while (i < s.size() && s[i] == '0') ++i;
    }
  }
  r.DecimalIndex = decimal < 0 ? r.DigitCount : decimal;
  // No "0" in the integer part means no integer digit is forced, so "#.##" prints 0.5 as ".5".
  r.MinInt = firstZero < 0 ? 0 : std::max(0, r.DecimalIndex - firstZero);
  r.MinFrac = std::max(0, lastZero - r.DecimalIndex);
  return r;
}

// Exponent masks round to DigitCount significant digits (at least one). Fixed masks round to as
// many decimals as there are fraction placeholders: "#,##0.00" gives 2.
TFloatRec RoundFor(const TSectionScan& sc, double value) {
  if (sc.Scientific) return FloatToDecimal(value, std::max(1, sc.DigitCount), 9999);
  return FloatToDecimal(value, MaxPrecision, sc.DigitCount - sc.DecimalIndex);
}

// Walks the section a second time, in step with Scan. Each "0" or "#" takes the next placeholder
// slot. Integer slots are counted from the units leftward and fraction slots from the point
// rightward. Quoted text and other characters are copied in place.
std::string ApplySection(std::string_view s, const TSectionScan& sc, const TFloatRec& r, bool sign,
                         const TFormatSettings& fs) {
  // In exponent form the mantissa keeps DecimalIndex integer digits.
  TFloatRec m = r;
  int exponent = 0;
  if (sc.Scientific && !r.Digits.empty()) {
    // The mantissa keeps DecimalIndex integer digits and the rest moves into the exponent. For
    // example, "0.00E+00" with 12345 rounds to "123" with Exponent 5, which gives exponent 4 and
    // mantissa 1.23, so the output is "1.23E+04".
    exponent = r.Exponent - sc.DecimalIndex;
    m.Exponent = sc.DecimalIndex;
  }
  std::string intDigits, frac;
  SplitDigits(m, sc.MinFrac, intDigits, frac);
  // MinInt forces leading zeros: "000" with 5 prints "005".
  if (static_cast<int>(intDigits.size()) < sc.MinInt) intDigits.insert(0, sc.MinInt - intDigits.size(), '0');
  const int intCount = static_cast<int>(intDigits.size());
  // Without "," the separator is empty, so putInt adds nothing between groups.
  const std::string& sep = sc.Thousands ? fs.ThousandSeparator : std::string();

  // The caller sets `sign` only for the first section; the other sections write their own sign
  // characters as literals.
  std::string out = sign ? "-" : "";
  auto putInt = [&](int index) {
    out += intDigits[index];
    const int left = intCount - index - 1;
    if (left > 0 && left % 3 == 0) out += sep;
  };
  int placeholder = 0;
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '"' || c == '\'') {
      const size_t end = SkipQuoted(s, i);
      // The closing quote is left out when present, and an unterminated literal is copied to the
      // end.
      const size_t stop = (end > i + 1 && s[end - 1] == c) ? end - 1 : end;
      out.append(s.substr(i + 1, stop - i - 1));
      i = end;
      continue;
    }
    ++i;
    if (c == '0' || c == '#') {
      // Integer digits beyond the integer placeholders go in front of the first one, so "0.00"
      // with 1234.5 prints "123", then "4" at the units slot, giving "1234.50".
      if (placeholder == 0) {
        // Integer digits beyond the integer placeholders all go here.
        for (int k = 0; k < intCount - sc.DecimalIndex; ++k) putInt(k);
      }
      if (placeholder < sc.DecimalIndex) {
        const int place = sc.DecimalIndex - placeholder;  // 1 = units
        // A slot left of the available digits prints nothing, which is how leading "#"
        // placeholders vanish.
        if (place <= intCount) putInt(intCount - place);
      } else {
        const int k = placeholder - sc.DecimalIndex;  // 0-based fraction position
        if (k < static_cast<int>(frac.size())) {
          // The decimal separator appears only with the first fraction digit, so "0.##" prints 3
          // as "3" without a trailing point.
          if (k == 0) out += fs.DecimalSeparator;
          out += frac[k];
        }
      }
      ++placeholder;
    } else if (c == '.' || c == ',') {
      // Placed with the digits.
    } else if ((c == 'E' || c == 'e') && i < s.size() && (s[i] == '+' || s[i] == '-')) {
      const bool plus = s[i++] == '+';
      int zeros = 0;
      while (i < s.size() && s[i] == '0') ++i, ++zeros;
      out += c;
      if (exponent < 0)
        out += '-';
      else if (plus)
        out += '+';
      // The number of "0"s after the sign sets the minimum exponent width, kept within 1 to 4.
      out += ExponentDigits(exponent, std::clamp(zeros, 1, 4));
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// Rounds to at most `precision` significant digits and at most `decimals` digits after the point.
// It starts from the shortest round-trip decimal digits of |value|. The result keeps Exponent as
// the count of integer digits and has no trailing zeros. For example, 123.456 with decimals 2
// gives Digits "12346", Exponent 3.
TFloatRec FloatToDecimal(double value, int precision, int decimals) {
  TFloatRec r;
  // Zero and non-finite values give the empty record, which every caller treats as zero.
  if (value == 0 || !std::isfinite(value)) return r;
  // Shortest round-trip form: "d.ddde[+-]x".
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  const std::string_view text(buf, res.ptr - buf);
  const size_t ePos = text.find('e');
  std::string digits;
  for (char c : text.substr(0, ePos))
    if (c != '.') digits += c;
  int exp10 = 0;
  // The "+" of the exponent is skipped because std::from_chars does not accept a leading plus.
  std::from_chars(text.data() + ePos + 1 + (text[ePos + 1] == '+'), text.data() + text.size(), exp10);
  // Convert from scientific form (one integer digit) to the count of integer digits: "1.23456e+02"
  // has exponent 3.
  int exponent = exp10 + 1;

  // For example, 123.456 at precision 18 with decimals 2 keeps min(18, 3 + 2) = 5 digits.
  const long keep = std::min<long>(precision, static_cast<long>(exponent) + decimals);
  // A negative count means the value is below half a unit of the last kept decimal. For example,
  // 0.004 with decimals 1 gives keep -1, so the result is zero.
  if (keep < 0) return r;
  if (keep < static_cast<long>(digits.size())) {
    // Rounds half up on the decimal digits: the first dropped digit decides.
    const bool up = digits[keep] >= '5';
    digits.resize(keep);
    if (up) {
      long i = keep - 1;
      while (i >= 0 && digits[i] == '9') digits[i--] = '0';
      if (i >= 0) {
        ++digits[i];
      } else {
        // All nines carry into a new leading digit. For example, 9.996 with decimals 2 keeps
        // "999", which carries to "1000" with Exponent 2; the pop and the zero strip then leave
        // "1" (10).
        digits.insert(digits.begin(), '1');
        ++exponent;
        digits.pop_back();
        // With nothing kept, a round-up is a single unit. For example, 0.6 with decimals 0 gives
        // Digits "1", Exponent 1.
        if (keep == 0) digits = "1";
      }
    }
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  if (digits.empty()) return r;
  r.Digits = std::move(digits);
  r.Exponent = exponent;
  r.Negative = value < 0;
  return r;
}

// 15 significant digits in general form, with the exponent written without zero padding, for
// example "1E-6".
std::string FloatToStr(double value, const TFormatSettings& settings) {
  return General(value, 15, 0, settings);
}

// For ffGeneral and ffExponent, `digits` is the minimum exponent width (0 to 4). For the fixed
// kinds it is the number of decimals (0 to MaxPrecision).
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& fs) {
  if (!std::isfinite(value)) return NonFinite(value);
  precision = std::clamp(precision, 1, MaxPrecision);
  switch (format) {
    case ffGeneral:
      return General(value, precision, std::clamp(digits, 0, 4), fs);
    case ffExponent: {
      const TFloatRec r = FloatToDecimal(value, precision, 9999);
      // The exponent form always shows "+" or "-", and its mantissa is padded with zeros to
      // `precision` digits.
      return (r.Negative ? "-" : "") + Scientific(r, precision, true, std::clamp(digits, 0, 4), fs);
    }
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
      digits = std::clamp(digits, 0, MaxPrecision);
      const TFloatRec r = FloatToDecimal(value, precision, digits);
      // When the integer part needs more digits than `precision`, ffFixed and ffNumber switch to
      // exponent form; currency does not switch.
      if (format != ffCurrency && r.Exponent > precision)
        return FloatToStrF(value, ffExponent, precision, 0, fs);
      // ffNumber and ffCurrency group the integer digits with the thousand separator; ffFixed does
      // not.
      const std::string number = FixedDigits(r, digits, format != ffFixed, fs);
      if (format == ffCurrency) return Money(number, r.Negative, fs);
      // A negative currency value gets its sign through the negative shape in Money, not through a
      // "-" here.
      return (r.Negative ? "-" : "") + number;
    }
  }
  return {};
}

// An empty mask or a non-finite value falls back to FloatToStr.
std::string FormatFloat(std::string_view format, double value, const TFormatSettings& fs) {
  if (format.empty() || !std::isfinite(value)) return FloatToStr(value, fs);
  const std::vector<std::string_view> parts = Sections(format);
  auto usable = [&](size_t i) { return i < parts.size() && !parts[i].empty(); };
  // Section 0 is for positive values, section 1 for negative values and section 2 for zero. A
  // missing or empty section falls back to section 0.
  size_t section = value > 0 ? 0 : value < 0 ? 1 : 2;
  if (!usable(section)) section = 0;
  if (!usable(section)) return FloatToStr(value, fs);
  TSectionScan sc = Scan(parts[section]);
  TFloatRec r = RoundFor(sc, value);
  // A value that rounds to zero under its own section switches to a non-empty zero section, with a
  // zero record. For example, -0.001 with "0.00;-0.00;'zero'" prints "zero".
  if (r.Digits.empty() && section != 2 && usable(2)) {
    section = 2;
    sc = Scan(parts[section]);
    r = TFloatRec{};
  }
  return ApplySection(parts[section], sc, r, r.Negative && section == 0, fs);
}

// Accepts optional spaces, an optional sign, digits, the settings' decimal separator with more
// digits, and an optional exponent. At least one mantissa digit is required, as are digits after
// an "E". The text is rebuilt in "." notation for std::from_chars: with "," as the separator, "
// -1,5e3" becomes "-1.5e3", which gives -1500. Thousand separators are rejected.
bool TryStrToFloat(std::string_view s, double& value, const TFormatSettings& fs) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  std::string plain;  // the number in the notation from_chars reads
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    // A "+" is dropped because std::from_chars rejects a leading plus.
    if (s[i] == '-') plain += '-';
    ++i;
  }
  size_t mantissa = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') plain += s[i++], ++mantissa;
  const std::string& dec = fs.DecimalSeparator;
  // Only the configured separator counts as the decimal point; with "," configured, "1.5" fails at
  // the ".".
  if (!dec.empty() && s.compare(i, dec.size(), dec) == 0) {
    i += dec.size();
    plain += '.';
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') plain += s[i++], ++mantissa;
  }
  if (mantissa == 0) return false;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
    plain += 'e';
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) plain += s[i++];
    size_t expDigits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') plain += s[i++], ++expDigits;
    if (expDigits == 0) return false;
  }
  while (i < s.size() && s[i] == ' ') ++i;
  if (i != s.size()) return false;
  double v = 0;
  const auto res = std::from_chars(plain.data(), plain.data() + plain.size(), v);
  // Values out of double range are rejected. On failure, `value` is left unchanged.
  if (res.ec != std::errc() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// Throws EConvertError, quoting the input, when TryStrToFloat rejects the text.
double StrToFloat(std::string_view s, const TFormatSettings& settings) {
  double v = 0;
  if (!TryStrToFloat(s, v, settings))
    throw EConvertError("'" + std::string(s) + "' is not a valid floating point value");
  return v;
}

// --- Format ----------------------------------------------------------------

std::string Format(std::string_view fmt, std::initializer_list<TFormatArg> args, const TFormatSettings& fs) {
  // Expands each directive of the form "%" [index ":"] ["-"] [width] ["." precision] type. "*" in
  // place of a number takes it from the next int argument. Arguments are consumed in order. An
  // index resets the position, so "%1:s %s" uses arguments 1 and 2. Unknown types, mismatched
  // argument types and running out of arguments throw EConvertError.
  const std::vector<TFormatArg> list(args);
  auto invalid = [&](std::string_view directive) {
    return EConvertError("Format '" + std::string(directive) + "' invalid or incompatible with argument");
  };
  std::string out;
  size_t next = 0;  // index of the next argument
  for (size_t i = 0; i < fmt.size();) {
    if (fmt[i] != '%') {
      out += fmt[i++];
      continue;
    }
    const size_t start = i++;
    if (i < fmt.size() && fmt[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // The directive text for error messages runs from the "%" through the current character.
    auto directive = [&] { return fmt.substr(start, std::min(i + 1, fmt.size()) - start); };
    auto takeArg = [&]() -> const TFormatArg& {
      if (next >= list.size()) throw EConvertError("No argument for format '" + std::string(directive()) + "'");
      return list[next++];
    };
    // A number or "*"; -1 when absent.
    auto number = [&]() -> int {
      if (i < fmt.size() && fmt[i] == '*') {
        ++i;
        const auto* v = std::get_if<int64_t>(&takeArg().Value());
        if (!v) throw invalid(directive());
        return static_cast<int>(*v);
      }
      if (i >= fmt.size() || fmt[i] < '0' || fmt[i] > '9') return -1;
      int n = 0;
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') n = std::min(n * 10 + (fmt[i++] - '0'), 99999);
      return n;
    };
    int width = number();
    // A number followed by ":" is an argument index, not a width.
    if (width >= 0 && i < fmt.size() && fmt[i] == ':') {
      next = static_cast<size_t>(width);
      ++i;
      width = -1;
    }
    bool left = false;
    // "-" left-aligns the padded text. It is recognised only before the width.
    if (width < 0 && i < fmt.size() && fmt[i] == '-') {
      left = true;
      ++i;
    }
    if (width < 0) width = number();
    int prec = -1;
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      // A "." with no number means precision 0.
      prec = std::max(number(), 0);
    }
    if (i >= fmt.size()) throw invalid(fmt.substr(start));
    // Type letters are case-insensitive.
    const char type = static_cast<char>(std::tolower(static_cast<unsigned char>(fmt[i])));
    const TFormatArg& arg = takeArg();
    const auto* intArg = std::get_if<int64_t>(&arg.Value());
    const auto* floatArg = std::get_if<double>(&arg.Value());
    const auto* strArg = std::get_if<std::string>(&arg.Value());
    std::string text;
    switch (type) {
      case 'd':
      case 'u':
      case 'x': {
        if (!intArg) throw invalid(directive());
        int64_t v = *intArg;
        bool negative = false;
        uint64_t magnitude;
        if (type == 'd') {
          negative = v < 0;
          // Negating in unsigned arithmetic keeps the magnitude of INT64_MIN representable.
          magnitude = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        } else {
          // Unsigned views of a negative value are 32-bit when it fits.
          magnitude = (v < 0 && v >= INT32_MIN) ? static_cast<uint32_t>(v) : static_cast<uint64_t>(v);
        }
        char buf[32];
        const auto res = std::to_chars(buf, buf + sizeof buf, magnitude, type == 'x' ? 16 : 10);
        text.assign(buf, res.ptr);
        if (type == 'x')
          for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // For integers, precision is a minimum digit count padded with zeros before the sign is
        // added: "%.4d" with -42 gives "-0042".
        if (prec > static_cast<int>(text.size())) text.insert(0, prec - text.size(), '0');
        if (negative) text.insert(0, 1, '-');
        break;
      }
      case 'e':
      case 'f':
      case 'g':
      case 'n':
      case 'm': {
        if (!floatArg) throw invalid(directive());
        const double v = *floatArg;
        // Defaults when no precision is given: e and g use 15 significant digits, f and n use 2
        // decimals, and m uses the settings' CurrencyDecimals. For e the exponent is at least
        // three digits wide.
        if (type == 'e') text = FloatToStrF(v, ffExponent, prec < 0 ? 15 : prec, 3, fs);
        if (type == 'f') text = FloatToStrF(v, ffFixed, MaxPrecision, prec < 0 ? 2 : prec, fs);
        if (type == 'g') text = FloatToStrF(v, ffGeneral, prec < 0 ? 15 : prec, 0, fs);
        if (type == 'n') text = FloatToStrF(v, ffNumber, MaxPrecision, prec < 0 ? 2 : prec, fs);
        if (type == 'm')
          text = FloatToStrF(v, ffCurrency, MaxPrecision, prec < 0 ? fs.CurrencyDecimals : prec, fs);
        break;
      }
      case 's':
        if (!strArg) throw invalid(directive());
        // For strings, precision is a length limit applied by Utf8Truncate.
        text = prec >= 0 ? Utf8Truncate(*strArg, static_cast<size_t>(prec)) : *strArg;
        break;
      default:
        throw invalid(directive());
    }
    ++i;
    const size_t len = Utf8Length(text);
    // Width pads with spaces up to a length measured by Utf8Length. A width of zero or less, or
    // text already that long, adds nothing.
    if (width > 0 && len < static_cast<size_t>(width)) {
      const std::string pad(static_cast<size_t>(width) - len, ' ');
      text = left ? text + pad : pad + text;
    }
    out += text;
  }
  return out;
}
