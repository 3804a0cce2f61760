/*
 * Shows a report's design view as a widget and turns mouse, key, wheel and drop input into edits
 * on the TBVDesignDocument it is bound to. A left press picks one mode: resize by handle,
 * band-edge drag, move, or rubber band. Move events act on that mode, and the release ends it.
 * Resize, band-edge and move each open a gesture on the document at press, which the release
 * closes. Edits that touch only the selection go through ChangeTouching, which mutes the report's
 * whole-surface repaint and invalidates just the old and new selection area. All positions are
 * surface pixels, found by RectOf summing offsets up the parent chain.
 */
#include <brevia/design/surface.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QWheelEvent>

#include <algorithm>

#include <brevia/core/brevia.h>
#include <brevia/core/printable.h>
#include <brevia/design/document.h>
#include "platform/graphics/qtcanvas.h"
#include "platform/sysutils/scopeexit.h"

namespace {

constexpr int kHandle = 6;      // handle squares, pixels
constexpr int kEdgeSlack = 3;   // how near a band's lower edge still grabs it

}  // namespace

TBVDesignSurface::TBVDesignSurface(TBVDesignDocument& doc, QWidget* parent) : QWidget(parent), fDoc(doc) {
  // Mouse tracking delivers moves with no button held, which UpdateCursor and OnPointer rely on;
  // strong focus lets arrow keys reach keyPressEvent.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setAcceptDrops(true);
  setAutoFillBackground(false);
  Reset();
}

TBVDesignSurface::~TBVDesignSurface() {
  // The report holds a callback capturing this, so it is cleared before the widget goes away.
  if (TCustomBrevia* r = fDoc.Report()) r->SetOnDesignChanged(nullptr);
}

void TBVDesignSurface::Reset() {
  if (TCustomBrevia* r = fDoc.Report()) {
    // Run again after each zoom change, so the fixed size follows the report's current Width and
    // Height.
    r->SetOnDesignChanged([this] { Changed(); });
    setFixedSize(r->Width(), r->Height());
  }
  update();
}

void TBVDesignSurface::Changed() {
  // A drag in progress repaints only what it touched, itself.
  if (!fDamageOnly) update();
}

QRect TBVDesignSurface::SelectionArea() const {
  QRect area;
  for (TControl* c : fDoc.Selection()) {
    // A band moves what stands below it: that is all of the surface below.
    if (dynamic_cast<TBVCustomBand*>(c)) return rect();
    area |= RectOf(*c);
  }
  // The margin of kHandle on each side covers the handle squares, which stick out past the
  // outline.
  return area.adjusted(-kHandle, -kHandle, kHandle, kHandle);
}

// Runs change with the report's own repaint muted, then repaints the union of the selection area
// before and after, so a control moved from x 10 to x 50 has both places redrawn. If change
// throws, the scope guard still clears the flag and repaints everything as the exception passes.
void TBVDesignSurface::ChangeTouching(const std::function<void()>& change) {
  const QRect before = SelectionArea();
  fDamageOnly = true;
  // A change that failed part way may have moved anything: all is painted.
  TScopeExit whole([&] {
    fDamageOnly = false;
    update();
  });
  change();
  // Reached only when change returned; from here the narrow repaint replaces the whole one.
  whole.Release();
  fDamageOnly = false;
  update(before | SelectionArea());
}

// Before a report is loaded the widget still asks for a 200 by 200 area.
QSize TBVDesignSurface::sizeHint() const {
  TCustomBrevia* r = fDoc.Report();
  return r ? QSize(r->Width(), r->Height()) : QSize(200, 200);
}

int TBVDesignSurface::Zoom() const {
  TCustomBrevia* r = fDoc.Report();
  return r ? r->Zoom() : 100;
}

void TBVDesignSurface::SetZoom(int percent) {
  TCustomBrevia* r = fDoc.Report();
  if (!r) return;
  // Zoom is kept between 25 and 300 percent; Reset then refits the widget to the report's Width
  // and Height.
  r->SetZoom(std::clamp(percent, 25, 300));
  Reset();
}

