#include "engine/preview/printdialogrunner.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include "platform/printing/printdialog.h"

namespace {

bool RunQtPrintDialog(TPrintDialogRequest& r) {
  QPrinterInfo info = r.Device.empty() ? QPrinterInfo::defaultPrinter()
                                       : QPrinterInfo::printerInfo(QString::fromStdString(r.Device));
  QPrinter printer(info, QPrinter::HighResolution);
  if (r.DevMode) {
    const TDeviceMode& dm = *r.DevMode;
    printer.setPageOrientation(dm.Orientation == DMORIENT_LANDSCAPE ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer.setDuplex(dm.Duplex == DMDUP_VERTICAL     ? QPrinter::DuplexLongSide
                      : dm.Duplex == DMDUP_HORIZONTAL ? QPrinter::DuplexShortSide
                                                      : QPrinter::DuplexNone);
  }
  printer.setCopyCount(std::max(1, r.Copies));
  printer.setCollateCopies(r.Collate);
  if (r.PrintToFile && !r.FileName.empty()) printer.setOutputFileName(QString::fromStdString(r.FileName));

  QPrintDialog dialog(&printer);
  QAbstractPrintDialog::PrintDialogOptions opts = QAbstractPrintDialog::PrintShowPageSize;
  if (r.Options & PrintDialogOption(poPageNums)) opts |= QAbstractPrintDialog::PrintPageRange;
  if (r.Options & PrintDialogOption(poSelection)) opts |= QAbstractPrintDialog::PrintSelection;
  if (!(r.Options & PrintDialogOption(poDisablePrintToFile))) opts |= QAbstractPrintDialog::PrintToFile;
  opts |= QAbstractPrintDialog::PrintCollateCopies;
  dialog.setOptions(opts);
  if (r.MaxPage >= r.MinPage && r.MaxPage > 0) dialog.setMinMax(std::max(1, r.MinPage), r.MaxPage);
  if (r.PrintRange == prPageNums && r.FromPage > 0) {
    dialog.setPrintRange(QAbstractPrintDialog::PageRange);
    printer.setFromTo(r.FromPage, std::max(r.FromPage, r.ToPage));
  }
  if (r.OnShow) r.OnShow();
  const bool ok = dialog.exec() == QDialog::Accepted;
  if (r.OnClose) r.OnClose();
  if (!ok) return false;

  r.Device = printer.printerName().toStdString();
  switch (dialog.printRange()) {
    case QAbstractPrintDialog::PageRange:
      r.PrintRange = prPageNums;
      r.FromPage = printer.fromPage();
      r.ToPage = printer.toPage();
      break;
    case QAbstractPrintDialog::Selection:
      r.PrintRange = prSelection;
      break;
    default:
      r.PrintRange = prAllPages;
      break;
  }
  r.Copies = printer.copyCount();
  r.Collate = printer.collateCopies();
  r.PrintToFile = !printer.outputFileName().isEmpty();
  r.FileName = printer.outputFileName().toStdString();
  TDeviceMode dm = r.DevMode.value_or(TDeviceMode{});
  dm.DeviceName = r.Device;
  dm.Orientation = printer.pageLayout().orientation() == QPageLayout::Landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  dm.Copies = r.Copies;
  dm.Collate = r.Collate ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
  dm.Duplex = printer.duplex() == QPrinter::DuplexLongSide    ? DMDUP_VERTICAL
              : printer.duplex() == QPrinter::DuplexShortSide ? DMDUP_HORIZONTAL
                                                              : DMDUP_SIMPLEX;
  dm.Fields |= DM_ORIENTATION | DM_COPIES | DM_COLLATE | DM_DUPLEX;
  r.DevMode = dm;
  return true;
}

}  // namespace

void RegisterQtPrintDialog() { SetPrintDialogRunner(RunQtPrintDialog); }
