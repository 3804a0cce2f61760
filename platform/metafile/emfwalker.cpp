/*
 * Replays an enhanced metafile record by record, keeping the state a GDI device context holds:
 * mapping mode, extents and origins, world transform, selected pen, brush and font, colours, clip
 * rectangle and clip paths, a stack of saved states, and an open path. Walk reads the header and
 * then enumerates the records. Record sends each one to a handler from a static table keyed by
 * record type, or into the open path, or to the virtual OnRecord for drawing records. Outline
 * turns shape records into figures in logical units, and AddToPath and the clip handlers map those
 * through world transform, mapping and kEmfPathScale into integer path points. Only the first
 * damage message is kept, and ExtractTextRuns runs a subclass that collects text records.
 */
#include "platform/metafile/emfwalker.h"

#include <algorithm>
#include <cmath>

namespace {

// Depth limit for the EMR_SAVEDC stack; past it OnSaveDC notes damage and saves nothing.
constexpr size_t kMaxSavedStates = 1024;
// Every drawing sets each path clip on the canvas again: beyond a few dozen
// (only a damaged or hostile picture has them) the clip is left wider.
constexpr size_t kMaxClipPaths = 32;
// Region combine modes as EMF stores them (RGN_AND, RGN_OR, RGN_COPY); RGN_DIFF, 4, is handled
// inline in OnSelectClipPath.
constexpr uint32_t kRgnAnd = 1, kRgnOr = 2, kRgnCopy = 5;

// A COLORREF keeps red, green and blue in its low 24 bits; the top byte is dropped.
TColor ColorRef(uint32_t v) { return static_cast<TColor>(v & 0xFFFFFF); }

// The stock pen, brush or font for a GDI stock index, with DC_BRUSH and DC_PEN taken at their
// default white and black; any other index gives nullopt, so selecting it changes nothing.
std::optional<TEmfObject> MakeStockObject(uint32_t index) {
  TEmfObject o;
  switch (index) {
    case WHITE_BRUSH: case DC_BRUSH: o.Kind = TEmfObject::kBrush; o.Brush = {bsSolid, clWhite}; break;
    case LTGRAY_BRUSH: o.Kind = TEmfObject::kBrush; o.Brush = {bsSolid, RGB(0xC0, 0xC0, 0xC0)}; break;
    case GRAY_BRUSH: o.Kind = TEmfObject::kBrush; o.Brush = {bsSolid, RGB(0x80, 0x80, 0x80)}; break;
    case DKGRAY_BRUSH: o.Kind = TEmfObject::kBrush; o.Brush = {bsSolid, RGB(0x40, 0x40, 0x40)}; break;
    case BLACK_BRUSH: o.Kind = TEmfObject::kBrush; o.Brush = {bsSolid, clBlack}; break;
    case NULL_BRUSH: o.Kind = TEmfObject::kBrush; o.Brush = {bsClear, clWhite}; break;
    case WHITE_PEN: o.Kind = TEmfObject::kPen; o.Pen = {psSolid, 0, clWhite}; break;
    case BLACK_PEN: case DC_PEN: o.Kind = TEmfObject::kPen; o.Pen = {psSolid, 0, clBlack}; break;
    case NULL_PEN: o.Kind = TEmfObject::kPen; o.Pen = {psClear, 0, clBlack}; break;
    case OEM_FIXED_FONT: case ANSI_FIXED_FONT: case SYSTEM_FIXED_FONT:
      o.Kind = TEmfObject::kFont; o.Font = {"Courier New", -13, 0, DEFAULT_CHARSET}; break;
    case ANSI_VAR_FONT: case DEFAULT_GUI_FONT:
      o.Kind = TEmfObject::kFont; o.Font = {"MS Sans Serif", -11, 0, DEFAULT_CHARSET}; break;
    case SYSTEM_FONT: case DEVICE_DEFAULT_FONT:
      o.Kind = TEmfObject::kFont; o.Font = {"System", -16, FontStyleBit(fsBold), DEFAULT_CHARSET}; break;
    default: return std::nullopt;
  }
  return o;
}

// Built once: pages select stock pens and brushes all the time.
const TEmfObject* StockObject(uint32_t index) {
  // One slot for each stock index from 0 through DC_PEN, the highest listed here; the lambda runs
  // once, on the first call.
  static const std::vector<std::optional<TEmfObject>> stock = [] {
    std::vector<std::optional<TEmfObject>> v;
    for (uint32_t i = 0; i <= DC_PEN; ++i) v.push_back(MakeStockObject(i));
    return v;
  }();
  // An index past the table, or a slot with no object, gives nullptr.
  return index < stock.size() && stock[index] ? &*stock[index] : nullptr;
}

// LOGBRUSH styles: 1 is the hollow brush, 2 is hatched with hatch 0 to 5 in this table's order,
// and every other style, patterns included, paints solid in the given colour.
TEmfBrush LogBrush(uint32_t style, TColor color, uint32_t hatch) {
  static const TBrushStyle hatches[] = {bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross};
  if (style == 1) return {bsClear, color};
  if (style == 2 && hatch < 6) return {hatches[hatch], color};
  return {bsSolid, color};
}

// The low nibble holds the pen style; 0 to 6 map by number onto TPenStyle, and higher styles such
// as PS_USERSTYLE become solid.
TPenStyle LogPenStyle(uint32_t style) {
  style &= 0xF;
  return style <= 6 ? static_cast<TPenStyle>(style) : psSolid;
}


// Cubic Bezier segments (start, then three points a segment) as points along them.
void FlattenBeziers(const std::vector<TEmfPointD>& in, std::vector<TEmfPointD>& out) {
  // Precondition: `in` is not empty. Each segment starts at the last point already emitted, so
  // segments chain; points left over after the last full triple are dropped.
  out.push_back(in[0]);
  for (size_t i = 1; i + 2 < in.size(); i += 3) {
    const TEmfPointD p0 = out.back(), c1 = in[i], c2 = in[i + 1], p3 = in[i + 2];
    // Sixteen samples a segment: for example, seven input points make two segments and 1 + 32
    // output points.
    for (int k = 1; k <= 16; ++k) {
      const double t = k / 16.0, u = 1 - t;
      out.push_back({u * u * u * p0.X + 3 * u * u * t * c1.X + 3 * u * t * t * c2.X + t * t * t * p3.X,
                     u * u * u * p0.Y + 3 * u * u * t * c1.Y + 3 * u * t * t * c2.Y + t * t * t * p3.Y});
    }
  }
}

// Points along the ellipse in `box` from angle a0 through `sweep` (radians, y down).
void EllipseArc(const TRect& box, double a0, double sweep, std::vector<TEmfPointD>& out) {
  // Computed in double so that Left + Right cannot overflow int; an inverted box gives negative
  // radii, which mirror the arc.
  const double cx = (box.Left + double(box.Right)) / 2, cy = (box.Top + double(box.Bottom)) / 2;
  const double rx = (double(box.Right) - box.Left) / 2, ry = (double(box.Bottom) - box.Top) / 2;
  // 64 steps for a full turn and at least 2: a quarter sweep of pi/2 gives ceil(16) = 16 steps, so
  // 17 points including both ends.
  const int n = std::max(2, static_cast<int>(std::ceil(std::abs(sweep) / (2 * M_PI) * 64)));
  for (int i = 0; i <= n; ++i) {
    const double a = a0 + sweep * i / n;
    out.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
  }
}

TEmfPointD PointD(const TPoint& p) { return {double(p.X), double(p.Y)}; }

}  // namespace

