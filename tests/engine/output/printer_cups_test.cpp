// A stored report printed through a real CUPS queue: a private scheduler with
// a CUPS-PDF queue (scripts/cups-test-env.sh), whose PDF is read back.

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <brevia/output/pageexport.h>
#include <brevia/output/printer.h>
#include "fixtures.h"
#include "tests/platform/printing/cupsqueue.h"
#include "tests/platform/printing/pdfprobe.h"
#include "tests/platform/printing/samescale.h"

namespace {

class CupsPrinting : public TCupsQueueTest {
 protected:
  static std::string WaitForOutput() { return sCups.WaitForOutput(); }
};

// The attributes the scheduler keeps for the queue's last job.
std::string JobAttributes(const std::string& queue) {
  cups_job_t* jobs = nullptr;
  int n = cupsGetJobs(&jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
  if (n <= 0) return "";
  int id = jobs[n - 1].id;
  for (int i = 0; i < n; ++i) id = std::max(id, jobs[i].id);
  cupsFreeJobs(n, jobs);
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  std::string uri = "ipp://localhost/jobs/" + std::to_string(id);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
  // The job's owner sees its private attributes (its name among them).
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
  std::string text;
  for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
    if (!ippGetName(a)) continue;
    char value[1024];
    ippAttributeString(a, value, sizeof value);
    text += std::string(ippGetName(a)) + "=" + value + "\n";
  }
  ippDelete(response);
  return text;
}

}  // namespace

// A report file loaded and printed comes out of the queue as the PDF export
// draws it: the same words, the same glyph boxes, at the same places.
TEST_F(CupsPrinting, LoadedReportFilePrintsAtTheExportsScale) {
  const std::string dir = sCups.Dir();
  {
    TBVPrinter p(nullptr);
    p.SetPaperSize(TBVPaperSize::A4);
    p.BeginDoc();
    p.NewPage();
    TFont font;
    font.SetName("Arial");
    font.SetHeight(-16);
    p.Canvas()->SetFont(font);
    p.Canvas()->TextOut(p.XPos(200), p.YPos(200), "Brevia scale");
    font.SetHeight(-40);
    p.Canvas()->SetFont(font);
    p.Canvas()->TextOut(p.XPos(600), p.YPos(900), "Large");
    p.EndDoc();
    p.SetKeepStoredPages(true);
    p.SaveReportFile(dir + "/scale.bvp");
  }
  TBVPrinter loaded(nullptr);
  loaded.LoadReportFile(dir + "/scale.bvp");
  ExportPagesToPdf(*loaded.PageList(), dir + "/export.pdf");
  loaded.PrintStoredPages();
  std::string printed = WaitForOutput();
  ASSERT_FALSE(printed.empty()) << "no PDF from the queue";

  ExpectPrintedAsExported(dir + "/export.pdf", printed, 3);
  std::filesystem::remove(printed);
}

TEST_F(CupsPrinting, StoredReportReachesTheQueueAsOneJob) {
  TBVPrinter p(nullptr);
  ASSERT_TRUE(p.PrinterAvailable());
  ASSERT_EQ(p.Settings().DeviceName(), sCups.Queue());
  EXPECT_TRUE(p.Settings().PaperSupported(TBVPaperSize::A4));
  EXPECT_GT(p.Settings().PixelsPerX(), 0);

  p.SetPaperSize(TBVPaperSize::A4);
  p.SetCopies(2);
  p.SetCollate(DMCOLLATE_TRUE);
  p.SetTitle("Brevia three pages");
  p.BeginDoc();
  for (int i = 1; i <= 3; ++i) {
    p.NewPage();
    p.Canvas()->TextOut(p.XPos(200), p.YPos(200), "Brevia" + std::to_string(i));
  }
  p.EndDoc();
  p.SetKeepStoredPages(true);
  p.PrintStoredPages();

  std::string pdf = WaitForOutput();
  ASSERT_FALSE(pdf.empty()) << "no PDF from the queue; scheduler log:\n"
                            << RunCommand("cat " + Quoted(sCups.Dir() + "/log/error_log"));
  TPdfInfo info = PdfInfo(pdf);
  // Two collated copies of the three pages, made by the queue: 1 2 3 1 2 3.
  EXPECT_EQ(info.Pages, 6);
  EXPECT_NEAR(info.WidthPt, 595, 1.5);
  EXPECT_NEAR(info.HeightPt, 842, 1.5);
  for (int page = 1; page <= info.Pages; ++page)
    EXPECT_NE(PdfText(pdf, page).find("Brevia" + std::to_string((page - 1) % 3 + 1)), std::string::npos)
        << "page " << page << ":\n" << PdfText(pdf, page);
  // 20 mm from the paper's edges, whatever the queue's resolution.
  auto words = PdfWords(pdf, 1);
  ASSERT_EQ(words.size(), 1u);
  EXPECT_NEAR(words[0].XMin, 20 * kPointsPerMM, 0.6);

  std::string attrs = JobAttributes(sCups.Queue());
  EXPECT_NE(attrs.find("copies=2"), std::string::npos) << attrs;
  EXPECT_NE(attrs.find("multiple-document-handling=separate-documents-collated-copies"), std::string::npos)
      << attrs;
  EXPECT_NE(attrs.find("media=iso_a4_210x297mm"), std::string::npos) << attrs;
  EXPECT_NE(attrs.find("job-name=Brevia three pages"), std::string::npos) << attrs;
}
