/*
 * Builds a cross table from data rows, grouping them by a row key and a column key, and prints it
 * page by page. BeginRun hooks the three expressions to the row reader, whose callback feeds
 * AddRow; each AddRow folds one value into a cell, its row total, its column total and the grand
 * total. The first Print of a table walks the control's own dataset when the reader is not
 * streaming, then sorts and measures the table. Print then puts down as many lines as fit, keeping
 * fChunk and fNextRow so that later calls go on where it stopped. When the last column chunk is
 * done, the data is cleared so that the next print starts a fresh table; Paint only draws a design
 * outline outside a run.
 */
#include <brevia/charts/crosstab.h>

#include <algorithm>
#include <cmath>

#include "engine/charts/rowreader.h"
#include <brevia/core/bands.h>
#include <brevia/core/brevia.h>
#include <brevia/data/dataset.h>
#include <brevia/output/printer.h>

// Built once on first call and returned by reference, so callers may keep the reference.
const std::vector<std::string>& CrossTabAggregateNames() {
  static const std::vector<std::string> names{"agSum", "agCount", "agAvg", "agMin", "agMax"};
  return names;
}

// The first value seeds Min and Max, so they come from real data rather than from their defaults;
// Add(5) then Add(3) gives Min 3, Max 5, Sum 8, Count 2.
void TBVAggregateValue::Add(double v) {
  if (Count == 0) Min = Max = v;
  Min = std::min(Min, v);
  Max = std::max(Max, v);
  Sum += v;
  ++Count;
}

// The result says whether there is anything to show: agCount is always true, so a cell with no
// values shows 0 under it, while every other aggregate is false on Count 0 and CellText then
// prints nothing.
bool TBVAggregateValue::Value(TBVCrossTabAggregate a, double& out) const {
  switch (a) {
    case agSum: out = Sum; return Count > 0;
    case agCount: out = static_cast<double>(Count); return true;
    case agAvg: out = Count ? Sum / static_cast<double>(Count) : 0; return Count > 0;
    case agMin: out = Min; return Count > 0;
    case agMax: out = Max; return Count > 0;
  }
  // Reached only for an aggregate outside the listed cases.
  return false;
}

void TBVCrossTabData::Clear() {
  Rows.clear();
  Columns.clear();
  Cells.clear();
  RowTotals.clear();
  ColumnTotals.clear();
  // Resets the grand total along with the lists.
  Total = {};
}

namespace {

constexpr long double kPadNative = 10;  // 1 mm inside each cell
const char* kTotal = "Total";

// Numbers before texts, numbers by value, texts as they compare.
bool ValueLess(const std::string& a, const std::string& b) {
  double x = 0, y = 0;
  const bool na = ChartNumber(TBVEvValue::String(a), x), nb = ChartNumber(TBVEvValue::String(b), y);
  // If only one side is a number, a is less exactly when a is the number; so "9" < "10" < "abc".
  if (na != nb) return na;
  if (na) return x < y;
  return a < b;
}

}  // namespace

BV_IMPLEMENT_COMPONENT(TBVCrossTab, TBVPrintable)

TBVCrossTab::TBVCrossTab(TComponent* owner)
    : TBVDataPrintable(owner),
      fHeaderFont(std::make_unique<TFont>()),
      fHeaderFrame(std::make_unique<TBVFrame>()),
      fCellFrame(std::make_unique<TBVFrame>()) {
  // Headers are bold unless the template sets their font.
  fHeaderFont->SetStyle(FontStyleBit(fsBold));
  fHeaderFrame->SetOwnerControl(this);
  fCellFrame->SetOwnerControl(this);
  // About 120 by 20 millimetres once placed: the table grows as it prints.
  TControl::SetBounds(Left(), Top(), 454, 76);
}

TBVCrossTab::~TBVCrossTab() = default;

