// The report printed straight onto a real CUPS queue (a private scheduler
// with a CUPS-PDF queue): a job cancelled from its progress window never
// reaches the queue.

#include <gtest/gtest.h>

#include "core_test_util.h"
#include <brevia/output/printer.h>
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

}  // namespace
