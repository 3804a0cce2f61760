// The report's design view painted through the Qt canvas and read back by
// pixels: the page furniture, the bands and their controls, and when the
// designer is asked to paint again.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <functional>

#include "../core/core_test_util.h"
#include <brevia/controls/controls.h>
#include <brevia/controls/datalabels.h>
#include <brevia/graphics/fonts.h>
#include <brevia/metafile/metafile.h>
#include <brevia/streaming/formtext.h>
#include "platform/graphics/qtcanvas.h"

namespace {

QImage Surface(TCustomBrevia& report) {
  QImage image(report.Width(), report.Height(), QImage::Format_RGB32);
  image.fill(Qt::magenta);  // anything the surface leaves unpainted shows
  QPainter painter(&image);
  {
    TQtCanvas canvas(painter);
    report.PaintDesignView(canvas);
  }
  painter.end();
  return image;
}

TColor At(const QImage& image, int x, int y) {
  const QRgb p = image.pixel(x, y);
  return RGB(static_cast<uint8_t>(qRed(p)), static_cast<uint8_t>(qGreen(p)), static_cast<uint8_t>(qBlue(p)));
}

// Pixels of a rectangle (surface coordinates) that satisfy `pred`.
int Count(const QImage& image, const TRect& r, const std::function<bool(TColor)>& pred) {
  int n = 0;
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x) n += pred(At(image, x, y)) ? 1 : 0;
  return n;
}
bool Ink(TColor c) { return qGray(GetRValue(c), GetGValue(c), GetBValue(c)) < 160; }

// Where a control stands on the surface.
TRect Bounds(const TControl& c) {
  int x = c.Left(), y = c.Top();
  for (TControl* p = c.Parent(); p && !dynamic_cast<TCustomBrevia*>(p); p = p->Parent()) x += p->Left(), y += p->Top();
  return Rect(x, y, x + c.Width(), y + c.Height());
}

// A text drawn alone in the label's font on white, the size of the label:
// what the label's own client area must show between its corner marks.
QImage TextAlone(const TBVCustomLabel& label, const std::string& text) {
  QImage image(label.Width(), label.Height(), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  {
    TQtCanvas canvas(painter);
    canvas.SetFont(*label.Font());
    canvas.SetBkMode(TRANSPARENT);
    canvas.TextOut(0, 0, text);
  }
  painter.end();
  return image;
}

// Differences between the label's area on the surface and the text alone,
// leaving out the corner marks.
int TextMismatch(const QImage& surface, const TBVCustomLabel& label, const std::string& text) {
  const QImage alone = TextAlone(label, text);
  const TRect b = Bounds(label);
  const int w = label.Width(), h = label.Height();
  int diff = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool corner = (x < 4 || x >= w - 4) && (y < 4 || y >= h - 4);
      if (!corner && surface.pixel(b.Left + x, b.Top + y) != alone.pixel(x, y)) ++diff;
    }
  return diff;
}

class ProgramTemplateSurface : public ::testing::Test {
 protected:
  ProgramTemplateSurface() {
    RegisterBreviaClasses();
    form.reset(ReadComponentFile(SourcePath("app/Unit2.dfm")));
    form->SetDesigning(true);
    report = dynamic_cast<TBrevia*>(form->FindComponent("Brevia1"));
  }
  template <class T>
  T* Find(const char* name) {
    return dynamic_cast<T*>(form->FindComponent(name));
  }
  std::unique_ptr<TComponent> form;
  TBrevia* report = nullptr;
};