// The bounds check comes before resize, so a huge count from a damaged record fails without
// allocating; false also when the reader went past the record.
bool ReadPoints(TEmfReader& r, size_t off, uint32_t count, TEmrKind kind, std::vector<TPoint>& pts) {
  if (!r.Has(off, count, EmrKindSize(kind))) return false;
  pts.resize(count);
  for (uint32_t i = 0; i < count; ++i) pts[i] = r.PointAt(off, i, kind);
  return r.Ok();
}

// One handler a record kind; records without one are the drawing's (OnRecord).
const TEmfWalker::THandlers& TEmfWalker::Handlers() {
  // Indexed by record type, and value-initialised so types that are not listed hold a null
  // handler; built once, on first use.
  static const THandlers table = [] {
    THandlers t{};
    auto on = [&t](std::initializer_list<TEmrType> types, THandler h) {
      for (TEmrType type : types) t[type] = h;
    };
    on({EMR_EOF}, &TEmfWalker::OnEof);
    on({EMR_SETMAPMODE}, &TEmfWalker::OnSetMapMode);
    on({EMR_SETWINDOWEXTEX, EMR_SETVIEWPORTEXTEX}, &TEmfWalker::OnSetExtent);
    on({EMR_SETWINDOWORGEX, EMR_SETVIEWPORTORGEX}, &TEmfWalker::OnSetOrigin);
    on({EMR_SCALEVIEWPORTEXTEX, EMR_SCALEWINDOWEXTEX}, &TEmfWalker::OnScaleExtent);
    on({EMR_SETWORLDTRANSFORM, EMR_MODIFYWORLDTRANSFORM}, &TEmfWalker::OnTransform);
    on({EMR_SETTEXTALIGN}, &TEmfWalker::OnSetTextAlign);
    on({EMR_SETBKMODE}, &TEmfWalker::OnSetBkMode);
    on({EMR_SETTEXTCOLOR, EMR_SETBKCOLOR}, &TEmfWalker::OnSetColor);
    on({EMR_MOVETOEX}, &TEmfWalker::OnMoveTo);
    on({EMR_SAVEDC}, &TEmfWalker::OnSaveDC);
    on({EMR_RESTOREDC}, &TEmfWalker::OnRestoreDC);
    on({EMR_CREATEPEN}, &TEmfWalker::OnCreatePen);
    on({EMR_EXTCREATEPEN}, &TEmfWalker::OnExtCreatePen);
    on({EMR_CREATEBRUSHINDIRECT}, &TEmfWalker::OnCreateBrush);
    on({EMR_CREATEMONOBRUSH, EMR_CREATEDIBPATTERNBRUSHPT}, &TEmfWalker::OnCreatePatternBrush);
    on({EMR_EXTCREATEFONTINDIRECTW}, &TEmfWalker::OnCreateFont);
    on({EMR_SELECTOBJECT}, &TEmfWalker::OnSelectObject);
    on({EMR_DELETEOBJECT}, &TEmfWalker::OnDeleteObject);
    on({EMR_INTERSECTCLIPRECT}, &TEmfWalker::OnIntersectClip);
    on({EMR_EXTSELECTCLIPRGN}, &TEmfWalker::OnSelectClipRegion);
    on({EMR_EXCLUDECLIPRECT}, &TEmfWalker::OnExcludeClip);
    on({EMR_OFFSETCLIPRGN}, &TEmfWalker::OnOffsetClip);
    // These records only set a value that OnSetMode stores in the device state.
    on({EMR_SETPOLYFILLMODE, EMR_SETROP2, EMR_SETARCDIRECTION, EMR_SETMITERLIMIT, EMR_SETBRUSHORGEX, EMR_SETLAYOUT,
        EMR_SETSTRETCHBLTMODE},
       &TEmfWalker::OnSetMode);
    on({EMR_BEGINPATH, EMR_ENDPATH, EMR_CLOSEFIGURE, EMR_ABORTPATH, EMR_FLATTENPATH, EMR_WIDENPATH},
       &TEmfWalker::OnPathBracket);
    on({EMR_SELECTCLIPPATH}, &TEmfWalker::OnSelectClipPath);
    // Palettes change nothing on a true-colour device.
    on({EMR_SELECTPALETTE, EMR_CREATEPALETTE, EMR_SETPALETTEENTRIES, EMR_RESIZEPALETTE, EMR_REALIZEPALETTE},
       &TEmfWalker::OnNothing);
    return t;
  }();
  return table;
}

// Only the first message is kept, naming the record's index, type and byte offset; later damage is
// ignored.
void TEmfWalker::Note(const TEmfRecord& rec, const std::string& what) {
  if (fDamage.empty())
    fDamage = "EMF damaged: record " + std::to_string(rec.Index) + " (" + EmrName(rec.Type) + ") at byte " +
              std::to_string(rec.Offset) + ": " + what;
}

// Returns the first damage message, or an empty string when none was found. A header that fails to
// read is stored as chain damage and ends the walk before any record.
std::string TEmfWalker::Walk() {
  try {
    fHeader = ReadEmfHeader(fData, fSize);
  } catch (const EMetafileError& e) {
    return fChainDamage = e.what();
  }
  // At least one slot, because index 0 is reserved: Object rejects it.
  fObjects.resize(std::max<size_t>(fHeader.Handles, 1));
  // A short file is noted, but the records that are present are still walked.
  if (fHeader.Bytes > fSize)
    fDamage = "EMF truncated: the header says " + std::to_string(fHeader.Bytes) + " bytes, " +
              std::to_string(fSize) + " are present";
  // OnHeader returning false stops the walk before any record.
  if (!OnHeader()) return fDamage;
  TEmfRecordEnumerator e(fData, fSize);
  TEmfRecord rec;
  while (!fEnd && e.Next(rec)) Record(rec);
  // Enumerator errors are kept apart from fDamage, so a broken chain can still be told apart after
  // an earlier record note has filled fDamage.
  fChainDamage = e.Error();
  if (!fChainDamage.empty() && fDamage.empty()) fDamage = fChainDamage;
  return fDamage;
}

// While a path is open, records whose info says IntoPath go to the path, ahead of their handler or
// OnRecord, so they draw nothing then. Unknown and undersized records never reach a handler.
void TEmfWalker::Record(const TEmfRecord& rec) {
  const TEmrInfo* info = rec.Info;
  if (!info) return;  // unknown: skipped by its size
  if (rec.Size < info->MinSize)
    return Note(rec, "only " + std::to_string(rec.Size) + " bytes, needs " + std::to_string(info->MinSize));
  TEmfReader r = rec.Reader();
  // A listed type is at most kEmrMaxType: within the table.
  const THandler handler = Handlers()[rec.Type];
  if (fInPath && info->IntoPath()) {
    AddToPath(rec, r);
    if (info->MovesCurrent()) MoveCurrent(rec, r);
  } else if (handler) {
    (this->*handler)(rec, r);
  } else {
    OnRecord(rec, r);
    if (info->MovesCurrent()) MoveCurrent(rec, r);
  }
  // Checked after the handler, so an overrun is noted whichever branch read the fields.
  if (!r.Ok()) Note(rec, "fields run past the record's " + std::to_string(rec.Size) + " bytes");
}

