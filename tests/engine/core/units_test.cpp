// Size objects: unit conversions, the page's paper and orientation rules,
// the default unit from the locale, and the "Values" lists.

#include <gtest/gtest.h>

#include "core_test_util.h"
#include <brevia/streaming/formtext.h>

namespace {

// One row of the conversion table: Native is a length in tenths of a millimetre (100 native is 10
// mm in the first case), Expected is that length in Unit, and Horizontal picks the axis, which
// only the Characters cases tell apart.
struct TConversionCase {
  TBVUnit Unit;
  bool Horizontal;
  long double Native;
  long double Expected;
};

class ConversionTest : public ::testing::TestWithParam<TConversionCase> {};

// Each case is checked both ways, FromNative on Native and ToNative on Expected, so a conversion
// that holds in only one direction fails.
TEST_P(ConversionTest, FromAndBackToNative) {
  TReportBuilder b;  // a report with a 10-point font for Characters
  TBVBandSize size(nullptr);
  size.SetHostReport(&b.Report());
  const TConversionCase& c = GetParam();
  EXPECT_NEAR(static_cast<double>(size.FromNative(c.Unit, c.Horizontal, c.Native)), static_cast<double>(c.Expected),
              1e-9);
  EXPECT_NEAR(static_cast<double>(size.ToNative(c.Unit, c.Horizontal, c.Expected)), static_cast<double>(c.Native),
              1e-9);
}

// Worked cases: 100 tenths are 10 mm; 254 tenths are 1 inch; 40 pixels are 40 / 96 * 254 =
// 105.8333 tenths. The two Characters cases share the length but divide by different character
// sizes across and down.
INSTANTIATE_TEST_SUITE_P(
    Units, ConversionTest,
    ::testing::Values(TConversionCase{MM, true, 100, 10}, TConversionCase{Inches, false, 254, 1},
                      TConversionCase{Native, true, 12.5L, 12.5L},
                      // 105.8333 tenths of a millimetre are 40 pixels at 96 ppi.
                      TConversionCase{Pixels, false, 105.833333333333333L, 40},
                      // 10 mm at 10 points: 10 / (80 / 10 / 2.54) characters across.
                      TConversionCase{Characters, true, 100, 10 / (80.0L / 10 / 2.54L)},
                      TConversionCase{Characters, false, 100, 10 / (145.3L / 10 / 2.54L)}));

// The band stores 105.8333 tenths, which reads as 40 pixels at zoom 100 and as 80 at zoom 200, so
// Pixels depend on the zoom while the stored length does not.
TEST(SizeTest, PixelsFollowZoomAndPrintableHolderZoom) {
  TReportBuilder b;
  TBVBand* band = b.Band(rbDetail, 105.833333333333333L);
  band->Size()->SetUnits(Pixels);
  EXPECT_NEAR(static_cast<double>(band->Size()->Height()), 40, 1e-9);
  b.Report().SetZoom(200);
  band->Size()->SetUnits(Pixels);  // arranging returned every size to the report's unit
  EXPECT_NEAR(static_cast<double>(band->Size()->Height()), 80, 1e-9);
  EXPECT_EQ(band->Height(), 80);  // the on-screen bounds follow the zoom
}

// With no host report the 10-point default gives the same result as the horizontal Characters
// case: 10 / (80 / 10 / 2.54) = 3.175.
TEST(SizeTest, CharactersWithoutReportUseTenPoints) {
  TBVPrintableSize size(nullptr);
  EXPECT_NEAR(static_cast<double>(size.FromNative(Characters, true, 100)), 3.175, 1e-9);
}

// Landscape swaps the shown width and length (210 by 297 mm becomes 297 by 210), and the stored
// values swap with them, in tenths.
TEST(PageTest, A4TurnsWithOrientationAndKeepsStoredOrder) {
  TReportBuilder b;
  TBVPage& page = *b.Report().Page();
  page.SetUnits(MM);
  page.SetPaperSize(TBVPaperSize::A4);
  EXPECT_NEAR(static_cast<double>(page.Width()), 210, 1e-9);
  EXPECT_NEAR(static_cast<double>(page.Length()), 297, 1e-9);
  page.SetOrientation(poLandscape);
  EXPECT_NEAR(static_cast<double>(page.Width()), 297, 1e-9);
  EXPECT_NEAR(static_cast<double>(page.Length()), 210, 1e-9);
  EXPECT_EQ(page.Native().Length, 2100);  // Length
  EXPECT_EQ(page.Native().Width, 2970);  // Width
  EXPECT_EQ(page.Units(), MM);
}

// Writes go through the current unit (a 1-inch margin stores 254). A named paper ignores SetWidth
// and keeps 2100, while Custom takes 100 mm as 1000. Neither 0 nor -3 leaves Columns below 1.
TEST(PageTest, WritesFollowTheUnitAndThePaperRules) {
  TReportBuilder b;
  TBVPage& page = *b.Report().Page();
  page.SetUnits(Inches);
  page.SetLeftMargin(1);
  EXPECT_EQ(page.Native().LeftMargin, 254);

  page.SetPaperSize(TBVPaperSize::Letter);
  EXPECT_EQ(page.Units(), Inches);
  EXPECT_NEAR(static_cast<double>(page.Width()), 8.5, 1e-9);

  page.SetUnits(MM);
  page.SetPaperSize(TBVPaperSize::A4);
  page.SetWidth(100);  // a named paper keeps its size
  EXPECT_EQ(page.Native().Width, 2100);
  page.SetPaperSize(TBVPaperSize::Custom);
  page.SetWidth(100);
  EXPECT_EQ(page.Native().Width, 1000);

  page.SetColumns(0);
  page.SetColumns(-3);
  EXPECT_EQ(page.Columns(), 1);
  page.SetColumns(2);
  EXPECT_EQ(page.Columns(), 2);
}

TEST(PageTest, DefaultPageFollowsTheMeasurementSystem) {
  TFormatSettings us = TFormatSettings::CLocale();
  us.MeasurementSystem = msUS;
  {
    TFormatSettingsGuard guard(us);
    InitDefaultUnits();
    TBVPage page(nullptr);
    EXPECT_EQ(page.Units(), Inches);
    EXPECT_EQ(page.PaperSize(), TBVPaperSize::Letter);
    EXPECT_EQ(page.Native().LeftMargin, 127);
    EXPECT_NEAR(static_cast<double>(page.Native().Width), 2159, 1e-9);
  }
  // The inner guard has ended, so this second one resets the locale for the C-locale defaults:
  // millimetres, A4 and a 100-tenth bottom margin.
  TFormatSettingsGuard guard(TFormatSettings::CLocale());
  InitDefaultUnits();
  TBVPage page(nullptr);
  EXPECT_EQ(page.Units(), MM);
  EXPECT_EQ(page.PaperSize(), TBVPaperSize::A4);
  EXPECT_EQ(page.Native().BottomMargin, 100);
  EXPECT_EQ(page.Native().ColumnSpace, 0);
  EXPECT_EQ(page.Columns(), 1);
  EXPECT_TRUE(page.Ruler());
}

// Page.Values lists seven lengths in tenths; the test expects the fifth (150) as LeftMargin and
// the last (25) as ColumnSpace. The band's first value, 105.8333, is its height, which is 40
// pixels.
const char* kTemplate = R"(object Form1: TForm
  object Brevia1: TBrevia
    Page.Columns = 2
    Page.Orientation = poLandscape
    Page.PaperSize = A4
    Page.Values = (
      100.000000000000000000
      2100.000000000000000000
      100.000000000000000000
      2970.000000000000000000
      150.000000000000000000
      100.000000000000000000
      25.000000000000000000)
    Units = MM
    object PageHeaderBand1: TBVBand
      BandType = rbPageHeader
      Size.Values = (105.833333333333 1899.70833333333)
    end
  end
end
)";

