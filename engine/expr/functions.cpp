/*
 * Keeps a library of named function entries, each holding a factory for its element, and
 * implements the built-in functions. The parser asks BuiltinFunctions for an element by name; once
 * the element's arguments have been evaluated, Compute turns them into a result, usually reporting
 * bad arguments as error values. SUM, AVERAGE, MAX and COUNT also keep state that changes on each
 * accumulating pass and is reported on every evaluation, until ResetState.
 */
#include <brevia/expr/functions.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/expr/evlocale.h"
#include "engine/expr/evmessages.h"
#include "platform/sysutils/strutils.h"

using namespace bvexpr_msg;

const char* const BVBuiltinSupplier = "Brevia";

// ---------------------------------------------------------------------------
// Library

void TBVLibrary::AddEntry(TBVEvElementClass elementClass, const std::string& name, const std::string& summary,
                          const std::string& argSpec, const std::string& supplier) {
  auto entry = std::make_unique<TBVLibraryEntry>();
  entry->Summary = summary;
  entry->ArgSpec = argSpec;
  entry->ElementClass = elementClass;
  entry->FuncName = name;
  entry->Supplier = supplier;
  // Entries are appended and never replaced; IndexOf returns the first entry whose name SameText
  // matches, so a later entry with such a name is never reached.
  fEntryList.emplace_back(name, std::move(entry));
}

const TBVLibraryEntry* TBVLibrary::EntryAt(int index) const {
  // The -1 that IndexOf gives for an unknown name maps to null here.
  if (index < 0 || index >= Count()) return nullptr;
  return fEntryList[static_cast<size_t>(index)].second.get();
}

int TBVLibrary::IndexOf(const std::string& name) const {
  for (size_t i = 0; i < fEntryList.size(); ++i)
    if (SameText(fEntryList[i].first, name)) return static_cast<int>(i);
  return -1;
}

std::unique_ptr<TBVEvElement> TBVFunctionLibrary::CreateFunction(const std::string& name) const {
  const TBVLibraryEntry* entry = EntryAt(IndexOf(name));
  // An unknown name, or an entry without a factory, gives an error element; ResolveFunction
  // recognises it by its type.
  if (!entry || !entry->ElementClass) return std::make_unique<TBVEvElementError>(EvFormat(UnknownFunction, {name}));
  return entry->ElementClass();
}

namespace {

void RegisterBuiltins(TBVFunctionLibrary& lib) {
  const std::string s = BVBuiltinSupplier;
  lib.AddEntry(CreateElementOf<TBVEvIfFunction>, "IF",
               "IF(<Exp>, <X>, <Y>)|Returns <X> or <Y> depending on the boolean expression <Exp>", "5BVV", s);
  lib.AddEntry(CreateElementOf<TBVEvStrFunction>, "STR", "STR(<X>)|Convert a numeric <X> to a string", "7N", s);
  lib.AddEntry(CreateElementOf<TBVEvUpperFunction>, "UPPER", "UPPER(<X>)|Converts a string to upper case letters",
               "7S", s);
  lib.AddEntry(CreateElementOf<TBVEvLowerFunction>, "LOWER", "LOWER(<X>)|Converts a string to lower case letters",
               "7S", s);
  lib.AddEntry(CreateElementOf<TBVEvPrettyFunction>, "PRETTY",
               "PRETTY(<X>)|Makes the first character upper case and the rest lower case", "7S", s);
  lib.AddEntry(CreateElementOf<TBVEvTimeFunction>, "TIME", "TIME|Return current time as a string", "1", s);
  lib.AddEntry(CreateElementOf<TBVEvDateFunction>, "DATE", "DATE|Return current date as a string", "1", s);
  lib.AddEntry(CreateElementOf<TBVEvCopyFunction>, "COPY", "COPY(<X>, <St>,<Len>)|Returns a substring of string X",
               "7SNN", s);
  lib.AddEntry(CreateElementOf<TBVEvSumFunction>, "SUM", "SUM(<X>)|Sums the numeric <X>", "3N", s);
  lib.AddEntry(CreateElementOf<TBVEvCountFunction>, "COUNT", "COUNT|Increments for each iteration", "3", s);
  lib.AddEntry(CreateElementOf<TBVEvMaxFunction>, "MAX", "MAX(<X>)|Returns the highest <X>", "3V", s);
  lib.AddEntry(CreateElementOf<TBVEvMinFunction>, "MIN", "MIN(<X>)|Returns the lowest <X>", "3V", s);
  lib.AddEntry(CreateElementOf<TBVEvAverageFunction>, "AVERAGE", "AVERAGE(<X>)|Returns the average of numeric <X>",
               "3N", s);
  lib.AddEntry(CreateElementOf<TBVEvTrue>, "TRUE", "TRUE|boolean value", "5", s);
  lib.AddEntry(CreateElementOf<TBVEvFalse>, "FALSE", "FALSE|boolean value", "5", s);
  lib.AddEntry(CreateElementOf<TBVEvIntFunction>, "INT", "INT(<X>)|Returns the integer part of <X>", "2N", s);
  lib.AddEntry(CreateElementOf<TBVEvFracFunction>, "FRAC", "FRAC(<X>)|Returns the fractional part of <X>", "2N", s);
  lib.AddEntry(CreateElementOf<TBVEvSQRTFunction>, "SQRT", "SQRT(<X>)|Returns square root of <X>", "2N", s);
  lib.AddEntry(CreateElementOf<TBVEvDivFunction>, "DIV", "DIV(<X>, <Y>) | Integer division of <X> by <Y>", "2NN", s);
  lib.AddEntry(CreateElementOf<TBVEvTypeOfFunction>, "TYPEOF", "TYPEOF(<Exp>)|Returns the data type of <Exp>", "6N",
               s);
  lib.AddEntry(CreateElementOf<TBVEvFormatNumericFunction>, "FORMATNUMERIC",
               "FORMATNUMERIC(<F>,<N>)|Formats numeric <N> using the mask in <F>", "7SN", s);
}

}  // namespace

