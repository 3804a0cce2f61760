/*
 * The main preview window: a toolbar, side tabs for thumbnails, search results and an outline, and
 * a TBVPreview page view. All of them work on one TBVPrinter, which either runs a report or holds
 * pages loaded from a file. The constructor builds the widgets, takes the report's wishes,
 * attaches the printer and sets the first zoom. Every page change goes through GoToPage and every
 * status refresh through UpdateStatus; while a run is busy, page arrivals refresh the count and
 * thumbnails at most ten times a second. An application-wide event filter routes keys and the
 * wheel to FormKeyDown, and most handlers run inside Guarded.
 */
#include <brevia/preview/standardpreview.h>

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <filesystem>

#include <brevia/core/brevia.h>
#include "platform/sysutils/scopeexit.h"
#include <brevia/output/pagesearch.h>
#include "engine/output/printdialog.h"
#include "engine/preview/drawgrid.h"
#include "engine/preview/exportfilters.h"
#include "engine/preview/searchdlg.h"
#include "engine/preview/toolimages.h"
#include <brevia/app/application.h>
#include "platform/graphics/qtcanvas.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Handles pending events, and anything may run meanwhile, so a printer read before the call may no
// longer be attached after it.
void Pump() { Application->ProcessMessages(); }

// ShowPageCount compares against this by value and clears exactly this notice when the run
// finishes.
const std::string kStillRunning = "The report is still running: Stop (Esc) ends it";

}  // namespace

// Any exception, std or not, goes to the application's handler with this window and is not
// rethrown, so none escapes into Qt's event loop.
template <class F>
void TBVStandardPreview::Guarded(F&& f) {
  try {
    f();
  } catch (...) {
    Application->HandleException(this);
  }
}

// The steps run in order: each uses widgets that BuildForm made, and the caption, grid rows and
// buttons read the printer only after step 3 attaches it.
TBVStandardPreview::TBVStandardPreview(TBVPrinter* printer, QWidget* parent) : QMainWindow(parent) {
  BuildForm();

  // 1. Texts.
  Tabs->setTabText(0, "Thumbnails");
  // Tab indexes 0, 1 and 2 are the thumbnails, search and outline tabs everywhere in this window.
  Tabs->setTabText(1, "Search Results");
  Tabs->setTabText(2, "Outline");
  GroupBox1->setTitle("Search Text");
  ExitButton->setText("&Close");
  setWindowTitle("Brevia preview");

  // 2. The report's own wishes, when the printer was made for a report object.
  if (TCustomBrevia* report = BVReportOf(printer)) {
    // BuildForm makes the window stay on top; only fsStayOnTop keeps that.
    setWindowFlag(Qt::WindowStaysOnTopHint, report->PrevFormStyle() == fsStayOnTop);
    resize(report->PreviewWidth(), report->PreviewHeight());
    fInitialState = report->PreviewInitialState();
    fShowThumbs = report->PrevShowThumbs();
    fShowSearch = report->PrevShowSearch();
    fInitialZoom = report->PrevInitialZoom();
    fStatusText = report->ReportTitle();
    // The title reaches the printer here so that step 4 can put it in the caption.
    if (printer) printer->SetTitle(report->ReportTitle());
    fOrientation = report->Page()->Orientation();
    fZoomValue = report->Zoom();
  } else {
    // Without a report the window opens maximised, with both side tabs and zoom to fit;
    // fOrientation comes from the printer only when there is one.
    fInitialState = wsMaximized;
    fShowThumbs = fShowSearch = true;
    fZoomValue = 100;
    fInitialZoom = bvZoomToFit;
    if (printer) fOrientation = printer->Orientation();
  }

  // 3. Attach.
  BVPreview->SetReportPrinter(printer);
  // The printer takes the orientation chosen above, which is the report page's own when there is a
  // report.
  if (printer) printer->SetOrientation(fOrientation);

  // 4. Caption.
  if (printer && !printer->Title().empty()) setWindowTitle(Q(printer->Title() + " - Brevia preview"));

  // 5. Side tabs and the find button.
  ThumbGrid->SetRowCount(1);
  SetTabsVisibility();
  // The grid has one row until pages exist, and gets the real count only when the side tabs are
  // shown.
  if (!Tabs->isHidden() && printer && printer->PageTotal() > 0) ThumbGrid->SetRowCount(printer->PageTotal());

  // 6. Initial zoom.
  if (fInitialZoom == bvZoomToFit) {
    BVPreview->ZoomToFit();
    ZoomFit->setChecked(true);
  } else if (fInitialZoom == bvZoomToWidth) {
    BVPreview->ZoomToWidth();
    ZoomToWidth->setChecked(true);
  } else {
    BVPreview->ApplyZoom(fZoomValue);
    BVPreview->UpdateImageSize();
    Zoom100->setChecked(true);
  }

  // 7. A finished document can be printed (and saved) at once; a running
  // one can only be stopped.
  const bool ready = printer && printer->Status() == bvpReady;
  Print->setEnabled(ready);
  SaveReport->setEnabled(ready);
  // Stop is offered only while the run is busy; ShowPageCount and progress updates enable it
  // later.
  StopRun->setEnabled(printer && printer->Status() == bvpBusy);
  if (ready) StatusPanels[0]->setText("");

  // 8. The grid lays out its thumbnails whenever it changes size.
  ThumbGrid->OnResize = [this] { ThumbGridResize(); };
  // Called once now, so the thumbnail layout exists before the first cell is drawn.
  ThumbGridResize();
}

TBVStandardPreview::~TBVStandardPreview() {
  // The application-wide filter goes first, so no key or wheel event reaches a window that is
  // being destroyed.
  qApp->removeEventFilter(this);
  // Let go of the printer while this window is still whole: its handlers point here.
  BVPreview->OnPageAvailable = nullptr;
  BVPreview->OnProgressUpdate = nullptr;
  ThumbGrid->OnDrawCell = nullptr;
  ThumbGrid->OnSelectCell = nullptr;
  ThumbGrid->OnResize = nullptr;
  BVPreview->SetReportPrinter(nullptr);
}

