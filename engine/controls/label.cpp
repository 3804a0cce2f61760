/*
 * Lays out a report label's text into wrapped lines and draws them on the design surface and on
 * printed pages. WrapLines fills fWrappedLines from the caption, the source lines or the name, and
 * under AutoSize sets the width to the widest line; setters, font and parent changes and Loaded
 * call it again. Print draws those lines in tenths of a millimetre and, with AutoStretch, grows
 * the band or the label or resumes at fNextLine on the next print, recording the printed value for
 * the page. Paint draws the same lines laid out at 100 % under a zoom transform.
 */
#include <brevia/controls/label.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/controls/textwrap.h"
#include <brevia/core/bands.h>
#include <brevia/core/brevia.h>
#include <brevia/classes/strings.h>
#include <brevia/output/printer.h>
#include <brevia/graphics/fonts.h>
#include <brevia/sysutils/units.h>

BV_IMPLEMENT_CLASS(TBVCustomLabel, TBVPrintable)
BV_IMPLEMENT_COMPONENT(TBVLabel, TBVCustomLabel)

namespace {
// Returns a*b/c rounded to the nearest integer; the product is taken in double so it cannot
// overflow int, and c of 0 gives 0.
int MulDivRound(int a, int b, int c) {
  return c == 0 ? 0 : static_cast<int>(std::nearbyint(static_cast<double>(a) * b / c));
}

// Text alignment flags for lines that start at x and span width; x becomes
// the reference point the alignment needs.
template <class T>
uint32_t TopAlignedText(TAlignment alignment, T& x, T width) {
  switch (alignment) {
    case taRightJustify:
      // Right alignment anchors at the right edge: x 10 with width 100 becomes 110.
      x = x + width;
      return TA_TOP | TA_RIGHT;
    case taCenter:
      // With an int T the half width truncates: width 101 moves x by 50.
      x = x + width / 2;
      return TA_TOP | TA_CENTER;
    default:
      return TA_TOP | TA_LEFT;
  }
}
}  // namespace

TBVCustomLabel::TBVCustomLabel(TComponent* owner)
    : TBVPrintable(owner), fSourceLines(std::make_unique<TStringList>()), fWrappedLines(std::make_unique<TStringList>()) {
  // A label starts with a white ground.
  SetColor(clWhite);
}

TBVCustomLabel::~TBVCustomLabel() = default;

// fOutputText is what gets printed; OnPrint may replace it for one print, and setting the caption
// resets it. Clearing fWrapped forces a fresh layout.
void TBVCustomLabel::SetCaption(const std::string& v) {
  fCaption = v;
  fOutputText = v;
  fWrapped = false;
  WrapLines();
  Invalidate();
}

// Turning AutoSize on can resize the control at once through WrapLines.
void TBVCustomLabel::SetAutoSize(bool v) {
  if (v == fAutoSize) return;
  fAutoSize = v;
  fWrapped = false;
  WrapLines();
}

// Setting a mode explicitly stops following the parent's mode.
void TBVCustomLabel::SetBiDiMode(TBiDiMode v) {
  fBiDiMode = v;
  fParentBiDiMode = false;
}

TAlignment TBVCustomLabel::DrawAlignment() const {
  // Only the full right-to-left mode mirrors the alignment.
  if (fBiDiMode != bdRightToLeft) return Alignment();
  // Left and right swap; centre, and any other value, maps to centre.
  switch (Alignment()) {
    case taLeftJustify:
      return taRightJustify;
    case taRightJustify:
      return taLeftJustify;
    default:
      return taCenter;
  }
}

// A caption that is empty or still equals the old name follows the rename: renaming Label1 to
// Total with caption Label1 makes it Total, while an edited caption stays.
void TBVCustomLabel::SetName(const std::string& name) {
  std::string old = Name();
  TBVPrintable::SetName(name);
  if (fCaption.empty() || fCaption == old) SetCaption(name);
}

// WrapLines does nothing without a parent, so layout is redone once the label is attached.
void TBVCustomLabel::SetParent(TControl* parent) {
  TBVPrintable::SetParent(parent);
  WrapLines();
}

