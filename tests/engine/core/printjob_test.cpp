// The report printed straight onto a real CUPS queue (a private scheduler
// with a CUPS-PDF queue): a job cancelled from its progress window never
// reaches the queue.

#include <gtest/gtest.h>

#include "../../platform/data/data_test_util.h"
#include "core_test_util.h"
#include <brevia/output/printer.h>
#include <brevia/data/query.h>
#include "tests/platform/printing/cupsqueue.h"

namespace {

class ReportPrintJob : public TCupsQueueTest {};

TEST_F(ReportPrintJob, CancelledJobAbortsTheDocumentAndAFinishedOneIsQueued) {
  for (bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancelled at page 3" : "printed whole");
    TReportBuilder b;
    TBrevia& r = b.Report();
    b.Band(rbDetail, 1000);
    b.Rows(20);
    int pages = 0;
    // What the progress window's Cancel does: it sets the printer's flag.
    r.SetOnEndPage([&](TCustomBrevia* report) {
      ++pages;
      if (cancel && report->PageNo() == 3) report->BVPrinter()->Cancel();
    });
    const int before = sCups.JobCount();
    r.PrintOnRequest();
    EXPECT_TRUE(r.Idle());
    if (cancel) {
      EXPECT_EQ(pages, 3);  // no last page after the cancel
      EXPECT_EQ(sCups.JobCount(), before);
    } else {
      EXPECT_GT(pages, 3);
      EXPECT_EQ(sCups.JobCount(), before + 1);
      EXPECT_FALSE(sCups.WaitForOutput().empty());
    }
  }
}

// A query that fails at its 25th row, after pages have gone to the printer:
// the job is dropped (nothing reaches the queue, no AfterPrint) and the error
// reaches the caller, who shows it.
TEST_F(ReportPrintJob, RunThatFailsMidwayAbortsTheJob) {
  TReportBuilder b;
  TBrevia& r = b.Report();
  TTempDir dir;
  MakeSqlite(dir / "any.db", "create table t(x integer);");
  auto* q = new TQuery(&b.Form());
  q->SetName("Query1");
  q->SetDatabaseName(dir / "any.db");
  // abs() of the smallest integer overflows: SQLite fails that row's step.
  q->SQL()->SetText(
      "with recursive n(i) as (select 1 union all select i + 1 from n where i < 40) "
      "select i, case when i = 25 then abs(-9223372036854775807 - 1) else i end as v from n");
  q->Open();  // as the program's BeforePrint does
  r.SetDataSet(q);
  b.Band(rbDetail, 1000);
  int pages = 0, afterPrint = 0;
  r.SetOnEndPage([&](TCustomBrevia*) { ++pages; });
  r.AfterPrint = [&](TObject*) { ++afterPrint; };
  const int before = sCups.JobCount();
  try {
    r.PrintOnRequest();
    ADD_FAILURE() << "the failed run said nothing";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("overflow"), std::string::npos) << e.what();
  }
  EXPECT_GE(pages, 1);  // the failure came in the middle: a page had gone to the printer
  EXPECT_EQ(afterPrint, 0);
  EXPECT_TRUE(r.Idle());
  EXPECT_EQ(sCups.JobCount(), before);

  // The report prints whole once its data does.
  q->Close();
  q->SQL()->SetText("with recursive n(i) as (select 1 union all select i + 1 from n where i < 4) select i from n");
  q->Open();
  r.PrintOnRequest();
  EXPECT_EQ(afterPrint, 1);
  EXPECT_EQ(sCups.JobCount(), before + 1);
  EXPECT_FALSE(sCups.WaitForOutput().empty());
}

}  // namespace
