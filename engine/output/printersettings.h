#pragma once
// Printer settings in three layers: TBVPrinterSettings / TBreviaPrinterSettings
// hold what a report asks for and are saved with it; TPrinterSettings is the
// bridge to the device, reading its device-mode record and writing the
// requested configuration back before a device job.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/output/papers.h"
#include "platform/component/persistent.h"
#include "platform/printing/printers.h"

// Sender is the TPrinterSettings object; a handler may change the record.
using TBVPrinterEvent = std::function<void(TObject* Sender, bool& Cancel, TDeviceMode* DevMode)>;

class TBVPrinterSettings : public TPersistent {
  BV_DECLARE_CLASS(TBVPrinterSettings)
 public:
  TBVPrinterSettings() = default;

  int Copies() const { return fCopies; }
  void SetCopies(int v) { fCopies = v; }
  bool Duplex() const { return fDuplex; }
  void SetDuplex(bool v) { fDuplex = v; }
  TPrinterOrientation Orientation() const { return fOrientation; }
  void SetOrientation(TPrinterOrientation v) { fOrientation = v; }
  TBVBin OutputBin() const { return fOutputBin; }
  void SetOutputBin(TBVBin v) { fOutputBin = v; }
  TBVPaperSize PaperSize() const { return fPaperSize; }
  void SetPaperSize(TBVPaperSize v) { fPaperSize = v; }
  int PrinterIndex() const { return fPrinterIndex; }
  void SetPrinterIndex(int v) { fPrinterIndex = v; }
  const std::string& Title() const { return fTitle; }
  void SetTitle(const std::string& v) { fTitle = v; }
  int FirstPage() const { return fFirstPage; }
  void SetFirstPage(int v) { fFirstPage = v; }
  int LastPage() const { return fLastPage; }
  void SetLastPage(int v) { fLastPage = v; }
  bool UseStandardprinter() const { return fUseStandardprinter; }
  void SetUseStandardprinter(bool v) { fUseStandardprinter = v; }
  // Raw device duplex code; 0 leaves it to Duplex.
  int ExtendedDuplex() const { return fExtendedDuplex; }
  void SetExtendedDuplex(int v) { fExtendedDuplex = v; }
  // Bytes of pages kept in memory before the page store moves to a file.
  int MemoryLimit() const { return fMemoryLimit; }
  void SetMemoryLimit(int v) { fMemoryLimit = v; }
  int PrintQuality() const { return fPrintQuality; }
  void SetPrintQuality(int v) { fPrintQuality = v; }
  int Collate() const { return fCollate; }
  void SetCollate(int v) { fCollate = v; }
  int ColorOption() const { return fColorOption; }
  void SetColorOption(int v) { fColorOption = v; }
  bool UseCustomBinCode() const { return fUseCustomBinCode; }
  void SetUseCustomBinCode(bool v) { fUseCustomBinCode = v; }
  int CustomBinCode() const { return fCustomBinCode; }
  void SetCustomBinCode(int v) { fCustomBinCode = v; }
  bool UseCustomPaperCode() const { return fUseCustomPaperCode; }
  void SetUseCustomPaperCode(bool v) { fUseCustomPaperCode = v; }
  int CustomPaperCode() const { return fCustomPaperCode; }
  void SetCustomPaperCode(int v) { fCustomPaperCode = v; }
  bool PrintMetaFile() const { return fPrintMetaFile; }
  void SetPrintMetaFile(bool v) { fPrintMetaFile = v; }

  void Assign(const TPersistent& source) override;

 private:
  int fCopies = 1;
  bool fDuplex = false;
  TPrinterOrientation fOrientation = poPortrait;
  TBVBin fOutputBin = TBVBin::Auto;
  TBVPaperSize fPaperSize = TBVPaperSize::Letter;
  int fPrinterIndex = -1;
  std::string fTitle;
  int fFirstPage = 0;
  int fLastPage = 0;
  bool fUseStandardprinter = false;
  int fExtendedDuplex = 0;
  int fMemoryLimit = 250000;
  int fPrintQuality = 0;
  int fCollate = 0;
  int fColorOption = 0;
  bool fUseCustomBinCode = false;
  int fCustomBinCode = 0;
  bool fUseCustomPaperCode = false;
  int fCustomPaperCode = 0;
  bool fPrintMetaFile = false;
};

// The report's PrinterSettings; publishes PrintMetaFile besides.
class TBreviaPrinterSettings : public TBVPrinterSettings {
  BV_DECLARE_CLASS(TBreviaPrinterSettings)
};

class TPrinterSettings : public TObject {
 public:
  TPrinterSettings() { fPaperSupported.fill(false); }

