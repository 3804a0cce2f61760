#include "platform/graphics/pdfcanvas.h"

#include <QCryptographicHash>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QCoreApplication>
#include <QRawFont>
#include <QThread>
#include <QTextLayout>

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <stdexcept>
#include <tuple>
#include <unordered_map>

#include <brevia/graphics/fonts.h>

namespace {

// The font file fontconfig gives Qt for a run of glyphs, as a cairo face, so
// that glyph numbers from Qt's layout index the same font in the PDF.
cairo_font_face_t* FaceFor(const QRawFont& raw) {
  // Characters no installed font has come in runs of Qt's box font: no font
  // file and no family (asking for it crashes), nothing cairo could draw.
  if (!raw.isValid() || raw.fontTable("head").isEmpty()) return nullptr;
  static std::mutex lock;
  static std::map<std::tuple<std::string, int, int>, cairo_font_face_t*> faces;
  auto key = std::make_tuple(raw.familyName().toStdString(), raw.weight(), int(raw.style()));
  std::lock_guard guard(lock);
  auto it = faces.find(key);
  if (it != faces.end()) return it->second;
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(std::get<0>(key).c_str()));
  FcPatternAddInteger(pat, FC_WEIGHT, FcWeightFromOpenType(raw.weight()));
  FcPatternAddInteger(pat, FC_SLANT, raw.style() == QFont::StyleNormal ? FC_SLANT_ROMAN : FC_SLANT_ITALIC);
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pat, &result);
  FcPatternDestroy(pat);
  cairo_font_face_t* face = nullptr;
  if (match) {
    face = cairo_ft_font_face_create_for_pattern(match);
    FcPatternDestroy(match);
  }
  faces[key] = face;
  return face;
}

// Hands cairo a copy of `data` as the surface's `mime` data, freed with the surface.
void AttachMime(cairo_surface_t* surface, const char* mime, const std::string& data) {
  auto* copy = new std::string(data);
  if (cairo_surface_set_mime_data(surface, mime, reinterpret_cast<const unsigned char*>(copy->data()), copy->size(),
                                  [](void* p) { delete static_cast<std::string*>(p); }, copy) != CAIRO_STATUS_SUCCESS)
    delete copy;
}

// A square of `size` user units as it lands on the page: its longer side in
// device units, and whether the transform squeezes it into a needle (one
// axis a million times shorter than the other, or no axis at all).
struct TDeviceSquare {
  double Major;
  bool Needle;
};
TDeviceSquare DeviceSquare(cairo_t* cr, double size) {
  double ax = size, ay = 0, bx = 0, by = size;
  cairo_user_to_device_distance(cr, &ax, &ay);
  cairo_user_to_device_distance(cr, &bx, &by);
  const double major = std::max(std::hypot(ax, ay), std::hypot(bx, by));
  return {major, !(std::fabs(ax * by - ay * bx) >= 1e-6 * major * major)};
}

// Scripts laid out glyph by glyph, with no shaping to do.
bool SimpleChar(QChar c) {
  if (c.isSurrogate()) return false;
  switch (c.script()) {
    case QChar::Script_Common: case QChar::Script_Latin: case QChar::Script_Greek: case QChar::Script_Cyrillic:
    case QChar::Script_Han: case QChar::Script_Hiragana: case QChar::Script_Katakana: case QChar::Script_Bopomofo:
      return true;
    default: return false;
  }
}

int16_t BigI16(const QByteArray& t, int at) {
  return static_cast<int16_t>((static_cast<uint8_t>(t[at]) << 8) | static_cast<uint8_t>(t[at + 1]));
}

}  // namespace

// One font as the canvas selects it, with what drawing its text needs.
struct TCairoFont {
  QFont Font;
  QRawFont Raw;
  cairo_font_face_t* Face = nullptr;
  double Size = 0;
  // Where any glyph's ink can reach, in pixels from the pen position on the
  // baseline (y down); the font's bounding box with a margin.
  double InkLeft = 0, InkTop = 0, InkRight = 0, InkBottom = 0;
  // Glyph and design advance of a UTF-16 unit; glyph 0: not drawn glyph by glyph.
  struct TGlyph {
    uint32_t Index = 0;
    double Advance = 0;
  };
  std::array<TGlyph, 256> Latin1;
  std::array<bool, 256> Latin1Known{};
  std::unordered_map<char16_t, TGlyph> Others;

  TGlyph Lookup(char16_t c) const {
    TGlyph g;
    QChar ch(c);
    if (!Face || !SimpleChar(ch)) return g;
    QList<quint32> idx = Raw.glyphIndexesForString(QString(ch));
    if (idx.size() != 1 || idx[0] == 0) return g;
    g.Index = idx[0];
    g.Advance = Raw.advancesForGlyphIndexes(idx, QRawFont::UseDesignMetrics)[0].x();
    return g;
  }
  const TGlyph& Glyph(char16_t c) {
    if (c < 256) {
      if (!Latin1Known[c]) Latin1[c] = Lookup(c), Latin1Known[c] = true;
      return Latin1[c];
    }
    auto it = Others.find(c);
    if (it == Others.end()) it = Others.emplace(c, Lookup(c)).first;
    return it->second;
  }
};