// The classes are registered before any text is read so that the class names resolve. The form is
// then read, written and read again; the band's fractional height must come back exactly equal,
// not just near.
TEST(ValuesTest, TemplateListsReadAndWriteBackInTenthsOfAMillimetre) {
  TFormatSettingsGuard guard(TFormatSettings::CLocale());
  RegisterCoreClasses();
  InitDefaultUnits();
  std::unique_ptr<TComponent> form(ReadComponentText(kTemplate, "t.dfm"));
  auto* report = dynamic_cast<TBrevia*>(form->FindComponent("Brevia1"));
  ASSERT_NE(report, nullptr);
  TBVPage& page = *report->Page();
  EXPECT_EQ(page.Columns(), 2);
  EXPECT_EQ(page.Orientation(), poLandscape);
  EXPECT_EQ(page.Native().LeftMargin, 150);
  EXPECT_EQ(page.Native().ColumnSpace, 25);
  EXPECT_NEAR(static_cast<double>(page.Width()), 297, 1e-9);
  auto* band = dynamic_cast<TBVBand*>(form->FindComponent("PageHeaderBand1"));
  ASSERT_NE(band, nullptr);
  EXPECT_NEAR(static_cast<double>(band->Size()->Native().Height), 105.833333333333, 1e-9);
  EXPECT_EQ(band->Height(), 40);

  const std::string text = WriteComponentText(*form);
  EXPECT_NE(text.find("Page.Values = ("), std::string::npos) << text;
  std::unique_ptr<TComponent> again(ReadComponentText(text, "again.dfm"));
  auto* band2 = dynamic_cast<TBVBand*>(again->FindComponent("PageHeaderBand1"));
  ASSERT_NE(band2, nullptr);
  EXPECT_EQ(band2->Size()->Native().Height, band->Size()->Native().Height);
  EXPECT_EQ(dynamic_cast<TBrevia*>(again->FindComponent("Brevia1"))->Page()->Native().LeftMargin, 150);
}

