/*
 * Tests TBVPrintDialog through a replaceable runner. The runner receives a TPrintDialogRequest
 * filled from the dialog's properties and the global printer, edits it as a user would, and
 * returns true to confirm. On confirm, the chosen device, page range, copies and device-mode
 * fields are copied back into the dialog and into Printer(). On cancel nothing changes, and with
 * no runner installed Execute throws EPrinter.
 */
#include "engine/output/printdialog.h"

#include <gtest/gtest.h>

#include "tests/platform/printing/testdevice.h"

namespace {

// Answers the dialog as a user would, through the runner seam.
class DialogTest : public ::testing::Test {
 protected:
  // Two test devices are installed with Office first, so printer index 0 selects Office and
  // Plotter is index 1.
  DialogTest() : fOffice(std::make_shared<TTestDevice>("Office")), fPlotter(std::make_shared<TTestDevice>("Plotter")),
                 fInstalled({fOffice, fPlotter}) {
    RegisterPrintDialogClasses();
    Printer()->SetPrinterIndex(0);
  }
  // Clearing the runner and the output file name keeps one test's answers from reaching the next.
  ~DialogTest() override {
    SetPrintDialogRunner(nullptr);
    Printer()->SetOutputFileName("");
  }
  void Answer(std::function<bool(TPrintDialogRequest&)> user) {
    // Seen records the request as the dialog built it, before the user's edits. OnShow and OnClose
    // fire around every answer, whether it confirms or cancels.
    SetPrintDialogRunner([this, user](TPrintDialogRequest& r) {
      Seen = r;
      if (r.OnShow) r.OnShow();
      bool ok = user(r);
      if (r.OnClose) r.OnClose();
      return ok;
    });
  }

  std::shared_ptr<TTestDevice> fOffice, fPlotter;
  TTestPrinters fInstalled;
  TPrintDialogRequest Seen;
};

}  // namespace

// The request shows the dialog's own settings, the Office device and copies of 2. Picking Plotter
// moves Printer() to index 1, and each DevMode field comes back through the matching property.
// Orientation reads back as the raw value 2, and FieldMask equals Office's mode fields.
TEST_F(DialogTest, ConfirmedChoicesReachThePropertiesAndTheGlobalPrinter) {
  TBVPrintDialog d(nullptr);
  d.SetOptions(PrintDialogOption(poPageNums) | PrintDialogOption(poWarning));
  d.SetMinPage(1);
  d.SetMaxPage(9);
  d.SetCollate(1);
  d.SetCopies(2);
  int shown = 0, closed = 0;
  d.OnShow = [&](TObject* s) { shown += s == &d; };
  d.OnClose = [&](TObject* s) { closed += s == &d; };
  Answer([](TPrintDialogRequest& r) {
    r.Device = "Plotter";
    r.DevMode->Copies = 3;
    r.DevMode->Orientation = DMORIENT_LANDSCAPE;
    r.DevMode->PaperSize = 8;
    r.DevMode->PaperWidth = 2970;
    r.DevMode->PaperLength = 4200;
    r.DevMode->DefaultSource = 14;
    r.DevMode->Duplex = DMDUP_VERTICAL;
    r.DevMode->PrintQuality = 600;
    r.DevMode->Color = DMCOLOR_MONOCHROME;
    r.DevMode->Collate = 0;
    r.PrintRange = prPageNums;
    r.FromPage = 2;
    r.ToPage = 5;
    r.Copies = 3;
    return true;
  });
  ASSERT_TRUE(d.Execute());
  EXPECT_EQ(Seen.Device, "Office");
  EXPECT_TRUE(Seen.Collate);
  EXPECT_EQ(Seen.Copies, 2) << "the dialog shows the copies set on the printer";
  EXPECT_EQ(Seen.MaxPage, 9);
  EXPECT_EQ(Seen.Options, PrintDialogOption(poPageNums) | PrintDialogOption(poWarning));
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(closed, 1);

  EXPECT_EQ(Printer()->PrinterIndex(), 1);
  EXPECT_EQ(Printer()->Orientation(), poLandscape);
  EXPECT_EQ(d.PrintRange(), prPageNums);
  EXPECT_EQ(d.FromPage(), 2);
  EXPECT_EQ(d.ToPage(), 5);
  EXPECT_EQ(d.Copies(), 3);
  EXPECT_EQ(d.Orientation(), 2);
  EXPECT_EQ(d.PaperSize(), 8);
  EXPECT_EQ(d.Paperwidth(), 2970);
  EXPECT_EQ(d.Paperlength(), 4200);
  EXPECT_EQ(d.OutputBin(), 14);
  EXPECT_EQ(d.DuplexCode(), DMDUP_VERTICAL);
  EXPECT_TRUE(d.Duplex());
  EXPECT_EQ(d.PrintQuality(), 600);
  EXPECT_EQ(d.ColorOption(), DMCOLOR_MONOCHROME);
  EXPECT_EQ(d.Collate(), 0);
  EXPECT_EQ(d.FieldMask(), fOffice->Mode.Fields);
  EXPECT_FALSE(d.PrintToFile());
}

