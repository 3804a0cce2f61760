// A report run printed straight onto a real CUPS queue (a private scheduler
// with a CUPS-PDF queue) comes out as the run's own PDF export draws it.

#include <gtest/gtest.h>

#include <filesystem>

#include <brevia/controls/label.h>
#include <brevia/output/pageexport.h>
#include <brevia/output/printer.h>
#include "tests/engine/core/core_test_util.h"
#include "tests/platform/printing/cupsqueue.h"
#include "tests/platform/printing/samescale.h"

namespace {

class FreshRunPrinting : public TCupsQueueTest {};

TEST_F(FreshRunPrinting, PrintsAtTheExportsScale) {
  TReportBuilder b;
  TBrevia& r = b.Report();
  r.Font()->SetName("Arial");
  r.Font()->SetHeight(-16);
  TBVBand* detail = b.Band(rbDetail, 800);
  auto* small = new TBVLabel(&b.Form());
  small->SetParent(detail);
  small->SetBounds(40, 40, 200, 24);
  small->SetCaption("Brevia scale");
  auto* large = new TBVLabel(&b.Form());
  large->SetParent(detail);
  large->Font()->SetHeight(-40);
  large->SetBounds(200, 200, 200, 60);
  large->SetCaption("Large");
  b.Rows(1);

  const std::string exported = sCups.Dir() + "/export.pdf";
  {
    std::unique_ptr<TBVPrinter> stored = r.RenderToPageStore();
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->PageTotal(), 1);
    ExportPagesToPdf(*stored->PageList(), exported);
  }
  b.Rows(1);
  r.PrintOnRequest();
  const std::string printed = sCups.WaitForOutput();
  ASSERT_FALSE(printed.empty()) << "no PDF from the queue";

  ExpectPrintedAsExported(exported, printed, 3);
  std::filesystem::remove(printed);
}

}  // namespace