void TBVStandardPreview::BuildForm() {
  setObjectName("BVStandardPreview");
  // Closing deletes the window, which is why ShowModal watches it through a QPointer.
  setAttribute(Qt::WA_DeleteOnClose);
  resize(833, 601);
  setWindowFlag(Qt::WindowStaysOnTopHint, true);

  ToolBar1 = addToolBar("ToolBar1");
  ToolBar1->setObjectName("ToolBar1");
  ToolBar1->setMovable(false);
  ToolBar1->setIconSize(QSize(16, 16));
  ToolBar1->setContentsMargins(2, 2, 2, 2);

  // ToolButton1 is a separator action, not a button.
  ToolButton1 = ToolBar1->addSeparator();
  ToolButton1->setObjectName("ToolButton1");
  fZoomGroup = new QActionGroup(this);
  fZoomGroup->setExclusive(true);
  ZoomFit = AddButton("ZoomFit", "Zoom to fit", 0, &TBVStandardPreview::ZoomToFitClick);
  ZoomToWidth = AddButton("ZoomToWidth", "Zoom to width", 2, &TBVStandardPreview::ZoomToWidthClick);
  Zoom100 = AddButton("Zoom100", "Zoom to 100 %", 1, &TBVStandardPreview::ZoomTo100Click);
  for (QAction* a : {ZoomFit, ZoomToWidth, Zoom100}) {
    a->setCheckable(true);
    fZoomGroup->addAction(a);
  }
  // A stepped zoom is none of the three.
  fZoomGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  ZoomIn = AddButton("ZoomIn", "Zoom in (Ctrl++)", 14, &TBVStandardPreview::ZoomInClick);
  ZoomOut = AddButton("ZoomOut", "Zoom out (Ctrl+-)", 15, &TBVStandardPreview::ZoomOutClick);
  SidePanel = AddButton("SidePanel", "Show or hide thumbnails and search results", 16,
                        &TBVStandardPreview::SidePanelClick);
  SidePanel->setCheckable(true);
  SidePanel->setChecked(true);
  // Spacers pass no handler, so AddButton connects nothing for them.
  Spacer3 = AddButton("Spacer3", "", 13, nullptr);
  Spacer3->setEnabled(false);
  FirstPage = AddButton("FirstPage", "First page", 3, &TBVStandardPreview::FirstPageClick);
  PreviousPage = AddButton("PreviousPage", "Previous page", 4, &TBVStandardPreview::PrevPageClick);
  nextPage = AddButton("nextPage", "Next page", 5, &TBVStandardPreview::NextPageClick);
  LastPage = AddButton("LastPage", "Last page", 6, &TBVStandardPreview::LastPageClick);
  Spacer2 = AddButton("Spacer2", "", 13, nullptr);
  Spacer2->setEnabled(false);
  GotoPageButton = AddButton("GotoPageButton", "Go to a page", 12, &TBVStandardPreview::GotoPageButtonClick);
  FindButton = AddButton("FindButton", "Search for Text", 11, &TBVStandardPreview::FindButtonClick);
  Spacer1 = AddButton("Spacer1", "", 13, nullptr);
  PrintSetup = AddButton("PrintSetup", "Printer setup", 7, &TBVStandardPreview::PrintSetupClick);
  Print = AddButton("Print", "Print", 8, &TBVStandardPreview::PrintClick);
  Print->setEnabled(false);
  Spacer4 = AddButton("Spacer4", "", 13, nullptr);
  SaveReport = AddButton("SaveReport", "Save report", 10, &TBVStandardPreview::SaveClick);
  LoadReport = AddButton("LoadReport", "Load report", 9, &TBVStandardPreview::LoadClick);
  LoadReport->setEnabled(false);
  Spacer5 = AddButton("Spacer5", "", 13, nullptr);
  Spacer5->setEnabled(false);
  StopRun = AddButton("StopRun", "Stop the report (Esc)", 17, &TBVStandardPreview::StopClick);
  StopRun->setEnabled(false);
  ExitButton = new QToolButton(ToolBar1);
  ExitButton->setObjectName("ExitButton");
  ExitButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
  ExitButton->setAutoRaise(true);
  ExitButton->setFixedSize(40, 22);
  ExitButton->setToolTip("Close Preview");
  connect(ExitButton, &QToolButton::clicked, this, [this] { ExitClick(); });
  ToolBar1->addWidget(ExitButton);

  Splitter2 = new QSplitter(Qt::Horizontal, this);
  Splitter2->setObjectName("Splitter2");
  Splitter2->setHandleWidth(4);
  Splitter2->setChildrenCollapsible(false);

  Tabs = new QTabWidget(Splitter2);
  Tabs->setObjectName("Tabs");
  TabThumbs = new QWidget;
  TabThumbs->setObjectName("TabThumbs");
  ThumbGrid = new TBVDrawGrid(TabThumbs);
  ThumbGrid->setObjectName("ThumbGrid");
  {
    auto* l = new QVBoxLayout(TabThumbs);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(ThumbGrid);
  }
  TabSearchResult = new QWidget;
  TabSearchResult->setObjectName("TabSearchResult");
  GroupBox1 = new QGroupBox(TabSearchResult);
  GroupBox1->setObjectName("GroupBox1");
  SearchTextLabel = new QLabel(GroupBox1);
  SearchTextLabel->setObjectName("SearchTextLabel");
  {
    auto* g = new QVBoxLayout(GroupBox1);
    g->addWidget(SearchTextLabel);
  }
  SearchResultBox = new QListWidget(TabSearchResult);
  SearchResultBox->setObjectName("SearchResultBox");
  SearchResultBox->setEnabled(false);
  // Clicks on the result list and the outline run inside Guarded, like the toolbar actions.
  connect(SearchResultBox, &QListWidget::itemClicked, this, [this] { Guarded([this] { SearchResultBoxClick(); }); });
  {
    auto* l = new QVBoxLayout(TabSearchResult);
    l->setContentsMargins(2, 2, 2, 2);
    l->addWidget(GroupBox1);
    l->addWidget(SearchResultBox, 1);
  }
  TabOutline = new QWidget;
  TabOutline->setObjectName("TabOutline");
  OutlineTree = new QTreeWidget(TabOutline);
  OutlineTree->setObjectName("OutlineTree");
  OutlineTree->setHeaderHidden(true);
  connect(OutlineTree, &QTreeWidget::itemClicked, this,
          [this](QTreeWidgetItem* item) { Guarded([&] { OutlineTreeClick(item); }); });
  {
    auto* l = new QVBoxLayout(TabOutline);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(OutlineTree);
  }
  Tabs->addTab(TabThumbs, "");
  Tabs->addTab(TabSearchResult, "");
  Tabs->addTab(TabOutline, "");
  // Captions whole: the side panel is at least as wide as its tabs.
  Tabs->tabBar()->setElideMode(Qt::ElideNone);
  Tabs->tabBar()->setUsesScrollButtons(false);

  BVPreview = new TBVPreview(Splitter2);
  BVPreview->setObjectName("BVPreview");
  // The vertical increment is the step FormKeyDown scrolls by for the arrow keys and the wheel.
  BVPreview->SetScrollIncrements(52, 43);
  // Filled from the printer's outline once one is attached.
  BVPreview->AttachOutline(OutlineTree);
  BVPreview->ApplyZoom(70);
  BVPreview->OnPageAvailable = [this](TObject* s, int n) { Guarded([&] { BVPreviewPageAvailable(s, n); }); };
  // Page arrivals run guarded; progress updates call their handler directly.
  BVPreview->OnProgressUpdate = [this](TObject* s, int p) { BVPreviewProgressUpdate(s, p); };
  fCountTimer = new QTimer(this);
  // Single-shot: it carries the last refresh of a burst of pages that arrived inside the 100 ms
  // throttle.
  fCountTimer->setSingleShot(true);
  connect(fCountTimer, &QTimer::timeout, this, [this] { Guarded([this] { ShowPageCount(); }); });
  // Nothing is left to show once the printer has gone (a stopped report's is freed).
  BVPreview->OnPrinterGone = [this] { QTimer::singleShot(0, this, [this] { close(); }); };

  Splitter2->addWidget(Tabs);
  Splitter2->addWidget(BVPreview);
  Splitter2->setStretchFactor(0, 0);
  // The side tabs keep their width as the window grows, and the page view takes the rest.
  Splitter2->setStretchFactor(1, 1);
  Splitter2->setSizes({193, 636});
  setCentralWidget(Splitter2);

  ThumbGrid->setBackgroundRole(QPalette::Button);
  // Drawing runs unguarded; ThumbGridDrawCell catches page errors itself.
  ThumbGrid->OnDrawCell = [this](int row, const TRect& r, TCanvas& c) { ThumbGridDrawCell(row, r, c); };
  ThumbGrid->OnSelectCell = [this](int row, bool& can) { Guarded([&] { ThumbGridSelectCell(row, can); }); };

  // The panels grow with their text ("Page 10000 of 10000"), never clip it.
  const int widths[3] = {40, 120, 50};
  // Panel 0 holds the run's percentage, panel 1 the page count, and panel 2, which stretches, the
  // notice or title.
  for (int i = 0; i < 3; ++i) {
    StatusPanels[i] = new QLabel(this);
    StatusPanels[i]->setObjectName(QString("StatusPanel%1").arg(i));
    StatusPanels[i]->setMinimumWidth(widths[i]);
    StatusPanels[i]->setFrameShape(QFrame::StyledPanel);
    StatusPanels[i]->setFrameShadow(QFrame::Sunken);
    statusBar()->addWidget(StatusPanels[i], i == 2 ? 1 : 0);
  }
  ZoomPanel = new QLabel(this);
  ZoomPanel->setObjectName("ZoomPanel");
  ZoomPanel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  ZoomPanel->setMinimumWidth(50);
  ZoomPanel->setToolTip("Zoom");
  statusBar()->addPermanentWidget(ZoomPanel);
  statusBar()->setObjectName("StatusBar");
  StatusPanels[0]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  StatusPanels[0]->setText("0%");
  StatusPanels[1]->setText("Page");

  // The window sees keys and the wheel before its controls do.
  qApp->installEventFilter(this);
}