// Updates the current position after a "to" record that drew. EMR_ARCTO ends at the last point of
// its arc, rounded by ClampToInt; a failed outline leaves the position as it was.
void TEmfWalker::MoveCurrent(const TEmfRecord& rec, TEmfReader& r) {
  if (rec.Type == EMR_ARCTO) {
    std::vector<TEmfFigure> f;
    std::string why;
    if (Outline(rec, r, f, why) && !f.empty() && !f[0].Points.empty()) {
      const TEmfPointD end = f[0].Points.back();
      fDC.Cur = TPoint{ClampToInt(end.X), ClampToInt(end.Y)};
    }
    return;
  }
  if (rec.Type == EMR_LINETO) {
    fDC.Cur = r.Get(emr_LINETO::ptl);
    return;
  }
  // The "to" records share the layout of EMR_POLYLINETO (or its short form).
  const uint32_t n = r.Get(emr_POLYLINETO::cptl);
  const TEmrKind kind = rec.Info->Points;
  // A zero count, or points that run past the record, leave the current position unchanged.
  if (n > 0 && r.Has(emr_POLYLINETO::apt.Offset, n, EmrKindSize(kind)))
    fDC.Cur = r.PointAt(emr_POLYLINETO::apt.Offset, n - 1, kind);
}

// Slot 0 and indexes past the header's handle count are noted as damage and give nullptr.
TEmfObject* TEmfWalker::Object(const TEmfRecord& rec, uint32_t ih) {
  if (ih == 0 || ih >= fObjects.size()) {
    Note(rec, "object index " + std::to_string(ih) + " outside the picture's " + std::to_string(fObjects.size()) +
                  " handles");
    return nullptr;
  }
  return &fObjects[ih];
}

namespace {

// The reference device: pixels and millimetres across, as the header gives them.
struct TRefDevice {
  double PxX, PxY, MmX, MmY;
};
// A missing device size falls back to 96 pixels, and missing millimetres to 96 pixels an inch; for
// example, cx 0 gives PxX 96 and MmX 25.4. Millimetres from the header count only when the pixel
// size is present too.
TRefDevice RefDevice(const TEmfHeader& h) {
  TRefDevice d{h.Device.cx > 0 ? double(h.Device.cx) : 96.0, h.Device.cy > 0 ? double(h.Device.cy) : 96.0, 0, 0};
  d.MmX = h.Device.cx > 0 && h.Millimeters.cx > 0 ? h.Millimeters.cx : d.PxX * 25.4 / 96;
  d.MmY = h.Device.cy > 0 && h.Millimeters.cy > 0 ? h.Millimeters.cy : d.PxY * 25.4 / 96;
  return d;
}

}  // namespace

// The extents hold the whole scale, as a device keeps them: the fixed modes
// set both when chosen, and only the two free modes take new ones.
TXForm TEmfWalker::Mapping() const {
  // Logical x maps to VpOrgX + (x - WinOrgX) * sx. For example, window extent 1000, viewport
  // extent 500, WinOrgX 100 and VpOrgX 0 put x = 300 at 100.
  const double sx = fDC.VpExtX / fDC.WinExtX, sy = fDC.VpExtY / fDC.WinExtY;
  const TXForm m{sx, 0, 0, sy, fDC.VpOrgX - fDC.WinOrgX * sx, fDC.VpOrgY - fDC.WinOrgY * sy};
  if (!(fDC.Layout & 1)) return m;
  // LAYOUT_RTL: the device runs right to left across the picture's frame.
  const TRefDevice d = RefDevice(fHeader);
  // The frame is in hundredths of a millimetre; the factor PxX / (MmX * 100) turns it into device
  // pixels, and x becomes l + r - x, mirrored within the frame.
  const double l = fHeader.Frame.Left * d.PxX / (d.MmX * 100), r = fHeader.Frame.Right * d.PxX / (d.MmX * 100);
  return m.Then(TXForm{-1, 0, 0, 1, l + r, 0});
}

// Shrinks the viewport extent on the axis with the larger length per logical unit, keeping its
// sign: xdim 0.2 and ydim 0.1 halve VpExtX.
void TEmfWalker::FixIsotropic() {
  // One logical unit spans the same length on paper across and down.
  const TRefDevice d = RefDevice(fHeader);
  const double xdim = std::abs(fDC.VpExtX * d.MmX / (d.PxX * fDC.WinExtX));
  const double ydim = std::abs(fDC.VpExtY * d.MmY / (d.PxY * fDC.WinExtY));
  // Zero or NaN lengths leave the extents as they are.
  if (!(xdim > 0 && ydim > 0)) return;
  if (xdim > ydim) fDC.VpExtX *= ydim / xdim;
  else fDC.VpExtY *= xdim / ydim;
}

// Logical point, then world transform, then window-to-viewport mapping, then kEmfPathScale: the
// integer units of path points and clip paths.
TXForm TEmfWalker::PathMapping() const {
  const TXForm scale{double(kEmfPathScale), 0, 0, double(kEmfPathScale), 0, 0};
  return fDC.World.Then(Mapping()).Then(scale);
}

// The box around both the bounds and the frame, converted to device pixels, grown by its own width
// and height on each side: l = 0 and r = 100 give x from -100 to 200. Used as the outer figure of
// exclusion clips.
std::vector<TPoint> TEmfWalker::AroundPicture() const {
  // The bounds and the frame, with their own size again on every side.
  const TRefDevice d = RefDevice(fHeader);
  const TRect& f = fHeader.Frame;
  double l = std::min<double>(fHeader.Bounds.Left, f.Left * d.PxX / (d.MmX * 100));
  double t = std::min<double>(fHeader.Bounds.Top, f.Top * d.PxY / (d.MmY * 100));
  double r = std::max<double>(fHeader.Bounds.Right, f.Right * d.PxX / (d.MmX * 100));
  double b = std::max<double>(fHeader.Bounds.Bottom, f.Bottom * d.PxY / (d.MmY * 100));
  const double w = std::max(r - l, 1.0), h = std::max(b - t, 1.0);
  // Each coordinate is clamped to ±kEmfMaxCoord after scaling.
  auto at = [](double v) { return ClampToInt(std::clamp(v * kEmfPathScale, -double(kEmfMaxCoord), double(kEmfMaxCoord))); };
  return {TPoint{at(l - w), at(t - h)}, TPoint{at(r + w), at(t - h)}, TPoint{at(r + w), at(b + h)},
          TPoint{at(l - w), at(b + h)}};
}

// Maps the four corners, takes their axis-aligned box in device units without path scale, and
// intersects it with the clip in force; when they do not overlap, the box collapses to zero size,
// so everything is clipped.
void TEmfWalker::SetClipFromLogical(const TRect& r) {
  TXForm m = fDC.World.Then(Mapping());
  double xs[4] = {m.MapX(r.Left, r.Top), m.MapX(r.Right, r.Top), m.MapX(r.Left, r.Bottom), m.MapX(r.Right, r.Bottom)};
  double ys[4] = {m.MapY(r.Left, r.Top), m.MapY(r.Right, r.Top), m.MapY(r.Left, r.Bottom), m.MapY(r.Right, r.Bottom)};
  TEmfClip c{*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4), *std::max_element(xs, xs + 4),
             *std::max_element(ys, ys + 4)};
  if (fDC.Clip) {
    c.L = std::max(c.L, fDC.Clip->L), c.T = std::max(c.T, fDC.Clip->T);
    c.R = std::min(c.R, fDC.Clip->R), c.B = std::min(c.B, fDC.Clip->B);
    if (c.R < c.L) c.R = c.L;
    if (c.B < c.T) c.B = c.T;
  }
  fDC.Clip = c;
}

