// Printer setup: the report's handling of the dialog's answer, and Qt's
// print dialog behind the platform's dialog seam.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRadioButton>
#include <QTimer>

#include <filesystem>
#include <fstream>

#include "tests/engine/preview/previewfixture.h"
#include "tests/platform/printing/testdevice.h"
#include <brevia/controls/controls.h>
#include <brevia/controls/label.h>
#include <brevia/core/brevia.h>
#include <brevia/output/printer.h>
#include "engine/preview/printdialogrunner.h"
#include "platform/printing/printdialog.h"
#include "testfolder.h"
#include "tests/engine/core/core_test_util.h"
#include "tests/platform/printing/cupsqueue.h"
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
  std::string title;
  SetPrintDialogRunner([&](TPrintDialogRequest& r) {
    title = r.Title;
    if (!confirm) return false;
    r.Copies = 2;
    r.PrintRange = prPageNums;
    r.FromPage = 2;
    r.ToPage = 3;
    return true;
  });
  report->RunPrinterSetup();
  EXPECT_EQ(title, "Printer setup");  // not the print dialog's "Print"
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
  r.Title = "Printer setup";
  int shown = 0, closed = 0;
  std::string seen;
  QTimer::singleShot(20, [&] {
    if (QWidget* d = QApplication::activeModalWidget()) seen = d->windowTitle().toStdString();
  });
  r.OnShow = [&] { ++shown; };
  r.OnClose = [&] { ++closed; };
  AnswerNextDialog(false);
  EXPECT_FALSE(RunPrintDialog(r));
  EXPECT_EQ(seen, "Printer setup");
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

namespace {

// Qt offers duplex only on a printer that has it: the private CUPS-PDF queue,
// given a two-sided option in its description.
class PrintDialogMapping : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sError = sCups.Start();
    if (!sError.empty()) return;
    const std::string ppd = sCups.Dir() + "/duplex.ppd";
    std::ifstream in("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd");
    std::ofstream out(ppd);
    out << in.rdbuf()
        << "*OpenUI *Duplex/2-Sided Printing: PickOne\n"
           "*OrderDependency: 10 AnySetup *Duplex\n"
           "*DefaultDuplex: None\n"
           "*Duplex None/Off: \"\"\n"
           "*Duplex DuplexNoTumble/Long Edge: \"\"\n"
           "*Duplex DuplexTumble/Short Edge: \"\"\n"
           "*CloseUI: *Duplex\n";
    out.close();
    std::string said = RunCommand("/usr/sbin/lpadmin -h " + Quoted(sCups.Dir() + "/cups.sock") + " -p " +
                                  sCups.Queue() + " -P " + Quoted(ppd) + " 2>&1; echo rc=$?");
    if (said.find("rc=0") == std::string::npos) sError = "lpadmin: " + said;
  }
  static void TearDownTestSuite() { sCups.Stop(); }
  void SetUp() override { ASSERT_TRUE(sError.empty()) << sError; }

  static QPrinterInfo Queue() { return QPrinterInfo::printerInfo(QString::fromStdString(sCups.Queue())); }

  static inline TCupsQueue sCups;
  static inline std::string sError;
};

}  // namespace

