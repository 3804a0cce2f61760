// The report's way out to a printer: its report printer, the printer
// settings, preview, printing on request or to a file, and the print dialog.

#include <brevia/core/brevia.h>

#include <brevia/output/pageexport.h>
#include <brevia/output/printer.h>
#include "engine/output/printdialog.h"
#include <brevia/app/application.h>
#include "platform/sysutils/scopeexit.h"

const TBVPrinterSettings& TCustomBrevia::ReportPrinterSettings() const { return *fPrinterSettings; }

bool TCustomBrevia::MakePrinter() {
  if (fRun) return false;
  const HWND target = fBVPrinter ? fBVPrinter->NotifyTarget() : 0;
  auto p = std::make_unique<TBVPrinter>(this);
  p->SetNotifyTarget(target);
  p->AfterPreview = [this](TObject*) {
    if (AfterPreview) AfterPreview(this);
  };
  p->AfterPrint = [this](TObject*) {
    if (AfterPrint) AfterPrint(this);
  };
  fBVPrinter = std::move(p);
  return true;
}

void TCustomBrevia::ApplyPrinterSettings() {
  TBVPrinter& p = *fBVPrinter;
  const TBreviaPrinterSettings& s = *fPrinterSettings;
  p.SetPrinterIndex(s.PrinterIndex());
  p.SetPaperSize(fPage->PaperSize());
  if (p.PaperSize() == TBVPaperSize::Custom) {
    // A custom page's Width and Length are its extents as it prints; the
    // device turns a landscape sheet, so it is given the sheet upright.
    const int32_t w = RoundLen(fPage->Width()), l = RoundLen(fPage->Length());
    const bool turned = fPage->Orientation() == poLandscape;
    p.SetCustomPaperWidth(turned ? l : w);
    p.SetCustomPaperLength(turned ? w : l);
  }
  p.SetOrientation(fPage->Orientation());
  p.SetCopies(s.Copies());
  p.SetOutputBin(s.OutputBin());
  p.SetFirstPage(s.FirstPage());
  p.SetLastPage(s.LastPage());
  p.SetDuplex(s.Duplex());
  p.SetUseStandardPrinter(s.UseStandardPrinter());
  p.SetPrintMetaFile(s.PrintMetaFile());
  p.SetUseCustomBinCode(s.UseCustomBinCode());
  p.SetCustomBinCode(s.CustomBinCode());
  p.SetUseCustomPaperCode(s.UseCustomPaperCode());
  p.SetCustomPaperCode(s.CustomPaperCode());
  p.SetPrintQuality(s.PrintQuality());
  p.SetCollate(s.Collate());
  p.SetColorOption(s.ColorOption());
  p.SetExtendedDuplex(s.ExtendedDuplex());
  p.SetOnApplyPrinterSettings(OnApplyPrinterSettings);
  p.SetOnGetPrinterSettings(OnGetPrinterSettings);
  // Pages kept in the store are the report's own paper. A device that does
  // not list the paper (or no device at all) would otherwise lay the report
  // out on its default sheet, and a landscape page on a portrait one.
  if (p.Target() == bvtPageStore) {
    const int32_t w = RoundLen(fPage->Native().Width), l = RoundLen(fPage->Native().Length);
    if (p.PaperWidth() != w || p.PaperLength() != l) {
      p.SetPaperSize(TBVPaperSize::Default);
      const bool turned = p.Orientation() == poLandscape;
      p.SetCustomPaperWidth(turned ? l : w);
      p.SetCustomPaperLength(turned ? w : l);
    }
  }
}