QRect TBVDesignSurface::RectOf(const TControl& c) const {
  TCustomBrevia* r = fDoc.Report();
  int x = 0, y = 0;
  // Offsets are summed from the control up through its parents, stopping before the report itself:
  // a control at Left 10, Top 4 on a band at Left 0, Top 120 gives (10, 124).
  for (const TControl* p = &c; p && p != r; p = p->Parent()) {
    x += p->Left();
    y += p->Top();
  }
  return QRect(x, y, c.Width(), c.Height());
}

// Hit-tests two levels only: the topmost band under p, then its topmost printable child; other
// children are passed over and the band is returned when none matches.
TControl* TBVDesignSurface::ControlAt(QPoint p) const {
  TCustomBrevia* r = fDoc.Report();
  if (!r) return nullptr;
  // Front to back: the last child is painted last.
  const auto& bands = r->ControlList();
  for (auto b = bands.rbegin(); b != bands.rend(); ++b) {
    if (!RectOf(**b).contains(p)) continue;
    const auto& kids = (*b)->ControlList();
    for (auto k = kids.rbegin(); k != kids.rend(); ++k)
      if (dynamic_cast<TBVPrintable*>(*k) && RectOf(**k).contains(p)) return *k;
    return *b;
  }
  return nullptr;
}

TBVCustomBand* TBVDesignSurface::BandEdgeAt(QPoint p) const {
  TCustomBrevia* r = fDoc.Report();
  if (!r) return nullptr;
  for (TBVCustomBand* b : r->BandList()) {
    const QRect rect = RectOf(*b);
    // A band's edge is the line at Top + Height; with Top 100 and Height 40, any y from 137 to 143
    // within its width grabs it, and the first band in BandList order wins.
    if (p.x() >= rect.left() && p.x() <= rect.right() && std::abs(p.y() - (rect.top() + rect.height())) <= kEdgeSlack)
      return b;
  }
  return nullptr;
}

// Handles are numbered clockwise from the top-left corner: 0, 2, 4, 6 are corners, 1, 3, 5, 7 edge
// midpoints; right and bottom use the pixel just past the rectangle, and each square is centred on
// its point.
QRect TBVDesignSurface::HandleRect(const QRect& r, int handle) const {
  const int xs[] = {r.left(), r.center().x(), r.right() + 1, r.right() + 1, r.right() + 1, r.center().x(), r.left(), r.left()};
  const int ys[] = {r.top(), r.top(), r.top(), r.center().y(), r.bottom() + 1, r.bottom() + 1, r.bottom() + 1, r.center().y()};
  return QRect(xs[handle] - kHandle / 2, ys[handle] - kHandle / 2, kHandle, kHandle);
}

int TBVDesignSurface::HandleAt(QPoint p) const {
  const auto& sel = fDoc.Selection();
  // Handles exist only for a single printable selection; bands and multiple selections get none.
  if (sel.size() != 1 || !dynamic_cast<TBVPrintable*>(sel[0])) return -1;
  const QRect r = RectOf(*sel[0]);
  for (int h = 0; h < 8; ++h)
    if (HandleRect(r, h).adjusted(-1, -1, 1, 1).contains(p)) return h;
  return -1;
}