// What Qt's print dialog shows of the device-mode record goes onto its
// printer, and what a person leaves there comes back; the fields it does not
// show keep their values.
TEST_F(PrintDialogMapping, DeviceModeRoundTripsThroughQPrinter) {
  ASSERT_FALSE(Queue().isNull());
  ASSERT_TRUE(Queue().supportedDuplexModes().contains(QPrinter::DuplexShortSide));
  struct TCase {
    const char* Name;
    int Paper;  // device paper code
    QPageSize::PageSizeId QtPaper;
    int Width, Length;  // 0.1 mm, portrait
    int Orientation, Color, Duplex, Source;
    QPageLayout::Orientation QtOrientation;
    QPrinter::ColorMode QtColor;
    QPrinter::DuplexMode QtDuplex;
    QPrinter::PaperSource QtSource;
  };
  const std::vector<TCase> cases = {
      {"A4 portrait colour simplex", 9, QPageSize::A4, 2100, 2970, DMORIENT_PORTRAIT, DMCOLOR_COLOR, DMDUP_SIMPLEX,
       DMBIN_AUTO, QPageLayout::Portrait, QPrinter::Color, QPrinter::DuplexNone, QPrinter::Auto},
      {"Letter landscape greyscale long edge", 1, QPageSize::Letter, 2159, 2794, DMORIENT_LANDSCAPE,
       DMCOLOR_MONOCHROME, DMDUP_VERTICAL, DMBIN_MANUAL, QPageLayout::Landscape, QPrinter::GrayScale,
       QPrinter::DuplexLongSide, QPrinter::Manual},
      {"Legal portrait colour short edge", 5, QPageSize::Legal, 2159, 3556, DMORIENT_PORTRAIT, DMCOLOR_COLOR,
       DMDUP_HORIZONTAL, DMBIN_CASSETTE, QPageLayout::Portrait, QPrinter::Color, QPrinter::DuplexShortSide,
       QPrinter::Cassette},
      {"A4 landscape greyscale short edge, lower tray", 9, QPageSize::A4, 2100, 2970, DMORIENT_LANDSCAPE,
       DMCOLOR_MONOCHROME, DMDUP_HORIZONTAL, DMBIN_LOWER, QPageLayout::Landscape, QPrinter::GrayScale,
       QPrinter::DuplexShortSide, QPrinter::Lower},
  };
  // A record unlike every case, with fields the dialog does not show.
  TDeviceMode other;
  other.DeviceName = "Office";
  other.PaperSize = 11;  // A5
  other.PaperWidth = 1480;
  other.PaperLength = 2100;
  other.Orientation = DMORIENT_PORTRAIT;
  other.Color = DMCOLOR_COLOR;
  other.Duplex = DMDUP_SIMPLEX;
  other.DefaultSource = DMBIN_UPPER;
  other.PrintQuality = 600;
  other.Copies = 4;
  other.Collate = DMCOLLATE_TRUE;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDeviceMode dm = other;
    dm.PaperSize = c.Paper;
    dm.PaperWidth = c.Width;
    dm.PaperLength = c.Length;
    dm.Orientation = c.Orientation;
    dm.Color = c.Color;
    dm.Duplex = c.Duplex;
    dm.DefaultSource = c.Source;

    QPrinter before(Queue(), QPrinter::HighResolution);
    DeviceModeToPrinter(dm, before);
    EXPECT_EQ(before.pageLayout().pageSize().id(), c.QtPaper);
    EXPECT_EQ(before.pageLayout().orientation(), c.QtOrientation);
    EXPECT_EQ(before.colorMode(), c.QtColor);
    EXPECT_EQ(before.duplex(), c.QtDuplex);
    EXPECT_EQ(before.paperSource(), c.QtSource);

    // The person's choices, made on the printer as the dialog makes them.
    QPrinter chosen(Queue(), QPrinter::HighResolution);
    DeviceModeToPrinter(other, chosen);
    chosen.setPageSize(QPageSize(c.QtPaper));
    chosen.setPageOrientation(c.QtOrientation);
    chosen.setColorMode(c.QtColor);
    chosen.setDuplex(c.QtDuplex);
    chosen.setPaperSource(c.QtSource);
    TDeviceMode back = other;
    PrinterToDeviceMode(chosen, back);
    TDeviceMode want = dm;
    want.Fields = back.Fields;
    EXPECT_EQ(back, want);
    for (uint32_t bit : {DM_PAPERSIZE, DM_PAPERWIDTH, DM_PAPERLENGTH, DM_ORIENTATION, DM_COLOR, DM_DUPLEX})
      EXPECT_TRUE(back.Fields & bit) << bit;

    // An untouched dialog gives the record back as it was.
    TDeviceMode same = dm;
    PrinterToDeviceMode(before, same);
    same.Fields = dm.Fields;
    EXPECT_EQ(same, dm);
  }

  // A custom paper and a source Qt has no name for.
  TDeviceMode custom = other;
  custom.PaperSize = DMPAPER_USER;
  custom.PaperWidth = 1000;
  custom.PaperLength = 1500;
  custom.DefaultSource = 260;
  QPrinter printer(Queue(), QPrinter::HighResolution);
  DeviceModeToPrinter(custom, printer);
  TDeviceMode back = custom;
  PrinterToDeviceMode(printer, back);
  EXPECT_EQ(back.PaperSize, DMPAPER_USER);
  EXPECT_EQ(back.PaperWidth, 1000);
  EXPECT_EQ(back.PaperLength, 1500);
  EXPECT_EQ(back.DefaultSource, 260);
}

namespace {

// Picks "Pages from ... to ..." in the next print dialog and confirms it,
// leaving the numbers as the dialog offers them.
void ChoosePageRangeInNextDialog() {
  QTimer::singleShot(50, [] {
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!d) return;
    if (auto* range = d->findChild<QRadioButton*>(QStringLiteral("printRange"))) range->setChecked(true);
    d->accept();  // the print dialog's own, which hands the choices to its printer
  });
}

}  // namespace

