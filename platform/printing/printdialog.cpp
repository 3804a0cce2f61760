/*
 * Keeps one process-wide dialog runner in a function-local static, and RunPrintDialog throws
 * EPrinter until SetPrintDialogRunner installs one.
 */
#include "platform/printing/printdialog.h"

namespace {
TPrintDialogRunner& Runner() {
  static TPrintDialogRunner runner;
  return runner;
}
}  // namespace

void SetPrintDialogRunner(TPrintDialogRunner runner) { Runner() = std::move(runner); }

bool RunPrintDialog(TPrintDialogRequest& request) {
  if (!Runner()) throw EPrinter("No print dialog is available in this program");
  return Runner()(request);
}
