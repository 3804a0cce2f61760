/*
 * Tests for TBVPrinter. The printer moves from idle to busy on BeginDoc and to ready on EndDoc or
 * AbortDoc, and ResetDoc returns it to idle. Each finished page is kept in a page store as a
 * metafile. When a notify target is set, the printer posts WM_BVPAGEAVAILABLE to it. With the
 * device target, pages are sent to the fake printer the fixture installs, and the test reads each
 * job back as a PDF to check its page count, text and placement. Posted messages reach a
 * TCollector only after Pump. Sent messages are recorded at once.
 */
#include <brevia/output/printer.h>

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/platform/printing/pdfprobe.h"
#include "tests/platform/printing/testdevice.h"

namespace {

// Records every message dispatched to it, in arrival order, so a test can hand its handle to the
// printer and inspect what arrived.
class TCollector : public TMessageTarget {
 public:
  void Dispatch(TMessage& m) override { Messages.push_back(m); }
  // Returns the WParam of each recorded message whose id is msg, oldest first. Returns an empty
  // vector when none matched.
  std::vector<WPARAM> Values(UINT msg) const {
    std::vector<WPARAM> v;
    for (const auto& m : Messages)
      if (m.Msg == msg) v.push_back(m.WParam);
    return v;
  }
  std::vector<TMessage> Messages;
};

// A report stub that answers the printer's queries from plain fields. Because it is also a
// collector, messages the printer addresses to ReportHandle land in its Messages.
class TTestReport : public TCollector, public TBVPrinterReport {
 public:
  const TBVPrinterSettings& ReportPrinterSettings() const override { return Settings; }
  bool ReportShowProgress() const override { return ShowProgress; }
  void ReportAfterPrint() override { ++AfterPrintCalls; }
  HWND ReportHandle() const override { return Handle(); }

  TBreviaPrinterSettings Settings;
  bool ShowProgress = false;
  int AfterPrintCalls = 0;
};

class TTestProgress : public TBVProgressWindow {
 public:
  explicit TTestProgress(TCollector& sink) : fSink(sink) {}
  void SetPrinter(TBVPrinter*) override {}
  void Show() override { Shown = true; }
  void Hide() override {}
  HWND Handle() const override { return fSink.Handle(); }
  bool Shown = false;

 private:
  TCollector& fSink;
};

// Notices the printer posts sit in the Qt queue until this flushes them. Tests call it before
// reading Values.
void Pump() { QCoreApplication::sendPostedEvents(); }

// Pages that say which they are, 10 mm from the paper's top-left corner.
void DrawPages(TBVPrinter& p, int count) {
  p.BeginDoc();
  for (int i = 1; i <= count; ++i) {
    p.NewPage();
    // Positions are in tenths of a millimetre, so 100 means 10 mm.
    p.Canvas()->TextOut(p.XPos(100), p.YPos(100), "Page" + std::to_string(i));
  }
  p.EndDoc();
}

// Adds the process id so that two test runs on one machine don't share a file.
std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()))).string();
}

class PrinterTest : public ::testing::Test {
 protected:
  // fDevice is declared before fInstalled, so it is already built when fInstalled receives it.
  PrinterTest() : fDevice(std::make_shared<TTestDevice>("Office")), fInstalled({fDevice}) {}
  std::shared_ptr<TTestDevice> fDevice;
  TTestPrinters fInstalled;
};