// The range the dialog offers is the whole report, not its first page.
TEST(PrinterSetup, QtDialogOffersTheWholeReportAsItsRange) {
  RegisterQtPrintDialog();
  TPrintDialogRequest r;
  r.Options = PrintDialogOption(poPageNums);
  r.MinPage = 1;
  r.MaxPage = 7;
  r.FromPage = 1;
  r.ToPage = 7;
  ChoosePageRangeInNextDialog();
  ASSERT_TRUE(RunPrintDialog(r));
  EXPECT_EQ(r.PrintRange, prPageNums);
  EXPECT_EQ(r.FromPage, 1);
  EXPECT_EQ(r.ToPage, 7);

  // Without a range asked for, the whole report all the same.
  TPrintDialogRequest open;
  open.Options = PrintDialogOption(poPageNums);
  open.MinPage = 1;
  open.MaxPage = 5;
  ChoosePageRangeInNextDialog();
  ASSERT_TRUE(RunPrintDialog(open));
  EXPECT_EQ(open.FromPage, 1);
  EXPECT_EQ(open.ToPage, 5);
  SetPrintDialogRunner(nullptr);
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
    DrawTextPages(stored, 3, [](int i) { return std::vector<std::string>{"Stored" + std::to_string(i)}; });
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

// ---------------------------------------------------------------------------
// The preview's Printer setup and Print, clicked as a person does, with Qt's
// own print dialog over the private CUPS-PDF queue.

#include <QComboBox>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QToolBar>
#include <QtTest/QTest>

#include <brevia/preview/standardpreview.h>
#include <brevia/app/application.h>

namespace {

class PreviewPrinting : public TCupsQueueTest {
 protected:
  void SetUp() override {
    TCupsQueueTest::SetUp();
    Application->Initialize();
    RegisterBreviaClasses();
    RegisterBreviaPreview();
    RegisterQtPrintDialog();
    Printer()->Printers();  // the private queue is the only one
  }
  void TearDown() override { SetPrintDialogRunner(nullptr); }

  // A report of `rows` rows, 30 mm each, that says on its pages which row
  // they hold; rowPage tells the page each row went on in the last run.
  void Build(int rows) {
    TBrevia& r = fBuilder.Report();
    r.SetReportTitle("Shipping list");
    TBVBand* detail = fBuilder.Band(rbDetail, 300);
    auto* label = new TBVLabel(&fBuilder.Form());
    label->SetParent(detail);
    label->SetBounds(40, 10, 600, 40);
    r.BeforePrint = [this, rows](TCustomBrevia*, bool&) {
      fRow = 0;
      fRowPage.clear();
      fBuilder.Rows(rows);
    };
    detail->SetBeforePrint([this, label](TBVCustomBand*, bool&) {
      ++fRow;
      label->SetCaption("Row" + std::to_string(fRow));
      fRowPage.push_back(fBuilder.Report().PageNo());
    });
  }
  int FirstRowOn(int page) const {
    for (size_t i = 0; i < fRowPage.size(); ++i)
      if (fRowPage[i] == page) return static_cast<int>(i) + 1;
    return 0;
  }

  static void Click(TBVStandardPreview* w, QAction* a) {
    QTest::mouseClick(w->ToolBar1->widgetForAction(a), Qt::LeftButton);
  }

  // Runs the report in its preview; `act` is done on the window once its
  // run has ended, and the window is closed after.
  void PreviewAnd(const std::function<void(TBVStandardPreview*)>& act) {
    QTimer t;
    t.setInterval(0);
    bool done = false;
    QObject::connect(&t, &QTimer::timeout, [&] {
      TBVStandardPreview* w = nullptr;
      for (QWidget* tw : QApplication::topLevelWidgets())
        if (auto* p = dynamic_cast<TBVStandardPreview*>(tw); p && p->isVisible()) w = p;
      if (!w || !w->ReportPrinter() || w->ReportPrinter()->Status() != bvpReady || !fBuilder.Report().Idle())
        return;
      t.stop();
      act(w);
      done = true;
      w->close();
    });
    t.start();
    fBuilder.Report().Preview();
    PumpAll();
    EXPECT_TRUE(done);
  }

  TReportBuilder fBuilder;
  int fRow = 0;
  std::vector<int> fRowPage;
};

// Acts on the print dialog once it is up, then accepts it as its OK does.
void InNextPrintDialog(std::function<void(QPrintDialog*)> act) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
    auto* d = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
    if (!d) return;
    timer->stop();
    timer->deleteLater();
    act(d);
    d->accept();
  });
  timer->start();
}

std::string ChildNames(QObject* o) {
  std::string names;
  for (QObject* c : o->findChildren<QObject*>())
    if (!c->objectName().isEmpty()) names += c->objectName().toStdString() + " ";
  return names;
}

}  // namespace

