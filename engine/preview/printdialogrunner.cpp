/*
 * Carries a platform print-dialog request through Qt's QPrintDialog and back. RunQtPrintDialog
 * builds a QPrinter from the request's device and device-mode record and shows the dialog. Only
 * when it is accepted does it write printer, range, copies, collation, output file and a refreshed
 * record into the request. DeviceModeToPrinter and PrinterToDeviceMode translate paper,
 * orientation, colour, duplex and paper source in each direction, with QtSource and DeviceBin
 * mapping the bins. TPageRangeDefault seeds the range boxes once the dialog first shows.
 */
#include "engine/preview/printdialogrunner.h"

#include <QEvent>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSpinBox>

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/printing/printdialog.h"

namespace {

// Paper sources: the device-mode bins 1 to 11 are Qt's in the same order;
// the cassette and form source sit further along.
std::optional<QPrinter::PaperSource> QtSource(int bin) {
  // Bins 1 to 11 map to Qt's sources counted from 0, so bin 1 becomes QPrinter::OnlyOne; a bin Qt
  // has no name for gives nullopt, and callers then leave the source alone.
  if (bin >= DMBIN_UPPER && bin <= DMBIN_LARGECAPACITY) return QPrinter::PaperSource(bin - 1);
  if (bin == DMBIN_CASSETTE) return QPrinter::Cassette;
  if (bin == DMBIN_CASSETTE + 1) return QPrinter::FormSource;
  return std::nullopt;
}

std::optional<int> DeviceBin(QPrinter::PaperSource s) {
  // For every bin QtSource accepts, DeviceBin applied to its result gives the same bin back.
  if (s >= QPrinter::OnlyOne && s <= QPrinter::LargeCapacity) return int(s) + 1;
  if (s == QPrinter::Cassette) return DMBIN_CASSETTE;
  if (s == QPrinter::FormSource) return DMBIN_CASSETTE + 1;
  return std::nullopt;
}

// Qt fills the dialog's range boxes only when it opens on a range; otherwise
// both stand at the lowest page ("1 to 1"). They are set once it shows, so
// that a person switching to a range starts from the whole report.
class TPageRangeDefault : public QObject {
 public:
  // Parented to the dialog, so it is deleted with it; it filters the dialog's own events.
  TPageRangeDefault(QPrintDialog& dialog, int from, int to) : QObject(&dialog), fFrom(from), fTo(to) {
    dialog.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      // It is removed on the first Show, so later edits by the user are never reset; if either box
      // is not found, nothing is set.
      watched->removeEventFilter(this);
      auto* from = watched->findChild<QSpinBox*>(QStringLiteral("from"));
      auto* to = watched->findChild<QSpinBox*>(QStringLiteral("to"));
      if (from && to) {
        from->setValue(fFrom);
        to->setValue(fTo);
      }
    }
    return false;
  }

 private:
  int fFrom, fTo;
};

bool RunQtPrintDialog(TPrintDialogRequest& r) {
  QPrinterInfo info = r.Device.empty() ? QPrinterInfo::defaultPrinter()
                                       : QPrinterInfo::printerInfo(QString::fromStdString(r.Device));
  QPrinter printer(info, QPrinter::HighResolution);
  if (r.DevMode) DeviceModeToPrinter(*r.DevMode, printer);
  printer.setCopyCount(std::max(1, r.Copies));
  printer.setCollateCopies(r.Collate);
  if (r.PrintToFile && !r.FileName.empty()) printer.setOutputFileName(QString::fromStdString(r.FileName));

  QPrintDialog dialog(&printer);
  if (!r.Title.empty()) dialog.setWindowTitle(QString::fromStdString(r.Title));
  QAbstractPrintDialog::PrintDialogOptions opts = QAbstractPrintDialog::PrintShowPageSize;
  if (r.Options & PrintDialogOption(poPageNums)) opts |= QAbstractPrintDialog::PrintPageRange;
  if (r.Options & PrintDialogOption(poSelection)) opts |= QAbstractPrintDialog::PrintSelection;
  if (!(r.Options & PrintDialogOption(poDisablePrintToFile))) opts |= QAbstractPrintDialog::PrintToFile;
  opts |= QAbstractPrintDialog::PrintCollateCopies;
  dialog.setOptions(opts);
  // Limits are set only when MaxPage is positive and not below MinPage. With MinPage 0, MaxPage 12
  // and both From and To at 0, the limits are 1 to 12 and the boxes start at 1 and 12.
  if (r.MaxPage >= r.MinPage && r.MaxPage > 0) {
    const int first = std::max(1, r.MinPage);
    dialog.setMinMax(first, std::max(first, r.MaxPage));
    const int from = std::clamp(r.FromPage > 0 ? r.FromPage : first, first, std::max(first, r.MaxPage));
    const int to = std::clamp(r.ToPage >= from ? r.ToPage : r.MaxPage, from, std::max(from, r.MaxPage));
    new TPageRangeDefault(dialog, from, to);
  }
  // A request already on a page range opens the dialog on it; To is raised to From when it is
  // lower.
  if (r.PrintRange == prPageNums && r.FromPage > 0) {
    dialog.setPrintRange(QAbstractPrintDialog::PageRange);
    printer.setFromTo(r.FromPage, std::max(r.FromPage, r.ToPage));
  }
  // OnShow and OnClose bracket the modal run whether or not the dialog is accepted.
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
  // Starts from the request's record, or an empty one, so fields the dialog does not show keep
  // their values; copies and collation are then written and flagged on top.
  TDeviceMode dm = r.DevMode.value_or(TDeviceMode{});
  dm.DeviceName = r.Device;
  PrinterToDeviceMode(printer, dm);
  dm.Copies = r.Copies;
  dm.Collate = r.Collate ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
  dm.Fields |= DM_COPIES | DM_COLLATE;
  r.DevMode = dm;
  return true;
}

}  // namespace

