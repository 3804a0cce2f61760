#pragma once
// A one-column draw grid: rows of a fixed height whose cells the owner
// paints, with row selection. Only the rows in view are painted.

#include <QAbstractScrollArea>

#include <functional>

#include <brevia/graphics/graphics.h>

class TBVDrawGrid : public QAbstractScrollArea {
 public:
  explicit TBVDrawGrid(QWidget* parent = nullptr);

  int RowCount() const { return fRowCount; }
  void SetRowCount(int n);
  int DefaultRowHeight() const { return fRowHeight; }
  void SetDefaultRowHeight(int h);
  int ColWidth() const { return fColWidth; }
  void SetColWidth(int w);
  // The selected row; -1 when there is none.
  int Row() const { return fRow; }
  // Selects a row without asking OnSelectCell.
  void SetRow(int row);
  int TopRow() const;
  // The cell of a row in viewport pixels.
  TRect CellRect(int row) const;
  // What a click at a viewport point selects: asks OnSelectCell first.
  void ClickAt(int x, int y);

  // Paints one cell; the canvas draws on the viewport.
  std::function<void(int Row, const TRect& Rect, TCanvas& Canvas)> OnDrawCell;
  // Asked before a row is selected by the user.
  std::function<void(int Row, bool& CanSelect)> OnSelectCell;
  std::function<void()> OnResize;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void UpdateScrollBar();
  void SelectByUser(int row);

  int fRowCount = 1;
  int fRowHeight = 24;
  int fColWidth = 64;
  int fRow = 0;
};
