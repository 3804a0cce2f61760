// The CSV reader: the input is T.csv.
#include "tests/fuzz/fuzz_table.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FormatSettings() = TFormatSettings::CLocale();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzWriteFile(FuzzScratch() / "T.csv", data, size);
  FuzzWalkTable();
  return 0;
}
