/*
 * Defines a report chart component and its series list. At run time, BeginRun gives the reader one
 * category expression and then one value expression per series. AddRow folds each row the reader
 * delivers into the shared fData. Print draws that data into the printer's box and then clears it,
 * so each print charts only the rows gathered since the previous one. On the design surface, Paint
 * draws fixed sample data instead, and both paths end in Draw, which turns the properties and
 * series into a TChartStyle for DrawChart.
 */
#include <brevia/charts/chart.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/charts/chartdraw.h"
#include "engine/charts/rowreader.h"
#include <brevia/core/brevia.h>
#include <brevia/data/dataset.h>
#include <brevia/output/printer.h>
#include <brevia/sysutils/units.h>

const std::vector<std::string>& ChartTypeNames() {
  static const std::vector<std::string> names{"ctColumn", "ctBar",      "ctLine",   "ctArea",
                                              "ctPie",    "ctDoughnut", "ctScatter"};
  return names;
}

const std::vector<std::string>& LegendPositionNames() {
  static const std::vector<std::string> names{"lpNone", "lpTop", "lpBottom", "lpLeft", "lpRight"};
  return names;
}

// Wraps any index, negative too, into the palette: with ten colours, 12 gives 2 and -1 gives ((-1
// % 10) + 10) % 10 = 9.
TColor ChartPaletteColor(int index) {
  // Ten colours a reader tells apart, in print and on screen.
  static const TColor palette[] = {RGB(0x4E, 0x79, 0xA7), RGB(0xF2, 0x8E, 0x2B), RGB(0xE1, 0x57, 0x59),
                                   RGB(0x76, 0xB7, 0xB2), RGB(0x59, 0xA1, 0x4F), RGB(0xED, 0xC9, 0x48),
                                   RGB(0xB0, 0x7A, 0xA1), RGB(0xFF, 0x9D, 0xA7), RGB(0x9C, 0x75, 0x5F),
                                   RGB(0xBA, 0xB0, 0xAC)};
  constexpr int n = sizeof(palette) / sizeof(palette[0]);
  return palette[((index % n) + n) % n];
}

BV_IMPLEMENT_CLASS(TBVChartSeries, TCollectionItem)
BV_IMPLEMENT_CLASS(TBVChartSeriesList, TCollection)

void TBVChartSeries::Assign(const TPersistent& source) {
  // Copies the three series properties only when the source is a series; any other source goes to
  // the base class.
  if (auto* s = dynamic_cast<const TBVChartSeries*>(&source)) {
    fTitle = s->fTitle;
    fValueExpression = s->fValueExpression;
    fColor = s->fColor;
    return;
  }
  TCollectionItem::Assign(source);
}

TBVChartSeriesList::TBVChartSeriesList()
    : TCollection([](TCollection* c) { return std::make_unique<TBVChartSeries>(c); }) {}

void TBVChartSeriesList::Assign(const TPersistent& source) {
  if (auto* s = dynamic_cast<const TBVChartSeriesList*>(&source)) {
    Clear();
    for (int i = 0; i < s->Count(); ++i) AddSeries()->Assign(*s->Items(i));
    return;
  }
  TCollection::Assign(source);
}

// Empties each series' values but keeps one vector per series, so Values.size() still matches the
// series count that AddRow and Draw index by.
void TBVChartData::Clear() {
  Categories.clear();
  X.clear();
  for (auto& v : Values) v.clear();
}

BV_IMPLEMENT_COMPONENT(TBVChart, TBVPrintable)

TBVChart::TBVChart(TComponent* owner)
    : TBVDataPrintable(owner), fSeries(std::make_unique<TBVChartSeriesList>()) {
  // About 100 by 60 millimetres once placed.
  TControl::SetBounds(Left(), Top(), 378, 227);
}

TBVChart::~TBVChart() = default;

// Each setter stores the value and calls Invalidate so the design surface repaints with it.
void TBVChart::SetChartType(TBVChartType v) {
  fChartType = v;
  Invalidate();
}

void TBVChart::SetCategoryExpression(const std::string& v) {
  fCategoryExpression = v;
  Invalidate();
}

void TBVChart::SetTitle(const std::string& v) {
  fTitle = v;
  Invalidate();
}

void TBVChart::SetLegend(TBVLegendPosition v) {
  fLegend = v;
  Invalidate();
}

void TBVChart::SetShowValues(bool v) {
  fShowValues = v;
  Invalidate();
}

void TBVChart::SetAxisTitleX(const std::string& v) {
  fAxisTitleX = v;
  Invalidate();
}

void TBVChart::SetAxisTitleY(const std::string& v) {
  fAxisTitleY = v;
  Invalidate();
}

void TBVChart::BeginRun() {
  TBVDataPrintable::BeginRun();
  fData.Clear();
  fCategoryIndex.clear();
  fData.Values.assign(static_cast<size_t>(fSeries->Count()), {});
  // The category comes first, so in each row row[0] is the category and row[s + 1] is series s,
  // which is the layout AddRow reads.
  std::vector<std::string> expressions{fCategoryExpression};
  for (int i = 0; i < fSeries->Count(); ++i) expressions.push_back(fSeries->Items(i)->ValueExpression());
  Reader().Begin(*this, HostReport(), DataSet(), expressions, [this](const std::vector<TBVEvValue>& row) {
    std::vector<double> numbers(row.size(), 0);
    std::vector<bool> isNumber(row.size(), false);
    // Every cell is tried as a number; a cell that is not one keeps 0 and is marked false, so
    // AddRow leaves it out of the sums.
    for (size_t i = 0; i < row.size(); ++i) isNumber[i] = ChartNumber(row[i], numbers[i]);
    AddRow({ChartText(row[0])}, numbers, isNumber);
  });
}

