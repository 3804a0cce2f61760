/*
 * Drives the standard preview window through its slots, key and wheel events and the modal dialogs
 * it opens, and checks what its toolbar, status panels, thumbnail grid and search list show. The
 * fixture draws numbered pages into a TBVPrinter, opens a TBVStandardPreview over it and pumps
 * events so the window sees the printer's notifications. A modal dialog's exec() blocks the
 * caller, so WhenModal must be armed before the call that opens the dialog; its timer then acts
 * from inside the nested event loop. Other tests cover a real report run, loading, saving and
 * printing stored pages, the search dialog and the progress form.
 */
#include <brevia/preview/standardpreview.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QTabBar>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QToolBar>
#include <QToolButton>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>

#include <brevia/core/brevia.h>
#include "engine/preview/drawgrid.h"
#include "engine/preview/exportfilters.h"
#include "engine/preview/progressform.h"
#include "engine/preview/searchdlg.h"
#include "tests/engine/core/core_test_util.h"
#include "tests/engine/output/emfpage.h"
#include "tests/engine/preview/previewfixture.h"
#include "tests/platform/printing/testdevice.h"
#include "engine/output/pagestream.h"
#include "platform/printing/printdialog.h"
#include "tests/platform/printing/pdfprobe.h"

namespace {

// The process id keeps concurrent test processes off each other's files; callers add the extension
// themselves.
std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()))).string();
}

// Acts on the modal dialog of type D as soon as it is up.
template <class D>
void WhenModal(std::function<void(D*)> act) {
  // The timer has no parent and polls every 2 ms. The dialog only becomes reachable once its
  // exec() is spinning a nested loop, and the caller is blocked until then.
  auto* timer = new QTimer;
  timer->setInterval(2);
  // With the timer as the context object, the connection ends when the timer is deleted.
  QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
    // The dynamic_cast skips modal widgets of other types, so the timer keeps polling through them
    // until a D is up.
    if (auto* d = dynamic_cast<D*>(QApplication::activeModalWidget())) {
      timer->stop();  // deleteLater alone would let it fire at the next dialog
      timer->deleteLater();
      // The action runs after the stop, so a dialog it opens in turn cannot trigger this timer
      // again.
      act(d);
    }
  });
  timer->start();
}

// A key pressed on a widget, as the window system delivers it.
void SendKey(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  // sendEvent delivers both events synchronously, so their effect is in place when SendKey
  // returns.
  QKeyEvent press(QEvent::KeyPress, key, mods);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, mods);
  QApplication::sendEvent(w, &release);
}

class StandardPreview : public ::testing::Test {
 protected:
  // Every test starts from an initialised application with the export filters registered; the
  // save-filter check in the toolbar test depends on that list.
  StandardPreview() {
    Application->Initialize();
    RegisterStandardExportFilters();
  }
  ~StandardPreview() override {
    // The QPointer is null when the window has already freed itself, as after ExitClick. Pumping
    // runs the deferred deletions before fPrinter, which the window points at, is destroyed.
    if (fWindow) {
      fWindow->close();
      PumpAll();
    }
  }
  // A window over `pages` pages; the document stays open when !finished.
  void Open(int pages, bool finished = true) {
    // With finished false the document is left open, so a test can still add pages, set progress,
    // EndDoc or AbortDoc while the window watches.
    DrawNumberedPages(fPrinter, pages, finished);
    fWindow = new TBVStandardPreview(&fPrinter);
    fWindow->resize(833, 601);
    fWindow->show();
    PumpAll();
  }
  // Keys go to the page view, BVPreview, which handles paging, scrolling, zoom and Escape.
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) { SendKey(fWindow->BVPreview, key, mods); }
  int Page() const { return fWindow->BVPreview->PageNumber(); }

  TBVPrinter fPrinter{nullptr};
  // A QPointer, so tests can observe the window deleting itself.
  QPointer<TBVStandardPreview> fWindow;
};

TEST_F(StandardPreview, ToolBarInOrderWithHints) {
  Open(1);
  std::vector<std::pair<std::string, std::string>> seen;
  // These actions are skipped, so the remaining actions are compared with the fixed list below in
  // order.
  const QStringList added = {"ZoomIn", "ZoomOut", "SidePanel", "StopRun"};
  for (QAction* a : fWindow->ToolBar1->actions())
    if (!a->objectName().isEmpty() && !added.contains(a->objectName()))
      seen.emplace_back(a->objectName().toStdString(), a->toolTip().toStdString());
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"ToolButton1", ""}, {"ZoomFit", "Zoom to fit"}, {"ZoomToWidth", "Zoom to width"}, {"Zoom100", "Zoom to 100 %"},
      {"Spacer3", ""}, {"FirstPage", "First page"}, {"PreviousPage", "Previous page"}, {"nextPage", "Next page"},
      {"LastPage", "Last page"}, {"Spacer2", ""}, {"GotoPageButton", "Go to a page"},
      {"FindButton", "Search for Text"}, {"Spacer1", ""}, {"PrintSetup", "Printer setup"}, {"Print", "Print"},
      {"Spacer4", ""}, {"SaveReport", "Save report"}, {"LoadReport", "Load report"}, {"Spacer5", ""}};
  // Extra trailing actions are tolerated. An empty expected hint, as for the spacers and
  // ToolButton1, leaves the tooltip unchecked.
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_LT(i, seen.size());
    EXPECT_EQ(seen[i].first, expected[i].first);
    if (!expected[i].second.empty()) {
      EXPECT_EQ(seen[i].second, expected[i].second);
    }
  }
  EXPECT_EQ(fWindow->ExitButton->text(), "&Close");
  EXPECT_EQ(fWindow->Tabs->tabText(0), "Thumbnails");
  EXPECT_EQ(fWindow->Tabs->tabText(1), "Search Results");
  EXPECT_EQ(fWindow->windowTitle(), "Brevia preview");
  EXPECT_EQ(fWindow->PanelText(0), "");  // a finished report has no percentage
  // Only the first filter pair, the native format, is compared; the other registered filters
  // follow it.
  EXPECT_EQ(TBVExportFilterLibrary::Instance().SaveDialogFilter().substr(0, 24), "Brevia file(*.BVP)|*.BVP");
}