TBVFunctionLibrary& BuiltinFunctions() {
  // The function-local static is built once, on first call, with the built-ins registered before
  // the library is returned.
  static TBVFunctionLibrary* library = [] {
    // Never destroyed: elements may outlive static destruction order.
    auto* lib = new TBVFunctionLibrary();
    RegisterBuiltins(*lib);
    return lib;
  }();
  return *library;
}

void RegisterFunction(TBVEvElementClass elementClass, const std::string& name, const std::string& summary,
                      const std::string& argSpec, const std::string& supplier) {
  // The entry goes after the built-ins, so a name that matches a built-in is never found by
  // CreateFunction.
  BuiltinFunctions().AddEntry(elementClass, name, summary, argSpec, supplier);
}

// ---------------------------------------------------------------------------
// Functions

namespace {

TBVEvValue WrongArgs(const char* name) { return TBVEvValue::Error(EvFormat(WrongArguments, {name})); }

bool IsNumeric(const TBVEvValue& v) { return v.Kind == evkInteger || v.Kind == evkFloat; }
// An integer converts exactly, since every 32-bit value fits in a double.
double NumericValue(const TBVEvValue& v) { return v.Kind == evkInteger ? v.IntValue : v.FloatValue; }

// Sets the error kind in place, keeping the other slots (the totals of an aggregate).
void SetError(TBVEvValue& v, std::string message) {
  v.Kind = evkError;
  EvCutString(message, BVEvMaxStringLength);
  v.StringValue = std::move(message);
}

// A double that fits a 32-bit integer (NaN does not).
bool FitsInt32(double d) {
  // Both bounds are exact doubles: 2147483647.0 passes and 2147483648.0 fails.
  return d >= static_cast<double>(std::numeric_limits<int32_t>::min()) &&
         d <= static_cast<double>(std::numeric_limits<int32_t>::max());
}

void AddFloat(TBVEvValue& total, double v, const char* name) {
  // Same rule as the operators: only finite values summing to infinity raise, and the message
  // names the function passed in.
  double r = total.FloatValue + v;
  if (std::isinf(r) && std::isfinite(total.FloatValue) && std::isfinite(v))
    throw EOverflow(std::string(FloatOverflow) + " in " + name);
  total.FloatValue = r;
}

TBVEvValue IntOverflowIn(const char* name) {
  // Returns an error value, unlike the overflow of a running total, which raises.
  return TBVEvValue::Error(std::string(IntOverflow) + " in " + name);
}

}  // namespace

TBVEvValue TBVEvIfFunction::Compute() {
  // Both branches are already evaluated when Compute runs. IF([b]=0, 0, [a]/[b]) gives 0 for b =
  // 0, and the division's error value is dropped, but an overflow raised in either branch still
  // escapes.
  if (ArgCount() != 3 || Arg(0).Kind != evkBoolean) return WrongArgs("IF");
  return Arg(0).BoolValue ? Arg(1) : Arg(2);
}

