/*
 * Checks font substitution, text measuring, pen and brush properties, the canvas's cached drawing
 * state and the Qt canvas's pixels. Substitution and measuring are compared against Qt's own QFont
 * and QFontMetricsF for the substituted family. TLoggingCanvas records what the canvas sends to
 * the device, so the CanvasState tests can count selections and read the state carried with each
 * operation. The QtCanvas tests draw into white images and inspect pixels, where IsDark means a
 * grey value below 128.
 */
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <brevia/graphics/fonts.h>
#include <brevia/graphics/graphics.h>
#include "platform/graphics/qtcanvas.h"
#include "tests/platform/graphics/logging_canvas.h"

namespace {

// A negative height is a pixel size for the em, and a positive one is the cell height; see the "A"
// at 18 below.
TFont MakeFont(const std::string& name, int height, TFontStyles style = 0) {
  TFont f;
  f.SetName(name);
  f.SetHeight(height);
  f.SetStyle(style);
  return f;
}

bool IsDark(const QImage& img, int x, int y) { return qGray(img.pixel(x, y)) < 128; }

QImage WhiteImage(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::white);
  return img;
}

}  // namespace

// Lookup ignores case, as "arial" shows. Symbol, bitmap and empty names fall back to DejaVu Sans.
TEST(FontSubstitution, MapsTemplateNamesToInstalledFonts) {
  struct Case {
    const char* name;
    const char* family;
  } cases[] = {
      {"Arial", "Liberation Sans"},
      {"arial", "Liberation Sans"},
      {"Times New Roman", "Liberation Serif"},
      {"Courier New", "Liberation Mono"},
      {"新細明體", "AR PL UMing TW"},
      {"PMingLiU", "AR PL UMing TW"},
      {"細明體", "AR PL UMing TW"},
      {"MingLiU", "AR PL UMing TW"},
      {"MS Sans Serif", "Liberation Sans"},
      {"Small Fonts", "DejaVu Sans"},
      {"Wingdings", "DejaVu Sans"},
      {"", "DejaVu Sans"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SubstituteFontFamily(c.name), c.family) << c.name;
    // The family is installed: Qt resolves it to itself, not to a fallback.
    if (*c.name) {
      EXPECT_EQ(QFontInfo(ToQFont(MakeFont(c.name, -16))).family().toStdString(), c.family) << c.name;
    }
  }
}

// The reference font turns off hinting and kerning, matching the layout that MeasureText is
// expected to use at 96 ppi.
TEST(FontMetrics, MeasuresWithTheSubstitutedFontAt96Ppi) {
  TFont arial = MakeFont("Arial", -16);
  QFont q("Liberation Sans");
  q.setPixelSize(16);
  q.setHintingPreference(QFont::PreferNoHinting);
  q.setKerning(false);
  QFontMetricsF ref(q);
  TSize e = MeasureText(arial, "Total 1234");
  EXPECT_EQ(e.cx, std::lround(ref.horizontalAdvance("Total 1234")));
  EXPECT_EQ(e.cy, std::lround(ref.ascent() + ref.descent()));
  // Liberation Sans is metric-compatible with Arial: "W" at 16 px is 15.1 px wide.
  EXPECT_NEAR(TFontMetrics(arial).WidthF("W"), 15.1, 0.05);
  // Point size is kept on other devices: 600 ppi is 6.25 times the pixels.
  EXPECT_NEAR(MeasureText(arial, "Total 1234", 600).cx, e.cx * 6.25, 2);
  // Bold is wider; a positive height is the cell height.
  EXPECT_GT(MeasureText(MakeFont("Arial", -16, FontStyleBit(fsBold)), "Total").cx, MeasureText(arial, "Total").cx);
  EXPECT_NEAR(MeasureText(MakeFont("Arial", 18), "A").cy, 18, 1);
  // Chinese text measures with the Ming font, a full em per character.
  EXPECT_EQ(MeasureText(MakeFont("新細明體", -16), "標題").cx, 32);
}

// Plain ASCII is measured from a table of advances instead of a layout; the
// two must agree to the last bit in every font, size and style, and a font
// measured after another must not be served the other's widths.
TEST(FontMetrics, AsciiTextMeasuresAsQtLaysItOut) {
  // The string holds the 95 printable ASCII characters from space (0x20) to tilde (0x7E).
  const std::string printable = [] {
    std::string s;
    for (char c = 0x20; c < 0x7F; ++c) s += c;
    return s;
  }();
  const std::vector<std::string> texts = {printable, " lead", "trail  ", "A12345", "1,234.50", "W", "fi ffl -- ..",
                                          "mixed é text", "標題 12"};
  // There are 5 names, 5 heights and 3 styles, which makes 75 fonts measured in turn, so stale
  // widths from the previous font would show. "No Such Font" measures through the fallback. The
  // non-ASCII texts must take the layout path and still give the same result. Widths are compared
  // as exact doubles.
  for (const char* name : {"Arial", "Times New Roman", "Courier New", "新細明體", "No Such Font"})
    for (int height : {-8, -11, -16, -21, 13})
      for (TFontStyles style : {TFontStyles(0), FontStyleBit(fsBold),
                                TFontStyles(FontStyleBit(fsItalic) | FontStyleBit(fsUnderline))}) {
        const TFont font = MakeFont(name, height, style);
        const QFontMetricsF ref(ToQFont(font));
        for (const std::string& t : texts) {
          SCOPED_TRACE(std::string(name) + " " + std::to_string(height) + " " + std::to_string(style) + " '" + t + "'");
          EXPECT_EQ(TFontMetrics(font).WidthF(t), ref.horizontalAdvance(QString::fromStdString(t)));
          EXPECT_EQ(MeasureText(font, t).cx, std::lround(ref.horizontalAdvance(QString::fromStdString(t))));
        }
        // There is one advance for each UTF-16 unit, and each must equal Qt's advance for that
        // character alone.
        const std::vector<double> adv = TFontMetrics(font).Advances(u"Ab 9~");
        for (size_t i = 0; i < adv.size(); ++i) EXPECT_EQ(adv[i], ref.horizontalAdvance(QChar(u"Ab 9~"[i])));
      }
}

