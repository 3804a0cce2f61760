/*
 * Shows one stored page of a report printer inside a scroll area and lets the reader follow links
 * on it. TBVPreview owns the scroll bars, zoom and page number, and it places a child
 * TBVPreviewImage in its viewport by hand. The image loads its picture and link areas in ShowPage
 * and draws them with DrawPagePicture. SetReportPrinter hooks the preview to the printer, which
 * then sends page-available and progress messages to Dispatch and clears the preview's pointer
 * when the printer is destroyed. Zoom changes pass through UpdateImageSize, which resizes and
 * places the image and then lays out the scroll bars.
 */
#include <brevia/preview/preview.h>

#include <QDesktopServices>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <cmath>

#include <brevia/core/brevia.h>
#include <brevia/output/pagemarks.h>
#include "engine/output/storedpage.h"
#include <brevia/preview/previewlogic.h>
#include "platform/graphics/qtcanvas.h"
#include "platform/sysutils/strutils.h"

namespace {

// A function-local static, so it exists before the first registration; sources are searched in the
// order they were registered, and the first matching prefix wins.
std::vector<TBVHyperlinkSourceRecord>& HyperlinkSources() {
  static std::vector<TBVHyperlinkSourceRecord> sources;
  return sources;
}

bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
  // Both sides are upper-cased, so "ext:" matches "EXT:"; a string shorter than the prefix never
  // matches.
  return s.size() >= prefix.size() && AnsiUpperCase(s.substr(0, prefix.size())) == AnsiUpperCase(prefix);
}

// The outline's node list over a tree view.
class TTreeWidgetNodes : public TBVOutlineTreeNodes {
 public:
  explicit TTreeWidgetNodes(QTreeWidget* tree) : fTree(tree) {}
  void BeginUpdate() override { fTree->setUpdatesEnabled(false); }
  void EndUpdate() override { fTree->setUpdatesEnabled(true); }
  void Clear() override { fTree->clear(); }
  TBVOutlineNode Add(TBVOutlineNode parent, const std::string& title) override {
    // The node handle is the item pointer; a null parent puts the new item at the tree's top
    // level.
    auto* item = parent ? new QTreeWidgetItem(static_cast<QTreeWidgetItem*>(const_cast<void*>(parent)))
                        : new QTreeWidgetItem(fTree);
    item->setText(0, QString::fromStdString(title));
    item->setToolTip(0, item->text(0));
    return item;
  }

 private:
  QTreeWidget* fTree;
};

}  // namespace

TCustomBrevia* BVReportOf(const TBVPrinter* printer) {
  return printer ? dynamic_cast<TCustomBrevia*>(printer->Report()) : nullptr;
}

void RegisterHyperlinkSource(TBVHyperlinkSourceRecord record) { HyperlinkSources().push_back(std::move(record)); }

void DrawPagePicture(const TMetafile* picture, TCanvas& canvas, const TRect& rect, bool alwaysFrame) {
  // With no picture and alwaysFrame false, nothing is drawn, not even the blank sheet.
  if (!picture && !alwaysFrame) return;
  const int L = rect.Left, T = rect.Top, W = rect.Width(), H = rect.Height(), R = rect.Right, B = rect.Bottom;
  canvas.Brush().SetColor(clWhite);
  canvas.Brush().SetStyle(bsSolid);
  canvas.Pen().SetColor(clWhite);
  canvas.Pen().SetStyle(psSolid);
  canvas.Pen().SetWidth(1);
  // The white sheet stops short of the right and bottom edges to leave room for the shadow.
  // Example: a 100-pixel-wide rect at x 0 has its border at x 0 and 97, and the shadow fills from
  // 98 to 100.
  canvas.Rectangle(L + 1, T + 1, L + W - 3, T + H - 3);
  // Damage is told by whoever loaded the page; the screen shows what plays.
  if (picture) picture->Play(canvas, rect);
  canvas.Pen().SetColor(clBlack);
  canvas.Pen().SetStyle(psSolid);
  canvas.Pen().SetWidth(1);
  canvas.MoveTo(L, T);
  canvas.LineTo(L, T + H - 3);
  canvas.LineTo(L + W - 3, T + H - 3);
  canvas.LineTo(L + W - 3, T);
  canvas.LineTo(L, T);
  canvas.Brush().SetColor(clBlack);
  canvas.Brush().SetStyle(bsSolid);
  canvas.Rectangle(L + W - 2, T + 2, R, B);
  canvas.Rectangle(L + 2, T + H - 2, R, B);
}