// With one copy requested, Copies() reports the driver's count of 4. An untouched duplex setting
// reads as no duplex.
TEST_F(DialogTest, OneCopyReportsThePrintersOwnCount) {
  TBVPrintDialog d(nullptr);
  Answer([](TPrintDialogRequest& r) {
    r.DevMode->Copies = 4;  // the driver keeps the count itself
    r.Copies = 1;
    return true;
  });
  ASSERT_TRUE(d.Execute());
  EXPECT_EQ(d.Copies(), 4);
  EXPECT_FALSE(d.Duplex()) << "simplex";
}

// A cancelled answer discards the user's edits: FromPage stays 7 and the printer stays at index 0.
TEST_F(DialogTest, CancelLeavesEverythingAsItWas) {
  TBVPrintDialog d(nullptr);
  d.SetFromPage(7);
  Answer([](TPrintDialogRequest& r) {
    r.Device = "Plotter";
    r.FromPage = 1;
    return false;
  });
  EXPECT_FALSE(d.Execute());
  EXPECT_EQ(d.FromPage(), 7);
  EXPECT_EQ(Printer()->PrinterIndex(), 0);
}

// A confirmed print-to-file sets both the dialog's FileName and the printer's output file name.
TEST_F(DialogTest, PrintToFileNamesTheFileTheJobGoesTo) {
  TBVPrintDialog d(nullptr);
  d.SetOptions(PrintDialogOption(poPrintToFile));
  Answer([](TPrintDialogRequest& r) {
    r.PrintToFile = true;
    r.FileName = "/tmp/report.pdf";
    return true;
  });
  ASSERT_TRUE(d.Execute());
  EXPECT_TRUE(d.PrintToFile());
  EXPECT_EQ(d.FileName(), "/tmp/report.pdf");
  EXPECT_EQ(Printer()->OutputFileName(), "/tmp/report.pdf");
}

TEST_F(DialogTest, WithoutADialogExecuteFailsClearly) {
  TBVPrintDialog d(nullptr);
  SetPrintDialogRunner(nullptr);
  EXPECT_THROW(d.Execute(), EPrinter);
}

// A new dialog reads Copies and Orientation as 0, yet both publish a stored default of 1, so these
// checks compare live values with the class info. The loop only checks that each listed property
// is registered.
TEST_F(DialogTest, PublishedPropertiesWithTheirStoredDefaults) {
  TBVPrintDialog d(nullptr);
  EXPECT_TRUE(d.Ctl3D());
  EXPECT_EQ(d.Copies(), 0);
  EXPECT_EQ(d.Orientation(), 0);
  const TClassInfo* c = FindClass("TBVPrintDialog");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->FindProp("Copies")->OrdDefault, 1);
  EXPECT_EQ(c->FindProp("Orientation")->OrdDefault, 1);
  EXPECT_EQ(c->FindProp("Ctl3D")->OrdDefault, 1);
  for (const char* name : {"HelpContext", "OnShow", "OnClose", "Collate", "FromPage", "ToPage", "MinPage", "MaxPage",
                           "Options", "PrintToFile", "PrintRange", "PrintQuality", "ColorOption", "OutputBin",
                           "PaperSize", "Paperwidth", "Paperlength", "Duplex", "DuplexCode"})
    EXPECT_NE(c->FindProp(name), nullptr) << name;
}
