// Shapes print at their stored position in exact device rectangles; a
// column-separator line is drawn again over the band's printed height.

#include <gtest/gtest.h>

#include "../core/core_test_util.h"
#include <brevia/controls/controls.h>
#include <brevia/streaming/formtext.h>

namespace {

// Each test gets a fresh builder `b`, so shapes and bands from one test never reach another.
class ShapeTest : public ::testing::Test {
 protected:
  // The constructor runs before every test body, so the shape class is registered even where a
  // test only reads a template and makes a TBVShape by its class name.
  ShapeTest() { RegisterBreviaClasses(); }
  // Makes a shape owned by the builder's form and parented to `parent`. Units switch to Native
  // before the four coordinates are set, so the values are taken in that unit and not in whatever
  // unit the size had.
  TBVShape* Shape(TControl* parent, long double left, long double top, long double width, long double height,
                  TBVShapeType type) {
    auto* s = new TBVShape(&b.Form());
    s->SetParent(parent);
    s->Size()->SetUnits(Native);
    s->Size()->SetLeft(left);
    s->Size()->SetTop(top);
    s->Size()->SetWidth(width);
    s->Size()->SetHeight(height);
    s->SetShape(type);
    return s;
  }
  // Keeps every page op but the Fill ops, so band backgrounds drop out and only what the shapes
  // draw is compared.
  std::vector<TPageOp> Drawn(TBVPrinter& p, int page) {
    std::vector<TPageOp> out;
    for (const TPageOp& o : TReportBuilder::Ops(p, page))
      if (o.Kind != TPageOp::Fill) out.push_back(o);
    return out;
  }
  TReportBuilder b;
};

// One shape is reused: its type is switched and the report run again, with Rows(1) armed before
// every run.
TEST_F(ShapeTest, EveryShapeTypeAtItsStoredPosition) {
  TBVBand* detail = b.Band(rbDetail, 500);
  // The band's origin is the left and top margin, 100 each.
  const long double x = 100, y = 100;  // where the band prints
  struct TCase {
    TBVShapeType Type;
    std::vector<TPageOp> Ops;
  };
  // For example l = Px(100+200) = Px(300) and bo = Px(100+50+120) = Px(270). The vertical line
  // sits at the horizontal centre, 450, and the horizontal line at the vertical centre, 210.
  const int l = Px(x + 200), t = Px(y + 50), r = Px(x + 200 + 300), bo = Px(y + 50 + 120);
  const std::vector<TCase> cases{
      {bvsRectangle, {{TPageOp::Rect, Rect(l, t, r, bo)}}},
      {bvsCircle, {{TPageOp::Ellipse, Rect(l, t, r, bo)}}},
      {bvsVertLine, {{TPageOp::Line, Rect(Px(x + 200 + 150), t, Px(x + 200 + 150), bo)}}},
      {bvsHorLine, {{TPageOp::Line, Rect(l, Px(y + 50 + 60), r, Px(y + 50 + 60))}}},
      {bvsTopAndBottom, {{TPageOp::Line, Rect(l, t, r, t)}, {TPageOp::Line, Rect(l, bo, r, bo)}}},
      {bvsRightAndLeft, {{TPageOp::Line, Rect(l, t, l, bo)}, {TPageOp::Line, Rect(r, t, r, bo)}}},
  };
  TBVShape* s = Shape(detail, 200, 50, 300, 120, bvsRectangle);
  for (const TCase& c : cases) {
    s->SetShape(c.Type);
    b.Rows(1);
    auto p = b.Run();
    ASSERT_EQ(p->PageTotal(), 1);
    EXPECT_EQ(Drawn(*p, 1), c.Ops) << ShapeTypeNames()[c.Type];
  }
}

TEST_F(ShapeTest, VerticalLineTenMillimetresWideAtTwentyPrintsTwentyFiveFromTheBand) {
  TBVBand* detail = b.Band(rbDetail, 100);
  Shape(detail, 200, 0, 100, 100, bvsVertLine);
  b.Rows(1);
  auto p = b.Run();
  const auto ops = Drawn(*p, 1);
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].R.Left, Px(100 + 250));
}

