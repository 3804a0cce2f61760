#pragma once
// TBVPrinter: every page of a report is drawn through it, into the page
// store (one EMF picture per page) or straight onto the printer device.
// Report coordinates reaching it are tenths of a millimetre from the paper's
// top-left corner; XPos/YPos/XSize/YSize turn them into pixels of Canvas().

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include <brevia/output/pagestore.h>
#include <brevia/output/papers.h>
#include <brevia/output/printerreport.h>
#include <brevia/output/printersettings.h>
#include <brevia/app/messages.h>
#include <brevia/metafile/metafile.h>
#include <brevia/printing/printers.h>
#include <brevia/sysutils/errors.h>
#include <brevia/expr/errors.h>

class TBVPrinter;

enum TBVPrinterTarget : uint8_t { bvtPageStore, bvtDevice };
enum TBVPrinterState : uint8_t { bvpIdle, bvpBusy, bvpReady };

// Messages between printer, preview control, progress window and report.
constexpr UINT WM_BVPROGRESS = WM_USER;            // wParam: percentage
constexpr UINT WM_BVPAGEAVAILABLE = WM_USER + 1;   // wParam: finished pages
constexpr UINT WM_BVPRINTREQUEST = WM_USER + 2;    // run the report again onto the device
constexpr UINT WM_BVPREVIEWCLOSED = WM_USER + 4;   // lParam: the printer

// The window that shows a printer's pages (the standard preview, or another
// one set with SetBVPreviewInterfaceClass).
class TBVPreviewInterface {
 public:
  virtual ~TBVPreviewInterface() = default;
  // Shows the preview of `printer`; returns its window.
  virtual TObject* Show(TBVPrinter& printer) = 0;
};
using TBVPreviewInterfaceClass = std::function<std::unique_ptr<TBVPreviewInterface>()>;
void SetBVPreviewInterfaceClass(TBVPreviewInterfaceClass factory);

// The progress window shown while stored pages go to the device.
class TBVProgressWindow {
 public:
  virtual ~TBVProgressWindow() = default;
  virtual void SetPrinter(TBVPrinter* printer) = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  // Receives WM_BVPROGRESS while it is shown.
  virtual HWND Handle() const = 0;
};
using TBVProgressWindowClass = std::function<std::unique_ptr<TBVProgressWindow>()>;
void SetBVProgressWindowClass(TBVProgressWindowClass factory);
// A new progress window from the installed class; null without one.
std::unique_ptr<TBVProgressWindow> MakeBVProgressWindow();

class TBVPrinter : public TPersistent, public TPrinterOptions<TBVPrinter> {
 public:
  // `report` is the report object the printer is made for, or null. A report
  // that implements TBVPrinterReport hands over its printer settings.
  template <class R>
  explicit TBVPrinter(R* report) : TBVPrinter(AsReport(report), 0) {}
  explicit TBVPrinter(std::nullptr_t) : TBVPrinter(static_cast<TBVPrinterReport*>(nullptr), 0) {}
  ~TBVPrinter() override;
  TBVPrinter(const TBVPrinter&) = delete;
  TBVPrinter& operator=(const TBVPrinter&) = delete;

  TBVPrinterReport* Report() const { return fReport; }
  TPrinterSettings& Settings() { return *fSettings; }
  TPrinter* DevicePrinter() const { return fDevicePrinter; }
  TBVPageList* PageList() const { return fPageList.get(); }

  TBVPrinterTarget Target() const { return fTarget; }
  void SetTarget(TBVPrinterTarget t) { fTarget = t; }
  TBVPrinterState Status() const { return fStatus; }
  // Canvas of the current page; null between pages.
  TCanvas* Canvas() const { return fCanvas; }
  int PageTotal() const { return fPageTotal; }
  int PageNumber() const { return fPageNumber; }
  void SetPageNumber(int v) { fPageNumber = v; }
  int AvailablePages() const { return fAvailablePages; }
  int Progress() const { return fProgress; }
  // Pages sent to the device; 0 leaves that end open.
  int FirstPage() const { return fFirstPage; }
  void SetFirstPage(int v) { fFirstPage = v; }
  int LastPage() const { return fLastPage; }
  void SetLastPage(int v) { fLastPage = v; }
  bool Cancelled() const { return fCancelled; }
  void Cancel() { fCancelled = true; }
  // Device pixels per 0.1 mm.
  long double XFactor() const { return fXFactor; }
  long double YFactor() const { return fYFactor; }
  // The device's unprintable margins, 0.1 mm; 0 for the page store.
  int32_t LeftWaste() const { return fLeftWaste; }
  int32_t TopWaste() const { return fTopWaste; }
  bool PrinterAvailable() const { return fPrinterAvailable; }
  std::string Title() const { return fTitle; }
  void SetTitle(const std::string& v) { fTitle = v; }
  // Receives WM_BVPAGEAVAILABLE and WM_BVPROGRESS; 0 for none.
  HWND NotifyTarget() const { return fNotifyTarget; }
  void SetNotifyTarget(HWND h) { fNotifyTarget = h; }
  TBVPrinterReport* PreviewReport() const { return fPreviewReport; }
  template <class R>
  void SetPreviewReport(R* report) {
    fPreviewReport = AsReport(report);
  }
  void SetPreviewReport(std::nullptr_t) { fPreviewReport = nullptr; }
  TObject* PreviewForm() const { return fPreviewForm; }
  bool ShowingPreview() const { return fShowingPreview; }
  // Going from true to false cancels a running document and calls AfterPreview.
  void SetShowingPreview(bool v);
  bool KeepStoredPages() const { return fKeepStoredPages; }
  void SetKeepStoredPages(bool v) { fKeepStoredPages = v; }

