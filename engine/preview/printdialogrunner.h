#pragma once
// Installs Qt's print dialog as the platform's print dialog.

#include <brevia/printing/printers.h>

class QPrinter;

void RegisterQtPrintDialog();

// The device-mode record as Qt's print dialog shows it: paper, orientation,
// colour, duplex and paper source go onto `printer` before the dialog runs.
void DeviceModeToPrinter(const TDeviceMode& dm, QPrinter& printer);
// And back once it is confirmed: every field the dialog shows comes from
// `printer` as the user left it; the others keep their values in `dm`.
void PrinterToDeviceMode(const QPrinter& printer, TDeviceMode& dm);