QAction* TBVStandardPreview::AddButton(const char* name, const char* hint, int image,
                                       void (TBVStandardPreview::*handler)()) {
  QAction* a = ToolBar1->addAction(BVToolImage(image), hint);
  a->setObjectName(name);
  a->setToolTip(hint);
  // Guarded runs the lambda at once, so the inner reference capture never outlives the call; the
  // member pointer itself is captured by value.
  if (handler) connect(a, &QAction::triggered, this, [this, handler] { Guarded([&] { (this->*handler)(); }); });
  return a;
}

void TBVStandardPreview::SetTabsVisibility() {
  try {
    // With neither panel wanted, the whole tab widget and the side-panel button are hidden; the
    // search tab is hidden only when search is off.
    Tabs->setVisible(fShowThumbs || fShowSearch);
    Tabs->setTabVisible(0, fShowThumbs);
    FindButton->setVisible(fShowSearch);
    if (!fShowSearch) Tabs->setTabVisible(1, false);
    SidePanel->setVisible(fShowThumbs || fShowSearch);
    SidePanel->setChecked(!Tabs->isHidden());
  } catch (...) {
    // Settings of the side controls never stop the window from opening.
  }
}

void TBVStandardPreview::ShowPreview() {
  if (fInitialState == wsMaximized)
    showMaximized();
  else if (fInitialState == wsMinimized)
    showMinimized();
  else
    show();
  UpdateStatus();
}

void TBVStandardPreview::UpdateStatus() {
  TBVPrinter* p = ReportPrinter();
  const int total = p ? p->PageTotal() : 0;
  // No pages (a run that failed or made none): no page to name.
  StatusPanels[1]->setText(
      total > 0 ? Q("Page " + std::to_string(BVPreview->PageNumber()) + " of " + std::to_string(total)) : "");
  // A page that cannot be shown whole says so where the title stands.
  const std::string& damage = BVPreview->Image()->PageError();
  // A page error wins over a notice, and a notice wins over the report title.
  const std::string& text = !damage.empty() ? damage : !fNotice.empty() ? fNotice : fStatusText;
  StatusPanels[2]->setText(Q(text));
  // The tooltip carries a notice or page error and is empty while the title shows.
  StatusPanels[2]->setToolTip(Q(text == fStatusText ? "" : text));
  ZoomPanel->setText(QString("%1 %").arg(BVPreview->Zoom()));
  // A report without headings has nothing for the outline tab to show.
  const bool outline = OutlineTree->topLevelItemCount() > 0;
  if (Tabs->isTabVisible(2) != outline) Tabs->setTabVisible(2, outline);
}

// An empty text clears the notice, so the page error or the title shows again.
void TBVStandardPreview::Say(const std::string& text) {
  fNotice = text;
  UpdateStatus();
}

std::string TBVStandardPreview::PanelText(int panel) const {
  // Panels outside 0 to 2 read as empty.
  return panel >= 0 && panel < 3 ? StatusPanels[panel]->text().toStdString() : "";
}

