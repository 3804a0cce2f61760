/*
 * Builds string and error values that never exceed BVEvMaxStringLength characters, and supplies
 * the UTF-8 character offsets, message formatting and text forms of values that the evaluator and
 * the functions share.
 */
#include <brevia/expr/evvalue.h>

#include <brevia/sysutils/formatfloat.h>
#include "platform/sysutils/strutils.h"

TBVEvValue TBVEvValue::String(std::string v) {
  TBVEvValue r;
  r.Kind = evkString;
  EvCutString(v, BVEvMaxStringLength);
  r.StringValue = std::move(v);
  return r;
}

TBVEvValue TBVEvValue::Error(std::string message) {
  TBVEvValue r;
  r.Kind = evkError;
  EvCutString(message, BVEvMaxStringLength);
  r.StringValue = std::move(message);
  return r;
}

// Returns the byte offset of the character at a zero-based index by counting only bytes that start
// a character; an index past the end gives the size. In "añb", where ñ takes two bytes, index 2 is
// at offset 3.
size_t EvUtf8Offset(std::string_view s, size_t charIndex) {
  size_t seen = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (Utf8IsTrailByte(s[i])) continue;
    if (seen == charIndex) return i;
    ++seen;
  }
  return s.size();
}

void EvCutString(std::string& s, size_t maxChars) {
  // Every character takes at least one byte, so a short text needs no count.
  if (s.size() <= maxChars) return;
  // Cuts at the start of the first character past the limit, so a multi-byte character is never
  // split.
  size_t cut = EvUtf8Offset(s, maxChars);
  if (cut < s.size()) s.resize(cut);
}

// Each %s takes the next argument in order. A %s with no argument left becomes nothing, surplus
// arguments are ignored, and any other % stays: ("Missing %s", {")"}) gives "Missing )".
std::string EvFormat(std::string_view fmt, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(fmt.size() + 16);
  auto next = args.begin();
  for (size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] == '%' && i + 1 < fmt.size() && fmt[i + 1] == 's') {
      if (next != args.end()) out.append(*next++);
      ++i;
      continue;
    }
    out += fmt[i];
  }
  return out;
}

std::string EvFloatToText(double v) { return FloatToStr(v); }

std::string EvValueToText(const TBVEvValue& v) {
  switch (v.Kind) {
    case evkInteger: return std::to_string(v.IntValue);
    case evkFloat: return EvFloatToText(v.FloatValue);
    // Booleans give "True" or "False", and errors give their message.
    case evkBoolean: return v.BoolValue ? "True" : "False";
    case evkString:
    case evkError: return v.StringValue;
  }
  return v.StringValue;
}

const char* EvKindName(TBVEvKind kind) {
  switch (kind) {
    case evkInteger: return "INTEGER";
    case evkFloat: return "FLOAT";
    case evkString: return "STRING";
    case evkBoolean: return "BOOLEAN";
    case evkError: return "ERROR";
  }
  return "ERROR";
}
