// The expression parser and evaluator: prepare, run the aggregation a few
// times, evaluate. Bad text must come back as an error value or exception.
#include <stdexcept>
#include <string>

#include <brevia/expr/environment.h>
#include <brevia/expr/evaluator.h>
#include <brevia/expr/evvalue.h>
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzInitQt();
  GlobalDefines().PrepareAll();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  TBVEvaluator ev;
  try {
    ev.PrepareExpr(text);
    for (int i = 0; i < 3; ++i) ev.RunAggregation();
    TBVEvValue v = ev.Evaluate();
    EvValueToText(v);
  } catch (const std::exception&) {
  }
  ev.UnprepareExpr();
  return 0;
}
