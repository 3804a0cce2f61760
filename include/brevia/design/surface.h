#pragma once
// The design surface: the report itself, painted by the engine in design
// state, with the selection's handles on top. The mouse and keyboard edit
// through the document, so every drag is one step of undo.
#include <QWidget>

#include <functional>

class TBVDesignDocument;

// What the data panel drags onto the surface: "DataSet.FIELD".
inline constexpr const char* kBVFieldMime = "application/x-brevia-field";
// What the palette drags: a printable class name.
inline constexpr const char* kBVClassMime = "application/x-brevia-class";
class QMimeData;
class TControl;
class TBVCustomBand;

class TBVDesignSurface : public QWidget {
 public:
  explicit TBVDesignSurface(TBVDesignDocument& doc, QWidget* parent = nullptr);
  ~TBVDesignSurface() override;

  // Positions snap to multiples of GridSize pixels while dragging, and
  // Ctrl+arrows step by it; the grid then shows as dots on the bands.
  bool SnapToGrid() const { return fSnap; }
  void SetSnapToGrid(bool on) { fSnap = on; }
  int GridSize() const { return fGrid; }
  void SetGridSize(int pixels) { fGrid = pixels > 0 ? pixels : 1; }

  // The report's zoom, 25 to 300 percent.
  int Zoom() const;
  void SetZoom(int percent);

  // The topmost control under a point of the surface (a printable control,
  // else a band), or null.
  TControl* ControlAt(QPoint p) const;
  // Where a control stands on the surface.
  QRect RectOf(const TControl& c) const;
  // The form changed or was read again: take the new size and repaint.
  void Reset();
  // The form changed: repaint, unless a drag in progress repaints the
  // area it touched itself.
  void Changed();

  // The pointer's position over the report, in pixels of the surface.
  std::function<void(QPoint)> OnPointer;
  // A field dropped from the data panel: the band under the drop and where.
  std::function<void(const QString& field, TBVCustomBand& band, QPoint at)> OnFieldDropped;
  // A control class dragged from the palette: a new control there.
  std::function<void(const QString& className, TBVCustomBand& band, QPoint at)> OnClassDropped;
  // A drop at a point of the surface, as a drag ends; false when nothing
  // there takes it.
  bool Drop(const QMimeData& data, QPoint p);
  // Ctrl+wheel changed the zoom.
  std::function<void()> OnZoomed;
  // A double-click on a control: its own editor.
  std::function<void(TControl&)> OnDoubleClick;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void wheelEvent(QWheelEvent*) override;
  void dragEnterEvent(QDragEnterEvent*) override;
  void dropEvent(QDropEvent*) override;

 private:
  enum class TMode { None, Move, Resize, BandEdge, Rubber };
  // Handles of the one selected printable control, clockwise from top left.
  int HandleAt(QPoint p) const;
  QRect HandleRect(const QRect& r, int handle) const;
  TBVCustomBand* BandEdgeAt(QPoint p) const;
  int Snap(int v) const { return fSnap ? (v + (v >= 0 ? fGrid / 2 : -fGrid / 2)) / fGrid * fGrid : v; }
  void UpdateCursor(QPoint p);
  // The selection's rectangles with their handles.
  QRect SelectionArea() const;
  // Runs a change of the selection's bounds, repainting what it touched.
  void ChangeTouching(const std::function<void()>& change);

  TBVDesignDocument& fDoc;
  bool fDamageOnly = false;
  bool fSnap = false;
  int fGrid = 8;
  TMode fMode = TMode::None;
  QPoint fPress, fLast;
  int fHandle = -1;
  TBVCustomBand* fEdgeBand = nullptr;
  QRect fStartRect, fRubber;
};
