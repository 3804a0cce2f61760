// Printer setup: the report's handling of the dialog's answer, and Qt's
// print dialog behind the platform's dialog seam.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include "../../platform/printing/testdevice.h"
#include "engine/controls/controls.h"
#include "engine/core/brevia.h"
#include "engine/output/printer.h"
#include "engine/preview/printdialogrunner.h"
#include "platform/printing/printdialog.h"

namespace {

// Answers the next modal dialog as a person would.
void AnswerNextDialog(bool confirm) {
  QTimer::singleShot(50, [confirm] {
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (d) d->done(confirm ? QDialog::Accepted : QDialog::Rejected);
  });
}

}  // namespace

TEST(PrinterSetup, ReportTakesTheConfirmedChoicesOnly) {
  RegisterBreviaClasses();
  TTestPrinters installed({std::make_shared<TTestDevice>("Office")});
  Printer()->SetPrinterIndex(0);
  TForm form(nullptr);
  auto* report = new TBrevia(&form);
  report->PrinterSettings()->SetCopies(3);

  bool confirm = false;
  SetPrintDialogRunner([&](TPrintDialogRequest& r) {
    if (!confirm) return false;
    r.Copies = 2;
    r.PrintRange = prPageNums;
    r.FromPage = 2;
    r.ToPage = 3;
    return true;
  });
  report->RunPrinterSetup();
  EXPECT_EQ(report->Tag(), 1);
  EXPECT_EQ(report->PrinterSettings()->Copies(), 3);  // nothing changed

  confirm = true;
  report->RunPrinterSetup();
  EXPECT_EQ(report->Tag(), 0);
  EXPECT_EQ(report->PrinterSettings()->Copies(), 2);
  EXPECT_EQ(report->PrinterSettings()->FirstPage(), 2);
  EXPECT_EQ(report->PrinterSettings()->LastPage(), 3);
  EXPECT_EQ(report->LastSettings()->FirstPage(), 2);
  SetPrintDialogRunner(nullptr);
}

TEST(PrinterSetup, QtDialogAnswersTheRequest) {
  RegisterQtPrintDialog();
  TPrintDialogRequest r;
  r.Copies = 2;
  int shown = 0, closed = 0;
  r.OnShow = [&] { ++shown; };
  r.OnClose = [&] { ++closed; };
  AnswerNextDialog(false);
  EXPECT_FALSE(RunPrintDialog(r));
  AnswerNextDialog(true);
  EXPECT_TRUE(RunPrintDialog(r));
  EXPECT_EQ(r.Copies, 2);
  ASSERT_TRUE(r.DevMode.has_value());
  EXPECT_EQ(r.DevMode->Copies, 2);
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(closed, 2);
  SetPrintDialogRunner(nullptr);
}

namespace {

struct TSpyProgress : TBVProgressWindow {
  static inline int shown = 0, hidden = 0, printers = 0, released = 0;
  void SetPrinter(TBVPrinter* p) override { p ? ++printers : ++released; }
  void Show() override { ++shown; }
  void Hide() override { ++hidden; }
  HWND Handle() const override { return 0; }
};

}  // namespace

TEST(PrintOnRequest, ShowsTheProgressWindowForTheDeviceRun) {
  RegisterBreviaClasses();
  TTestPrinters installed({std::make_shared<TTestDevice>("Office")});
  Printer()->SetPrinterIndex(0);
  SetBVProgressWindowClass([] { return std::make_unique<TSpyProgress>(); });
  TForm form(nullptr);
  auto* report = new TBrevia(&form);
  report->PrintOnRequest();
  EXPECT_EQ(TSpyProgress::printers, 1);
  EXPECT_EQ(TSpyProgress::shown, 1);
  EXPECT_EQ(TSpyProgress::hidden, 1);
  EXPECT_EQ(TSpyProgress::released, 1);  // before the device printer went
  EXPECT_TRUE(report->Idle());
  report->SetShowProgress(false);
  report->PrintOnRequest();
  EXPECT_EQ(TSpyProgress::shown, 1);  // made and bound, not shown
  EXPECT_EQ(TSpyProgress::printers, 2);
  SetBVProgressWindowClass(nullptr);
}