void TBVChart::AddRow(const std::vector<std::string>& texts, const std::vector<double>& numbers,
                      const std::vector<bool>& isNumber) {
  const size_t series = fData.Values.size();
  size_t at = fData.Categories.size();
  if (fChartType == ctScatter) {
    // A point needs a number for x; the rows stay points of their own.
    if (!isNumber[0]) return;
    fData.Categories.push_back(texts[0]);
    fData.X.push_back(numbers[0]);
  } else {
    // Rows with the same category text share one slot and their values add up: rows (A, 2), (B,
    // 1), (A, 3) give categories A and B with values 5 and 1.
    const auto [it, added] = fCategoryIndex.try_emplace(texts[0], fData.Categories.size());
    if (added) fData.Categories.push_back(texts[0]);
    at = it->second;
  }
  for (size_t s = 0; s < series; ++s) {
    auto& values = fData.Values[s];
    // Pads with zeros so a category that a series never gets a number for still plots as 0 and
    // every series stays index-aligned with Categories.
    if (values.size() <= at) values.resize(at + 1, 0);
    if (isNumber[s + 1]) values[at] += numbers[s + 1];
  }
}

void TBVChart::Print(int32_t x, int32_t y) {
  if (!ShouldPrint()) return;
  if (!fReportPrinter) BeginRun();
  TBVPrinter* p = fReportPrinter;
  if (!p || !p->Canvas()) return;
  // When the reader is not streaming rows, the data is rebuilt from scratch by walking the chart's
  // own data set before drawing.
  if (!Reader().Streaming()) {
    fData.Clear();
    fCategoryIndex.clear();
    Reader().WalkOwnDataSet(HostReport());
  }
  const long double left = x + fSize->Native().Left, top = y + fSize->Native().Top;
  const TRect box{p->XPos(left), p->YPos(top), p->XPos(left + fSize->Native().Width),
                  p->YPos(top + fSize->Native().Height)};
  Draw(*p->Canvas(), box, static_cast<double>(p->XFactor()), fData);
  // The next print charts the rows that follow this one (the next group's).
  fData.Clear();
  fCategoryIndex.clear();
  // Printed after the chart, so the chart's background fill does not cover the frame.
  TBVPrintable::Print(x, y);  // the frame
  PrintLink(box);
}

void TBVChart::Paint(TCanvas& canvas) {
  if (Running()) return;
  // The rows come with a run: a sample shows the type, colours and layout.
  TBVChartData sample;
  sample.Categories = {"Q1", "Q2", "Q3", "Q4"};
  sample.X = {1, 2, 3, 4};
  // At least one series is shown even when none is defined: series 0 reads 4, 6, 3, 5 and series 1
  // reads 5, 5, 5, 6.
  const int series = std::max(1, fSeries->Count());
  for (int s = 0; s < series; ++s)
    sample.Values.push_back({4.0 + s, 6.0 - s, 3.0 + 2 * s, 5.0 + (s % 2)});
  // Native units to screen pixels at the current zoom, the counterpart of the printer's XFactor
  // used by Print.
  const double px = ScreenPixelsPerInch / static_cast<double>(kTenthsMmPerInch) * Zoom() / 100.0;
  Draw(canvas, TRect{0, 0, Width(), Height()}, px, sample);
  PaintMarksAndFrame(canvas);
}

void TBVChart::Draw(TCanvas& canvas, const TRect& box, double pxPerNative, const TBVChartData& data) const {
  TChartStyle style;
  style.Type = fChartType;
  style.Legend = fLegend;
  style.ShowValues = fShowValues;
  style.Title = fTitle;
  style.AxisTitleX = fAxisTitleX;
  style.AxisTitleY = fAxisTitleY;
  style.Background = Color();
  style.Font.Assign(*Font());
  // On the design surface the font follows the zoom, as a label's does.
  if (!Running()) style.Font.SetSize(static_cast<int>(std::lround(Font()->Size() * Zoom() / 100.0)));
  // Only series left at clDefault use the palette, in their own order: if series 1 has a colour
  // and series 0 and 2 do not, they get palette colours 0 and 1.
  int nextDefault = 0;
  const int series = static_cast<int>(data.Values.size());
  for (int s = 0; s < series; ++s) {
    // The data can hold more series than the list, as the sample does when no series is defined;
    // those get a palette colour and a numbered title.
    const TBVChartSeries* item = s < fSeries->Count() ? fSeries->Items(s) : nullptr;
    const TColor c = item ? item->Color() : clDefault;
    style.SeriesColors.push_back(c == clDefault ? ChartPaletteColor(nextDefault++) : ColorToRGB(c));
    style.SeriesTitles.push_back(item && !item->Title().empty() ? item->Title() : "Series " + std::to_string(s + 1));
  }
  DrawChart(canvas, box, pxPerNative, style, data);
}