// ---------------------------------------------------------------------------

TBVPreviewImage::TBVPreviewImage(TBVPreview* preview) : QWidget(preview->viewport()), fPreview(preview) {
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

TBVPreviewImage::~TBVPreviewImage() = default;

void TBVPreviewImage::ShowPage(int n) {
  fPageNumber = n;
  // Everything from the previous page is cleared first, so a failure or a missing printer leaves a
  // blank page with no stale links.
  fPicture.reset();
  fPageError.clear();
  fLinkAreas.clear();
  if (fReportPrinter) {
    try {
      fPicture = fReportPrinter->GetPage(n);
      // Checked once here rather than at every paint; the page still shows
      // what of it plays.
      if (fPicture) {
        const std::string damage = fPicture->Damage();
        if (!damage.empty()) fPageError = PageDamageMessage(n, damage);
        // The picture's pixels are those of the page at zoom 100.
        for (TBVPageLink& link : ReadPageMarks(fPicture->Bytes(), false).Links)
          fLinkAreas.push_back({link.Area, std::move(link.URL)});
      }
    } catch (const std::exception& e) {
      // A page that cannot be read stays blank.
      fPicture.reset();
      fPageError = e.what();
    }
  }
  PaintPage();
}

void TBVPreviewImage::PaintPage() { update(); }

void TBVPreviewImage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  TQtCanvas canvas(painter);
  DrawPagePicture(fPicture.get(), canvas, TRect{0, 0, width(), height()}, fDesigning);
}

std::string TBVPreviewImage::LinkAt(int x, int y) const {
  if (fZoom <= 0) return "";
  // Mouse points are in zoomed pixels and link areas in zoom-100 pixels, so the point is scaled
  // back: at zoom 200, x 300 becomes 150.
  const int px = static_cast<int>(std::nearbyint(static_cast<double>(x) / fZoom * 100));
  const int py = static_cast<int>(std::nearbyint(static_cast<double>(y) / fZoom * 100));
  for (const TBVLinkArea& a : fLinkAreas)
    if (px >= a.Area.Left && px < a.Area.Right && py >= a.Area.Top && py < a.Area.Bottom) return a.Link;
  return "";
}

void TBVPreviewImage::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  const std::string link = LinkAt(p.x(), p.y());
  const bool over = !link.empty();
  setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
  // OnHyperlink fires only when the cursor crosses into or out of link areas; moving straight from
  // one link to an adjacent one keeps over true and sends nothing.
  if (over != fOverLink) {
    fOverLink = over;
    fLink = link;
    bool handled = false;
    if (OnHyperlink) OnHyperlink(fReportPrinter, over ? heCursorMoveOver : heCursorMoveAway, over ? link : "", handled);
  }
  if (fPreview->OnMouseMove) fPreview->OnMouseMove(fPreview, event->modifiers(), p.x(), p.y());
}

void TBVPreviewImage::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  const std::string link = LinkAt(p.x(), p.y());
  if (!link.empty()) {
    bool handled = false;
    if (OnHyperlink) OnHyperlink(fReportPrinter, heGoto, link, handled);
    // The default opening runs only when no handler set handled, so a handler can replace it.
    if (!handled) FollowLink(link);
  }
  if (fPreview->OnMouseDown) fPreview->OnMouseDown(fPreview, event->button(), event->modifiers(), p.x(), p.y());
}

void TBVPreviewImage::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (fPreview->OnMouseUp) fPreview->OnMouseUp(fPreview, event->button(), event->modifiers(), p.x(), p.y());
  // OnClick fires only when the button is released inside the image.
  if (rect().contains(p) && fPreview->OnClick) fPreview->OnClick(fPreview);
}

void TBVPreviewImage::mouseDoubleClickEvent(QMouseEvent*) {
  if (fPreview->OnDblClick) fPreview->OnDblClick(fPreview);
}

void TBVPreviewImage::FollowLink(const std::string& link) {
  auto open = [](const std::string& target) { QDesktopServices::openUrl(QUrl::fromUserInput(QString::fromStdString(target))); };
  // An EXT: link opens the rest as an address at once and skips the registered sources.
  if (StartsWithNoCase(link, "EXT:")) {
    open(link.substr(4));
    return;
  }
  // An INT: link has its prefix stripped and never reaches the desktop. A bare link tries the
  // sources first and is opened only when none of them claims it.
  const bool internal = StartsWithNoCase(link, "INT:");
  const std::string target = internal ? link.substr(4) : link;
  for (const TBVHyperlinkSourceRecord& r : HyperlinkSources())
    if (r.Callback && StartsWithNoCase(target, r.Prefix)) {
      r.Callback(target, r.Data);
      return;
    }
  if (!internal) open(link);
}

