#pragma once
// The preview control: TBVPreview, a scrolling box that shows one stored
// page of a report printer at a zoom, and TBVPreviewImage, the widget inside
// it that paints the page. The page comes from the printer's page store on
// demand; nothing here re-runs the report to paint.
//
// Also here: DrawPagePicture, which the thumbnails reuse, and the standard
// preview interface through which the report printer opens its window.

#include <QAbstractScrollArea>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <brevia/core/previewsettings.h>
#include <brevia/output/printer.h>
#include <brevia/app/messages.h>
#include <brevia/metafile/metafile.h>

class QTreeWidget;
class TBVPreview;
class TCustomBrevia;

enum TBVHyperlinkEventType : uint8_t { heCursorMoveOver, heCursorMoveAway, heGoto, heGotoNewWindow };

using TBVPageAvailableEvent = std::function<void(TObject* Sender, int PageNum)>;
using TBVProgressUpdateEvent = std::function<void(TObject* Sender, int Progress)>;
using TBVPreviewHyperlinkEvent =
    std::function<void(TObject* Sender, TBVHyperlinkEventType EventType, const std::string& Link, bool& Handled)>;
using TBVMouseEvent = std::function<void(TObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X,
                                         int Y)>;
using TBVMouseMoveEvent = std::function<void(TObject* Sender, Qt::KeyboardModifiers Shift, int X, int Y)>;

// The report object a printer was made for, or null.
TCustomBrevia* BVReportOf(const TBVPrinter* printer);

// Draws a page picture (or nothing) with its paper outline and 2-pixel
// shadow into `rect`; without a picture only when `alwaysFrame`.
void DrawPagePicture(const TMetafile* picture, TCanvas& canvas, const TRect& rect, bool alwaysFrame);

// Handlers for links that begin "INT:", looked up by prefix.
struct TBVHyperlinkSourceRecord {
  std::string Prefix;
  std::function<void(const std::string& link, void* data)> Callback;
  void* Data = nullptr;
};
void RegisterHyperlinkSource(TBVHyperlinkSourceRecord record);

// A link area of a page: a rectangle in pixels at zoom 100.
struct TBVLinkArea {
  TRect Area;
  std::string Link;
};

class TBVPreviewImage : public QWidget, public TObject {
 public:
  explicit TBVPreviewImage(TBVPreview* preview);
  ~TBVPreviewImage() override;

  TBVPrinter* ReportPrinter() const { return fReportPrinter; }
  void SetReportPrinter(TBVPrinter* p) { fReportPrinter = p; }
  int PageNumber() const { return fPageNumber; }
  int Zoom() const { return fZoom; }
  void SetZoom(int z) { fZoom = z; }
  const TMetafile* Picture() const { return fPicture.get(); }
  bool HasPage() const { return fPicture != nullptr; }
  // Loads page n from the printer (no picture when it is not stored yet) and repaints.
  void ShowPage(int n);
  // Why the page shown cannot be shown whole, naming the page and the
  // damaged record or offset; "" when it can.
  const std::string& PageError() const { return fPageError; }
  void PaintPage();
  // The link under a point of the image (pixels at the current zoom), or "".
  std::string LinkAt(int x, int y) const;
  std::vector<TBVLinkArea>& LinkAreas() { return fLinkAreas; }
  bool OverLink() const { return fOverLink; }
  // Draws the frame without a picture too (the design surface's look).
  void SetDesigning(bool v) { fDesigning = v; }
  // Marks where a searched text shows on each page shown ("" marks
  // nothing); the areas are in pixels at zoom 100, and the current hit's
  // mark is the stronger one (-1: none).
  void SetSearch(const std::string& text, bool matchCase);
  const std::vector<TRect>& SearchAreas() const { return fSearchAreas; }
  int CurrentHit() const { return fCurrentHit; }
  void SetCurrentHit(int index);

  TBVPreviewHyperlinkEvent OnHyperlink;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void FollowLink(const std::string& link);

  TBVPreview* fPreview;
  TBVPrinter* fReportPrinter = nullptr;
  int fPageNumber = 1;
  int fZoom = 100;
  std::unique_ptr<TMetafile> fPicture;
  std::string fPageError;
  std::vector<TBVLinkArea> fLinkAreas;
  std::string fLink;
  bool fOverLink = false;
  bool fDesigning = false;
  std::string fSearchText;
  bool fSearchMatchCase = false;
  std::vector<TRect> fSearchAreas;
  int fCurrentHit = -1;
};