void TCustomBrevia::Preview() {
  Application->ProcessMessages();
  if (fRun || (fBVPrinter && fBVPrinter->ShowingPreview())) return;
  MakePrinter();
  TBVPrinter& p = *fBVPrinter;
  p.SetTarget(bvtPageStore);
  p.SetPreviewReport(this);
  p.OnPrintSetup = [this](TObject*) { RunPrinterSetup(); };
  p.SetTitle(fReportTitle);
  if (OnPreview) p.OnPreview = OnPreview;
  ApplyPrinterSettings();
  p.Preview();
  {
    // A run that failed leaves no window behind: freeing its printer closes it.
    TScopeExit close([this] { fBVPrinter.reset(); });
    RunReport();
    close.Release();
  }
  if (fBVPrinter) fBVPrinter->SetKeepStoredPages(true);
  if (AfterPreview) AfterPreview(this);
  // Stopped from its still open window, the run keeps the pages it made; a
  // run cancelled otherwise (its window gone, the program ending) keeps nothing.
  const bool stoppedInWindow = fBVPrinter && fBVPrinter->ShowingPreview() && !Application->Terminated();
  if (fCancelRequested && !stoppedInWindow) {
    fBVPrinter.reset();
    return;
  }
  while (fBVPrinter && fBVPrinter->ShowingPreview() && !Application->Terminated()) Application->HandleMessage();
}

std::unique_ptr<TBVPrinter> TCustomBrevia::RenderToPageStore() {
  if (!MakePrinter()) return nullptr;
  fBVPrinter->SetTarget(bvtPageStore);
  fBVPrinter->SetTitle(fReportTitle);
  ApplyPrinterSettings();
  RunReport();
  fBVPrinter->SetKeepStoredPages(true);
  return std::move(fBVPrinter);
}

void TCustomBrevia::PrintOnRequest() {
  if (fRun) return;
  if (!fOutputFileName.empty()) {
    PrintToFile();
    return;
  }
  std::unique_ptr<TBVPrinter> previous = std::move(fBVPrinter);
  const HWND target = previous ? previous->NotifyTarget() : 0;
  std::unique_ptr<TBVProgressWindow> progress;
  // The progress window lets go of the device printer before it is freed.
  TScopeExit restore([&] {
    if (progress) {
      progress->Hide();
      progress->SetPrinter(nullptr);
    }
    fBVPrinter = std::move(previous);
    progress.reset();
  });
  MakePrinter();
  fBVPrinter->SetNotifyTarget(target);
  if (!fBVPrinter->PrinterAvailable()) return;
  fBVPrinter->SetTarget(bvtDevice);
  progress = MakeBVProgressWindow();
  if (progress) {
    progress->SetPrinter(fBVPrinter.get());
    if (fShowProgress) progress->Show();
    fBVPrinter->SetNotifyTarget(progress->Handle());
  }
  RunReport();
}

// The run goes into a page store of its own and out through the PDF export,
// so the file has the paper's true size whatever printer is selected.
void TCustomBrevia::PrintToFile() {
  std::unique_ptr<TBVPrinter> previous = std::move(fBVPrinter);
  TScopeExit restore([&] { fBVPrinter = std::move(previous); });
  MakePrinter();
  fBVPrinter->SetTarget(bvtPageStore);
  RunReport();
  if (fBVPrinter->Cancelled()) return;
  ExportPagesToPdf(*fBVPrinter->PageList(), fOutputFileName, fBVPrinter->FirstPage(), fBVPrinter->LastPage(),
                   fReportTitle);
  if (AfterPrint) AfterPrint(this);
}

