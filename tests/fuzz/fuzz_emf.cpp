// The EMF player, onto a raster canvas and onto the PDF canvas, and the record listing.
#include "tests/fuzz/play_everywhere.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzInitQt();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PlayEverywhere(data, size);
  return 0;
}
