#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <regex>

#include <brevia/graphics/fonts.h>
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

// The canvas leaves out white fills over paper nothing else has touched;
// white over anything painted must still cover it, whatever the transform.
TEST(PdfDocument, WhiteFillsOverPaintStillCoverIt) {
  QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
  if (pdftoppm.isEmpty()) GTEST_SKIP() << "poppler-utils is not installed";
  struct TProbe {
    int X, Y;
    QRgb Color;
  };
  struct TCase {
    const char* Name;
    std::function<void(TCanvas&)> Draw;
    std::vector<TProbe> Probes;
  };
  const QRgb white = qRgb(255, 255, 255), yellow = qRgb(255, 255, 0);
  auto yellowBlock = [](TCanvas& c) {
    c.Brush().SetColor(clYellow);
    c.FillRect(Rect(100, 100, 400, 300));
    c.Brush().SetColor(clWhite);
  };
  const std::vector<TCase> cases = {
      {"white rectangle over a block",
       [&](TCanvas& c) {
         yellowBlock(c);
         c.FillRect(Rect(500, 500, 600, 600));  // on paper
         c.FillRect(Rect(150, 150, 250, 250));
       },
       {{200, 200, white}, {120, 120, yellow}, {550, 550, white}}},
      {"opaque text background over a block",
       [&](TCanvas& c) {
         yellowBlock(c);
         TFont f;
         f.SetName("Arial");
         f.SetHeight(-40);
         c.SetFont(f);
         c.SetBkMode(OPAQUE);
         c.SetBkColor(clWhite);
         c.TextOut(150, 150, "      ");
       },
       {{160, 170, white}, {120, 120, yellow}}},
      {"white rectangle over text",
       [&](TCanvas& c) {
         TFont f;
         f.SetName("Arial");
         f.SetHeight(-80);
         c.SetFont(f);
         c.SetBkMode(TRANSPARENT);
         c.TextOut(100, 100, "\u2588\u2588\u2588\u2588");  // full blocks
         c.FillRect(Rect(90, 90, 600, 130));
       },
       {{150, 110, white}}},
      {"white rectangle over a block, under a transform",
       [&](TCanvas& c) {
         yellowBlock(c);
         c.SetWorldTransform(TXForm{2, 0, 0, 2, 0, 0});
         c.FillRect(Rect(60, 60, 90, 90));  // 120..180 on the page, off the block without the transform
       },
       {{150, 150, white}, {110, 110, yellow}, {190, 190, yellow}}},
  };
  QTemporaryDir dir;
  QString file = dir.filePath("white.pdf");
  {
    TPdfDocument doc(file.toStdString(), 794, 1123);
    for (size_t i = 0; i < cases.size(); ++i) {
      if (i) doc.NewPage(794, 1123);
      cases[i].Draw(doc.Canvas());
    }
    doc.Finish();
  }
  // 96 dpi: one image pixel per canvas pixel.
  ASSERT_EQ(QProcess::execute(pdftoppm, {"-r", "96", "-png", file, dir.filePath("p")}), 0);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].Name);
    QImage img(dir.filePath(QString("p-%1.png").arg(i + 1)));
    ASSERT_FALSE(img.isNull());
    for (const TProbe& p : cases[i].Probes)
      EXPECT_EQ(img.pixel(p.X, p.Y) & 0xFFFFFF, p.Color & 0xFFFFFF) << "at " << p.X << "," << p.Y;
  }
}

TEST(PdfDocument, ReportsAFileThatCannotBeWritten) {
  EXPECT_THROW(TPdfDocument("/nonexistent-dir/out.pdf", 100, 100), std::runtime_error);
}