// ------------------------------------------------------------- state records

void TEmfWalker::OnEof(const TEmfRecord&, TEmfReader&) { fEnd = true; }

void TEmfWalker::OnSetMapMode(const TEmfRecord&, TEmfReader& r) {
  const uint32_t m = r.Get(emr_SETMAPMODE::iMode);
  if (m < 1 || m > 8) return;
  // Choosing MM_ISOTROPIC or MM_ANISOTROPIC again keeps its extents, and switching from a fixed
  // mode to MM_ANISOTROPIC keeps the extents the fixed mode set.
  if (int(m) == fDC.MapMode && m >= 7) return;  // the free modes keep their extents
  fDC.MapMode = static_cast<int>(m);
  const TRefDevice d = RefDevice(fHeader);
  // Logical units a millimetre in each fixed mode; MM_ISOTROPIC starts as MM_LOMETRIC.
  double perMm = 0;
  switch (m) {
    case 1: fDC.WinExtX = fDC.WinExtY = fDC.VpExtX = fDC.VpExtY = 1; return;  // MM_TEXT
    case 2: case 7: perMm = 10; break;           // MM_LOMETRIC
    case 3: perMm = 100; break;                  // MM_HIMETRIC
    case 4: perMm = 100 / 25.4; break;           // MM_LOENGLISH
    case 5: perMm = 1000 / 25.4; break;          // MM_HIENGLISH
    case 6: perMm = 1440 / 25.4; break;          // MM_TWIPS
    default: return;                             // MM_ANISOTROPIC keeps what was in force
  }
  // The window extent is the device's size in logical units and the viewport extent its size in
  // pixels, with y negated so logical y grows upward. For example, MM_LOMETRIC with MmX 320 and
  // PxX 1280 gives 0.4 pixels a unit.
  fDC.WinExtX = d.MmX * perMm, fDC.WinExtY = d.MmY * perMm;
  fDC.VpExtX = d.PxX, fDC.VpExtY = -d.PxY;
}

void TEmfWalker::OnSetExtent(const TEmfRecord& rec, TEmfReader& r) {
  // Window and viewport extents share their layout.
  TSize e = r.Get(emr_SETWINDOWEXTEX::szlExtent);
  // Zero extents would divide by zero in Mapping, so they are noted and ignored.
  if (e.cx == 0 || e.cy == 0) return Note(rec, "zero extent");
  if (fDC.MapMode < 7) return;  // the fixed modes ignore new extents
  if (rec.Type == EMR_SETWINDOWEXTEX)
    fDC.WinExtX = e.cx, fDC.WinExtY = e.cy;
  else
    fDC.VpExtX = e.cx, fDC.VpExtY = e.cy;
  // In MM_ISOTROPIC every extent change refits the viewport extent.
  if (fDC.MapMode == 7) FixIsotropic();
}

void TEmfWalker::OnSetOrigin(const TEmfRecord& rec, TEmfReader& r) {
  TPoint o = r.Get(emr_SETWINDOWORGEX::ptlOrigin);
  if (rec.Type == EMR_SETWINDOWORGEX)
    fDC.WinOrgX = o.X, fDC.WinOrgY = o.Y;
  else
    fDC.VpOrgX = o.X, fDC.VpOrgY = o.Y;
}

void TEmfWalker::OnScaleExtent(const TEmfRecord& rec, TEmfReader& r) {
  namespace f = emr_SCALEWINDOWEXTEX;
  // EMR_SCALEVIEWPORTEXTEX shares these field offsets, so one namespace reads both.
  int32_t xn = r.Get(f::xNum), xd = r.Get(f::xDenom), yn = r.Get(f::yNum), yd = r.Get(f::yDenom);
  if (xn == 0 || xd == 0 || yn == 0 || yd == 0) return Note(rec, "zero scale");
  if (fDC.MapMode < 7) return;
  double& ex = rec.Type == EMR_SCALEWINDOWEXTEX ? fDC.WinExtX : fDC.VpExtX;
  double& ey = rec.Type == EMR_SCALEWINDOWEXTEX ? fDC.WinExtY : fDC.VpExtY;
  // Computed in double: an extent of 1000 scaled by 3 / 2 becomes 1500.
  const double nx = ex * xn / xd, ny = ey * yn / yd;
  // Non-finite or zero results are refused, which keeps every extent non-zero for Mapping.
  if (!(std::isfinite(nx) && std::isfinite(ny) && nx != 0 && ny != 0)) return Note(rec, "scale out of range");
  ex = nx, ey = ny;
  if (fDC.MapMode == 7) FixIsotropic();
}

void TEmfWalker::OnTransform(const TEmfRecord& rec, TEmfReader& r) {
  // EMR_SETWORLDTRANSFORM has the same xform offset, so one field reads both records.
  TXForm x = r.Get(emr_MODIFYWORLDTRANSFORM::xform);
  for (double v : {x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy})
    if (!std::isfinite(v)) return Note(rec, "transform is not finite");
  if (rec.Type == EMR_SETWORLDTRANSFORM) {
    fDC.World = x;
    return;
  }
  switch (r.Get(emr_MODIFYWORLDTRANSFORM::iMode)) {
    case 1: fDC.World = TXForm{}; break;                    // MWT_IDENTITY
    // a.Then(b) applies a first and then b, so here the new transform acts before the one in
    // force.
    case 2: fDC.World = x.Then(fDC.World); break;           // MWT_LEFTMULTIPLY
    case 3: fDC.World = fDC.World.Then(x); break;           // MWT_RIGHTMULTIPLY
    case 4: fDC.World = x; break;                           // MWT_SET
    default: return Note(rec, "unknown transform mode");
  }
}

void TEmfWalker::OnSetTextAlign(const TEmfRecord&, TEmfReader& r) {
  // Stored as read; the alignment flags are not checked.
  fDC.TextAlign = r.Get(emr_SETTEXTALIGN::iMode);
}

void TEmfWalker::OnSetBkMode(const TEmfRecord&, TEmfReader& r) {
  uint32_t m = r.Get(emr_SETBKMODE::iMode);
  // Values other than the two known modes leave the mode unchanged.
  if (m == TRANSPARENT || m == OPAQUE) fDC.BkMode = static_cast<int>(m);
}

void TEmfWalker::OnSetColor(const TEmfRecord& rec, TEmfReader& r) {
  (rec.Type == EMR_SETTEXTCOLOR ? fDC.TextColor : fDC.BkColor) = ColorRef(r.Get(emr_SETTEXTCOLOR::crColor));
}

void TEmfWalker::OnMoveTo(const TEmfRecord&, TEmfReader& r) {
  fDC.Cur = r.Get(emr_MOVETOEX::ptl);
  fPath.FigureOpen = false;  // a path's next figure starts here
}

