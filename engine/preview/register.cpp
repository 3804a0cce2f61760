/*
 * Installs the standard preview window, the progress window, the standard export filters and Qt's
 * print dialog as the library's implementations.
 */
#include "engine/preview/printdialogrunner.h"
#include "engine/preview/exportfilters.h"
#include <brevia/preview/preview.h>
#include "engine/preview/progressform.h"

void RegisterBreviaPreview() {
  SetBVPreviewInterfaceClass([] { return std::make_unique<TBVStandardPreviewInterface>(); });
  SetBVProgressWindowClass([] { return std::make_unique<TBVProgressForm>(); });
  RegisterStandardExportFilters();
  RegisterQtPrintDialog();
}
