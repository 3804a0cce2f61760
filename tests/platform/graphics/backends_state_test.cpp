// Every back end draws from the one state the canvas keeps: the same calls
// come out the same on screen and in a PDF. After RestoreDC, text takes the
// colour, alignment and background mode of the save again; the canvas
// skips settings it takes to be there already, so a device that kept its own
// copy would draw the text after a restore as the text inside the section.
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

#include <brevia/graphics/graphics.h>
#include "platform/graphics/pdfcanvas.h"
#include "platform/graphics/qtcanvas.h"

namespace {

constexpr int kWidth = 300, kHeight = 80;

// The picture `draw` makes on a back end, at one pixel a canvas pixel.
using TBackEnd = std::function<QImage(const std::function<void(TCanvas&)>& draw)>;

QImage OnQt(const std::function<void(TCanvas&)>& draw) {
  QImage img(kWidth, kHeight, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  {
    TQtCanvas c(p);
    draw(c);
  }
  return img;
}

QImage OnPdf(const std::function<void(TCanvas&)>& draw) {
  const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
  if (pdftoppm.isEmpty()) return QImage();
  QTemporaryDir dir;
  const QString file = dir.filePath("state.pdf");
  {
    TPdfDocument doc(file.toStdString(), kWidth, kHeight);
    draw(doc.Canvas());
    doc.Finish();
  }
  if (QProcess::execute(pdftoppm, {"-r", "96", "-png", file, dir.filePath("p")}) != 0) return QImage();
  return QImage(dir.filePath("p-1.png")).convertToFormat(QImage::Format_RGB32);
}

struct TInk {
  int MinX = kWidth, MinY = kHeight, Red = 0, Yellow = 0, Dark = 0;
};
TInk InkBelow(const QImage& img, int top) {
  TInk ink;
  for (int y = top; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QRgb px = img.pixel(x, y);
      if (qRed(px) > 200 && qGreen(px) > 200 && qBlue(px) < 100) ++ink.Yellow;
      if (qGray(px) >= 128) continue;
      ink.MinX = std::min(ink.MinX, x), ink.MinY = std::min(ink.MinY, y);
      (qRed(px) > 150 ? ink.Red : ink.Dark)++;
    }
  return ink;
}

class CanvasBackEnds : public testing::TestWithParam<std::pair<const char*, TBackEnd>> {};

TEST_P(CanvasBackEnds, RestoreGivesBackTextColourAlignmentAndBackground) {
  const QImage img = GetParam().second([](TCanvas& c) {
    c.Font().SetName("Liberation Sans");
    c.Font().SetHeight(-20);
    c.Font().SetColor(clBlack);
    c.Brush().SetStyle(bsClear);  // realised with the text: a transparent background
    const int saved = c.SaveDC();
    c.SetTextAlign(TA_RIGHT | TA_BASELINE);
    c.SetBkMode(OPAQUE);
    c.SetBkColor(clYellow);
    c.Font().SetColor(clRed);
    c.TextOut(290, 30, "HHHH");
    c.RestoreDC(saved);
    c.Font().SetColor(clBlack);
    c.TextOut(10, 45, "HHHH");
  });
  if (img.isNull()) GTEST_SKIP() << "poppler-utils is not installed";
  const TInk above = InkBelow(img.copy(0, 0, kWidth, 40), 0);
  EXPECT_GT(above.Red, 50) << "the text inside the saved section";
  EXPECT_GT(above.Yellow, 50);
  const TInk after = InkBelow(img, 40);
  EXPECT_NEAR(after.MinX, 10, 3) << "left aligned again";
  EXPECT_GE(after.MinY, 45) << "top aligned again";
  EXPECT_GT(after.Dark, 50);
  EXPECT_EQ(after.Red, 0) << "in the font's colour again";
  EXPECT_EQ(after.Yellow, 0) << "transparent again";
}

INSTANTIATE_TEST_SUITE_P(Devices, CanvasBackEnds,
                         testing::Values(std::pair<const char*, TBackEnd>{"Qt", OnQt},
                                         std::pair<const char*, TBackEnd>{"Pdf", OnPdf}),
                         [](const auto& info) { return std::string(info.param.first); });

}  // namespace
