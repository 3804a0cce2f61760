#pragma once
// The report object: root of a report template, holder of page layout and
// printer settings, and conductor of a run (band list, page and column flow,
// data controller, report printer).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <brevia/core/bands.h>
#include <brevia/core/controller.h>
#include <brevia/core/previewsettings.h>
#include <brevia/core/units.h>
#include <brevia/output/printerreport.h>
#include <brevia/output/printersettings.h>
#include <brevia/app/messages.h>

class TCustomBrevia;
class TBrevia;
class TBreviaBands;
class TDataSet;
class TMetafile;
class TBVPrinter;
class TBVEvEnvironment;
class TStrings;
class TStringList;
class TBVRun;

enum TBreviaOption : uint8_t { FirstPageHeader, LastPageFooter, Compression };
using TBreviaOptions = uint8_t;  // bit i = TBreviaOption i
constexpr TBreviaOptions OptionBit(TBreviaOption o) { return static_cast<TBreviaOptions>(1u << o); }
const std::vector<std::string>& BreviaOptionNames();

using TBVAfterPrintEvent = std::function<void(TObject* Sender)>;
using TBVAfterPreviewEvent = std::function<void(TObject* Sender)>;
using TBVReportBeforePrintEvent = std::function<void(TCustomBrevia* Sender, bool& PrintReport)>;
using TBVNotifyEvent = std::function<void(TCustomBrevia* Sender)>;

// The Bands property: one flag per band type; setting one makes or frees a band.
class TBreviaBands : public TPersistent {
  BV_DECLARE_CLASS(TBreviaBands)
 public:
  explicit TBreviaBands(TCustomBrevia* report) : fReport(report) {}
  bool HasTitle() const { return Has(rbTitle); }
  void SetHasTitle(bool v) { Set(rbTitle, v); }
  bool HasPageHeader() const { return Has(rbPageHeader); }
  void SetHasPageHeader(bool v) { Set(rbPageHeader, v); }
  bool HasColumnHeader() const { return Has(rbColumnHeader); }
  void SetHasColumnHeader(bool v) { Set(rbColumnHeader, v); }
  bool HasDetail() const { return Has(rbDetail); }
  void SetHasDetail(bool v) { Set(rbDetail, v); }
  bool HasPageFooter() const { return Has(rbPageFooter); }
  void SetHasPageFooter(bool v) { Set(rbPageFooter, v); }
  bool HasSummary() const { return Has(rbSummary); }
  void SetHasSummary(bool v) { Set(rbSummary, v); }

 private:
  bool Has(TBVBandType t) const;
  void Set(TBVBandType t, bool v);
  TCustomBrevia* fReport;
};

class TCustomBrevia : public TBVBasePanel, public TMessageTarget, public TBVPrinterReport {
  BV_DECLARE_CLASS(TCustomBrevia)
 public:
  explicit TCustomBrevia(TComponent* owner);
  ~TCustomBrevia() override;

  // --- published settings
  const std::string& BackImageControl() const { return fBackImageControl; }
  void SetBackImageControl(const std::string& v) { fBackImageControl = v; }
  TBreviaBands* Bands() const { return fBands.get(); }
  TStringList* Description() const { return fDescription.get(); }
  void SetDescription(const TStrings& s);
  TBVEvEnvironment* Functions() const { return fFunctions.get(); }
  TBreviaOptions Options() const { return fOptions; }
  void SetOptions(TBreviaOptions v) { fOptions = v; }
  bool HasOption(TBreviaOption o) const { return (fOptions & OptionBit(o)) != 0; }
  TBVPage* Page() const { return fPage.get(); }
  TBreviaPrinterSettings* PrinterSettings() const { return fPrinterSettings.get(); }
  TBreviaPrinterSettings* LastSettings() const { return fLastSettings.get(); }
  bool PrintIfEmpty() const { return fController->PrintIfEmpty(); }
  virtual void SetPrintIfEmpty(bool v) { fController->SetPrintIfEmpty(v); }
  const std::string& ReportTitle() const { return fReportTitle; }
  void SetReportTitle(const std::string& v) { fReportTitle = v; }
  bool ShowProgress() const { return fShowProgress; }
  void SetShowProgress(bool v) { fShowProgress = v; }
  bool SnapToGrid() const { return fSnapToGrid; }
  void SetSnapToGrid(bool v) { fSnapToGrid = v; }
  TBVUnit Units() const { return fPage->Units(); }
  void SetUnits(TBVUnit u) { ApplyUnits(u); }
  int Zoom() const { return TBVBasePanel::Zoom(); }
  // 1..300; other values are ignored.
  void SetZoom(int z) override;
  TFormStyle PrevFormStyle() const { return fPrevFormStyle; }
  void SetPrevFormStyle(TFormStyle v) { fPrevFormStyle = v; }
  TWindowState PreviewInitialState() const { return fPreviewInitialState; }
  void SetPreviewInitialState(TWindowState v) { fPreviewInitialState = v; }
  // A stored value of 0 or less reads as 500.
  int PreviewWidth() const { return fPreviewWidth > 0 ? fPreviewWidth : 500; }
  void SetPreviewWidth(int v) { fPreviewWidth = v; }
  int PreviewHeight() const { return fPreviewHeight > 0 ? fPreviewHeight : 500; }
  void SetPreviewHeight(int v) { fPreviewHeight = v; }
  bool PrevShowThumbs() const { return fPrevShowThumbs; }
  void SetPrevShowThumbs(bool v) { fPrevShowThumbs = v; }
  bool PrevShowSearch() const { return fPrevShowSearch; }
  void SetPrevShowSearch(bool v) { fPrevShowSearch = v; }
  TBVZoomState PrevInitialZoom() const { return fPrevInitialZoom; }
  void SetPrevInitialZoom(TBVZoomState v) { fPrevInitialZoom = v; }

