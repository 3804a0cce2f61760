#include "platform/metafile/emfwalker.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr size_t kMaxSavedStates = 1024;
constexpr uint32_t kRgnAnd = 1, kRgnOr = 2, kRgnCopy = 5;

TColor ColorRef(uint32_t v) { return static_cast<TColor>(v & 0xFFFFFF); }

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
  static const std::vector<std::optional<TEmfObject>> stock = [] {
    std::vector<std::optional<TEmfObject>> v;
    for (uint32_t i = 0; i <= DC_PEN; ++i) v.push_back(MakeStockObject(i));
    return v;
  }();
  return index < stock.size() && stock[index] ? &*stock[index] : nullptr;
}

TEmfBrush LogBrush(uint32_t style, TColor color, uint32_t hatch) {
  static const TBrushStyle hatches[] = {bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross};
  if (style == 1) return {bsClear, color};
  if (style == 2 && hatch < 6) return {hatches[hatch], color};
  return {bsSolid, color};
}

TPenStyle LogPenStyle(uint32_t style) {
  style &= 0xF;
  return style <= 6 ? static_cast<TPenStyle>(style) : psSolid;
}

bool MovesCurrent(uint32_t type) {
  switch (type) {
    case EMR_LINETO: case EMR_POLYLINETO: case EMR_POLYLINETO16: case EMR_POLYBEZIERTO: case EMR_POLYBEZIERTO16:
      return true;
    default: return false;
  }
}

}  // namespace

bool ReadPoints(TEmfReader& r, size_t off, uint32_t count, TEmrKind kind, std::vector<TPoint>& pts) {
  if (!r.Has(off, count, EmrKindSize(kind))) return false;
  pts.resize(count);
  for (uint32_t i = 0; i < count; ++i) pts[i] = r.PointAt(off, i, kind);
  return r.Ok();
}

