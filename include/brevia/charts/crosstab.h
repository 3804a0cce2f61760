#pragma once
// TBVCrossTab: a table of one expression's values against another's (rows
// against columns), each cell an aggregate of a third over the rows its band
// covers (or the rows of a DataSet of its own, walked when it prints), with
// optional totals. Taller than the space left it continues on the next page
// under its column headers again; wider than the page, the columns that do
// not fit follow on the next pages beside its row headers again. It grows
// its band as a stretching label does.

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <brevia/charts/dataprintable.h>
#include <brevia/core/frame.h>
#include <brevia/graphics/graphics.h>

enum TBVCrossTabAggregate : uint8_t { agSum, agCount, agAvg, agMin, agMax };
const std::vector<std::string>& CrossTabAggregateNames();

// The values of one cell, row or column, aggregated as they come.
struct TBVAggregateValue {
  double Sum = 0, Min = 0, Max = 0;
  int64_t Count = 0;
  void Add(double v);
  // The aggregate; false when there is nothing to show (no values).
  bool Value(TBVCrossTabAggregate a, double& out) const;
};

// The table: row and column values in the order they first came (or sorted).
struct TBVCrossTabData {
  std::vector<std::string> Rows, Columns;
  std::map<std::pair<size_t, size_t>, TBVAggregateValue> Cells;
  std::vector<TBVAggregateValue> RowTotals, ColumnTotals;
  TBVAggregateValue Total;
  void Clear();
};

class TBVCrossTab : public TBVDataPrintable {
  BV_DECLARE_CLASS(TBVCrossTab)
 public:
  explicit TBVCrossTab(TComponent* owner);
  ~TBVCrossTab() override;

  const std::string& RowExpression() const { return fRowExpression; }
  void SetRowExpression(const std::string& v);
  const std::string& ColumnExpression() const { return fColumnExpression; }
  void SetColumnExpression(const std::string& v);
  const std::string& ValueExpression() const { return fValueExpression; }
  void SetValueExpression(const std::string& v);
  TBVCrossTabAggregate Aggregate() const { return fAggregate; }
  void SetAggregate(TBVCrossTabAggregate v);
  // A column "Total" at the right: each row's total.
  bool ShowRowTotals() const { return fShowRowTotals; }
  void SetShowRowTotals(bool v);
  // A line "Total" at the bottom: each column's total.
  bool ShowColumnTotals() const { return fShowColumnTotals; }
  void SetShowColumnTotals(bool v);
  // The number format of cells and totals (FormatFloat's); empty shows numbers as they are.
  const std::string& Mask() const { return fMask; }
  void SetMask(const std::string& v);
  // Rows and columns sorted by their values (numbers as numbers) rather than by first appearance.
  bool SortRows() const { return fSortRows; }
  void SetSortRows(bool v);
  bool SortColumns() const { return fSortColumns; }
  void SetSortColumns(bool v);
  // Headers (the column and row values, the corner and "Total") in HeaderFont
  // (bold; its name and size those of Font until set) on HeaderColor inside
  // HeaderFrame; cells in Font inside CellFrame.
  TFont* HeaderFont() const { return fHeaderFont.get(); }
  TColor HeaderColor() const { return fHeaderColor; }
  void SetHeaderColor(TColor v);
  TBVFrame* HeaderFrame() const { return fHeaderFrame.get(); }
  TBVFrame* CellFrame() const { return fCellFrame.get(); }
  // The text in the top left corner.
  const std::string& Caption() const { return fCaption; }
  void SetCaption(const std::string& v) override;

  // The table gathered for the next print.
  const TBVCrossTabData& Data() const { return fData; }

  void BeginRun() override;
  void Print(int32_t x, int32_t y) override;
  // The outline of a table: header line, row headers and a few cells.
  void Paint(TCanvas& canvas) override;

 private:
  void AddRow(const std::string& row, const std::string& column, bool hasValue, double value);
  void Sort();
  void ClearData();
  // Widths of the row header column and each column (totals last), tenths of a millimetre.
  void Measure(TCanvas& canvas, long double xFactor, long double yFactor);
  std::string CellText(const TBVAggregateValue* v) const;
  void HeaderPrintFont(TFont& font) const;

  std::string fRowExpression, fColumnExpression, fValueExpression;
  TBVCrossTabAggregate fAggregate = agSum;
  bool fShowRowTotals = true, fShowColumnTotals = true;
  std::string fMask;
  bool fSortRows = false, fSortColumns = false;
  std::unique_ptr<TFont> fHeaderFont;
  TColor fHeaderColor = RGB(0xE8, 0xEC, 0xF2);
  std::unique_ptr<TBVFrame> fHeaderFrame, fCellFrame;
  std::string fCaption;
  TBVCrossTabData fData;
  // Where each row and column value stands in fData: a million rows look them up fast.
  std::unordered_map<std::string, size_t> fRowIndex, fColumnIndex;

  // Where a print that goes on over pages stands.
  bool fTableReady = false;
  size_t fChunk = 0, fNextRow = 0;
  std::vector<std::pair<size_t, size_t>> fChunks;  // column ranges [first, last) a page
  std::vector<long double> fWidths;                // the columns', totals last
  long double fHeaderWidth = 0, fRowHeight = 0;
  long double fLastStretch = 0;
};
