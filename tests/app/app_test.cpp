// The program end to end: the real forms, the real template and sample
// table, the real preview window on the offscreen platform.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "app/Program.h"
#include "app/Unit1.h"
#include "app/Unit2.h"
#include <brevia/core/brevia.h>
#include <brevia/output/printer.h>
#include "engine/preview/drawgrid.h"
#include <brevia/preview/standardpreview.h>
#include <brevia/app/application.h>
#include <brevia/data/query.h>

namespace {

TBVStandardPreview* OpenPreview() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* p = dynamic_cast<TBVStandardPreview*>(w); p && p->isVisible()) return p;
  return nullptr;
}

// Runs `step` at every pass of the message loop until it returns true; the
// click under test keeps the loop going meanwhile. A run processes messages
// once per row, which can be far less than a millisecond apart.
void Every(const std::function<bool()>& step) {
  auto* timer = new QTimer;
  timer->setInterval(0);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, step] {
    if (step()) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start();
}

class Program : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Application->Initialize();
    InitializeProgram();
    Application->CreateForm(Form1);
    Application->CreateForm(Form2);
    Form1->SetVisible(true);
  }
  static void TearDownTestSuite() {
    QApplication::closeAllWindows();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Application->DestroyComponents();
  }
};

TEST_F(Program, MainWindowAsDesigned) {
  QPushButton* b = Form1->Button1();
  EXPECT_EQ(b->text(), QString::fromUtf8("預覽報表"));
  EXPECT_EQ(b->geometry(), QRect(176, 152, 75, 25));
  EXPECT_EQ(Form1->Window()->windowTitle(), "Form1");
  // The application's icon: the sheet with its blue heading band.
  EXPECT_EQ(QColor(Form1->Window()->windowIcon().pixmap(64, 64).toImage().pixel(30, 25)), QColor("#2f6db5"));
  EXPECT_EQ(Form2->Query1->Active(), false);
  EXPECT_EQ(Form2->Brevia1->DataSet(), Form2->Query1);
}

TEST_F(Program, ClickPreviewsCloseClosesTheQueryClickAgain) {
  for (int round = 1; round <= 2; ++round) {
    bool pageWhileRendering = false, queryOpenWhileShowing = false, closed = false;
    int pages = 0;
    auto lookForPageWhileRendering = [&] {
      TBVStandardPreview* w = OpenPreview();
      if (w && w->ReportPrinter() && w->ReportPrinter()->Status() == bvpBusy && w->BVPreview->Image()->HasPage())
        pageWhileRendering = true;
    };
    // The 120 rows can be done before the loop's timers get a turn; the end of
    // each page is a moment of the run at which earlier pages are on show.
    Form2->Brevia1->SetOnEndPage([&](TCustomBrevia*) { lookForPageWhileRendering(); });
    Every([&] {
      TBVStandardPreview* w = OpenPreview();
      if (!w || !w->ReportPrinter()) return false;
      TBVPrinter* p = w->ReportPrinter();
      lookForPageWhileRendering();
      if (p->Status() != bvpReady) return false;
      // Done: page 1 is on screen with its thumbnails, then the user closes the window.
      EXPECT_EQ(w->BVPreview->PageNumber(), 1);
      EXPECT_TRUE(w->BVPreview->Image()->HasPage());
      pages = p->PageTotal();
      EXPECT_EQ(w->ThumbGrid->RowCount(), pages);
      EXPECT_EQ(w->PanelText(1), "Page 1 of " + std::to_string(pages));
      queryOpenWhileShowing = Form2->Query1->Active();
      w->close();
      closed = true;
      return true;
    });
    QTest::mouseClick(Form1->Button1(), Qt::LeftButton);  // returns when the preview has closed
    Form2->Brevia1->SetOnEndPage(nullptr);
    EXPECT_TRUE(closed) << round;
    EXPECT_TRUE(pageWhileRendering) << round;
    EXPECT_TRUE(queryOpenWhileShowing) << round;
    EXPECT_EQ(pages, 3) << round;  // 120 rows of 6.35 mm on A4
    EXPECT_FALSE(Form2->Query1->Active()) << round;
    EXPECT_EQ(Form2->Brevia1->BVPrinter(), nullptr) << round;
  }
}