// One handler a record kind; records without one are the drawing's (OnRecord).
const std::vector<TEmfWalker::THandler>& TEmfWalker::Handlers() {
  static const std::vector<THandler> table = [] {
    std::vector<THandler> t(EMR_SETICMMODE + 1, nullptr);
    auto on = [&t](std::initializer_list<uint32_t> types, THandler h) {
      for (uint32_t type : types) t[type] = h;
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
    return t;
  }();
  return table;
}

void TEmfWalker::Note(const TEmfRecord& rec, const std::string& what) {
  if (fDamage.empty())
    fDamage = "EMF damaged: record " + std::to_string(rec.Index) + " (" + EmrName(rec.Type) + ") at byte " +
              std::to_string(rec.Offset) + ": " + what;
}

std::string TEmfWalker::Walk() {
  try {
    fHeader = ReadEmfHeader(fData, fSize);
  } catch (const EMetafileError& e) {
    return fChainDamage = e.what();
  }
  fObjects.resize(std::max<size_t>(fHeader.Handles, 1));
  if (fHeader.Bytes > fSize)
    fDamage = "EMF truncated: the header says " + std::to_string(fHeader.Bytes) + " bytes, " +
              std::to_string(fSize) + " are present";
  if (!OnHeader()) return fDamage;
  TEmfRecordEnumerator e(fData, fSize);
  TEmfRecord rec;
  while (!fEnd && e.Next(rec)) Record(rec);
  fChainDamage = e.Error();
  if (!fChainDamage.empty() && fDamage.empty()) fDamage = fChainDamage;
  return fDamage;
}

void TEmfWalker::Record(const TEmfRecord& rec) {
  const TEmrInfo* info = FindEmrInfo(rec.Type);
  if (!info) return;  // unknown: skipped by its size
  if (rec.Size < info->MinSize)
    return Note(rec, "only " + std::to_string(rec.Size) + " bytes, needs " + std::to_string(info->MinSize));
  TEmfReader r = rec.Reader();
  const std::vector<THandler>& handlers = Handlers();
  if (rec.Type < handlers.size() && handlers[rec.Type]) {
    (this->*handlers[rec.Type])(rec, r);
  } else {
    OnRecord(rec, r);
    if (MovesCurrent(rec.Type)) MoveCurrent(rec, r);
  }
  if (!r.Ok()) Note(rec, "fields run past the record's " + std::to_string(rec.Size) + " bytes");
}

void TEmfWalker::MoveCurrent(const TEmfRecord& rec, TEmfReader& r) {
  if (rec.Type == EMR_LINETO) {
    fDC.Cur = r.Get(emr_LINETO::ptl);
    return;
  }
  // The "to" records share the layout of EMR_POLYLINETO (or its short form).
  const bool small = rec.Type == EMR_POLYLINETO16 || rec.Type == EMR_POLYBEZIERTO16;
  const uint32_t n = r.Get(emr_POLYLINETO::cptl);
  const TEmrKind kind = small ? TEmrKind::PointS : TEmrKind::PointL;
  if (n > 0 && r.Has(emr_POLYLINETO::apt.Offset, n, EmrKindSize(kind)))
    fDC.Cur = r.PointAt(emr_POLYLINETO::apt.Offset, n - 1, kind);
}

TEmfObject* TEmfWalker::Object(const TEmfRecord& rec, uint32_t ih) {
  if (ih == 0 || ih >= fObjects.size()) {
    Note(rec, "object index " + std::to_string(ih) + " outside the picture's " + std::to_string(fObjects.size()) +
                  " handles");
    return nullptr;
  }
  return &fObjects[ih];
}

TXForm TEmfWalker::Mapping() const {
  double sx = 1, sy = 1;
  double pxPerMmX = fHeader.Device.cx > 0 && fHeader.Millimeters.cx > 0
                        ? double(fHeader.Device.cx) / fHeader.Millimeters.cx : 96 / 25.4;
  double pxPerMmY = fHeader.Device.cy > 0 && fHeader.Millimeters.cy > 0
                        ? double(fHeader.Device.cy) / fHeader.Millimeters.cy : 96 / 25.4;
  switch (fDC.MapMode) {
    case 2: sx = pxPerMmX / 10, sy = -pxPerMmY / 10; break;           // MM_LOMETRIC
    case 3: sx = pxPerMmX / 100, sy = -pxPerMmY / 100; break;         // MM_HIMETRIC
    case 4: sx = pxPerMmX * 0.254, sy = -pxPerMmY * 0.254; break;     // MM_LOENGLISH
    case 5: sx = pxPerMmX * 0.0254, sy = -pxPerMmY * 0.0254; break;   // MM_HIENGLISH
    case 6: sx = pxPerMmX * 25.4 / 1440, sy = -pxPerMmY * 25.4 / 1440; break;  // MM_TWIPS
    case 7: case 8:
      sx = fDC.VpExtX / fDC.WinExtX;
      sy = fDC.VpExtY / fDC.WinExtY;
      if (fDC.MapMode == 7) {
        double m = std::min(std::abs(sx), std::abs(sy));
        sx = std::copysign(m, sx);
        sy = std::copysign(m, sy);
      }
      break;
    default: break;
  }
  return TXForm{sx, 0, 0, sy, fDC.VpOrgX - fDC.WinOrgX * sx, fDC.VpOrgY - fDC.WinOrgY * sy};
}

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
  uint32_t m = r.Get(emr_SETMAPMODE::iMode);
  if (m >= 1 && m <= 8) fDC.MapMode = static_cast<int>(m);
}

void TEmfWalker::OnSetExtent(const TEmfRecord& rec, TEmfReader& r) {
  // Window and viewport extents share their layout.
  TSize e = r.Get(emr_SETWINDOWEXTEX::szlExtent);
  if (e.cx == 0 || e.cy == 0) return Note(rec, "zero extent");
  if (rec.Type == EMR_SETWINDOWEXTEX)
    fDC.WinExtX = e.cx, fDC.WinExtY = e.cy;
  else
    fDC.VpExtX = e.cx, fDC.VpExtY = e.cy;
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
  int32_t xn = r.Get(f::xNum), xd = r.Get(f::xDenom), yn = r.Get(f::yNum), yd = r.Get(f::yDenom);
  if (xn == 0 || xd == 0 || yn == 0 || yd == 0) return Note(rec, "zero scale");
  double& ex = rec.Type == EMR_SCALEWINDOWEXTEX ? fDC.WinExtX : fDC.VpExtX;
  double& ey = rec.Type == EMR_SCALEWINDOWEXTEX ? fDC.WinExtY : fDC.VpExtY;
  ex = ex * xn / xd;
  ey = ey * yn / yd;
}

