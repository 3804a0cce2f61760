/*
 * Keeps the report's printer options and moves them to and from a printer's device mode.
 * TBVPrinterSettings is the published, persisted form; TPrinterSettings binds to a TPrinter, where
 * ReadFromDevice fills its fields from the device mode and page geometry and ApplySettings writes
 * them back. Requests for copies, orientation, duplex and bin succeed only once a read device mode
 * flags that field, so SetPrinter or ReadFromDevice comes first.
 */
#include <brevia/output/printersettings.h>

#include <cmath>

#include <brevia/app/application.h>
#include <brevia/sysutils/units.h>

namespace {
// Halves go to the even neighbour.
int Round(long double v) { return static_cast<int>(std::nearbyint(v)); }
}  // namespace

BV_IMPLEMENT_CLASS(TBVPrinterSettings, TPersistent)
BV_IMPLEMENT_CLASS(TBreviaPrinterSettings, TBVPrinterSettings)

void TBVPrinterSettings::Assign(const TPersistent& source) {
  // Another kind of source goes to the base class; from a TBVPrinterSettings only the fields below
  // are copied.
  const auto* s = dynamic_cast<const TBVPrinterSettings*>(&source);
  if (!s) {
    TPersistent::Assign(source);
    return;
  }
  fCopies = s->fCopies;
  fDuplex = s->fDuplex;
  fOrientation = s->fOrientation;
  fOutputBin = s->fOutputBin;
  fPaperSize = s->fPaperSize;
  fPrinterIndex = s->fPrinterIndex;
  fTitle = s->fTitle;
  fFirstPage = s->fFirstPage;
  fLastPage = s->fLastPage;
  fOptions = s->fOptions;
}

void RegisterPrinterSettingsClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  using S = TBVPrinterSettings;
  TClassInfo& c = S::StaticClassInfo();
  // Written always, except MemoryLimit, which has a stored default.
  const std::nullopt_t always = std::nullopt;
  c.Int("Copies", &S::Copies, &S::SetCopies, always);
  c.Bool("Duplex", &S::Duplex, &S::SetDuplex, always);
  // Its values are the bin stream names in TBVBin order.
  c.Enum("OutputBin", BinStreamNames(), &S::OutputBin, &S::SetOutputBin);
  c.Int("FirstPage", &S::FirstPage, &S::SetFirstPage, always);
  c.Int("LastPage", &S::LastPage, &S::SetLastPage, always);
  c.Bool("UseStandardprinter", &S::UseStandardPrinter, &S::SetUseStandardPrinter, always);
  c.Int("ExtendedDuplex", &S::ExtendedDuplex, &S::SetExtendedDuplex, always);
  c.Int("MemoryLimit", &S::MemoryLimit, &S::SetMemoryLimit, 250000);
  c.Int("PrintQuality", &S::PrintQuality, &S::SetPrintQuality, always);
  c.Int("Collate", &S::Collate, &S::SetCollate, always);
  c.Int("ColorOption", &S::ColorOption, &S::SetColorOption, always);
  c.Bool("UseCustomBinCode", &S::UseCustomBinCode, &S::SetUseCustomBinCode, always);
  c.Int("CustomBinCode", &S::CustomBinCode, &S::SetCustomBinCode, always);
  c.Bool("UseCustomPaperCode", &S::UseCustomPaperCode, &S::SetUseCustomPaperCode, always);
  c.Int("CustomPaperCode", &S::CustomPaperCode, &S::SetCustomPaperCode, always);
  // Published only on TBreviaPrinterSettings, with the base class's accessors.
  TBreviaPrinterSettings::StaticClassInfo().Bool("PrintMetaFile", &S::PrintMetaFile, &S::SetPrintMetaFile, always);
}

// ---------------------------------------------------------------------------

void TPrinterSettings::SetPrinter(TPrinter* p) {
  fPrinter = p;
  // The device is read only when the printer lists any printers.
  if (p && !p->Printers().empty()) ReadFromDevice();
}

bool TPrinterSettings::Supports(uint32_t bit) const { return fPrinter && fHaveDevMode && (fFields & bit) != 0; }