TBVEvValue TBVEvStrFunction::Compute() {
  if (ArgCount() != 1) return TBVEvValue::Error(ConversionError);
  const TBVEvValue& v = Arg(0);
  // Strings and errors are refused; booleans give "True" or "False", and floats the platform's
  // float text.
  if (v.Kind == evkString || v.Kind == evkError) return TBVEvValue::Error(ConversionError);
  return TBVEvValue::String(EvValueToText(v));
}

namespace {

template <class Map>
TBVEvValue MapCase(const TBVEvElementFunction& f, const char* name, Map map) {
  // A wrong count reports a missing argument, an error argument passes on unchanged, and any other
  // non-string is refused.
  if (f.ArgCount() != 1) return TBVEvValue::Error(EvFormat(MissingArgument, {name}));
  const TBVEvValue& v = f.Arg(0);
  if (v.Kind == evkError) return v;
  if (v.Kind != evkString) return WrongArgs(name);
  return TBVEvValue::String(map(v.StringValue));
}

}  // namespace

TBVEvValue TBVEvUpperFunction::Compute() {
  return MapCase(*this, "UPPER", [](const std::string& s) { return EvUpperCase(s); });
}

TBVEvValue TBVEvLowerFunction::Compute() {
  return MapCase(*this, "LOWER", [](const std::string& s) { return EvLowerCase(s); });
}

TBVEvValue TBVEvPrettyFunction::Compute() {
  return MapCase(*this, "PRETTY", [](const std::string& s) {
    // The first character whole, however many bytes it takes.
    size_t second = EvUtf8Offset(s, 1);
    // On an empty string the offset is 0, so both parts are empty; hELLO becomes Hello.
    return EvUpperCase(std::string_view(s).substr(0, second)) + EvLowerCase(std::string_view(s).substr(second));
  });
}

TBVEvValue TBVEvTimeFunction::Compute() {
  if (ArgCount() != 0) return WrongArgs("TIME");
  return TBVEvValue::String(EvCurrentTimeText());
}

TBVEvValue TBVEvDateFunction::Compute() {
  if (ArgCount() != 0) return WrongArgs("DATE");
  return TBVEvValue::String(EvCurrentDateText());
}

TBVEvValue TBVEvCopyFunction::Compute() {
  if (ArgCount() != 3 || Arg(0).Kind != evkString || Arg(1).Kind != evkInteger || Arg(2).Kind != evkInteger)
    return WrongArgs("COPY");
  // Start and length count characters, so no character is ever cut in half.
  const std::string& x = Arg(0).StringValue;
  // 64-bit copies keep start - 1 + len from overflowing for large arguments.
  int64_t start = Arg(1).IntValue;
  int64_t len = Arg(2).IntValue;
  // Start counts from 1, and lower values are raised to 1. COPY('Hello', 2, 3) reads characters 2
  // to 4, 'ell', and COPY('Hi', 0, 5) gives 'Hi' once the length is clamped to what remains.
  if (start < 1) start = 1;
  const int64_t length = static_cast<int64_t>(Utf8Length(x));
  // A length of zero or less, or a start past the end, gives an empty string.
  if (len <= 0 || start > length) return TBVEvValue::String(std::string());
  len = std::min(len, length - start + 1);
  size_t from = EvUtf8Offset(x, static_cast<size_t>(start - 1));
  size_t to = EvUtf8Offset(x, static_cast<size_t>(start - 1 + len));
  return TBVEvValue::String(x.substr(from, to - from));
}

TBVEvValue TBVEvTrue::Compute() {
  if (ArgCount() != 0) return TBVEvValue::Error(TooManyArguments);
  return TBVEvValue::Boolean(true);
}

TBVEvValue TBVEvFalse::Compute() {
  if (ArgCount() != 0) return TBVEvValue::Error(TooManyArguments);
  return TBVEvValue::Boolean(false);
}

TBVEvValue TBVEvIntFunction::Compute() {
  if (ArgCount() != 1 || !IsNumeric(Arg(0))) return WrongArgs("INT");
  // An integer passes unchanged; a float is cut toward zero, so -2.7 gives -2 and 3e10 gives an
  // overflow error value.
  if (Arg(0).Kind == evkInteger) return Arg(0);
  double t = std::trunc(Arg(0).FloatValue);
  if (!FitsInt32(t)) return IntOverflowIn("INT");
  return TBVEvValue::Integer(static_cast<int32_t>(t));
}

TBVEvValue TBVEvFracFunction::Compute() {
  if (ArgCount() != 1 || !IsNumeric(Arg(0))) return WrongArgs("FRAC");
  // An integer gives Float 0.0; for floats, modf keeps the sign, so -2.75 gives -0.75.
  if (Arg(0).Kind == evkInteger) return TBVEvValue::Float(0.0);
  double intPart = 0;
  return TBVEvValue::Float(std::modf(Arg(0).FloatValue, &intPart));
}