void TEmfWalker::OnTransform(const TEmfRecord& rec, TEmfReader& r) {
  TXForm x = r.Get(emr_MODIFYWORLDTRANSFORM::xform);
  for (double v : {x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy})
    if (!std::isfinite(v)) return Note(rec, "transform is not finite");
  if (rec.Type == EMR_SETWORLDTRANSFORM) {
    fDC.World = x;
    return;
  }
  switch (r.Get(emr_MODIFYWORLDTRANSFORM::iMode)) {
    case 1: fDC.World = TXForm{}; break;                    // MWT_IDENTITY
    case 2: fDC.World = x.Then(fDC.World); break;           // MWT_LEFTMULTIPLY
    case 3: fDC.World = fDC.World.Then(x); break;           // MWT_RIGHTMULTIPLY
    case 4: fDC.World = x; break;                           // MWT_SET
    default: return Note(rec, "unknown transform mode");
  }
}

void TEmfWalker::OnSetTextAlign(const TEmfRecord&, TEmfReader& r) {
  fDC.TextAlign = r.Get(emr_SETTEXTALIGN::iMode);
}

void TEmfWalker::OnSetBkMode(const TEmfRecord&, TEmfReader& r) {
  uint32_t m = r.Get(emr_SETBKMODE::iMode);
  if (m == TRANSPARENT || m == OPAQUE) fDC.BkMode = static_cast<int>(m);
}

void TEmfWalker::OnSetColor(const TEmfRecord& rec, TEmfReader& r) {
  (rec.Type == EMR_SETTEXTCOLOR ? fDC.TextColor : fDC.BkColor) = ColorRef(r.Get(emr_SETTEXTCOLOR::crColor));
}

void TEmfWalker::OnMoveTo(const TEmfRecord&, TEmfReader& r) { fDC.Cur = r.Get(emr_MOVETOEX::ptl); }

void TEmfWalker::OnSaveDC(const TEmfRecord& rec, TEmfReader&) {
  if (fSaved.size() >= kMaxSavedStates) return Note(rec, "too many saved states");
  fSaved.push_back(fDC);
}

void TEmfWalker::OnRestoreDC(const TEmfRecord& rec, TEmfReader& r) {
  int32_t rel = r.Get(emr_RESTOREDC::iRelative);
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
  o->Pen = TEmfPen{LogPenStyle(r.Get(f::lopnStyle)), std::max(0, r.Get(f::lopnWidth)), ColorRef(r.Get(f::lopnColor))};
}

void TEmfWalker::OnExtCreatePen(const TEmfRecord& rec, TEmfReader& r) {
  namespace f = emr_EXTCREATEPEN;
  TEmfObject* o = Object(rec, r.Get(f::ihPen));
  if (!o) return;
  uint32_t style = r.Get(f::elpPenStyle);
  bool geometric = (style & 0xF0000) == 0x10000;
  o->Kind = TEmfObject::kPen;
  o->Pen = TEmfPen{LogPenStyle(style), geometric ? std::max(0, r.Get(f::elpWidth)) : 0, ColorRef(r.Get(f::elpColor))};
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
  font.Height = r.Get(f::lfHeight);
  font.Style = 0;
  if (r.Get(f::lfWeight) >= 600) font.Style |= FontStyleBit(fsBold);
  if (r.Get(f::lfItalic)) font.Style |= FontStyleBit(fsItalic);
  if (r.Get(f::lfUnderline)) font.Style |= FontStyleBit(fsUnderline);
  if (r.Get(f::lfStrikeOut)) font.Style |= FontStyleBit(fsStrikeOut);
  font.Charset = r.Get(f::lfCharSet);
  font.Name = Utf16ToUtf8(r.Get(f::lfFaceName));
  font.Stock = false;
  o->Kind = TEmfObject::kFont;
  o->Font = font;
}