void TCustomBrevia::RunPrinterSetup() {
  TPrinter& printer = *Printer();
  TBVPrintDialog dialog(nullptr);
  printer.SetPrinterIndex(fPrinterSettings->PrinterIndex());
  dialog.SetMinPage(0);
  dialog.SetMaxPage(9999);
  if (fBVPrinter && fBVPrinter->Status() == bvpReady) {
    dialog.SetMinPage(1);
    dialog.SetMaxPage(fBVPrinter->PageTotal());
    dialog.SetFromPage(1);
    dialog.SetToPage(dialog.MaxPage());
  }
  dialog.SetOptions(PrintDialogOption(poPageNums) | PrintDialogOption(poWarning));
  dialog.SetTitle("Printer setup");
  printer.SetOrientation(fPage->Orientation());
  // The dialog opens on the report's own paper, not the printer's default.
  const TBVPaperSize paper = fPage->PaperSize();
  const bool namedPaper = paper != TBVPaperSize::Custom && paper != TBVPaperSize::Default;
  if (namedPaper) {
    std::string device, driver, port;
    std::optional<TDeviceMode> dm;
    printer.GetPrinter(device, driver, port, dm);
    if (dm && !device.empty()) {
      dm->PaperSize = PaperSizeDeviceCode(paper);
      dm->Fields |= DM_PAPERSIZE;
      try {
        printer.SetPrinter(device, driver, port, &*dm);
      } catch (const EPrinter&) {
        // A printer that went away: the dialog says so itself.
      }
    }
  }
  dialog.SetCopies(fPrinterSettings->Copies());
  bool confirmed = false;
  try {
    confirmed = dialog.Execute();
  } catch (const EPrinter&) {
    // No dialog runner (a program without widgets) or no printer: as cancelled.
    confirmed = false;
  }
  if (!confirmed) {
    SetTag(1);
    return;
  }
  fPrinterSettings->SetCopies(dialog.Copies());
  fPrinterSettings->SetPrinterIndex(printer.PrinterIndex());
  fPage->SetOrientation(printer.Orientation());
  // Another named paper chosen is the report's paper from now on.
  if (namedPaper && dialog.PaperSize() > 0)
    if (std::optional<TBVPaperSize> chosen = PaperSizeFromDeviceCode(dialog.PaperSize());
        chosen && *chosen != TBVPaperSize::Custom && *chosen != TBVPaperSize::Default)
      fPage->SetPaperSize(*chosen);

  TBreviaPrinterSettings& last = *fLastSettings;
  last.SetCustomBinCode(dialog.OutputBin());
  last.SetExtendedDuplex(dialog.DuplexCode());
  last.SetPrintQuality(dialog.PrintQuality());
  last.SetCollate(dialog.Collate());
  last.SetColorOption(dialog.ColorOption());
  last.SetCopies(dialog.Copies());
  last.SetOrientation(printer.Orientation());
  last.SetFirstPage(dialog.FromPage());
  last.SetLastPage(dialog.ToPage());
  last.SetOutputBin(fPrinterSettings->OutputBin());
  int bin = dialog.OutputBin() > 255 ? dialog.OutputBin() - 256 : dialog.OutputBin();
  if (auto b = BinFromDeviceCode(bin)) last.SetOutputBin(*b);
  last.SetCustomPaperCode(dialog.PaperSize());
  last.SetPrinterIndex(printer.PrinterIndex());
  last.SetDuplex(dialog.Duplex());

  if (dialog.PrintRange() == prPageNums) {
    fPrinterSettings->SetFirstPage(dialog.FromPage());
    fPrinterSettings->SetLastPage(dialog.ToPage());
  } else {
    fPrinterSettings->SetFirstPage(0);
    fPrinterSettings->SetLastPage(0);
  }
  fOutputFileName = dialog.FileName();
  if (fBVPrinter) fBVPrinter->SetOutputFileName(dialog.FileName());
  SetTag(0);
}

void TCustomBrevia::CancelRun() {
  if (!fRun) return;
  fCancelRequested = true;
  if (fBVPrinter) fBVPrinter->Cancel();
}

void TCustomBrevia::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_BVPAGEAVAILABLE:
      // Page 1 would become the design surface's page image; nothing paints it here.
      if (m.WParamLo() == 1) Invalidate();
      break;
    case WM_BVPRINTREQUEST:
      PrintOnRequest();
      break;
    case WM_BVPREVIEWCLOSED:
      if (!fRun) {
        if (fBVPrinter) {
          if (fBVPrinter->ShowingPreview()) fBVPrinter->SetShowingPreview(false);
          fBVPrinter.reset();
        }
      } else {
        CancelRun();
      }
      break;
    default:
      break;
  }
}
