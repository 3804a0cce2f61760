#include "platform/sysutils/formatfloat.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/sysutils/errors.h"
#include "platform/sysutils/strutils.h"

namespace {

constexpr int MaxPrecision = 18;

std::string NonFinite(double Value) {
  if (std::isnan(Value)) return "NAN";
  return Value < 0 ? "-INF" : "INF";
}

// |Exponent| with at least MinDigits digits.
std::string ExponentDigits(int Exponent, int MinDigits) {
  std::string S = std::to_string(std::abs(Exponent));
  if (static_cast<int>(S.size()) < MinDigits) S.insert(0, MinDigits - S.size(), '0');
  return S;
}

// Digits of an integer part with a separator between groups of three.
std::string Grouped(const std::string& IntDigits, const std::string& Sep) {
  if (Sep.empty()) return IntDigits;
  std::string Out;
  const size_t N = IntDigits.size();
  for (size_t I = 0; I < N; ++I) {
    Out += IntDigits[I];
    const size_t Left = N - I - 1;
    if (Left > 0 && Left % 3 == 0) Out += Sep;
  }
  return Out;
}

// The integer and fraction digits of a rounded value, the fraction padded to
// at least MinFrac digits.
void SplitDigits(const TFloatRec& R, int MinFrac, std::string& Int, std::string& Frac) {
  const int E = R.Exponent;
  const int Len = static_cast<int>(R.Digits.size());
  Int.clear();
  Frac.clear();
  if (E > 0) {
    Int = R.Digits.substr(0, std::min(E, Len));
    if (E > Len) Int.append(E - Len, '0');
    if (Len > E) Frac = R.Digits.substr(E);
  } else if (Len > 0) {
    Frac.assign(-E, '0');
    Frac += R.Digits;
  }
  if (static_cast<int>(Frac.size()) < MinFrac) Frac.append(MinFrac - Frac.size(), '0');
}

// "d.ddd" followed by "E", the sign and the exponent digits.
std::string Scientific(const TFloatRec& R, int MinMantissa, bool PlusSign, int ExpDigits,
                       const TFormatSettings& FS) {
  std::string D = R.Digits.empty() ? "0" : R.Digits;
  if (static_cast<int>(D.size()) < MinMantissa) D.append(MinMantissa - D.size(), '0');
  const int Exp = R.Digits.empty() ? 0 : R.Exponent - 1;
  std::string Out(1, D[0]);
  if (D.size() > 1) Out += FS.DecimalSeparator + D.substr(1);
  Out += 'E';
  if (Exp < 0)
    Out += '-';
  else if (PlusSign)
    Out += '+';
  return Out + ExponentDigits(Exp, ExpDigits);
}

std::string General(double Value, int Precision, int ExpDigits, const TFormatSettings& FS) {
  if (!std::isfinite(Value)) return NonFinite(Value);
  Precision = std::clamp(Precision, 1, MaxPrecision);
  const TFloatRec R = FloatToDecimal(Value, Precision, 9999);
  if (R.Digits.empty()) return "0";
  std::string Out = R.Negative ? "-" : "";
  // Exponent form past Precision integer digits or below 0.00001.
  if (R.Exponent > Precision || R.Exponent < -4) return Out + Scientific(R, 0, false, ExpDigits, FS);
  std::string Int, Frac;
  SplitDigits(R, 0, Int, Frac);
  Out += Int.empty() ? "0" : Int;
  if (!Frac.empty()) Out += FS.DecimalSeparator + Frac;
  return Out;
}

// The fixed form |Value| with Digits decimals, grouped when Thousands.
std::string FixedDigits(const TFloatRec& R, int Digits, bool Thousands, const TFormatSettings& FS) {
  std::string Int, Frac;
  SplitDigits(R, Digits, Int, Frac);
  if (Int.empty()) Int = "0";
  std::string Out = Thousands ? Grouped(Int, FS.ThousandSeparator) : Int;
  if (Digits > 0) Out += FS.DecimalSeparator + Frac;
  return Out;
}

std::string Money(const std::string& Number, bool Negative, const TFormatSettings& FS) {
  const char* Shape = Negative ? NegCurrencyShapes[FS.NegCurrFormat % 16] : CurrencyShapes[FS.CurrencyFormat % 4];
  std::string Out;
  for (const char* P = Shape; *P; ++P) {
    if (*P == '$')
      Out += FS.CurrencyString;
    else if (*P == '1')
      Out += Number;
    else
      Out += *P;
  }
  return Out;
}

// --- FormatFloat -----------------------------------------------------------

// The mask's sections, split at ";" outside quotes (at most three count).
std::vector<std::string_view> Sections(std::string_view Format) {
  std::vector<std::string_view> Out;
  size_t Start = 0;
  char Quote = 0;
  for (size_t I = 0; I < Format.size(); ++I) {
    const char C = Format[I];
    if (Quote) {
      if (C == Quote) Quote = 0;
    } else if (C == '"' || C == '\'') {
      Quote = C;
    } else if (C == ';') {
      Out.push_back(Format.substr(Start, I - Start));
      Start = I + 1;
      if (Out.size() == 3) return Out;
    }
  }
  Out.push_back(Format.substr(Start));
  return Out;
}

struct TSectionScan {
  int DigitCount = 0;    // placeholders
  int DecimalIndex = 0;  // placeholders before the decimal point
  int MinInt = 0;        // integer digits always shown: from the first "0" on
  int MinFrac = 0;       // fraction digits always shown: up to the last "0"
  bool Thousands = false;
  bool Scientific = false;
};

// Index past a quoted literal that starts at I.
size_t SkipQuoted(std::string_view S, size_t I) {
  const char Q = S[I++];
  while (I < S.size() && S[I] != Q) ++I;
  return I < S.size() ? I + 1 : I;
}

TSectionScan Scan(std::string_view S) {
  TSectionScan R;
  int Decimal = -1, FirstZero = -1, LastZero = 0;
  for (size_t I = 0; I < S.size();) {
    const char C = S[I];
    if (C == '"' || C == '\'') {
      I = SkipQuoted(S, I);
      continue;
    }
    ++I;
    if (C == ',') {
      R.Thousands = true;
    } else if (C == '.') {
      if (Decimal < 0) Decimal = R.DigitCount;
    } else if (C == '#') {
      ++R.DigitCount;
    } else if (C == '0') {
      if (FirstZero < 0) FirstZero = R.DigitCount;
      ++R.DigitCount;
      LastZero = R.DigitCount;
    } else if ((C == 'E' || C == 'e') && I < S.size() && (S[I] == '+' || S[I] == '-')) {
      R.Scientific = true;
      ++I;
      while (I < S.size() && S[I] == '0') ++I;
    }
  }
  R.DecimalIndex = Decimal < 0 ? R.DigitCount : Decimal;
  R.MinInt = FirstZero < 0 ? 0 : std::max(0, R.DecimalIndex - FirstZero);
  R.MinFrac = std::max(0, LastZero - R.DecimalIndex);
  return R;
}

TFloatRec RoundFor(const TSectionScan& Sc, double Value) {
  if (Sc.Scientific) return FloatToDecimal(Value, std::max(1, Sc.DigitCount), 9999);
  return FloatToDecimal(Value, MaxPrecision, Sc.DigitCount - Sc.DecimalIndex);
}

std::string ApplySection(std::string_view S, const TSectionScan& Sc, const TFloatRec& R, bool Sign,
                         const TFormatSettings& FS) {
  // In exponent form the mantissa keeps DecimalIndex integer digits.
  TFloatRec M = R;
  int Exponent = 0;
  if (Sc.Scientific && !R.Digits.empty()) {
    Exponent = R.Exponent - Sc.DecimalIndex;
    M.Exponent = Sc.DecimalIndex;
  }
  std::string Int, Frac;
  SplitDigits(M, Sc.MinFrac, Int, Frac);
  if (static_cast<int>(Int.size()) < Sc.MinInt) Int.insert(0, Sc.MinInt - Int.size(), '0');
  const int IntCount = static_cast<int>(Int.size());
  const std::string& Sep = Sc.Thousands ? FS.ThousandSeparator : std::string();

  std::string Out = Sign ? "-" : "";
  auto PutInt = [&](int Index) {
    Out += Int[Index];
    const int Left = IntCount - Index - 1;
    if (Left > 0 && Left % 3 == 0) Out += Sep;
  };
  int Placeholder = 0;
  for (size_t I = 0; I < S.size();) {
    const char C = S[I];
    if (C == '"' || C == '\'') {
      const size_t End = SkipQuoted(S, I);
      const size_t Stop = (End > I + 1 && S[End - 1] == C) ? End - 1 : End;
      Out.append(S.substr(I + 1, Stop - I - 1));
      I = End;
      continue;
    }
    ++I;
    if (C == '0' || C == '#') {
      if (Placeholder == 0) {
        // Integer digits beyond the integer placeholders all go here.
        for (int K = 0; K < IntCount - Sc.DecimalIndex; ++K) PutInt(K);
      }
      if (Placeholder < Sc.DecimalIndex) {
        const int Place = Sc.DecimalIndex - Placeholder;  // 1 = units
        if (Place <= IntCount) PutInt(IntCount - Place);
      } else {
        const int K = Placeholder - Sc.DecimalIndex;  // 0-based fraction position
        if (K < static_cast<int>(Frac.size())) {
          if (K == 0) Out += FS.DecimalSeparator;
          Out += Frac[K];
        }
      }
      ++Placeholder;
    } else if (C == '.' || C == ',') {
      // Placed with the digits.
    } else if ((C == 'E' || C == 'e') && I < S.size() && (S[I] == '+' || S[I] == '-')) {
      const bool Plus = S[I++] == '+';
      int Zeros = 0;
      while (I < S.size() && S[I] == '0') ++I, ++Zeros;
      Out += C;
      if (Exponent < 0)
        Out += '-';
      else if (Plus)
        Out += '+';
      Out += ExponentDigits(Exponent, std::clamp(Zeros, 1, 4));
    } else {
      Out += C;
    }
  }
  return Out;
}

}  // namespace

