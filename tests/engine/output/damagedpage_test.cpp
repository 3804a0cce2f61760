// Pages that cannot be played whole, and pages too large for a PNG: export
// and printing stop with an error that names the page, and write nothing.
#include <gtest/gtest.h>

#include "testfolder.h"
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <brevia/output/pageexport.h>
#include <brevia/output/pagestore.h>
#include <brevia/output/printer.h>
#include "engine/output/storedpage.h"
#include "tests/engine/output/emfpage.h"
#include "tests/platform/metafile/emf_builder.h"
#include "tests/platform/printing/testdevice.h"
#include "engine/output/pagestream.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder that is also the temporary directory, so that whatever a
// writer leaves behind shows.
class DamagedPage : public ::testing::Test {
 protected:
  TTestFolder fFolder{true};
  const fs::path& fDir = fFolder.Dir();
  std::vector<std::string> Names() const { return fFolder.Names(); }
  // A report file of the pictures, saved in the folder as `name`.
  std::string ReportFile(const std::string& name, const std::vector<std::vector<uint8_t>>& pictures) {
    TBVPageList list;
    list.SetStream(std::make_unique<TBVStream>());
    for (const auto& p : pictures) list.AddPage(p);
    list.WriteHeader();
    const std::string file = (fDir / name).string();
    list.SaveReportFile(file);
    return file;
  }

};

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST_F(DamagedPage, ExportAndPrintStopNamingThePageAndTheRecord) {
  const std::string file =
      ReportFile("damaged.bvp", {emfpage::TextPage(40, 1), emfpage::DamagedTextPage(40, 2), emfpage::TextPage(40, 3)});
  auto expectNamed = [](const std::string& error) {
    EXPECT_NE(error.find("page 2: EMF damaged: record 1 (EMR_EXTTEXTOUTW)"), std::string::npos) << error;
  };
  TBVPageList pages;
  pages.LoadReportFile(file);
  expectNamed(ErrorOf([&] { ExportPagesToPdf(pages, (fDir / "out.pdf").string()); }));
  expectNamed(ErrorOf([&] { ExportPagesToPng(pages, (fDir / "out.png").string()); }));
  EXPECT_EQ(Names(), std::vector<std::string>{"damaged.bvp"});

  auto device = std::make_shared<TTestDevice>("Office");
  TTestPrinters installed({device});
  TBVPrinter printer(nullptr);
  printer.LoadReportFile(file);
  expectNamed(ErrorOf([&] { printer.PrintStoredPages(); }));
  EXPECT_TRUE(device->Jobs.empty());  // page 1 was not sent on its own
  EXPECT_EQ(Names(), std::vector<std::string>{"damaged.bvp"});
  // The printer is still usable.
  EXPECT_FALSE(Printer()->Printing());
  printer.SetLastPage(1);
  printer.PrintStoredPages();
  EXPECT_EQ(device->Jobs.size(), 1u);
}

TEST_F(DamagedPage, UnknownRecordsAreSkippedQuietly) {
  const std::string file = ReportFile("unknown.bvp", {emfpage::TextPage(40, 1), emfpage::UnknownRecordPage(40, 2)});
  TBVPageList pages;
  pages.LoadReportFile(file);
  EXPECT_EQ(LoadStoredPage(pages, 2).Damage(), "");
  ExportPagesToPdf(pages, (fDir / "out.pdf").string());
  EXPECT_EQ(ExportPagesToPng(pages, (fDir / "out.png").string()).size(), 2u);

  auto device = std::make_shared<TTestDevice>("Office");
  TTestPrinters installed({device});
  TBVPrinter printer(nullptr);
  printer.LoadReportFile(file);
  printer.PrintStoredPages();
  EXPECT_EQ(device->Jobs.size(), 1u);
}

TEST_F(DamagedPage, PngRefusesPagesPastTheSizeLimitBeforeDrawing) {
  struct Case {
    int width, height;
    double scale;
    const char* size;  // as the message gives it
  } cases[] = {
      {30000, 30000, 1.0, "30000 x 30000"},  // both limits
      {10000, 10000, 1.0, "10000 x 10000"},  // each side passes, not the whole
      {1000, 800, 25.0, "25000 x 20000"},    // a page at a scale past reason
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // The good page 1 is written before page 2 is refused, and must go again.
    const std::string file = ReportFile("large.bvp", {TEmfBuilder(20, 20).Finish(), TEmfBuilder(c.width, c.height).Finish()});
    TBVPageList pages;
    pages.LoadReportFile(file);
    auto start = std::chrono::steady_clock::now();
    std::string error;
    try {
      ExportPagesToPng(pages, (fDir / "out.png").string(), c.scale);
    } catch (const EPngSizeError& e) {
      error = e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_NE(error.find(std::string("Page 2 would be a PNG of ") + c.size + " pixels"), std::string::npos) << error;
    EXPECT_NE(error.find("limit of 20000 pixels a side and 67108864 pixels in all"), std::string::npos) << error;
    EXPECT_EQ(Names(), std::vector<std::string>{"large.bvp"});
  }
}