TEST(PenAndBrush, PublishTheirPropertiesWithDefaults) {
  RegisterGraphicsClasses();
  TPen pen;
  TBrush brush;
  EXPECT_EQ(pen.Color(), clBlack);
  EXPECT_EQ(pen.Width(), 1);
  EXPECT_EQ(pen.Style(), psSolid);
  EXPECT_EQ(brush.Color(), clWhite);
  EXPECT_EQ(brush.Style(), bsSolid);
  const TPropInfo* width = TPen::StaticClassInfo().FindProp("Width");
  ASSERT_NE(width, nullptr);
  // Setting the published property by ordinal goes through to the pen's setter.
  width->SetOrd(pen, 3);
  EXPECT_EQ(pen.Width(), 3);
  const TPropInfo* color = TBrush::StaticClassInfo().FindProp("Color");
  ASSERT_NE(color, nullptr);
  // The Color property names its values through the shared ColorIdents table.
  EXPECT_EQ(color->Idents, &ColorIdents());
  color->SetOrd(brush, clRed);
  EXPECT_EQ(brush.Color(), clRed);
  ASSERT_NE(TBrush::StaticClassInfo().FindProp("Style"), nullptr);
  EXPECT_EQ(TBrush::StaticClassInfo().FindProp("Style")->Names[1], "bsClear");
}

// The first text realises the font and the brush, and the second text reuses both. A new font
// colour realises the font again on the next text. The pen is realised only by an operation that
// draws outlines, such as Rectangle, and it carries the width set before.
TEST(CanvasState, RealisesObjectsLazilyOncePerChange) {
  TLoggingCanvas c;
  c.Font().SetName("Arial");
  c.Font().SetHeight(-16);
  c.TextOut(1, 2, "a");
  c.TextOut(3, 4, "b");
  EXPECT_EQ(c.Count("SelectFont"), 1);
  EXPECT_EQ(c.Count("SelectBrush"), 1);
  c.Font().SetColor(clRed);
  c.TextOut(5, 6, "c");
  EXPECT_EQ(c.Count("SelectFont"), 2);
  EXPECT_EQ(c.Ops.back().TextColor, clRed);
  c.Pen().SetWidth(2);
  c.FillRect(Rect(0, 0, 5, 5));  // needs no pen
  EXPECT_EQ(c.Count("SelectPen"), 0);
  c.Rectangle(0, 0, 5, 5);
  EXPECT_EQ(c.Count("SelectPen"), 1);
  EXPECT_EQ(c.Ops.back().PenWidth, 2);
}

// A clear brush draws text over a transparent background. Setting a colour makes the brush solid
// again, which turns the background opaque. A SetBkMode made after the brush change wins when the
// brush is realised later.
TEST(CanvasState, BrushSetsBackgroundButAnExplicitModeStays) {
  TLoggingCanvas c;
  c.Brush().SetStyle(bsClear);
  c.TextOut(0, 0, "x");
  EXPECT_EQ(c.Ops.back().BkMode, TRANSPARENT);
  c.Brush().SetColor(clYellow);  // solid again: opaque
  c.TextOut(0, 0, "x");
  EXPECT_EQ(c.Ops.back().BkMode, OPAQUE);
  // A label sets a transparent background after changing the brush; the
  // brush realised later must not turn the text opaque again.
  c.Brush().SetColor(clWhite);
  c.SetBkMode(TRANSPARENT);
  c.TextOut(0, 0, "x");
  EXPECT_EQ(c.Ops.back().BkMode, TRANSPARENT);
}

// The pen ends at 10 + w, so the line starts there, and one MoveTo tells the device the position
// first.
TEST(CanvasState, TextOutMovesThePenToTheEndOfTheText) {
  TLoggingCanvas c;
  c.TextOut(10, 20, "Hello");
  int w = c.TextWidth("Hello");
  EXPECT_EQ(c.PenPos(), (TPoint{10 + w, 20}));
  c.LineTo(100, 20);
  ASSERT_EQ(c.OfKind("LineTo").size(), 1u);
  EXPECT_EQ(c.OfKind("LineTo")[0]->Args, (std::vector<int>{10 + w, 20, 100, 20}));
  EXPECT_EQ(c.Count("MoveTo"), 1);  // the device learns the position before the line
}

