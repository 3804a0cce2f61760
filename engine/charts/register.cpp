// The one registration call lives in the highest module of the engine, so
// that it sees every printable control.
#include <brevia/charts/chart.h>
#include <brevia/charts/crosstab.h>
#include <brevia/controls/controls.h>
#include <brevia/controls/datalabels.h>
#include <brevia/controls/image.h>
#include <brevia/core/brevia.h>
#include <brevia/data/dataset.h>

// The done flag makes repeated calls do nothing. Core, data-label and image classes are registered
// before the shape's properties, then barcodes and charts.
void RegisterBreviaClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterCoreClasses();
  RegisterDataLabelClasses();
  RegisterImageClasses();

  // The shape's properties are added to its class information before RegisterClass(s), each with
  // its getter, setter and default value.
  TClassInfo& s = TBVShape::StaticClassInfo();
  s.Enum("Shape", ShapeTypeNames(), &TBVShape::Shape, &TBVShape::SetShape, std::optional<TBVShapeType>(bvsRectangle));
  s.Object("Pen", &TBVShape::Pen);
  s.Object("Brush", &TBVShape::Brush);
  s.Float("RoundFactor", &TBVShape::RoundFactor, &TBVShape::SetRoundFactor, 0.0L);
  s.Int("VertAdjust", &TBVShape::VertAdjust, &TBVShape::SetVertAdjust, 0);
  // Width and Height are the TControl accessors, given a default of 65 for shapes.
  s.Int("Width", &TControl::Width, &TControl::SetWidth, 65);
  s.Int("Height", &TControl::Height, &TControl::SetHeight, 65);
  RegisterClass(s);
  RegisterBarcodeClasses();
  RegisterChartClasses();
}

namespace {
// Declared ahead in the unnamed namespace so that RegisterChartClasses can call it; the later
// unnamed namespace block is the same namespace, so the definition matches this declaration.
void RegisterCrossTabClasses();
}

// Its own done flag makes it a no-op after the first call, whether it is called from
// RegisterBreviaClasses or on its own.
void RegisterChartClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  // Series items get their properties here, before the chart whose Series property holds them.
  TClassInfo& item = TBVChartSeries::StaticClassInfo();
  item.Str("Title", &TBVChartSeries::Title, &TBVChartSeries::SetTitle);
  item.Str("ValueExpression", &TBVChartSeries::ValueExpression, &TBVChartSeries::SetValueExpression);
  // Color takes clDefault as its default and reads and writes the names that ColorIdents provides.
  item.Int("Color", &TBVChartSeries::Color, &TBVChartSeries::SetColor, clDefault, &ColorIdents());

  TClassInfo& c = TBVChart::StaticClassInfo();
  c.Enum("ChartType", ChartTypeNames(), &TBVChart::ChartType, &TBVChart::SetChartType,
         std::optional<TBVChartType>(ctColumn));
  c.Ref("DataSet", &TBVChart::DataSet, &TBVChart::SetDataSet);
  c.Str("CategoryExpression", &TBVChart::CategoryExpression, &TBVChart::SetCategoryExpression);
  c.Object("Series", &TBVChart::Series);
  c.Str("Title", &TBVChart::Title, &TBVChart::SetTitle);
  c.Enum("Legend", LegendPositionNames(), &TBVChart::Legend, &TBVChart::SetLegend,
         std::optional<TBVLegendPosition>(lpBottom));
  c.Bool("ShowValues", &TBVChart::ShowValues, &TBVChart::SetShowValues, false);
  c.Str("AxisTitleX", &TBVChart::AxisTitleX, &TBVChart::SetAxisTitleX);
  c.Str("AxisTitleY", &TBVChart::AxisTitleY, &TBVChart::SetAxisTitleY);
  c.Int("Color", &TControl::Color, &TControl::SetColor, clWhite, &ColorIdents());
  RegisterURLProperty(c);
  RegisterClass(c);
  // Reached only once, behind this function's done flag, so the cross-table class is registered a
  // single time.
  RegisterCrossTabClasses();
}

namespace {
// Cross-table defaults: agSum, both kinds of totals shown, sorting off, white background.
void RegisterCrossTabClasses() {
  TClassInfo& x = TBVCrossTab::StaticClassInfo();
  // DataSet is a reference property, set through SetDataSet, which keeps the free notification in
  // step.
  x.Ref("DataSet", &TBVCrossTab::DataSet, &TBVCrossTab::SetDataSet);
  x.Str("RowExpression", &TBVCrossTab::RowExpression, &TBVCrossTab::SetRowExpression);
  x.Str("ColumnExpression", &TBVCrossTab::ColumnExpression, &TBVCrossTab::SetColumnExpression);
  x.Str("ValueExpression", &TBVCrossTab::ValueExpression, &TBVCrossTab::SetValueExpression);
  x.Enum("Aggregate", CrossTabAggregateNames(), &TBVCrossTab::Aggregate, &TBVCrossTab::SetAggregate,
         std::optional<TBVCrossTabAggregate>(agSum));
  x.Bool("ShowRowTotals", &TBVCrossTab::ShowRowTotals, &TBVCrossTab::SetShowRowTotals, true);
  x.Bool("ShowColumnTotals", &TBVCrossTab::ShowColumnTotals, &TBVCrossTab::SetShowColumnTotals, true);
  x.Str("Mask", &TBVCrossTab::Mask, &TBVCrossTab::SetMask);
  x.Bool("SortRows", &TBVCrossTab::SortRows, &TBVCrossTab::SetSortRows, false);
  x.Bool("SortColumns", &TBVCrossTab::SortColumns, &TBVCrossTab::SetSortColumns, false);
  x.Object("HeaderFont", &TBVCrossTab::HeaderFont);
  // HeaderColor is stored as a plain integer, with ColorIdents supplying names for colors.
  x.Int("HeaderColor", &TBVCrossTab::HeaderColor, &TBVCrossTab::SetHeaderColor, RGB(0xE8, 0xEC, 0xF2), &ColorIdents());
  x.Object("HeaderFrame", &TBVCrossTab::HeaderFrame);
  x.Object("CellFrame", &TBVCrossTab::CellFrame);
  x.Str("Caption", &TBVCrossTab::Caption, &TBVCrossTab::SetCaption);
  x.Int("Color", &TControl::Color, &TControl::SetColor, clWhite, &ColorIdents());
  RegisterURLProperty(x);
  RegisterClass(x);
}
}  // namespace