void TBVCustomLabel::FontChanged() {
  TBVPrintable::FontChanged();
  fWrapped = false;
  WrapLines();
}

// Resets the output text to the caption at the start of a run.
void TBVCustomLabel::BeginRun() {
  TBVPrintable::BeginRun();
  SetCaption(fCaption);
}

// A streamed FontSize is applied only after loading, then layout and sizing run, since WrapLines
// skips sizing while loading.
void TBVCustomLabel::Loaded() {
  TBVPrintable::Loaded();
  if (fFontSize > 0) Font()->SetSize(fFontSize);
  fWrapped = false;
  WrapLines();
}

void TBVCustomLabel::DefineProperties(TFiler& filer) {
  TBVPrintable::DefineProperties(filer);
  filer.DefineProperty(
      "FontSize",
      [this](TReader& r) {
        // Rejects sizes whose pixel height at screen resolution would pass MaxFontPixels, checking
        // negative sizes the same way.
        const int64_t points = r.ReadInteger();
        constexpr int64_t kMaxPoints = MaxFontPixels * 72 / ScreenPixelsPerInch;
        if (points > kMaxPoints || points < -kMaxPoints)
          throw EBVLimitError("FontSize " + std::to_string(points) + " is beyond the limit of " +
                                 std::to_string(kMaxPoints) + " points");
        fFontSize = static_cast<int>(points);
      },
      [this](TWriter& w) { w.WriteInteger(Font()->Size()); }, true);
}

// Uses the host report's measurement when there is one, otherwise the screen font plus one pixel,
// then scales by the Zoom percentage: 80 at 150 % gives 120.
int TBVCustomLabel::MeasureWidth(std::string_view text) const {
  std::string s(text);
  int w = HostReport() ? HostReport()->FontTextWidth(*Font(), s) : MeasureText(*Font(), s).cx + 1;
  return MulDivRound(w, Zoom(), 100);
}

int TBVCustomLabel::LineHeightPx() const {
  int h = HostReport() ? HostReport()->FontTextHeight(*Font(), "A") : MeasureText(*Font(), "A").cy;
  // Unlike MeasureWidth this truncates: 13 at 150 % gives 19.
  return h * Zoom() / 100;
}

// The caption is used when UsesCaption holds; otherwise each source line is wrapped on its own, or
// kept whole under AutoSize; with neither, the name is shown at design time and a run gets no
// lines.
void TBVCustomLabel::WrapLines() {
  if (!Parent()) return;
  std::vector<std::string> lines;
  TWrapOptions opt;
  opt.Width = Width();
  opt.AutoSize = fAutoSize;
  opt.WordWrap = fWordWrap;
  auto measure = [this](std::string_view s) { return MeasureWidth(s); };
  if (UsesCaption()) {
    WrapText(fOutputText, opt, measure, lines);
    // While the form is read the bounds are not yet the stored ones; sizing
    // then would turn placeholders into streamed bounds. Loaded sizes instead.
    if (HostReport() && !fResizing && !HasState(csLoading)) {
      int minH = LineHeightPx() + 1;  // the line height is already at the zoom
      if (Height() < minH) {
        // fResizing keeps the SetBounds call from re-entering this sizing.
        fResizing = true;
        SetBounds(Left(), Top(), Width(), minH);
        fResizing = false;
      }
    }
  } else if (fSourceLines->Count() > 0) {
    for (int i = 0; i < fSourceLines->Count(); ++i) {
      if (fAutoSize)
        lines.push_back(fSourceLines->Strings(i));
      else
        WrapText(fSourceLines->Strings(i), opt, measure, lines);
    }
  } else if (!Running()) {
    WrapText(Name(), opt, measure, lines);
  }
  fWrappedLines->Clear();
  for (const std::string& l : lines) fWrappedLines->Add(l);

  // The width becomes the widest line plus any drawn left and right frame edges, keeping the
  // aligned side fixed: a right-aligned label 100 wide whose widest line is 60 moves its left edge
  // right by 40, and a centred one by 20.
  if (fAutoSize && !fResizing && HostReport() && !HasState(csLoading)) {
    int widest = 0;
    for (const std::string& l : lines) widest = std::max(widest, MeasureWidth(l));
    if (Frame()->DrawLeft()) widest += Frame()->Width();
    if (Frame()->DrawRight()) widest += Frame()->Width();
    int oldW = Width(), left = Left();
    if (widest != oldW) {
      fResizing = true;
      TAlignment a = DrawAlignment();
      if (a == taRightJustify) left += oldW - widest;
      if (a == taCenter) left += (oldW - widest) / 2;
      SetBounds(left, Top(), widest, Height());
      fResizing = false;
    }
  }
  fWrapped = true;
}