void TBVStandardPreview::GoToPage(int n) {
  // Any notice ends with a page change.
  fNotice.clear();
  BVPreview->ShowPageNumber(n);
  UpdateStatus();
  TBVPrinter* p = ReportPrinter();
  // The thumbnails may not have caught up with the last pages yet.
  if (p && p->Status() == bvpReady && ThumbGrid->RowCount() < p->PageTotal()) ShowPageCount();
  // The grid moves only to a page it has a row for; fGridGuard stops ThumbGridSelectCell from
  // showing that page a second time.
  if (p && n >= 1 && n <= p->PageTotal() && n <= ThumbGrid->RowCount()) {
    fGridGuard = true;
    ThumbGrid->SetRow(n - 1);
    fGridGuard = false;
  }
}

void TBVStandardPreview::FirstPageClick() { GoToPage(1); }
// At the first or last page these pass 0 or total + 1 on, and GoToPage then leaves the grid where
// it is.
void TBVStandardPreview::PrevPageClick() { GoToPage(BVPreview->PageNumber() - 1); }
void TBVStandardPreview::NextPageClick() { GoToPage(BVPreview->PageNumber() + 1); }

void TBVStandardPreview::LastPageClick() {
  TBVPrinter* p = ReportPrinter();
  if (!p) return;
  // While a run is busy its last page is still being drawn, so the last whole page is PageTotal −
  // 1, as the grid's row count also assumes.
  GoToPage(p->Status() == bvpReady ? p->PageTotal() : p->PageTotal() - 1);
}

void TBVStandardPreview::ZoomToFitClick() {
  // Pending events are handled before the zoom is worked out.
  Pump();
  BVPreview->ZoomToFit();
  ZoomFit->setChecked(true);
  UpdateStatus();
}

void TBVStandardPreview::ZoomToWidthClick() {
  Pump();
  BVPreview->ZoomToWidth();
  ZoomToWidth->setChecked(true);
  UpdateStatus();
}

void TBVStandardPreview::ZoomTo100Click() {
  Pump();
  BVPreview->ApplyZoom(100);
  BVPreview->UpdateImageSize();
  Zoom100->setChecked(true);
  UpdateStatus();
}

void TBVStandardPreview::ApplyStepZoom(int direction) {
  // From 110, zooming in gives 125 and zooming out gives 100. A stepped zoom clears the three zoom
  // buttons, except that landing on 100 checks Zoom100.
  const int zoom = BVZoomStep(BVPreview->Zoom(), direction);
  BVPreview->ApplyZoom(zoom);
  BVPreview->UpdateImageSize();
  if (QAction* checked = fZoomGroup->checkedAction()) checked->setChecked(false);
  if (zoom == 100) Zoom100->setChecked(true);
  UpdateStatus();
}

void TBVStandardPreview::ZoomInClick() { ApplyStepZoom(1); }
void TBVStandardPreview::ZoomOutClick() { ApplyStepZoom(-1); }

void TBVStandardPreview::SidePanelClick() {
  // There is nothing to show or hide when both side panels are off.
  if (!fShowThumbs && !fShowSearch) return;
  Tabs->setVisible(Tabs->isHidden());
  SidePanel->setChecked(!Tabs->isHidden());
  // The page view's width changes with the side panel, so its image is sized again.
  BVPreview->UpdateImageSize();
}

void TBVStandardPreview::StopClick() {
  TBVPrinter* p = ReportPrinter();
  if (!p || p->Status() != bvpBusy) return;
  // Keeps Stop disabled through later progress and changes what closing says; it becomes the
  // "Stopped" notice when ShowPageCount sees the run finished.
  fStopRequested = true;
  StopRun->setEnabled(false);
  Say("Stopping the report...");
  // As when the preview of a running report closes: the report cancels the run.
  if (TCustomBrevia* report = BVReportOf(p))
    report->CancelRun();
  else
    p->Cancel();
}

void TBVStandardPreview::GotoPageButtonClick() {
  TBVPrinter* p = ReportPrinter();
  const int total = p ? p->PageTotal() : 0;
  QInputDialog box(this);
  box.setObjectName("GotoPageBox");
  box.setInputMode(QInputDialog::TextInput);
  // With no pages the title reads "1 to 0", and every number is refused.
  box.setWindowTitle(Q("Select a page from 1 to " + std::to_string(total)));
  box.setLabelText("Enter page number");
  // Wide enough for the whole caption beside the title bar's buttons.
  box.setMinimumWidth(box.fontMetrics().horizontalAdvance(box.windowTitle()) + 120);
  box.setTextValue(QString::number(BVPreview->PageNumber()));
  if (box.exec() != QDialog::Accepted) return;
  // A page that is not there is refused, saying so, and the page shown stays.
  const std::string text = box.textValue().toStdString();
  // The same reader as BVGoToPageTarget: "$A" or "0xA" goes to page 10, and "3rd" goes to page 3.
  const int64_t n = BVReadPageNumber(text);
  if (n < 1 || n > total) {
    Say("There is no page \"" + text + "\": the pages are 1 to " + std::to_string(total));
    return;
  }
  GoToPage(static_cast<int>(n));
}

void TBVStandardPreview::FindButtonClick() {
  TBVPrinter* p = ReportPrinter();
  if (!p) return;
  if (p->Status() == bvpBusy) {
    Say("Search waits for the end of the run: Stop (Esc) ends it now");
    return;
  }
  std::string text;
  bool matchCase = false;
  if (!AskSearchText(this, text, matchCase)) return;
  p = ReportPrinter();  // the dialog pumped messages
  if (!p) return;
  SearchResultBox->setEnabled(true);
  SearchTextLabel->setText(Q(text));
  SearchResultBox->clear();
  // Only a finished document with a page list is searched; otherwise there are no hits, and the
  // list says "No matching text".
  const TBVSearchHits hits =
      p->Status() == bvpReady && p->PageList() ? SearchPages(*p->PageList(), text, matchCase) : TBVSearchHits{};
  for (int n : hits.Pages) {
    auto* item = new QListWidgetItem(Q("Page " + std::to_string(n)), SearchResultBox);
    // The page number is kept in UserRole for SearchResultBoxClick.
    item->setData(Qt::UserRole, n);
  }
  if (hits.Error) {
    try {
      // Only std::exception messages are shown; any other exception leaves FindButtonClick and
      // reaches Guarded. Pages found before the error stay listed.
      std::rethrow_exception(hits.Error);
    } catch (const std::exception& e) {
      Say(std::string("Search stopped: ") + e.what());
    }
  }
  if (SearchResultBox->count() == 0) {
    SearchResultBox->addItem("No matching text");
    // The placeholder has no page number, and disabling the list keeps it from being clicked.
    SearchResultBox->setEnabled(false);
  }
  // Results are brought forward only when the search tab is shown.
  if (!Tabs->isTabVisible(1)) return;
  Tabs->setVisible(true);
  SidePanel->setChecked(true);
  Tabs->setCurrentWidget(TabSearchResult);
}