  // --- events
  TBVAfterPrintEvent AfterPrint;
  TBVAfterPreviewEvent AfterPreview;
  TBVReportBeforePrintEvent BeforePrint;
  TBVNotifyEvent OnEndPage;
  TBVNotifyEvent OnStartPage;
  TBVOnNeedDataEvent OnNeedData;
  TNotifyEvent OnPreview;
  TBVPrinterEvent OnGetPrinterSettings;
  TBVPrinterEvent OnApplyPrinterSettings;
  void SetAfterPrint(TBVAfterPrintEvent e) { AfterPrint = std::move(e); }
  void SetAfterPreview(TBVAfterPreviewEvent e) { AfterPreview = std::move(e); }
  void SetBeforePrint(TBVReportBeforePrintEvent e) { BeforePrint = std::move(e); }
  void SetOnEndPage(TBVNotifyEvent e) { OnEndPage = std::move(e); }
  void SetOnStartPage(TBVNotifyEvent e) { OnStartPage = std::move(e); }
  void SetOnNeedData(TBVOnNeedDataEvent e) { OnNeedData = std::move(e); }
  void SetOnPreview(TNotifyEvent e) { OnPreview = std::move(e); }
  void SetOnGetPrinterSettings(TBVPrinterEvent e) { OnGetPrinterSettings = std::move(e); }
  void SetOnApplyPrinterSettings(TBVPrinterEvent e) { OnApplyPrinterSettings = std::move(e); }

  // --- run state
  TBVCustomController* Controller() const { return fController.get(); }
  TBVPrinter* BVPrinter() const { return fBVPrinter.get(); }
  // The run's own state lives in a run object that exists only while the
  // report runs; events read it here, and between runs it reads as before
  // a run.
  bool Idle() const { return !fRun; }
  bool CancelRequested() const { return fCancelRequested; }
  bool LastPageReached() const;
  int32_t PageNo() const;
  int32_t ColumnNo() const;
  int32_t PosX() const;
  int32_t PosY() const;
  // True during the pass that only counts the pages for PAGECOUNT: its
  // pages are thrown away, and events fire again in the pass that prints.
  bool CountingPages() const;
  // Whether an expression of the report (a control's or band's Expression,
  // OutlineText or URL, or one of its Functions) names PAGECOUNT.
  bool UsesPageCount() const;
  // The datasets of the run, for the report's functions (a TBVDataSetList).
  std::vector<TDataSet*>* DataSetList() const { return fDataSetList.get(); }
  // Prints a band where the run stands, as an event may; nothing between runs.
  void PrintBand(TBVCustomBand* band);

  // --- run entry points
  // Runs into the page store and shows it; returns when the preview closes.
  // Without a preview window (no OnPreview and no preview interface) it
  // returns once the run is done, the pages staying in BVPrinter.
  void Preview();
  // Runs into a fresh page-store printer without any preview and hands that
  // printer over; null when the report is busy. The headless way to render.
  std::unique_ptr<TBVPrinter> RenderToPageStore();
  // Runs again straight onto the printer device, or, after print to file
  // was chosen in the print dialog, into a PDF of that name.
  void PrintOnRequest();
  void RunPrinterSetup();
  // The file the print dialog's print to file named; empty prints on the device.
  const std::string& OutputFileName() const { return fOutputFileName; }
  void SetOutputFileName(const std::string& v) { fOutputFileName = v; }
  virtual void RunReport();
  void CancelRun();

  // --- band list and surface
  const std::vector<TBVCustomBand*>& BandList() const { return fBandList; }
  // The first band of a type in the band list, or null.
  TBVCustomBand* FindBand(TBVBandType t) const;
  void AddBand(TBVCustomBand* band);
  void RemoveBand(TBVCustomBand* band);
  // A band being freed leaves the lists of every report: a controller band or
  // group also stands in the list of its Master's report, not only of the
  // report it was placed on.
  static void BandGone(TBVCustomBand* band);
  void RebuildBandList();
  void ArrangeBands();
  // Appends a band and its child chain to the list being rebuilt.
  void AppendBandChain(TBVCustomBand* band);
  TBVBand* MakeBand(TBVBandType t);
  virtual void ApplyUnits(TBVUnit u);
  int FontTextHeight(const TFont& font, const std::string& text) const;
  int FontTextWidth(const TFont& font, const std::string& text) const;
  // A band or control moved: drop the design page image and ask for a repaint.
  void LayoutChanged();

