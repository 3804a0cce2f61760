#pragma once
// Number to text and back, reading separators and the money format from a
// TFormatSettings (the process-wide one by default).
//
// Rounding: a value is rounded from its shortest round-trip decimal form
// (the digits FloatToStr would show given enough precision), halves away from
// zero, so 2.675 with two decimals gives 2.68 and 12345 to four significant
// digits gives 1235.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include <brevia/sysutils/formatsettings.h>

// The decimal form of a value: Value = 0.Digits x 10^Exponent. Digits holds
// no trailing zeros and is empty for zero; Negative is false for zero.
struct TFloatRec {
  int Exponent = 0;
  bool Negative = false;
  std::string Digits;
};

// Rounds |value| to at most `precision` significant digits and at most
// `decimals` digits after the decimal point. The value must be finite.
TFloatRec FloatToDecimal(double value, int precision, int decimals);

// Formats with a mask: digit placeholders "0" (always a digit) and "#" (a
// digit when significant), "." the decimal separator, "," anywhere for
// thousands separators, "E+", "E-", "e+", "e-" with "0"s for an exponent,
// "..." and '...' literals, any other character literal. Up to three sections
// separated by ";": positive, negative (printed without a sign), zero (used
// also when the value rounds to zero). An empty mask gives FloatToStr.
std::string FormatFloat(std::string_view format, double value,
                        const TFormatSettings& settings = FormatSettings());

// The general float text: at most 15 significant digits, trailing zeros
// dropped, no thousands separator; plain notation unless the value needs more
// than 15 integer digits or is not zero and below 0.00001 in magnitude, then
// mantissa and exponent ("1.5E-7", "1E20"). Infinities and NaN give "INF",
// "-INF", "NAN".
std::string FloatToStr(double value, const TFormatSettings& settings = FormatSettings());

enum TFloatFormat : uint8_t { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// ffGeneral: FloatToStr's rules with `precision` significant digits and an
//   exponent of at least `digits` digits;
// ffExponent: "-d.ddd...E+dddd", `precision` digits, exponent of at least `digits`;
// ffFixed: `digits` decimals (ffExponent when the integer part has more than
//   `precision` digits); ffNumber: ffFixed with thousands separators;
// ffCurrency: ffNumber with `digits` decimals in the money format.
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& settings = FormatSettings());

// Reads a float: optional leading and trailing spaces, a sign, digits with
// the locale's decimal separator, an optional exponent "E[+|-]digits".
bool TryStrToFloat(std::string_view s, double& value, const TFormatSettings& settings = FormatSettings());
double StrToFloat(std::string_view s, const TFormatSettings& settings = FormatSettings());  // EConvertError

// One argument of Format: an integer, a float or a string.
class TFormatArg {
 public:
  template <typename T>
  TFormatArg(T value) {  // NOLINT: implicit on purpose, like an array of const
    if constexpr (std::is_same_v<T, bool>)
      static_assert(!std::is_same_v<T, bool>, "Format takes no booleans");
    else if constexpr (std::is_integral_v<T>)
      fValue = static_cast<int64_t>(value);
    else if constexpr (std::is_floating_point_v<T>)
      fValue = static_cast<double>(value);
    else
      fValue = std::string(std::string_view(value));
  }
  const std::variant<int64_t, double, std::string>& Value() const { return fValue; }

 private:
  std::variant<int64_t, double, std::string> fValue;
};

// Format: "%" [index ":"] ["-"] [width] ["." precision] type,
// width and precision may be "*" (taken from the arguments); types d, u, x
// (integers), e, f, g, n, m (floats; m is money, its precision defaults to
// CurrencyDecimals), s (strings), and "%%". An argument of the wrong kind or
// a missing one raises EConvertError.
std::string Format(std::string_view fmt, std::initializer_list<TFormatArg> args,
                   const TFormatSettings& settings = FormatSettings());