void TBVStandardPreview::OutlineTreeClick(QTreeWidgetItem* item) {
  TBVPrinter* p = BVPreview->ReportPrinter();
  if (!item || !p) return;
  const TBVOutlineTarget target = p->PageList()->Outline().Find(item);
  // A page number of zero or less means the item has no target.
  if (target.PageNumber <= 0) return;
  GoToPage(target.PageNumber);
  // The page is turned first, and then the view moves to the target on it.
  BVPreview->ShowOutlineTarget(target);
}

void TBVStandardPreview::SearchResultBoxClick() {
  TBVPrinter* p = ReportPrinter();
  QListWidgetItem* item = SearchResultBox->currentItem();
  int n = item ? item->data(Qt::UserRole).toInt() : 0;
  // No stored number, or one outside the document, goes to page 1.
  if (n < 1 || !p || n > p->PageTotal()) n = 1;
  GoToPage(n);
}

void TBVStandardPreview::PrintSetupClick() {
  TBVPrinter* p = ReportPrinter();
  TCustomBrevia* report = BVReportOf(p);
  // Pages with no report behind them are set up on the printer itself.
  if (!report) {
    if (p) StoredPagesSetup(*p);
    return;
  }
  const TPrinterOrientation orientation = report->Page()->Orientation();
  const TBVPaperSize paper = report->Page()->PaperSize();
  // Orientation and paper are read before the setup so that a change shows afterwards. A rerun
  // follows only for Tag 0, an idle report and pages not loaded from a file.
  TakePrinterSetup(*report);
  // Other paper makes other pages: the report runs again here, so that the
  // pages printed are the pages shown.
  if (ReportPrinter() && !fReportFileLoaded && report->Tag() == 0 && report->Idle() &&
      (report->Page()->Orientation() != orientation || report->Page()->PaperSize() != paper))
    RunAgain(*report);
}

void TBVStandardPreview::StoredPagesSetup(TBVPrinter& p) {
  // Pages without a report (a loaded file): the choices go to this printer.
  TBVPrintDialog dialog(nullptr);
  // Reads the printer list afresh, as TakePrinterSetup does.
  Printer()->Printers();
  // Page limits are offered only for a finished document that has pages.
  if (p.Status() == bvpReady && p.PageTotal() > 0) {
    dialog.SetMinPage(1);
    dialog.SetMaxPage(p.PageTotal());
    dialog.SetFromPage(1);
    dialog.SetToPage(p.PageTotal());
  }
  dialog.SetOptions(PrintDialogOption(poPageNums));
  dialog.SetTitle("Printer setup");
  dialog.SetCopies(p.Copies());
  bool confirmed = false;
  try {
    confirmed = dialog.Execute();
  } catch (const EPrinter&) {
    // No printer and no dialog: nothing was chosen.
  }
  // The choices are dropped if another printer, or none, is attached by the time the dialog
  // closes.
  if (!confirmed || ReportPrinter() != &p) return;
  p.SetPrinterIndex(Printer()->PrinterIndex());
  p.SetCopies(dialog.Copies());
  const bool range = dialog.PrintRange() == prPageNums;
  p.SetFirstPage(range ? dialog.FromPage() : 0);
  // Without a page range, both limits are written as 0.
  p.SetLastPage(range ? dialog.ToPage() : 0);
  p.SetOutputFileName(dialog.FileName());
}

void TBVStandardPreview::TakePrinterSetup(TCustomBrevia& reportRef) {
  TCustomBrevia* report = &reportRef;
  Printer()->Printers();  // read the printer list afresh
  report->RunPrinterSetup();
  TBVPrinter* p = ReportPrinter();
  // A cancelled dialog (Tag 1) confirmed nothing; its last settings must not
  // overwrite what the report holds.
  if (!p || report->Tag() == 1) return;
  // The printer takes the confirmed settings, mostly from LastSettings; after this, a loaded file
  // leaves the report's own settings untouched.
  p->SetPrinterIndex(report->PrinterSettings()->PrinterIndex());
  const TBreviaPrinterSettings& last = *report->LastSettings();
  p->SetOutputBin(last.OutputBin());
  p->SetCollate(last.Collate());
  p->SetColorOption(last.ColorOption());
  p->SetPrintQuality(last.PrintQuality());
  p->SetCopies(last.Copies());
  p->SetCustomBinCode(last.CustomBinCode());
  p->SetUseCustomBinCode(report->PrinterSettings()->UseCustomBinCode());
  p->SetLastPage(last.LastPage());
  p->SetFirstPage(last.FirstPage());
  p->SetDuplex(last.Duplex());
  p->SetExtendedDuplex(last.ExtendedDuplex());
  // Pages from a file do not change the report's settings.
  if (fReportFileLoaded) return;
  TBreviaPrinterSettings& s = *report->PrinterSettings();
  s.SetPrinterIndex(last.PrinterIndex());
  s.SetOutputBin(last.OutputBin());
  s.SetCopies(last.Copies());
  s.SetDuplex(last.Duplex());
  s.SetFirstPage(last.FirstPage());
  s.SetLastPage(last.LastPage());
  s.SetUseStandardPrinter(last.UseStandardPrinter());
  s.SetCustomBinCode(last.CustomBinCode());
  s.SetUseCustomBinCode(last.UseCustomBinCode());
  s.SetCustomPaperCode(last.CustomPaperCode());
  s.SetUseCustomPaperCode(last.UseCustomPaperCode());
  s.SetExtendedDuplex(last.ExtendedDuplex());
  s.SetMemoryLimit(last.MemoryLimit());
  s.SetPrintQuality(last.PrintQuality());
  s.SetCollate(last.Collate());
  s.SetColorOption(last.ColorOption());
  s.SetOrientation(last.Orientation());
  s.SetPaperSize(last.PaperSize());
}