TEST(ValuesTest, AListOfTheWrongLengthNamesFileLineAndProperty) {
  RegisterCoreClasses();
  const char* bad = R"(object Form1: TForm
  object Brevia1: TBrevia
    object B: TBVBand
      Size.Values = (1 2 3)
    end
  end
end
)";
  try {
    std::unique_ptr<TComponent> form(ReadComponentText(bad, "bad.dfm"));
    FAIL() << "read a three-number band size";
  } catch (const EReadError& e) {
    const std::string m = e.what();
    EXPECT_NE(m.find("bad.dfm(4)"), std::string::npos) << m;
    EXPECT_NE(m.find("Size.Values"), std::string::npos) << m;
  }
}

// Lengths far beyond any paper would overflow the whole pixels and tenths
// they turn into; they are refused with the value and the limit named.
TEST(ValuesTest, HugeLengthsAreRefusedWithTheLimitNamed) {
  // The three texts exceed the limit through a page list, a negative band value and a
  // single-property setter, so every path that turns a number into a length is checked.
  RegisterCoreClasses();
  const char* page = R"(object Form1: TForm
  object Brevia1: TBrevia
    Page.Values = (100 1e30 100 2100 100 100 0)
  end
end
)";
  const char* band = R"(object Form1: TForm
  object Brevia1: TBrevia
    object B: TBVBand
      Size.Values = (20 -5e12)
    end
  end
end
)";
  const char* setter = R"(object Form1: TForm
  object Brevia1: TBrevia
    object B: TBVBand
      Size.Height = 1e300
    end
  end
end
)";
  // Each text must raise EReadError, naming the file and the 1000000-tenth limit.
  for (const char* text : {page, band, setter}) {
    try {
      std::unique_ptr<TComponent> form(ReadComponentText(text, "huge.dfm"));
      ADD_FAILURE() << "read " << text;
    } catch (const EReadError& e) {
      const std::string m = e.what();
      EXPECT_NE(m.find("huge.dfm("), std::string::npos) << m;
      EXPECT_NE(m.find("limit of 1000000 tenths of a millimetre"), std::string::npos) << m;
    }
  }
  // The limit itself is a length like any other.
  const char* edge = R"(object Form1: TForm
  object Brevia1: TBrevia
    object B: TBVBand
      Size.Values = (1000000 -1000000)
    end
  end
end
)";
  // The limit is inclusive in both signs: 1000000 and -1000000 are both read, and the first value
  // becomes the band's height.
  std::unique_ptr<TComponent> form(ReadComponentText(edge, "edge.dfm"));
  auto* b = dynamic_cast<TBVBand*>(form->FindComponent("B"));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Size()->Native().Height, 1000000);
}

}  // namespace
