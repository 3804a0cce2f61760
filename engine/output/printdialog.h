#pragma once
// TBVPrintDialog: runs the platform's print dialog on the global printer and
// exposes the device-mode fields the user chose.

#include <functional>
#include <string>

#include <brevia/component/component.h>
#include "platform/printing/printdialog.h"

class TBVCommonDialog : public TComponent {
  BV_DECLARE_CLASS(TBVCommonDialog)
 public:
  explicit TBVCommonDialog(TComponent* owner) : TComponent(owner) {}
  bool Ctl3D() const { return fCtl3D; }
  void SetCtl3D(bool v) { fCtl3D = v; }
  int HelpContext() const { return fHelpContext; }
  void SetHelpContext(int v) { fHelpContext = v; }
  void SetOnShow(TNotifyEvent e) { OnShow = std::move(e); }
  void SetOnClose(TNotifyEvent e) { OnClose = std::move(e); }

  TNotifyEvent OnShow;
  TNotifyEvent OnClose;

 private:
  bool fCtl3D = true;
  int fHelpContext = 0;
};

class TBVBasePrintDialog : public TBVCommonDialog {
  BV_DECLARE_CLASS(TBVBasePrintDialog)
 public:
  explicit TBVBasePrintDialog(TComponent* owner) : TBVCommonDialog(owner) {}
};

class TBVPrintDialog : public TBVBasePrintDialog {
  BV_DECLARE_CLASS(TBVPrintDialog)
 public:
  explicit TBVPrintDialog(TComponent* owner) : TBVBasePrintDialog(owner) {}

  // True when the user confirmed; the properties then hold the choices and
  // the global printer the chosen device and settings.
  bool Execute();

  int Copies() const { return fCopies; }
  // Also sets the global printer's copies, which is what the dialog shows.
  void SetCopies(int v);
  int Collate() const { return fCollate; }
  void SetCollate(int v) { fCollate = v; }
  int FromPage() const { return fFromPage; }
  void SetFromPage(int v) { fFromPage = v; }
  int ToPage() const { return fToPage; }
  void SetToPage(int v) { fToPage = v; }
  int MinPage() const { return fMinPage; }
  void SetMinPage(int v) { fMinPage = v; }
  int MaxPage() const { return fMaxPage; }
  void SetMaxPage(int v) { fMaxPage = v; }
  TPrintDialogOptions Options() const { return fOptions; }
  void SetOptions(TPrintDialogOptions v) { fOptions = v; }
  bool PrintToFile() const { return fPrintToFile; }
  void SetPrintToFile(bool v) { fPrintToFile = v; }
  // The file chosen for print to file; empty otherwise.
  const std::string& FileName() const { return fFileName; }
  // The window's title; empty for the platform's own.
  const std::string& Title() const { return fTitle; }
  void SetTitle(const std::string& v) { fTitle = v; }
  TPrintRange PrintRange() const { return fPrintRange; }
  void SetPrintRange(TPrintRange v) { fPrintRange = v; }
  int PrintQuality() const { return fPrintQuality; }
  void SetPrintQuality(int v) { fPrintQuality = v; }
  int ColorOption() const { return fColorOption; }
  void SetColorOption(int v) { fColorOption = v; }
  // Raw device-mode paper source and paper code.
  int OutputBin() const { return fOutputBin; }
  void SetOutputBin(int v) { fOutputBin = v; }
  int PaperSize() const { return fPaperSize; }
  void SetPaperSize(int v) { fPaperSize = v; }
  // 0.1 mm.
  long double Paperwidth() const { return fPaperwidth; }
  void SetPaperwidth(long double v) { fPaperwidth = v; }
  long double Paperlength() const { return fPaperlength; }
  void SetPaperlength(long double v) { fPaperlength = v; }
  // 1 portrait, 2 landscape.
  int16_t Orientation() const { return fOrientation; }
  void SetOrientation(int16_t v) { fOrientation = v; }
  bool Duplex() const { return fDuplex; }
  void SetDuplex(bool v) { fDuplex = v; }
  int DuplexCode() const { return fDuplexCode; }
  void SetDuplexCode(int v) { fDuplexCode = v; }
  // The device-mode field mask of the chosen record.
  uint32_t FieldMask() const { return fFieldMask; }

 private:
  int fCopies = 0;
  int fCollate = 0;
  int fFromPage = 0, fToPage = 0, fMinPage = 0, fMaxPage = 0;
  TPrintDialogOptions fOptions = 0;
  bool fPrintToFile = false;
  std::string fFileName;
  std::string fTitle;
  TPrintRange fPrintRange = prAllPages;
  int fPrintQuality = 0;
  int fColorOption = 0;
  int fOutputBin = 0;
  int fPaperSize = 0;
  long double fPaperwidth = 0;
  long double fPaperlength = 0;
  int16_t fOrientation = 0;
  bool fDuplex = false;
  int fDuplexCode = 0;
  uint32_t fFieldMask = 0;
};

// Publishes the dialog's properties and registers its class; call once at start-up.
void RegisterPrintDialogClasses();