void TBVStandardPreview::RunAgain(TCustomBrevia& report) {
  TBVPrinter* p = ReportPrinter();
  // A busy run is never restarted. Thumbnails, printing and saving are cleared or disabled until
  // ShowPageCount sees the new pages finished.
  if (!p || p->Status() == bvpBusy) return;
  fThumbs.clear();
  Print->setEnabled(false);
  SaveReport->setEnabled(false);
  // The old document is reset and the grid emptied before the report runs again.
  p->ResetDoc();
  ThumbGrid->SetRowCount(0);
  report.RunReport();
  // The run may free or replace the printer, so it is read again.
  p = ReportPrinter();
  if (!p) return;
  p->SetKeepStoredPages(true);
  fOrientation = p->Orientation();
  ThumbGridResize();
  BVPreview->ShowPageNumber(1);
  // As in LoadReportFile, page 1 is drawn again from the new pages.
  BVPreview->Image()->ShowPage(1);
  BVPreview->UpdateImageSize();
  GoToPage(1);
  ShowPageCount();
}

void TBVStandardPreview::PrintClick() {
  TBVPrinter* p = ReportPrinter();
  // fPrinting stops a second print that events handled during the first could start.
  if (!p || fPrinting || p->Status() != bvpReady) return;
  // Without a printer, only a print to a file can go ahead.
  if (!p->PrinterAvailable() && p->OutputFileName().empty()) {
    QMessageBox::information(this, windowTitle(),
                             "No printer is installed. Add one in the system's printer settings, or save the "
                             "report as a PDF file.");
    return;
  }
  // What prints is what the window shows: its stored pages, never a new run
  // that could break its pages elsewhere.
  fNotice.clear();
  fPrinting = true;
  Print->setEnabled(false);
  Say(p->OutputFileName().empty() ? "Printing..." : "Printing to " + p->OutputFileName() + "...");
  // Runs on every exit, by exception or not: printing ends, and Print is enabled again only if a
  // printer is still attached.
  TScopeExit done([this] {
    fPrinting = false;
    if (ReportPrinter()) Print->setEnabled(true);
  });
  p->PrintStoredPages();
  p = ReportPrinter();
  Say(p && p->Cancelled() ? "Printing cancelled: nothing was sent to the printer" : "");
  // A close asked for during printing happens now, queued so that this handler finishes first.
  if (fCloseAfterPrint) QTimer::singleShot(0, this, [this] { close(); });
}

void TBVStandardPreview::SaveClick() {
  TBVPrinter* p = ReportPrinter();
  if (!p) return;
  // Filter 0 in the dialog is the report file; each filter i from 1 up is export filter i − 1, as
  // SaveToFile reads it.
  const std::vector<TBVDialogFilter> filters = SplitDialogFilter(TBVExportFilterLibrary::Instance().SaveDialogFilter());
  QStringList names;
  for (const TBVDialogFilter& f : filters) names << Q(f.Description);
  QFileDialog dlg(this, "Save report");
  dlg.setObjectName("SaveDialog");
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setFileMode(QFileDialog::AnyFile);
  dlg.setDefaultSuffix("bvp");
  dlg.setNameFilters(names);
  // The default suffix follows the filter chosen.
  connect(&dlg, &QFileDialog::filterSelected, &dlg, [&dlg, &names, &filters](const QString& f) {
    const auto i = names.indexOf(f);
    // The pattern without its first two characters, lowercased, becomes the suffix: "*.PDF" gives
    // "pdf".
    if (i >= 0) dlg.setDefaultSuffix(Q(filters[static_cast<size_t>(i)].Pattern.substr(2)).toLower());
  });
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
  // An unmatched filter gives -1, which SaveToFile treats like 0, the report file.
  SaveToFile(dlg.selectedFiles().first().toStdString(), static_cast<int>(names.indexOf(dlg.selectedNameFilter())));
}

void TBVStandardPreview::SaveToFile(const std::string& fileName, int filterIndex) {
  TBVPrinter* p = ReportPrinter();
  if (!p) return;
  if (filterIndex <= 0) {
    // The throw reaches the application's handler through Guarded.
    if (p->Status() == bvpBusy) throw EBVError("The report is still running: save it when it has finished");
    p->SaveReportFile(fileName);
    return;
  }
  const auto& filters = TBVExportFilterLibrary::Instance().Filters();
  // An index past the export filters saves nothing.
  if (static_cast<size_t>(filterIndex) > filters.size()) return;
  // Like a report file, an export holds only a finished document.
  if (p->Status() != bvpReady) throw EBVError("The report is still running: save it when it has finished");
  filters[static_cast<size_t>(filterIndex - 1)]->ExportPages(*p->PageList(), fileName, p->Title());
}

void TBVStandardPreview::LoadClick() {
  QFileDialog dlg(this, "Load report");
  dlg.setObjectName("LoadDialog");
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  dlg.setAcceptMode(QFileDialog::AcceptOpen);
  dlg.setFileMode(QFileDialog::AnyFile);
  dlg.setNameFilter("Brevia report (*.bvp *.BVP)");
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
  LoadReportFile(dlg.selectedFiles().first().toStdString());
}

bool TBVStandardPreview::LoadReportFile(const std::string& fileName) {
  TBVPrinter* p = ReportPrinter();
  if (!p) return false;
  // Only a regular file is tried; anything else gets a warning and changes nothing.
  if (!std::filesystem::is_regular_file(fileName)) {
    QMessageBox::warning(this, windowTitle(), "File does not exist");
    return false;
  }
  try {
    // Read once on the side first: a damaged file must leave the pages shown as they are.
    TBVPageList probe;
    probe.LoadReportFile(fileName);
  } catch (const std::exception& e) {
    QMessageBox::warning(this, windowTitle(), Q(e.what()));
    return false;
  }
  // The probe succeeded, so the file is now read into the printer itself.
  p->LoadReportFile(fileName);
  fThumbs.clear();
  fStatusText = fileName;
  setWindowTitle(Q(std::filesystem::path(fileName).filename().string() + " - Brevia preview"));
  BVPreview->ShowPageNumber(1);
  // Page 1 of the old document may be the one on screen; it must be replaced.
  BVPreview->Image()->ShowPage(1);
  // The thumbnail layout follows the loaded pages' orientation.
  fOrientation = p->Orientation();
  ThumbGridResize();
  BVPreview->UpdateImageSize();
  // Called directly: the printer is not busy, so this refreshes the count and the thumbnail rows
  // at once.
  BVPreviewPageAvailable(BVPreview, 1);
  ThumbGrid->SetRow(0);
  // Marks the pages as loaded, which stops PrintSetupClick from rerunning the report and
  // TakePrinterSetup from writing back to it.
  fReportFileLoaded = true;
  Print->setEnabled(true);
  // A loaded file can be saved again, or exported as PDF.
  SaveReport->setEnabled(true);
  StatusPanels[0]->setText("");
  UpdateStatus();
  return true;
}