// Returns the text of an EBVError thrown by f, or "" if f returns normally. Other exceptions
// propagate and fail the test.
std::string EBVMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const EBVError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST_F(PrinterTest, StateMachineAndItsTwoErrors) {
  TBVPrinter p(nullptr);
  EXPECT_EQ(p.Status(), bvpIdle);
  EXPECT_EQ(EBVMessage([&] { p.NewPage(); }), "Illegal call to NewPage");
  EXPECT_EQ(p.Status(), bvpIdle);
  // EndDoc while idle does nothing and raises no error.
  p.EndDoc();  // nothing outside a document
  EXPECT_EQ(p.Status(), bvpIdle);

  p.BeginDoc();
  EXPECT_EQ(p.Status(), bvpBusy);
  p.NewPage();
  p.NewPage();
  // BeginDoc while busy throws and leaves the open document untouched.
  EXPECT_EQ(EBVMessage([&] { p.BeginDoc(); }), "BVPrinter not ready");
  ASSERT_NE(p.Canvas(), nullptr) << "the open page survives the refused BeginDoc";
  p.EndDoc();
  // PageTotal counts the NewPage calls, here 2.
  EXPECT_EQ(p.Status(), bvpReady);
  EXPECT_EQ(p.PageTotal(), 2);
  // A ready printer refuses both calls until ResetDoc.
  EXPECT_EQ(EBVMessage([&] { p.NewPage(); }), "Illegal call to NewPage");
  EXPECT_EQ(EBVMessage([&] { p.BeginDoc(); }), "BVPrinter not ready");
  EXPECT_NE(p.GetPage(2), nullptr) << "the printer keeps its pages";

  // ResetDoc drops the stored pages as well as the status.
  p.ResetDoc();
  EXPECT_EQ(p.Status(), bvpIdle);
  EXPECT_EQ(p.GetPage(1), nullptr);
  p.BeginDoc();
  // AbortDoc ends a busy document in ready, the same as EndDoc.
  p.AbortDoc();
  EXPECT_EQ(p.Status(), bvpReady);
}

TEST_F(PrinterTest, EmptyDocumentAndPagesOutsideTheStore) {
  TCollector view;
  TBVPrinter p(nullptr);
  p.SetNotifyTarget(view.Handle());
  p.BeginDoc();
  p.EndDoc();
  EXPECT_EQ(p.Status(), bvpReady);
  EXPECT_EQ(p.PageTotal(), 0);
  EXPECT_EQ(p.GetPage(1), nullptr);
  Pump();
  // An empty document still posts one notice, with WParam 0.
  EXPECT_EQ(view.Values(WM_BVPAGEAVAILABLE), std::vector<WPARAM>{0});

  p.ResetDoc();
  DrawPages(p, 3);
  // Page numbers are 1-based. Zero, negative numbers and numbers past the total all give null.
  for (int n : {0, 4, -1}) EXPECT_EQ(p.GetPage(n), nullptr) << n;
}

TEST_F(PrinterTest, PageStoreKeepsEveryPageAndAnnouncesIt) {
  TCollector view;
  TBVPrinter p(nullptr);
  ASSERT_TRUE(p.PrinterAvailable());
  p.SetNotifyTarget(view.Handle());
  p.BeginDoc();
  p.NewPage();
  // 254 tenths is 25.4 mm, which is one inch, so 96 pixels at 96 dpi.
  EXPECT_EQ(p.XPos(254), 96) << "the page store draws at screen resolution";
  EXPECT_EQ(p.LeftWaste(), 0);
  p.Canvas()->TextOut(p.XPos(100), p.YPos(100), "Page1");
  p.NewPage();
  // Finished pages can be read while the document is still open.
  std::unique_ptr<TMetafile> first = p.GetPage(1);
  ASSERT_NE(first, nullptr);
  // Page 2 is still open, so it has no picture yet.
  EXPECT_EQ(p.GetPage(2), nullptr);
  p.EndDoc();
  Pump();
  // One notice per page, sent as each page is finished, with the page number as WParam.
  EXPECT_EQ(view.Values(WM_BVPAGEAVAILABLE), (std::vector<WPARAM>{1, 2}));
  // A4 portrait at 96 pixels per inch.
  EXPECT_EQ(first->Width(), 794);
  EXPECT_EQ(first->Height(), 1123);
  std::unique_ptr<TMetafile> again = p.GetPage(1);
  EXPECT_NE(again.get(), first.get()) << "every call hands out a fresh copy";
  EXPECT_EQ(again->Bytes(), first->Bytes());
}

