#pragma once
// TBVChart: columns, bars, lines, areas, pies, doughnuts and scatter plots
// drawn as vector records on the page, text as text. The rows it charts are
// those its band covers (every row in a summary band, the group's rows in a
// group footer) or, with a DataSet of its own, that dataset's rows when it
// prints (a detail query, once per master row).

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <brevia/charts/dataprintable.h>
#include <brevia/component/persistent.h>
#include <brevia/graphics/graphics.h>

enum TBVChartType : uint8_t { ctColumn, ctBar, ctLine, ctArea, ctPie, ctDoughnut, ctScatter };
const std::vector<std::string>& ChartTypeNames();

enum TBVLegendPosition : uint8_t { lpNone, lpTop, lpBottom, lpLeft, lpRight };
const std::vector<std::string>& LegendPositionNames();

// The colour a series of colour clDefault takes: the palette's next one.
TColor ChartPaletteColor(int index);

// One series: its values, one a row, from ValueExpression.
class TBVChartSeries : public TCollectionItem {
  BV_DECLARE_CLASS(TBVChartSeries)
 public:
  explicit TBVChartSeries(TCollection* collection) : TCollectionItem(collection) {}
  const std::string& Title() const { return fTitle; }
  void SetTitle(const std::string& v) { fTitle = v; }
  const std::string& ValueExpression() const { return fValueExpression; }
  void SetValueExpression(const std::string& v) { fValueExpression = v; }
  TColor Color() const { return fColor; }
  void SetColor(TColor v) { fColor = v; }
  void Assign(const TPersistent& source) override;

 private:
  std::string fTitle;
  std::string fValueExpression;
  TColor fColor = clDefault;
};

class TBVChartSeriesList : public TCollection {
  BV_DECLARE_CLASS(TBVChartSeriesList)
 public:
  TBVChartSeriesList();
  TBVChartSeries* Items(int i) const { return static_cast<TBVChartSeries*>(Item(i)); }
  TBVChartSeries* AddSeries() { return static_cast<TBVChartSeries*>(Add()); }
  void Assign(const TPersistent& source) override;
};

// What a chart draws: categories in the order they first appeared, and per
// series one value a category (rows of the same category added up). A
// scatter plot keeps every row as a point, its x in X.
struct TBVChartData {
  std::vector<std::string> Categories;
  std::vector<double> X;
  std::vector<std::vector<double>> Values;  // [series][category]
  void Clear();
};

class TBVChart : public TBVDataPrintable {
  BV_DECLARE_CLASS(TBVChart)
 public:
  explicit TBVChart(TComponent* owner);
  ~TBVChart() override;

  TBVChartType ChartType() const { return fChartType; }
  void SetChartType(TBVChartType v);
  // A point's label, or its x in a scatter plot.
  const std::string& CategoryExpression() const { return fCategoryExpression; }
  void SetCategoryExpression(const std::string& v);
  TBVChartSeriesList* Series() const { return fSeries.get(); }
  const std::string& Title() const { return fTitle; }
  void SetTitle(const std::string& v);
  TBVLegendPosition Legend() const { return fLegend; }
  void SetLegend(TBVLegendPosition v);
  bool ShowValues() const { return fShowValues; }
  void SetShowValues(bool v);
  const std::string& AxisTitleX() const { return fAxisTitleX; }
  void SetAxisTitleX(const std::string& v);
  const std::string& AxisTitleY() const { return fAxisTitleY; }
  void SetAxisTitleY(const std::string& v);

  // The data gathered for the next print.
  const TBVChartData& Data() const { return fData; }

  void BeginRun() override;
  void Print(int32_t x, int32_t y) override;
  // A sample chart of the type, in the control's colours and fonts.
  void Paint(TCanvas& canvas) override;

 private:
  void AddRow(const std::vector<std::string>& texts, const std::vector<double>& numbers,
              const std::vector<bool>& isNumber);
  void Draw(TCanvas& canvas, const TRect& box, double pxPerNative, const TBVChartData& data) const;

  TBVChartType fChartType = ctColumn;
  std::string fCategoryExpression;
  std::unique_ptr<TBVChartSeriesList> fSeries;
  std::string fTitle;
  TBVLegendPosition fLegend = lpBottom;
  bool fShowValues = false;
  std::string fAxisTitleX, fAxisTitleY;
  TBVChartData fData;
  std::unordered_map<std::string, size_t> fCategoryIndex;  // where each category stands in fData
};

// Publishes TBVChart and TBVCrossTab.
void RegisterChartClasses();