void RegisterQtPrintDialog() { SetPrintDialogRunner(RunQtPrintDialog); }

void DeviceModeToPrinter(const TDeviceMode& dm, QPrinter& printer) {
  // A positive paper code other than DMPAPER_USER is looked up as a Windows paper id. An unknown
  // code also yields Custom, and then the width and length, in tenths of a millimetre, make an
  // exact size: 2100 by 2970 becomes 210 by 297 mm.
  const QPageSize::PageSizeId id =
      dm.PaperSize > 0 && dm.PaperSize != DMPAPER_USER ? QPageSize::id(dm.PaperSize) : QPageSize::Custom;
  // Without a known id or a positive width and length, the printer keeps its current page size.
  if (id != QPageSize::Custom)
    printer.setPageSize(QPageSize(id));
  else if (dm.PaperWidth > 0 && dm.PaperLength > 0)
    printer.setPageSize(QPageSize(QSizeF(dm.PaperWidth / 10.0, dm.PaperLength / 10.0), QPageSize::Millimeter,
                                  QString(), QPageSize::ExactMatch));
  printer.setPageOrientation(dm.Orientation == DMORIENT_LANDSCAPE ? QPageLayout::Landscape : QPageLayout::Portrait);
  printer.setColorMode(dm.Color == DMCOLOR_MONOCHROME ? QPrinter::GrayScale : QPrinter::Color);
  // Only DMDUP_VERTICAL and DMDUP_HORIZONTAL choose two-sided printing; any other value prints
  // one-sided.
  printer.setDuplex(dm.Duplex == DMDUP_VERTICAL     ? QPrinter::DuplexLongSide
                    : dm.Duplex == DMDUP_HORIZONTAL ? QPrinter::DuplexShortSide
                                                    : QPrinter::DuplexNone);
  if (std::optional<QPrinter::PaperSource> source = QtSource(dm.DefaultSource)) printer.setPaperSource(*source);
}

void PrinterToDeviceMode(const QPrinter& printer, TDeviceMode& dm) {
  const QPageSize size = printer.pageLayout().pageSize();
  if (size.isValid()) {
    // A size defined in millimetres is taken as it is, and others are converted; lround then gives
    // tenths, so 210 mm becomes 2100.
    const QSizeF mm = size.definitionUnits() == QPageSize::Millimeter ? size.definitionSize()
                                                                       : size.size(QPageSize::Millimeter);
    dm.PaperSize = size.id() == QPageSize::Custom ? DMPAPER_USER : size.windowsId();
    dm.PaperWidth = static_cast<int>(std::lround(mm.width() * 10));
    dm.PaperLength = static_cast<int>(std::lround(mm.height() * 10));
    dm.Fields |= DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH;
  }
  dm.Orientation =
      printer.pageLayout().orientation() == QPageLayout::Landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  dm.Color = printer.colorMode() == QPrinter::GrayScale ? DMCOLOR_MONOCHROME : DMCOLOR_COLOR;
  switch (printer.duplex()) {
    case QPrinter::DuplexLongSide:
      dm.Duplex = DMDUP_VERTICAL;
      break;
    case QPrinter::DuplexShortSide:
      dm.Duplex = DMDUP_HORIZONTAL;
      break;
    case QPrinter::DuplexNone:
      dm.Duplex = DMDUP_SIMPLEX;
      break;
    case QPrinter::DuplexAuto:  // the device's own choice: the record keeps its
      break;
  }
  // DM_DUPLEX is flagged even for DuplexAuto, where the record keeps its earlier duplex value.
  dm.Fields |= DM_ORIENTATION | DM_COLOR | DM_DUPLEX;
  // A device's own source that Qt has no name for cannot have been changed
  // in the dialog; it stays.
  if (QtSource(dm.DefaultSource))
    if (std::optional<int> bin = DeviceBin(printer.paperSource())) {
      dm.DefaultSource = *bin;
      dm.Fields |= DM_DEFAULTSOURCE;
    }
}