// The whole state is copied. Clip paths are shared pointers held by saved copies as well, which is
// why OnOffsetClip builds new ones instead of changing them.
void TEmfWalker::OnSaveDC(const TEmfRecord& rec, TEmfReader&) {
  if (fSaved.size() >= kMaxSavedStates) return Note(rec, "too many saved states");
  fSaved.push_back(fDC);
}

void TEmfWalker::OnRestoreDC(const TEmfRecord& rec, TEmfReader& r) {
  int32_t rel = r.Get(emr_RESTOREDC::iRelative);
  // Only negative values, counted back from the newest save, are accepted. With three saved
  // states, -2 restores fSaved[1] and leaves one on the stack. Zero, positive values and depths
  // beyond the stack are noted and change nothing; negating in 64 bits keeps INT32_MIN from
  // overflowing.
  if (rel >= 0 || uint64_t(-int64_t(rel)) > fSaved.size()) return Note(rec, "no saved state " + std::to_string(rel));
  size_t keep = fSaved.size() - size_t(-int64_t(rel));
  fDC = fSaved[keep];
  fSaved.resize(keep);
}

void TEmfWalker::OnCreatePen(const TEmfRecord& rec, TEmfReader& r) {
  namespace f = emr_CREATEPEN;
  TEmfObject* o = Object(rec, r.Get(f::ihPen));
  if (!o) return;
  o->Kind = TEmfObject::kPen;
  // A negative width becomes 0.
  o->Pen = TEmfPen{LogPenStyle(r.Get(f::lopnStyle)), std::max(0, r.Get(f::lopnWidth)), ColorRef(r.Get(f::lopnColor))};
}

void TEmfWalker::OnExtCreatePen(const TEmfRecord& rec, TEmfReader& r) {
  namespace f = emr_EXTCREATEPEN;
  TEmfObject* o = Object(rec, r.Get(f::ihPen));
  if (!o) return;
  uint32_t style = r.Get(f::elpPenStyle);
  // Only geometric pens keep their width; cosmetic pens get 0.
  bool geometric = (style & 0xF0000) == 0x10000;
  o->Kind = TEmfObject::kPen;
  o->Pen = TEmfPen{LogPenStyle(style), geometric ? std::max(0, r.Get(f::elpWidth)) : 0, ColorRef(r.Get(f::elpColor))};
  // A pen whose brush is hollow draws nothing.
  if (r.Get(f::elpBrushStyle) == 1) o->Pen.Style = psClear;  // BS_NULL
}

void TEmfWalker::OnCreateBrush(const TEmfRecord& rec, TEmfReader& r) {
  namespace f = emr_CREATEBRUSHINDIRECT;
  TEmfObject* o = Object(rec, r.Get(f::ihBrush));
  if (!o) return;
  o->Kind = TEmfObject::kBrush;
  o->Brush = LogBrush(r.Get(f::lbStyle), ColorRef(r.Get(f::lbColor)), r.Get(f::lbHatch));
}

void TEmfWalker::OnCreatePatternBrush(const TEmfRecord& rec, TEmfReader& r) {
  // Pattern brushes paint as their average grey.
  TEmfObject* o = Object(rec, r.Get(emr_CREATEMONOBRUSH::ihBrush));
  if (!o) return;
  o->Kind = TEmfObject::kBrush;
  o->Brush = TEmfBrush{bsSolid, RGB(0x80, 0x80, 0x80)};
}

void TEmfWalker::OnCreateFont(const TEmfRecord& rec, TEmfReader& r) {
  namespace f = emr_EXTCREATEFONTINDIRECTW;
  TEmfObject* o = Object(rec, r.Get(f::ihFont));
  if (!o) return;
  TEmfFont font;
  // Weight 600 and above counts as bold.
  font.Height = r.Get(f::lfHeight);
  font.Style = 0;
  if (r.Get(f::lfWeight) >= 600) font.Style |= FontStyleBit(fsBold);
  if (r.Get(f::lfItalic)) font.Style |= FontStyleBit(fsItalic);
  if (r.Get(f::lfUnderline)) font.Style |= FontStyleBit(fsUnderline);
  if (r.Get(f::lfStrikeOut)) font.Style |= FontStyleBit(fsStrikeOut);
  font.Charset = r.Get(f::lfCharSet);
  // Escapement is in tenths of a degree, reduced to one turn; the C++ remainder keeps the sign.
  font.Escapement = r.Get(f::lfEscapement) % 3600;
  font.Name = Utf16ToUtf8(r.Get(f::lfFaceName));
  // Marks a font taken from the record; TTextRunWalker reads the charset, name and height only
  // from such fonts.
  font.Stock = false;
  o->Kind = TEmfObject::kFont;
  o->Font = font;
}

void TEmfWalker::OnSelectObject(const TEmfRecord&, TEmfReader& r) {
  uint32_t ih = r.Get(emr_SELECTOBJECT::ihObject);
  const TEmfObject* o = nullptr;
  // Stock indexes carry the kEmfStockObject bit. Plain indexes past the table give no object and
  // are not noted as damage.
  if (ih & kEmfStockObject)
    o = StockObject(ih & ~kEmfStockObject);
  else if (ih < fObjects.size())
    o = &fObjects[ih];
  if (!o) return;  // a palette or an object that is gone: nothing to select
  // Only a pen, brush or font kind changes the device state.
  if (o->Kind == TEmfObject::kPen) fDC.Pen = o->Pen;
  if (o->Kind == TEmfObject::kBrush) fDC.Brush = o->Brush;
  if (o->Kind == TEmfObject::kFont) fDC.Font = o->Font;
}

void TEmfWalker::OnDeleteObject(const TEmfRecord&, TEmfReader& r) {
  uint32_t ih = r.Get(emr_DELETEOBJECT::ihObject);
  // The slot goes back to a default object; slot 0 and indexes out of range are ignored.
  if (ih > 0 && ih < fObjects.size()) fObjects[ih] = TEmfObject{};
}

void TEmfWalker::OnIntersectClip(const TEmfRecord& rec, TEmfReader& r) {
  TRect c = r.Get(emr_INTERSECTCLIPRECT::rclClip);
  if (!EmfInSpace(c)) return Note(rec, "coordinates out of range");
  SetClipFromLogical(c);
  // Called only when the clip was set, after the record passed its range check.
  ClipChanged();
}