TEST_F(ShapeTest, RoundRectCornersAreScreenPixelsAndFramesAreNotPrinted) {
  TBVBand* detail = b.Band(rbDetail, 500);
  // 100 pixels as tenths (100 * 254 / 96), so Width() reads exactly 100 and a round factor of 0.1
  // gives a corner of 10.
  TBVShape* s = Shape(detail, 0, 0, 100 * 254.0L / 96, 200, bvsRoundRect);  // 100 pixels wide
  s->SetRoundFactor(0.1f);
  // All four frame sides are switched on, yet no frame edge may be drawn.
  for (int i = 0; i < 4; ++i) s->Frame()->SetDraw(i, true);
  ASSERT_EQ(s->Width(), 100);
  b.Rows(1);
  auto p = b.Run();
  const auto ops = TReportBuilder::Ops(*p, 1);
  const auto rounds = OpsOf(ops, TPageOp::RoundRect);
  ASSERT_EQ(rounds.size(), 1u);
  EXPECT_EQ(rounds[0].Corner, 10);
  // Only the band's own background is filled: no frame edges.
  EXPECT_EQ(OpsOf(ops, TPageOp::Fill).size(), 1u);
}

// Drawn() drops the band's own Fill, so an empty list means nothing of the shape reached the page.
TEST_F(ShapeTest, DisabledShapeIsNotPrinted) {
  TBVBand* detail = b.Band(rbDetail, 500);
  Shape(detail, 0, 0, 100, 100, bvsRectangle)->SetEnabled(false);
  b.Rows(1);
  auto p = b.Run();
  EXPECT_TRUE(Drawn(*p, 1).empty());
}

// A vertical line tagged kFullHeightLineTag prints twice, once as itself and once over the whole
// band.
TEST_F(ShapeTest, ColumnLineIsDrawnAgainOverThePrintedBand) {
  TBVBand* detail = b.Band(rbDetail, 400);
  TBVShape* line = Shape(detail, 300, 100, 40, 100, bvsVertLine);
  line->SetTag(TBVShape::kFullHeightLineTag);
  line->Pen()->SetWidth(3);
  b.Rows(1);
  auto p = b.Run();
  const auto lines = OpsOf(TReportBuilder::Ops(*p, 1), TPageOp::Line);
  ASSERT_EQ(lines.size(), 2u);
  // Its own line at its design height, then the band's full-height line:
  // x from the on-screen positions, y over the printed band plus one tenth.
  EXPECT_EQ(lines[0].R, Rect(Px(100 + 320), Px(200), Px(100 + 320), Px(300)));
  // The band rectangle runs from the margins to 100 + 400 + 1, one tenth past the band's printed
  // height.
  const TRect band = Rect(Px(100), Px(100), Px(100 + detail->Size()->Native().Width), Px(100 + 400 + 1));
  // The full-height line's x scales the shape's on-screen centre (Left + Width / 2 in pixels) by
  // the printed band's pixel width over the band's on-screen width.
  const int x = band.Left + static_cast<int>(std::nearbyint(static_cast<long double>(band.Right - band.Left) *
                                                            (line->Left() + line->Width() / 2) / detail->Width()));
  EXPECT_EQ(lines[1].R, Rect(x, band.Top, x, band.Bottom));
}

// A shape parented to the report, not to a band. Each 1500-high row takes a page of its own, so
// two rows make two pages, and the circle must appear on each.
TEST_F(ShapeTest, ShapesOnTheReportPrintOnEveryPage) {
  b.Band(rbDetail, 1500);
  Shape(&b.Report(), 1000, 20, 200, 50, bvsCircle);
  b.Rows(2);
  auto p = b.Run();
  ASSERT_EQ(p->PageTotal(), 2);
  // The expected rectangle has no margin added: a shape on the report keeps its own page
  // coordinates.
  for (int page = 1; page <= 2; ++page)
    EXPECT_EQ(Drawn(*p, page), (std::vector<TPageOp>{{TPageOp::Ellipse, Rect(Px(1000), Px(20), Px(1200), Px(70))}}));
}

// The template says Units = MM, yet Size.Values is read as native values: the width reads back as
// 500, and its pixel width as Px(500).
TEST_F(ShapeTest, ShapeReadFromATemplate) {
  const char* text = R"(object Form1: TForm
  object Brevia1: TBrevia
    Units = MM
    object DetailBand1: TBVBand
      BandType = rbDetail
      Size.Values = (100 1899.70833333333)
      object Shape1: TBVShape
        Shape = bvsHorLine
        Pen.Width = 2
        Size.Values = (50 0 0 500)
      end
    end
  end
end
)";
  // The form owns every component read from the text, so freeing it frees the shape too.
  std::unique_ptr<TComponent> form(ReadComponentText(text, "shape.dfm"));
  auto* shape = dynamic_cast<TBVShape*>(form->FindComponent("Shape1"));
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->Shape(), bvsHorLine);
  EXPECT_EQ(shape->Pen()->Width(), 2);
  EXPECT_EQ(shape->Size()->Native().Width, 500);
  EXPECT_EQ(shape->Width(), Px(500));
}

}  // namespace