void TBVDesignSurface::paintEvent(QPaintEvent* e) {
  QPainter painter(this);
  TCustomBrevia* r = fDoc.Report();
  // With autofill off, the background is filled here when there is no report.
  if (!r) {
    painter.fillRect(rect(), palette().window());
    return;
  }
  {
    // The canvas lives in its own block, so it is gone before the painter draws the overlays
    // directly.
    TQtCanvas canvas(painter);
    const QRect a = e->rect();
    // Right and bottom are left + width and top + height, the edges just past the exposed
    // rectangle.
    const TRect area = Rect(a.left(), a.top(), a.left() + a.width(), a.top() + a.height());
    r->PaintDesignView(canvas, &area);
  }
  if (fSnap && fGrid >= 4) {
    // Where a drag will snap to, on the bands only, and only where repainted.
    QPolygon dots;
    for (TBVCustomBand* b : r->BandList()) {
      const QRect band = RectOf(*b) & e->rect();
      if (band.isEmpty()) continue;
      const QRect whole = RectOf(*b);
      // Each dot row starts at the first grid multiple, counted from the band's own top, at or
      // below the repainted part: band top 100, repainted top 130, grid 8 gives (30 + 7) / 8 * 8 =
      // 32, so the first row is at 132. Columns are found the same way.
      for (int y = whole.top() + (band.top() - whole.top() + fGrid - 1) / fGrid * fGrid; y <= band.bottom(); y += fGrid)
        for (int x = whole.left() + (band.left() - whole.left() + fGrid - 1) / fGrid * fGrid; x <= band.right(); x += fGrid)
          dots << QPoint(x, y);
    }
    painter.setPen(QPen(QColor(0xa0, 0xa8, 0xb8), 1));
    painter.drawPoints(dots);
  }
  const QColor accent = palette().color(QPalette::Highlight);
  for (TControl* c : fDoc.Selection()) {
    const QRect cr = RectOf(*c);
    if (dynamic_cast<TBVCustomBand*>(c)) {
      // A band: a tinted strip, so the controls on it stay readable.
      QColor tint = accent;
      tint.setAlpha(40);
      painter.fillRect(cr, tint);
      painter.setPen(QPen(accent, 1));
      // Shrunk by one because a one-pixel outline of a QRect spans one pixel more than its width
      // and height.
      painter.drawRect(cr.adjusted(0, 0, -1, -1));
      continue;
    }
    painter.setPen(QPen(accent, 1, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(cr.adjusted(0, 0, -1, -1));
    // Live handles only for a single selection, as in HandleAt; with several, grey corner marks
    // show the extent and cannot be grabbed.
    if (fDoc.Selection().size() == 1) {
      painter.setPen(QPen(Qt::white, 1));
      painter.setBrush(accent);
      for (int h = 0; h < 8; ++h) painter.drawRect(HandleRect(cr, h));
    } else {
      painter.setBrush(QColor(0x70, 0x70, 0x70));
      painter.setPen(Qt::NoPen);
      for (int h : {0, 2, 4, 6}) painter.drawRect(HandleRect(cr, h));
    }
  }
  if (fMode == TMode::Rubber) {
    painter.setPen(QPen(accent, 1, Qt::DotLine));
    QColor tint = accent;
    tint.setAlpha(30);
    painter.setBrush(tint);
    painter.drawRect(fRubber.normalized());
  }
}

void TBVDesignSurface::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  setFocus();
  const QPoint p = e->position().toPoint();
  fPress = fLast = p;
  // Handles are tested before band edges, and both before ordinary hits, so a control's handle
  // near a band's edge resizes the control.
  if ((fHandle = HandleAt(p)) >= 0) {
    fMode = TMode::Resize;
    fStartRect = RectOf(*fDoc.Selection()[0]);
    // Keeps the size from RectOf but moves the origin to Left and Top in the parent's coordinates,
    // which SetBounds in mouseMoveEvent takes.
    fStartRect.moveTopLeft(QPoint(fDoc.Selection()[0]->Left(), fDoc.Selection()[0]->Top()));
    fDoc.BeginGesture();
    return;
  }
  if ((fEdgeBand = BandEdgeAt(p))) {
    fMode = TMode::BandEdge;
    fStartRect = QRect(fEdgeBand->Left(), fEdgeBand->Top(), fEdgeBand->Width(), fEdgeBand->Height());
    fDoc.Select(fEdgeBand);
    fDoc.BeginGesture();
    return;
  }
  TControl* hit = ControlAt(p);
  const bool shift = e->modifiers() & Qt::ShiftModifier;
  if (!hit || (!dynamic_cast<TBVPrintable*>(hit) && shift)) {
    // Empty paper, or Shift on a band: choose by rubber band.
    if (!shift) fDoc.ClearSelection();
    fMode = TMode::Rubber;
    fRubber = QRect(p, p);
    return;
  }
  if (shift)
    fDoc.Select(hit, true);
  else if (!fDoc.IsSelected(hit))
    fDoc.Select(hit);
  if (!fDoc.IsSelected(hit)) return;  // Shift-click took it out
  fMode = TMode::Move;
  // In the parent's coordinates like Left and Top; mouseMoveEvent adds the pointer offset to this.
  fStartRect = QRect(hit->Left(), hit->Top(), hit->Width(), hit->Height());
  fDoc.BeginGesture();
}

void TBVDesignSurface::mouseMoveEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  // With mouse tracking on, OnPointer hears every move, button held or not.
  if (OnPointer) OnPointer(p);
  switch (fMode) {
    case TMode::None:
      UpdateCursor(p);
      return;
    case TMode::Rubber:
      // fRubber keeps its press corner; normalized() at paint and release handles drags up or to
      // the left.
      fRubber = QRect(fPress, p);
      update();
      return;
    case TMode::Move: {
      // The first selected control leads; the others keep their distance.
      const QPoint d = p - fPress;
      TControl* lead = fDoc.Selection().empty() ? nullptr : fDoc.Selection()[0];
      if (!lead) return;
      if (dynamic_cast<TBVCustomBand*>(lead)) return;  // bands stand where the report puts them
      // The target comes from the start, not the last event, and dx, dy are its distance from
      // where the lead stands now, so moves never pile up: start Left 40, pointer 13 to the right,
      // lead now at 48 gives dx 5 when Snap leaves 53 as it is.
      const int dx = Snap(fStartRect.left() + d.x()) - lead->Left();
      const int dy = Snap(fStartRect.top() + d.y()) - lead->Top();
      ChangeTouching([&] { fDoc.MoveSelection(dx, dy); });
      return;
    }
    case TMode::BandEdge: {
      // The height follows the vertical drag from its start and never goes below 0; this edit is
      // not wrapped in ChangeTouching, so a design-changed notice repaints the whole surface.
      const int h = std::max(0, Snap(fStartRect.height() + p.y() - fPress.y()));
      if (h != fEdgeBand->Height()) fDoc.SetBounds(*fEdgeBand, fEdgeBand->Left(), fEdgeBand->Top(), fEdgeBand->Width(), h);
      return;
    }
    case TMode::Resize: {
      TControl* c = fDoc.Selection()[0];
      const QPoint d = p - fPress;
      // Kept as left, top, right, bottom so each handle moves only its own sides; the min and max
      // keep opposite edges a pixel apart, so width and height stay at least 1.
      int l = fStartRect.left(), t = fStartRect.top(), r = l + fStartRect.width(), b = t + fStartRect.height();
      if (fHandle == 0 || fHandle == 6 || fHandle == 7) l = std::min(Snap(l + d.x()), r - 1);
      if (fHandle >= 2 && fHandle <= 4) r = std::max(Snap(r + d.x()), l + 1);
      if (fHandle <= 2) t = std::min(Snap(t + d.y()), b - 1);
      if (fHandle >= 4 && fHandle <= 6) b = std::max(Snap(b + d.y()), t + 1);
      // Skipped when the bounds are unchanged, sparing an edit and a repaint.
      if (l != c->Left() || t != c->Top() || r - l != c->Width() || b - t != c->Height())
        ChangeTouching([&] { fDoc.SetBounds(*c, l, t, r - l, b - t); });
      return;
    }
  }
}