TEST_F(PrinterTest, LandscapeSwapsThePaperExtent) {
  TBVPrinter p(nullptr);
  // Paper extents are in tenths of a millimetre and default to A4 portrait.
  EXPECT_EQ(p.PaperWidth(), 2100);
  EXPECT_EQ(p.PaperLength(), 2970);
  p.SetOrientation(poLandscape);
  EXPECT_EQ(p.PaperWidth(), 2970);
  EXPECT_EQ(p.PaperLength(), 2100);
}

TEST_F(PrinterTest, DevicePageRangeSendsOnlyThosePages) {
  TBVPrinter p(nullptr);
  p.SetTarget(bvtDevice);
  p.SetFirstPage(3);
  p.SetLastPage(4);
  DrawPages(p, 6);
  ASSERT_EQ(fDevice->Jobs.size(), 1u);
  const std::string& pdf = fDevice->Jobs[0].File;
  // Only pages 3 and 4 go into the single job, yet PageTotal below still counts all six drawn
  // pages.
  EXPECT_EQ(PdfInfo(pdf).Pages, 2);
  EXPECT_NE(PdfText(pdf, 1).find("Page3"), std::string::npos) << PdfText(pdf, 1);
  EXPECT_NE(PdfText(pdf, 2).find("Page4"), std::string::npos) << PdfText(pdf, 2);
  EXPECT_EQ(p.PageTotal(), 6);
}

// A 10 mm offset lands 10 mm from the paper's edge whatever the device's
// resolution and unprintable margins.
TEST_F(PrinterTest, DevicePagesKeepTheirTrueSize) {
  // Running at two resolutions shows that placement doesn't depend on dpi.
  for (int dpi : {300, 600}) {
    fDevice->ClearJobs();
    fDevice->Mode.PrintQuality = dpi;
    fDevice->MarginLeftMM = 4.23;
    fDevice->MarginTopMM = 6.35;
    TBVPrinter p(nullptr);
    p.SetTarget(bvtDevice);
    DrawPages(p, 1);
    // Waste is in tenths of a millimetre, so it is the same at both resolutions: 4.23 mm gives
    // 42.3, which rounds to 42, and 6.35 mm gives 63.5, which rounds to 64.
    EXPECT_EQ(p.LeftWaste(), 42);
    EXPECT_EQ(p.TopWaste(), 64);
    ASSERT_EQ(fDevice->Jobs.size(), 1u);
    TPdfInfo info = PdfInfo(fDevice->Jobs[0].File);
    EXPECT_NEAR(info.WidthPt, 210 * kPointsPerMM, 1);
    EXPECT_NEAR(info.HeightPt, 297 * kPointsPerMM, 1);
    auto words = PdfWords(fDevice->Jobs[0].File, 1);
    ASSERT_EQ(words.size(), 1u) << dpi;
    // The word still starts 10 mm from the edge, so the unprintable margin is taken off the offset
    // rather than added to it.
    EXPECT_NEAR(words[0].XMin, 10 * kPointsPerMM, 0.5) << dpi;
    EXPECT_NEAR(words[0].YMin, 10 * kPointsPerMM, 1.0) << dpi;
  }
}

TEST_F(PrinterTest, StoredPagesGoToTheDeviceWithProgress) {
  TCollector sink;
  TTestProgress* shown = nullptr;
  // Installs a factory for progress windows and keeps a pointer to the one the printer creates.
  SetBVProgressWindowClass([&] {
    auto w = std::make_unique<TTestProgress>(sink);
    shown = w.get();
    return w;
  });
  TTestReport report;
  report.ShowProgress = true;
  fDevice->Mode.PrintQuality = 600;
  fDevice->MarginLeftMM = 5;
  fDevice->MarginTopMM = 5;
  {
    TBVPrinter p(&report);
    DrawPages(p, 12);
    p.SetFirstPage(5);
    p.SetLastPage(10);
    p.SetKeepStoredPages(true);
    p.PrintStoredPages();
    Pump();
    // Six pages (5 to 10) give round(k × 100 / 6) for k = 1..6: 16.7→17, 33.3→33, 50, 66.7→67,
    // 83.3→83, 100.
    EXPECT_EQ(sink.Values(WM_BVPROGRESS), (std::vector<WPARAM>{17, 33, 50, 67, 83, 100}));
    EXPECT_EQ(report.AfterPrintCalls, 1);
  }
  // Restores the default factory so that later tests don't build TTestProgress windows.
  SetBVProgressWindowClass(nullptr);
  ASSERT_EQ(fDevice->Jobs.size(), 1u);
  const std::string& pdf = fDevice->Jobs[0].File;
  EXPECT_EQ(PdfInfo(pdf).Pages, 6);
  auto words = PdfWords(pdf, 1);
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0].Text, "Page5");
  // The 5 mm device margin is allowed for here, just as the 4.23 mm margin is in the test above.
  EXPECT_NEAR(words[0].XMin, 10 * kPointsPerMM, 0.6);
  EXPECT_NE(PdfText(pdf, 6).find("Page10"), std::string::npos);
}

