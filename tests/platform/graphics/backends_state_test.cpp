// Every back end draws from the one state the canvas keeps: the same calls
// come out the same on screen and in a PDF. After RestoreDC, text takes the
// colour, alignment and background mode of the save again; the canvas
// skips settings it takes to be there already, so a device that kept its own
// copy would draw the text after a restore as the text inside the section.
#include <gtest/gtest.h>

#include "tests/platform/graphics/backends.h"

namespace {

using namespace backends;

class CanvasBackEnds : public testing::TestWithParam<TNamedBackEnd> {};

TEST_P(CanvasBackEnds, RestoreGivesBackTextColourAlignmentAndBackground) {
  const QImage img = GetParam().Draw([](TCanvas& c) {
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

// With TA_UPDATECP text starts at the current position, whatever point it
// is given, and moves it on: the canvas keeps that position for every device.
TEST_P(CanvasBackEnds, TextFollowsTheCurrentPosition) {
  int width = 0;
  const QImage img = GetParam().Draw([&](TCanvas& c) {
    c.Font().SetName("Liberation Sans");
    c.Font().SetHeight(-20);
    c.SetBkMode(TRANSPARENT);
    width = c.TextWidth("HH");
    c.MoveTo(20, 30);
    c.SetTextAlign(TA_UPDATECP | TA_LEFT | TA_TOP);
    c.TextOut(200, 0, "HH");
    c.TextOut(0, 0, "HH");
  });
  if (img.isNull()) GTEST_SKIP() << "poppler-utils is not installed";
  const TInk ink = InkBelow(img, 0);
  EXPECT_NEAR(ink.MinX, 20, 3);
  EXPECT_GE(ink.MinY, 30);
  EXPECT_NEAR(ink.MaxX, 20 + 2 * width, 4) << "the second text right after the first";
}

INSTANTIATE_TEST_SUITE_P(Devices, CanvasBackEnds, BackEnds(), BackEndName);

}  // namespace
