#pragma once
// Draws a chart on a canvas from its data: rectangles, polygons and lines
// for the marks, text records for every label, so the page keeps vectors.

#include <string>
#include <vector>

#include <brevia/charts/chart.h>
#include <brevia/component/font.h>
#include <brevia/graphics/graphics.h>

struct TChartStyle {
  TBVChartType Type = ctColumn;
  TBVLegendPosition Legend = lpBottom;
  bool ShowValues = false;
  std::string Title, AxisTitleX, AxisTitleY;
  TColor Background = clWhite;
  TFont Font;
  std::vector<TColor> SeriesColors;  // resolved RGB, one a series
  std::vector<std::string> SeriesTitles;
};

// The chart inside `box` (device pixels); `pxPerNative` device pixels make a
// tenth of a millimetre (for gaps and line widths).
void DrawChart(TCanvas& canvas, const TRect& box, double pxPerNative, const TChartStyle& style,
               const TBVChartData& data);

// A value axis: from `Low` to `High` in steps of `Step`, round numbers that
// hold every value (and zero, for the types that start there).
struct TChartAxis {
  double Low = 0, High = 1, Step = 1;
};
TChartAxis NiceAxis(double low, double high);
