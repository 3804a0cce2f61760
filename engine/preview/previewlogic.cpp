/*
 * Pure arithmetic behind the preview window: zooms and image sizes for a page, the fixed zoom
 * ladder, reading a typed page number, throttled progress text and thumbnail cell geometry. A
 * given printer measures the paper in device units; without one, the Letter size in millimetres is
 * used.
 */
#include <brevia/preview/previewlogic.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>

#include <brevia/output/printer.h>

namespace {

// Rounds half to even under the default rounding mode, so 47.5 gives 48 and 2.5 gives 2; NaN,
// infinities and values outside int give 0.
int RoundInt(long double v) {
  // A page of no extent gives no zoom; 0 is refused by the preview.
  if (!std::isfinite(v) || v > INT_MAX || v < INT_MIN) return 0;
  return static_cast<int>(std::nearbyint(v));
}

// The page at 100 % in pixels; the Letter stand-in's millimetres without a printer.
void PageAt100(const TBVPrinter* printer, long double& width, long double& length) {
  if (printer) {
    width = printer->XSize(printer->PaperWidth());
    length = printer->YSize(printer->PaperLength());
  } else {
    width = kBVLetterWidthMM;
    length = kBVLetterLengthMM;
  }
}

}  // namespace

TSize BVPreviewImageSize(const TBVPrinter* printer, int zoom) {
  if (printer)
    return TSize{printer->XSize(printer->PaperWidth() / 100.0L * zoom) + 4,
                 printer->YSize(printer->PaperLength() / 100.0L * zoom) + 4};
  return TSize{RoundInt(kBVLetterWidthMM / 100 * zoom) + 4, RoundInt(kBVLetterLengthMM / 100 * zoom) + 4};
}

int BVZoomToFitValue(const TBVPrinter* printer, int width, int height) {
  long double pw, ph;
  PageAt100(printer, pw, ph);
  if (pw <= 0 || ph <= 0) return 0;
  // The factor 95 leaves a margin and the smaller zoom wins: a 950 by 1000 view over a 1000 by
  // 2000 page gives 90 across and 47.5, rounded to 48, down, so the result is 48.
  const int zw = RoundInt(width / pw * 95), zh = RoundInt(height / ph * 95);
  return zw < zh ? zw : zh;
}

int BVZoomToWidthValue(const TBVPrinter* printer, int width) {
  long double pw, ph;
  PageAt100(printer, pw, ph);
  if (pw <= 0) return 0;
  return RoundInt(width / pw * (printer ? 90 : 95));
}

// Skips spaces, takes one sign and a hex prefix ($, x, X or 0x), then reads digits up to the first
// other character: "  -0x1F" gives -31, "12abc" gives 12 and empty text gives 0.
int64_t BVReadPageNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      break;
    value = value * base + digit;
    if (value > INT_MAX) {
      value = INT_MAX;
      break;
    }
  }
  return negative ? -value : value;
}

// Up gives the first ladder value above zoom; any other direction gives the last one below, so 110
// goes to 125 or 100; past either end the zoom stays as it is.
int BVZoomStep(int zoom, int direction) {
  static constexpr int kSteps[] = {10, 25, 50, 75, 100, 125, 150, 200, 300, 400, 600, 800};
  if (direction > 0) {
    for (int s : kSteps)
      if (s > zoom) return s;
    return std::max(zoom, kSteps[std::size(kSteps) - 1]);
  }
  for (auto it = std::rbegin(kSteps); it != std::rend(kSteps); ++it)
    if (*it < zoom) return *it;
  return std::min(zoom, kSteps[0]);
}

int BVGoToPageTarget(const std::string& text, int pageTotal) {
  const int64_t n = BVReadPageNumber(text);
  return n <= 0 || n > pageTotal ? 1 : static_cast<int>(n);
}

bool TBVProgressPanel::Update(int value) {
  const std::string before = Text;
  // Only a climb of at least 5 over LastShown changes the text: from 20, a value of 23 does
  // nothing and 25 shows "25%".
  if (value - LastShown >= 5) {
    Text = std::to_string(value) + "%";
    LastShown = value;
  }
  if (value == 0 || value == 100) Text.clear();
  return Text != before;
}

TBVThumbLayout BVThumbLayout(int gridWidth, int textHeight, int paperWidth, int paperLength,
                             TPrinterOrientation orientation) {
  TBVThumbLayout l;
  l.TextHeight = textHeight;
  l.ColumnWidth = gridWidth - 4;
  l.ThumbWidth = l.ColumnWidth - 20;
  const long double across = orientation == poLandscape ? paperLength : paperWidth;
  const long double down = orientation == poLandscape ? paperWidth : paperLength;
  // Landscape swaps the sides. A 200 pixel grid, 16 pixel text and 2159 by 2794 portrait paper
  // give column 196, thumb 176 and height 176 / 2159 × 2794 − 16 ≈ 211.8, so 212.
  l.ThumbHeight = across > 0 ? RoundInt(l.ThumbWidth / across * down - textHeight) : 0;
  l.HorzOffset = RoundInt((l.ColumnWidth - l.ThumbWidth) / 2.0L);
  return l;
}

TRect BVThumbPageRect(const TBVThumbLayout& layout, const TRect& cell) {
  return TRect{cell.Left + layout.HorzOffset, cell.Top + 10, cell.Right - 30, cell.Bottom - 10};
}
