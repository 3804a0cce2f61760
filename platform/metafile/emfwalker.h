#pragma once
// Walks the records of a picture keeping the drawing state a device would:
// mapping, transforms, modes and colours, the objects made and selected,
// saved states, the current position and the clip. The player and every
// reader of pages walk through it, so all of them see one state.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/metafile/emfrecords.h"
#include <brevia/metafile/metafile.h>

struct TEmfPen {
  TPenStyle Style = psSolid;
  int Width = 0;  // 0: one device pixel
  TColor Color = clBlack;
  bool operator==(const TEmfPen&) const = default;
};
struct TEmfBrush {
  TBrushStyle Style = bsSolid;
  TColor Color = clWhite;
  bool operator==(const TEmfBrush&) const = default;
};
struct TEmfFont {
  std::string Name = "System";
  int Height = -16;
  TFontStyles Style = 0;
  TFontCharset Charset = DEFAULT_CHARSET;
  int Escapement = 0;  // tenths of a degree, anticlockwise on the page
  bool Stock = true;  // a stock font, not one the picture made
  bool operator==(const TEmfFont&) const = default;
};

struct TEmfObject {
  enum TKind { kNone, kPen, kBrush, kFont } Kind = kNone;
  TEmfPen Pen;
  TEmfBrush Brush;
  TEmfFont Font;
};

struct TEmfClip {
  double L, T, R, B;  // reference-device pixels
  bool operator==(const TEmfClip&) const = default;
};

// Paths and path clips are kept as a device keeps them, mapped when they
// were drawn: in reference-device pixels times kEmfPathScale.
constexpr int kEmfPathScale = 16;
struct TEmfClipPath {
  std::vector<TPathFigure> Figures;
  TFillRule Rule = frAlternate;
};

// A point of an outline in logical units.
struct TEmfPointD {
  double X = 0, Y = 0;
};
// One figure of what a drawing record outlines.
struct TEmfFigure {
  std::vector<TEmfPointD> Points;
  bool Closed = false;
  bool Continues = false;  // goes on from the current position (the "to" records)
};

// The path being built or last ended, with the texts drawn into it.
struct TEmfPath {
  std::vector<TPathFigure> Figures;  // as TEmfClipPath
  bool FigureOpen = false;           // the last figure takes what continues
  size_t Points = 0;
  struct TText;
  std::vector<std::shared_ptr<const TText>> Texts;
};

// What the device holds between records.
struct TEmfDC {
  int MapMode = 1;
  double WinOrgX = 0, WinOrgY = 0, WinExtX = 1, WinExtY = 1;
  double VpOrgX = 0, VpOrgY = 0, VpExtX = 1, VpExtY = 1;
  TXForm World;
  uint32_t TextAlign = 0;
  int BkMode = OPAQUE;
  TColor BkColor = clWhite;
  TColor TextColor = clBlack;
  TEmfPen Pen;
  TEmfBrush Brush;
  TEmfFont Font;
  TPoint Cur;
  // The clip: a box, narrowed further by paths; ClipSerial names each
  // clip the picture makes, so a player sets it on its canvas once.
  std::optional<TEmfClip> Clip;
  std::vector<std::shared_ptr<const TEmfClipPath>> ClipPaths;
  uint64_t ClipSerial = 0;
  TFillRule PolyFill = frAlternate;
  int Rop2 = 13;               // R2_COPYPEN
  bool ArcClockwise = false;   // SETARCDIRECTION
  uint32_t MiterLimit = 10;
  TPoint BrushOrg;
  uint32_t Layout = 0;         // SETLAYOUT: LAYOUT_RTL mirrors the picture
  uint32_t StretchMode = 1;
};
struct TEmfPath::TText {
  TEmfRecord Record;
  TEmfDC DC;
};

class TEmfWalker {
 public:
  TEmfWalker(const uint8_t* data, size_t size) : fData(data), fSize(size) {}
  virtual ~TEmfWalker() = default;

  // Reads the header, then gives every record in order to the state and to
  // OnRecord. Returns the first damage met ("" for none).
  std::string Walk();
  // The record chain itself broke (or the header is not one): nothing after
  // the break was read. Damage inside a record leaves this empty.
  const std::string& ChainDamage() const { return fChainDamage; }

 protected:
  // The header was read; false stops the walk before the first record.
  virtual bool OnHeader() { return true; }
  // A record the table lists that is not a state record: the drawing.
  virtual void OnRecord(const TEmfRecord& rec, TEmfReader& r) = 0;