TEST_F(ProgramTemplateSurface, PageBandsAndTheirControls) {
  ASSERT_NE(report, nullptr);
  const QImage s = Surface(*report);
  ASSERT_EQ(s.width(), 794);
  EXPECT_EQ(At(s, 400, 600), clWhite);  // the page, below the bands

  // Margin rectangle: 10 mm margins are 38 pixels; the bands fill its width.
  auto* header = Find<TBVBand>("PageHeaderBand1");
  ASSERT_NE(header, nullptr);
  const TRect hb = Bounds(*header);
  EXPECT_EQ(hb.Left, 38);
  const TColor margin = At(s, 38, 600);
  EXPECT_NE(margin, clWhite);
  EXPECT_EQ(At(s, hb.Right - 1, 600), margin);
  EXPECT_EQ(At(s, 400, 1123 - 38 - 1), margin);
  EXPECT_EQ(At(s, 37, 600), clWhite);
  EXPECT_EQ(At(s, 39, 600), clWhite);

  // Each band: a dotted outline in 606060 and its type caption in grey.
  for (const char* name : {"PageHeaderBand1", "ColumnHeaderBand1", "DetailBand1"}) {
    SCOPED_TRACE(name);
    auto* band = Find<TBVBand>(name);
    ASSERT_NE(band, nullptr);
    const TRect b = Bounds(*band);
    // The right edge: no control stands there.
    const int outline =
        Count(s, Rect(b.Right - 1, b.Top + 1, b.Right, b.Bottom - 1), [](TColor c) { return c == 0x606060; });
    EXPECT_GE(outline, (b.Height() - 2) / 4);
    EXPECT_LT(outline, b.Height() - 2);  // dotted, not solid
  }
  report->Page()->SetRuler(false);
  const QImage plain = Surface(*report);
  // "Page Header" in 6 points stands in the band's bottom left corner.
  const TRect caption = Rect(hb.Left + 2, hb.Bottom - 14, hb.Left + 40, hb.Bottom - 4);
  EXPECT_GT(Count(plain, caption, [](TColor c) { return c != clWhite && GetRValue(c) == GetGValue(c); }), 10);
  EXPECT_EQ(Count(plain, Rect(hb.Left + 2, hb.Top + 2, hb.Left + 40, hb.Bottom - 16),
                  [](TColor c) { return c != clWhite; }),
            0);

  // The label shows its caption and the data texts their field names, in
  // their own fonts, between their corner marks.
  auto* label = Find<TBVLabel>("BVLabel1");
  auto* bod = Find<TBVDBText>("BVDBText1");
  auto* chag = Find<TBVDBText>("BVDBText2");
  ASSERT_TRUE(label && bod && chag);
  EXPECT_EQ(TextMismatch(plain, *label, "TEST"), 0);
  EXPECT_EQ(TextMismatch(plain, *bod, "BOD"), 0);
  EXPECT_EQ(TextMismatch(plain, *chag, "CHAG"), 0);
  EXPECT_GT(Count(plain, Bounds(*bod), Ink), 10);
  const TRect lb = Bounds(*label);
  EXPECT_EQ(At(plain, lb.Left, lb.Top), clBlack);  // corner marks
  EXPECT_EQ(At(plain, lb.Right - 1, lb.Bottom - 1), clBlack);

  // Rulers: faint lines across the bands, one report font line apart.
  const TRect db = Bounds(*Find<TBVBand>("DetailBand1"));
  const int ruled = Count(s, db, [](TColor c) { return c == 0xF4ECE4; });
  EXPECT_GT(ruled, 0);
  EXPECT_EQ(Count(plain, db, [](TColor c) { return c == 0xF4ECE4; }), 0);
}

TEST_F(ProgramTemplateSurface, DisabledBandIsSilver) {
  auto* detail = Find<TBVBand>("DetailBand1");
  ASSERT_NE(detail, nullptr);
  const TRect b = Bounds(*detail);
  const int x = b.Left + 400, y = b.Top + 2;
  EXPECT_EQ(At(Surface(*report), x, y), clWhite);
  detail->SetEnabled(false);
  EXPECT_EQ(At(Surface(*report), x, y), clSilver);
}