void TEmfWalker::OnSelectClipRegion(const TEmfRecord& rec, TEmfReader& r) {
  namespace f = emr_EXTSELECTCLIPRGN;
  uint32_t cb = r.Get(f::cbRgnData), mode = r.Get(f::iMode);
  // Raised before the region is decoded, so it fires even when the region data is then refused.
  ClipChanged();
  // With no region data, RGN_COPY drops every clip, and other modes change nothing.
  if (cb == 0) {
    if (mode == kRgnCopy) fDC.Clip.reset(), fDC.ClipPaths.clear();
    return;
  }
  // The region data needs at least its 32-byte header inside the record.
  if (!r.Has(f::rdhSize.Offset, cb, 1) || cb < 32) return Note(rec, "region data outside the record");
  uint32_t n = r.Get(f::rdhCount);
  // Each rectangle is a 16-byte RECTL, and all of them must fit inside cbRgnData after the header.
  if (!r.Has(f::rects.Offset, n, 16) || uint64_t(n) * 16 + 32 > cb)
    return Note(rec, "region rectangles outside the record");
  // The region becomes the bounding box of its rectangles, taken as device units without mapping.
  std::optional<TEmfClip> u;
  for (uint32_t i = 0; i < n; ++i) {
    TRect q = r.RectL(f::rects.Offset + 16 * size_t(i));
    TEmfClip c{double(q.Left), double(q.Top), double(q.Right), double(q.Bottom)};
    if (!u) u = c;
    else u = TEmfClip{std::min(u->L, c.L), std::min(u->T, c.T), std::max(u->R, c.R), std::max(u->B, c.B)};
  }
  // A region with no rectangles becomes an empty box, which clips everything.
  if (!u) u = TEmfClip{0, 0, 0, 0};
  if (mode == kRgnCopy) fDC.ClipPaths.clear();
  // With no clip in force, the clip is the whole picture: RGN_AND takes the region, RGN_OR changes
  // nothing, and other modes leave the clip as it was.
  if (mode == kRgnCopy || !fDC.Clip) {
    if (mode == kRgnCopy || mode == kRgnAnd) fDC.Clip = u;
  } else if (mode == kRgnAnd) {
    TEmfClip c{std::max(u->L, fDC.Clip->L), std::max(u->T, fDC.Clip->T), std::min(u->R, fDC.Clip->R),
               std::min(u->B, fDC.Clip->B)};
    if (c.R < c.L) c.R = c.L;
    if (c.B < c.T) c.B = c.T;
    fDC.Clip = c;
  } else if (mode == kRgnOr) {
    fDC.Clip = TEmfClip{std::min(u->L, fDC.Clip->L), std::min(u->T, fDC.Clip->T), std::max(u->R, fDC.Clip->R),
                        std::max(u->B, fDC.Clip->B)};
  }
}

void TEmfWalker::OnExcludeClip(const TEmfRecord& rec, TEmfReader& r) {
  const TRect c = r.Get(emr_EXCLUDECLIPRECT::rclClip);
  if (!EmfInSpace(c)) return Note(rec, "coordinates out of range");
  // Everything but the rectangle: a frame around the picture with the rectangle as its hole.
  const TXForm m = PathMapping();
  // The outer frame and the rectangle make an even-odd fill, so only the rectangle's inside falls
  // outside the clip.
  auto clip = std::make_shared<TEmfClipPath>();
  clip->Figures.push_back(TPathFigure{AroundPicture(), true});
  TPathFigure hole{{}, true};
  for (const TPoint& p : {TPoint{c.Left, c.Top}, TPoint{c.Right, c.Top}, TPoint{c.Right, c.Bottom}, TPoint{c.Left, c.Bottom}}) {
    const double x = m.MapX(p.X, p.Y), y = m.MapY(p.X, p.Y);
    // A corner out of range is noted, and no clip is added.
    if (!(std::abs(x) <= kEmfMaxCoord && std::abs(y) <= kEmfMaxCoord)) return Note(rec, "coordinates out of range");
    hole.Points.push_back(TPoint{ClampToInt(x), ClampToInt(y)});
  }
  clip->Figures.push_back(std::move(hole));
  clip->Rule = frAlternate;
  if (fDC.ClipPaths.size() >= kMaxClipPaths) return;
  fDC.ClipPaths.push_back(std::move(clip));
  ClipChanged();
}

void TEmfWalker::OnOffsetClip(const TEmfRecord& rec, TEmfReader& r) {
  const TPoint o = r.Get(emr_OFFSETCLIPRGN::ptlOffset);
  if (!EmfInSpace(o.X) || !EmfInSpace(o.Y)) return Note(rec, "coordinates out of range");
  // The offset is a logical distance: mapped without the origins.
  const TXForm m = Mapping();
  // Only the scale terms of the window-to-viewport mapping apply; the world transform and any
  // rotation are ignored.
  const double dx = o.X * m.eM11, dy = o.Y * m.eM22;
  if (!fDC.Clip && fDC.ClipPaths.empty()) return;
  if (fDC.Clip) fDC.Clip = TEmfClip{fDC.Clip->L + dx, fDC.Clip->T + dy, fDC.Clip->R + dx, fDC.Clip->B + dy};
  // The rectangle clip is in device units, the clip paths in path units, so the offset is scaled
  // for them and clamped to ±1e9 before conversion to int.
  const int px = ClampToInt(std::clamp(dx * kEmfPathScale, -1e9, 1e9));
  const int py = ClampToInt(std::clamp(dy * kEmfPathScale, -1e9, 1e9));
  for (auto& clip : fDC.ClipPaths) {
    // A new copy for each path, so saved states that share the old path keep it unmoved.
    auto moved = std::make_shared<TEmfClipPath>(*clip);
    for (TPathFigure& f : moved->Figures)
      for (TPoint& p : f.Points)
        p = TPoint{ClampToInt(std::clamp(double(p.X) + px, -1e9, 1e9)), ClampToInt(std::clamp(double(p.Y) + py, -1e9, 1e9))};
    clip = std::move(moved);
  }
  ClipChanged();
}

void TEmfWalker::OnSetMode(const TEmfRecord& rec, TEmfReader& r) {
  // Every listed record reads its value through the EMR_SETROP2 field except EMR_SETBRUSHORGEX,
  // which reads a point.
  const uint32_t v = r.Get(emr_SETROP2::iMode);  // these records share their layout
  switch (rec.Type) {
    case EMR_SETPOLYFILLMODE:
      // 1 is ALTERNATE and 2 is WINDING; other values are ignored.
      if (v == 1 || v == 2) fDC.PolyFill = v == 2 ? frWinding : frAlternate;
      break;
    case EMR_SETROP2:
      if (v >= 1 && v <= 16) fDC.Rop2 = static_cast<int>(v);
      break;
    case EMR_SETARCDIRECTION:
      // 2 is AD_CLOCKWISE and 1 AD_COUNTERCLOCKWISE; other values are ignored.
      if (v == 1 || v == 2) fDC.ArcClockwise = v == 2;
      break;
    case EMR_SETMITERLIMIT: fDC.MiterLimit = v; break;
    case EMR_SETBRUSHORGEX: fDC.BrushOrg = r.Get(emr_SETBRUSHORGEX::ptlOrigin); break;
    case EMR_SETLAYOUT: fDC.Layout = v; break;
    case EMR_SETSTRETCHBLTMODE: fDC.StretchMode = v; break;
    default: break;
  }
}

void TEmfWalker::OnPathBracket(const TEmfRecord& rec, TEmfReader&) {
  switch (rec.Type) {
    case EMR_BEGINPATH:
      // A new bracket discards any path not yet used.
      fPath = TEmfPath{};
      fInPath = true;
      break;
    // The figures stay in fPath, ready for TakePath.
    case EMR_ENDPATH: fInPath = false; break;
    case EMR_ABORTPATH:
      fPath = TEmfPath{};
      fInPath = false;
      break;
    case EMR_CLOSEFIGURE:
      // Closes only the last figure, and only while it is still open.
      if (!fPath.Figures.empty() && fPath.FigureOpen) {
        fPath.Figures.back().Closed = true;
        fPath.FigureOpen = false;
      }
      break;
    default: break;  // flattening: the figures are flat already; widening is left out
  }
}