TFloatRec FloatToDecimal(double Value, int Precision, int Decimals) {
  TFloatRec R;
  if (Value == 0 || !std::isfinite(Value)) return R;
  // Shortest round-trip form: "d.ddde[+-]x".
  char Buf[64];
  const auto Res = std::to_chars(Buf, Buf + sizeof Buf, std::fabs(Value), std::chars_format::scientific);
  const std::string_view Text(Buf, Res.ptr - Buf);
  const size_t EPos = Text.find('e');
  std::string Digits;
  for (char C : Text.substr(0, EPos))
    if (C != '.') Digits += C;
  int Exp10 = 0;
  std::from_chars(Text.data() + EPos + 1 + (Text[EPos + 1] == '+'), Text.data() + Text.size(), Exp10);
  int Exponent = Exp10 + 1;

  const long Keep = std::min<long>(Precision, static_cast<long>(Exponent) + Decimals);
  if (Keep < 0) return R;
  if (Keep < static_cast<long>(Digits.size())) {
    const bool Up = Digits[Keep] >= '5';
    Digits.resize(Keep);
    if (Up) {
      long I = Keep - 1;
      while (I >= 0 && Digits[I] == '9') Digits[I--] = '0';
      if (I >= 0) {
        ++Digits[I];
      } else {
        Digits.insert(Digits.begin(), '1');
        ++Exponent;
        Digits.pop_back();
        if (Keep == 0) Digits = "1";
      }
    }
  }
  while (!Digits.empty() && Digits.back() == '0') Digits.pop_back();
  if (Digits.empty()) return R;
  R.Digits = std::move(Digits);
  R.Exponent = Exponent;
  R.Negative = Value < 0;
  return R;
}

