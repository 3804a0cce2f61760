#pragma once
// The value of every expression, and the helpers that make and print one.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include <brevia/expr/errors.h>

// Ordinals are stored and compared by other parts of the engine: keep the order.
enum TBVEvKind : uint8_t { evkInteger, evkFloat, evkString, evkBoolean, evkError };

// Longest string or error message of a value, in characters (not bytes).
inline constexpr size_t BVEvMaxStringLength = 255;

// A plain value record: only the slot of the kind is meaningful; an error keeps
// its message in the string slot. Copied by value everywhere.
struct TBVEvValue {
  TBVEvKind Kind = evkError;
  int32_t IntValue = 0;
  double FloatValue = 0.0;
  std::string StringValue;
  bool BoolValue = false;

  static TBVEvValue Integer(int32_t v) {
    TBVEvValue r;
    r.Kind = evkInteger;
    r.IntValue = v;
    return r;
  }
  static TBVEvValue Float(double v) {
    TBVEvValue r;
    r.Kind = evkFloat;
    r.FloatValue = v;
    return r;
  }
  static TBVEvValue Boolean(bool v) {
    TBVEvValue r;
    r.Kind = evkBoolean;
    r.BoolValue = v;
    return r;
  }
  // Both cut the text to BVEvMaxStringLength characters.
  static TBVEvValue String(std::string v);
  static TBVEvValue Error(std::string message);
};

// Misuse of an evaluator ("Evaluator not prepared"). Arithmetic overflow
// raises the platform's EIntOverflow and EOverflow.
class EBVEvalError : public EBVError {
 public:
  using EBVError::EBVError;
};

// The value-to-text conversion used wherever a value becomes text: integers in
// decimal, floats in the general format, booleans "True"/"False", strings and
// error messages unchanged.
std::string EvValueToText(const TBVEvValue& v);
// The general float text (the platform's FloatToStr).
std::string EvFloatToText(double v);
// "INTEGER", "FLOAT", "STRING", "BOOLEAN" or "ERROR".
const char* EvKindName(TBVEvKind kind);

// Byte offset of the character with the given zero-based index (s.size() when
// past the end): positions count characters and a cut never splits one.
size_t EvUtf8Offset(std::string_view s, size_t charIndex);
// Cuts the text to at most maxChars characters.
void EvCutString(std::string& s, size_t maxChars);

// Fills each "%s" of a message with the next argument, in order.
std::string EvFormat(std::string_view fmt, std::initializer_list<std::string_view> args);