TBVEvValue TBVEvSQRTFunction::Compute() {
  // Negative input is refused before the root; integers are converted first, so SQRT(9) is Float
  // 3.0.
  if (ArgCount() != 1 || !IsNumeric(Arg(0)) || NumericValue(Arg(0)) < 0) return TBVEvValue::Error(InvalidSqrt);
  return TBVEvValue::Float(std::sqrt(NumericValue(Arg(0))));
}

TBVEvValue TBVEvDivFunction::Compute() {
  if (ArgCount() != 2 || !IsNumeric(Arg(0)) || !IsNumeric(Arg(1))) return WrongArgs("DIV");
  int32_t xy[2];
  for (int i = 0; i < 2; ++i) {
    if (Arg(i).Kind == evkInteger) {
      xy[i] = Arg(i).IntValue;
      continue;
    }
    // Halves go to the even neighbour (the default rounding mode).
    double r = std::nearbyint(Arg(i).FloatValue);
    if (!FitsInt32(r)) return IntOverflowIn("DIV");
    xy[i] = static_cast<int32_t>(r);
  }
  // DIV(7.5, 2) rounds 7.5 to 8 and gives 4; the quotient is cut toward zero, so DIV(-7, 2) is -3.
  if (xy[1] == 0) return TBVEvValue::Error(DivisionByZero);
  // The one quotient that does not fit in 32 bits, -2147483648 / -1, is refused before dividing.
  if (xy[0] == std::numeric_limits<int32_t>::min() && xy[1] == -1) return IntOverflowIn("DIV");
  return TBVEvValue::Integer(xy[0] / xy[1]);
}

TBVEvValue TBVEvTypeOfFunction::Compute() {
  if (ArgCount() != 1) return WrongArgs("TypeOf");
  // Any kind is accepted, errors included, which give "ERROR".
  return TBVEvValue::String(EvKindName(Arg(0).Kind));
}

TBVEvValue TBVEvFormatNumericFunction::Compute() {
  if (ArgCount() != 2 || Arg(0).Kind != evkString || !IsNumeric(Arg(1))) return WrongArgs("FORMATNUMERIC");
  // Infinity and NaN are refused before formatting; any std::exception from the mask formatting
  // becomes InvalidFormat.
  if (!std::isfinite(NumericValue(Arg(1)))) return TBVEvValue::Error(InvalidFormat);
  try {
    return TBVEvValue::String(EvFormatNumber(Arg(0).StringValue, NumericValue(Arg(1))));
  } catch (const std::exception&) {
    return TBVEvValue::Error(InvalidFormat);
  }
}

// ---------------------------------------------------------------------------
// Aggregates

void TBVEvSumFunction::Accumulate() {
  const char* name = Name();
  if (ArgCount() != 1) {
    // SetError changes only the kind and message, so the total's other slots stay as they were.
    SetError(fValue, EvFormat(WrongArguments, {name}));
    return;
  }
  const TBVEvValue& v = Arg(0);
  // The first value fixes the total's kind: an integer or float starts it, an error value is kept,
  // and a string or boolean fails it.
  if (!fAssigned) {
    fAssigned = true;
    switch (v.Kind) {
      case evkInteger: fValue = TBVEvValue::Integer(v.IntValue); break;
      case evkFloat: fValue = TBVEvValue::Float(v.FloatValue); break;
      case evkError: fValue = v; break;
      default: SetError(fValue, EvFormat(WrongArguments, {name})); break;
    }
    return;
  }
  if (fValue.Kind == evkError) return;  // stays failed until the next reset
  switch (v.Kind) {
    case evkInteger:
      if (fValue.Kind == evkFloat) {
        AddFloat(fValue, v.IntValue, name);
      } else {
        int32_t total = 0;
        // An integer total raises on overflow rather than switching to float, as with 2147483647
        // plus 1.
        if (__builtin_add_overflow(fValue.IntValue, v.IntValue, &total))
          throw EIntOverflow(std::string(IntOverflow) + " in " + name);
        fValue.IntValue = total;
      }
      break;
    case evkFloat:
      // An integer total meeting a float goes on as a float rather than
      // dropping the float part.
      if (fValue.Kind == evkInteger) fValue = TBVEvValue::Float(fValue.IntValue);
      AddFloat(fValue, v.FloatValue, name);
      break;
    case evkString: SetError(fValue, EvFormat(WrongArguments, {name})); break;
    // A failed argument fails the total instead of leaving a record out unseen.
    case evkError: fValue = v; break;
    // After the first value, booleans are skipped and leave the total unchanged.
    case evkBoolean: break;
  }
}

