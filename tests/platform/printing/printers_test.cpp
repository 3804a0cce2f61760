/*
 * Tests TPrinter against test devices installed for each test's scope by TTestPrinters, including
 * default selection, per-printer device modes, print-to-file PDFs, abort and landscape jobs. PDFs
 * are read back through pdfprobe, which also checks each file whole. It also tests how
 * CupsJobOptions and CupsSourceCode turn a TDeviceMode into CUPS job options.
 */
#include <brevia/printing/printers.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/printing/cupsdevice.h"
#include "tests/platform/printing/pdfprobe.h"
#include "tests/platform/printing/testdevice.h"

namespace {

// The process id in the name keeps concurrent test runs from writing the same file.
std::string TempPdf(const std::string& name) {
  return (std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()) + ".pdf")).string();
}

// Returns the EPrinter message, or an empty string when f throws nothing, so each check can
// compare the exact text.
std::string PrinterError(const std::function<void()>& f) {
  try {
    f();
  } catch (const EPrinter& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(Printer, SelectsTheDefaultPrinterAndKeepsItsOwnDeviceMode) {
  auto a = std::make_shared<TTestDevice>("A");
  auto b = std::make_shared<TTestDevice>("B");
  b->Default = true;
  b->Mode.Copies = 3;
  TTestPrinters installed({a, b});
  TPrinter p;
  EXPECT_EQ(p.Printers(), (std::vector<std::string>{"A", "B"}));
  // B is the default, so it is chosen at index 1 and its device mode (3 copies) is used.
  EXPECT_EQ(p.PrinterIndex(), 1);
  EXPECT_EQ(p.Copies(), 3);
  p.SetCopies(5);
  p.SetOrientation(poLandscape);
  std::string device, driver, port;
  std::optional<TDeviceMode> dm;
  // GetPrinter returns the printer's own copy of the mode with the changes, while b->Mode keeps
  // its 3 copies.
  p.GetPrinter(device, driver, port, dm);
  EXPECT_EQ(device, "B");
  EXPECT_EQ(port, "test:/B");
  ASSERT_TRUE(dm);
  EXPECT_EQ(dm->Copies, 5);
  EXPECT_EQ(dm->Orientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(b->Mode.Copies, 3) << "the device's own settings are left alone";

  // Switching to A takes A's own mode, 1 copy. Index 2 is past the last of two printers.
  p.SetPrinterIndex(0);
  EXPECT_EQ(p.Copies(), 1);
  EXPECT_EQ(PrinterError([&] { p.SetPrinterIndex(2); }), "Printer index out of range: 2");
  EXPECT_EQ(PrinterError([&] { p.SetPrinter("C", "", "", nullptr); }), "No such printer: \"C\"");
  // Selecting B with an explicit mode adopts it, so the 5 copies return.
  p.SetPrinter("B", "", "", &*dm);
  EXPECT_EQ(p.Copies(), 5);
}

TEST(Printer, NoPrinterInstalled) {
  TTestPrinters none({});
  TPrinter p;
  EXPECT_TRUE(p.Printers().empty());
  EXPECT_EQ(p.PrinterIndex(), -1);
  std::string device, driver, port;
  std::optional<TDeviceMode> dm;
  p.GetPrinter(device, driver, port, dm);
  EXPECT_FALSE(dm.has_value());
  EXPECT_EQ(PrinterError([&] { p.BeginDoc(); }), "There is no default printer currently selected");
  EXPECT_FALSE(p.Printing());
}

TEST(Printer, PrintToFileWritesOnePdfAtTheDevicesPaperAndResolution) {
  auto dev = std::make_shared<TTestDevice>("Office");
  dev->Mode.PrintQuality = 600;
  // The page size and the 3 mm margins set the geometry checked below.
  dev->Mode.PaperSize = 5;  // Legal
  dev->MarginLeftMM = 3;
  dev->MarginTopMM = 3;
  TTestPrinters installed({dev});
  TPrinter p;
  std::string file = TempPdf("brevia-print-to-file");
  p.SetOutputFileName(file);
  p.SetTitle("To file");
  p.BeginDoc();
  EXPECT_EQ(p.Canvas().PixelsPerInch(), 600);
  TPageGeometry g = p.Geometry();
  // Legal is 8.5 in wide, so 8.5 * 600 = 5100 px. The 3 mm offset is 3 / 25.4 * 600 = 70.9, stored
  // as 71.
  EXPECT_EQ(g.PhysicalWidth, 5100);  // 8.5 in
  EXPECT_EQ(g.OffsetX, 71);
  p.Canvas().TextOut(0, 0, "first");
  p.NewPage();
  p.Canvas().TextOut(0, 0, "second");
  // The PDF appears under its name only at EndDoc, and is not sent to the device.
  EXPECT_FALSE(std::filesystem::exists(file)) << "nothing under the name before the job is complete";
  p.EndDoc();
  EXPECT_TRUE(dev->Jobs.empty()) << "a file job is not sent to the device";
  TPdfInfo info = PdfInfo(file);
  EXPECT_EQ(info.Pages, 2);
  EXPECT_NEAR(info.WidthPt, 612, 1);
  EXPECT_NEAR(info.HeightPt, 1008, 1);
  auto words = PdfWords(file, 2);
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0].Text, "second");
  // 3 mm is 8.5 pt, so a word at canvas x 0 starts at the printable area, not the sheet edge.
  EXPECT_NEAR(words[0].XMin, 3 * kPointsPerMM, 0.5) << "the canvas starts at the printable area";
  std::filesystem::remove(file);
}

TEST(Printer, AbortLeavesNoFileAndSendsNothing) {
  auto dev = std::make_shared<TTestDevice>("Office");
  TTestPrinters installed({dev});
  TPrinter p;
  char dir[] = "/tmp/brevia-abort-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  p.SetOutputFileName(std::string(dir) + "/out.pdf");
  p.BeginDoc();
  p.Canvas().TextOut(0, 0, "gone");
  // Abort after BeginDoc must remove both the output file and any job file from the fresh
  // directory.
  p.Abort();
  EXPECT_TRUE(p.Aborted());
  EXPECT_FALSE(p.Printing());
  EXPECT_TRUE(std::filesystem::is_empty(dir)) << "neither the file nor the job's own file is left";
  std::filesystem::remove_all(dir);

  // An empty output name prints to the device. Aborting that job sends nothing, and NewPage
  // afterwards throws because printing has stopped.
  p.SetOutputFileName("");
  p.BeginDoc();
  p.Abort();
  EXPECT_TRUE(dev->Jobs.empty());
  EXPECT_EQ(PrinterError([&] { p.NewPage(); }), "Printer is not printing");
}

TEST(Printer, LandscapeJobTurnsTheSheet) {
  auto dev = std::make_shared<TTestDevice>("Office");
  TTestPrinters installed({dev});
  TPrinter p;
  p.SetOrientation(poLandscape);
  p.BeginDoc();
  p.EndDoc();
  ASSERT_EQ(dev->Jobs.size(), 1u);
  TPdfInfo info = PdfInfo(dev->Jobs[0].File);
  // 842 x 595 pt is A4 with the long side across, and the job's mode carries the landscape
  // orientation too.
  EXPECT_NEAR(info.WidthPt, 842, 1);
  EXPECT_NEAR(info.HeightPt, 595, 1);
  EXPECT_EQ(dev->Jobs[0].Mode.Orientation, DMORIENT_LANDSCAPE);
}

TEST(CupsOptions, DeviceModeBecomesJobOptions) {
  const std::vector<TCupsSource> sources = {{DMBIN_AUTO, "auto"}, {DMBIN_MANUAL, "manual"}, {257, "photo"}};
  struct Case {
    const char* what;
    TDeviceMode dm;
    std::vector<std::pair<std::string, std::string>> expect;
  };
  // Builds each case from A4 (PaperSize 9) with source 0, then applies that case's changes.
  auto mode = [](auto change) {
    TDeviceMode dm;
    dm.PaperSize = 9;
    dm.DefaultSource = 0;
    change(dm);
    return dm;
  };
  const Case cases[] = {
      {"plain A4", mode([](TDeviceMode&) {}),
       {{"copies", "1"}, {"sides", "one-sided"}, {"media", "iso_a4_210x297mm"}}},
      {"collated copies, long edge, manual feed", mode([](TDeviceMode& d) {
         d.Copies = 3;
         d.Collate = 1;
         d.Duplex = DMDUP_VERTICAL;
         d.DefaultSource = DMBIN_MANUAL;
         d.PaperSize = 1;
       }),
       {{"copies", "3"},
        {"multiple-document-handling", "separate-documents-collated-copies"},
        {"Collate", "True"},
        {"sides", "two-sided-long-edge"},
        {"media", "na_letter_8.5x11in"},
        {"media-source", "manual"}}},
      {"uncollated, short edge, a source without a classic code", mode([](TDeviceMode& d) {
         d.Copies = 2;
         d.Duplex = DMDUP_HORIZONTAL;
         d.DefaultSource = 257;
       }),
       {{"copies", "2"},
        {"multiple-document-handling", "separate-documents-uncollated-copies"},
        {"Collate", "False"},
        {"sides", "two-sided-short-edge"},
        {"media", "iso_a4_210x297mm"},
        {"media-source", "photo"}}},
      {"user-defined paper, no duplex field", mode([](TDeviceMode& d) {
         d.PaperSize = DMPAPER_USER;
         d.PaperWidth = 1234;
         d.PaperLength = 2345;
         d.Duplex = 0;
       }),
       {{"copies", "1"}, {"media", "custom_123.4x234.5mm_123.4x234.5mm"}}},
  };
  // Options are compared as an ordered list, so their order matters as well as their values.
  // Copies above 1 add the collation pair, Duplex 0 drops sides, source 0 drops media-source, and
  // user paper is given in tenths of a millimetre (1234 becomes 123.4 mm).
  for (const Case& c : cases) EXPECT_EQ(CupsJobOptions(c.dm, sources), c.expect) << c.what;

  EXPECT_EQ(CupsSourceCode("tray-2"), DMBIN_LOWER);
  EXPECT_EQ(CupsSourceCode("large-capacity"), DMBIN_LARGECAPACITY);
  // A source name with no classic bin code gives 0.
  EXPECT_EQ(CupsSourceCode("photo"), 0);
}
