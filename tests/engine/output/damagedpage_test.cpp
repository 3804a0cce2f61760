// Pages that cannot be played whole: export and printing stop with an error
// that names the page and the record, and write nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/output/pageexport.h"
#include "engine/output/pagestore.h"
#include "engine/output/printer.h"
#include "engine/output/storedpage.h"
#include "tests/engine/output/emfpage.h"
#include "tests/platform/printing/testdevice.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder that is also the temporary directory, so that whatever a
// writer leaves behind shows.
class DamagedPage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("TMPDIR")) fOldTmp = old;
    fDir = fs::path(BREVIA_BINARY_DIR) / "test-tmp" /
           (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "." +
            std::to_string(::getpid()));
    fs::remove_all(fDir);
    fs::create_directories(fDir);
    ::setenv("TMPDIR", fDir.c_str(), 1);
  }
  void TearDown() override {
    if (fOldTmp.empty())
      ::unsetenv("TMPDIR");
    else
      ::setenv("TMPDIR", fOldTmp.c_str(), 1);
    fs::remove_all(fDir);
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(fDir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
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

  fs::path fDir;
  std::string fOldTmp;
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