class TBVPreview : public QAbstractScrollArea, public TMessageTarget, public TObject {
 public:
  explicit TBVPreview(QWidget* parent = nullptr);
  ~TBVPreview() override;

  TBVPrinter* ReportPrinter() const { return fReportPrinter; }
  // Attaches a printer (null detaches) and shows its page 1.
  void SetReportPrinter(TBVPrinter* p);
  int Zoom() const { return fZoom; }
  // Same as ApplyZoom.
  void SetZoom(int z) { ApplyZoom(z); }
  TBVZoomState ZoomState() const { return fZoomState; }
  int PageNumber() const { return fPageNumber; }
  void SetPageNumber(int n) { ShowPageNumber(n); }
  TBVPreviewImage* Image() const { return fImage; }
  QTreeWidget* Outline() const { return fOutline; }

  // Ignored unless 2 <= z <= 2000.
  void ApplyZoom(int z);
  void ZoomToFit();
  void ZoomToWidth();
  void UpdateZoom();
  void UpdateImageSize();
  void ShowPageNumber(int n);
  void AttachOutline(QTreeWidget* tree);
  // Shows the heading's page, scrolled so that the heading is at the top
  // (as far as the page allows).
  void ShowOutlineTarget(const TBVOutlineTarget& target);
  // The same for a node of the attached tree; false when it is no heading.
  bool ShowOutlineNode(TBVOutlineNode node);

  // The image's place at scroll position 0, and the scroll positions.
  int ImageLeft() const { return fImageLeft; }
  int ImageTop() const { return fImageTop; }
  int HorzPosition() const;
  void SetHorzPosition(int v);
  int VertPosition() const;
  void SetVertPosition(int v);
  // Extent of the content, the scroll bar's range.
  int VertRange() const;
  void SetScrollIncrements(int horz, int vert);
  int VertIncrement() const;

  void Dispatch(TMessage& Message) override;

  TBVPageAvailableEvent OnPageAvailable;
  TBVProgressUpdateEvent OnProgressUpdate;
  TBVPreviewHyperlinkEvent OnHyperlink;
  // Mouse use on the page reaches these.
  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TBVMouseEvent OnMouseDown;
  TBVMouseEvent OnMouseUp;
  TBVMouseMoveEvent OnMouseMove;
  // The searched text marked on the pages (see TBVPreviewImage::SetSearch).
  void SetSearch(const std::string& text, bool matchCase) { fImage->SetSearch(text, matchCase); }
  const std::vector<TRect>& SearchAreas() const { return fImage->SearchAreas(); }
  int CurrentHit() const { return fImage->CurrentHit(); }
  // Marks hit `index` of the page shown as the current one and scrolls it
  // into view; false when the page has no such hit.
  bool ShowSearchHit(int index);
  // Where an area of the page (pixels at zoom 100) stands in the viewport.
  QRect AreaInViewport(const TRect& area) const;
  // The printer shown was freed; the control now shows nothing.
  std::function<void()> OnPrinterGone;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent* event) override;

 private:
  void RefreshPage();
  void LayoutImage();
  void ForgetPrinter();

  TBVPrinter* fReportPrinter = nullptr;
  TBVPreviewImage* fImage;
  QTreeWidget* fOutline = nullptr;
  std::unique_ptr<TBVOutlineTreeNodes> fOutlineNodes;
  int fZoom = 100;
  TBVZoomState fZoomState = bvZoomOther;
  int fPageNumber = 1;
  int fImageLeft = 0;
  int fImageTop = 0;
};

// Opens the standard preview window for a printer.
class TBVStandardPreviewInterface : public TBVPreviewInterface {
 public:
  // Shows the window without waiting and returns it.
  TObject* Show(TBVPrinter& printer) override;
  // Shows the window modally; returns it once it has closed (null then, as it freed itself).
  TObject* ShowModal(TBVPrinter& printer);
};

// Makes the standard preview window and the progress window the ones the
// report printer opens, and registers the PDF and PNG export filters. Call
// once at start-up, after the Qt application exists.
void RegisterBreviaPreview();