  // --- design view (what the designer's surface shows)
  // Paints the report as the designer shows it: the page, its bands and their
  // controls, in pixels at the report's zoom, the canvas's origin at the
  // report's top left. With `area`, only what stands in that rectangle of
  // the surface is painted, as a repaint of part of it needs.
  void PaintDesignView(TCanvas& canvas, const TRect* area = nullptr);
  // Called when the surface needs painting again; once, until the next paint.
  void SetOnDesignChanged(std::function<void()> f) { fOnDesignChanged = std::move(f); }
  // Page 1 of a run, shown stretched over the page under the bands; dropped
  // as soon as a band or control moves. The report owns it; null clears it.
  TMetafile* DesignPageImage() const { return fDesignPageImage.get(); }
  void SetDesignPageImage(std::unique_ptr<TMetafile> image);
  virtual void AddDataClient(TBVPrintable* control) { fController->AddDataClient(control); }

  void SetBounds(int left, int top, int width, int height) override;
  void Loaded() override;

 protected:
  // The page: panel, page image, rulers, margins, frame and column lines.
  void Paint(TCanvas& canvas) override;
  // Scales along the page's top and left edges, in the report's unit.
  void PaintRuler(TCanvas& canvas) override;
  virtual void RunData(TBVRun& run);
  virtual void AssignControllerBands() {}
  void ReplaceController(std::unique_ptr<TBVCustomController> c);

 private:
  // The preview and the report printer reach the report through messages
  // to its window and through what the printer asks of its report.
  void Dispatch(TMessage& Message) override;
  const TBVPrinterSettings& ReportPrinterSettings() const override;
  bool ReportShowProgress() const override { return fShowProgress; }
  void ReportAfterPrint() override {
    if (AfterPrint) AfterPrint(this);
  }
  HWND ReportHandle() const override { return Handle(); }
  // A fresh report printer, unless a run is on; the next run prints on it.
  bool MakePrinter();
  void ApplyPrinterSettings();
  void CollectDataSets();
  void RunProper();
  void RunPass();
  void PrintToFile();
  void AskDesignRepaint();

  std::unique_ptr<TBVCustomController> fController;
  std::unique_ptr<TBVPrinter> fBVPrinter;
  std::unique_ptr<TBVEvEnvironment> fFunctions;
  std::unique_ptr<TStringList> fDescription;
  std::unique_ptr<TBreviaBands> fBands;
  std::unique_ptr<TBVPage> fPage;
  std::unique_ptr<TBreviaPrinterSettings> fPrinterSettings;
  std::unique_ptr<TBreviaPrinterSettings> fLastSettings;
  std::unique_ptr<std::vector<TDataSet*>> fDataSetList;
  std::vector<TBVCustomBand*> fBandList;
  std::function<void()> fOnDesignChanged;
  bool fDesignRepaintAsked = false;
  std::unique_ptr<TMetafile> fDesignPageImage;
  std::vector<TBVCustomBand*> fWorkList;

  std::string fBackImageControl;
  std::string fReportTitle;
  std::string fOutputFileName;
  TBreviaOptions fOptions = OptionBit(FirstPageHeader) | OptionBit(LastPageFooter);
  bool fShowProgress = true;
  bool fSnapToGrid = true;
  TFormStyle fPrevFormStyle = fsNormal;
  TWindowState fPreviewInitialState = wsNormal;
  int fPreviewWidth = 500, fPreviewHeight = 500;
  bool fPrevShowThumbs = true, fPrevShowSearch = true;
  TBVZoomState fPrevInitialZoom = bvZoomToFit;

  // Outlives its run: a preview asks after the run whether it was cancelled.
  bool fCancelRequested = false;
  std::unique_ptr<TBVRun> fRun;
};

class TBrevia : public TCustomBrevia {
  BV_DECLARE_CLASS(TBrevia)
 public:
  explicit TBrevia(TComponent* owner);
  ~TBrevia() override;

  TBVController* Controller() const { return static_cast<TBVController*>(TCustomBrevia::Controller()); }
  TDataSet* DataSet() const { return Controller()->DataSet(); }
  void SetDataSet(TDataSet* ds) { Controller()->SetDataSet(ds); }
  // Rows of DataSet for progress; 1 when the dataset cannot tell. Unless
  // readAll, a count that needs every row read is left to later: -1.
  int32_t DataRowCount(bool readAll = true) const;

 protected:
  void RunData(TBVRun& run) override;
  void AssignControllerBands() override;
};

// Publishes the classes of this folder and of the layers below for streaming.
// Programs call RegisterBreviaClasses (engine/controls/controls.h), which
// also registers the printable controls.
void RegisterCoreClasses();
