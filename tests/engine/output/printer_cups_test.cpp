// A stored report printed through a real CUPS queue: a private scheduler with
// a CUPS-PDF queue (scripts/cups-test-env.sh), whose PDF is read back.

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "engine/output/printer.h"
#include "fixtures.h"
#include "tests/platform/printing/pdfprobe.h"

namespace {

class CupsPrinting : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/brevia-cups-XXXXXX";
    if (!mkdtemp(pattern)) {
      sError = "cannot create a directory for the scheduler";
      return;
    }
    sDir = pattern;
    sQueue = "BreviaTest" + std::to_string(getpid());
    std::string out = RunCommand("bash " + Quoted(SourcePath("scripts/cups-test-env.sh")) + " start " +
                                 Quoted(sDir) + " " + sQueue + " 2>&1; echo \"rc=$?\"");
    if (out.find("rc=0") == std::string::npos) {
      sError = "the CUPS scheduler could not be started: " + out;
      return;
    }
    std::string sock = sDir + "/cups.sock";
    setenv("CUPS_SERVER", sock.c_str(), 1);
    cupsSetServer(sock.c_str());
  }

  static void TearDownTestSuite() {
    if (sDir.empty()) return;
    RunCommand("bash " + Quoted(SourcePath("scripts/cups-test-env.sh")) + " stop " + Quoted(sDir) + " " + sQueue +
               " 2>&1");
    std::filesystem::remove_all(sDir);
    cupsSetServer(nullptr);
    unsetenv("CUPS_SERVER");
  }

  void SetUp() override { ASSERT_TRUE(sError.empty()) << sError; }

  // The PDF the queue wrote, once the job is done.
  static std::string WaitForOutput() {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < until) {
      for (const auto& e : std::filesystem::directory_iterator(sDir + "/out"))
        if (e.path().extension() == ".pdf") {
          // CUPS-PDF writes the file in place; it is done when the job is.
          cups_job_t* jobs = nullptr;
          int n = cupsGetJobs(&jobs, sQueue.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
          cupsFreeJobs(n, jobs);
          if (n == 0) return e.path().string();
        }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return "";
  }

  static inline std::string sDir, sQueue, sError;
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

TEST_F(CupsPrinting, StoredReportReachesTheQueueAsOneJob) {
  TBVPrinter p(nullptr);
  ASSERT_TRUE(p.PrinterAvailable());
  ASSERT_EQ(p.Settings().DeviceName(), sQueue);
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
                            << RunCommand("cat " + Quoted(sDir + "/log/error_log"));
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

  std::string attrs = JobAttributes(sQueue);
  EXPECT_NE(attrs.find("copies=2"), std::string::npos) << attrs;
  EXPECT_NE(attrs.find("multiple-document-handling=separate-documents-collated-copies"), std::string::npos)
      << attrs;
  EXPECT_NE(attrs.find("media=iso_a4_210x297mm"), std::string::npos) << attrs;
  EXPECT_NE(attrs.find("job-name=Brevia three pages"), std::string::npos) << attrs;
}
