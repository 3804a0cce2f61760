#pragma once
// The platform's exception classes for conversions and arithmetic. Every
// message names the text or value that failed.
#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& msg) : std::runtime_error(msg) {}
  std::string Message() const { return what(); }
};

// A text that is no valid number, date or time, or a format that does not fit
// its argument.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// Integer arithmetic left the range of its type.
class EIntOverflow : public Exception {
 public:
  using Exception::Exception;
};

// Floating-point arithmetic overflowed.
class EOverflow : public Exception {
 public:
  using Exception::Exception;
};