void TEmfWalker::OnSelectObject(const TEmfRecord&, TEmfReader& r) {
  uint32_t ih = r.Get(emr_SELECTOBJECT::ihObject);
  const TEmfObject* o = nullptr;
  if (ih & kEmfStockObject)
    o = StockObject(ih & ~kEmfStockObject);
  else if (ih < fObjects.size())
    o = &fObjects[ih];
  if (!o) return;  // a palette or an object that is gone: nothing to select
  if (o->Kind == TEmfObject::kPen) fDC.Pen = o->Pen;
  if (o->Kind == TEmfObject::kBrush) fDC.Brush = o->Brush;
  if (o->Kind == TEmfObject::kFont) fDC.Font = o->Font;
}

void TEmfWalker::OnDeleteObject(const TEmfRecord&, TEmfReader& r) {
  uint32_t ih = r.Get(emr_DELETEOBJECT::ihObject);
  if (ih > 0 && ih < fObjects.size()) fObjects[ih] = TEmfObject{};
}

void TEmfWalker::OnIntersectClip(const TEmfRecord& rec, TEmfReader& r) {
  TRect c = r.Get(emr_INTERSECTCLIPRECT::rclClip);
  if (!EmfInSpace(c)) return Note(rec, "coordinates out of range");
  SetClipFromLogical(c);
}

void TEmfWalker::OnSelectClipRegion(const TEmfRecord& rec, TEmfReader& r) {
  namespace f = emr_EXTSELECTCLIPRGN;
  uint32_t cb = r.Get(f::cbRgnData), mode = r.Get(f::iMode);
  if (cb == 0) {
    if (mode == kRgnCopy) fDC.Clip.reset();
    return;
  }
  if (!r.Has(f::rdhSize.Offset, cb, 1) || cb < 32) return Note(rec, "region data outside the record");
  uint32_t n = r.Get(f::rdhCount);
  if (!r.Has(f::rects.Offset, n, 16) || uint64_t(n) * 16 + 32 > cb)
    return Note(rec, "region rectangles outside the record");
  std::optional<TEmfClip> u;
  for (uint32_t i = 0; i < n; ++i) {
    TRect q = r.RectL(f::rects.Offset + 16 * size_t(i));
    TEmfClip c{double(q.Left), double(q.Top), double(q.Right), double(q.Bottom)};
    if (!u) u = c;
    else u = TEmfClip{std::min(u->L, c.L), std::min(u->T, c.T), std::max(u->R, c.R), std::max(u->B, c.B)};
  }
  if (!u) u = TEmfClip{0, 0, 0, 0};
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

// ------------------------------------------------------------- text runs

namespace {

class TTextRunWalker : public TEmfWalker {
 public:
  using TEmfWalker::TEmfWalker;
  std::vector<TEmfTextRun> Runs;

 protected:
  void OnRecord(const TEmfRecord& rec, TEmfReader&) override {
    if (rec.Type != EMR_EXTTEXTOUTA && rec.Type != EMR_EXTTEXTOUTW) return;
    const TEmfFont& font = DC().Font;
    TEmfText t;
    if (!DecodeTextRecord(rec, font.Stock ? DEFAULT_CHARSET : font.Charset, t)) return;
    TEmfTextRun run;
    run.RecordIndex = rec.Index;
    run.Type = rec.Type;
    run.Reference = t.Reference;
    run.Text = std::move(t.Text);
    run.TextAlign = DC().TextAlign;
    if (!font.Stock) {
      run.FontName = font.Name;
      run.FontHeight = font.Height;
    }
    Runs.push_back(std::move(run));
  }
};

}  // namespace

std::vector<TEmfTextRun> ExtractTextRuns(const std::vector<uint8_t>& emf) {
  TTextRunWalker w(emf.data(), emf.size());
  w.Walk();
  // A broken chain fails the whole picture, not just the runs after the break.
  if (!w.ChainDamage().empty()) throw EMetafileError(w.ChainDamage());
  return std::move(w.Runs);
}