// Hands the path over and leaves an empty one with the bracket closed.
TEmfPath TEmfWalker::TakePath() {
  TEmfPath p = std::move(fPath);
  fPath = TEmfPath{};
  fInPath = false;
  return p;
}

void TEmfWalker::OnSelectClipPath(const TEmfRecord&, TEmfReader& r) {
  const uint32_t mode = r.Get(emr_SELECTCLIPPATH::iMode);
  // The path is used up whatever the mode, including modes that add no clip.
  TEmfPath p = TakePath();
  auto clip = std::make_shared<TEmfClipPath>();
  clip->Figures = std::move(p.Figures);
  // The clip follows the fill mode in force when it is selected.
  clip->Rule = fDC.PolyFill;
  ClipChanged();
  switch (mode) {
    case kRgnCopy:
      fDC.Clip.reset();
      // Replaces both the rectangle clip and every clip path with this one path.
      fDC.ClipPaths.assign(1, std::move(clip));
      break;
    case kRgnAnd:
      // Each listed path clips on its own, so adding one intersects; past the cap it is dropped.
      if (fDC.ClipPaths.size() < kMaxClipPaths) fDC.ClipPaths.push_back(std::move(clip));
      break;
    case 4: {  // RGN_DIFF: the path's inside becomes a hole
      auto diff = std::make_shared<TEmfClipPath>();
      diff->Figures.push_back(TPathFigure{AroundPicture(), true});
      for (TPathFigure& f : clip->Figures) diff->Figures.push_back(std::move(f));
      diff->Rule = frAlternate;
      if (fDC.ClipPaths.size() < kMaxClipPaths) fDC.ClipPaths.push_back(std::move(diff));
      break;
    }
    default: break;  // a union (or exclusive or) only grows a clip; the clip in force stays
  }
}

// Builds the record's figures in logical units, as doubles, without changing any state; on failure
// it returns false and puts the message in `why`. The "to" forms start at the current position.
bool TEmfWalker::Outline(const TEmfRecord& rec, TEmfReader& r, std::vector<TEmfFigure>& out, std::string& why) const {
  out.clear();
  const TEmfPointD cur = PointD(fDC.Cur);
  auto fail = [&](const std::string& what) {
    why = what;
    return false;
  };
  switch (rec.Type) {
    case EMR_RECTANGLE: case EMR_ELLIPSE: case EMR_ROUNDRECT: {
      const TRect b = r.Get(emr_ROUNDRECT::rclBox);
      if (!EmfInSpace(b)) return fail("coordinates out of range");
      TEmfFigure f;
      f.Closed = true;
      if (rec.Type == EMR_ELLIPSE) {
        EllipseArc(b, 0, 2 * M_PI, f.Points);
        // The last sample repeats the first; the figure is closed anyway.
        f.Points.pop_back();
      } else if (rec.Type == EMR_RECTANGLE) {
        f.Points = {{double(b.Left), double(b.Top)}, {double(b.Right), double(b.Top)},
                    {double(b.Right), double(b.Bottom)}, {double(b.Left), double(b.Bottom)}};
      } else {
        const TSize c = r.Get(emr_ROUNDRECT::szlCorner);
        if (!EmfInSpace(c.cx) || !EmfInSpace(c.cy)) return fail("coordinates out of range");
        // The corner size is the full width of the corner ellipse, so the radius is half of it,
        // capped at half the box: corner 40 in a box 60 wide gives 20, corner 100 gives 30.
        const int rx = std::min(std::abs(c.cx) / 2, std::abs(b.Right - b.Left) / 2);
        const int ry = std::min(std::abs(c.cy) / 2, std::abs(b.Bottom - b.Top) / 2);
        const int l = std::min(b.Left, b.Right), t = std::min(b.Top, b.Bottom);
        const int rr = std::max(b.Left, b.Right), bb = std::max(b.Top, b.Bottom);
        auto corner = [&](int cx, int cy, double a0) {
          std::vector<TEmfPointD> q;
          EllipseArc(TRect{cx - rx, cy - ry, cx + rx, cy + ry}, a0, M_PI / 2, q);
          f.Points.insert(f.Points.end(), q.begin(), q.end());
        };
        // With y down, -pi/2 is the top of a circle: the corners run top-right, bottom-right,
        // bottom-left, top-left, each a quarter turn onward.
        corner(rr - rx, t + ry, -M_PI / 2);
        corner(rr - rx, bb - ry, 0);
        corner(l + rx, bb - ry, M_PI / 2);
        corner(l + rx, t + ry, M_PI);
      }
      out.push_back(std::move(f));
      return true;
    }
    case EMR_ARC: case EMR_ARCTO: case EMR_CHORD: case EMR_PIE: {
      namespace f = emr_ARC;  // the four share their layout
      const TRect b = r.Get(f::rclBox);
      const TPoint s = r.Get(f::ptlStart), e = r.Get(f::ptlEnd);
      if (!EmfInSpace(b) || !EmfInSpace(s.X) || !EmfInSpace(s.Y) || !EmfInSpace(e.X) || !EmfInSpace(e.Y))
        return fail("coordinates out of range");
      const double cx = (b.Left + double(b.Right)) / 2, cy = (b.Top + double(b.Bottom)) / 2;
      // The tiny floor keeps a flat box from giving zero radii.
      const double rx = std::max(std::abs(double(b.Right) - b.Left) / 2, 1e-9);
      const double ry = std::max(std::abs(double(b.Bottom) - b.Top) / 2, 1e-9);
      // Where the lines from the centre through the two points cross the ellipse.
      const double a0 = std::atan2((s.Y - cy) * rx, (s.X - cx) * ry);
      double a1 = std::atan2((e.Y - cy) * rx, (e.X - cx) * ry);
      // Anticlockwise as the page shows it: y grows downwards on the device,
      // unless the mapping turns it.
      const TXForm m = fDC.World.Then(Mapping());
      // A negative determinant means the mapping mirrors, so the arc direction flips to keep its
      // look on the page.
      const bool flipped = m.eM11 * m.eM22 - m.eM12 * m.eM21 < 0;
      const bool clockwise = fDC.ArcClockwise != flipped;
      double sweep = a1 - a0;
      // Clockwise sweeps lie in (0, 2pi] and the others in [-2pi, 0), so equal start and end
      // angles draw the full ellipse. For example, a0 = 0 and a1 = pi/2 drawn anticlockwise give a
      // sweep of -3pi/2.
      if (clockwise) {
        while (sweep <= 0) sweep += 2 * M_PI;
      } else {
        while (sweep >= 0) sweep -= 2 * M_PI;
      }
      TEmfFigure fig;
      // EMR_ARCTO draws a line from the current position to the arc's start, and Continues lets it
      // join an open figure.
      if (rec.Type == EMR_ARCTO) fig.Points.push_back(cur), fig.Continues = true;
      // A pie starts at the centre, so closing it runs back through the centre.
      if (rec.Type == EMR_PIE) fig.Points.push_back({cx, cy});
      EllipseArc(TRect{std::min(b.Left, b.Right), std::min(b.Top, b.Bottom), std::max(b.Left, b.Right),
                       std::max(b.Top, b.Bottom)},
                 a0, sweep, fig.Points);
      fig.Closed = rec.Type == EMR_CHORD || rec.Type == EMR_PIE;
      out.push_back(std::move(fig));
      return true;
    }
    case EMR_LINETO: {
      const TPoint p = r.Get(emr_LINETO::ptl);
      if (!EmfInSpace(p.X) || !EmfInSpace(p.Y)) return fail("coordinates out of range");
      out.push_back(TEmfFigure{{cur, PointD(p)}, false, true});
      return true;
    }
    case EMR_POLYPOLYLINE: case EMR_POLYPOLYGON: case EMR_POLYPOLYLINE16: case EMR_POLYPOLYGON16: {
      namespace f = emr_POLYPOLYLINE;
      const uint32_t nPolys = r.Get(f::nPolys), cpts = r.Get(f::cptl);
      const size_t counts = f::aPolyCounts.Offset;
      if (!r.Has(counts, nPolys, 4)) return fail("polygon count runs past the record");
      uint64_t sum = 0;
      for (uint32_t i = 0; i < nPolys; ++i) sum += r.U32At(counts + 4 * size_t(i));
      // Summed in 64 bits; requiring equality keeps the per-polygon loop inside `all`.
      if (sum != cpts) return fail("polygon sizes do not add up to the point count");
      std::vector<TPoint> all;
      // The points follow right after the array of counts.
      if (!ReadPoints(r, counts + 4 * size_t(nPolys), cpts, rec.Info->Points, all))
        return fail("points run past the record");
      if (!EmfInSpace(all)) return fail("coordinates out of range");
      const bool closed = rec.Type == EMR_POLYPOLYGON || rec.Type == EMR_POLYPOLYGON16;
      size_t at = 0;
      for (uint32_t i = 0; i < nPolys; ++i) {
        const uint32_t n = r.U32At(counts + 4 * size_t(i));
        TEmfFigure fig;
        fig.Closed = closed;
        for (uint32_t k = 0; k < n; ++k) fig.Points.push_back(PointD(all[at + k]));
        at += n;
        out.push_back(std::move(fig));
      }
      return true;
    }
    default: break;
  }
  // The single polylines, polygons and Beziers share the layout of EMR_POLYLINE.
  std::vector<TPoint> pts;
  if (!ReadPoints(r, emr_POLYLINE::apt.Offset, r.Get(emr_POLYLINE::cptl), rec.Info->Points, pts))
    return fail("point count runs past the record");
  if (!EmfInSpace(pts)) return fail("coordinates out of range");
  // The "to" forms go on from the current position, and so move it.
  const bool to = rec.Info->MovesCurrent();
  const bool bezier = rec.Type == EMR_POLYBEZIER || rec.Type == EMR_POLYBEZIER16 || rec.Type == EMR_POLYBEZIERTO ||
                      rec.Type == EMR_POLYBEZIERTO16;
  std::vector<TEmfPointD> in;
  if (to) in.push_back(cur);
  for (const TPoint& p : pts) in.push_back(PointD(p));
  // Reached only when there are no points and the record is not a "to" form: success with no
  // figure.
  if (in.empty()) return true;
  TEmfFigure fig;
  fig.Continues = to;
  fig.Closed = rec.Type == EMR_POLYGON || rec.Type == EMR_POLYGON16;
  // A "to" Bezier starts from the current position, followed by three points for each segment.
  if (bezier) FlattenBeziers(in, fig.Points);
  else fig.Points = std::move(in);
  out.push_back(std::move(fig));
  return true;
}

