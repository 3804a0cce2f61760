// The number and date formatters with arbitrary format strings. The first
// eight bytes are the value (a double, also read as a date), the rest the format.
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include <brevia/sysutils/datetime.h>
#include <brevia/sysutils/formatfloat.h>
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FormatSettings() = TFormatSettings::CLocale();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  double value;
  std::memcpy(&value, data, 8);
  std::string_view fmt(reinterpret_cast<const char*>(data) + 8, size - 8);
  try {
    if (std::isfinite(value)) {
      FormatFloat(fmt, value);
      FloatToStrF(value, static_cast<TFloatFormat>(data[0] % 5), data[1] % 40, data[2] % 40);
    }
    FloatToStr(value);
    FormatDateTime(fmt, value);
    double parsed;
    TryStrToFloat(fmt, parsed);
    TDateTime dt;
    TryStrToDateTime(fmt, dt);
  } catch (const std::exception&) {
  }
  return 0;
}
