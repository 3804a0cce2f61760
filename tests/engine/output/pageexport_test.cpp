// The PDF written on a second thread while pages are still being stored.
#include <brevia/output/pageexport.h>

#include <gtest/gtest.h>

#include "testfolder.h"
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>

#include <brevia/output/pagestore.h>
#include <brevia/output/printer.h>
#include "tests/engine/output/emfpage.h"
#include "tests/platform/printing/pdfprobe.h"
#include "tests/platform/printing/testdevice.h"
#include "platform/metafile/emfrecords.h"
#include "engine/output/pagestream.h"

namespace fs = std::filesystem;

namespace {

class PdfPageWriter : public ::testing::Test {
 protected:
  // Whatever is in the directory: the PDF, or a partial file left behind.
  std::vector<std::string> Files() const { return fFolder.Names(); }

  static std::string Run(const std::string& command) {
    std::string out;
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      ::pclose(p);
    }
    return out;
  }

  TTestFolder fFolder;
  const fs::path& fDir = fFolder.Dir();
  std::string fPdf = fFolder.Path("out.pdf");
};

// Pages handed over one by one as they are stored, with a store small
// enough to move to its temporary file while the writer reads it.
TEST_F(PdfPageWriter, WritesPagesWhileTheyAreStored) {
  TBVPageList pages;
  pages.SetStream(std::make_unique<TBVStream>(20000));
  TPdfPageWriter writer(fPdf);
  const int kPages = 30;
  for (int i = 1; i <= kPages; ++i) {
    pages.AddPage(emfpage::TextPage(40, static_cast<uint32_t>(i)));
    writer.PagesReady(pages);
  }
  pages.WriteHeader();
  EXPECT_FALSE(fs::exists(fPdf)) << "the file appears only when complete";
  writer.Finish(pages);
  EXPECT_EQ(Files(), std::vector<std::string>{"out.pdf"});

  if (Run("command -v pdfinfo").empty()) GTEST_SKIP() << "poppler-utils is not installed";
  std::string info = Run("pdfinfo '" + fPdf + "'");
  EXPECT_TRUE(std::regex_search(info, std::regex("Pages: +30\\n"))) << info;
  // Every page's texts, in order, on the right page.
  for (int page : {1, 17, kPages}) {
    uint32_t seed = static_cast<uint32_t>(page);
    std::string first = emfpage::FieldText(seed);
    std::string text = Run("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + fPdf + "' -");
    EXPECT_NE(text.find(first), std::string::npos) << "page " << page << ":\n" << text;
  }
}

// However the writing ends short, nothing is left at the target nor beside it.
TEST_F(PdfPageWriter, LeavesNothingWhenItFails) {
  struct TCase {
    const char* Name;
    std::function<void(TBVPageList&, TPdfPageWriter&)> Act;
    const char* Message;  // of the error Finish throws; null: not called
  };
  const std::vector<TCase> cases = {
      {"damaged page",
       [](TBVPageList& pages, TPdfPageWriter& w) {
         pages.AddPage(emfpage::TextPage(4, 1));
         pages.AddPage(std::vector<uint8_t>(200, 0x55));
         pages.AddPage(emfpage::TextPage(4, 3));
         w.PagesReady(pages);
         w.Finish(pages);
       },
       "EMR_HEADER"},
      {"no pages", [](TBVPageList& pages, TPdfPageWriter& w) { w.Finish(pages); }, "No pages to write"},
      {"dropped during the run",
       [](TBVPageList& pages, TPdfPageWriter& w) {
         for (int i = 1; i <= 5; ++i) pages.AddPage(emfpage::TextPage(40, static_cast<uint32_t>(i)));
         w.PagesReady(pages);
       },
       nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TBVPageList pages;
    pages.SetStream(std::make_unique<TBVStream>());
    std::string error;
    try {
      TPdfPageWriter writer(fPdf);
      c.Act(pages, writer);
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (c.Message)
      EXPECT_NE(error.find(c.Message), std::string::npos) << error;
    else
      EXPECT_EQ(error, "");
    EXPECT_EQ(Files(), std::vector<std::string>{});
  }
}

TEST_F(PdfPageWriter, NamesATargetItCannotWrite) {
  std::string target = (fDir / "missing-dir" / "out.pdf").string();
  try {
    TPdfPageWriter writer(target);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(target), std::string::npos) << e.what();
  }
  EXPECT_EQ(Files(), std::vector<std::string>{});
}

// Pages the report printer drew come out on their paper's true size, with
// the picture at true scale on it: a 96 ppi pixel is 0.75 pt, so a text
// drawn 20 mm from the corner is there within half a pixel's rounding.
TEST_F(PdfPageWriter, PagesHaveTheirPapersTrueSize) {
  struct TCase {
    const char* Name;
    TBVPaperSize Paper;
    TPrinterOrientation Orientation;
    int Width, Length;  // 0.1 mm, portrait; for Custom
    double WidthPt, HeightPt;  // as printed
  };
  const std::vector<TCase> cases = {
      {"A4", TBVPaperSize::A4, poPortrait, 0, 0, 595.28, 841.89},
      {"Letter", TBVPaperSize::Letter, poPortrait, 0, 0, 612, 792},
      {"A4 landscape", TBVPaperSize::A4, poLandscape, 0, 0, 841.89, 595.28},
      {"custom 100 x 150 mm", TBVPaperSize::Custom, poPortrait, 1000, 1500, 283.46, 425.20},
  };
  auto device = std::make_shared<TTestDevice>("Office");
  TTestPrinters installed({device});
  if (Run("command -v pdfinfo").empty()) GTEST_SKIP() << "poppler-utils is not installed";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TBVPrinter p(nullptr);
    ASSERT_TRUE(p.PrinterAvailable());
    p.SetPaperSize(c.Paper);
    p.SetOrientation(c.Orientation);
    if (c.Paper == TBVPaperSize::Custom) {
      p.SetCustomPaperWidth(c.Width);
      p.SetCustomPaperLength(c.Length);
    }
    ASSERT_EQ(p.PaperSize(), c.Paper);
    p.BeginDoc();
    for (int page = 1; page <= 2; ++page) {
      p.NewPage();
      TFont font;
      font.SetName("Arial");
      font.SetHeight(-16);
      p.Canvas()->SetFont(font);
      p.Canvas()->TextOut(p.XPos(200), p.YPos(200), "Corner" + std::to_string(page));
    }
    p.EndDoc();
    // The picture's frame is the paper itself, in 0.01 mm.
    std::unique_ptr<TMetafile> first = p.GetPage(1);
    EXPECT_EQ(first->MMWidth(), p.PaperWidth() * 10);
    EXPECT_EQ(first->MMHeight(), p.PaperLength() * 10);
    EXPECT_EQ(first->Header().Frame.Right, p.PaperWidth() * 10);

    ExportPagesToPdf(*p.PageList(), fPdf);
    std::string boxes = Run("pdfinfo -f 1 -l 2 -box '" + fPdf + "'");
    for (int page : {1, 2}) {
      std::smatch m;
      std::regex media("Page +" + std::to_string(page) + R"( MediaBox: +([\d.]+) +([\d.]+) +([\d.]+) +([\d.]+))");
      ASSERT_TRUE(std::regex_search(boxes, m, media)) << boxes;
      EXPECT_NEAR(std::stod(m[3]) - std::stod(m[1]), c.WidthPt, 0.01) << "page " << page;
      EXPECT_NEAR(std::stod(m[4]) - std::stod(m[2]), c.HeightPt, 0.01) << "page " << page;
    }
    std::vector<TPdfWord> words = PdfWords(fPdf, 2);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].Text, "Corner2");
    EXPECT_NEAR(words[0].XMin, p.XPos(200) * 0.75, 0.05);
    EXPECT_NEAR(words[0].XMin, 20 * kPointsPerMM, 0.375);
    fs::remove(fPdf);
  }
}