TEST_F(Program, SecondClickWhilePreviewIsOpenStartsNoSecondPreview) {
  int windows = 0;
  bool secondClickDone = false;
  Every([&] {
    TBVStandardPreview* w = OpenPreview();
    // Pages ready is not yet the run's end: the click closes the query only once the report is idle.
    if (!w || !w->ReportPrinter() || w->ReportPrinter()->Status() != bvpReady || !Form2->Brevia1->Idle())
      return false;
    if (!secondClickDone) {
      Form1->Window()->activateWindow();
      QTest::mouseClick(Form1->Button1(), Qt::LeftButton);  // returns at once
      EXPECT_EQ(QApplication::activeWindow(), w);  // the open preview comes to the front
      secondClickDone = true;
      for (QWidget* t : QApplication::topLevelWidgets())
        if (dynamic_cast<TBVStandardPreview*>(t) && t->isVisible()) ++windows;
      EXPECT_FALSE(Form2->Query1->Active());  // that click closed the query at once
      EXPECT_TRUE(w->BVPreview->Image()->HasPage());  // the pages stay
    }
    w->close();
    return true;
  });
  QTest::mouseClick(Form1->Button1(), Qt::LeftButton);
  EXPECT_TRUE(secondClickDone);
  EXPECT_EQ(windows, 1);
}

TEST_F(Program, QueryThatCannotOpenShowsItsMessageAndTheProgramStaysUsable) {
  setenv("BREVIA_DRIVE_C", "/nonexistent-brevia-drive", 1);
  std::string message, title;
  Every([&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return false;
    message = box->text().toStdString();
    title = box->windowTitle().toStdString();
    box->accept();
    return true;
  });
  QTest::mouseClick(Form1->Button1(), Qt::LeftButton);
  unsetenv("BREVIA_DRIVE_C");
  EXPECT_NE(message.find("nonexistent-brevia-drive"), std::string::npos) << message;
  EXPECT_EQ(title, "Brevia demo");
  EXPECT_TRUE(Form2->Brevia1->Idle());
  // The window opened for the run went with it: no empty, dead preview stays.
  for (int i = 0; i < 5; ++i) {
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  EXPECT_EQ(OpenPreview(), nullptr);

  int pages = 0;
  Every([&] {
    TBVStandardPreview* again = OpenPreview();
    if (!again || !again->ReportPrinter() || again->ReportPrinter()->Status() != bvpReady) return false;
    pages = again->ReportPrinter()->PageTotal();
    again->close();
    return true;
  });
  QTest::mouseClick(Form1->Button1(), Qt::LeftButton);
  EXPECT_EQ(pages, 3);
}

// A real run of the demo: the Stop button ends it and its pages stay.
TEST_F(Program, StopInThePreviewKeepsThePagesMade) {
  bool clicked = false;
  Form2->Brevia1->SetOnEndPage([&](TCustomBrevia*) {
    TBVStandardPreview* w = OpenPreview();
    if (clicked || !w) return;
    clicked = true;
    QTest::mouseClick(w->ToolBar1->widgetForAction(w->StopRun), Qt::LeftButton);
  });
  int pages = 0;
  std::string said;
  Every([&] {
    TBVStandardPreview* w = OpenPreview();
    if (!w || !w->ReportPrinter() || !Form2->Brevia1->Idle()) return false;
    pages = w->ReportPrinter()->PageTotal();
    said = w->PanelText(2);
    w->close();
    return true;
  });
  QTest::mouseClick(Form1->Button1(), Qt::LeftButton);
  Form2->Brevia1->SetOnEndPage(nullptr);
  EXPECT_TRUE(clicked);
  // The pages up to Stop; the whole run makes 3.
  EXPECT_GE(pages, 1);
  EXPECT_LT(pages, 3);
  EXPECT_EQ(said, "Stopped: the pages made so far are kept");
}

// Without a window system the demo says so in a line and ends with 1, not
// with Qt's abort.
TEST(ProgramStart, WithoutADisplaySaysSo) {
  std::string out;
  FILE* f = popen("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " BREVIA_DEMO " 2>&1", "r");
  ASSERT_TRUE(f);
  char buf[512];
  while (fgets(buf, sizeof buf, f)) out += buf;
  const int status = pclose(f);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << ": " << out;
  EXPECT_NE(out.find("no display"), std::string::npos) << out;
}

}  // namespace