std::string FloatToStr(double Value, const TFormatSettings& Settings) {
  return General(Value, 15, 0, Settings);
}

std::string FloatToStrF(double Value, TFloatFormat Format, int Precision, int Digits,
                        const TFormatSettings& FS) {
  if (!std::isfinite(Value)) return NonFinite(Value);
  Precision = std::clamp(Precision, 1, MaxPrecision);
  switch (Format) {
    case ffGeneral:
      return General(Value, Precision, std::clamp(Digits, 0, 4), FS);
    case ffExponent: {
      const TFloatRec R = FloatToDecimal(Value, Precision, 9999);
      return (R.Negative ? "-" : "") + Scientific(R, Precision, true, std::clamp(Digits, 0, 4), FS);
    }
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
      Digits = std::clamp(Digits, 0, MaxPrecision);
      const TFloatRec R = FloatToDecimal(Value, Precision, Digits);
      if (Format != ffCurrency && R.Exponent > Precision)
        return FloatToStrF(Value, ffExponent, Precision, 0, FS);
      const std::string Number = FixedDigits(R, Digits, Format != ffFixed, FS);
      if (Format == ffCurrency) return Money(Number, R.Negative, FS);
      return (R.Negative ? "-" : "") + Number;
    }
  }
  return {};
}

std::string FormatFloat(std::string_view Format, double Value, const TFormatSettings& FS) {
  if (Format.empty() || !std::isfinite(Value)) return FloatToStr(Value, FS);
  const std::vector<std::string_view> Parts = Sections(Format);
  auto Usable = [&](size_t I) { return I < Parts.size() && !Parts[I].empty(); };
  size_t Section = Value > 0 ? 0 : Value < 0 ? 1 : 2;
  if (!Usable(Section)) Section = 0;
  if (!Usable(Section)) return FloatToStr(Value, FS);
  TSectionScan Sc = Scan(Parts[Section]);
  TFloatRec R = RoundFor(Sc, Value);
  if (R.Digits.empty() && Section != 2 && Usable(2)) {
    Section = 2;
    Sc = Scan(Parts[Section]);
    R = TFloatRec{};
  }
  return ApplySection(Parts[Section], Sc, R, R.Negative && Section == 0, FS);
}