  // Keeps the first damage, named by record, type and offset.
  void Note(const TEmfRecord& rec, const std::string& what);
  const TEmfHeader& Header() const { return fHeader; }
  TEmfDC& DC() { return fDC; }
  const TEmfDC& DC() const { return fDC; }
  // Logical units to reference-device pixels, by the mapping mode, window and viewport.
  TXForm Mapping() const;
  // The outline a drawing record stands for, in logical units; false with
  // what is wrong when its fields do not fit it. Shapes drawn as shapes
  // (rectangles, ellipses) come out as polygons here.
  bool Outline(const TEmfRecord& rec, TEmfReader& r, std::vector<TEmfFigure>& out, std::string& why) const;
  // The path the last bracket made (and clears it): for the fills and strokes.
  TEmfPath TakePath();
  // Logical units to path units (see kEmfPathScale), in force now.
  TXForm PathMapping() const;
  // A rectangle well around everything the picture shows, in path units.
  std::vector<TPoint> AroundPicture() const;

 private:
  using THandler = void (TEmfWalker::*)(const TEmfRecord&, TEmfReader&);
  using THandlers = std::array<THandler, kEmrMaxType + 1>;
  static const THandlers& Handlers();
  void Record(const TEmfRecord& rec);
  void MoveCurrent(const TEmfRecord& rec, TEmfReader& r);
  TEmfObject* Object(const TEmfRecord& rec, uint32_t ih);
  void SetClipFromLogical(const TRect& r);

  void OnEof(const TEmfRecord&, TEmfReader&);
  void OnSetMapMode(const TEmfRecord&, TEmfReader& r);
  void OnSetExtent(const TEmfRecord& rec, TEmfReader& r);
  void OnSetOrigin(const TEmfRecord& rec, TEmfReader& r);
  void OnScaleExtent(const TEmfRecord& rec, TEmfReader& r);
  void OnTransform(const TEmfRecord& rec, TEmfReader& r);
  void OnSetTextAlign(const TEmfRecord&, TEmfReader& r);
  void OnSetBkMode(const TEmfRecord&, TEmfReader& r);
  void OnSetColor(const TEmfRecord& rec, TEmfReader& r);
  void OnMoveTo(const TEmfRecord&, TEmfReader& r);
  void OnSaveDC(const TEmfRecord& rec, TEmfReader&);
  void OnRestoreDC(const TEmfRecord& rec, TEmfReader& r);
  void OnCreatePen(const TEmfRecord& rec, TEmfReader& r);
  void OnExtCreatePen(const TEmfRecord& rec, TEmfReader& r);
  void OnCreateBrush(const TEmfRecord& rec, TEmfReader& r);
  void OnCreatePatternBrush(const TEmfRecord& rec, TEmfReader& r);
  void OnCreateFont(const TEmfRecord& rec, TEmfReader& r);
  void OnSelectObject(const TEmfRecord&, TEmfReader& r);
  void OnDeleteObject(const TEmfRecord&, TEmfReader& r);
  void OnIntersectClip(const TEmfRecord& rec, TEmfReader& r);
  void OnSelectClipRegion(const TEmfRecord& rec, TEmfReader& r);
  void OnExcludeClip(const TEmfRecord& rec, TEmfReader& r);
  void OnOffsetClip(const TEmfRecord& rec, TEmfReader& r);
  void OnSetMode(const TEmfRecord& rec, TEmfReader& r);
  void OnPathBracket(const TEmfRecord& rec, TEmfReader& r);
  void OnSelectClipPath(const TEmfRecord& rec, TEmfReader& r);
  void OnNothing(const TEmfRecord&, TEmfReader&) {}
  // A drawing record inside a path bracket adds its outline to the path.
  void AddToPath(const TEmfRecord& rec, TEmfReader& r);
  void ClipChanged() { fDC.ClipSerial = ++fClipSerials; }
  // Extents as the device keeps them in MM_ISOTROPIC: the viewport shrunk to the window's aspect.
  void FixIsotropic();

  const uint8_t* fData;
  size_t fSize;
  TEmfHeader fHeader;
  TEmfDC fDC;
  std::vector<TEmfDC> fSaved;
  std::vector<TEmfObject> fObjects;
  TEmfPath fPath;
  bool fInPath = false;
  uint64_t fClipSerials = 0;
  std::string fDamage;
  std::string fChainDamage;
  bool fEnd = false;
};

// GDI's coordinate space is 28 bits wide; anything beyond is damage, and
// keeping to it leaves every canvas room for arithmetic without overflow.
constexpr int32_t kEmfMaxCoord = (1 << 27) - 1;
inline bool EmfInSpace(int64_t v) { return v >= -kEmfMaxCoord && v <= kEmfMaxCoord; }
inline bool EmfInSpace(const TRect& r) {
  return EmfInSpace(r.Left) && EmfInSpace(r.Top) && EmfInSpace(r.Right) && EmfInSpace(r.Bottom);
}
inline bool EmfInSpace(const std::vector<TPoint>& pts) {
  for (const TPoint& p : pts)
    if (!EmfInSpace(p.X) || !EmfInSpace(p.Y)) return false;
  return true;
}

// `count` points (PointL or PointS) from `off`; false when they run past the record.
bool ReadPoints(TEmfReader& r, size_t off, uint32_t count, TEmrKind kind, std::vector<TPoint>& pts);