TEST_F(PrinterTest, StoredPagesOfAPreviewRunAskTheReportToRunAgain) {
  TTestReport report;
  TBVPrinter p(&report);
  p.SetPreviewReport(&report);
  DrawPages(p, 2);
  p.PrintStoredPages();
  Pump();
  // With a preview report set, the printer asks the report to run again and sends nothing to the
  // device.
  EXPECT_EQ(report.Values(WM_BVPRINTREQUEST).size(), 1u);
  EXPECT_TRUE(fDevice->Jobs.empty());

  // Printing the pictures themselves is asked for: they go as they are.
  p.SetPrintMetaFile(true);
  p.PrintStoredPages();
  // With SetPrintMetaFile(true), the stored pictures go to the device directly.
  EXPECT_EQ(fDevice->Jobs.size(), 1u);
}

TEST_F(PrinterTest, ClosingThePreviewTellsTheReport) {
  TTestReport report;
  TBVPrinter p(&report);
  p.SetPreviewReport(&report);
  int afterPreview = 0;
  p.AfterPreview = [&](TObject*) { ++afterPreview; };
  p.SetShowingPreview(true);
  p.ClosePreview();
  EXPECT_FALSE(p.ShowingPreview());
  // ClosePreview clears ShowingPreview without calling AfterPreview.
  EXPECT_EQ(afterPreview, 0) << "closing sets the flag directly";
  // The message is sent rather than posted, so it is recorded without Pump.
  ASSERT_EQ(report.Messages.size(), 1u) << "sent, not posted";
  EXPECT_EQ(report.Messages[0].Msg, WM_BVPREVIEWCLOSED);
  // LParam carries the printer's address so the report can tell which printer closed.
  EXPECT_EQ(report.Messages[0].LParam, reinterpret_cast<LPARAM>(&p));

  p.BeginDoc();
  p.SetShowingPreview(true);
  p.SetShowingPreview(false);
  // Turning the preview off while the document is busy cancels the document and calls AfterPreview
  // once.
  EXPECT_TRUE(p.Cancelled());
  EXPECT_EQ(afterPreview, 1);
}

TEST_F(PrinterTest, SavesOnlyAFinishedDocument) {
  std::string file = TempPath("brevia-save.bvp");
  std::filesystem::remove(file);
  TBVPrinter p(nullptr);
  p.BeginDoc();
  p.NewPage();
  // Saving while busy writes no file and throws nothing.
  p.SaveReportFile(file);
  EXPECT_FALSE(std::filesystem::exists(file));
  p.EndDoc();
  p.SaveReportFile(file);
  EXPECT_TRUE(std::filesystem::exists(file));
  std::filesystem::remove(file);
}

TEST_F(PrinterTest, AbortedDocumentSavesTheFinishedPages) {
  std::string file = TempPath("brevia-abort.bvp");
  TBVPrinter p(nullptr);
  p.BeginDoc();
  for (int i = 0; i < 3; ++i) p.NewPage();
  p.AbortDoc();
  p.SaveReportFile(file);
  TBVPrinter loaded(nullptr);
  loaded.LoadReportFile(file);
  // All three pages survive the abort and the reload, including the one that was open when
  // AbortDoc ran.
  EXPECT_EQ(loaded.PageTotal(), 3);
  std::filesystem::remove(file);
}