  int32_t XPos(long double x) const { return Round((x - fLeftWaste) * fXFactor); }
  int32_t YPos(long double y) const { return Round((y - fTopWaste) * fYFactor); }
  int32_t XSize(long double w) const { return Round(w * fXFactor); }
  int32_t YSize(long double h) const { return Round(h * fYFactor); }
  // Page extent across and down in 0.1 mm, orientation applied.
  int32_t PaperWidth() const;
  int32_t PaperLength() const;

  void BeginDoc();
  void NewPage();
  void EndDoc();
  void AbortDoc();
  void ResetDoc();
  // A fresh copy of stored page n, or null when there is none.
  std::unique_ptr<TMetafile> GetPage(int n);
  void SetProgress(int percent);
  void SetAvailablePages(int n);

  void Preview();
  void PrintStoredPages();
  void LoadReportFile(const std::string& name);
  // Writes the stored pages when the document is finished; otherwise nothing.
  void SaveReportFile(const std::string& name);
  void ClosePreview();
  void SetCompression(bool v) { fPageList->SetCompression(v); }
  void SetPrinterIndex(int i);
  // Print to file: PrintStoredPages writes the pages in range to a PDF of
  // this name, as the PDF export does, and sends nothing; empty prints.
  const std::string& OutputFileName() const { return fOutputFileName; }
  void SetOutputFileName(const std::string& v) { fOutputFileName = v; }

  // Settings pass-throughs; the guarded ones refuse what the device does not honour.
  TBVPaperSize PaperSize() const { return fSettings->PaperSize(); }
  void SetPaperSize(TBVPaperSize v) { fSettings->RequestPaperSize(v); }
  TPrinterOrientation Orientation() const { return fSettings->Orientation(); }
  void SetOrientation(TPrinterOrientation v) { fSettings->RequestOrientation(v); }
  int Copies() const { return fSettings->Copies(); }
  void SetCopies(int v) { fSettings->RequestCopies(v); }
  TBVBin OutputBin() const { return fSettings->OutputBin(); }
  void SetOutputBin(TBVBin v) { fSettings->RequestOutputBin(v); }
  bool Duplex() const { return fSettings->Duplex(); }
  void SetDuplex(bool v) { fSettings->RequestDuplex(v); }
  void SetCustomPaperWidth(int v) { fSettings->RequestPaperWidth(v); }
  void SetCustomPaperLength(int v) { fSettings->RequestPaperLength(v); }
  // The plain options (TPrinterOptions) are the device bridge's own.
  TPrinterOptionValues& OptionValues() { return fSettings->OptionValues(); }
  const TPrinterOptionValues& OptionValues() const { return fSettings->OptionValues(); }
  void SetOnGetPrinterSettings(TBVPrinterEvent e) { fSettings->OnGetPrinterSettings = std::move(e); }
  void SetOnApplyPrinterSettings(TBVPrinterEvent e) { fSettings->OnApplyPrinterSettings = std::move(e); }

  TNotifyEvent OnPreview;
  TNotifyEvent AfterPreview;
  TNotifyEvent AfterPrint;
  TNotifyEvent OnPrintSetup;
  // Called first thing in the destructor, so a view can let go of the printer.
  TNotifyEvent OnDestroy;

 private:
  TBVPrinter(TBVPrinterReport* report, int);
  template <class R>
  static TBVPrinterReport* AsReport(R* r) {
    if constexpr (std::is_convertible_v<R*, TBVPrinterReport*>)
      return r;
    else
      return nullptr;
  }
  // rint rounds exactly as nearbyint in the default mode, without saving the
  // floating-point environment on every call.
  static int32_t Round(long double v) { return static_cast<int32_t>(std::rint(v)); }
  bool PageInRange() const;
  void StartPage();
  void FinishPicture(bool store);
  void StartPicture();
  void ReadDeviceFactors(bool pageStart);

  TBVPrinterReport* fReport = nullptr;
  std::unique_ptr<TPrinterSettings> fSettings;
  std::unique_ptr<TPrinter> fOwnPrinter;
  TPrinter* fDevicePrinter = nullptr;
  std::unique_ptr<TBVPageList> fPageList;
  TBVPrinterTarget fTarget = bvtPageStore;
  TBVPrinterState fStatus = bvpIdle;
  TCanvas* fCanvas = nullptr;
  std::unique_ptr<TMetafile> fPicture;
  std::unique_ptr<TMetafileCanvas> fPictureCanvas;
  int fPageTotal = 0;
  int fPageNumber = 0;
  int fAvailablePages = 0;
  int fProgress = 0;
  int fFirstPage = 0;
  int fLastPage = 0;
  bool fCancelled = false;
  long double fXFactor = 0.37795L;
  long double fYFactor = 0.37795L;
  int32_t fLeftWaste = 0;
  int32_t fTopWaste = 0;
  bool fPrinterAvailable = false;
  std::string fTitle;
  HWND fNotifyTarget = 0;
  TBVPrinterReport* fPreviewReport = nullptr;
  TObject* fPreviewForm = nullptr;
  bool fShowingPreview = false;
  bool fKeepStoredPages = false;
  std::string fOutputFileName;
};