void TBVStandardPreview::ExitClick() { close(); }

void TBVStandardPreview::closeEvent(QCloseEvent* event) {
  TBVPrinter* p = ReportPrinter();
  // Closing while the pages print cancels the job; the window goes once it has stopped.
  if (p && fPrinting) {
    event->ignore();
    fCloseAfterPrint = true;
    p->Cancel();
    Say("Cancelling printing...");
    return;
  }
  // A busy run blocks closing until Stop or Esc ends it, and the notice says whether a stop is
  // already under way.
  if (p && p->Status() == bvpBusy) {
    event->ignore();
    Say(fStopRequested ? "Stopping the report..." : kStillRunning);
    return;
  }
  // The printer hears of the close, and pending events are handled, before the window accepts the
  // close and is deleted.
  if (p) p->ClosePreview();
  Pump();
  event->accept();
}

void TBVStandardPreview::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  BVPreview->UpdateImageSize();
  // A fitted page changes its zoom with the window.
  if (ZoomPanel) ZoomPanel->setText(QString("%1 %").arg(BVPreview->Zoom()));
}

void TBVStandardPreview::BVPreviewPageAvailable(TObject*, int) {
  TBVPrinter* p = ReportPrinter();
  if (!p || p->Status() != bvpBusy) {
    ShowPageCount();
    return;
  }
  // While the report runs, the count and the thumbnails follow it ten times a
  // second: drawing them for every page made the run many times slower.
  constexpr int kInterval = 100;
  // Suppose pages arrive every 30 ms. The first refreshes at once, the second starts the timer for
  // the remaining 70 ms, and later ones find it running. The timer then refreshes at 100 ms, so
  // the last page of a burst still gets a refresh.
  if (!fSinceCount.isValid() || fSinceCount.elapsed() >= kInterval) {
    ShowPageCount();
  } else if (!fCountTimer->isActive()) {
    // The timer covers what is left of the 100 ms since the last refresh.
    fCountTimer->start(static_cast<int>(kInterval - fSinceCount.elapsed()));
  }
}

void TBVStandardPreview::ShowPageCount() {
  // Restarting the clock and stopping the timer keep a direct call and a pending timeout from both
  // refreshing.
  fSinceCount.start();
  fCountTimer->stop();
  TBVPrinter* p = ReportPrinter();
  UpdateStatus();
  if (!p) return;
  if (p->Status() == bvpReady) {
    PrintSetup->setEnabled(true);
    Print->setEnabled(true);
    SaveReport->setEnabled(true);
    LoadReport->setEnabled(true);
    StopRun->setEnabled(false);
    // A finished document gets a row for every page.
    ThumbGrid->SetRowCount(p->PageTotal());
    // What was said of the run is over with it; a finished report has no percentage.
    if (fNotice == kStillRunning) Say("");
    StatusPanels[0]->setText("");
    if (fStopRequested) {
      fStopRequested = false;
      Say("Stopped: the pages made so far are kept");
    }
  } else {
    // The last page begun is still being drawn.
    ThumbGrid->SetRowCount(p->PageTotal() - 1);
    // The window usually opens before its run begins.
    if (!fStopRequested) StopRun->setEnabled(p->Status() == bvpBusy);
  }
}

void TBVStandardPreview::BVPreviewProgressUpdate(TObject*, int progress) {
  // Any progress from a running report enables Stop, unless a stop is already pending.
  if (TBVPrinter* p = ReportPrinter(); p && p->Status() == bvpBusy && !fStopRequested) StopRun->setEnabled(true);
  // fProgress shows steps of at least 5 % and blanks the panel at 0 and 100.
  if (fProgress.Update(progress)) StatusPanels[0]->setText(Q(fProgress.Text));
}

void TBVStandardPreview::ThumbGridResize() {
  TBVPrinter* p = ReportPrinter();
  const int textHeight = QFontMetrics(ThumbGrid->font()).height();
  // Without a printer, fixed paper measures are used.
  const int width = p ? p->Settings().PaperWidth() : 2159;
  const int length = p ? p->Settings().PaperLength() : 2794;
  fThumbLayout = BVThumbLayout(ThumbGrid->width(), textHeight, width, length, fOrientation);
  ThumbGrid->SetColWidth(fThumbLayout.ColumnWidth);
  ThumbGrid->SetDefaultRowHeight(fThumbLayout.ThumbHeight);
  // Cached thumbnails belong to the old cell size and are dropped.
  fThumbs.clear();
}