TEST_F(ProgramTemplateSurface, AsksForOneRepaintUntilPaintedAndDropsThePageImage) {
  int asked = 0;
  report->SetOnDesignChanged([&] { ++asked; });
  auto* label = Find<TBVLabel>("BVLabel1");
  ASSERT_NE(label, nullptr);

  // A picture of the page: one red block low on the page, below the bands.
  auto image = std::make_unique<TMetafile>();
  image->SetWidth(report->Width());
  image->SetHeight(report->Height());
  {
    TMetafileCanvas c(*image);
    c.Brush().SetColor(clRed);
    c.FillRect(Rect(100, 900, 300, 1000));
  }
  report->SetDesignPageImage(std::move(image));
  EXPECT_EQ(asked, 1);
  QImage s = Surface(*report);
  EXPECT_EQ(At(s, 200, 950), clRed);
  EXPECT_EQ(asked, 1);  // painting itself asks for nothing
  ASSERT_NE(report->DesignPageImage(), nullptr);

  label->SetLeft(label->Left() + 5);
  label->SetLeft(label->Left() + 5);
  EXPECT_EQ(asked, 2);  // once, until the next paint
  EXPECT_EQ(report->DesignPageImage(), nullptr);
  s = Surface(*report);
  EXPECT_EQ(At(s, 200, 950), clWhite);
  label->SetTop(label->Top() + 1);
  EXPECT_EQ(asked, 3);
}

// A report built in code, in design state, at a zoom.
class SurfaceBuilder : public ::testing::Test {
 protected:
  SurfaceBuilder() {
    RegisterBreviaClasses();
    b.Form().SetDesigning(true);
  }
  TBVShape* Shape(TControl* parent, int l, int t, int w, int h, TBVShapeType type) {
    auto* s = new TBVShape(&b.Form());
    s->SetParent(parent);
    s->SetBounds(l, t, w, h);
    s->SetShape(type);
    s->Pen()->SetColor(clRed);
    s->Pen()->SetWidth(1);
    s->Brush()->SetColor(clBlue);
    return s;
  }
  TReportBuilder b;
};

