// Printer setup: the report's handling of the dialog's answer, and Qt's
// print dialog behind the platform's dialog seam.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <filesystem>

#include "../../platform/printing/testdevice.h"
#include "engine/controls/controls.h"
#include "engine/controls/label.h"
#include "engine/core/brevia.h"
#include "engine/output/printer.h"
#include "engine/preview/printdialogrunner.h"
#include "platform/printing/printdialog.h"
#include "testfolder.h"
#include "tests/engine/core/core_test_util.h"
#include "tests/platform/printing/pdfprobe.h"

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

// Print to file chosen in the dialog: the pages go to that file, at their
// paper's true size, and nothing reaches the printer.
TEST(PrintToFile, PagesGoToTheChosenFileNotThePrinter) {
  RegisterBreviaClasses();
  auto office = std::make_shared<TTestDevice>("Office");
  TTestPrinters installed({office});
  Printer()->SetPrinterIndex(0);
  TTestFolder folder;
  TReportBuilder b;
  TBrevia& report = b.Report();
  report.SetShowProgress(false);
  TBVBand* detail = b.Band(rbDetail, 300);
  auto* label = new TBVLabel(&b.Form());
  label->SetParent(detail);
  label->SetBounds(40, 10, 300, 24);
  label->SetCaption("Printed to file");

  std::string chosen;
  SetPrintDialogRunner([&](TPrintDialogRequest& r) {
    r.PrintToFile = !chosen.empty();
    r.FileName = chosen;
    return true;
  });
  auto setup = [&](const std::string& file) {
    chosen = file;
    report.RunPrinterSetup();
    ASSERT_EQ(report.Tag(), 0);
    EXPECT_EQ(report.OutputFileName(), file);
  };

  const std::string file = folder.Path("printed.pdf");
  setup(file);
  b.Rows(1);
  report.PrintOnRequest();
  EXPECT_TRUE(office->Jobs.empty());
  TPdfInfo info = PdfInfo(file);
  EXPECT_EQ(info.Pages, 1);
  EXPECT_NEAR(info.WidthPt, 595.28, 0.01);
  EXPECT_NEAR(info.HeightPt, 841.89, 0.01);
  EXPECT_NE(PdfText(file, 1).find("Printed to file"), std::string::npos) << PdfText(file, 1);

  // A file that cannot be written is named, nothing is left, and the report
  // is ready for the next print.
  const std::string unwritable = folder.Path("no-such-folder/printed.pdf");
  setup(unwritable);
  b.Rows(1);
  try {
    report.PrintOnRequest();
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find(unwritable), std::string::npos) << e.what();
  }
  EXPECT_TRUE(report.Idle());
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"printed.pdf"});
  EXPECT_TRUE(office->Jobs.empty());

  // Stored pages (a loaded report file) go to the file too, in their range.
  {
    TBVPrinter stored(nullptr);
    stored.BeginDoc();
    for (int i = 1; i <= 3; ++i) {
      stored.NewPage();
      stored.Canvas()->TextOut(stored.XPos(200), stored.YPos(200), "Stored" + std::to_string(i));
    }
    stored.EndDoc();
    stored.SetKeepStoredPages(true);
    stored.SetOutputFileName(folder.Path("stored.pdf"));
    stored.SetFirstPage(2);
    stored.PrintStoredPages();
    EXPECT_TRUE(office->Jobs.empty());
    EXPECT_EQ(PdfInfo(folder.Path("stored.pdf")).Pages, 2);
    EXPECT_NE(PdfText(folder.Path("stored.pdf"), 1).find("Stored2"), std::string::npos);
  }

  // The printer chosen again: the run goes to it.
  setup("");
  b.Rows(1);
  report.PrintOnRequest();
  EXPECT_EQ(office->Jobs.size(), 1u);
  SetPrintDialogRunner(nullptr);
}
