// Frames: edge thickness from points and device resolution, and edges that
// are filled rectangles whatever the pen style.

#include <gtest/gtest.h>

#include "core_test_util.h"
#include <brevia/core/frame.h>

namespace {

// One row of the table: a frame width, a device factor and the edge thickness EdgePixels must
// return. A positive width turns into pixels as round(Width * Factor / 72 * 254), so three widths
// at 96 per inch give 3 * 0.378 / 72 * 254 = 4.0, which is 4.
struct TWidthCase {
  int Width;
  long double Factor;  // device pixels per tenth of a millimetre
  int Pixels;
};

class FrameWidthTest : public ::testing::TestWithParam<TWidthCase> {};

// A fresh frame with only its width changed, so EdgePixels sees nothing but Width and Factor.
TEST_P(FrameWidthTest, EdgePixels) {
  TBVFrame f;
  f.SetWidth(GetParam().Width);
  EXPECT_EQ(f.EdgePixels(GetParam().Factor), GetParam().Pixels);
}

// A positive width that scales to under one pixel still yields 1. These cases fix negative widths
// by their results alone: -1 gives one pixel at both resolutions, and -5 gives none at 96 per
// inch.
INSTANTIATE_TEST_SUITE_P(Resolutions, FrameWidthTest,
                         ::testing::Values(TWidthCase{1, 600.0L / 254, 8},   // round(2.3622 / 72 * 254)
                                           TWidthCase{1, 96.0L / 254, 1},    // round(0.378 / 72 * 254)
                                           TWidthCase{3, 96.0L / 254, 4},
                                           TWidthCase{1, 0.01L, 1},          // never thinner than a pixel
                                           TWidthCase{0, 600.0L / 254, 0},   // invisible
                                           TWidthCase{-1, 600.0L / 254, 1},  // one device pixel
                                           TWidthCase{-1, 96.0L / 254, 1},
                                           TWidthCase{-5, 96.0L / 254, 0}));

// The canvas lives in its own scope and is gone before m.Bytes() is read, so the decoded ops are
// taken from the finished metafile. The same factor serves both axes.
std::vector<TPageOp> PaintFrame(const TBVFrame& f, const TRect& r, long double factor) {
  TMetafile m;
  m.SetWidth(1000);
  m.SetHeight(1000);
  {
    TMetafileCanvas c(m);
    f.Paint(c, r, factor, factor);
  }
  return PageOps(m.Bytes());
}

// The frame keeps its default width, which comes out at 8 device pixels at 600 per inch, as width
// 1 does in the table.
TEST(FrameTest, EdgesAreFilledInsideTheRectangle) {
  TBVFrame f;
  f.SetStyle(psDash);  // reaches only the pen: the edges stay solid fills
  for (int i = 0; i < 4; ++i) f.SetDraw(i, true);
  const auto ops = PaintFrame(f, Rect(10, 20, 110, 220), 600.0L / 254);
  // Top and bottom come first and span the full width, 10 to 110. Left and right span the full
  // height, 20 to 220, so each corner is filled twice. Every edge lies inside r: the bottom edge
  // runs from 220 - 8 = 212 to 220.
  const std::vector<TPageOp> expected{{TPageOp::Fill, Rect(10, 20, 110, 28)},
                                      {TPageOp::Fill, Rect(10, 212, 110, 220)},
                                      {TPageOp::Fill, Rect(10, 20, 18, 220)},
                                      {TPageOp::Fill, Rect(102, 20, 110, 220)}};
  EXPECT_EQ(ops, expected);
}

// A default frame has no edges, and a frame with all four edges but width 0 paints nothing either.
TEST(FrameTest, WidthZeroOrNoEdgesDrawNothing) {
  TBVFrame f;
  EXPECT_FALSE(f.HasEdges());
  EXPECT_TRUE(PaintFrame(f, Rect(0, 0, 50, 50), 1).empty());
  for (int i = 0; i < 4; ++i) f.SetDraw(i, true);
  f.SetWidth(0);
  EXPECT_TRUE(PaintFrame(f, Rect(0, 0, 50, 50), 1).empty());
}

// Width -1 is one device pixel at 600 per inch, so the lone edge is the bottom row of r, from 39
// to 40.
TEST(FrameTest, OnlyBottomEdge) {
  TBVFrame f;
  f.SetDrawBottom(true);
  f.SetWidth(-1);
  const auto ops = PaintFrame(f, Rect(0, 0, 50, 40), 600.0L / 254);
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].R, Rect(0, 39, 50, 40));
}

}  // namespace