struct TKeyCase {
  int From;
  int Key;
  Qt::KeyboardModifiers Mods;
  int To;
};

TEST_F(StandardPreview, PagingKeys) {
  Open(5);
  // Each case starts from page From. PageDown on the last page and PageUp on the first stay put.
  // Ctrl jumps to an end, Shift alone steps like no modifier, and Ctrl with Shift steps by one
  // page (2 to 3).
  const TKeyCase cases[] = {
      {5, Qt::Key_PageDown, Qt::NoModifier, 5},      {1, Qt::Key_PageUp, Qt::NoModifier, 1},
      {2, Qt::Key_PageDown, Qt::ControlModifier, 5}, {2, Qt::Key_PageDown, Qt::ShiftModifier, 3},
      {4, Qt::Key_PageUp, Qt::ControlModifier, 1},   {4, Qt::Key_PageUp, Qt::NoModifier, 3},
      {3, Qt::Key_Home, Qt::ShiftModifier, 1},       {3, Qt::Key_End, Qt::NoModifier, 5},
      {2, Qt::Key_PageDown, Qt::ControlModifier | Qt::ShiftModifier, 3},
  };
  for (const TKeyCase& c : cases) {
    fWindow->GoToPage(c.From);
    Key(c.Key, c.Mods);
    EXPECT_EQ(Page(), c.To) << c.From << " key " << c.Key;
    // The thumbnail grid's row is zero-based and follows the page: page 5 is row 4.
    EXPECT_EQ(fWindow->ThumbGrid->Row(), c.To - 1);
  }
  // The last case left page 3 on show, so the panel reads page 3 of 5.
  EXPECT_EQ(fWindow->PanelText(1), "Page 3 of 5");
}