class TCairoFonts {
 public:
  TCairoFont& Get(const TFont& font, int pixelsPerInch) {
    auto key = std::make_tuple(font.Name(), font.Height(), int(font.Style()), pixelsPerInch);
    auto it = fFonts.find(key);
    if (it != fFonts.end()) return *it->second;
    auto f = std::make_unique<TCairoFont>();
    f->Font = ToQFont(font, pixelsPerInch);
    f->Raw = QRawFont::fromFont(f->Font);
    f->Face = f->Raw.isValid() ? FaceFor(f->Raw) : nullptr;
    f->Size = f->Raw.isValid() ? f->Raw.pixelSize() : f->Font.pixelSize();
    // Without a usable bounding box, room for glyphs twice the size.
    double em = std::max(1.0, f->Size), l = -2, t = 2, r = 2, b = -2;
    QByteArray head = f->Raw.isValid() ? f->Raw.fontTable("head") : QByteArray();
    if (head.size() >= 44 && BigI16(head, 18) > 0) {
      double units = static_cast<uint16_t>(BigI16(head, 18));
      l = BigI16(head, 36) / units, b = BigI16(head, 38) / units;
      r = BigI16(head, 40) / units, t = BigI16(head, 42) / units;
    }
    // The margin covers emboldening and rasterising at the edges.
    f->InkLeft = (std::min(l, 0.0) - 0.1) * em, f->InkRight = (std::max(r, 0.0) + 0.1) * em;
    f->InkTop = -(std::max(t, 0.0) + 0.1) * em, f->InkBottom = (std::max(-b, 0.0) + 0.1) * em;
    return *fFonts.emplace(key, std::move(f)).first->second;
  }
  size_t Size() const { return fFonts.size(); }

 private:
  std::map<std::tuple<std::string, int, int, int>, std::unique_ptr<TCairoFont>> fFonts;
};

namespace {

std::shared_ptr<TCairoFonts>& ThreadFontsSlot() {
  static thread_local std::shared_ptr<TCairoFonts> fonts;
  return fonts;
}

// Documents written one after another on a thread find their fonts loaded;
// two at once on one thread share them. Fonts go with their thread, the main
// thread's before Qt is torn down.
std::shared_ptr<TCairoFonts> ThreadFonts() {
  std::shared_ptr<TCairoFonts>& fonts = ThreadFontsSlot();
  if (fonts && !(fonts.use_count() == 1 && fonts->Size() > 64)) return fonts;
  if (!fonts) {
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->thread() != QThread::currentThread()) return fonts = std::make_shared<TCairoFonts>();
    static bool registered = false;
    if (!registered) qAddPostRoutine([] { ThreadFontsSlot().reset(); });
    registered = true;
  }
  return fonts = std::make_shared<TCairoFonts>();
}

}  // namespace

struct TCairoCanvas::TState {
  cairo_matrix_t Base;
  TCairoFont* Font = nullptr;
  // Glyphs of texts in a row drawn with one font and colour, under one
  // clip and transform, with nothing painted between: shown in one call,
  // since cairo's cost is mostly per call.
  std::vector<cairo_glyph_t> Glyphs;
  const TCairoFont* GlyphFont = nullptr;
  TColor GlyphColor = clBlack;
};

// Boxes painted so far on a blank page, in device units, binned by height.
struct TCairoCanvas::TPainted {
  static constexpr double kBand = 32;
  static constexpr int kBands = 256;
  struct TBox {
    double L, T, R, B;
  };
  std::vector<TBox> Boxes;
  std::array<std::vector<uint32_t>, kBands> Bands;

  // The device box around a box of the current user space.
  static TBox FromUser(cairo_t* cr, double l, double t, double r, double b) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    TBox d{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (double x : {l, r})
      for (double y : {t, b}) {
        double dx = m.xx * x + m.xy * y + m.x0, dy = m.yx * x + m.yy * y + m.y0;
        d = TBox{std::min(d.L, dx), std::min(d.T, dy), std::max(d.R, dx), std::max(d.B, dy)};
      }
    return d;
  }
  static int Band(double y) { return static_cast<int>(std::clamp(std::floor(y / kBand), 0.0, kBands - 1.0)); }
  void Add(const TBox& b) {
    auto n = static_cast<uint32_t>(Boxes.size());
    Boxes.push_back(b);
    for (int i = Band(b.T), e = Band(b.B); i <= e; ++i) Bands[size_t(i)].push_back(n);
  }
  // Touching counts, with a unit to spare for anti-aliased edges.
  bool Touches(const TBox& b) const {
    for (int i = Band(b.T - 1), e = Band(b.B + 1); i <= e; ++i)
      for (uint32_t n : Bands[size_t(i)]) {
        const TBox& o = Boxes[n];
        if (o.L <= b.R + 1 && b.L <= o.R + 1 && o.T <= b.B + 1 && b.T <= o.B + 1) return true;
      }
    return false;
  }
};