void TBVCrossTab::SetRowExpression(const std::string& v) { fRowExpression = v; }
void TBVCrossTab::SetColumnExpression(const std::string& v) { fColumnExpression = v; }
void TBVCrossTab::SetValueExpression(const std::string& v) { fValueExpression = v; }
void TBVCrossTab::SetAggregate(TBVCrossTabAggregate v) { fAggregate = v; }
void TBVCrossTab::SetShowRowTotals(bool v) {
  fShowRowTotals = v;
  Invalidate();
}
void TBVCrossTab::SetShowColumnTotals(bool v) {
  fShowColumnTotals = v;
  Invalidate();
}
void TBVCrossTab::SetMask(const std::string& v) { fMask = v; }
void TBVCrossTab::SetSortRows(bool v) { fSortRows = v; }
void TBVCrossTab::SetSortColumns(bool v) { fSortColumns = v; }
void TBVCrossTab::SetHeaderColor(TColor v) {
  fHeaderColor = v;
  Invalidate();
}
void TBVCrossTab::SetCaption(const std::string& v) {
  fCaption = v;
  Invalidate();
}

void TBVCrossTab::BeginRun() {
  TBVDataPrintable::BeginRun();
  ClearData();
  fTableReady = false;
  fPrintDone = true;
  // Every row the reader delivers goes through this callback, row[0] for the row key, row[1] for
  // the column key and row[2] for the value.
  Reader().Begin(*this, HostReport(), DataSet(), {fRowExpression, fColumnExpression, fValueExpression},
                 [this](const std::vector<TBVEvValue>& row) {
                   double v = 0;
                   // Without a value expression each row counts as one.
                   const bool has = fValueExpression.empty() ? (v = 1, true) : ChartNumber(row[2], v);
                   // A row whose value is not a number still adds its keys, so its row and column
                   // appear even with no value.
                   AddRow(ChartText(row[0]), ChartText(row[1]), has, v);
                 });
}

void TBVCrossTab::AddRow(const std::string& row, const std::string& column, bool hasValue, double value) {
  auto index = [](std::unordered_map<std::string, size_t>& map, std::vector<std::string>& list,
                  const std::string& key) {
    // try_emplace gives a new key the next index and leaves a known key at its first index, so
    // Rows and Columns stay in first-seen order.
    const auto [it, added] = map.try_emplace(key, list.size());
    if (added) list.push_back(key);
    return it->second;
  };
  const size_t r = index(fRowIndex, fData.Rows, row), c = index(fColumnIndex, fData.Columns, column);
  // Total lists grow with the key lists, so RowTotals[r] and ColumnTotals[c] are valid for every
  // index handed out.
  fData.RowTotals.resize(fData.Rows.size());
  fData.ColumnTotals.resize(fData.Columns.size());
  // operator[] creates the cell even when there is no value, so a known pair shows as empty, or as
  // 0 under agCount.
  auto& cell = fData.Cells[{r, c}];
  if (!hasValue) return;
  cell.Add(value);
  fData.RowTotals[r].Add(value);
  fData.ColumnTotals[c].Add(value);
  fData.Total.Add(value);
}

void TBVCrossTab::Sort() {
  auto order = [](const std::vector<std::string>& keys) {
    std::vector<size_t> idx(keys.size());
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
    // A stable sort keeps keys that compare equal in their first-seen order.
    std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) { return ValueLess(keys[a], keys[b]); });
    return idx;
  };
  if (!fSortRows && !fSortColumns) return;
  std::vector<size_t> rows(fData.Rows.size()), cols(fData.Columns.size());
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = i;
  for (size_t i = 0; i < cols.size(); ++i) cols[i] = i;
  if (fSortRows) rows = order(fData.Rows);
  if (fSortColumns) cols = order(fData.Columns);
  TBVCrossTabData sorted;
  std::vector<size_t> newRow(rows.size()), newCol(cols.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    // newRow maps an old index to its new one: Rows {"b","a"} gives rows {1,0}, so newRow[1] = 0
    // and newRow[0] = 1.
    newRow[rows[i]] = i;
    sorted.Rows.push_back(fData.Rows[rows[i]]);
    sorted.RowTotals.push_back(fData.RowTotals[rows[i]]);
  }
  for (size_t i = 0; i < cols.size(); ++i) {
    newCol[cols[i]] = i;
    sorted.Columns.push_back(fData.Columns[cols[i]]);
    sorted.ColumnTotals.push_back(fData.ColumnTotals[cols[i]]);
  }
  // Cells are keyed by index pairs, so each key is moved to its new position.
  for (const auto& [key, v] : fData.Cells) sorted.Cells[{newRow[key.first], newCol[key.second]}] = v;
  sorted.Total = fData.Total;
  fData = std::move(sorted);
}