// One load scenario: the orientation saved, the paper codes the device lists on reload, and the
// paper and orientation expected afterwards.
struct LoadCase {
  const char* what;
  TPrinterOrientation saved;
  std::vector<int> papers;
  TBVPaperSize expectPaper;
  TPrinterOrientation expectOrientation;
};

class LoadPaper : public PrinterTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadPaper, DerivesThePaperFromTheFirstPage) {
  std::string file = TempPath("brevia-load.bvp");
  {
    TBVPrinter p(nullptr);
    p.SetOrientation(GetParam().saved);
    DrawPages(p, 2);
    p.SaveReportFile(file);
  }
  fDevice->Papers = GetParam().papers;
  TBVPrinter loaded(nullptr);
  // Letter is requested first, so a case that ends with Letter shows the load kept the current
  // paper.
  ASSERT_TRUE(loaded.Settings().RequestPaperSize(TBVPaperSize::Letter) || GetParam().papers.empty());
  loaded.LoadReportFile(file);
  EXPECT_EQ(loaded.Status(), bvpReady);
  // A loaded file leaves the printer ready and keeping its stored pages.
  EXPECT_TRUE(loaded.KeepStoredPages());
  EXPECT_EQ(loaded.PageTotal(), 2);
  EXPECT_EQ(loaded.PaperSize(), GetParam().expectPaper);
  EXPECT_EQ(loaded.Orientation(), GetParam().expectOrientation);
  std::filesystem::remove(file);
}

// The A4Small case lists code 10 besides the codes of the A4 case and gets A4Small instead. A
// landscape file reloads as landscape. A device that lists only code 1 keeps Letter.
INSTANTIATE_TEST_SUITE_P(
    Sizes, LoadPaper,
    ::testing::Values(LoadCase{"A4Small", poPortrait, {1, 9, 10}, TBVPaperSize::A4Small, poPortrait},
                      LoadCase{"A4", poPortrait, {1, 9}, TBVPaperSize::A4, poPortrait},
                      LoadCase{"turned", poLandscape, {1, 9, 10}, TBVPaperSize::A4Small, poLandscape},
                      LoadCase{"unsupported", poPortrait, {1}, TBVPaperSize::Letter, poPortrait}));

TEST_F(PrinterTest, PrinterIndexRereadsTheDevice) {
  auto second = std::make_shared<TTestDevice>("Plotter");
  second->Mode.PaperSize = 8;  // A3
  second->Papers = std::vector<int>{8};
  second->Mode.PrintQuality = 1200;
  TTestPrinters both({fDevice, second});
  TBVPrinter p(nullptr);
  EXPECT_EQ(p.PaperSize(), TBVPaperSize::A4);
  // Choosing another index rereads paper and resolution from that device.
  p.SetPrinterIndex(1);
  EXPECT_EQ(p.PaperSize(), TBVPaperSize::A3);
  EXPECT_EQ(p.Settings().PixelsPerX(), 1200);
  // An index with no printer leaves the current one selected.
  p.SetPrinterIndex(7);  // no such printer here: ignored
  EXPECT_EQ(p.Settings().DeviceName(), "Plotter");
}

// Installs no printers at all: paper falls back to A4, drawing still fills the store, and
// PrintStoredPages leaves the status as it was.
TEST(PrinterNoDevice, RendersIntoThePageStoreAndPrintsNothing) {
  TTestPrinters none({});
  TBVPrinter p(nullptr);
  EXPECT_FALSE(p.PrinterAvailable());
  EXPECT_EQ(p.PaperSize(), TBVPaperSize::A4);
  DrawPages(p, 2);
  EXPECT_EQ(p.PageTotal(), 2);
  p.SetKeepStoredPages(true);
  p.PrintStoredPages();  // does nothing
  EXPECT_EQ(p.Status(), bvpReady);
}
