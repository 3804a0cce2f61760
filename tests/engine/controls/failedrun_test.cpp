// Runs that fail half-way while a PDF is written beside them: the error comes
// out promptly, nothing is left on disk, and the report runs again.

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <stdexcept>

#include "testfolder.h"
#include "tests/engine/core/core_test_util.h"
#include <brevia/controls/datalabels.h>
#include <brevia/output/pageexport.h>
#include <brevia/output/printer.h>
#include <brevia/data/query.h>
#include "tests/platform/data/data_test_util.h"


namespace {

class FailedRun : public ::testing::Test {
 protected:
  std::vector<std::string> Files() const { return fFolder.Names(); }

  // Runs `report` with a PDF written while it runs, as the tool does; the
  // error of a failed run, empty when it succeeded. A run that does not end
  // ends the test program with a message instead of hanging it.
  std::string RunToPdf(TBrevia& report) {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::thread watchdog([&] {
      std::unique_lock guard(lock);
      if (!ended.wait_for(guard, std::chrono::seconds(60), [&] { return done; })) {
        std::fprintf(stderr, "FailedRun: the run did not end within 60 s\n");
        std::_Exit(1);
      }
    });
    std::string error;
    try {
      TPdfPageWriter pdf(fPdf);
      report.SetOnStartPage([&](TCustomBrevia* r) { pdf.PagesReady(*r->BVPrinter()->PageList()); });
      std::unique_ptr<TBVPrinter> printer = report.RenderToPageStore();
      pdf.Finish(*printer->PageList());
    } catch (const std::exception& e) {
      error = e.what();
    }
    {
      std::lock_guard guard(lock);
      done = true;
    }
    ended.notify_one();
    watchdog.join();
    return error;
  }

  TTestFolder fFolder;
  std::string fPdf = fFolder.Path("out.pdf");
};

TEST_F(FailedRun, DataSetFailingMidRunLeavesNoPdfAndTheReportRunsAgain) {
  TReportBuilder b;
  TBrevia& r = b.Report();
  b.Band(rbDetail, 100);
  int row = 0;
  int failAt = 400;  // well past the first pages handed to the writer
  r.SetOnNeedData([&](TObject*, bool& more) {
    if (++row == failAt) throw EDatabaseError("row 400 cannot be read");
    more = row <= 500;
  });
  EXPECT_EQ(RunToPdf(r), "row 400 cannot be read");
  EXPECT_TRUE(r.Idle());
  EXPECT_EQ(Files(), std::vector<std::string>{});

  row = 0;
  failAt = -1;
  EXPECT_EQ(RunToPdf(r), "");
  EXPECT_EQ(Files(), std::vector<std::string>{"out.pdf"});
}

class DatabaseGone : public FailedRun {
 protected:
  static void SetUpTestSuite() {
    try {
      sServer = new TPgServer();
    } catch (const std::exception& e) {
      sError = e.what();
    }
  }
  static void TearDownTestSuite() {
    delete sServer;
    sServer = nullptr;
  }
  void SetUp() override {
    if (!sServer) GTEST_SKIP() << "no PostgreSQL server: " << sError;
  }
  static TPgServer* sServer;
  static std::string sError;
};

TPgServer* DatabaseGone::sServer = nullptr;
std::string DatabaseGone::sError;

TEST_F(DatabaseGone, ServerStoppedMidRunEndsTheRunAndTheNextRunWorks) {
  TReportBuilder b;
  TBrevia& r = b.Report();
  TBVBand* detail = b.Band(rbDetail, 50);
  auto* q = new TQuery(&b.Form());
  q->SetDatabaseName(sServer->Url());
  q->SQL()->SetText("select n from generate_series(1, 200000) n");
  r.SetDataSet(q);
  auto* text = new TBVDBText(&b.Form());
  text->SetParent(detail);
  text->SetDataSet(q);
  text->SetDataField("N");
  q->Open();
  // Gone after the first page, with most rows still on the server.
  r.SetOnEndPage([&](TCustomBrevia* report) {
    if (report->PageNo() == 1) sServer->Stop();
  });
  const std::string error = RunToPdf(r);
  EXPECT_NE(error.find("Connection to database '"), std::string::npos) << error;
  EXPECT_TRUE(r.Idle());
  EXPECT_EQ(Files(), std::vector<std::string>{});

  sServer->Start();
  r.SetOnEndPage(nullptr);
  q->SetActive(false);
  q->SQL()->SetText("select n from generate_series(1, 100) n");
  q->Open();
  EXPECT_EQ(RunToPdf(r), "");
  EXPECT_EQ(Files(), std::vector<std::string>{"out.pdf"});
}

}  // namespace