// A damaged frame, kilometres wide, makes no PDF page of that size: an error
// names the page, its size and the limit, and nothing is left behind.
TEST_F(PdfPageWriter, APageBeyondTheLimitIsRefused) {
  TBVPageList pages;
  pages.SetStream(std::make_unique<TBVStream>());
  std::vector<uint8_t> page = emfpage::TextPage(4, 1);
  emfpage::Set32(page, 32, 2000000000u);  // frame right, 0.01 mm
  pages.AddPage(page);
  pages.WriteHeader();
  try {
    ExportPagesToPdf(pages, fPdf);
    FAIL() << "no error";
  } catch (const EBVLimitError& e) {
    EXPECT_NE(std::string(e.what()).find("Page 1 of \"" + fPdf + "\" is 20000000 x 297 mm, beyond the limit of 100000 mm"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(Files(), std::vector<std::string>{});
}

// Print to file writes a page range; a range holding no page is an error
// naming the file, and leaves nothing.
TEST_F(PdfPageWriter, WritesAPageRange) {
  TBVPageList pages;
  pages.SetStream(std::make_unique<TBVStream>());
  for (int i = 1; i <= 5; ++i) pages.AddPage(emfpage::TextPage(4, static_cast<uint32_t>(i)));
  pages.WriteHeader();
  if (Run("command -v pdfinfo").empty()) GTEST_SKIP() << "poppler-utils is not installed";
  auto firstText = [](uint32_t seed) { return emfpage::FieldText(seed); };
  ExportPagesToPdf(pages, fPdf, 2, 4);
  EXPECT_EQ(PdfInfo(fPdf).Pages, 3);
  EXPECT_NE(PdfText(fPdf, 1).find(firstText(2)), std::string::npos) << PdfText(fPdf, 1);
  EXPECT_NE(PdfText(fPdf, 3).find(firstText(4)), std::string::npos) << PdfText(fPdf, 3);
  ExportPagesToPdf(pages, fPdf, 4, 0);
  EXPECT_EQ(PdfInfo(fPdf).Pages, 2);
  fs::remove(fPdf);
  try {
    ExportPagesToPdf(pages, fPdf, 6, 9);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(fPdf), std::string::npos) << e.what();
  }
  EXPECT_EQ(Files(), std::vector<std::string>{});
}

}  // namespace