// ---------------------------------------------------------------------------

TBVPreview::TBVPreview(QWidget* parent) : QAbstractScrollArea(parent) {
  // The image is a plain child of the viewport, so LayoutImage and scrollContentsBy move it by
  // hand as the bars change.
  fImage = new TBVPreviewImage(this);
  fImage->move(0, 0);
  fImage->resize(0, 0);
  // Dragging a scroll bar moves the page at once (tracking).
  horizontalScrollBar()->setTracking(true);
  verticalScrollBar()->setTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  resize(250, 250);
  viewport()->setBackgroundRole(QPalette::Dark);
  viewport()->setAutoFillBackground(true);
}

// Detaching here removes the OnDestroy hook, so a printer that outlives the preview will not call
// back into it.
TBVPreview::~TBVPreview() { SetReportPrinter(nullptr); }

void TBVPreview::ForgetPrinter() {
  fReportPrinter = nullptr;
  fImage->SetReportPrinter(nullptr);
  if (OnPrinterGone) OnPrinterGone();
}

void TBVPreview::SetReportPrinter(TBVPrinter* p) {
  // The old printer is released only from what still points at this preview: its outline nodes and
  // notify target are cleared only if they are ours.
  if (fReportPrinter) {
    TBVPrinter* old = fReportPrinter;
    old->OnDestroy = nullptr;
    if (old->PageList()->Outline().TreeNodes() == fOutlineNodes.get()) old->PageList()->Outline().SetTreeNodes(nullptr);
    if (old->NotifyTarget() == Handle()) {
      old->SetShowingPreview(false);
      old->SetNotifyTarget(0);
    }
  }
  fReportPrinter = p;
  fImage->SetReportPrinter(p);
  if (p) {
    p->SetNotifyTarget(Handle());
    p->SetShowingPreview(true);
    // A printer that goes first leaves us with nothing to show, not a dangling pointer.
    p->OnDestroy = [this](TObject*) { ForgetPrinter(); };
  }
  ShowPageNumber(1);
  // ShowPageNumber returns early when page 1 is already shown or there is no printer, so this
  // reload always runs; with no printer it blanks the image.
  fImage->ShowPage(1);
  // The image's link handler is taken from the preview here, at each printer change.
  fImage->OnHyperlink = OnHyperlink;
  viewport()->update();
  if (p && fOutline) AttachOutline(fOutline);
}

void TBVPreview::ApplyZoom(int z) {
  if (!BVZoomAccepted(z)) return;
  fZoomState = bvZoomOther;
  fZoom = z;
  UpdateImageSize();
}

void TBVPreview::ZoomToFit() {
  // ApplyZoom marks the state as bvZoomOther, so the fit state is set back after it; without that,
  // resizing would stop refitting.
  ApplyZoom(BVZoomToFitValue(fReportPrinter, width(), height()));
  UpdateImageSize();
  fZoomState = bvZoomToFit;
}

void TBVPreview::ZoomToWidth() {
  ApplyZoom(BVZoomToWidthValue(fReportPrinter, width()));
  UpdateImageSize();
  fZoomState = bvZoomToWidth;
}

void TBVPreview::UpdateZoom() {
  if (fZoomState == bvZoomToFit)
    ZoomToFit();
  else if (fZoomState == bvZoomToWidth)
    ZoomToWidth();
  UpdateImageSize();
}

void TBVPreview::UpdateImageSize() {
  fImage->SetZoom(fZoom);
  const TSize size = BVPreviewImageSize(fReportPrinter, fZoom);
  fImage->resize(size.cx, size.cy);
  fImageLeft = BVCentredPosition(width(), size.cx);
  fImageTop = BVCentredPosition(height(), size.cy);
  horizontalScrollBar()->setValue(0);
  verticalScrollBar()->setValue(0);
  LayoutImage();
}

void TBVPreview::LayoutImage() {
  const QSize vp = viewport()->size();
  QScrollBar* h = horizontalScrollBar();
  QScrollBar* v = verticalScrollBar();
  // Ranges cover the image plus its offset: a 900-pixel-tall image at top 10 in a 600-pixel
  // viewport scrolls from 0 to 310.
  h->setRange(0, std::max(0, fImageLeft + fImage->width() - vp.width()));
  h->setPageStep(std::max(1, vp.width()));
  v->setRange(0, std::max(0, fImageTop + fImage->height() - vp.height()));
  v->setPageStep(std::max(1, vp.height()));
  fImage->move(fImageLeft - h->value(), fImageTop - v->value());
}

