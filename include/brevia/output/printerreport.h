#pragma once
// What the report printer needs of the report object it was made for: kept
// apart from the printer, so a report's header need not see the printer.

#include <brevia/app/messages.h>

class TBVPrinterSettings;

class TBVPrinterReport {
 public:
  virtual const TBVPrinterSettings& ReportPrinterSettings() const = 0;
  virtual bool ReportShowProgress() const = 0;
  // Fires the report's published AfterPrint, if assigned, with the report as Sender.
  virtual void ReportAfterPrint() = 0;
  // Receives WM_BVPRINTREQUEST and WM_BVPREVIEWCLOSED.
  virtual HWND ReportHandle() const = 0;

 protected:
  ~TBVPrinterReport() = default;
};