// Calling Print outside a run starts one through BeginRun.
void TBVCustomLabel::Print(int32_t x, int32_t y) {
  if (!ShouldPrint()) return;
  if (!fReportPrinter) BeginRun();
  TBVPrinter* p = fReportPrinter;
  if (!p || !p->Canvas()) return;
  TCanvas& c = *p->Canvas();
  const long double yf = p->YFactor();
  c.SetFont(*Font());
  long double left = Size()->Left() + x, top = Size()->Top() + y;
  long double width = Size()->Width(), height = Size()->Height();
  const long double designWidth = width;
  // Line height in tenths of a millimetre: device units divided by the printer's vertical factor.
  long double lineHeight = c.TextHeight("W") / yf;

  std::string saved = fOutputText;
  bool replaced = false;
  // OnPrint may change the value and also the font or height, so both are read again afterwards.
  if (OnPrint) {
    std::string value = fOutputText;
    OnPrint(this, value);
    c.SetFont(*Font());
    height = Size()->Height();
    lineHeight = c.TextHeight("W") / yf;
    // Only a changed value replaces fOutputText, and it is restored after printing.
    if (value != fOutputText) {
      fOutputText = value;
      fWrapped = false;
      replaced = true;
    }
  }
  WrapLines();
  // Width is read again after wrapping, since AutoSize may have resized the label.
  width = Size()->Width();

  if (!fTransparent) {
    c.Brush().SetColor(Color());
    c.Brush().SetStyle(bsSolid);
    c.FillRect(TRect{p->XPos(left), p->YPos(top), p->XPos(left + width), p->YPos(top + height)});
  }
  if (Frame()->HasEdges()) {
    // Frame width is in points, 72 per inch, converted to tenths of a millimetre.
    const long double fw = std::nearbyint(Frame()->Width() / 72.0L * kTenthsMmPerInch);
    if (Frame()->DrawTop()) top += fw;
    if (Frame()->DrawLeft()) left += fw;
  }
  long double bottom = top + height + 1;
  long double lineTop = top;
  long double startX = left;
  // designWidth is the width before this print's rewrap. Under AutoSize the start moves back by
  // the growth, so right-aligned and centred text keep their anchor.
  if (fAutoSize && Alignment() == taRightJustify) startX = left - (width - designWidth);
  if (fAutoSize && Alignment() == taCenter) startX = left - (width - designWidth) / 2;

  c.SetBkMode(TRANSPARENT);
  uint32_t options = 0;
  long double textX = startX;
  uint32_t align = TopAlignedText(DrawAlignment(), textX, width);
  if (UseRightToLeftReading()) {
    align |= TA_RTLREADING;
    options |= ETO_RTLREADING;
  }
  c.SetTextAlign(align);

  // A finished text starts again at its first line; an unfinished one resumes where the last print
  // stopped.
  if (fPrintDone) fNextLine = 0;
  fLastStretch = 0;
  bool expanded = false;
  auto* band = dynamic_cast<TBVCustomBand*>(Parent());
  // A line fits while its bottom is inside the box. Otherwise AutoStretch grows the box by one
  // line, through the band if it can expand, and paints the new strip in the ground colour.
  // Without AutoStretch, or when the band cannot expand, printing stops.
  auto canPrintLine = [&]() {
    if (lineTop + lineHeight <= bottom) return true;
    if (!fAutoStretch) return false;
    long double previous = fLastStretch;
    if (band) {
      if (!band->CanExpand(lineHeight)) return false;
      band->Expand(lineHeight, fLastStretch, expanded);
    } else {
      // On the report object there is no band to grow and no next print to
      // continue in: the label grows itself, so every page shows all of it.
      fLastStretch += lineHeight;
    }
    bottom = top + height + 1 + fLastStretch;
    if (!fTransparent && fLastStretch > previous) {
      c.Brush().SetColor(Color());
      c.Brush().SetStyle(bsSolid);
      c.FillRect(TRect{p->XPos(left), p->YPos(top + height + previous), p->XPos(left + width),
                       p->YPos(top + height + fLastStretch)});
    }
    return true;
  };
  const int count = fWrappedLines->Count();
  const int firstLine = fNextLine;
  while (fNextLine < count && canPrintLine()) {
    const std::string& line = fWrappedLines->Strings(fNextLine);
    if (!line.empty()) c.ExtTextOut(p->XPos(textX), p->YPos(lineTop), options, nullptr, line);
    lineTop += lineHeight;
    ++fNextLine;
  }
  // Done unless AutoStretch left lines for a later print; a text cut off by its fixed height
  // counts as done.
  fPrintDone = !(fNextLine < count && fAutoStretch);
  c.RemoveClip();
  const TRect printed{p->XPos(Size()->Left() + x), p->YPos(Size()->Top() + y), p->XPos(left + width),
                      p->YPos(top + Size()->Height() + fLastStretch)};
  // A value is recorded when this print showed lines, or once for a label with no lines.
  if (PageValuesRecorded() && (firstLine < fNextLine || (count == 0 && firstLine == 0))) {
    TBVPageValue value;
    value.Area = printed;
    if (replaced || firstLine > 0 || (fNextLine < count && fAutoStretch)) {
      // Changed by OnPrint, or a part of a text that goes on elsewhere:
      // the lines shown here are the value. A text cut off by its height
      // keeps its whole value.
      for (int i = firstLine; i < fNextLine; ++i)
        value.Value += (i > firstLine ? "\n" : "") + fWrappedLines->Strings(i);
    } else {
      PrintedValue(value);
    }
    value.Alignment = static_cast<uint8_t>(DrawAlignment());
    // Frame sides are packed as bits: top 1, bottom 2, left 4, right 8.
    value.Frame = static_cast<uint8_t>((Frame()->DrawTop() ? 1 : 0) | (Frame()->DrawBottom() ? 2 : 0) |
                                       (Frame()->DrawLeft() ? 4 : 0) | (Frame()->DrawRight() ? 8 : 0));
    value.FontStyle = Font()->Style();
    value.FontSize = Font()->Size();
    value.FontColor = static_cast<uint32_t>(Font()->Color());
    value.Back = static_cast<uint32_t>(fTransparent ? clNone : Color());
    value.FontName = Font()->Name();
    RecordPageValue(c, value);
  }
  // Puts back the text from before OnPrint and forces a rewrap on the next layout.
  if (replaced) {
    fOutputText = saved;
    fWrapped = false;
  }
  if (Frame()->HasEdges()) Frame()->Paint(c, printed, p->XFactor(), yf);
  PrintLink(printed);
}