void TBVCrossTab::ClearData() {
  fData.Clear();
  fRowIndex.clear();
  fColumnIndex.clear();
}

std::string TBVCrossTab::CellText(const TBVAggregateValue* v) const {
  double out = 0;
  // Empty text both when there is no cell and when the aggregate has no value.
  if (!v || !v->Value(fAggregate, out)) return {};
  return ChartFormat(out, fMask);
}

void TBVCrossTab::HeaderPrintFont(TFont& font) const {
  font.Assign(*fHeaderFont);
  // A header font whose name and size the template leaves alone takes the table's.
  const TFont fresh;
  if (fHeaderFont->Name() == fresh.Name()) font.SetName(Font()->Name());
  if (fHeaderFont->Height() == fresh.Height()) font.SetHeight(Font()->Height());
}

// Every width and height is kept in native units, which is why each device measure is divided by
// its factor. The last column is the row-total column when fShowRowTotals is set.
void TBVCrossTab::Measure(TCanvas& canvas, long double xFactor, long double yFactor) {
  const size_t columns = fData.Columns.size() + (fShowRowTotals ? 1 : 0);
  TFont headerFont;
  HeaderPrintFont(headerFont);
  canvas.SetFont(headerFont);
  const long double headerHeight = canvas.TextHeight("Wg") / yFactor;
  auto headerWidth = [&](const std::string& s) { return canvas.TextWidth(s) / xFactor; };
  fHeaderWidth = headerWidth(fCaption);
  for (const auto& r : fData.Rows) fHeaderWidth = std::max(fHeaderWidth, headerWidth(r));
  if (fShowColumnTotals) fHeaderWidth = std::max(fHeaderWidth, headerWidth(kTotal));
  // Each column starts at its header text in the header font, then widens for its cells in the
  // body font.
  fWidths.assign(columns, 0);
  for (size_t c = 0; c < columns; ++c)
    fWidths[c] = headerWidth(c < fData.Columns.size() ? fData.Columns[c] : kTotal);
  canvas.SetFont(*Font());
  const long double cellHeight = canvas.TextHeight("Wg") / yFactor;
  auto cellWidth = [&](const std::string& s) { return canvas.TextWidth(s) / xFactor; };
  for (size_t r = 0; r < fData.Rows.size(); ++r) {
    for (size_t c = 0; c < fData.Columns.size(); ++c) {
      const auto it = fData.Cells.find({r, c});
      fWidths[c] = std::max(fWidths[c], cellWidth(CellText(it == fData.Cells.end() ? nullptr : &it->second)));
    }
    if (fShowRowTotals) fWidths.back() = std::max(fWidths.back(), cellWidth(CellText(&fData.RowTotals[r])));
  }
  if (fShowColumnTotals) {
    for (size_t c = 0; c < fData.Columns.size(); ++c)
      fWidths[c] = std::max(fWidths[c], cellWidth(CellText(&fData.ColumnTotals[c])));
    if (fShowRowTotals) fWidths.back() = std::max(fWidths.back(), cellWidth(CellText(&fData.Total)));
  }
  // Padding is added on both sides of the width but only once to the height, since the text is set
  // kPadNative / 2 below the line's top.
  fHeaderWidth = std::ceil(fHeaderWidth + 2 * kPadNative);
  for (auto& w : fWidths) w = std::ceil(w + 2 * kPadNative);
  fRowHeight = std::ceil(std::max(headerHeight, cellHeight) + kPadNative);

  // As many columns a page as fit beside the row headers: the band's width
  // right of the control's left edge, or the control's own when wider.
  long double room = fSize->Native().Width;
  if (auto* band = dynamic_cast<TBVCustomBand*>(Parent()); band && band->Size())
    room = std::max(room, band->Size()->Native().Width - fSize->Native().Left);
  fChunks.clear();
  size_t first = 0;
  // Header 300, widths 200, 200, 200 and room 800: the first chunk takes columns 0 and 1 (700),
  // since a third would make 900, and the second chunk holds column 2.
  while (first < columns) {
    long double used = fHeaderWidth;
    size_t last = first;
    // At least one column a page, however wide.
    do used += fWidths[last++];
    while (last < columns && used + fWidths[last] <= room);
    fChunks.emplace_back(first, last);
    first = last;
  }
  // A table with no columns still gets one empty chunk, so Print can always read fChunks[fChunk].
  if (fChunks.empty()) fChunks.emplace_back(0, 0);
}