  // Not owned. Reads the device when there is one and a printer is installed.
  TPrinter* Printer() const { return fPrinter; }
  void SetPrinter(TPrinter* p);
  // Takes the device's current configuration (orientation excepted).
  void ReadFromDevice();
  // Writes the requested configuration into the device's record.
  void ApplySettings();

  const std::string& DeviceName() const { return fDevice; }
  const std::string& DriverName() const { return fDriver; }
  const std::string& PortName() const { return fPort; }
  // The device honours the device-mode field `bit` (DM_COPIES …).
  bool Supports(uint32_t bit) const;
  bool PaperSupported(TBVPaperSize p) const { return fPaperSupported[static_cast<size_t>(p)]; }

  // Guarded setters: each stores its value only when the device honours the
  // field and says whether it did.
  bool RequestCopies(int v);
  bool RequestOrientation(TPrinterOrientation v);
  bool RequestDuplex(bool v);
  bool RequestOutputBin(TBVBin v);
  // Default is always accepted; another size only when the device lists it.
  bool RequestPaperSize(TBVPaperSize v);
  // Portrait size in 0.1 mm for Default and Custom.
  void RequestPaperWidth(int v) { fPaperWidth = v; }
  void RequestPaperLength(int v) { fPaperLength = v; }

  int Copies() const { return fCopies; }
  bool Duplex() const { return fDuplex; }
  TPrinterOrientation Orientation() const { return fOrientation; }
  TBVBin OutputBin() const { return fOutputBin; }
  TBVPaperSize PaperSize() const { return fPaperSize; }
  // Portrait extent in 0.1 mm: the table's for a named size, else the stored one.
  int PaperWidth() const;
  int PaperLength() const;
  int PixelsPerX() const { return fPixelsPerX; }
  int PixelsPerY() const { return fPixelsPerY; }
  // The device's unprintable margins, 0.1 mm.
  int LeftOffset() const { return fLeftOffset; }
  int TopOffset() const { return fTopOffset; }

  int ExtendedDuplex() const { return fExtendedDuplex; }
  void SetExtendedDuplex(int v) { fExtendedDuplex = v; }
  int PrintQuality() const { return fPrintQuality; }
  void SetPrintQuality(int v) { fPrintQuality = v; }
  int Collate() const { return fCollate; }
  void SetCollate(int v) { fCollate = v; }
  int ColorOption() const { return fColorOption; }
  void SetColorOption(int v) { fColorOption = v; }
  bool UseCustomBinCode() const { return fUseCustomBinCode; }
  void SetUseCustomBinCode(bool v) { fUseCustomBinCode = v; }
  int CustomBinCode() const { return fCustomBinCode; }
  void SetCustomBinCode(int v) { fCustomBinCode = v; }
  bool UseCustomPaperCode() const { return fUseCustomPaperCode; }
  void SetUseCustomPaperCode(bool v) { fUseCustomPaperCode = v; }
  int CustomPaperCode() const { return fCustomPaperCode; }
  void SetCustomPaperCode(int v) { fCustomPaperCode = v; }
  bool PrintMetaFile() const { return fPrintMetaFile; }
  void SetPrintMetaFile(bool v) { fPrintMetaFile = v; }
  bool UseStandardPrinter() const { return fUseStandardPrinter; }
  void SetUseStandardPrinter(bool v) { fUseStandardPrinter = v; }
  int MemoryLimit() const { return fMemoryLimit; }
  void SetMemoryLimit(int v) { fMemoryLimit = v; }

  TBVPrinterEvent OnGetPrinterSettings;
  TBVPrinterEvent OnApplyPrinterSettings;

 private:
  TPrinter* fPrinter = nullptr;
  std::string fDevice, fDriver, fPort;
  uint32_t fFields = 0;  // of the record last obtained from the device
  bool fHaveDevMode = false;
  std::array<bool, kPaperSizeCount> fPaperSupported{};

  int fCopies = 1;
  bool fDuplex = false;
  int fExtendedDuplex = 0;
  TPrinterOrientation fOrientation = poPortrait;
  TBVBin fOutputBin = TBVBin::Auto;
  TBVPaperSize fPaperSize = TBVPaperSize::A4;
  int fPrintQuality = 0;
  int fCollate = 0;
  int fColorOption = 0;
  bool fUseCustomBinCode = false;
  int fCustomBinCode = 0;
  bool fUseCustomPaperCode = false;
  int fCustomPaperCode = 0;
  bool fPrintMetaFile = false;
  bool fUseStandardPrinter = false;
  int fMemoryLimit = 250000;
  int fPaperWidth = 0;   // 0.1 mm
  int fPaperLength = 0;  // 0.1 mm
  int fPixelsPerX = 0;
  int fPixelsPerY = 0;
  int fLeftOffset = 0;
  int fTopOffset = 0;
};

// Publishes the printer settings' properties for streaming; call once at start-up.
void RegisterPrinterSettingsClasses();