void TBVDesignSurface::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const TMode mode = fMode;
  // Cleared first so the repaint below no longer draws the rubber band.
  fMode = TMode::None;
  if (mode == TMode::Rubber) {
    const QRect area = fRubber.normalized();
    const bool add = e->modifiers() & Qt::ShiftModifier;
    if (!add) fDoc.ClearSelection();
    // Only printable children of bands are taken whose rectangles touch the area; those already
    // selected are passed over.
    if (TCustomBrevia* r = fDoc.Report())
      for (TBVCustomBand* b : r->BandList())
        for (TControl* c : b->ControlList())
          if (dynamic_cast<TBVPrintable*>(c) && area.intersects(RectOf(*c)) && !fDoc.IsSelected(c))
            fDoc.Select(c, true);
    update();
    return;
  }
  // Closes the gesture opened at press for Move, Resize and BandEdge; a rubber band never opened
  // one.
  if (mode != TMode::None) fDoc.EndGesture();
}

void TBVDesignSurface::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  if (TControl* c = ControlAt(e->position().toPoint()); c && OnDoubleClick) OnDoubleClick(*c);
}

void TBVDesignSurface::keyPressEvent(QKeyEvent* e) {
  int dx = 0, dy = 0;
  switch (e->key()) {
    case Qt::Key_Left: dx = -1; break;
    case Qt::Key_Right: dx = 1; break;
    case Qt::Key_Up: dy = -1; break;
    case Qt::Key_Down: dy = 1; break;
    default:
      QWidget::keyPressEvent(e);
      return;
  }
  // Ctrl steps by the grid instead of one pixel; Shift turns the step into a resize of the
  // selection.
  if (e->modifiers() & Qt::ControlModifier) dx *= fGrid, dy *= fGrid;
  ChangeTouching([&] {
    if (e->modifiers() & Qt::ShiftModifier)
      fDoc.ResizeSelection(dx, dy);
    else
      fDoc.MoveSelection(dx, dy);
  });
}

