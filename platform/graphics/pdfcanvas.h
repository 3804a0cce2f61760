#pragma once
// PDF output on cairo's PDF surface: real text (fonts subset and embedded,
// selectable), drawn with the very font files Qt measures with.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <brevia/classes/stream.h>
#include <brevia/graphics/graphics.h>
#include <brevia/sysutils/errors.h>

class QString;
typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

// Fonts, cairo faces and glyphs looked up once for every page of a document.
class TCairoFonts;

// A canvas over a cairo context. Canvas units are pixels at `pixelsPerInch`
// of the cairo user space given at construction. Canvases of one document
// share `fonts` (null: the canvas keeps its own). On a `blankPage` white
// fills over paper nothing has touched yet are left out: they show nothing.
class TCairoCanvas : public TCanvas {
 public:
  explicit TCairoCanvas(cairo_t* cr, int pixelsPerInch = ScreenPixelsPerInch,
                        std::shared_ptr<TCairoFonts> fonts = nullptr, bool blankPage = false);
  ~TCairoCanvas() override;
  int PixelsPerInch() const override { return fPixelsPerInch; }
  void SetPixelsPerInch(int ppi) override { fPixelsPerInch = ppi; }

 protected:
  void UpdateState(const TCanvasState& state, uint32_t changed) override;
  void DoTextOut(int x, int y, uint32_t options, const TRect* rect, const std::string& text) override;
  void DoRectangle(int l, int t, int r, int b) override;
  void DoFillRect(const TRect& r) override;
  void DoEllipse(int l, int t, int r, int b) override;
  void DoRoundRect(int l, int t, int r, int b, int cw, int ch) override;
  void DoLineTo(int x0, int y0, int x1, int y1) override;
  void DoPolyline(const std::vector<TPoint>& pts) override;
  void DoPolygon(const std::vector<TPoint>& pts) override;
  void DoDrawPath(const std::vector<TPathFigure>& path, TFillRule rule, bool fill, bool stroke) override;
  void DoDrawImage(const TRect& dest, const QImage& image) override;
  void DoDrawCodedImage(const TRect& dest, const QImage& image, const TCodedImage& coded) override;
  void DoIntersectClipRect(const TRect& r) override;
  void DoIntersectClipPath(const std::vector<TPathFigure>& path, TFillRule rule) override;
  void DoRemoveClip() override;
  void DoSaveDC() override;
  void DoRestoreDC(int relative) override;

 private:
  struct TState;
  struct TPainted;
  bool FastGlyphs(const QString& s, double left, double baseline);
  void DrawLaidOut(const QString& s, double left, double baseline, bool rtl);
  void Decorate(const TTextPlacement& p);
  double PenWidth() const;
  void SetColor(TColor c);
  bool FillShows(double l, double t, double r, double b, TColor c);
  void FillPath(TColor c);
  void FillBox(double x, double y, double w, double h, TColor c);
  void ShowGlyphs();
  void FillBrush();
  void StrokePen(bool line);
  void MarkPainted(double l, double t, double r, double b);
  bool BeyondReach(double l, double t, double r, double b) const;
  // Builds the figures as cairo's current path; false (and no path) when they reach beyond.
  bool BuildPath(const std::vector<TPathFigure>& path, TFillRule rule, bool closeAll);
  bool Legible(double size) const;
  cairo_t* fCr;
  int fPixelsPerInch;
  int fSaves = 0;
  // A transform cairo cannot invert would put its context in error for good,
  // losing every page after it; it is kept out, and nothing is drawn under
  // it. The flag goes with the saved states.
  bool fSingular = false;
  std::vector<bool> fSingularSaved;
  std::unique_ptr<TState> fState;
  std::shared_ptr<TCairoFonts> fFonts;
  std::unique_ptr<TPainted> fPainted;  // null: the page may hold anything
};

// A page of a PDF: the paper in points, and the extent in pixels at 96 ppi
// its canvas spans across that paper. A picture whose frame is a real paper
// is a fraction of a pixel off its whole pixel size; the canvas takes up that
// fraction, so the picture lands at true scale.
struct TPdfPageSize {
  int Width = 0, Height = 0;  // canvas pixels
  double WidthPt = 0, HeightPt = 0;
  // The paper of exactly `width` x `height` pixels at 96 ppi.
  static TPdfPageSize Pixels(int width, int height) { return {width, height, width * 0.75, height * 0.75}; }
};

// Owners of cairo's reference-counted objects.
struct TCairoContextRelease {
  void operator()(cairo_t* cr) const;
};
struct TCairoSurfaceRelease {
  void operator()(cairo_surface_t* s) const;
};
using TCairoContext = std::unique_ptr<cairo_t, TCairoContextRelease>;
using TCairoSurface = std::unique_ptr<cairo_surface_t, TCairoSurfaceRelease>;

// A PDF file being written, page by page.
class TPdfDocument {
 public:
  // Failures throw EGraphicsError naming the file (`shownName` in messages when given: the file the user
  // knows, when this one is written beside it).
  TPdfDocument(const std::string& fileName, const TPdfPageSize& page, const std::string& shownName = "");
  // A page of pageWidth x pageHeight pixels at 96 ppi.
  TPdfDocument(const std::string& fileName, int pageWidth, int pageHeight, const std::string& shownName = "")
      : TPdfDocument(fileName, TPdfPageSize::Pixels(pageWidth, pageHeight), shownName) {}
  ~TPdfDocument();
  // The canvas of the current page (the first page exists from the start).
  TCanvas& Canvas() { return *fCanvas; }
  // For what no canvas draws: link annotations and the outline.
  cairo_t* Context() const { return fCr.get(); }
  cairo_surface_t* Surface() const { return fSurface.get(); }
  void NewPage(const TPdfPageSize& page);
  void NewPage(int pageWidth, int pageHeight) { NewPage(TPdfPageSize::Pixels(pageWidth, pageHeight)); }
  // Writes the file out; throws when cairo reports an error, EWriteError
  // when the file could not take the bytes.
  void Finish();

 private:
  void StartCanvas(const TPdfPageSize& page);
  friend struct TPdfOutput;
  // Takes bytes from cairo; false once the file took no more.
  bool Accept(const unsigned char* data, unsigned int length);
  void PassOn();
  std::string fFileName;
  std::unique_ptr<TStream> fOut;
  std::vector<uint8_t> fPending;  // cairo writes in small pieces; the file gets blocks
  std::string fWriteError;        // why the file took no more, once it did not
  std::shared_ptr<TCairoFonts> fFonts;
  // The context goes before its surface, and the surface (which may still
  // write) before the stream members above it.
  TCairoSurface fSurface;
  TCairoContext fCr;
  std::unique_ptr<TCairoCanvas> fCanvas;
  bool fFinished = false;
};
