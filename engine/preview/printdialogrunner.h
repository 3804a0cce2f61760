#pragma once
// Installs Qt's print dialog as the platform's print dialog.
void RegisterQtPrintDialog();
