#pragma once
// The printer object: the installed printers with a selected one, its
// device-mode record, its resolution and unprintable margins, and a print
// job whose pages are drawn on a canvas at the device's resolution.
//
// A job is drawn into a PDF at the device's resolution and paper; EndDoc
// hands that file to the printer's device as one job (or keeps it as the
// output file when printing to a file).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <brevia/graphics/graphics.h>
#include <brevia/sysutils/errors.h>

enum TPrinterOrientation : uint8_t { poPortrait, poLandscape };

// Device-mode field bits: a bit is set when the device honours the field.
constexpr uint32_t DM_ORIENTATION = 0x00000001;
constexpr uint32_t DM_PAPERSIZE = 0x00000002;
constexpr uint32_t DM_PAPERLENGTH = 0x00000004;
constexpr uint32_t DM_PAPERWIDTH = 0x00000008;
constexpr uint32_t DM_COPIES = 0x00000100;
constexpr uint32_t DM_DEFAULTSOURCE = 0x00000200;
constexpr uint32_t DM_PRINTQUALITY = 0x00000400;
constexpr uint32_t DM_COLOR = 0x00000800;
constexpr uint32_t DM_DUPLEX = 0x00001000;
constexpr uint32_t DM_COLLATE = 0x00008000;

constexpr int DMORIENT_PORTRAIT = 1;
constexpr int DMORIENT_LANDSCAPE = 2;
constexpr int DMDUP_SIMPLEX = 1;
constexpr int DMDUP_VERTICAL = 2;    // flip on the long edge
constexpr int DMDUP_HORIZONTAL = 3;  // flip on the short edge
constexpr int DMCOLOR_MONOCHROME = 1;
constexpr int DMCOLOR_COLOR = 2;
constexpr int DMCOLLATE_FALSE = 0;
constexpr int DMCOLLATE_TRUE = 1;
constexpr int DMPAPER_USER = 256;
constexpr int DMBIN_UPPER = 1;
constexpr int DMBIN_LOWER = 2;
constexpr int DMBIN_MIDDLE = 3;
constexpr int DMBIN_MANUAL = 4;
constexpr int DMBIN_ENVELOPE = 5;
constexpr int DMBIN_ENVMANUAL = 6;
constexpr int DMBIN_AUTO = 7;
constexpr int DMBIN_TRACTOR = 8;
constexpr int DMBIN_SMALLFMT = 9;
constexpr int DMBIN_LARGEFMT = 10;
constexpr int DMBIN_LARGECAPACITY = 11;
constexpr int DMBIN_CASSETTE = 14;

// The device-mode record. Its fields, bits and codes (DM_*, DMPAPER_*,
// DMBIN_*) keep the numbering and conventions of the desktop platform whose
// report files and device-mode records this system reads, so that saved
// settings mean the same here: paper 9 is A4, 256 a user-defined size given
// by PaperWidth x PaperLength. Comments elsewhere say "the desktop platform"
// for the same thing.
struct TDeviceMode {
  std::string DeviceName;
  uint32_t Fields = 0;
  int Orientation = DMORIENT_PORTRAIT;
  int PaperSize = 0;
  int PaperLength = 0;  // 0.1 mm, portrait
  int PaperWidth = 0;   // 0.1 mm, portrait
  int Copies = 1;
  int DefaultSource = DMBIN_AUTO;
  int PrintQuality = 0;  // dots per inch when positive
  int Color = DMCOLOR_COLOR;
  int Duplex = DMDUP_SIMPLEX;
  int Collate = DMCOLLATE_FALSE;
  bool operator==(const TDeviceMode&) const = default;
};

// Where a page of the current paper lies, in device pixels.
struct TPageGeometry {
  int DpiX = 0;
  int DpiY = 0;
  int PhysicalWidth = 0;   // the whole sheet, orientation applied
  int PhysicalHeight = 0;
  int OffsetX = 0;  // unprintable left margin
  int OffsetY = 0;  // unprintable top margin
  int PageWidth = 0;  // printable area
  int PageHeight = 0;
};

// A printer raised an error: no printer, a job that could not be started or sent.
class EPrinter : public Exception {
 public:
  using Exception::Exception;
};