TEST_F(StandardPreview, ArrowsAndWheelTurnThePageAtTheEnds) {
  Open(3);
  // At 100 % the page is taller than the view, so the arrows scroll inside it before they change
  // the page.
  fWindow->ZoomTo100Click();
  fWindow->GoToPage(2);
  Key(Qt::Key_Down);
  // One Down from the top of page 2 scrolls the view by 43.
  EXPECT_EQ(fWindow->BVPreview->VertPosition(), 43);
  Key(Qt::Key_Up);
  EXPECT_EQ(Page(), 1);  // at the top: the previous page, seen from its end
  EXPECT_GT(fWindow->BVPreview->VertPosition(), 0);
  // Well past the bottom, so the view sits at the end of page 2 and the next downward step turns
  // the page.
  fWindow->BVPreview->SetVertPosition(100000);
  // A y angle delta of -120 is one wheel notch towards the user.
  QWheelEvent wheel(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(fWindow->BVPreview->viewport(), &wheel);
  EXPECT_EQ(Page(), 2);  // the wheel towards the user is the Down arrow
  EXPECT_EQ(fWindow->BVPreview->VertPosition(), 0);
  fWindow->GoToPage(1);
  Key(Qt::Key_Up);
  EXPECT_EQ(Page(), 1);
  EXPECT_EQ(fWindow->BVPreview->VertPosition(), 0);  // the top of page 1 stays the top
}

struct TPromptCase {
  const char* Text;
  bool Confirm;
  int To;
};

TEST_F(StandardPreview, GoToPrompt) {
  Open(5);
  // A page that is not there is refused with a word; a cancelled box changes nothing.
  const TPromptCase cases[] = {{"abc", true, 3}, {"0", true, 3}, {"6", true, 3},  {"2x", true, 2},
                               {"4", false, 3},  {nullptr, true, 3}, {nullptr, false, 3}};
  for (const TPromptCase& c : cases) {
    fWindow->GoToPage(3);
    std::string title;
    int titleRoom = 0;
    // The title and width are captured inside the dialog, because both are gone once it closes.
    WhenModal<QInputDialog>([&](QInputDialog* d) {
      title = d->windowTitle().toStdString();
      titleRoom = d->width();
      if (c.Text) d->setTextValue(c.Text);
      c.Confirm ? d->accept() : d->reject();
    });
    fWindow->GotoPageButtonClick();
    EXPECT_EQ(title, "Select a page from 1 to 5");
    // The box must be wide enough to show the whole title.
    EXPECT_GE(titleRoom, QFontMetrics(QApplication::font()).horizontalAdvance(QString::fromStdString(title)));
    EXPECT_EQ(Page(), c.To) << (c.Text ? c.Text : "(unchanged)");
    // Refused means a text was confirmed and the page stayed 3: "abc", "0" and "6" are refused.
    // "2x" moved, "4" was cancelled, and a confirmed null Text is not counted.
    const bool refused = c.Confirm && c.Text && c.To == 3;
    // A position of 0 means the message starts with the phrase; npos means it is absent.
    EXPECT_EQ(fWindow->PanelText(2).find("There is no page"), refused ? 0u : std::string::npos)
        << fWindow->PanelText(2);
  }
}

TEST_F(StandardPreview, WhileRendering) {
  Open(2, false);
  fPrinter.NewPage();  // pages 1 and 2 finished, page 3 still being drawn
  PumpAll();
  // bvpBusy: the document is still open.
  ASSERT_EQ(fPrinter.Status(), bvpBusy);
  // Only finished pages get a thumbnail, so the grid has 2 rows.
  EXPECT_EQ(fWindow->ThumbGrid->RowCount(), 2);
  fWindow->LastPageClick();
  // Last page stops at the last finished page while page 3 is still being drawn.
  EXPECT_EQ(Page(), 2);
  EXPECT_FALSE(fWindow->Print->isEnabled());
  EXPECT_FALSE(fWindow->LoadReport->isEnabled());
  // Saving waits for the end of the run, and says so when asked anyway.
  EXPECT_FALSE(fWindow->SaveReport->isEnabled());
  const std::string bvp = TempPath("save-while-rendering") + ".bvp";
  // Both the native filter (0) and filter 1 throw, and no file is left behind.
  for (int filter : {0, 1}) EXPECT_THROW(fWindow->SaveToFile(bvp, filter), std::exception) << filter;
  EXPECT_FALSE(std::filesystem::exists(bvp));
  EXPECT_TRUE(fWindow->StopRun->isEnabled());
  fWindow->close();  // refused while rendering, saying why
  PumpAll();
  // The window object still exists, because the refused close did not delete it.
  ASSERT_TRUE(fWindow);
  EXPECT_TRUE(fWindow->isVisible());
  EXPECT_EQ(fWindow->PanelText(2), "The report is still running: Stop (Esc) ends it");
  fWindow->FindButtonClick();  // says why it does nothing yet
  EXPECT_EQ(fWindow->PanelText(2), "Search waits for the end of the run: Stop (Esc) ends it now");
  // A second close before EndDoc is refused as well.
  fWindow->close();
  PumpAll();
  // Ending the document and pumping lets the window take in the finished run.
  fPrinter.EndDoc();
  PumpAll();
  // What was said of the run ends with it; a finished report shows no percentage.
  EXPECT_EQ(fWindow->PanelText(2), "");
  EXPECT_EQ(fWindow->PanelText(0), "");
  EXPECT_EQ(fWindow->ThumbGrid->RowCount(), 3);
  EXPECT_TRUE(fWindow->Print->isEnabled());
  EXPECT_TRUE(fWindow->LoadReport->isEnabled());
  EXPECT_TRUE(fWindow->SaveReport->isEnabled());
  EXPECT_FALSE(fWindow->StopRun->isEnabled());
  fWindow->LastPageClick();
  EXPECT_EQ(Page(), 3);
  // Exit on a finished report deletes the window, which the QPointer shows as null.
  fWindow->ExitClick();
  PumpAll();
  EXPECT_FALSE(fWindow);  // freed itself
  // The printer no longer reports a preview on show once the window is gone.
  EXPECT_FALSE(fPrinter.ShowingPreview());
}

TEST_F(StandardPreview, EscapeStopsARunAndThePagesMadeAreKept) {
  Open(2, false);
  // While a run is going, Escape cancels it instead of closing the window.
  Key(Qt::Key_Escape);
  EXPECT_TRUE(fPrinter.Cancelled());
  EXPECT_EQ(fWindow->PanelText(2), "Stopping the report...");
  EXPECT_FALSE(fWindow->StopRun->isEnabled());
  fPrinter.AbortDoc();  // what the report's run does once it sees the cancel
  PumpAll();
  ASSERT_TRUE(fWindow);
  EXPECT_EQ(fWindow->PanelText(2), "Stopped: the pages made so far are kept");
  // The two pages drawn before the cancel stay in the grid and can be saved.
  EXPECT_EQ(fWindow->ThumbGrid->RowCount(), 2);
  EXPECT_TRUE(fWindow->SaveReport->isEnabled());
  Key(Qt::Key_Escape);  // now it closes
  PumpAll();
  EXPECT_FALSE(fWindow);
}

// A real run in its own window: the Stop button, or Esc, ends it and the
// pages made so far stay on show, ready to save and print; Esc then closes.
TEST_F(StandardPreview, StopButtonAndEscapeEndARealRunAndKeepItsPages) {
  // Registered so that report.Preview() below shows a TBVStandardPreview, which the callback finds
  // among the top-level widgets.
  RegisterBreviaPreview();
  for (bool byKey : {false, true}) {
    SCOPED_TRACE(byKey ? "Esc" : "Stop button");
    TReportBuilder b;
    TBrevia& report = b.Report();
    // A 50-high detail band repeated for up to 3000 rows gives many pages, so the run is certain
    // to be going when it is stopped.
    b.Band(rbDetail, 50);
    int rows = 0;
    bool stopEnabled = false;
    // Called once per row; more turns false at row 3000. Only at row 150 does it act: it finds the
    // visible preview and stops the run by Escape or by the Stop button.
    report.SetOnNeedData([&](TObject*, bool& more) {
      more = ++rows < 3000;
      if (rows != 150) return;  // the third page
      // Reset on each pass so fWindow points at this pass's window, not the one closed before.
      fWindow = nullptr;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = dynamic_cast<TBVStandardPreview*>(w); p && p->isVisible()) fWindow = p;
      ASSERT_TRUE(fWindow);
      stopEnabled = fWindow->StopRun->isEnabled();
      if (byKey)
        QTest::keyClick(fWindow->BVPreview, Qt::Key_Escape);
      else
        QTest::mouseClick(fWindow->ToolBar1->widgetForAction(fWindow->StopRun), Qt::LeftButton);
    });
    int pages = 0;
    std::string said;
    bool hasPage = false, canSave = false;
    // Polls from inside the event loop that Preview() runs. Once the report is idle and the window
    // has a printer, it records the state and presses Escape to close the window.
    QTimer look;
    look.setInterval(0);
    QObject::connect(&look, &QTimer::timeout, [&] {
      if (!fWindow || !report.Idle() || !fWindow->ReportPrinter()) return;
      look.stop();
      pages = fWindow->ReportPrinter()->PageTotal();
      said = fWindow->PanelText(2);
      hasPage = fWindow->BVPreview->Image()->HasPage();
      canSave = fWindow->SaveReport->isEnabled();
      QTest::keyClick(fWindow->BVPreview, Qt::Key_Escape);  // now it closes
    });
    look.start();
    report.Preview();  // returns when the window has closed
    PumpAll();
    EXPECT_TRUE(stopEnabled);
    // Fewer than 200 rows shows the run ended soon after row 150, well short of 3000.
    EXPECT_LT(rows, 200);
    EXPECT_GE(pages, 2);
    EXPECT_TRUE(hasPage);
    EXPECT_TRUE(canSave);
    EXPECT_EQ(said, "Stopped: the pages made so far are kept");
    EXPECT_FALSE(fWindow);
    EXPECT_TRUE(report.Idle());
  }
}

