/*
 * Lists printers from an installed list source, or from CUPS when none is set, and drives print
 * jobs through TPrinter. TPrinter keeps the device list, the selected device with its index, and
 * the selected device's device-mode record. Device() picks the default printer lazily. A job runs
 * BeginDoc, then drawing on Canvas with NewPage between pages, then EndDoc or Abort. BeginDoc
 * freezes the record as the job mode and spools pages into a temporary PDF through QPdfWriter and
 * QPainter. EndDoc renames that file to the output file or submits it to the device, and Abort
 * deletes it. While a job runs, changing the printer is refused and GetPrinter skips refreshing.
 */
#include <brevia/printing/printers.h>

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "platform/graphics/qtcanvas.h"
#include "platform/printing/cupsdevice.h"
#include "platform/sysutils/scopeexit.h"

namespace {

// Set by SetPrinterListSource. While it is empty, InstalledPrinters asks CUPS instead.
std::function<TPrintDeviceList()>& ListSource() {
  static std::function<TPrintDeviceList()> source;
  return source;
}

// A private file next to `near` (or in the temporary directory), so that
// the finished job can be renamed into place in one step.
std::string MakeJobFile(const std::string& near) {
  std::filesystem::path dir;
  // A bare file name such as "out.pdf" yields the current directory as its parent. An empty name
  // or an empty parent falls back to the temporary directory.
  if (!near.empty()) dir = std::filesystem::absolute(near).parent_path();
  if (dir.empty()) dir = std::filesystem::temp_directory_path();
  std::string pattern = (dir / "brevia-job-XXXXXX.pdf").string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  // mkstemps replaces the six X's and keeps the 4-character ".pdf" suffix, creating the file. The
  // descriptor is closed at once because QPdfWriter opens the file by name, and the file stays on
  // disk so its name remains taken.
  int fd = mkstemps(buf.data(), 4);
  if (fd < 0) throw EPrinter("Cannot create the print job file in " + dir.string());
  close(fd);
  return std::string(buf.data());
}

}  // namespace

TPrintDeviceList InstalledPrinters() {
  if (ListSource()) return ListSource()();
  return CupsPrinters();
}

void SetPrinterListSource(std::function<TPrintDeviceList()> source) { ListSource() = std::move(source); }

// Only fills the device list; nothing is selected until Device() or a setter runs.
TPrinter::TPrinter() { Refresh(); }

TPrinter::~TPrinter() {
  // A destructor must not throw, so any failure while discarding an unfinished job is swallowed.
  if (fPrinting) {
    try {
      Abort();
    } catch (...) {
    }
  }
}

// Reloads the device list. With no selection, only the list changes. When the selected printer is
// still listed, for example "Lab" moving from index 2 to 0, fIndex becomes 0 and fSelected points
// at the new entry, while fDevMode keeps the user's settings.
void TPrinter::Refresh() {
  fDevices = InstalledPrinters();
  if (!fSelected) return;
  // The selection follows its printer by name when the list changes.
  for (size_t i = 0; i < fDevices.size(); ++i)
    if (fDevices[i]->Name() == fSelected->Name()) {
      fIndex = static_cast<int>(i);
      fSelected = fDevices[i];
      return;
    }
  // The selected printer is gone, so the index, device and record are all cleared. The next
  // Device() call then falls back to the default printer.
  fIndex = -1;
  fSelected.reset();
  fDevMode.reset();
}

std::vector<std::string> TPrinter::Printers() {
  Refresh();
  std::vector<std::string> names;
  for (const auto& d : fDevices) names.push_back(d->Name());
  return names;
}

// Returns the current selection. Otherwise it picks the first device flagged default, or index 0
// when none is, and gives it a fresh default record named after it. The result is null only when
// the list is still empty after one refresh.
std::shared_ptr<TPrintDevice> TPrinter::Device() {
  if (fSelected) return fSelected;
  if (fDevices.empty()) Refresh();
  if (fDevices.empty()) return nullptr;
  size_t pick = 0;
  for (size_t i = 0; i < fDevices.size(); ++i)
    if (fDevices[i]->IsDefault()) {
      pick = i;
      break;
    }
  fIndex = static_cast<int>(pick);
  fSelected = fDevices[pick];
  fDevMode = fSelected->DefaultDeviceMode();
  fDevMode->DeviceName = fSelected->Name();
  return fSelected;
}