void TBVPreview::ShowPageNumber(int n) {
  if (n == fPageNumber && fImage->HasPage()) return;
  // A number outside 1 to PageTotal, or no printer, leaves the current page in place.
  if (n <= 0 || !fReportPrinter || n > fReportPrinter->PageTotal()) return;
  fImage->ShowPage(n);
  fPageNumber = n;
  horizontalScrollBar()->setValue(0);
  verticalScrollBar()->setValue(0);
}

void TBVPreview::RefreshPage() {
  // Reloads only when the image has no picture yet and the printer now has at least the page being
  // shown.
  if (!fReportPrinter || fImage->HasPage() || fReportPrinter->AvailablePages() < fImage->PageNumber()) return;
  if (TCustomBrevia* report = BVReportOf(fReportPrinter))
    if (report->PrevInitialZoom() == bvZoomToWidth) ZoomToWidth();
  fImage->ShowPage(fImage->PageNumber());
}

void TBVPreview::AttachOutline(QTreeWidget* tree) {
  fOutline = tree;
  if (!fReportPrinter) return;
  fOutlineNodes = tree ? std::make_unique<TTreeWidgetNodes>(tree) : nullptr;
  fReportPrinter->PageList()->Outline().SetTreeNodes(fOutlineNodes.get());
}

void TBVPreview::ShowOutlineTarget(const TBVOutlineTarget& target) {
  if (target.PageNumber <= 0) return;
  ShowPageNumber(target.PageNumber);
  // If the page could not be shown, the scroll position is left alone.
  if (fPageNumber != target.PageNumber) return;
  // The target's Top is in zoom-100 pixels; at zoom 150, a Top of 200 scrolls to the image's
  // offset plus 300.
  SetVertPosition(fImageTop + static_cast<int>(std::lround(static_cast<double>(target.Top) * fZoom / 100)));
}

bool TBVPreview::ShowOutlineNode(TBVOutlineNode node) {
  if (!fReportPrinter) return false;
  const TBVOutlineTarget target = fReportPrinter->PageList()->Outline().Find(node);
  ShowOutlineTarget(target);
  // True only when the node has a page and that page is now shown.
  return target.PageNumber > 0 && fPageNumber == target.PageNumber;
}

int TBVPreview::HorzPosition() const { return horizontalScrollBar()->value(); }
void TBVPreview::SetHorzPosition(int v) { horizontalScrollBar()->setValue(v); }
int TBVPreview::VertPosition() const { return verticalScrollBar()->value(); }
void TBVPreview::SetVertPosition(int v) { verticalScrollBar()->setValue(v); }
// The image's full height plus its top offset, not the scroll bar's maximum.
int TBVPreview::VertRange() const { return fImageTop + fImage->height(); }

int TBVPreview::VertIncrement() const { return verticalScrollBar()->singleStep(); }

void TBVPreview::SetScrollIncrements(int horz, int vert) {
  horizontalScrollBar()->setSingleStep(horz);
  verticalScrollBar()->setSingleStep(vert);
}

void TBVPreview::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_BVPAGEAVAILABLE:
      // WParam carries the page number; the current page is refreshed before the owner's handler
      // runs.
      if (static_cast<int>(m.WParam) == fPageNumber) RefreshPage();
      if (OnPageAvailable) OnPageAvailable(this, static_cast<int>(m.WParam));
      break;
    case WM_BVPROGRESS:
      if (OnProgressUpdate) OnProgressUpdate(this, static_cast<int>(m.WParam));
      break;
    default:
      break;
  }
}

void TBVPreview::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // Only the fit and width states recompute the zoom; every state still gets the image re-laid out
  // and scrolled back to the top left.
  UpdateZoom();
}

void TBVPreview::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  UpdateZoom();
}

// The deltas are ignored, and the image is placed from the bars' current values, as LayoutImage
// does.
void TBVPreview::scrollContentsBy(int, int) { fImage->move(fImageLeft - HorzPosition(), fImageTop - VertPosition()); }

bool TBVPreview::viewportEvent(QEvent* event) {
  // The viewport's own size changes when a scroll bar comes or goes.
  if (event->type() == QEvent::Resize) LayoutImage();
  return QAbstractScrollArea::viewportEvent(event);
}