// Restoring to level unwinds the inner save as well. The second restore finds that level gone and
// sends nothing, so the device sees one RestoreDC.
TEST(CanvasState, SaveAndRestoreReturnTransformAndModes) {
  TLoggingCanvas c;
  int level = c.SaveDC();
  c.SetWorldTransform(TXForm{2, 0, 0, 2, 5, 5});
  c.SetTextAlign(TA_RIGHT);
  c.IntersectClipRect(Rect(0, 0, 10, 10));
  c.SaveDC();
  c.RestoreDC(level);
  EXPECT_TRUE(c.WorldTransform().IsIdentity());
  EXPECT_EQ(c.TextAlign(), TA_LEFT | TA_TOP);
  EXPECT_TRUE(c.Clips.empty());
  c.RestoreDC(level);  // already gone: ignored
  EXPECT_EQ(c.Count("RestoreDC"), 1);
}

// Rectangle(10, 10, 20, 20) covers pixels 10 to 19 and FillRect(25..30) covers 25 to 29. A line
// stops one pixel short of its end point.
TEST(QtCanvas, RectangleLinesAndFillsLeaveRightAndBottomOut) {
  QImage img = WhiteImage(40, 40);
  {
    QPainter p(&img);
    TQtCanvas c(p);
    c.Brush().SetColor(clRed);
    c.Rectangle(10, 10, 20, 20);
    c.Brush().SetColor(clBlue);
    c.FillRect(Rect(25, 25, 30, 30));
    c.MoveTo(2, 35);
    c.LineTo(12, 35);
    c.MoveTo(35, 2);
    c.LineTo(35, 8);
  }
  EXPECT_TRUE(IsDark(img, 10, 10));
  EXPECT_TRUE(IsDark(img, 19, 19));
  EXPECT_FALSE(IsDark(img, 20, 20));
  EXPECT_EQ(img.pixel(15, 15), qRgb(255, 0, 0));
  EXPECT_EQ(img.pixel(25, 25), qRgb(0, 0, 255));
  EXPECT_EQ(img.pixel(29, 29), qRgb(0, 0, 255));
  EXPECT_EQ(img.pixel(30, 30), qRgb(255, 255, 255));
  EXPECT_TRUE(IsDark(img, 2, 35));
  EXPECT_TRUE(IsDark(img, 11, 35));
  EXPECT_FALSE(IsDark(img, 12, 35));  // the end point is not drawn
  EXPECT_TRUE(IsDark(img, 35, 7));
  EXPECT_FALSE(IsDark(img, 35, 8));
}

TEST(QtCanvas, TextAlignmentPlacesTheTextAroundTheReferencePoint) {
  struct Case {
    uint32_t align;
    int expectLeft;  // relative to the reference x, in text widths (0, -1, -1/2 as 0, -2, -1 halves)
  } cases[] = {{TA_LEFT, 0}, {TA_RIGHT, -2}, {TA_CENTER, -1}};
  for (const Case& k : cases) {
    QImage img = WhiteImage(300, 60);
    int w = 0;
    {
      QPainter p(&img);
      TQtCanvas c(p);
      c.Font().SetName("Arial");
      c.Font().SetHeight(-20);
      c.SetBkMode(TRANSPARENT);
      c.SetTextAlign(k.align | TA_TOP);
      w = c.TextWidth("HHHH");
      c.TextOut(150, 10, "HHHH");
    }
    int minX = 300, maxX = -1, minY = 60;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 300; ++x)
        if (IsDark(img, x, y)) minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y);
    // Offsets are in half widths, so left is 150, 150 − w and 150 − w/2 for left, right and
    // centre.
    int left = 150 + k.expectLeft * w / 2;
    EXPECT_NEAR(minX, left, 3) << k.align;
    EXPECT_NEAR(maxX, left + w, 3) << k.align;
    // Top alignment: the cap height starts a little below the reference y.
    EXPECT_GT(minY, 10);
    EXPECT_LT(minY, 16);
  }
}

TEST(QtCanvas, OpaqueBackgroundFillsTheTextCellTransparentDoesNot) {
  for (int mode : {OPAQUE, TRANSPARENT}) {
    QImage img = WhiteImage(100, 40);
    int w = 0, h = 0;
    {
      QPainter p(&img);
      TQtCanvas c(p);
      c.Brush().SetColor(clYellow);
      c.SetBkMode(mode);
      c.TextOut(10, 10, "ab");
      w = c.TextWidth("ab");
      h = c.TextHeight("ab");
    }
    // The last pixel of the text cell, at (10 + w − 1, 10 + h − 1), takes the brush's yellow only
    // in opaque mode.
    bool yellow = img.pixel(10 + w - 1, 10 + h - 1) == qRgb(255, 255, 0);
    EXPECT_EQ(yellow, mode == OPAQUE) << mode;
  }
}
