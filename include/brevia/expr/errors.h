#pragma once
// The engine's exceptions: EBVError is the root of every error the engine
// raises itself, on top of the platform's Exception; each kind has a class.
#include <brevia/sysutils/errors.h>

// The engine's own errors: "BVPrinter not ready", "Illegal call to NewPage".
class EBVError : public Exception {
 public:
  using Exception::Exception;
};

// A value beyond what the engine takes (a font size, a length), named with
// the value and the limit.
class EBVLimitError : public EBVError {
 public:
  using EBVError::EBVError;
};

// A template's value that does not have the form its property needs.
class EBVTemplateError : public EBVError {
 public:
  using EBVError::EBVError;
};

// Pages that could not be exported (PDF or PNG).
class EBVExportError : public EBVError {
 public:
  using EBVError::EBVError;
};
