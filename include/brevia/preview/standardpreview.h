#pragma once
// The standard preview window: the pages of a report printer in a preview
// control while the report renders, thumbnails and search results at the
// side, page and progress in the status bar, and the commands to page,
// zoom, search, set up the printer, print, save and load report files.
// It frees itself when closed; it never owns the printer.

#include <QElapsedTimer>
#include <QImage>
#include <QMainWindow>

#include <map>

#include <string>

#include <brevia/output/printer.h>
#include <brevia/preview/preview.h>
#include <brevia/preview/previewlogic.h>

class QAction;
class QActionGroup;
class QGroupBox;
class QLabel;
class QListWidget;
class QSplitter;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QTimer;
class QToolBar;
class QToolButton;
class QWidget;
class TBVDrawGrid;
class TCustomBrevia;

class TBVStandardPreview : public QMainWindow, public TObject {
 public:
  // Builds the window for a printer (not owned).
  explicit TBVStandardPreview(TBVPrinter* printer, QWidget* parent = nullptr);
  ~TBVStandardPreview() override;

  // The printer shown; null once it has gone.
  TBVPrinter* ReportPrinter() const { return BVPreview->ReportPrinter(); }
  void ShowPreview();
  void UpdateStatus();
  void GoToPage(int n);
  // Opens a saved report file in this window, as Load does after its dialog;
  // false with a message when the file is missing or damaged.
  bool LoadReportFile(const std::string& fileName);
  // Saves through the Save dialog's filter `filterIndex` (0: report file).
  void SaveToFile(const std::string& fileName, int filterIndex);

  bool ShowThumbs() const { return fShowThumbs; }
  bool ShowSearch() const { return fShowSearch; }
  bool ReportFileLoaded() const { return fReportFileLoaded; }
  const TBVThumbLayout& ThumbLayout() const { return fThumbLayout; }
  std::string StatusText() const { return fStatusText; }
  // The text of status panel 0 (progress), 1 (page) or 2 (title or file).
  std::string PanelText(int panel) const;

  // Handlers.
  void ZoomToFitClick();
  void ZoomToWidthClick();
  void ZoomTo100Click();
  void ZoomInClick();
  void ZoomOutClick();
  // Shows or hides the thumbnails and search results beside the page.
  void SidePanelClick();
  // Stops a report that is still rendering, as closing its preview would.
  void StopClick();
  void FirstPageClick();
  void PrevPageClick();
  void NextPageClick();
  void LastPageClick();
  void GotoPageButtonClick();
  void FindButtonClick();
  void PrintSetupClick();
  void PrintClick();
  void SaveClick();
  void LoadClick();
  void ExitClick();
  // True when the key was one of the window's.
  bool FormKeyDown(int key, Qt::KeyboardModifiers shift);
  void BVPreviewPageAvailable(TObject* Sender, int PageNum);
  void BVPreviewProgressUpdate(TObject* Sender, int Progress);
  void ThumbGridDrawCell(int row, const TRect& rect, TCanvas& canvas);
  void ThumbGridSelectCell(int row, bool& canSelect);
  void SearchResultBoxClick();
  // The next or previous hit of the last search, across pages (F3, Shift+F3).
  void NextHitClick();
  void PrevHitClick();
  // Goes to the heading clicked in the outline, scrolled to it.
  void OutlineTreeClick(QTreeWidgetItem* item);
  void ThumbGridResize();

  QToolBar* ToolBar1;
  QAction* ToolButton1;
  QAction* ZoomFit;
  QAction* ZoomToWidth;
  QAction* Zoom100;
  QAction* ZoomIn;
  QAction* ZoomOut;
  QAction* SidePanel;
  QAction* Spacer3;
  QAction* FirstPage;
  QAction* PreviousPage;
  QAction* nextPage;
  QAction* LastPage;
  QAction* Spacer2;
  QAction* GotoPageButton;
  QAction* FindButton;
  QAction* Spacer1;
  QAction* PrintSetup;
  QAction* Print;
  QAction* Spacer4;
  QAction* SaveReport;
  QAction* LoadReport;
  QAction* Spacer5;
  QAction* StopRun;
  QToolButton* ExitButton;
  QTabWidget* Tabs;
  QWidget* TabThumbs;
  QWidget* TabSearchResult;
  QGroupBox* GroupBox1;
  QLabel* SearchTextLabel;
  QListWidget* SearchResultBox;
  QToolButton* PrevHitButton;
  QToolButton* NextHitButton;
  QWidget* TabOutline;
  QTreeWidget* OutlineTree;
  TBVDrawGrid* ThumbGrid;
  QSplitter* Splitter2;
  TBVPreview* BVPreview;
  QLabel* StatusPanels[3];
  // The preview's zoom, "75 %", at the status bar's right.
  QLabel* ZoomPanel = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildForm();
  QAction* AddButton(const char* name, const char* hint, int image, void (TBVStandardPreview::*handler)());
  void SetTabsVisibility();
  // The page at 100 % with the window's bars, within 90 % of the screen.
  QSize UsefulSize(const TBVPrinter* printer) const;
  // A word to the user in the status bar, until the next page is shown.
  void Say(const std::string& text);
  void ApplyStepZoom(int direction);
  // Runs the window's report again into its printer (another paper chosen).
  void RunAgain(TCustomBrevia& report);
  // The printer setup dialog, its answer taken by the report and this printer.
  void TakePrinterSetup(TCustomBrevia& report);
  // The printer setup dialog for pages without a report (a loaded file).
  void StoredPagesSetup(TBVPrinter& printer);
  // Shows page `page` with its hit `index` (-1: its last) marked and in view.
  void ShowHit(int page, int index);
  // The thumbnails and the page count caught up with the printer.
  void ShowPageCount();
  // Runs a handler; an exception becomes a message and the window stays usable.
  template <class F>
  void Guarded(F&& f);

  TPrinterOrientation fOrientation = poPortrait;
  bool fShowThumbs = true;
  bool fShowSearch = true;
  TBVZoomState fInitialZoom = bvZoomToFit;
  int fZoomValue = 100;
  TWindowState fInitialState = wsMaximized;
  TBVProgressPanel fProgress;
  TBVThumbLayout fThumbLayout;
  bool fGridGuard = false;
  bool fButtonGuard = false;
  bool fReportFileLoaded = false;
  std::string fStatusText;
  std::string fNotice;
  bool fStopRequested = false;
  // Stored pages going to the printer; a close waits for their end.
  bool fPrinting = false;
  bool fCloseAfterPrint = false;
  // Thumbnails drawn once and kept (a few dozen) while their size stays.
  std::map<int, QImage> fThumbs;
  QElapsedTimer fSinceCount;
  QTimer* fCountTimer = nullptr;
  QActionGroup* fZoomGroup = nullptr;
  // The pages the last search found its text on.
  std::vector<int> fHitPages;
};