// The whole text: the output text, or the source lines joined with newlines.
void TBVCustomLabel::PrintedValue(TBVPageValue& value) const {
  value.Kind = vkText;
  if (UsesCaption()) {
    value.Value = fOutputText;
  } else {
    for (int i = 0; i < fSourceLines->Count(); ++i) value.Value += (i ? "\n" : "") + fSourceLines->Strings(i);
  }
}

void TBVCustomLabel::Paint(TCanvas& canvas) {
  if (Running()) return;
  // First: an automatic width settles before anything is drawn at it.
  WrapLines();
  canvas.SetFont(*Font());
  TBVPrintable::Paint(canvas);
  if (!fTransparent) {
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(Color());
    canvas.FillRect(TRect{0, 0, Width(), Height()});
  }
  // The text is laid out at 100 % and drawn scaled, as the rectangle was
  // measured: a font of the zoomed size has other widths (whole points,
  // rounded advances) and would be cut off at 150 %.
  const int saved = canvas.SaveDC();
  const double scale = Zoom() / 100.0;
  if (Zoom() != 100) {
    TXForm zoom;
    zoom.eM11 = zoom.eM22 = scale;
    canvas.SetWorldTransform(zoom.Then(canvas.WorldTransform()));
  }
  const TBVFrame& frame = *Frame();
  // Frame width in points converted to screen pixels at 100 %, since the transform applies the
  // zoom.
  const int framePx = frame.Width() > 0 ? static_cast<int>(std::lround(frame.Width() / 72.0 * ScreenPixelsPerInch)) : 0;
  const int left = frame.DrawLeft() ? framePx : 0;
  int top = frame.DrawTop() ? framePx : 0;
  int x = left;
  // Width divided by the scale is the unzoomed width the lines were laid out in.
  uint32_t align = TopAlignedText(DrawAlignment(), x, static_cast<int>(std::lround(Width() / scale)));
  if (UseRightToLeftReading()) align |= TA_RTLREADING;
  canvas.SetTextAlign(align);
  canvas.SetBkMode(TRANSPARENT);
  // Measured under the transform, so the step between lines is the 100 % height.
  const int lineHeight = canvas.TextHeight("W");
  for (int i = 0; i < fWrappedLines->Count(); ++i, top += lineHeight) {
    const std::string& line = fWrappedLines->Strings(i);
    if (!line.empty())
      canvas.ExtTextOut(x, top, UseRightToLeftReading() ? ETO_RTLREADING : 0, nullptr, line);
  }
  canvas.RestoreDC(saved);
  // The ground covered them; the frame too, where the page shows it.
  PaintMarksAndFrame(canvas);
}