TEST_F(StandardPreview, StatusPanelsFitTheirTextAndAFailedRunNamesNoPage) {
  // With zero pages the page panel stays empty instead of naming a page.
  Open(0);
  fWindow->ShowPreview();
  EXPECT_EQ(fWindow->PanelText(1), "");  // not "Page 1 of 0"
  fWindow->close();
  PumpAll();
  // The first document has ended, so the printer is reset before a new one is drawn on it.
  fPrinter.ResetDoc();
  Open(3);
  QFont big = fWindow->StatusPanels[1]->font();
  // A 30-pixel font makes the panel grow to fit its text; the check compares its width with the
  // text's advance.
  big.setPixelSize(30);
  fWindow->StatusPanels[1]->setFont(big);
  fWindow->GoToPage(2);
  PumpAll();
  QLabel* panel = fWindow->StatusPanels[1];
  EXPECT_EQ(panel->text(), "Page 2 of 3");
  EXPECT_GE(panel->width(), panel->fontMetrics().horizontalAdvance(panel->text()));
}

TEST_F(StandardPreview, ZoomStepsByButtonsKeysAndTheWheel) {
  Open(2);
  // From 100 each step is 25: ZoomIn gives 125, Ctrl+Minus 100, Ctrl+Shift+Plus 125 and the Ctrl
  // wheel notch 150. Zoom100 is checked only at exactly 100.
  fWindow->ZoomTo100Click();
  fWindow->ZoomInClick();
  EXPECT_EQ(fWindow->BVPreview->Zoom(), 125);
  EXPECT_FALSE(fWindow->Zoom100->isChecked());
  Key(Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_EQ(fWindow->BVPreview->Zoom(), 100);
  EXPECT_TRUE(fWindow->Zoom100->isChecked());
  Key(Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(fWindow->BVPreview->Zoom(), 125);
  // A positive y delta of 120 with Ctrl is one notch of zooming in.
  QWheelEvent wheel(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(fWindow->BVPreview->viewport(), &wheel);
  EXPECT_EQ(fWindow->BVPreview->Zoom(), 150);
  EXPECT_EQ(fWindow->ZoomPanel->text(), "150 %");  // the status bar says so
  EXPECT_EQ(Page(), 1);  // the wheel with Ctrl zooms, it does not turn the page
  fWindow->ZoomOutClick();
  EXPECT_EQ(fWindow->BVPreview->Zoom(), 125);
  EXPECT_EQ(fWindow->ZoomPanel->text(), "125 %");
  fWindow->ZoomToFitClick();
  // Whatever value zoom to fit picks, the panel shows it as a number followed by " %".
  EXPECT_EQ(fWindow->ZoomPanel->text(), QString("%1 %").arg(fWindow->BVPreview->Zoom()));
  // These pages have no headings: no outline tab.
  EXPECT_FALSE(fWindow->Tabs->isTabVisible(2));
}

TEST_F(StandardPreview, SidePanelHidesAndShowsAndItsTabsAreWhole) {
  Open(2);
  // Width of the page view with the side panel shown, to compare with after hiding it.
  const int before = fWindow->BVPreview->width();
  ASSERT_TRUE(fWindow->SidePanel->isChecked());
  QTabBar* bar = fWindow->Tabs->tabBar();
  for (int i = 0; i < fWindow->Tabs->count(); ++i) {
    // Each tab lies within the tab widget and is wide enough for its whole text.
    EXPECT_LE(bar->tabRect(i).right(), fWindow->Tabs->width()) << i;
    EXPECT_GE(bar->tabRect(i).width(), bar->fontMetrics().horizontalAdvance(bar->tabText(i))) << i;
  }
  fWindow->SidePanelClick();
  PumpAll();
  EXPECT_TRUE(fWindow->Tabs->isHidden());
  EXPECT_FALSE(fWindow->SidePanel->isChecked());
  // Hiding the side panel hands its room to the page view.
  EXPECT_GT(fWindow->BVPreview->width(), before);
  fWindow->SidePanelClick();
  PumpAll();
  EXPECT_FALSE(fWindow->Tabs->isHidden());
}

TEST_F(StandardPreview, ArrowKeysMoveInTheListThatHasTheFocus) {
  Open(3);
  fWindow->ThumbGrid->setFocus();
  // In the thumbnail grid, Down moves one row and the page follows it.
  SendKey(fWindow->ThumbGrid, Qt::Key_Down);
  PumpAll();
  EXPECT_EQ(fWindow->ThumbGrid->Row(), 1);
  EXPECT_EQ(Page(), 2);
  // Filled by hand, since no search has run and the list would otherwise be disabled and empty.
  fWindow->SearchResultBox->setEnabled(true);
  fWindow->SearchResultBox->addItems({"Page 1", "Page 3"});
  fWindow->SearchResultBox->setCurrentRow(0);
  fWindow->SearchResultBox->setFocus();
  SendKey(fWindow->SearchResultBox, Qt::Key_Down);
  EXPECT_EQ(fWindow->SearchResultBox->currentRow(), 1);
  EXPECT_EQ(Page(), 2);  // the page stays until a result is chosen
}

TEST_F(StandardPreview, SaveDialogSuggestsLowerCaseSuffixes) {
  Open(1);
  std::string suffix, pdfSuffix;
  // The first filter suggests bvp. Choosing the second filter from code and emitting
  // filterSelected, as a user's choice would, must switch the suggestion to pdf.
  WhenModal<QFileDialog>([&](QFileDialog* d) {
    suffix = d->defaultSuffix().toStdString();
    const QStringList filters = d->nameFilters();
    d->selectNameFilter(filters.value(1));
    emit d->filterSelected(filters.value(1));
    pdfSuffix = d->defaultSuffix().toStdString();
    d->reject();
  });
  fWindow->SaveClick();
  EXPECT_EQ(suffix, "bvp");
  EXPECT_EQ(pdfSuffix, "pdf");
}

// Save as a workbook and as CSV through the dialog; the workbook opens in
// openpyxl with the page's texts.
TEST_F(StandardPreview, SaveDialogWritesWorkbookAndCsv) {
  Open(2);
  for (const auto& [filter, ext] : {std::pair{"Excel workbook (*.xlsx)", "xlsx"}, std::pair{"CSV values (*.csv)", "csv"}}) {
    // The base has no extension; the window adds the filter's suffix, checked at the file name
    // below.
    const std::string base = TempPath(std::string("saved-") + ext);
    WhenModal<QFileDialog>([&, filter = QString(filter)](QFileDialog* d) {
      ASSERT_TRUE(d->nameFilters().contains(filter)) << d->nameFilters().join(";").toStdString();
      d->selectNameFilter(filter);
      emit d->filterSelected(filter);
      d->selectFile(QString::fromStdString(base));
      // The dialog's own Save button.
      auto* buttons = d->findChild<QDialogButtonBox*>();
      ASSERT_TRUE(buttons && buttons->button(QDialogButtonBox::Save));
      buttons->button(QDialogButtonBox::Save)->click();
    });
    fWindow->SaveClick();
    const std::string file = base + "." + ext;
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    if (std::string(ext) == "xlsx") {
      // python3 with openpyxl counts the non-empty cells of the active sheet; the count goes to a
      // file, and an exit status of 0 means the workbook loaded.
      const std::string cmd = "/usr/bin/python3 -c 'import sys, openpyxl; wb = openpyxl.load_workbook(sys.argv[1]); "
                              "print(sum(1 for r in wb.active.iter_rows() for c in r if c.value))' " + file +
                              " > " + base + ".out";
      EXPECT_EQ(std::system(cmd.c_str()), 0);
      std::ifstream out(base + ".out");
      int cells = 0;
      out >> cells;
      // At least two filled cells, so the pages' texts reached the workbook.
      EXPECT_GE(cells, 2);
      std::filesystem::remove(base + ".out");
    } else {
      EXPECT_GT(std::filesystem::file_size(file), 0u);
    }
    std::filesystem::remove(file);
  }
}

TEST(StandardPreviewPrinting, NoPrinterSaysSoAndACancelledJobSaysNothingWasSent) {
  Application->Initialize();
  RegisterBreviaPreview();
  {
    // No printers are installed while this block runs, so Print can only show the message.
    TTestPrinters none({});
    TBVPrinter printer(nullptr);
    DrawNumberedPages(printer, 2);
    QPointer<TBVStandardPreview> w = new TBVStandardPreview(&printer);
    w->show();
    std::string text;
    WhenModal<QMessageBox>([&](QMessageBox* box) {
      text = box->text().toStdString();
      box->accept();
    });
    w->PrintClick();
    EXPECT_NE(text.find("No printer is installed"), std::string::npos) << text;
    w->close();
    PumpAll();
  }
  // One test device is installed; its Jobs list shows what was actually sent.
  auto device = std::make_shared<TTestDevice>("Office");
  TTestPrinters installed({device});
  TBVPrinter printer(nullptr);
  DrawNumberedPages(printer, 4);
  QPointer<TBVStandardPreview> w = new TBVStandardPreview(&printer);
  w->show();
  // Cancelled as soon as the job pumps its first messages.
  QMetaObject::invokeMethod(qApp, [&] { printer.Cancel(); }, Qt::QueuedConnection);
  w->PrintClick();
  // The cancelled job sent nothing to the device.
  EXPECT_TRUE(device->Jobs.empty());
  EXPECT_EQ(w->PanelText(2), "Printing cancelled: nothing was sent to the printer");
  w->close();
  PumpAll();
}

TEST_F(StandardPreview, ProgressInStepsOfFive) {
  Open(1, false);
  // The shown percentage changes only once the value is at least 5 above the last one shown: 3 and
  // 4 show 0%, 9 shows 9%, 13 still shows 9%, 14 shows 14%, and 100 clears the panel.
  const std::pair<int, const char*> steps[] = {{3, "0%"}, {4, "0%"}, {9, "9%"}, {13, "9%"}, {14, "14%"}, {100, ""}};
  for (const auto& [value, text] : steps) {
    fPrinter.SetProgress(value);
    PumpAll();
    EXPECT_EQ(fWindow->PanelText(0), text) << value;
  }
  // Ends the open document so the fixture's close is not refused.
  fPrinter.EndDoc();
  PumpAll();
}

TEST_F(StandardPreview, ThumbnailsAndSearchHiddenByTheReport) {
  TBrevia report(nullptr);
  // The report turns off thumbnails and search, and its title goes into the window title and the
  // status panel.
  report.SetPrevShowThumbs(false);
  report.SetPrevShowSearch(false);
  report.SetReportTitle("Quarterly");
  TBVPrinter printer(&report);
  DrawNumberedPages(printer, 2);
  auto* w = new TBVStandardPreview(&printer);
  w->show();
  EXPECT_TRUE(w->Tabs->isHidden());
  EXPECT_FALSE(w->FindButton->isVisible());
  EXPECT_EQ(w->windowTitle(), "Quarterly - Brevia preview");
  w->UpdateStatus();
  EXPECT_EQ(w->PanelText(2), "Quarterly");
  w->close();
  PumpAll();
}

TEST_F(StandardPreview, LoadingAFileKeepsSaveAndPrintsTheStoredPages) {
  auto device = std::make_shared<TTestDevice>("Office");
  TTestPrinters installed({device});
  const std::string file = TempPath("preview-load") + ".bvp";
  {
    TBVPrinter source(nullptr);
    DrawNumberedPages(source, 4);
    // The saved file has 4 pages; the window opens over 1 page and loading replaces it.
    source.SaveReportFile(file);
  }
  TBVPrinter printer(nullptr);
  DrawNumberedPages(printer, 1);
  auto* w = new TBVStandardPreview(&printer);
  w->show();
  ASSERT_TRUE(w->LoadReportFile(file));
  EXPECT_EQ(printer.PageTotal(), 4);
  // Save stays: the "no printer" message itself says to save as PDF.
  EXPECT_TRUE(w->SaveReport->isVisible());
  EXPECT_TRUE(w->SaveReport->isEnabled());
  EXPECT_TRUE(w->Print->isEnabled());
  EXPECT_EQ(w->PanelText(0), "");  // no "0%" on a loaded file
  // The status panel shows the full path, the title only the file name.
  EXPECT_EQ(w->PanelText(2), file);
  EXPECT_EQ(w->windowTitle().toStdString(), std::filesystem::path(file).filename().string() + " - Brevia preview");
  EXPECT_EQ(w->ThumbGrid->RowCount(), 4);
  w->PrintClick();
  // Print on a loaded file with a printer installed sends exactly one job.
  ASSERT_EQ(device->Jobs.size(), 1u);
  w->close();
  PumpAll();
  std::filesystem::remove(file);
}

// Printing the many stored pages of a loaded file shows its progress with a
// Cancel; Print waits meanwhile, and closing the window cancels the job, which
// never reaches the printer.
TEST_F(StandardPreview, PrintingALoadedFileShowsProgressAndClosingCancelsIt) {
  RegisterBreviaPreview();
  auto device = std::make_shared<TTestDevice>("Office");
  TTestPrinters installed({device});
  const std::string file = TempPath("preview-print-long") + ".bvp";
  {
    TBVPrinter source(nullptr);
    DrawNumberedPages(source, 40);
    source.SaveReportFile(file);
  }
  TBVPrinter printer(nullptr);
  QPointer<TBVStandardPreview> w = new TBVStandardPreview(&printer);
  w->show();
  ASSERT_TRUE(w->LoadReportFile(file));
  bool progressShown = false, printEnabled = true;
  // Polls from inside the print job's event pumping. Once a progress form is visible, it records
  // whether Print is enabled and clicks Close mid-job.
  QTimer look;
  look.setInterval(0);
  QObject::connect(&look, &QTimer::timeout, [&] {
    for (QWidget* t : QApplication::topLevelWidgets())
      if (dynamic_cast<TBVProgressForm*>(t) && t->isVisible()) progressShown = true;
    if (!progressShown || !w) return;
    look.stop();
    printEnabled = w->Print->isEnabled();
    QTest::mouseClick(w->ExitButton, Qt::LeftButton);
  });
  look.start();
  // Starts the job. The loop below pumps up to five times, stopping as soon as the window is gone.
  QTest::mouseClick(w->ToolBar1->widgetForAction(w->Print), Qt::LeftButton);
  for (int i = 0; i < 5 && w; ++i) {
    QApplication::processEvents();
    PumpAll();
  }
  EXPECT_TRUE(progressShown);
  EXPECT_FALSE(printEnabled);
  // Closing the window cancelled the job, so the device got nothing.
  EXPECT_TRUE(printer.Cancelled());
  EXPECT_TRUE(device->Jobs.empty());
  EXPECT_FALSE(w);  // closed once the job had stopped
  std::filesystem::remove(file);
}

// Printer setup on a loaded file: its choices (here a file and pages 2 to 3)
// are what the next Print does.
TEST_F(StandardPreview, PrinterSetupOnALoadedFileChoosesWhatPrints) {
  auto device = std::make_shared<TTestDevice>("Office");
  TTestPrinters installed({device});
  const std::string file = TempPath("preview-setup-load") + ".bvp";
  const std::string pdf = TempPath("preview-setup-load") + ".pdf";
  {
    TBVPrinter source(nullptr);
    DrawNumberedPages(source, 4);
    source.SaveReportFile(file);
  }
  TBVPrinter printer(nullptr);
  QPointer<TBVStandardPreview> w = new TBVStandardPreview(&printer);
  w->show();
  ASSERT_TRUE(w->LoadReportFile(file));
  int maxPage = 0;
  // Stands in for the print dialog: it records the page limit offered and asks for pages 2 to 3
  // printed to a PDF file. It is cleared right after so no later print sees it.
  SetPrintDialogRunner([&](TPrintDialogRequest& r) {
    maxPage = r.MaxPage;
    r.PrintToFile = true;
    r.FileName = pdf;
    r.PrintRange = prPageNums;
    r.FromPage = 2;
    r.ToPage = 3;
    return true;
  });
  QTest::mouseClick(w->ToolBar1->widgetForAction(w->PrintSetup), Qt::LeftButton);
  SetPrintDialogRunner(nullptr);
  // The dialog is offered the loaded file's 4 pages, not the window's empty document.
  EXPECT_EQ(maxPage, 4);
  QTest::mouseClick(w->ToolBar1->widgetForAction(w->Print), Qt::LeftButton);
  // Printing to a file keeps the device empty. The PDF holds pages 2 and 3 only, so its first page
  // shows the text Page2.
  EXPECT_TRUE(device->Jobs.empty());
  ASSERT_TRUE(std::filesystem::exists(pdf));
  EXPECT_EQ(PdfInfo(pdf).Pages, 2);
  EXPECT_NE(PdfText(pdf, 1).find("Page2"), std::string::npos) << PdfText(pdf, 1);
  w->close();
  PumpAll();
  std::filesystem::remove(file);
  std::filesystem::remove(pdf);
}

TEST_F(StandardPreview, MissingOrDamagedFileChangesNothing) {
  Open(2);
  const std::string damaged = TempPath("preview-damaged") + ".bvp";
  // Plain text that is not a report file.
  std::ofstream(damaged) << "not a report file";
  // A missing file and a damaged file both fail with a message box, and the window keeps its 2
  // drawn pages and does not count as having a file loaded.
  for (const std::string& file : {TempPath("no-such-report") + ".bvp", damaged}) {
    std::string message;
    WhenModal<QMessageBox>([&](QMessageBox* box) {
      message = box->text().toStdString();
      box->accept();
    });
    EXPECT_FALSE(fWindow->LoadReportFile(file));
    EXPECT_FALSE(message.empty()) << file;
    EXPECT_EQ(fPrinter.PageTotal(), 2);
    EXPECT_TRUE(fWindow->BVPreview->Image()->HasPage());
    EXPECT_FALSE(fWindow->ReportFileLoaded());
  }
  std::filesystem::remove(damaged);
}

// A page with a record the player cannot play shows what plays, and the
// status bar names the page and the record while it is on screen.
TEST_F(StandardPreview, ADamagedPageIsNamedInTheStatusBar) {
  Open(1);
  const std::string file = TempPath("preview-damaged-page") + ".bvp";
  {
    // Three pages of 20 text records each, built straight into a page list; the middle page has a
    // damaged record. The header is written before the list is saved.
    TBVPageList list;
    list.SetStream(std::make_unique<TBVStream>());
    list.AddPage(emfpage::TextPage(20, 1));
    list.AddPage(emfpage::DamagedTextPage(20, 2));
    list.AddPage(emfpage::TextPage(20, 3));
    list.WriteHeader();
    list.SaveReportFile(file);
  }
  ASSERT_TRUE(fWindow->LoadReportFile(file));
  EXPECT_EQ(fWindow->PanelText(2), file);
  Key(Qt::Key_PageDown);
  ASSERT_EQ(Page(), 2);
  EXPECT_EQ(fWindow->PanelText(1), "Page 2 of 3");
  const std::string status = fWindow->PanelText(2);
  // The status names the page, the record's index and its record type.
  EXPECT_NE(status.find("page 2: EMF damaged: record 1 (EMR_EXTTEXTOUTW)"), std::string::npos) << status;
  // The other 19 texts are drawn: the page is not blank.
  const QImage shown = fWindow->BVPreview->Image()->grab().toImage();
  // Every second pixel in each direction is sampled; more than 50 dark samples means the intact
  // texts were drawn.
  int dark = 0;
  for (int y = 0; y < shown.height(); y += 2)
    for (int x = 0; x < shown.width(); x += 2) dark += qGray(shown.pixel(x, y)) < 128;
  EXPECT_GT(dark, 50);
  QApplication::processEvents();  // thumbnails of every page paint too
  Key(Qt::Key_PageDown);
  // Leaving the damaged page puts the file path back in the status panel.
  EXPECT_EQ(fWindow->PanelText(2), file);
  std::filesystem::remove(file);
}

TEST_F(StandardPreview, SavesReportFilesAndPdf) {
  // Set before the pages are drawn, so both saved files carry the title.
  fPrinter.SetTitle("Monthly charges");
  Open(2);
  const std::string bvp = TempPath("preview-save") + ".bvp", pdf = TempPath("preview-save") + ".pdf";
  fWindow->SaveToFile(bvp, 0);
  fWindow->SaveToFile(pdf, 1);
  TBVPageList reread;
  reread.LoadReportFile(bvp);
  EXPECT_EQ(reread.PageTotal(), 2);
  std::ifstream in(pdf, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // rfind from position 0 returning 0 means the bytes start with the PDF header.
  EXPECT_EQ(bytes.rfind("%PDF-", 0), 0u);
  // The report's title is the document's, as a reader's title bar shows it.
  EXPECT_NE(bytes.find("/Title (Monthly charges)"), std::string::npos);
  std::filesystem::remove(bvp);
  std::filesystem::remove(pdf);
}

// --- search ---------------------------------------------------------------------

void Search(TBVStandardPreview* w, const char* text, bool matchCase) {
  // Fills in the text and case flag and presses SpeedButton2, the button that confirms the dialog,
  // as the search dialog test shows.
  WhenModal<TSearchDlg>([=](TSearchDlg* d) {
    d->Edit1->setText(text);
    d->CheckBox1->setChecked(matchCase);
    d->SpeedButton2->click();
  });
  w->FindButtonClick();
}

// The texts of the search result list, in order.
std::vector<std::string> Results(TBVStandardPreview* w) {
  std::vector<std::string> r;
  for (int i = 0; i < w->SearchResultBox->count(); ++i) r.push_back(w->SearchResultBox->item(i)->text().toStdString());
  return r;
}

TEST_F(StandardPreview, SearchFindsTextRecordsOnly) {
  // i counts pages from 1: page 2 holds one upper-case total line, and page 3 has A and B as
  // separate records.
  DrawTextPages(fPrinter, 3, [](int i) -> std::vector<std::string> {
    if (i == 2) return {"GRAND TOTAL 1200"};
    if (i == 3) return {"A", "B"};  // one character per record
    return {"Detail"};
  });
  fWindow = new TBVStandardPreview(&fPrinter);
  fWindow->show();
  // Without match case, "total" finds TOTAL on page 2 only.
  Search(fWindow, "total", false);
  EXPECT_EQ(Results(fWindow), (std::vector<std::string>{"Page 2"}));
  EXPECT_TRUE(fWindow->SearchResultBox->isEnabled());
  EXPECT_EQ(fWindow->SearchTextLabel->text(), "total");
  // Running a search brings the results tab to the front.
  EXPECT_EQ(fWindow->Tabs->currentWidget(), fWindow->TabSearchResult);  // results come to the front
  fWindow->SearchResultBox->setCurrentRow(0);
  fWindow->SearchResultBoxClick();
  EXPECT_EQ(Page(), 2);
  // With match case, nothing matches TOTAL, and the list is disabled with a placeholder line.
  Search(fWindow, "total", true);
  EXPECT_EQ(Results(fWindow), (std::vector<std::string>{"No matching text"}));
  EXPECT_FALSE(fWindow->SearchResultBox->isEnabled());
  // "AB" spans two records and is not found: each record is searched on its own.
  Search(fWindow, "AB", true);
  EXPECT_EQ(Results(fWindow), (std::vector<std::string>{"No matching text"}));
  // An empty text finds nothing.
  Search(fWindow, "", false);
  EXPECT_EQ(Results(fWindow), (std::vector<std::string>{"No matching text"}));
}

TEST(SearchDialog, SearchReturnsTheTextCancelNothing) {
  std::string text = "before";
  bool matchCase = false;
  // Confirming with SpeedButton2 makes AskSearchText return true and write back the text and the
  // case flag.
  WhenModal<TSearchDlg>([](TSearchDlg* d) {
    EXPECT_EQ(d->windowTitle(), "Search for Text");
    d->Edit1->setText("Amount");
    d->CheckBox1->setChecked(true);
    d->SpeedButton2->click();
  });
  EXPECT_TRUE(AskSearchText(nullptr, text, matchCase));
  EXPECT_EQ(text, "Amount");
  EXPECT_TRUE(matchCase);
  // SpeedButton1 cancels: false is returned and the text keeps its last confirmed value.
  WhenModal<TSearchDlg>([](TSearchDlg* d) {
    d->Edit1->setText("other");
    d->SpeedButton1->click();
  });
  EXPECT_FALSE(AskSearchText(nullptr, text, matchCase));
  EXPECT_EQ(text, "Amount");
  // Escape cancels the dialog the same way.
  WhenModal<TSearchDlg>([](TSearchDlg* d) { SendKey(d, Qt::Key_Escape); });
  EXPECT_FALSE(AskSearchText(nullptr, text, matchCase));
}

// --- progress window --------------------------------------------------------------

TEST(ProgressForm, ChangesOnMultiplesOfFiveOnly) {
  Application->Initialize();
  TBVPrinter printer(nullptr);
  TBVProgressForm form;
  form.SetPrinter(&printer);
  // Progress notifications are sent to the form's handle and delivered by PumpAll.
  printer.SetNotifyTarget(form.Handle());
  // The gauge moves in multiples of five only: 3 shows 0, 5 and 7 show 5, and 10 shows 10.
  const std::pair<int, int> steps[] = {{3, 0}, {5, 5}, {7, 5}, {10, 10}};
  for (const auto& [value, gauge] : steps) {
    printer.SetProgress(value);
    PumpAll();
    EXPECT_EQ(form.Gauge->value(), gauge) << value;
  }
  EXPECT_EQ(form.Info->text(), "10%  Completed");
  form.CancelButton->click();
  // The Cancel button sets the printer's cancel flag.
  EXPECT_TRUE(printer.Cancelled());
}

// The smallest report the printer needs here; asking for progress makes printing stored pages show
// the progress form.
class TShowingReport : public TMessageTarget, public TBVPrinterReport {
 public:
  const TBVPrinterSettings& ReportPrinterSettings() const override { return Settings; }
  bool ReportShowProgress() const override { return true; }
  void ReportAfterPrint() override {}
  HWND ReportHandle() const override { return Handle(); }
  TBreviaPrinterSettings Settings;
};

TEST(ProgressForm, CancelDuringPrintStoredPagesEndsTheJob) {
  Application->Initialize();
  RegisterBreviaPreview();
  auto device = std::make_shared<TTestDevice>("Office");
  TTestPrinters installed({device});
  TShowingReport report;
  TBVPrinter printer(&report);
  DrawNumberedPages(printer, 6);
  printer.SetKeepStoredPages(true);
  // Pressed as soon as the job pumps its first messages.
  bool shown = false;
  // Queued, so it runs while PrintStoredPages pumps events, and clicks Cancel on each progress
  // form that is visible.
  QMetaObject::invokeMethod(
      qApp,
      [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* f = dynamic_cast<TBVProgressForm*>(w); f && f->isVisible()) {
            shown = true;
            f->CancelButton->click();
          }
      },
      Qt::QueuedConnection);
  // Blocks until the job has ended, which here means it was cancelled.
  printer.PrintStoredPages();
  EXPECT_TRUE(shown);
  EXPECT_TRUE(printer.Cancelled());
  EXPECT_TRUE(device->Jobs.empty());  // the job was aborted, nothing sent
}

}  // namespace