// Before any accumulating pass, the sum is Integer 0.
TBVEvValue TBVEvSumFunction::Compute() { return fAssigned ? fValue : TBVEvValue::Integer(0); }

void TBVEvAverageFunction::ResetState() {
  TBVEvSumFunction::ResetState();
  // The base reset clears the sum; the average and its count start again here.
  fAverage = TBVEvValue::Float(0.0);
  fCount = 0;
}

void TBVEvAverageFunction::Accumulate() {
  TBVEvSumFunction::Accumulate();
  // The count grows on every accumulating pass and raises rather than wrapping at the int limit.
  if (fCount == std::numeric_limits<int>::max()) throw EIntOverflow(std::string(IntOverflow) + " in AVERAGE");
  ++fCount;
  // The average is recomputed from the running total after each pass: values 1, 2 and 4 give 7 /
  // 3, about 2.333. A failed total gives an error value with the same message.
  if (fValue.Kind == evkInteger)
    fAverage = TBVEvValue::Float(static_cast<double>(fValue.IntValue) / fCount);
  else if (fValue.Kind == evkFloat)
    fAverage = TBVEvValue::Float(fValue.FloatValue / fCount);
  else
    fAverage = TBVEvValue::Error(fValue.Kind == evkError ? fValue.StringValue : EvFormat(WrongArguments, {"AVERAGE"}));
}

namespace {

// <0, 0, >0 as a is below, equal to or above b; both of one kind, or both numeric.
int CompareValues(const TBVEvValue& a, const TBVEvValue& b) {
  // Strings compare by bytes, booleans with false below true, two integers exactly, and any other
  // pair as doubles.
  if (a.Kind == evkString) return a.StringValue.compare(b.StringValue);
  if (a.Kind == evkBoolean) return int(a.BoolValue) - int(b.BoolValue);
  if (a.Kind == evkInteger && b.Kind == evkInteger) return (a.IntValue > b.IntValue) - (a.IntValue < b.IntValue);
  double x = NumericValue(a), y = NumericValue(b);
  return (x > y) - (x < y);
}

}  // namespace

void TBVEvMaxFunction::Accumulate() {
  if (ArgCount() != 1) {
    SetError(fValue, EvFormat(WrongArguments, {Name()}));
    return;
  }
  const TBVEvValue& v = Arg(0);
  if (!fAssigned) {
    // The first value is taken as it comes, whatever its kind, errors and booleans included.
    fValue = v;
    fAssigned = true;
    return;
  }
  // A failed result stays failed. A later error argument replaces the result, and a kind that
  // cannot be compared fails it, so 'a' after 3 gives WrongArguments.
  if (fValue.Kind == evkError) return;
  // Wins receives the comparison of the new value against the current one and decides whether the
  // new value takes over; with 3 held, 3.5 compares as above it.
  if (v.Kind == evkError) {
    fValue = v;
  } else if (v.Kind == fValue.Kind || (IsNumeric(v) && IsNumeric(fValue))) {
    // Integers and floats mixed compare by value; the winner keeps its kind.
    if (Wins(CompareValues(v, fValue))) fValue = v;
  } else {
    SetError(fValue, EvFormat(WrongArguments, {Name()}));
  }
}

// Before any accumulating pass, the result is Integer 0.
TBVEvValue TBVEvMaxFunction::Compute() { return fAssigned ? fValue : TBVEvValue::Integer(0); }

// COUNT takes the place of the generic function path. It accepts no arguments, adds one per
// accumulating pass and returns the count so far on every pass.
TBVEvValue TBVEvCountFunction::EvaluateFrom(TBVFiFo& queue) {
  struct TRelease {
    TBVEvCountFunction* f;
    ~TRelease() { f->ReleaseArguments(); }
  } release{this};
  CollectArguments(queue);
  // Arguments are refused before counting, so a COUNT given arguments never advances.
  if (ArgCount() != 0) return TBVEvValue::Error(std::string(CountPrefix) + TooManyArguments);
  if (queue.Accumulating()) {
    // The count raises at 2147483647 instead of wrapping.
    if (fCount == std::numeric_limits<int32_t>::max()) throw EIntOverflow(std::string(IntOverflow) + " in COUNT");
    ++fCount;
  }
  return TBVEvValue::Integer(fCount);
}