// Describes the label's published properties and their defaults for streaming.
void RegisterLabelProperties(TClassInfo& info) {
  info.Enum("Alignment", {"taLeftJustify", "taRightJustify", "taCenter"}, &TBVPrintable::Alignment,
            &TBVPrintable::SetAlignment, std::optional<TAlignment>(taLeftJustify));
  info.Bool("AlignToBand", &TBVPrintable::AlignToBand, &TBVPrintable::SetAlignToBand, false);
  info.Bool("AutoSize", &TBVCustomLabel::AutoSize, &TBVCustomLabel::SetAutoSize, true);
  info.Bool("AutoStretch", &TBVCustomLabel::AutoStretch, &TBVCustomLabel::SetAutoStretch, false);
  info.Enum("BiDiMode", {"bdLeftToRight", "bdRightToLeft", "bdRightToLeftNoAlign", "bdRightToLeftReadingOnly"},
            &TBVCustomLabel::BiDiMode, &TBVCustomLabel::SetBiDiMode, std::optional<TBiDiMode>(bdLeftToRight));
  info.Bool("ParentBiDiMode", &TBVCustomLabel::ParentBiDiMode, &TBVCustomLabel::SetParentBiDiMode, true);
  info.Int("Color", &TControl::Color, &TControl::SetColor, clWhite, &ColorIdents());
  info.Bool("Transparent", &TBVCustomLabel::Transparent, &TBVCustomLabel::SetTransparent, false);
  info.Bool("WordWrap", &TBVCustomLabel::WordWrap, &TBVCustomLabel::SetWordWrap, true);
  info.Event("OnPrint", &TBVCustomLabel::SetOnPrint);
  RegisterURLProperty(info);
}

void RegisterLabelClasses() {
  // Registers only on the first call.
  static bool done = false;
  if (done) return;
  done = true;
  RegisterLabelProperties(TBVCustomLabel::StaticClassInfo());
  TClassInfo& label = TBVLabel::StaticClassInfo();
  // Only TBVLabel publishes Caption.
  label.Str("Caption", &TBVCustomLabel::Caption, &TBVCustomLabel::SetCaption);
  RegisterClass(label);
}