void TBVDesignSurface::wheelEvent(QWheelEvent* e) {
  // Ctrl+wheel zooms; the plain wheel scrolls the view around the surface.
  if (!(e->modifiers() & Qt::ControlModifier) || e->angleDelta().y() == 0) return e->ignore();
  // Each wheel event changes zoom by 25 percent, which SetZoom keeps within 25 to 300.
  SetZoom(Zoom() + (e->angleDelta().y() > 0 ? 25 : -25));
  if (OnZoomed) OnZoomed();
  e->accept();
}

void TBVDesignSurface::UpdateCursor(QPoint p) {
  // Ordered by handle number: corners 0 and 4 take the falling diagonal, 2 and 6 the rising one, 1
  // and 5 vertical, 3 and 7 horizontal.
  static const Qt::CursorShape shapes[] = {Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor,
                                           Qt::SizeHorCursor,   Qt::SizeFDiagCursor, Qt::SizeVerCursor,
                                           Qt::SizeBDiagCursor, Qt::SizeHorCursor};
  if (int h = HandleAt(p); h >= 0)
    setCursor(shapes[h]);
  else if (BandEdgeAt(p))
    setCursor(Qt::SizeVerCursor);
  else
    unsetCursor();
}

void TBVDesignSurface::dragEnterEvent(QDragEnterEvent* e) {
  // Accepting here is what lets dropEvent follow for field and class drags; other data is refused.
  if (e->mimeData()->hasFormat(kBVFieldMime) || e->mimeData()->hasFormat(kBVClassMime)) e->acceptProposedAction();
}

bool TBVDesignSurface::Drop(const QMimeData& data, QPoint p) {
  // Climbs from the hit control to the band holding it; a drop outside every band is refused.
  TControl* hit = ControlAt(p);
  while (hit && !dynamic_cast<TBVCustomBand*>(hit)) hit = hit->Parent();
  auto* band = dynamic_cast<TBVCustomBand*>(hit);
  if (!band) return false;
  // The drop point is handed on relative to the band's top-left.
  const QPoint at = p - RectOf(*band).topLeft();
  // A field drag is tried first; with no field handler set, the class format and handler are
  // tried, and false leaves the drop unaccepted.
  if (data.hasFormat(kBVFieldMime) && OnFieldDropped)
    OnFieldDropped(QString::fromUtf8(data.data(kBVFieldMime)), *band, at);
  else if (data.hasFormat(kBVClassMime) && OnClassDropped)
    OnClassDropped(QString::fromUtf8(data.data(kBVClassMime)), *band, at);
  else
    return false;
  return true;
}

void TBVDesignSurface::dropEvent(QDropEvent* e) {
  if (Drop(*e->mimeData(), e->position().toPoint())) e->acceptProposedAction();
}
