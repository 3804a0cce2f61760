#pragma once
// Page pictures: TMetafile holds one EMF picture, TMetafileCanvas records
// drawing into one. The player (emfplayer.h) draws a picture on any canvas.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <brevia/graphics/graphics.h>
#include <brevia/sysutils/errors.h>

// A damaged or unreadable picture; the message names the record and byte offset.
class EMetafileError : public Exception {
 public:
  using Exception::Exception;
};

// The record table and its reader and writer stay inside the library.
struct TEmfHeader;
class TEmrWriter;

class TMetafile : public TGraphic {
 public:
  TMetafile() = default;
  // Size in pixels at 96 ppi: the page a recording canvas draws on.
  int Width() const override { return fWidth; }
  void SetWidth(int v) { fWidth = v < 0 ? 0 : v; }
  int Height() const override { return fHeight; }
  void SetHeight(int v) { fHeight = v < 0 ? 0 : v; }
  // The paper the picture stands for, in 0.01 mm: its frame. 0 when it has
  // none of its own: a recording then frames its pixel size at 96 ppi, which
  // is off by a fraction of a pixel from any real paper (A4 is 793.7 pixels).
  int MMWidth() const { return fMMWidth; }
  void SetMMWidth(int v) { fMMWidth = v < 0 ? 0 : v; }
  int MMHeight() const { return fMMHeight; }
  void SetMMHeight(int v) { fMMHeight = v < 0 ? 0 : v; }
  bool Empty() const { return fBytes.empty(); }
  void Clear();

  // The whole picture, header first, as the format stores it.
  const std::vector<uint8_t>& Bytes() const { return fBytes; }
  // Takes a picture; checks its header and every record's size first and
  // throws EMetafileError (naming the fault) without changing this picture.
  void SetBytes(std::vector<uint8_t> bytes);
  void SaveToStream(std::ostream& out) const;
  // Reads exactly one picture (its length comes from the header) from the
  // stream's position; EMetafileError when it is not one or is cut short.
  void LoadFromStream(std::istream& in);
  TEmfHeader Header() const;

  // Plays the picture stretched into `dest`; the canvas's own state is as
  // before afterwards. A damaged picture is drawn as far as it plays, then
  // raises EMetafileError naming the first damaged record. Records the player
  // does not know are skipped quietly.
  void Draw(TCanvas& canvas, const TRect& dest) const override;
  // The same, drawing what it can of a damaged picture; returns "" or the
  // description of the first damage met. For a screen that says so elsewhere.
  std::string Play(TCanvas& canvas, const TRect& dest) const;
  // "" when the picture plays whole, else what Draw would raise; draws nothing.
  std::string Damage() const;

 private:
  friend class TMetafileCanvas;
  std::vector<uint8_t> fBytes;
  int fWidth = 0;
  int fHeight = 0;
  int fMMWidth = 0;
  int fMMHeight = 0;
};

// A canvas that records EMF into a metafile at 96 ppi. The picture is handed
// to the metafile when the canvas is destroyed (or Finish is called).
class TMetafileCanvas : public TCanvas {
 public:
  explicit TMetafileCanvas(TMetafile& target);
  ~TMetafileCanvas() override;
  // Completes the picture (EOF record, header) and hands it over; later drawing is ignored.
  void Finish();
  // A comment record (EMR_GDICOMMENT) holding `data`; every player skips it.
  void Comment(const std::vector<uint8_t>& data);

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
  // A path bracket holding the figures, with the fill mode `rule` set
  // for what follows it (which sets it back to ALTERNATE afterwards).
  bool PutPath(const std::vector<TPathFigure>& path, TFillRule rule);
  struct TSelection {
    uint32_t Font = 0, Pen = 0, Brush = 0;  // object slots, 0 = none of ours
  };
  // Starts a record; it is complete when the writer goes.
  TEmrWriter Record(uint32_t type);
  void SelectObject(uint32_t handle);
  void PutFont(const TFont& font);
  void PutPen(const TPen& pen);
  void PutBrush(const TBrush& brush);
  void PutBox(uint32_t type, const TRect& box);
  uint32_t NewSlot();
  void Select(uint32_t& current, uint32_t slot);
  void Release(uint32_t slot);
  bool InUse(uint32_t slot) const;
  void AddBounds(double l, double t, double r, double b);
  void PutPolyRecord(uint32_t type16, uint32_t type32, const std::vector<TPoint>& pts);
  void PutStretchDIBits(const TRect& dest, int w, int h, uint16_t bitCount, uint32_t compression, uint32_t bitsSize,
                        const std::function<void()>& putBits);

  TMetafile* fTarget;
  std::vector<uint8_t> fData;
  uint32_t fRecords = 0;
  std::vector<bool> fSlots;  // slot i in use; slot 0 is the picture itself
  uint32_t fMaxSlot = 0;
  TSelection fSel;
  std::vector<TSelection> fSavedSel;
  std::unique_ptr<TFont> fSelFont;
  std::unique_ptr<TPen> fSelPen;
  std::unique_ptr<TBrush> fSelBrush;
  bool fHaveBounds = false;
  double fBL = 0, fBT = 0, fBR = 0, fBB = 0;
  bool fFinished = false;
};

// A text run of a picture with the state in force when it was drawn.
struct TEmfTextRun {
  size_t RecordIndex = 0;
  uint32_t Type = 0;        // the text record's type (EMR_EXTTEXTOUTW or A)
  TPoint Reference;
  std::string Text;
  uint32_t TextAlign = 0;   // TA_* in force
  std::string FontName;     // face name of the font in force ("" for a stock font)
  int FontHeight = 0;
};
// Text runs in drawing order; text records that do not decode are left out.
// Throws EMetafileError on structural damage.
std::vector<TEmfTextRun> ExtractTextRuns(const std::vector<uint8_t>& emf);

// True when one text record of the picture holds `text` (whole characters,
// upper-cased on both sides unless matchCase); an empty text matches nothing.
// Throws EMetafileError on structural damage. Safe from any number of threads.
bool EmfContainsText(const std::vector<uint8_t>& emf, const std::string& text, bool matchCase);

// The data of the picture's comment records, in order; a structural damage
// ends the list there rather than failing: comments only ever add to a page.
std::vector<std::vector<uint8_t>> ExtractComments(std::span<const uint8_t> emf);

// Every record of a picture described on one line each, fields by name:
// "EMR_RECTANGLE 24 rclBox=(10,10)-(100,50)". Throws EMetafileError at the
// first structural damage.
std::vector<std::string> DescribeRecords(const std::vector<uint8_t>& emf);