TCairoCanvas::TCairoCanvas(cairo_t* cr, int pixelsPerInch, std::shared_ptr<TCairoFonts> fonts, bool blankPage)
    : fCr(cr),
      fPixelsPerInch(pixelsPerInch),
      fState(std::make_unique<TState>()),
      fFonts(fonts ? std::move(fonts) : std::make_shared<TCairoFonts>()),
      fPainted(blankPage ? std::make_unique<TPainted>() : nullptr) {
  cairo_save(fCr);
  cairo_get_matrix(fCr, &fState->Base);
  cairo_font_options_t* fo = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
  cairo_set_font_options(fCr, fo);
  cairo_font_options_destroy(fo);
}

TCairoCanvas::~TCairoCanvas() {
  ShowGlyphs();
  while (fSaves-- > 0) cairo_restore(fCr);
  cairo_restore(fCr);
}

void TCairoCanvas::SetColor(TColor c) {
  c = ColorToRGB(c);
  cairo_set_source_rgb(fCr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

void TCairoCanvas::ShowGlyphs() {
  std::vector<cairo_glyph_t>& glyphs = fState->Glyphs;
  if (glyphs.empty()) return;
  cairo_set_font_face(fCr, fState->GlyphFont->Face);
  cairo_set_font_size(fCr, fState->GlyphFont->Size);
  SetColor(fState->GlyphColor);
  cairo_show_glyphs(fCr, glyphs.data(), static_cast<int>(glyphs.size()));
  glyphs.clear();
}

void TCairoCanvas::MarkPainted(double l, double t, double r, double b) {
  if (fPainted) fPainted->Add(TPainted::FromUser(fCr, l, t, r, b));
}

// Whether filling the user-space box in `c` shows anything: white over
// paper that only white has touched does not. White paint itself need not
// be remembered; any other is.
bool TCairoCanvas::FillShows(double l, double t, double r, double b, TColor c) {
  if (!fPainted) return true;
  TPainted::TBox box = TPainted::FromUser(fCr, l, t, r, b);
  if (ColorToRGB(c) != clWhite) {
    fPainted->Add(box);
    return true;
  }
  return fPainted->Touches(box);
}

// cairo turns coordinates into 24.8 fixed point as a path is built: shapes
// reaching beyond its range (here a quarter of it, still kilometres beyond any
// page) come out wrong and cost seconds. Only damaged pictures draw them;
// they are left out.
bool TCairoCanvas::BeyondReach(double l, double t, double r, double b) const {
  if (fSingular) return true;
  constexpr double kReach = 1 << 21;
  TPainted::TBox d = TPainted::FromUser(fCr, l, t, r, b);
  return !(std::fabs(d.L) <= kReach && std::fabs(d.T) <= kReach && std::fabs(d.R) <= kReach &&
           std::fabs(d.B) <= kReach);
}

// Glyphs of this size under the transform in force: a transform that squeezes
// one axis to nothing (only damaged pictures have one) gives a font matrix
// cairo cannot invert, and cairo then loses the tables of the font it was
// making. Such text would be a hairline or nothing; it is left out.
bool TCairoCanvas::Legible(double size) const {
  const TDeviceSquare d = DeviceSquare(fCr, size);
  return d.Major >= 1e-3 && !d.Needle;
}

void TCairoCanvas::FillPath(TColor c) {
  if (fPainted) {
    double l, t, r, b;
    cairo_path_extents(fCr, &l, &t, &r, &b);
    if (!FillShows(l, t, r, b, c)) {
      cairo_new_path(fCr);
      return;
    }
  }
  ShowGlyphs();
  SetColor(c);
  cairo_fill(fCr);
}

// A rectangle filled as FillPath fills, without building a path to leave out.
void TCairoCanvas::FillBox(double x, double y, double w, double h, TColor c) {
  if (BeyondReach(x, y, x + w, y + h)) return;
  if (!FillShows(x, y, x + w, y + h, c)) return;
  ShowGlyphs();
  cairo_rectangle(fCr, x, y, w, h);
  SetColor(c);
  cairo_fill(fCr);
}

void TCairoCanvas::UpdateState(const TCanvasState& state, uint32_t changed) {
  if (changed & scFont) fState->Font = &fFonts->Get(*state.Font, fPixelsPerInch);
  if (changed & scTransform) {
    ShowGlyphs();
    const TXForm& x = state.XForm;
    cairo_matrix_t m, r;
    cairo_matrix_init(&m, x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy);
    cairo_matrix_multiply(&r, &m, &fState->Base);
    cairo_matrix_t inverse = r;
    fSingular = cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS;
    if (!fSingular) cairo_set_matrix(fCr, &r);
  }
}

// Text every glyph of which the selected font has: glyphs and advances straight
// from the font, as Qt measures such text. False leaves it to the layout engine.
bool TCairoCanvas::FastGlyphs(const QString& s, double left, double baseline) {
  TCairoFont& f = *fState->Font;
  if (!f.Face) return false;
  for (QChar c : s)
    if (f.Glyph(c.unicode()).Index == 0) return false;
  if (fState->GlyphFont != &f || fState->GlyphColor != State().TextColor) {
    ShowGlyphs();
    fState->GlyphFont = &f;
    fState->GlyphColor = State().TextColor;
  }
  double x = left;
  for (QChar c : s) {
    const TCairoFont::TGlyph& g = f.Glyph(c.unicode());
    fState->Glyphs.push_back(cairo_glyph_t{g.Index, x, baseline});
    x += g.Advance;
  }
  return true;
}

double TCairoCanvas::PenWidth() const {
  const TPen& pen = *State().Pen;
  return pen.Style() == psClear ? 0 : std::max(1, pen.Width());
}

void TCairoCanvas::FillBrush() {
  // Hatched brushes fill solid in their colour.
  const TBrush& brush = *State().Brush;
  if (brush.Style() == bsClear) {
    cairo_new_path(fCr);
    return;
  }
  FillPath(brush.Color());
}

void TCairoCanvas::StrokePen(bool line) {
  const TPen& pen = *State().Pen;
  if (pen.Style() == psClear) {
    cairo_new_path(fCr);
    return;
  }
  double w = pen.Width();
  // The thinnest line is one pixel of the page whatever the transform, so it
  // is stroked in page space: a user-space width would be stretched without
  // bound along a squeezed or sheared axis (and cost cairo seconds).
  const bool thinnest = w == 0;
  if (!thinnest) {
    // Only a damaged picture has pens some twenty metres wide, or a needle
    // pen, which costs cairo seconds: such strokes are left out.
    constexpr double kWidest = 1 << 16;
    const TDeviceSquare d = DeviceSquare(fCr, w);
    if (!(d.Major <= kWidest) || d.Needle) {
      cairo_new_path(fCr);
      return;
    }
  }
  ShowGlyphs();
  if (thinnest) {
    cairo_save(fCr);
    cairo_set_matrix(fCr, &fState->Base);
    w = 1;
  }
  cairo_set_line_width(fCr, w);
  cairo_set_line_cap(fCr, line ? (w > 1 ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_SQUARE) : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(fCr, CAIRO_LINE_JOIN_MITER);
  double u = std::max(1.0, w);
  // Dashes beyond a hundred thousand on one path (a damaged picture's) cost
  // cairo seconds and cannot be told from a solid line.
  TPenStyle style = pen.Style();
  if (style == psDash || style == psDot || style == psDashDot || style == psDashDotDot) {
    cairo_path_t* flat = cairo_copy_path_flat(fCr);
    double length = 0, x = 0, y = 0, sx = 0, sy = 0;
    for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
      const cairo_path_data_t& d = flat->data[i];
      if (d.header.type == CAIRO_PATH_MOVE_TO) {
        x = sx = flat->data[i + 1].point.x, y = sy = flat->data[i + 1].point.y;
      } else if (d.header.type == CAIRO_PATH_LINE_TO) {
        length += std::hypot(flat->data[i + 1].point.x - x, flat->data[i + 1].point.y - y);
        x = flat->data[i + 1].point.x, y = flat->data[i + 1].point.y;
      } else if (d.header.type == CAIRO_PATH_CLOSE_PATH) {
        length += std::hypot(sx - x, sy - y);
        x = sx, y = sy;
      }
    }
    cairo_path_destroy(flat);
    if (!(length / u < 200000)) style = psSolid;
  }
  switch (style) {
    case psDash: { double d[] = {6 * u, 2 * u}; cairo_set_dash(fCr, d, 2, 0); break; }
    case psDot: { double d[] = {u, u}; cairo_set_dash(fCr, d, 2, 0); break; }
    case psDashDot: { double d[] = {6 * u, 2 * u, u, 2 * u}; cairo_set_dash(fCr, d, 4, 0); break; }
    case psDashDotDot: { double d[] = {6 * u, 2 * u, u, 2 * u, u, 2 * u}; cairo_set_dash(fCr, d, 6, 0); break; }
    default: cairo_set_dash(fCr, nullptr, 0, 0); break;
  }
  SetColor(pen.Color());
  if (fPainted) {
    double l, t, r, b;
    cairo_stroke_extents(fCr, &l, &t, &r, &b);
    MarkPainted(l, t, r, b);
  }
  cairo_stroke(fCr);
  if (thinnest) cairo_restore(fCr);
}

void TCairoCanvas::DoTextOut(int x, int y, uint32_t options, const TRect* rect, const std::string& text) {
  QString s = QString::fromStdString(text);
  const TFontMetrics& fm = Metrics();
  const TCanvasState& st = State();
  if (st.TextAlign & TA_UPDATECP) x = st.Current.X, y = st.Current.Y;
  TTextPlacement p = PlaceText(x, y, st.TextAlign, fm.WidthF(text), fm.Ascent(), fm.Descent());
  if (BeyondReach(p.Left, p.Baseline - p.Ascent, p.Left + p.Width, p.Baseline + p.Descent) ||
      (rect && BeyondReach(rect->Left, rect->Top, rect->Right, rect->Bottom)))
    return;
  if (rect && (options & ETO_OPAQUE)) FillBox(rect->Left, rect->Top, rect->Width(), rect->Height(), st.BkColor);
  if (!Legible(fState->Font->Size)) return;
  // Only a clip needs the state saved: everything else is set before each use.
  bool clip = rect && (options & ETO_CLIPPED);
  if (clip) {
    ShowGlyphs();
    cairo_save(fCr);
    cairo_rectangle(fCr, rect->Left, rect->Top, rect->Width(), rect->Height());
    cairo_clip(fCr);
  }
  if (st.BkMode == OPAQUE) FillBox(p.Left, p.Baseline - p.Ascent, p.Width, p.Ascent + p.Descent, st.BkColor);
  bool rtl = (st.TextAlign & TA_RTLREADING) || (options & ETO_RTLREADING);
  const TCairoFont& f = *fState->Font;
  if (rtl || !FastGlyphs(s, p.Left, p.Baseline)) {
    DrawLaidOut(s, p.Left, p.Baseline, rtl);
    // Fallback fonts may be larger than the selected one.
    MarkPainted(p.Left + 2 * f.InkLeft, p.Baseline + 2 * f.InkTop, p.Left + p.Width + 2 * f.InkRight,
                p.Baseline + 2 * f.InkBottom);
  } else {
    MarkPainted(p.Left + f.InkLeft, p.Baseline + f.InkTop, p.Left + p.Width + f.InkRight, p.Baseline + f.InkBottom);
  }
  Decorate(p);
  if (clip) {
    ShowGlyphs();
    cairo_restore(fCr);
  }
}

void TCairoCanvas::DrawLaidOut(const QString& s, double left, double baseline, bool rtl) {
  ShowGlyphs();
  SetColor(State().TextColor);
  const QFont& qf = fState->Font->Font;
  // Qt shapes the text (and picks fallback fonts) exactly as it measured it.
  QTextLayout layout(s, qf);
  QTextOption opt(Qt::AlignLeft | Qt::AlignAbsolute);
  opt.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
  layout.setTextOption(opt);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (line.isValid()) line.setNumColumns(static_cast<int>(s.size()));
  layout.endLayout();
  if (line.isValid()) {
    for (const QGlyphRun& run : line.glyphRuns()) {
      QRawFont raw = run.rawFont();
      cairo_font_face_t* face = FaceFor(raw);
      if (!face) continue;
      cairo_set_font_face(fCr, face);
      cairo_set_font_size(fCr, raw.pixelSize());
      QVector<quint32> idx = run.glyphIndexes();
      QVector<QPointF> pos = run.positions();
      std::vector<cairo_glyph_t> glyphs(static_cast<size_t>(idx.size()));
      for (qsizetype i = 0; i < idx.size(); ++i)
        glyphs[size_t(i)] = cairo_glyph_t{idx[i], left + pos[i].x(), baseline + pos[i].y() - line.ascent()};
      cairo_show_glyphs(fCr, glyphs.data(), static_cast<int>(glyphs.size()));
    }
  }
}

void TCairoCanvas::Decorate(const TTextPlacement& p) {
  const TFontStyles style = State().Font->Style();
  if (!(style & (FontStyleBit(fsUnderline) | FontStyleBit(fsStrikeOut)))) return;
  ShowGlyphs();
  SetColor(State().TextColor);
  QFontMetricsF fm(fState->Font->Font);
  double lw = std::max(1.0, fm.lineWidth());
  auto line = [&](double top) {
    cairo_rectangle(fCr, p.Left, top, p.Width, lw);
    MarkPainted(p.Left, top, p.Left + p.Width, top + lw);
    cairo_fill(fCr);
  };
  if (style & FontStyleBit(fsUnderline)) line(p.Baseline + fm.underlinePos() - lw / 2);
  if (style & FontStyleBit(fsStrikeOut)) line(p.Baseline - fm.strikeOutPos() - lw / 2);
}

void TCairoCanvas::DoRectangle(int l, int t, int r, int b) {
  if (BeyondReach(l, t, r, b)) return;
  if (r < l) std::swap(l, r);
  if (b < t) std::swap(t, b);
  double w = PenWidth();
  const TBrush& brush = *State().Brush;
  bool fill = brush.Style() != bsClear;  // hatched brushes fill solid in their colour
  if (w == 0) {
    if (fill) FillBox(l, t, r - l - 1, b - t - 1, brush.Color());
    return;
  }
  if (fill) FillBox(l, t, r - l, b - t, brush.Color());
  cairo_rectangle(fCr, l + w / 2, t + w / 2, r - l - w, b - t - w);
  StrokePen(false);
}

void TCairoCanvas::DoFillRect(const TRect& r) {
  if (BeyondReach(r.Left, r.Top, r.Right, r.Bottom)) return;
  const TBrush& brush = *State().Brush;
  if (brush.Style() != bsClear) FillBox(r.Left, r.Top, r.Width(), r.Height(), brush.Color());
}

static void EllipsePath(cairo_t* cr, double l, double t, double r, double b) {
  if (r <= l || b <= t) return;
  cairo_save(cr);
  cairo_translate(cr, (l + r) / 2, (t + b) / 2);
  cairo_scale(cr, (r - l) / 2, (b - t) / 2);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);
}

void TCairoCanvas::DoEllipse(int l, int t, int r, int b) {
  if (BeyondReach(l, t, r, b)) return;
  double w = PenWidth();
  EllipsePath(fCr, l + w / 2, t + w / 2, r - w / 2, b - w / 2);
  cairo_path_t* path = cairo_copy_path(fCr);
  FillBrush();
  cairo_append_path(fCr, path);
  cairo_path_destroy(path);
  StrokePen(false);
}

void TCairoCanvas::DoRoundRect(int l, int t, int r, int b, int cw, int ch) {
  if (BeyondReach(l, t, r, b)) return;
  double w = PenWidth();
  double x0 = l + w / 2, y0 = t + w / 2, x1 = r - w / 2, y1 = b - w / 2;
  double rx = std::min(std::abs(cw) / 2.0, (x1 - x0) / 2), ry = std::min(std::abs(ch) / 2.0, (y1 - y0) / 2);
  auto corner = [&](double cx, double cy, double a0) {
    cairo_save(fCr);
    cairo_translate(fCr, cx, cy);
    cairo_scale(fCr, std::max(rx, 1e-6), std::max(ry, 1e-6));
    cairo_arc(fCr, 0, 0, 1, a0, a0 + M_PI / 2);
    cairo_restore(fCr);
  };
  cairo_new_sub_path(fCr);
  corner(x1 - rx, y0 + ry, -M_PI / 2);
  corner(x1 - rx, y1 - ry, 0);
  corner(x0 + rx, y1 - ry, M_PI / 2);
  corner(x0 + rx, y0 + ry, M_PI);
  cairo_close_path(fCr);
  cairo_path_t* path = cairo_copy_path(fCr);
  FillBrush();
  cairo_append_path(fCr, path);
  cairo_path_destroy(path);
  StrokePen(false);
}

void TCairoCanvas::DoLineTo(int x0, int y0, int x1, int y1) {
  if (BeyondReach(x0, y0, x1, y1)) return;
  if (State().Pen->Style() == psClear || (x0 == x1 && y0 == y1)) return;
  double dx = x1 - x0, dy = y1 - y0, major = std::max(std::abs(dx), std::abs(dy));
  cairo_move_to(fCr, x0 + 0.5, y0 + 0.5);
  cairo_line_to(fCr, x1 + 0.5 - dx / major, y1 + 0.5 - dy / major);
  StrokePen(true);
}

void TCairoCanvas::DoPolyline(const std::vector<TPoint>& pts) {
  for (size_t i = 1; i < pts.size(); ++i) DoLineTo(pts[i - 1].X, pts[i - 1].Y, pts[i].X, pts[i].Y);
}

void TCairoCanvas::DoPolygon(const std::vector<TPoint>& pts) {
  auto [lo, hi] = std::minmax_element(pts.begin(), pts.end(), [](TPoint a, TPoint b) { return a.X < b.X; });
  auto [top, bottom] = std::minmax_element(pts.begin(), pts.end(), [](TPoint a, TPoint b) { return a.Y < b.Y; });
  if (pts.empty() || BeyondReach(lo->X, top->Y, hi->X, bottom->Y)) return;
  auto path = [&] {
    cairo_move_to(fCr, pts[0].X + 0.5, pts[0].Y + 0.5);
    for (size_t i = 1; i < pts.size(); ++i) cairo_line_to(fCr, pts[i].X + 0.5, pts[i].Y + 0.5);
    cairo_close_path(fCr);
  };
  cairo_set_fill_rule(fCr, CAIRO_FILL_RULE_EVEN_ODD);
  path();
  FillBrush();
  path();
  StrokePen(false);
}

bool TCairoCanvas::BuildPath(const std::vector<TPathFigure>& path, TFillRule rule, bool closeAll) {
  bool any = false;
  int l = 0, t = 0, r = 0, b = 0;
  for (const TPathFigure& f : path)
    for (const TPoint& p : f.Points) {
      if (!any) l = r = p.X, t = b = p.Y, any = true;
      l = std::min(l, p.X), t = std::min(t, p.Y), r = std::max(r, p.X), b = std::max(b, p.Y);
    }
  if (!any || BeyondReach(l, t, r, b)) return false;
  cairo_new_path(fCr);
  for (const TPathFigure& f : path) {
    if (f.Points.empty()) continue;
    cairo_move_to(fCr, f.Points[0].X, f.Points[0].Y);
    for (size_t i = 1; i < f.Points.size(); ++i) cairo_line_to(fCr, f.Points[i].X, f.Points[i].Y);
    if (f.Closed || closeAll) cairo_close_path(fCr);
  }
  cairo_set_fill_rule(fCr, rule == frWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
  return true;
}

void TCairoCanvas::DoDrawPath(const std::vector<TPathFigure>& path, TFillRule rule, bool fill, bool stroke) {
  if (fill) {
    if (!BuildPath(path, rule, true)) return;
    FillBrush();
  }
  if (stroke && BuildPath(path, rule, false)) StrokePen(false);
}

void TCairoCanvas::DoIntersectClipPath(const std::vector<TPathFigure>& path, TFillRule rule) {
  ShowGlyphs();
  if (!BuildPath(path, rule, true)) return;
  cairo_clip(fCr);
}

void TCairoCanvas::DoDrawImage(const TRect& dest, const QImage& image) { DoDrawCodedImage(dest, image, {}); }

void TCairoCanvas::DoDrawCodedImage(const TRect& dest, const QImage& image, const TCodedImage& coded) {
  if (BeyondReach(dest.Left, dest.Top, dest.Right, dest.Bottom)) return;
  if (image.isNull() || dest.IsEmpty()) return;
  // cairo's images hold at most 32767 pixels a side; a longer picture (a
  // damaged page's) is drawn from a copy scaled to fit.
  constexpr int kMaxSide = 32767;
  const bool scaled = image.width() > kMaxSide || image.height() > kMaxSide;
  QImage src = scaled ? image.scaled(std::min(image.width(), kMaxSide), std::min(image.height(), kMaxSide)) : image;
  src = src.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // cairo owns its copy: the PDF surface may read it after this call.
  TCairoSurface owned(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, src.width(), src.height()));
  cairo_surface_t* surf = owned.get();
  if (src.isNull() || cairo_surface_status(surf) != CAIRO_STATUS_SUCCESS) return;  // no memory for it
  cairo_surface_flush(surf);
  unsigned char* dst = cairo_image_surface_get_data(surf);
  int stride = cairo_image_surface_get_stride(surf);
  for (int yy = 0; yy < src.height(); ++yy)
    std::copy_n(src.constScanLine(yy), src.width() * 4, dst + size_t(yy) * size_t(stride));
  cairo_surface_mark_dirty(surf);
  // The document holds each distinct picture once, whatever page or place
  // shows it again, and a JPEG as the bytes it came in.
  const bool jpeg = coded.Coding == icJpeg && !scaled;
  QCryptographicHash hash(QCryptographicHash::Sha1);
  if (jpeg) {
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(coded.Data), qsizetype(coded.Size)));
  } else {
    const int size[2] = {src.width(), src.height()};
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(size), sizeof size));
    for (int yy = 0; yy < src.height(); ++yy)
      hash.addData(QByteArrayView(reinterpret_cast<const char*>(src.constScanLine(yy)), qsizetype(src.width()) * 4));
  }
  AttachMime(surf, CAIRO_MIME_TYPE_UNIQUE_ID, ((jpeg ? "bv-jpeg-" : "bv-pixels-") + hash.result().toHex()).toStdString());
  if (jpeg) AttachMime(surf, CAIRO_MIME_TYPE_JPEG, std::string(reinterpret_cast<const char*>(coded.Data), coded.Size));
  MarkPainted(dest.Left, dest.Top, dest.Right, dest.Bottom);
  ShowGlyphs();
  cairo_save(fCr);
  cairo_translate(fCr, dest.Left, dest.Top);
  cairo_scale(fCr, double(dest.Width()) / src.width(), double(dest.Height()) / src.height());
  cairo_set_source_surface(fCr, surf, 0, 0);
  cairo_paint(fCr);
  cairo_restore(fCr);
}

