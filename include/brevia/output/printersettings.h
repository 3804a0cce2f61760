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

#include <brevia/output/papers.h>
#include <brevia/component/persistent.h>
#include <brevia/printing/printers.h>

// Sender is the TPrinterSettings object; a handler may change the record.
using TBVPrinterEvent = std::function<void(TObject* Sender, bool& Cancel, TDeviceMode* DevMode)>;

// The options that every layer carries as plain values: the report's saved
// settings, the device bridge and the printer.
struct TPrinterOptionValues {
  int ExtendedDuplex = 0;
  int MemoryLimit = 250000;
  int PrintQuality = 0;
  int Collate = 0;
  int ColorOption = 0;
  bool UseCustomBinCode = false;
  int CustomBinCode = 0;
  bool UseCustomPaperCode = false;
  int CustomPaperCode = 0;
  bool PrintMetaFile = false;
  bool UseStandardPrinter = false;
};

// The accessors of those options, written once for all three layers. `Owner`
// says where the values live through OptionValues(): the settings classes
// hold their own, the printer reaches into its device bridge.
template <class Owner>
class TPrinterOptions {
 public:
  // Raw device duplex code; 0 leaves it to Duplex.
  int ExtendedDuplex() const { return Values().ExtendedDuplex; }
  void SetExtendedDuplex(int v) { Values().ExtendedDuplex = v; }
  // Bytes of pages kept in memory before the page store moves to a file.
  int MemoryLimit() const { return Values().MemoryLimit; }
  void SetMemoryLimit(int v) { Values().MemoryLimit = v; }
  int PrintQuality() const { return Values().PrintQuality; }
  void SetPrintQuality(int v) { Values().PrintQuality = v; }
  int Collate() const { return Values().Collate; }
  void SetCollate(int v) { Values().Collate = v; }
  int ColorOption() const { return Values().ColorOption; }
  void SetColorOption(int v) { Values().ColorOption = v; }
  bool UseCustomBinCode() const { return Values().UseCustomBinCode; }
  void SetUseCustomBinCode(bool v) { Values().UseCustomBinCode = v; }
  int CustomBinCode() const { return Values().CustomBinCode; }
  void SetCustomBinCode(int v) { Values().CustomBinCode = v; }
  bool UseCustomPaperCode() const { return Values().UseCustomPaperCode; }
  void SetUseCustomPaperCode(bool v) { Values().UseCustomPaperCode = v; }
  int CustomPaperCode() const { return Values().CustomPaperCode; }
  void SetCustomPaperCode(int v) { Values().CustomPaperCode = v; }
  bool PrintMetaFile() const { return Values().PrintMetaFile; }
  void SetPrintMetaFile(bool v) { Values().PrintMetaFile = v; }
  bool UseStandardPrinter() const { return Values().UseStandardPrinter; }
  void SetUseStandardPrinter(bool v) { Values().UseStandardPrinter = v; }

 private:
  TPrinterOptionValues& Values() { return static_cast<Owner*>(this)->OptionValues(); }
  const TPrinterOptionValues& Values() const { return static_cast<const Owner*>(this)->OptionValues(); }
};

class TBVPrinterSettings : public TPersistent, public TPrinterOptions<TBVPrinterSettings> {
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
  // UseStandardPrinter under the property's streamed spelling.

  TPrinterOptionValues& OptionValues() { return fOptions; }
  const TPrinterOptionValues& OptionValues() const { return fOptions; }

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
  TPrinterOptionValues fOptions;
};

// The report's PrinterSettings; publishes PrintMetaFile besides.
class TBreviaPrinterSettings : public TBVPrinterSettings {
  BV_DECLARE_CLASS(TBreviaPrinterSettings)
};

class TPrinterSettings : public TObject, public TPrinterOptions<TPrinterSettings> {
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

  TPrinterOptionValues& OptionValues() { return fOptions; }
  const TPrinterOptionValues& OptionValues() const { return fOptions; }

  TBVPrinterEvent OnGetPrinterSettings;
  TBVPrinterEvent OnApplyPrinterSettings;

 private:
  TPrinter* fPrinter = nullptr;
  std::string fDevice, fDriver, fPort;
  uint32_t fFields = 0;  // of the record last obtained from the device
  bool fHaveDevMode = false;
  std::array<bool, kPaperSizeCount> fPaperSupported{};

  TPrinterOptionValues fOptions;
  int fCopies = 1;
  bool fDuplex = false;
  TPrinterOrientation fOrientation = poPortrait;
  TBVBin fOutputBin = TBVBin::Auto;
  TBVPaperSize fPaperSize = TBVPaperSize::A4;
  int fPaperWidth = 0;   // 0.1 mm
  int fPaperLength = 0;  // 0.1 mm
  int fPixelsPerX = 0;
  int fPixelsPerY = 0;
  int fLeftOffset = 0;
  int fTopOffset = 0;
};

// Publishes the printer settings' properties for streaming; call once at start-up.
void RegisterPrinterSettingsClasses();
