// The Qt canvas gives back, with a restored device context, the text
// settings saved with it: the canvas above skips settings it takes to be
// there already, so text after a restore would otherwise come out in the
// alignment and colour of the text inside the saved section.
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <brevia/graphics/graphics.h>
#include "platform/graphics/qtcanvas.h"

TEST(QtCanvasState, RestoreGivesBackTextAlignmentAndColour) {
  QImage img(300, 80, QImage::Format_RGB32);
  img.fill(Qt::white);
  {
    QPainter p(&img);
    TQtCanvas c(p);
    c.Font().SetName("Liberation Sans");
    c.Font().SetHeight(-20);
    c.SetBkMode(TRANSPARENT);
    const int saved = c.SaveDC();
    c.SetTextAlign(TA_RIGHT | TA_BASELINE);
    c.Font().SetColor(clRed);
    c.TextOut(290, 30, "HHHH");
    c.RestoreDC(saved);
    c.SetTextAlign(TA_LEFT | TA_TOP);
    c.Font().SetColor(clBlack);
    c.TextOut(10, 45, "HHHH");
  }
  int minX = img.width(), minY = img.height(), red = 0, black = 0;
  for (int y = 40; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QRgb px = img.pixel(x, y);
      if (qGray(px) >= 128) continue;
      minX = std::min(minX, x), minY = std::min(minY, y);
      (qRed(px) > 150 ? red : black)++;
    }
  EXPECT_NEAR(minX, 10, 3);
  EXPECT_GE(minY, 45);
  EXPECT_GT(black, 50);
  EXPECT_EQ(red, 0);
}
