#include "engine/output/printdialog.h"

// Implements the print dialog component. Execute fills a request from the properties and from the
// global printer's current device, runs the platform dialog, and on confirmation writes the chosen
// device and device mode back to the global printer and into the fields;
// RegisterPrintDialogClasses publishes the properties with their defaults.
BV_IMPLEMENT_CLASS(TBVCommonDialog, TComponent)
BV_IMPLEMENT_CLASS(TBVBasePrintDialog, TBVCommonDialog)
BV_IMPLEMENT_COMPONENT(TBVPrintDialog, TBVBasePrintDialog)

void TBVPrintDialog::SetCopies(int v) {
  // The printer keeps the count too; Execute falls back to it when the dialog reports one copy.
  fCopies = v;
  Printer()->SetCopies(v);
}

bool TBVPrintDialog::Execute() {
  TPrinter& printer = *Printer();
  TPrintDialogRequest r;
  printer.GetPrinter(r.Device, r.Driver, r.Port, r.DevMode);
  r.PrintRange = fPrintRange;
  r.Collate = fCollate != 0;
  r.Options = fOptions;
  r.PrintToFile = fPrintToFile;
  r.FromPage = fFromPage;
  r.ToPage = fToPage;
  r.MinPage = fMinPage;
  r.MaxPage = fMaxPage;
  // The dialog starts from the device mode's copies, not fCopies, or from 1 without a device mode.
  r.Copies = r.DevMode ? r.DevMode->Copies : 1;
  r.HelpContext = HelpContext();
  r.Title = fTitle;
  // Each wrapper looks the handler up when it fires and passes this dialog as sender.
  r.OnShow = [this] {
    if (OnShow) OnShow(this);
  };
  r.OnClose = [this] {
    if (OnClose) OnClose(this);
  };
  const std::string device = r.Device;
  // A cancelled dialog returns here and leaves the printer and every field unchanged.
  if (!RunPrintDialog(r)) return false;

  // "Print to file" is no device: the printer stays, with the choices made.
  if (r.Device.empty()) r.Device = device;
  printer.SetPrinter(r.Device, r.Driver, r.Port, r.DevMode ? &*r.DevMode : nullptr);
  fPrintToFile = r.PrintToFile;
  fFileName = r.PrintToFile ? r.FileName : std::string();
  printer.SetOutputFileName(fFileName);
  fPrintRange = r.PrintRange;
  fFromPage = r.FromPage;
  fToPage = r.ToPage;
  // A count of 1 is replaced by the printer's copies as they stand after SetPrinter; any other
  // count is kept.
  fCopies = r.Copies == 1 ? printer.Copies() : r.Copies;
  if (r.DevMode) {
    const TDeviceMode& dm = *r.DevMode;
    fFieldMask = dm.Fields;
    fOutputBin = dm.DefaultSource;
    fPaperSize = dm.PaperSize;
    fPaperwidth = dm.PaperWidth;
    fPaperlength = dm.PaperLength;
    fOrientation = static_cast<int16_t>(dm.Orientation);
    fPrintQuality = dm.PrintQuality;
    fColorOption = dm.Color;
    fDuplexCode = dm.Duplex;
    // True for any mode but simplex; DuplexCode keeps the exact mode.
    fDuplex = dm.Duplex != DMDUP_SIMPLEX;
    fCollate = dm.Collate;
  }
  return true;
}

void RegisterPrintDialogClasses() {
  // Later calls return at once, so the properties are published only once.
  static bool done = false;
  if (done) return;
  done = true;
  using C = TBVCommonDialog;
  TClassInfo& common = C::StaticClassInfo();
  // The last argument is the property's default; the common properties go on the base class's
  // info, and only TBVPrintDialog's class is registered.
  common.Bool("Ctl3D", &C::Ctl3D, &C::SetCtl3D, true);
  common.Int("HelpContext", &C::HelpContext, &C::SetHelpContext, 0);
  common.Event("OnShow", &C::SetOnShow);
  common.Event("OnClose", &C::SetOnClose);

  using D = TBVPrintDialog;
  TClassInfo& c = D::StaticClassInfo();
  c.Int("Copies", &D::Copies, &D::SetCopies, 1);
  c.Int("Collate", &D::Collate, &D::SetCollate, 0);
  c.Int("FromPage", &D::FromPage, &D::SetFromPage, 0);
  c.Int("ToPage", &D::ToPage, &D::SetToPage, 0);
  c.Int("MinPage", &D::MinPage, &D::SetMinPage, 0);
  c.Int("MaxPage", &D::MaxPage, &D::SetMaxPage, 0);
  c.Set("Options", {"poPrintToFile", "poPageNums", "poSelection", "poWarning", "poHelp", "poDisablePrintToFile"},
        &D::Options, &D::SetOptions, 0);
  c.Bool("PrintToFile", &D::PrintToFile, &D::SetPrintToFile, false);
  c.Enum("PrintRange", {"prAllPages", "prSelection", "prPageNums"}, &D::PrintRange, &D::SetPrintRange,
         std::optional<TPrintRange>(prAllPages));
  c.Int("PrintQuality", &D::PrintQuality, &D::SetPrintQuality, 0);
  c.Int("ColorOption", &D::ColorOption, &D::SetColorOption, 0);
  c.Int("OutputBin", &D::OutputBin, &D::SetOutputBin, 0);
  c.Int("PaperSize", &D::PaperSize, &D::SetPaperSize, 0);
  c.Float("Paperwidth", &D::Paperwidth, &D::SetPaperwidth, 0.0L);
  c.Float("Paperlength", &D::Paperlength, &D::SetPaperlength, 0.0L);
  c.Int("Orientation", &D::Orientation, &D::SetOrientation, 1);
  c.Bool("Duplex", &D::Duplex, &D::SetDuplex, false);
  c.Int("DuplexCode", &D::DuplexCode, &D::SetDuplexCode, 0);
  RegisterClass(c);
}