void TBVCrossTab::Print(int32_t x, int32_t y) {
  if (!ShouldPrint()) return;
  // Without a printer no run has begun, so BeginRun is called here.
  if (!fReportPrinter) BeginRun();
  TBVPrinter* p = fReportPrinter;
  if (!p || !p->Canvas()) return;
  TCanvas& c = *p->Canvas();
  const long double xf = p->XFactor(), yf = p->YFactor();
  // True when this call goes on with a table whose earlier part is already printed.
  const bool continuing = fTableReady;
  if (!fTableReady) {
    // A streaming reader has already fed the rows during the run; otherwise they are read now from
    // the control's own dataset.
    if (!Reader().Streaming()) {
      ClearData();
      Reader().WalkOwnDataSet(HostReport());
    }
    Sort();
    Measure(c, xf, yf);
    fChunk = 0;
    fNextRow = 0;
    fTableReady = true;
  }
  // The extra line is the column-totals line.
  const size_t rows = fData.Rows.size() + (fShowColumnTotals ? 1 : 0);
  const long double left = x + fSize->Native().Left, top = y + fSize->Native().Top;
  const long double height = fSize->Native().Height;
  long double bottom = top + height;
  fLastStretch = 0;
  bool expanded = false;
  auto* band = dynamic_cast<TBVCustomBand*>(Parent());
  TFont headerFont;
  HeaderPrintFont(headerFont);
  // Room for one more line, the band growing when the control is full.
  auto fits = [&](long double lineTop) {
    if (lineTop + fRowHeight <= bottom) return true;
    // The band grows by the shortfall only; fLastStretch adds up each growth and widens bottom to
    // match.
    if (!band || !band->CanExpand(lineTop + fRowHeight - bottom)) return false;
    band->Expand(lineTop + fRowHeight - bottom, fLastStretch, expanded);
    bottom = top + height + fLastStretch;
    return true;
  };
  auto cell = [&](long double cx, long double cy, long double w, const std::string& text, bool header, bool number) {
    // The cell's rectangle in device pixels, turned from native units.
    const TRect r{p->XPos(cx), p->YPos(cy), p->XPos(cx + w), p->YPos(cy + fRowHeight)};
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(header ? fHeaderColor : Color());
    c.FillRect(r);
    c.SetFont(header ? headerFont : *Font());
    c.Brush().SetStyle(bsClear);
    c.SetBkMode(TRANSPARENT);
    // Numbers are right-aligned, set kPadNative in from the right edge; texts are set the same
    // distance in from the left.
    c.SetTextAlign((number ? TA_RIGHT : TA_LEFT) | TA_TOP);
    if (!text.empty())
      c.ExtTextOut(p->XPos(number ? cx + w - kPadNative : cx + kPadNative), p->YPos(cy + kPadNative / 2), 0,
                   nullptr, text);
    TBVFrame& frame = header ? *fHeaderFrame : *fCellFrame;
    if (frame.HasEdges()) frame.Paint(c, r, xf, yf);
  };
  const size_t first = fChunks[fChunk].first, last = fChunks[fChunk].second;
  auto columnsRow = [&](long double cy) {
    cell(left, cy, fHeaderWidth, fCaption, true, false);
    long double cx = left + fHeaderWidth;
    for (size_t k = first; k < last; ++k) {
      cell(cx, cy, fWidths[k], k < fData.Columns.size() ? fData.Columns[k] : kTotal, true, false);
      cx += fWidths[k];
    }
  };
  auto dataRow = [&](size_t r, long double cy) {
    const bool totals = r >= fData.Rows.size();
    cell(left, cy, fHeaderWidth, totals ? kTotal : fData.Rows[r], true, false);
    long double cx = left + fHeaderWidth;
    for (size_t k = first; k < last; ++k) {
      const TBVAggregateValue* v = nullptr;
      // Indices past the data columns belong to the row-total column, which holds the grand total
      // on the totals line.
      if (k < fData.Columns.size()) {
        if (totals) v = &fData.ColumnTotals[k];
        else if (auto it = fData.Cells.find({r, k}); it != fData.Cells.end()) v = &it->second;
      } else {
        v = totals ? &fData.Total : &fData.RowTotals[r];
      }
      // The totals line takes the header background.
      cell(cx, cy, fWidths[k], CellText(v), totals, true);
      cx += fWidths[k];
    }
  };

  long double lineTop = top;
  size_t printed = 0;
  // A page that cannot hold the header and one line takes them anyway: the
  // table never waits for room that no page has.
  if (fits(lineTop) || continuing) {
    columnsRow(lineTop);
    lineTop += fRowHeight;
    // On a continued page at least one data line is printed, even when it does not fit.
    while (fNextRow < rows && (fits(lineTop) || (continuing && printed == 0))) {
      dataRow(fNextRow++, lineTop);
      lineTop += fRowHeight;
      ++printed;
    }
  }
  // Only once every line of this chunk is printed does the next chunk start, from the first line
  // again.
  if (fNextRow >= rows && fChunk + 1 < fChunks.size()) {
    // The next columns start on a page of their own, beside the row headers again.
    ++fChunk;
    fNextRow = 0;
  }
  fPrintDone = fNextRow >= rows && fChunk + 1 >= fChunks.size();
  // The link area spans the row-header column, from the top to below the last line printed.
  const TRect printed_area{p->XPos(x + fSize->Native().Left), p->YPos(top), p->XPos(left + fHeaderWidth),
                           p->YPos(lineTop)};
  PrintLink(printed_area);
  if (fPrintDone) {
    // The next print tables the rows that follow (the next group's).
    fTableReady = false;
    ClearData();
  }
}

