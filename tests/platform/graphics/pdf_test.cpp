#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <regex>

#include "platform/graphics/fonts.h"
#include "platform/graphics/pdfcanvas.h"

namespace {

std::string RunTool(const QString& tool, const QStringList& args) {
  QProcess p;
  p.start(tool, args);
  if (!p.waitForFinished(30000) || p.exitCode() != 0) return "";
  return p.readAllStandardOutput().toStdString();
}

}  // namespace

// Real text in the PDF, placed with the widths Qt measured, in embedded subsets
// of the same font files.
TEST(PdfDocument, WritesSelectableTextInTheMeasuringFonts) {
  QString pdftotext = QStandardPaths::findExecutable("pdftotext");
  QString pdffonts = QStandardPaths::findExecutable("pdffonts");
  if (pdftotext.isEmpty() || pdffonts.isEmpty()) GTEST_SKIP() << "poppler-utils is not installed";
  QTemporaryDir dir;
  QString file = dir.filePath("out.pdf");
  TFont arial;
  arial.SetName("Arial");
  arial.SetHeight(-20);
  int width = 0;
  {
    TPdfDocument doc(file.toStdString(), 794, 1123);
    TCanvas& c = doc.Canvas();
    c.SetFont(arial);
    c.SetBkMode(TRANSPARENT);
    c.SetTextAlign(TA_RIGHT | TA_TOP);
    c.TextOut(400, 100, "WWWW");
    width = c.TextWidth("WWWW");
    c.SetTextAlign(TA_LEFT | TA_TOP);
    c.Font().SetName("新細明體");
    c.TextOut(100, 200, "預覽報表");
    c.Brush().SetColor(clSilver);
    c.Rectangle(100, 300, 300, 400);
    doc.NewPage(1123, 794);
    doc.Canvas().TextOut(50, 50, "Second page");
    doc.Finish();
  }
  EXPECT_EQ(width, MeasureText(arial, "WWWW").cx);
  std::string text = RunTool(pdftotext, {"-layout", file, "-"});
  EXPECT_NE(text.find("WWWW"), std::string::npos) << text;
  EXPECT_NE(text.find("預覽報表"), std::string::npos) << text;
  EXPECT_NE(text.find("Second page"), std::string::npos) << text;
  QString pdfinfo = QStandardPaths::findExecutable("pdfinfo");
  std::string info = RunTool(pdfinfo, {file});
  EXPECT_TRUE(std::regex_search(info, std::regex("Pages: +2\\n"))) << info;

  std::string fonts = RunTool(pdffonts, {file});
  EXPECT_NE(fonts.find("LiberationSans"), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("UMing"), std::string::npos) << fonts;
  EXPECT_EQ(fonts.find(" no  "), std::string::npos) << "a font is not embedded:\n" << fonts;

  // The right-aligned word ends at the reference point: 400 px = 300 pt.
  std::string bbox = RunTool(pdftotext, {"-bbox", "-f", "1", "-l", "1", file, "-"});
  std::smatch m;
  ASSERT_TRUE(std::regex_search(bbox, m, std::regex("xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\"[^>]*>WWWW<")))
      << bbox;
  EXPECT_NEAR(std::stod(m[2]), 300.0, 0.5);
  EXPECT_NEAR(std::stod(m[2]) - std::stod(m[1]), width * 0.75, 0.75);
}

TEST(PdfDocument, ReportsAFileThatCannotBeWritten) {
  EXPECT_THROW(TPdfDocument("/nonexistent-dir/out.pdf", 100, 100), std::runtime_error);
}
