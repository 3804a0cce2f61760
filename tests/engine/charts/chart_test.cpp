// The chart's form text and the value axis: Series streams as a collection
// and reads back as written; axes take round steps that hold every value and
// zero.
#include <gtest/gtest.h>

#include <memory>

#include <brevia/charts/chart.h>
#include <brevia/charts/crosstab.h>
#include <brevia/classes/stream.h>
#include <brevia/controls/controls.h>
#include <brevia/streaming/formtext.h>
#include "engine/charts/chartdraw.h"

namespace {

// 'It''s tax' doubles the quote inside a string, and it must read back as one quote. Only the
// second item sets Color, so the first has to come back as clDefault.
const char* kForm = R"(object Form1: TForm
  object Brevia1: TBrevia
    object Summary: TBVBand
      BandType = rbSummary
      object Chart1: TBVChart
        ChartType = ctDoughnut
        CategoryExpression = 'REGION'
        Series = <
          item
            Title = 'Net'
            ValueExpression = 'AMOUNT - TAX'
          end
          item
            Title = 'It''s tax'
            ValueExpression = 'TAX'
            Color = clRed
          end>
        Legend = lpLeft
        ShowValues = True
        AxisTitleX = 'Region'
      end
      object CrossTab1: TBVCrossTab
        RowExpression = 'REGION'
        ColumnExpression = 'YEAR'
        Aggregate = agAvg
        ShowRowTotals = False
        HeaderFont.Style = [fsItalic]
        CellFrame.DrawLeft = True
      end
    end
  end
end
)";

}  // namespace

// Reads the form, checks the parsed values, then checks that writing and reading again gives the
// same text.
TEST(ChartForm, SeriesAndPropertiesReadBackAsWritten) {
  // Registers the classes before the form text, which names them by class, is read.
  RegisterBreviaClasses();
  std::unique_ptr<TComponent> form(ReadComponentText(kForm, "chart.dfm"));
  auto* chart = dynamic_cast<TBVChart*>(form->FindComponent("Chart1"));
  ASSERT_TRUE(chart);
  EXPECT_EQ(chart->ChartType(), ctDoughnut);
  EXPECT_EQ(chart->Legend(), lpLeft);
  ASSERT_EQ(chart->Series()->Count(), 2);
  EXPECT_EQ(chart->Series()->Items(0)->Color(), clDefault);
  EXPECT_EQ(chart->Series()->Items(1)->Title(), "It's tax");
  EXPECT_EQ(chart->Series()->Items(1)->Color(), clRed);
  auto* table = dynamic_cast<TBVCrossTab*>(form->FindComponent("CrossTab1"));
  ASSERT_TRUE(table);
  EXPECT_EQ(table->Aggregate(), agAvg);
  EXPECT_FALSE(table->ShowRowTotals());
  EXPECT_TRUE(table->CellFrame()->DrawLeft());

  // Writing, reading and writing again must give the same text. That proves nothing read from the
  // form is lost or changed on the way back.
  const std::string written = WriteComponentText(*form);
  EXPECT_NE(written.find("Series = <"), std::string::npos) << written;
  std::unique_ptr<TComponent> again(ReadComponentText(written, "again.dfm"));
  EXPECT_EQ(WriteComponentText(*again), written);
  // A series can be set as a whole, as --set and the designer do.
  SetPropertyText(*again, "Chart1.Series", "<item Title = 'One' ValueExpression = '1' end>");
  auto* changed = dynamic_cast<TBVChart*>(again->FindComponent("Chart1"));
  ASSERT_EQ(changed->Series()->Count(), 1);
  EXPECT_EQ(changed->Series()->Items(0)->Title(), "One");
  // An enumeration name that the property does not know throws; the chart is not left with some
  // other type.
  EXPECT_THROW(SetPropertyText(*again, "Chart1.ChartType", "ctRadar"), std::exception);
}

// Worked examples: 0..37 widens to 0..40 in steps of 10, and -12..30 widens to -20..30, since both
// ends move outward to a step. An empty range 0..0 still gets the span 0..1 in steps of 0.2.
TEST(ChartAxis, RoundStepsHoldEveryValue) {
  const struct {
    double low, high, wantLow, wantHigh, wantStep;
  } cases[] = {
      {0, 40, 0, 40, 10}, {0, 37, 0, 40, 10}, {-12, 30, -20, 30, 10}, {0, 0.7, 0, 0.8, 0.2},
      {0, 0, 0, 1, 0.2},  {0, 1234, 0, 1250, 250},
  };
  // The 1e-9 tolerance allows for steps such as 0.2, which binary floating point cannot hold
  // exactly.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.low) + ".." + std::to_string(c.high));
    const TChartAxis a = NiceAxis(c.low, c.high);
    EXPECT_NEAR(a.Low, c.wantLow, 1e-9);
    EXPECT_NEAR(a.High, c.wantHigh, 1e-9);
    EXPECT_NEAR(a.Step, c.wantStep, 1e-9);
  }
}
