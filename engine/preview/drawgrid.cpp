/*
 * A scroll area whose vertical bar counts rows, not pixels: the bar's value is the top row,
 * CellRect places a row relative to it, and paintEvent walks only the rows from there to the
 * viewport's bottom. Mouse and arrow-key selection go through SelectByUser, which lets
 * OnSelectCell veto; SetRow selects directly and scrolls the row into view. Row count, row height
 * and viewport size all feed UpdateScrollBar, which has to run again after any of them changes.
 */
#include "engine/preview/drawgrid.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

#include "platform/graphics/qtcanvas.h"

TBVDrawGrid::TBVDrawGrid(QWidget* parent) : QAbstractScrollArea(parent) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setFocusPolicy(Qt::StrongFocus);
  verticalScrollBar()->setSingleStep(1);
}

void TBVDrawGrid::SetRowCount(int n) {
  n = std::max(0, n);
  if (n == fRowCount) return;
  const int before = fRowCount;
  fRowCount = n;
  // Shrinking below the selection moves it to the new last row; with zero rows the selection
  // becomes -1.
  if (fRow >= fRowCount) fRow = fRowCount - 1;
  UpdateScrollBar();
  if (n < before) {
    viewport()->update();
    return;
  }
  // Only rows added in view need painting.
  const TRect first = CellRect(before);
  // Example: growing from 3 rows to 10 with top row 0 and height 24 repaints from y 72 down; if
  // that lies below the viewport, nothing is repainted.
  if (first.Top < viewport()->height()) viewport()->update(QRect(0, first.Top, viewport()->width(), viewport()->height() - first.Top));
}

void TBVDrawGrid::SetDefaultRowHeight(int h) {
  fRowHeight = std::max(1, h);
  UpdateScrollBar();
  viewport()->update();
}

void TBVDrawGrid::SetColWidth(int w) {
  fColWidth = std::max(1, w);
  viewport()->update();
}

void TBVDrawGrid::SetRow(int row) {
  if (row < 0 || row >= fRowCount) return;
  fRow = row;
  // Keep the selected row in view, as a grid does.
  QScrollBar* bar = verticalScrollBar();
  // Counts whole rows that fit, at least one, so a viewport shorter than a row still scrolls one
  // row at a time.
  const int visible = std::max(1, viewport()->height() / fRowHeight);
  if (row < bar->value())
    bar->setValue(row);
  else if (row >= bar->value() + visible)
    bar->setValue(row - visible + 1);
  viewport()->update();
}

int TBVDrawGrid::TopRow() const { return verticalScrollBar()->value(); }

TRect TBVDrawGrid::CellRect(int row) const {
  const int top = (row - TopRow()) * fRowHeight;
  return TRect{0, top, fColWidth, top + fRowHeight};
}

void TBVDrawGrid::UpdateScrollBar() {
  const int visible = std::max(1, viewport()->height() / fRowHeight);
  // The range stops where the last row reaches the bottom: 10 rows with 4 visible give values 0 to
  // 6.
  verticalScrollBar()->setRange(0, std::max(0, fRowCount - visible));
  verticalScrollBar()->setPageStep(visible);
}

void TBVDrawGrid::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const QPalette& pal = palette();
  painter.fillRect(viewport()->rect(), pal.color(QPalette::Button));
  TQtCanvas canvas(painter);
  const int first = TopRow();
  // The extra row covers one shown only partly at the bottom; the cap at the last row keeps
  // painting within the count.
  const int last = std::min(fRowCount - 1, first + viewport()->height() / fRowHeight + 1);
  for (int row = first; row <= last; ++row) {
    const TRect r = CellRect(row);
    const QRect qr(r.Left, r.Top, r.Width(), r.Height());
    painter.fillRect(qr, row == fRow ? pal.color(QPalette::Highlight) : pal.color(QPalette::Button));
    if (OnDrawCell) OnDrawCell(row, r, canvas);
  }
}

void TBVDrawGrid::SelectByUser(int row) {
  if (row < 0 || row >= fRowCount) return;
  bool canSelect = true;
  if (OnSelectCell) OnSelectCell(row, canSelect);
  if (canSelect) SetRow(row);
}

void TBVDrawGrid::ClickAt(int x, int y) {
  if (x < 0 || x >= fColWidth || y < 0) return;
  // A click below the last row gives a row past the count, which SelectByUser's bounds check
  // rejects, so nothing is selected.
  SelectByUser(TopRow() + y / fRowHeight);
}

void TBVDrawGrid::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  ClickAt(p.x(), p.y());
}

void TBVDrawGrid::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up:
      SelectByUser(fRow - 1);
      break;
    case Qt::Key_Down:
      SelectByUser(fRow + 1);
      break;
    default:
      QAbstractScrollArea::keyPressEvent(event);
  }
}

void TBVDrawGrid::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBar();
  if (OnResize) OnResize();
}