// Text records are stored with a copy of the device state, at most 4096 of them. For figures, a
// point out of range notes damage and drops the rest of the record, keeping the figures already
// added; the path holds at most 1 << 22 points.
void TEmfWalker::AddToPath(const TEmfRecord& rec, TEmfReader& r) {
  if (rec.Type == EMR_EXTTEXTOUTA || rec.Type == EMR_EXTTEXTOUTW || rec.Type == EMR_SMALLTEXTOUT) {
    // Letters are no figures here: the fill or stroke draws them as text.
    if (fPath.Texts.size() < 4096) fPath.Texts.push_back(std::make_shared<TEmfPath::TText>(TEmfPath::TText{rec, fDC}));
    return;
  }
  std::vector<TEmfFigure> figures;
  std::string why;
  if (!Outline(rec, r, figures, why)) return Note(rec, why);
  const TXForm m = PathMapping();
  for (const TEmfFigure& f : figures) {
    TPathFigure out;
    out.Closed = f.Closed;
    for (const TEmfPointD& p : f.Points) {
      const double x = m.MapX(p.X, p.Y), y = m.MapY(p.X, p.Y);
      if (!(std::abs(x) <= kEmfMaxCoord && std::abs(y) <= kEmfMaxCoord)) return Note(rec, "coordinates out of range");
      out.Points.push_back(TPoint{ClampToInt(x), ClampToInt(y)});
    }
    if (out.Points.empty()) continue;
    fPath.Points += out.Points.size();
    if (fPath.Points > (1u << 22)) return Note(rec, "path too long");
    if (f.Continues && fPath.FigureOpen && !fPath.Figures.empty()) {
      auto& pts = fPath.Figures.back().Points;
      // A continuing figure starts at the current position, which is already the open figure's
      // last point, so its first point is skipped.
      pts.insert(pts.end(), out.Points.begin() + 1, out.Points.end());
    } else {
      fPath.Figures.push_back(std::move(out));
    }
    // A closed figure ends the open one, so the next "to" record starts a new figure.
    fPath.FigureOpen = !f.Closed;
  }
}

// ------------------------------------------------------------- text runs

namespace {

// Collects one run for each EMR_EXTTEXTOUTA and EMR_EXTTEXTOUTW record that reaches OnRecord; text
// records taken into an open path reach AddToPath instead.
class TTextRunWalker : public TEmfWalker {
 public:
  using TEmfWalker::TEmfWalker;
  std::vector<TEmfTextRun> Runs;

 protected:
  void OnRecord(const TEmfRecord& rec, TEmfReader&) override {
    if (rec.Type != EMR_EXTTEXTOUTA && rec.Type != EMR_EXTTEXTOUTW) return;
    const TEmfFont& font = DC().Font;
    TEmfText t;
    // Stock fonts decode with DEFAULT_CHARSET; records that fail to decode are skipped without a
    // note.
    if (!DecodeTextRecord(rec, font.Stock ? DEFAULT_CHARSET : font.Charset, t)) return;
    TEmfTextRun run;
    run.RecordIndex = rec.Index;
    run.Type = rec.Type;
    run.Reference = t.Reference;
    run.Text = std::move(t.Text);
    run.TextAlign = DC().TextAlign;
    // For stock fonts the name and height keep the run's defaults.
    if (!font.Stock) {
      run.FontName = font.Name;
      run.FontHeight = font.Height;
    }
    Runs.push_back(std::move(run));
  }
};

}  // namespace

// Record-level damage does not stop the walk, and the runs found are still returned.
std::vector<TEmfTextRun> ExtractTextRuns(const std::vector<uint8_t>& emf) {
  TTextRunWalker w(emf.data(), emf.size());
  w.Walk();
  // A broken chain fails the whole picture, not just the runs after the break.
  if (!w.ChainDamage().empty()) throw EMetafileError(w.ChainDamage());
  return std::move(w.Runs);
}