TEST_F(SurfaceBuilder, ShapesInTheirPenAndBrush) {
  TBVBand* band = b.Band(rbDetail, 300);
  b.Report().Page()->SetRuler(false);
  struct TCase {
    TBVShapeType Type;
    TPoint Red, Blue, White;  // in the shape's pixels, 40 x 30
  } cases[] = {
      {bvsRectangle, {0, 10}, {20, 15}, {-1, -1}},
      {bvsCircle, {-1, -1}, {20, 15}, {1, 1}},
      {bvsVertLine, {20, 10}, {-1, -1}, {10, 10}},
      {bvsHorLine, {10, 15}, {-1, -1}, {10, 10}},
      {bvsTopAndBottom, {10, 29}, {-1, -1}, {10, 10}},
      {bvsRightAndLeft, {39, 10}, {-1, -1}, {10, 10}},
      {bvsRoundRect, {20, 0}, {20, 15}, {-1, -1}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(ShapeTypeNames()[c.Type]);
    TBVShape* shape = Shape(band, 100, 20, 40, 30, c.Type);
    const QImage s = Surface(b.Report());
    const TRect r = Bounds(*shape);
    if (c.Red.X >= 0) {
      EXPECT_EQ(At(s, r.Left + c.Red.X, r.Top + c.Red.Y), clRed);
    }
    if (c.Blue.X >= 0) {
      EXPECT_EQ(At(s, r.Left + c.Blue.X, r.Top + c.Blue.Y), clBlue);
    }
    if (c.White.X >= 0) {
      EXPECT_EQ(At(s, r.Left + c.White.X, r.Top + c.White.Y), clWhite);
    }
    delete shape;
  }
}

TEST_F(SurfaceBuilder, FramesAtScreenScale) {
  // 6 points are 8 pixels at 96 ppi. A band's frame keeps that at any zoom;
  // a control's frame follows the zoom.
  TBVBand* band = b.Band(rbDetail, 300);
  band->Frame()->SetColor(clRed);
  band->Frame()->SetWidth(6);
  band->Frame()->SetDrawBottom(true);
  auto* label = new TBVLabel(&b.Form());
  label->SetParent(band);
  label->SetCaption("");
  label->SetAutoSize(false);
  label->SetBounds(100, 10, 100, 60);
  label->Frame()->SetColor(clLime);
  label->Frame()->SetWidth(6);
  label->Frame()->SetDrawLeft(true);
  b.Report().Page()->SetRuler(false);
  for (int zoom : {100, 200}) {
    SCOPED_TRACE(zoom);
    b.Report().SetZoom(zoom);
    const QImage s = Surface(b.Report());
    const TRect bb = Bounds(*band);
    const int x = bb.Left + bb.Width() - 20;
    // The edge lies inside the client area less one pixel at the bottom.
    EXPECT_EQ(Count(s, Rect(x, bb.Top, x + 1, bb.Bottom), [](TColor c) { return c == clRed; }), 8);
    EXPECT_EQ(At(s, x, bb.Bottom - 2), clRed);
    const TRect lb = Bounds(*label);
    const int y = lb.Top + lb.Height() / 2;
    EXPECT_EQ(Count(s, Rect(lb.Left, y, lb.Right, y + 1), [](TColor c) { return c == clLime; }), 8 * zoom / 100);
  }
}

TEST_F(SurfaceBuilder, LabelTextAlignmentWrapAndTransparency) {
  TBVBand* band = b.Band(rbDetail, 400);
  band->SetColor(clYellow);
  b.Report().Page()->SetRuler(false);
  auto* label = new TBVLabel(&b.Form());
  label->SetParent(band);
  label->Font()->SetName("Arial");
  label->Font()->SetSize(10);
  label->SetAutoSize(false);
  label->SetBounds(20, 20, 200, 80);
  label->SetCaption("one two three four five six seven eight nine ten");
  ASSERT_GT(label->WrappedLines()->Count(), 1);
  const TRect lb = Bounds(*label);
  const int lineH = MeasureText(*label->Font(), "W").cy;
  auto inkIn = [&](const QImage& s, int l, int r, int line) {
    return Count(s, Rect(lb.Left + l, lb.Top + line * lineH, lb.Left + r, lb.Top + (line + 1) * lineH), Ink);
  };
  QImage s = Surface(b.Report());
  EXPECT_GT(inkIn(s, 4, 60, 0), 20);  // left aligned: the start of the first line
  EXPECT_GT(inkIn(s, 4, 60, 1), 20);  // wrapped onto a second line
  EXPECT_EQ(At(s, lb.Left + 150, lb.Bottom - 6), clWhite);  // opaque: its own colour

  label->SetAlignment(taRightJustify);
  s = Surface(b.Report());
  EXPECT_GT(inkIn(s, 140, 196, 0), 20);

  label->SetWordWrap(false);
  s = Surface(b.Report());
  EXPECT_EQ(inkIn(s, 4, 196, 1), 0);  // only the first line

  label->SetTransparent(true);
  s = Surface(b.Report());
  EXPECT_EQ(At(s, lb.Left + 150, lb.Bottom - 6), clYellow);  // the band shows through
}

TEST_F(SurfaceBuilder, ExpressionShowsItsExpressionAndColumnsShowTheirBoundaries) {
  TBVBand* band = b.Band(rbDetail, 300);
  b.Report().Page()->SetRuler(false);
  auto* expr = new TBVExpr(&b.Form());
  expr->SetParent(band);
  expr->SetExpression("1+2");
  expr->SetBounds(10, 10, expr->Width(), expr->Height());
  const QImage s = Surface(b.Report());
  EXPECT_EQ(TextMismatch(s, *expr, "1+2"), 0);
  EXPECT_EQ(expr->Width(), MeasureText(*expr->Font(), "1+2").cx + 1);

  // Two columns 10 mm apart: dashed lines at the first column's right edge
  // and the second's left edge, between the margins.
  b.Report().Page()->SetColumns(2);
  b.Report().Page()->SetColumnSpace(100);
  const QImage c = Surface(b.Report());
  const TRect bb = Bounds(*band);  // the band is one column wide
  const int y0 = bb.Bottom + 5, y1 = b.Report().Height() - 60;
  const TColor margin = At(c, bb.Left, y0);
  ASSERT_NE(margin, clWhite);
  for (int x : {bb.Right, bb.Right + 38}) {
    SCOPED_TRACE(x);
    const int dashes = Count(c, Rect(x, y0, x + 1, y1), [&](TColor p) { return p == margin; });
    EXPECT_GT(dashes, (y1 - y0) / 3);
    EXPECT_LT(dashes, y1 - y0);
  }
}

}  // namespace