// Calls Device() first, so asking for the index can select the default printer as a side effect.
int TPrinter::PrinterIndex() {
  Device();
  return fSelected ? fIndex : -1;
}

void TPrinter::SetPrinterIndex(int index) {
  if (fPrinting) throw EPrinter("Cannot change the printer while printing");
  Refresh();
  // -1 means "the default printer": the selection is dropped and Device() picks it again from the
  // refreshed list.
  if (index == -1) {
    fSelected.reset();
    fDevMode.reset();
    Device();
    return;
  }
  if (index < 0 || index >= static_cast<int>(fDevices.size()))
    throw EPrinter("Printer index out of range: " + std::to_string(index));
  fIndex = index;
  fSelected = fDevices[static_cast<size_t>(index)];
  // Each explicit selection starts from the device's own defaults, so earlier orientation or
  // copies settings are not carried over.
  fDevMode = fSelected->DefaultDeviceMode();
  fDevMode->DeviceName = fSelected->Name();
}

TPrinterOrientation TPrinter::Orientation() {
  Device();
  return fDevMode && fDevMode->Orientation == DMORIENT_LANDSCAPE ? poLandscape : poPortrait;
}

void TPrinter::SetOrientation(TPrinterOrientation v) {
  if (!Device()) return;
  fDevMode->Orientation = v == poLandscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
}

int TPrinter::Copies() {
  Device();
  return fDevMode ? fDevMode->Copies : 1;
}

void TPrinter::SetCopies(int v) {
  if (!Device()) return;
  // Values below one are clamped, so 0 or -3 are stored as 1.
  fDevMode->Copies = v < 1 ? 1 : v;
}

// Fills all four outputs from the current selection, or clears all of them when there is no
// printer at all.
void TPrinter::GetPrinter(std::string& device, std::string& driver, std::string& port,
                          std::optional<TDeviceMode>& devMode) {
  // Printers come and go; the selection follows its printer by name.
  if (!fPrinting) Refresh();
  auto d = Device();
  if (!d) {
    device.clear();
    driver.clear();
    port.clear();
    devMode.reset();
    return;
  }
  device = d->Name();
  driver = d->DriverName();
  port = d->PortName();
  devMode = fDevMode;
}

// Matches the device by its exact name. A given record is copied, and its DeviceName is
// overwritten so it always names the chosen printer. Without a record, the device's defaults are
// used.
void TPrinter::SetPrinter(const std::string& device, const std::string& driver, const std::string& port,
                          const TDeviceMode* devMode) {
  if (fPrinting) throw EPrinter("Cannot change the printer while printing");
  Refresh();
  for (size_t i = 0; i < fDevices.size(); ++i) {
    if (fDevices[i]->Name() != device) continue;
    fIndex = static_cast<int>(i);
    fSelected = fDevices[i];
    fDevMode = devMode ? *devMode : fSelected->DefaultDeviceMode();
    fDevMode->DeviceName = device;
    return;
  }
  throw EPrinter("No such printer: \"" + device + "\"");
}

TPageGeometry TPrinter::Geometry() {
  auto d = Device();
  // With no printer, the result is a default-constructed geometry.
  if (!d) return {};
  return d->Geometry(*fDevMode);
}

std::optional<std::vector<int>> TPrinter::PaperCodes() {
  auto d = Device();
  if (!d) return std::nullopt;
  return d->PaperCodes();
}

// Uses fJobMode, not fDevMode, so settings changed during a job do not reach its pages. The first
// page is already open on the writer, so only later pages call newPage. The canvas is dropped
// before the painter's transform is reset and a new canvas is built on it.
void TPrinter::StartPage(bool first) {
  TPageGeometry g = fSelected->Geometry(fJobMode);
  if (!first) fWriter->newPage();
  fCanvas.reset();
  fPainter->resetTransform();
  // The canvas starts where the device starts printing, as a printer's does.
  fPainter->translate(g.OffsetX, g.OffsetY);
  // ++fPageNumber counts from 0, so the first page is number 1.
  fCanvas = std::make_unique<TQtCanvas>(*fPainter, g.DpiX);
  ++fPageNumber;
}