void TPrinterSettings::ReadFromDevice() {
  if (!fPrinter) return;
  Application->ProcessMessages();
  std::optional<TDeviceMode> dm;
  fPrinter->GetPrinter(fDevice, fDriver, fPort, dm);
  fHaveDevMode = dm.has_value();
  // Field flags are kept even if the handler cancels, so Supports follows the new device while the
  // other values stay.
  fFields = dm ? dm->Fields : 0;
  if (!dm) return;
  bool cancel = false;
  if (OnGetPrinterSettings) OnGetPrinterSettings(this, cancel, &*dm);
  if (cancel) return;

  TPageGeometry g = fPrinter->Geometry();
  fPixelsPerX = g.DpiX;
  fPixelsPerY = g.DpiY;
  // Unflagged values fall back: copies to 1, bin to First, paper to Default; an unknown bin code
  // such as 12 also gives First, while 14 gives Cassette.
  fCopies = Supports(DM_COPIES) ? dm->Copies : 1;
  fOutputBin = Supports(DM_DEFAULTSOURCE) ? BinFromDeviceCode(dm->DefaultSource).value_or(TBVBin::First) : TBVBin::First;
  if (Supports(DM_DUPLEX)) {
    fDuplex = dm->Duplex != DMDUP_SIMPLEX;
    fOptions.ExtendedDuplex = dm->Duplex;
  }
  // A device without a resolution has no offsets or extent to give.
  auto tenths = [](int px, int dpi) { return dpi > 0 ? Round(px * kTenthsMmPerInch / dpi) : 0; };
  fLeftOffset = tenths(g.OffsetX, fPixelsPerX);
  fTopOffset = tenths(g.OffsetY, fPixelsPerY);
  fPaperSize = Supports(DM_PAPERSIZE) ? PaperSizeFromDeviceCode(dm->PaperSize).value_or(TBVPaperSize::Default)
                                      : TBVPaperSize::Default;
  fPaperWidth = tenths(g.PhysicalWidth, fPixelsPerX);
  fPaperLength = tenths(g.PhysicalHeight, fPixelsPerY);
  // A listed set of paper codes rebuilds the supported table, skipping codes with no size and
  // Default's; with no list the old table stays.
  if (auto codes = fPrinter->PaperCodes()) {
    fPaperSupported.fill(false);
    for (int code : *codes)
      if (auto p = PaperSizeFromDeviceCode(code); p && *p != TBVPaperSize::Default)
        fPaperSupported[static_cast<size_t>(*p)] = true;
  }
  // Read whatever the field flags say.
  fOptions.PrintQuality = dm->PrintQuality;
  fOptions.Collate = dm->Collate;
  fOptions.ColorOption = dm->Color;
}

void TPrinterSettings::ApplySettings() {
  if (!fPrinter) return;
  std::string device, driver, port;
  std::optional<TDeviceMode> dm;
  fPrinter->GetPrinter(device, driver, port, dm);
  if (!dm) return;
  // Refreshed from the current device mode before the Supports checks below read them.
  fFields = dm->Fields;
  fHaveDevMode = true;
  const bool paperSupported = Supports(DM_PAPERSIZE);
  const bool duplexSupported = Supports(DM_DUPLEX);
  const bool collateSupported = Supports(DM_COLLATE);

  // Width and length always go out: the table size for a named paper, the last read device size
  // otherwise.
  dm->PaperLength = PaperLength();
  dm->PaperWidth = PaperWidth();
  dm->Fields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
  if (paperSupported && fPaperSize != TBVPaperSize::Default)
    dm->PaperSize = fOptions.UseCustomPaperCode ? fOptions.CustomPaperCode : PaperSizeDeviceCode(fPaperSize);
  dm->Copies = fCopies;
  dm->Fields |= DM_COPIES;
  if (duplexSupported)
    dm->Duplex = fOptions.ExtendedDuplex != 0 ? fOptions.ExtendedDuplex : (fDuplex ? DMDUP_HORIZONTAL : DMDUP_SIMPLEX);
  // E.g. Lower is sent as 2 unless a custom bin code is in use.
  dm->DefaultSource = fOptions.UseCustomBinCode ? fOptions.CustomBinCode : BinDeviceCode(fOutputBin);
  dm->Fields |= DM_DEFAULTSOURCE;
  dm->Orientation = fOrientation == poLandscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  dm->Fields |= DM_ORIENTATION;
  if (collateSupported) dm->Collate = fOptions.Collate;

  bool cancel = false;
  // A cancelling handler leaves the printer as it was.
  if (OnApplyPrinterSettings) OnApplyPrinterSettings(this, cancel, &*dm);
  if (!cancel) fPrinter->SetPrinter(device, driver, port, &*dm);
}

bool TPrinterSettings::RequestCopies(int v) {
  if (!Supports(DM_COPIES)) return false;
  fCopies = v;
  return true;
}

bool TPrinterSettings::RequestOrientation(TPrinterOrientation v) {
  if (!Supports(DM_ORIENTATION)) return false;
  fOrientation = v;
  return true;
}

bool TPrinterSettings::RequestDuplex(bool v) {
  if (!Supports(DM_DUPLEX)) return false;
  fDuplex = v;
  return true;
}

bool TPrinterSettings::RequestOutputBin(TBVBin v) {
  if (!Supports(DM_DEFAULTSOURCE)) return false;
  fOutputBin = v;
  return true;
}

bool TPrinterSettings::RequestPaperSize(TBVPaperSize v) {
  // Default is always accepted; another size only when PaperSupported reports it.
  if (v == TBVPaperSize::Default || PaperSupported(v)) {
    fPaperSize = v;
    return true;
  }
  return false;
}

int TPrinterSettings::PaperWidth() const {
  // E.g. Letter's 215.9 mm gives 2159 and Envelope #9's 98.43 mm gives 984; Default and Custom
  // give the last read device size.
  if (!PaperSizeHasDimensions(fPaperSize)) return fPaperWidth;
  return Round(PaperSizeDimensions(fPaperSize).width_mm * 10);
}

int TPrinterSettings::PaperLength() const {
  if (!PaperSizeHasDimensions(fPaperSize)) return fPaperLength;
  return Round(PaperSizeDimensions(fPaperSize).length_mm * 10);
}