bool TryStrToFloat(std::string_view S, double& Value, const TFormatSettings& FS) {
  size_t I = 0;
  while (I < S.size() && S[I] == ' ') ++I;
  std::string Plain;  // the number in the notation from_chars reads
  if (I < S.size() && (S[I] == '+' || S[I] == '-')) {
    if (S[I] == '-') Plain += '-';
    ++I;
  }
  size_t Mantissa = 0;
  while (I < S.size() && S[I] >= '0' && S[I] <= '9') Plain += S[I++], ++Mantissa;
  const std::string& Dec = FS.DecimalSeparator;
  if (!Dec.empty() && S.compare(I, Dec.size(), Dec) == 0) {
    I += Dec.size();
    Plain += '.';
    while (I < S.size() && S[I] >= '0' && S[I] <= '9') Plain += S[I++], ++Mantissa;
  }
  if (Mantissa == 0) return false;
  if (I < S.size() && (S[I] == 'E' || S[I] == 'e')) {
    Plain += 'e';
    ++I;
    if (I < S.size() && (S[I] == '+' || S[I] == '-')) Plain += S[I++];
    size_t ExpDigits = 0;
    while (I < S.size() && S[I] >= '0' && S[I] <= '9') Plain += S[I++], ++ExpDigits;
    if (ExpDigits == 0) return false;
  }
  while (I < S.size() && S[I] == ' ') ++I;
  if (I != S.size()) return false;
  double V = 0;
  const auto Res = std::from_chars(Plain.data(), Plain.data() + Plain.size(), V);
  if (Res.ec != std::errc() || !std::isfinite(V)) return false;
  Value = V;
  return true;
}

double StrToFloat(std::string_view S, const TFormatSettings& Settings) {
  double V = 0;
  if (!TryStrToFloat(S, V, Settings))
    throw EConvertError("'" + std::string(S) + "' is not a valid floating point value");
  return V;
}

// --- Format ----------------------------------------------------------------