void TPrinter::BeginDoc() {
  if (fPrinting) throw EPrinter("Printing in progress");
  if (!Device()) throw EPrinter("There is no default printer currently selected");
  // Freezes the record for the whole job.
  fJobMode = *fDevMode;
  TPageGeometry g = fSelected->Geometry(fJobMode);
  // Checked before any file exists, so a device reporting zero size or resolution leaves nothing
  // behind.
  if (g.DpiX <= 0 || g.PhysicalWidth <= 0 || g.PhysicalHeight <= 0)
    throw EPrinter("Printer \"" + fSelected->Name() + "\" reports no usable page size or resolution");
  // The job file sits beside the output file when one is set, so EndDoc can finish with a single
  // rename.
  fJobFile = MakeJobFile(fOutputFileName);
  fWriter = std::make_unique<QPdfWriter>(QString::fromStdString(fJobFile));
  fWriter->setTitle(QString::fromStdString(fTitle));
  fWriter->setCreator(QStringLiteral("Brevia"));
  fWriter->setResolution(g.DpiX);
  fWriter->setPageLayout(
      QPageLayout(PageSizeOf(fJobMode),
                  fJobMode.Orientation == DMORIENT_LANDSCAPE ? QPageLayout::Landscape : QPageLayout::Portrait,
                  QMarginsF(0, 0, 0, 0)));
  fPainter = std::make_unique<QPainter>();
  // If the painter cannot start, the writer, the painter and the empty job file are all discarded
  // before throwing, and fPrinting stays false.
  if (!fPainter->begin(fWriter.get())) {
    fPainter.reset();
    fWriter.reset();
    std::remove(fJobFile.c_str());
    throw EPrinter("Cannot start a print job on \"" + fSelected->Name() + "\"");
  }
  fPrinting = true;
  fAborted = false;
  fPageNumber = 0;
  StartPage(true);
}

void TPrinter::NewPage() {
  if (!fPrinting) throw EPrinter("Printer is not printing");
  StartPage(false);
}

// The order matters. The canvas is built on the painter and goes first. The painter is ended
// before the writer is destroyed, so the PDF is complete on disk before it is renamed or
// submitted.
void TPrinter::CloseJob() {
  fCanvas.reset();
  if (fPainter && fPainter->isActive()) fPainter->end();
  fPainter.reset();
  fWriter.reset();
  fPrinting = false;
}

void TPrinter::EndDoc() {
  if (!fPrinting) throw EPrinter("Printer is not printing");
  CloseJob();
  // The name is moved out and fJobFile is cleared explicitly, because a moved-from string is not
  // guaranteed to be empty. Abort therefore never sees a stale name.
  std::string file = std::move(fJobFile);
  fJobFile.clear();
  // The spooled job goes whatever became of it, unless it became the output file.
  TScopeExit removeJob([&] { std::remove(file.c_str()); });
  try {
    if (!fOutputFileName.empty()) {
      // On success, Release keeps the renamed file. A filesystem_error becomes an EPrinter naming
      // the output file, and the spool file is still removed.
      std::filesystem::rename(file, fOutputFileName);
      removeJob.Release();
      return;
    }
    // Exceptions from Submit pass through unchanged, and the spooled file is removed either way.
    fSelected->Submit(file, fTitle, fJobMode);
  } catch (const std::filesystem::filesystem_error& e) {
    throw EPrinter("Cannot write \"" + fOutputFileName + "\": " + e.code().message());
  }
}

// Does nothing when no job runs. Otherwise it discards the pages drawn so far, deletes the spool
// file and records the abort in fAborted.
void TPrinter::Abort() {
  if (!fPrinting) return;
  CloseJob();
  std::remove(fJobFile.c_str());
  fJobFile.clear();
  fAborted = true;
}

// Only valid between BeginDoc and EndDoc or Abort.
TCanvas& TPrinter::Canvas() {
  if (!fCanvas) throw EPrinter("Printer is not printing");
  return *fCanvas;
}

TPrinter* Printer() {
  // Lives to the end of the process; never destroyed after Qt is gone.
  static TPrinter* global = new TPrinter();
  return global;
}
