#pragma once
// Font names to installed fonts, and text measurement with Qt's font engine.
// Every canvas (screen, PNG, PDF) draws with the fonts chosen here, so text
// measured before drawing has the same width wherever it is drawn.

#include <memory>
#include <string>
#include <vector>

#include <brevia/component/font.h>
#include <brevia/graphics/graphics.h>

// The largest font height, in pixels at 96 ppi (3000 points, letters half a
// metre tall): larger heights are drawn and measured at this one. Qt's font
// engine makes no font beyond 65535 device pixels, which this keeps clear of
// up to 1200 dpi; at finer resolutions devices are held at that ceiling.
constexpr int MaxFontPixels = 4000;

class QFont;
struct TFontMetricsData;  // Qt's metrics of one font and its ASCII advances

// The installed family that stands in for a font name the templates use
// (Arial -> Liberation Sans ...); case does not matter. One table for all.
std::string SubstituteFontFamily(const std::string& name);

// The font as Qt draws it on a device of `pixelsPerInch`: the substituted
// family, the height scaled from 96 ppi (negative: character height, positive:
// cell height), no hinting and no kerning so widths agree on every device.
QFont ToQFont(const TFont& font, int pixelsPerInch = ScreenPixelsPerInch);

// Metrics of one font on one device; usable without a canvas.
class TFontMetrics {
 public:
  explicit TFontMetrics(const TFont& font, int pixelsPerInch = ScreenPixelsPerInch);
  double Ascent() const { return fAscent; }
  double Descent() const { return fDescent; }
  // Cell height (ascent + descent), rounded: what TextHeight reports.
  int Height() const;
  double WidthF(const std::string& text) const;
  // Advance of each UTF-16 unit of `text` (0 for the second half of a pair).
  std::vector<double> Advances(const std::u16string& text) const;
  // Width rounded, height the cell height.
  TSize TextExtent(const std::string& text) const;

 private:
  std::string fFamily;
  int fPixelSize = 0;
  int fFlags = 0;
  double fAscent = 0, fDescent = 0;
  std::shared_ptr<const TFontMetricsData> fMetrics;
};

// Extent of `text` in `font` at `pixelsPerInch` (96: the screen the engine lays out on).
TSize MeasureText(const TFont& font, const std::string& text, int pixelsPerInch = ScreenPixelsPerInch);