// One installed printer as the platform knows it.
class TPrintDevice {
 public:
  virtual ~TPrintDevice() = default;
  virtual std::string Name() const = 0;
  virtual std::string DriverName() const = 0;
  virtual std::string PortName() const = 0;
  virtual bool IsDefault() const = 0;
  // The device's own settings; Fields names what it honours.
  virtual TDeviceMode DefaultDeviceMode() const = 0;
  // Paper codes the device can print on; nullopt when it cannot tell.
  virtual std::optional<std::vector<int>> PaperCodes() const = 0;
  // Resolution and margins for the paper, orientation and quality of `dm`.
  virtual TPageGeometry Geometry(const TDeviceMode& dm) const = 0;
  // Sends a finished PDF as one job with the copies, collation, duplex, paper
  // and source of `dm`; throws EPrinter naming the printer and the reason.
  virtual void Submit(const std::string& pdfFile, const std::string& title, const TDeviceMode& dm) = 0;
};

using TPrintDeviceList = std::vector<std::shared_ptr<TPrintDevice>>;
// The installed printers: CUPS's queues unless a source is set. Tests set a
// source to run on printers of their own.
TPrintDeviceList InstalledPrinters();
void SetPrinterListSource(std::function<TPrintDeviceList()> source);

class QPdfWriter;
class QPainter;
class TQtCanvas;

class TPrinter {
 public:
  TPrinter();
  ~TPrinter();
  TPrinter(const TPrinter&) = delete;
  TPrinter& operator=(const TPrinter&) = delete;

  // Names of the installed printers, read afresh from the platform.
  std::vector<std::string> Printers();
  // The selected printer; reading it while -1 selects the default printer
  // (the first one when none is marked). -1 when no printer is installed.
  int PrinterIndex();
  // -1 selects the default printer; EPrinter for an index out of the list.
  void SetPrinterIndex(int index);

  std::string Title() const { return fTitle; }
  void SetTitle(const std::string& v) { fTitle = v; }
  // Print to file: EndDoc keeps the PDF under this name and sends nothing.
  std::string OutputFileName() const { return fOutputFileName; }
  void SetOutputFileName(const std::string& v) { fOutputFileName = v; }

  TPrinterOrientation Orientation();
  void SetOrientation(TPrinterOrientation v);
  int Copies();
  void SetCopies(int v);

  // The selected printer's names and a copy of its device-mode record;
  // nullopt for the record when no printer is installed.
  void GetPrinter(std::string& device, std::string& driver, std::string& port, std::optional<TDeviceMode>& devMode);
  // Selects the printer named `device` and takes `devMode` as its settings
  // (the printer's own settings when null).
  void SetPrinter(const std::string& device, const std::string& driver, const std::string& port,
                  const TDeviceMode* devMode);

  // Device capabilities for the current settings.
  TPageGeometry Geometry();
  int PageWidth() { return Geometry().PageWidth; }
  int PageHeight() { return Geometry().PageHeight; }
  std::optional<std::vector<int>> PaperCodes();

  void BeginDoc();
  void NewPage();
  void EndDoc();
  void Abort();
  bool Printing() const { return fPrinting; }
  bool Aborted() const { return fAborted; }
  int PageNumber() const { return fPageNumber; }
  // The current page's canvas; EPrinter outside a job.
  TCanvas& Canvas();

 private:
  std::shared_ptr<TPrintDevice> Device();
  void Refresh();
  void StartPage(bool first);
  void CloseJob();

  TPrintDeviceList fDevices;
  int fIndex = -1;
  std::shared_ptr<TPrintDevice> fSelected;
  std::optional<TDeviceMode> fDevMode;
  std::string fTitle;
  std::string fOutputFileName;
  bool fPrinting = false;
  bool fAborted = false;
  int fPageNumber = 0;
  std::string fJobFile;
  TDeviceMode fJobMode;
  std::unique_ptr<QPdfWriter> fWriter;
  std::unique_ptr<QPainter> fPainter;
  std::unique_ptr<TQtCanvas> fCanvas;
};

// The process's printer object.
TPrinter* Printer();