void TBVStandardPreview::ThumbGridDrawCell(int row, const TRect& rect, TCanvas& canvas) {
  TBVPrinter* p = ReportPrinter();
  if (!p) return;
  const TRect r = BVThumbPageRect(fThumbLayout, rect);
  auto cached = fThumbs.find(row);
  // A thumbnail is drawn anew when none is cached for the row or its size no longer matches the
  // page rectangle.
  if (cached == fThumbs.end() || cached->second.size() != QSize(r.Width(), r.Height())) {
    std::unique_ptr<TMetafile> page;
    try {
      page = p->GetPage(row + 1);
    } catch (...) {
      // A damaged page has no thumbnail; the page itself reports the damage.
    }
    if (page && r.Width() > 0 && r.Height() > 0) {
      QImage image(r.Width(), r.Height(), QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
      {
        QPainter painter(&image);
        TQtCanvas thumb(painter);
        DrawPagePicture(page.get(), thumb, TRect{0, 0, r.Width(), r.Height()}, true);
      }
      // Only the pages near those in view are kept.
      if (fThumbs.size() >= 64) {
        auto far = std::max_element(fThumbs.begin(), fThumbs.end(), [row](const auto& a, const auto& b) {
          return std::abs(a.first - row) < std::abs(b.first - row);
        });
        fThumbs.erase(far);
      }
      cached = fThumbs.insert_or_assign(row, std::move(image)).first;
    } else {
      // With no page or no room there is no image, but the number is still written.
      cached = fThumbs.end();
    }
  }
  if (cached != fThumbs.end()) canvas.DrawImage(r, cached->second);
  canvas.Brush().SetColor(clBtnFace);
  canvas.Pen().SetColor(clBlack);
  canvas.SetBkMode(TRANSPARENT);
  canvas.Font().SetColor(clBlack);
  // The page number goes at the cell's top left.
  canvas.TextOut(rect.Left, rect.Top, std::to_string(row + 1));
}

void TBVStandardPreview::ThumbGridSelectCell(int row, bool&) {
  // Selections made by GoToPage or by arrow-key paging have already changed the page, so they are
  // ignored here.
  if (fGridGuard || fButtonGuard) return;
  fGridGuard = true;
  if (row + 1 != BVPreview->PageNumber()) BVPreview->ShowPageNumber(row + 1);
  UpdateStatus();
  fGridGuard = false;
}

bool TBVStandardPreview::FormKeyDown(int key, Qt::KeyboardModifiers shift) {
  // Only Shift, Ctrl and Alt count, so Ctrl with the keypad's plus still reads as Ctrl alone.
  const Qt::KeyboardModifiers mods = shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  const bool ctrlAlone = mods == Qt::ControlModifier;
  const int inc = BVPreview->VertIncrement();
  switch (key) {
    case Qt::Key_Escape: {
      TBVPrinter* p = ReportPrinter();
      if (p && p->Status() == bvpBusy)
        StopClick();
      else
        close();
      return true;
    }
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      // Plus or Equal with Ctrl, or with Ctrl and Shift, zooms in, so Ctrl++ works on layouts that
      // need Shift for plus.
      if (!ctrlAlone && mods != (Qt::ControlModifier | Qt::ShiftModifier)) return false;
      ZoomInClick();
      return true;
    case Qt::Key_Minus:
      if (!ctrlAlone) return false;
      ZoomOutClick();
      return true;
    case Qt::Key_PageUp:
      // Ctrl+PageUp goes to the first page, and Ctrl+PageDown to the last.
      ctrlAlone ? FirstPageClick() : PrevPageClick();
      return true;
    case Qt::Key_PageDown:
      ctrlAlone ? LastPageClick() : NextPageClick();
      return true;
    case Qt::Key_Home:
      FirstPageClick();
      return true;
    case Qt::Key_End:
      LastPageClick();
      return true;
    case Qt::Key_Up: {
      const int pos = BVPreview->VertPosition();
      // Scrolls up while room is left; at the top it turns back a page and shows that page's
      // bottom, at VertRange − height − inc.
      if (pos - inc > 0) {
        BVPreview->SetVertPosition(pos - inc);
      } else {
        const int before = BVPreview->PageNumber();
        // Set while the page turns, so a grid selection made meanwhile does not turn it again.
        fButtonGuard = true;
        PrevPageClick();
        fButtonGuard = false;
        // Only a page actually turned shows its end; the top of page 1 stays the top.
        if (BVPreview->PageNumber() != before)
          BVPreview->SetVertPosition(BVPreview->VertRange() - BVPreview->height() - inc);
        else
          BVPreview->SetVertPosition(0);
      }
      return true;
    }
    case Qt::Key_Down: {
      const int pos = BVPreview->VertPosition();
      // Scrolls down while a full step still fits above the page's end; otherwise it turns to the
      // next page.
      if (pos + inc < BVPreview->VertRange() - BVPreview->height()) {
        BVPreview->SetVertPosition(pos + inc);
      } else {
        fButtonGuard = true;
        NextPageClick();
        fButtonGuard = false;
      }
      return true;
    }
    default:
      return false;
  }
}

// Installed on the application, it sees every object's events; it takes only key presses and wheel
// turns for widgets in this window.
bool TBVStandardPreview::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::Wheel) return false;
  auto* w = qobject_cast<QWidget*>(watched);
  if (!w || w->window() != this) return false;
  if (type == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    // The arrows and paging keys move through the list that has the focus.
    const bool listKey = k->key() == Qt::Key_Up || k->key() == Qt::Key_Down || k->key() == Qt::Key_PageUp ||
                         k->key() == Qt::Key_PageDown || k->key() == Qt::Key_Home || k->key() == Qt::Key_End;
    if (listKey && (w == SearchResultBox || w == ThumbGrid || ThumbGrid->isAncestorOf(w) ||
                    SearchResultBox->isAncestorOf(w)))
      return false;
    bool handled = false;
    Guarded([&] { handled = FormKeyDown(k->key(), k->modifiers()); });
    // A key that FormKeyDown handled is consumed; if FormKeyDown throws, the key goes on to the
    // widget.
    return handled;
  }
  // The wheel over the page turns into the arrow keys; lists keep their own scrolling.
  if (w != BVPreview && !BVPreview->isAncestorOf(w)) return false;
  auto* wheel = static_cast<QWheelEvent*>(event);
  // Only the vertical wheel counts; a sideways turn passes through.
  const int delta = wheel->angleDelta().y();
  if (delta == 0) return false;
  if (wheel->modifiers() == Qt::ControlModifier) {
    // Ctrl with the wheel zooms one step per event.
    Guarded([&] { delta > 0 ? ZoomInClick() : ZoomOutClick(); });
    return true;
  }
  // Each wheel event counts as one arrow press, whatever its size.
  Guarded([&] { FormKeyDown(delta > 0 ? Qt::Key_Up : Qt::Key_Down, Qt::NoModifier); });
  return true;
}

// ---------------------------------------------------------------------------

TObject* TBVStandardPreviewInterface::Show(TBVPrinter& printer) {
  // The window deletes itself on close, so the pointer returned is not owned by the caller and is
  // valid only until then.
  auto* w = new TBVStandardPreview(&printer);
  w->ShowPreview();
  return w;
}

TObject* TBVStandardPreviewInterface::ShowModal(TBVPrinter& printer) {
  QPointer<TBVStandardPreview> w = new TBVStandardPreview(&printer);
  w->setWindowModality(Qt::ApplicationModal);
  w->ShowPreview();
  while (w && w->isVisible() && !Application->Terminated()) Application->HandleMessage();
  // Events are handled until the window is hidden, or closed and deleted, or the application ends;
  // nullptr is returned because the window may already be gone.
  return nullptr;
}