TEST_F(PreviewPrinting, PrintToFileChosenInPrinterSetupWritesThatFileAndNothingIsQueued) {
  TTestFolder folder;
  Build(20);
  const std::string file = folder.Path("chosen.pdf");
  const int before = sCups.JobCount();
  int shown = 0;
  PreviewAnd([&](TBVStandardPreview* w) {
    shown = w->ReportPrinter()->PageTotal();
    InNextPrintDialog([&](QPrintDialog* d) {
      auto* printers = d->findChild<QComboBox*>("printers");
      ASSERT_TRUE(printers) << ChildNames(d);
      const int toFile = printers->findText("Print to File", Qt::MatchStartsWith);
      ASSERT_GE(toFile, 0);
      printers->setCurrentIndex(toFile);
      auto* name = d->findChild<QLineEdit*>("filename");
      ASSERT_TRUE(name) << ChildNames(d);
      name->setText(QString::fromStdString(file));
    });
    Click(w, w->PrintSetup);
    Click(w, w->Print);
  });
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(PdfInfo(file).Pages, shown);
  EXPECT_NE(PdfText(file, 1).find("Row1"), std::string::npos) << PdfText(file, 1);
  EXPECT_EQ(sCups.JobCount(), before);
}

// Landscape A5 and pages 2 to 3 chosen in Printer setup: the window shows the
// report on that paper, and its pages 2 and 3 are the pages that reach the queue.
TEST_F(PreviewPrinting, PagesPrintedAreThePagesShownOnThePaperChosen) {
  Build(30);
  int shownPortrait = 0, shownAfter = 0, firstOfPage2 = 0;
  bool landscapeShown = false;
  PreviewAnd([&](TBVStandardPreview* w) {
    shownPortrait = w->ReportPrinter()->PageTotal();
    InNextPrintDialog([&](QPrintDialog* d) {
      auto* range = d->findChild<QRadioButton*>("printRange");
      auto* from = d->findChild<QSpinBox*>("from");
      auto* to = d->findChild<QSpinBox*>("to");
      auto* properties = d->findChild<QPushButton*>("properties");
      ASSERT_TRUE(range && from && to && properties) << ChildNames(d);
      range->setChecked(true);
      from->setValue(2);
      to->setValue(3);
      // Paper and orientation are in the printer's Properties dialog.
      bool chosen = false;
      QTimer inner;
      inner.setInterval(5);
      QObject::connect(&inner, &QTimer::timeout, [&] {
        auto* p = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!p || p == d) return;
        inner.stop();
        auto* landscape = p->findChild<QRadioButton*>("landscape");
        auto* paper = p->findChild<QComboBox*>("pageSizeCombo");
        if (landscape && paper) {
          landscape->click();  // the page setup listens for clicks
          const int a5 = paper->findText("A5", Qt::MatchStartsWith);
          if (a5 >= 0) {
            paper->setCurrentIndex(a5);
            chosen = true;
          }
        }
        if (!chosen) ADD_FAILURE() << "no landscape or A5 in " << ChildNames(p);
        p->accept();
      });
      inner.start();
      QTest::mouseClick(properties, Qt::LeftButton);
      EXPECT_TRUE(chosen);
    });
    Click(w, w->PrintSetup);
    TBVPrinter* p = w->ReportPrinter();
    ASSERT_TRUE(p);
    shownAfter = p->PageTotal();
    std::unique_ptr<TMetafile> page = p->GetPage(1);
    ASSERT_TRUE(page);
    landscapeShown = page->MMWidth() > page->MMHeight();
    EXPECT_EQ(fBuilder.Report().Page()->Orientation(), poLandscape);
    firstOfPage2 = FirstRowOn(2);
    Click(w, w->Print);
  });
  EXPECT_TRUE(landscapeShown);
  EXPECT_GT(shownAfter, shownPortrait);  // A5 across holds fewer rows a page
  ASSERT_GT(firstOfPage2, 0);
  const std::string printed = sCups.WaitForOutput();
  ASSERT_FALSE(printed.empty()) << "no PDF from the queue";
  const TPdfInfo info = PdfInfo(printed);
  EXPECT_EQ(info.Pages, 2);
  EXPECT_NEAR(std::max(info.WidthPt, info.HeightPt), 595.28, 2);  // A5, not A4
  EXPECT_NEAR(std::min(info.WidthPt, info.HeightPt), 419.53, 2);
  EXPECT_NE(PdfText(printed, 1).find("Row" + std::to_string(firstOfPage2)), std::string::npos)
      << PdfText(printed, 1);
  std::filesystem::remove(printed);
}