// Font heights far beyond any page (a damaged picture, a mistyped size) are
// drawn at the largest size fonts are made in, on every device, and measured
// the same way they are drawn.
TEST(PdfDocument, HugeFontHeightsAreDrawnAtTheLargestSize) {
  QTemporaryDir dir;
  const std::string file = dir.filePath("huge.pdf").toStdString();
  {
    TPdfDocument doc(file, 794, 1123);
    TCanvas& c = doc.Canvas();
    for (int h : {-66667, 66667, 5000000, -2147483647, std::numeric_limits<int>::min()}) {
      SCOPED_TRACE(h);
      TFont f;
      f.SetName("Arial");
      f.SetHeight(h);
      c.SetFont(f);
      c.TextOut(10, 10, "Wy");
      c.TextOut(10, 10, "預覽");
      TSize s = c.TextExtent("Wy");
      EXPECT_EQ(s.cx, MeasureText(f, "Wy").cx);
      EXPECT_GT(s.cy, 0);
      EXPECT_LE(s.cy, 2 * MaxFontPixels);
    }
    doc.Finish();
  }
  EXPECT_TRUE(std::filesystem::exists(file));
  // The largest size itself is a size like any other.
  TFont big;
  big.SetHeight(-MaxFontPixels);
  TFont bigger;
  bigger.SetHeight(-MaxFontPixels - 1);
  EXPECT_EQ(MeasureText(big, "W").cx, MeasureText(bigger, "W").cx);
  EXPECT_GT(MeasureText(big, "W").cx, MeasureText(TFont(), "W").cx);
}

// Text with characters no installed font has (here Telugu and Syriac between
// NULs) is laid out by Qt with its box font; the PDF leaves those out.
TEST(PdfDocument, CharactersNoFontHasAreLeftOut) {
  QTemporaryDir dir;
  const std::string file = dir.filePath("nofont.pdf").toStdString();
  {
    TPdfDocument doc(file, 200, 200);
    doc.Canvas().TextOut(10, 10, std::string("\0\xE2\x94\x80\0\xE0\xB0\x80\0\xDC\x80\0", 12));
    doc.Canvas().TextOut(10, 40, "ok");
    doc.Finish();
  }
  EXPECT_GT(std::filesystem::file_size(file), 0u);
}

// A picture wider or taller than cairo's images may be (32767 pixels a side)
// is drawn scaled into one it can hold, not through a failed image.
TEST(PdfDocument, PicturesBeyondCairosImageLimitAreDrawn) {
  QTemporaryDir dir;
  const std::string file = dir.filePath("wide.pdf").toStdString();
  {
    TPdfDocument doc(file, 794, 1123);
    for (QSize size : {QSize(40000, 1), QSize(1, 40000), QSize(32767, 2)}) {
      QImage image(size, QImage::Format_RGB32);
      image.fill(Qt::red);
      doc.Canvas().DrawImage(Rect(10, 10, 300, 40), image);
    }
    doc.Finish();
  }
  EXPECT_GT(std::filesystem::file_size(file), 0u);
}

// Text under a transform that squeezes one axis to nothing (a damaged
// picture's) would be a hairline: it is left out. A transform with no
// inverse draws nothing either, and what follows it is still drawn (cairo
// would otherwise refuse everything after it).
TEST(PdfDocument, TextSqueezedToNothingIsLeftOut) {
  QString pdftotext = QStandardPaths::findExecutable("pdftotext");
  if (pdftotext.isEmpty()) GTEST_SKIP() << "poppler-utils is not installed";
  QTemporaryDir dir;
  const QString file = dir.filePath("squeezed.pdf");
  {
    TPdfDocument doc(file.toStdString(), 794, 1123);
    TCanvas& c = doc.Canvas();
    c.Font().SetName("Arial");
    c.Font().SetHeight(-16);
    c.TextOut(10, 10, "Before");
    for (TXForm x : {TXForm{1e-12, 0, 0, 1, 0, 0}, TXForm{1, 1, 1, 1, 0, 0}, TXForm{1e-9, 0, 0, 1e-9, 0, 0}}) {
      c.SetWorldTransform(x);
      c.TextOut(10, 40, "Squeezed");
    }
    c.SetWorldTransform(TXForm{});
    c.TextOut(10, 70, "After");
    doc.Finish();
  }
  const std::string text = RunTool(pdftotext, {file, "-"});
  EXPECT_NE(text.find("Before"), std::string::npos) << text;
  EXPECT_NE(text.find("After"), std::string::npos) << text;
  EXPECT_EQ(text.find("Squeezed"), std::string::npos) << text;
}