std::string Format(std::string_view Fmt, std::initializer_list<TFormatArg> Args, const TFormatSettings& FS) {
  const std::vector<TFormatArg> List(Args);
  auto Invalid = [&](std::string_view Directive) {
    return EConvertError("Format '" + std::string(Directive) + "' invalid or incompatible with argument");
  };
  std::string Out;
  size_t Next = 0;  // index of the next argument
  for (size_t I = 0; I < Fmt.size();) {
    if (Fmt[I] != '%') {
      Out += Fmt[I++];
      continue;
    }
    const size_t Start = I++;
    if (I < Fmt.size() && Fmt[I] == '%') {
      Out += '%';
      ++I;
      continue;
    }
    auto Directive = [&] { return Fmt.substr(Start, std::min(I + 1, Fmt.size()) - Start); };
    auto TakeArg = [&]() -> const TFormatArg& {
      if (Next >= List.size()) throw EConvertError("No argument for format '" + std::string(Directive()) + "'");
      return List[Next++];
    };
    // A number or "*"; -1 when absent.
    auto Number = [&]() -> int {
      if (I < Fmt.size() && Fmt[I] == '*') {
        ++I;
        const auto* V = std::get_if<int64_t>(&TakeArg().Value());
        if (!V) throw Invalid(Directive());
        return static_cast<int>(*V);
      }
      if (I >= Fmt.size() || Fmt[I] < '0' || Fmt[I] > '9') return -1;
      int N = 0;
      while (I < Fmt.size() && Fmt[I] >= '0' && Fmt[I] <= '9') N = std::min(N * 10 + (Fmt[I++] - '0'), 99999);
      return N;
    };
    int Width = Number();
    if (Width >= 0 && I < Fmt.size() && Fmt[I] == ':') {
      Next = static_cast<size_t>(Width);
      ++I;
      Width = -1;
    }
    bool Left = false;
    if (Width < 0 && I < Fmt.size() && Fmt[I] == '-') {
      Left = true;
      ++I;
    }
    if (Width < 0) Width = Number();
    int Prec = -1;
    if (I < Fmt.size() && Fmt[I] == '.') {
      ++I;
      Prec = std::max(Number(), 0);
    }
    if (I >= Fmt.size()) throw Invalid(Fmt.substr(Start));
    const char Type = static_cast<char>(std::tolower(static_cast<unsigned char>(Fmt[I])));
    const TFormatArg& Arg = TakeArg();
    const auto* IntArg = std::get_if<int64_t>(&Arg.Value());
    const auto* FloatArg = std::get_if<double>(&Arg.Value());
    const auto* StrArg = std::get_if<std::string>(&Arg.Value());
    std::string Text;
    switch (Type) {
      case 'd':
      case 'u':
      case 'x': {
        if (!IntArg) throw Invalid(Directive());
        int64_t V = *IntArg;
        bool Negative = false;
        uint64_t Magnitude;
        if (Type == 'd') {
          Negative = V < 0;
          Magnitude = Negative ? 0 - static_cast<uint64_t>(V) : static_cast<uint64_t>(V);
        } else {
          // Unsigned views of a negative value are 32-bit when it fits.
          Magnitude = (V < 0 && V >= INT32_MIN) ? static_cast<uint32_t>(V) : static_cast<uint64_t>(V);
        }
        char Buf[32];
        const auto Res = std::to_chars(Buf, Buf + sizeof Buf, Magnitude, Type == 'x' ? 16 : 10);
        Text.assign(Buf, Res.ptr);
        if (Type == 'x')
          for (char& C : Text) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
        if (Prec > static_cast<int>(Text.size())) Text.insert(0, Prec - Text.size(), '0');
        if (Negative) Text.insert(0, 1, '-');
        break;
      }
      case 'e':
      case 'f':
      case 'g':
      case 'n':
      case 'm': {
        if (!FloatArg) throw Invalid(Directive());
        const double V = *FloatArg;
        if (Type == 'e') Text = FloatToStrF(V, ffExponent, Prec < 0 ? 15 : Prec, 3, FS);
        if (Type == 'f') Text = FloatToStrF(V, ffFixed, MaxPrecision, Prec < 0 ? 2 : Prec, FS);
        if (Type == 'g') Text = FloatToStrF(V, ffGeneral, Prec < 0 ? 15 : Prec, 0, FS);
        if (Type == 'n') Text = FloatToStrF(V, ffNumber, MaxPrecision, Prec < 0 ? 2 : Prec, FS);
        if (Type == 'm')
          Text = FloatToStrF(V, ffCurrency, MaxPrecision, Prec < 0 ? FS.CurrencyDecimals : Prec, FS);
        break;
      }
      case 's':
        if (!StrArg) throw Invalid(Directive());
        Text = Prec >= 0 ? Utf8Truncate(*StrArg, static_cast<size_t>(Prec)) : *StrArg;
        break;
      default:
        throw Invalid(Directive());
    }
    ++I;
    const size_t Len = Utf8Length(Text);
    if (Width > 0 && Len < static_cast<size_t>(Width)) {
      const std::string Pad(static_cast<size_t>(Width) - Len, ' ');
      Text = Left ? Text + Pad : Pad + Text;
    }
    Out += Text;
  }
  return Out;
}
