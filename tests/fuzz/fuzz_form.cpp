// The form text reader with every report class registered: parse, read into
// components, and write the result back out.
#include <memory>
#include <stdexcept>
#include <string>

#include <brevia/controls/controls.h>
#include <brevia/streaming/formtext.h>
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzInitQt();
  RegisterBreviaClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    std::unique_ptr<TComponent> form(ReadComponentText(text, "fuzz.dfm"));
    WriteComponentText(*form);
  } catch (const std::exception&) {
    // Every refusal is an exception naming what is wrong; crashes and hangs are the findings.
  }
  return 0;
}