void TBVCrossTab::Paint(TCanvas& canvas) {
  // During a run the control draws nothing on the design surface.
  if (Running()) return;
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(Color());
  canvas.FillRect(TRect{0, 0, Width(), Height()});
  // An outline of the table: a header line, a header column and cells.
  TFont font;
  HeaderPrintFont(font);
  // The outline follows the designer's zoom, which is given in percent.
  font.SetSize(static_cast<int>(std::lround(font.Size() * Zoom() / 100.0)));
  canvas.SetFont(font);
  const int lineHeight = canvas.TextHeight("Wg") + 4;
  // The header column is at least a quarter of the control's width.
  const int firstWidth = std::max(canvas.TextWidth(fRowExpression.empty() ? "Rows" : fRowExpression) + 8, Width() / 4);
  canvas.Brush().SetColor(fHeaderColor);
  canvas.FillRect(TRect{0, 0, Width(), lineHeight});
  canvas.FillRect(TRect{0, 0, firstWidth, Height()});
  canvas.Brush().SetStyle(bsClear);
  canvas.SetBkMode(TRANSPARENT);
  canvas.SetTextAlign(TA_LEFT | TA_TOP);
  canvas.ExtTextOut(firstWidth + 4, 2, 0, nullptr, fColumnExpression.empty() ? "Columns" : fColumnExpression);
  canvas.ExtTextOut(4, lineHeight + 2, 0, nullptr, fRowExpression.empty() ? "Rows" : fRowExpression);
  canvas.Pen().SetStyle(psSolid);
  canvas.Pen().SetColor(clGray);
  canvas.Pen().SetWidth(1);
  // Four cell columns over the rest of the width, never narrower than 8 pixels.
  const int cellWidth = std::max(8, (Width() - firstWidth) / 4);
  for (int x = firstWidth; x < Width(); x += cellWidth) {
    canvas.MoveTo(x, 0);
    canvas.LineTo(x, Height());
  }
  for (int y = lineHeight; y < Height(); y += lineHeight) {
    canvas.MoveTo(0, y);
    canvas.LineTo(Width(), y);
  }
  PaintMarksAndFrame(canvas);
}