void TCairoCanvas::DoIntersectClipRect(const TRect& r) {
  if (BeyondReach(r.Left, r.Top, r.Right, r.Bottom)) return;
  ShowGlyphs();
  cairo_rectangle(fCr, r.Left, r.Top, r.Width(), r.Height());
  cairo_clip(fCr);
}

void TCairoCanvas::DoRemoveClip() {
  ShowGlyphs();
  cairo_reset_clip(fCr);
}

void TCairoCanvas::DoSaveDC() {
  ShowGlyphs();
  cairo_save(fCr);
  ++fSaves;
  fSingularSaved.push_back(fSingular);
}

void TCairoCanvas::DoRestoreDC(int relative) {
  ShowGlyphs();
  for (; relative < 0 && fSaves > 0; ++relative, --fSaves) {
    cairo_restore(fCr);
    fSingular = fSingularSaved.back();
    fSingularSaved.pop_back();
  }
}

// ------------------------------------------------------------- TPdfDocument

struct TPdfOutput {
  static cairo_status_t Write(void* doc, const unsigned char* data, unsigned int length) {
    return static_cast<TPdfDocument*>(doc)->Accept(data, length) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
  }
};

namespace {

// A paper that is no size at all falls back to the canvas's pixels.
TPdfPageSize Sane(const TPdfPageSize& page) {
  TPdfPageSize p = page;
  p.Width = std::max(1, p.Width);
  p.Height = std::max(1, p.Height);
  if (!(std::isfinite(p.WidthPt) && p.WidthPt > 0)) p.WidthPt = p.Width * 0.75;
  if (!(std::isfinite(p.HeightPt) && p.HeightPt > 0)) p.HeightPt = p.Height * 0.75;
  return p;
}

}  // namespace

void TCairoContextRelease::operator()(cairo_t* cr) const { cairo_destroy(cr); }
void TCairoSurfaceRelease::operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }

TPdfDocument::TPdfDocument(const std::string& fileName, const TPdfPageSize& page, const std::string& shownName)
    : fFileName(shownName.empty() ? fileName : shownName) {
  const TPdfPageSize p = Sane(page);
  fOut = OutputStream(std::make_unique<TFileStream>(fileName, fmCreate), fileName);
  fSurface.reset(cairo_pdf_surface_create_for_stream(&TPdfOutput::Write, this, p.WidthPt, p.HeightPt));
  if (cairo_surface_status(fSurface.get()) != CAIRO_STATUS_SUCCESS)
    throw EGraphicsError("cannot create PDF file " + fFileName + ": " +
                         cairo_status_to_string(cairo_surface_status(fSurface.get())));
  fCr.reset(cairo_create(fSurface.get()));
  StartCanvas(p);
}

bool TPdfDocument::Accept(const unsigned char* data, unsigned int length) {
  if (!fWriteError.empty()) return false;
  fPending.insert(fPending.end(), data, data + length);
  if (fPending.size() >= 1 << 16) PassOn();
  return fWriteError.empty();
}

// No exception may cross cairo; the reason waits for Finish.
void TPdfDocument::PassOn() {
  if (fPending.empty() || !fWriteError.empty()) return;
  try {
    fOut->WriteBuffer(fPending.data(), static_cast<int64_t>(fPending.size()));
  } catch (const EWriteError& e) {
    fWriteError = e.Reason();
  } catch (const std::exception& e) {
    fWriteError = e.what();
  }
  fPending.clear();
}

TPdfDocument::~TPdfDocument() {
  try {
    Finish();
  } catch (...) {
  }
}

void TPdfDocument::StartCanvas(const TPdfPageSize& page) {
  cairo_identity_matrix(fCr.get());
  cairo_scale(fCr.get(), page.WidthPt / page.Width, page.HeightPt / page.Height);
  if (!fFonts) fFonts = ThreadFonts();
  fCanvas = std::make_unique<TCairoCanvas>(fCr.get(), ScreenPixelsPerInch, fFonts, true);
}

void TPdfDocument::NewPage(const TPdfPageSize& page) {
  if (fFinished) return;
  const TPdfPageSize p = Sane(page);
  fCanvas.reset();
  cairo_show_page(fCr.get());
  cairo_pdf_surface_set_size(fSurface.get(), p.WidthPt, p.HeightPt);
  StartCanvas(p);
}

void TPdfDocument::Finish() {
  if (fFinished) return;
  fFinished = true;
  fCanvas.reset();
  cairo_show_page(fCr.get());
  fCr.reset();
  cairo_surface_finish(fSurface.get());
  const cairo_status_t st = cairo_surface_status(fSurface.get());
  fSurface.reset();
  PassOn();
  if (fWriteError.empty()) {
    try {
      fOut->Flush();
    } catch (const EWriteError& e) {
      fWriteError = e.Reason();
    }
  }
  fOut.reset();
  if (!fWriteError.empty())
    throw EWriteError("cannot write PDF file " + fFileName + ": " + fWriteError, fWriteError);
  if (st != CAIRO_STATUS_SUCCESS)
    throw EGraphicsError("cannot write PDF file " + fFileName + ": " + cairo_status_to_string(st));
}
