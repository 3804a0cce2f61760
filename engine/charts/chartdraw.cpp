/*
 * Renders a chart into a device rectangle in one pass. DrawChart builds a TChartPainter over the
 * canvas, style and data and calls Draw. Draw fills the background, measures a line height and
 * places the title, then lets DrawLegend take its side of the remaining area and gives the rest to
 * DrawPie or DrawAxes. The painter holds only references, so the style and data must outlive the
 * call, and lineHeight must be measured before the legend or plot is laid out. NiceAxis supplies
 * round ranges and steps for the value axis and for the scatter x axis.
 */
#include "engine/charts/chartdraw.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/charts/rowreader.h"

TChartAxis NiceAxis(double low, double high) {
  // An empty or reversed range, including both ends at 0, becomes one unit wide so the logarithm
  // below stays defined.
  if (!(high > low)) high = low + 1;
  // Aims at about five steps: the step is the first of 1, 2, 2.5, 5 and 10 times the power of ten
  // at or below raw that reaches raw. For 0 to 37, raw 7.4 gives step 10 and a range of 0 to 40;
  // for 0 to 12, raw 2.4 gives step 2.5 and 0 to 12.5.
  const double raw = (high - low) / 5;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  double step = magnitude;
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
    if (m * magnitude >= raw * (1 - 1e-9)) {
      step = m * magnitude;
      break;
    }
  TChartAxis a;
  a.Step = step;
  // The 1e-9 nudges keep an end that already lies on a step, such as 40 with step 10, from being
  // pushed out a further step by rounding error.
  a.Low = std::floor(low / step + 1e-9) * step;
  a.High = std::ceil(high / step - 1e-9) * step;
  // Both ends rounding onto the same step still leaves one step of range.
  if (a.High <= a.Low) a.High = a.Low + step;
  return a;
}

namespace {

const TColor kGrid = RGB(0xDD, 0xDD, 0xDD);
const TColor kAxis = RGB(0x40, 0x40, 0x40);

class TChartPainter {
 public:
  TChartPainter(TCanvas& canvas, double pxPerNative, const TChartStyle& style, const TBVChartData& data)
      : c(canvas), px(pxPerNative), s(style), d(data) {}

  void Draw(TRect box);

 private:
  // Native length to device pixels, never below 1, so thin lines and small gaps stay visible at
  // low resolutions.
  int Px(double native) const { return std::max(1, static_cast<int>(std::lround(native * px))); }
  void UseFont(bool bold, double scale = 1);
  void Text(int x, int y, uint32_t align, const std::string& text);
  void Fill(const TRect& r, TColor color);
  void Line(int x0, int y0, int x1, int y1, TColor color, int width);
  bool Pie() const { return s.Type == ctPie || s.Type == ctDoughnut; }
  std::vector<std::pair<std::string, TColor>> LegendEntries() const;
  TRect DrawLegend(TRect area);
  void DrawPie(const TRect& area);
  void DrawAxes(TRect area);

  TCanvas& c;
  double px;
  const TChartStyle& s;
  const TBVChartData& d;
  // Height of one text line in the normal font; Draw sets it before the legend, pie labels and
  // axes use it for spacing.
  int lineHeight = 0;
};

void TChartPainter::UseFont(bool bold, double scale) {
  TFont f;
  f.Assign(s.Font);
  if (bold) f.SetStyle(f.Style() | FontStyleBit(fsBold));
  // Scales from the style's own height, not the canvas's current font, so repeated calls do not
  // compound.
  if (scale != 1) f.SetHeight(static_cast<int>(std::lround(s.Font.Height() * scale)));
  c.SetFont(f);
}

void TChartPainter::Text(int x, int y, uint32_t align, const std::string& text) {
  if (text.empty()) return;
  // A solid brush would put the text on a box of its colour.
  c.Brush().SetStyle(bsClear);
  c.SetBkMode(TRANSPARENT);
  c.SetTextAlign(align);
  c.ExtTextOut(x, y, 0, nullptr, text);
}

void TChartPainter::Fill(const TRect& r, TColor color) {
  if (r.IsEmpty()) return;
  c.Brush().SetStyle(bsSolid);
  c.Brush().SetColor(color);
  c.FillRect(r);
}

void TChartPainter::Line(int x0, int y0, int x1, int y1, TColor color, int width) {
  c.Pen().SetStyle(psSolid);
  c.Pen().SetColor(color);
  c.Pen().SetWidth(width);
  c.MoveTo(x0, y0);
  c.LineTo(x1, y1);
}

std::vector<std::pair<std::string, TColor>> TChartPainter::LegendEntries() const {
  std::vector<std::pair<std::string, TColor>> out;
  // A pie lists categories rather than series, coloured by index exactly as DrawPie colours its
  // slices.
  if (Pie()) {
    for (size_t i = 0; i < d.Categories.size(); ++i)
      out.emplace_back(d.Categories[i], ChartPaletteColor(static_cast<int>(i)));
  } else {
    for (size_t i = 0; i < s.SeriesTitles.size(); ++i) out.emplace_back(s.SeriesTitles[i], s.SeriesColors[i]);
  }
  return out;
}

// Draws the legend at its side of `area` and gives back what is left.
TRect TChartPainter::DrawLegend(TRect area) {
  const auto entries = LegendEntries();
  if (s.Legend == lpNone || entries.empty()) return area;
  UseFont(false);
  // The swatch is 60% of a line high, at least 2; each entry is swatch, half a gap, then its text.
  const int swatch = std::max(2, lineHeight * 6 / 10), gap = Px(15);
  std::vector<int> widths;
  int widest = 0;
  for (const auto& [name, color] : entries) {
    widths.push_back(swatch + gap / 2 + c.TextWidth(name));
    widest = std::max(widest, widths.back());
  }
  auto entry = [&](size_t i, int x, int y) {
    Fill(TRect{x, y + (lineHeight - swatch) / 2, x + swatch, y + (lineHeight - swatch) / 2 + swatch},
         entries[i].second);
    Text(x + swatch + gap / 2, y, TA_LEFT | TA_TOP, entries[i].first);
  };
  // Side legends stack vertically, centred in the area height, and the area gives up their widest
  // entry plus a gap.
  if (s.Legend == lpLeft || s.Legend == lpRight) {
    const int total = static_cast<int>(entries.size()) * lineHeight;
    const int x = s.Legend == lpLeft ? area.Left : area.Right - widest;
    int y = area.Top + std::max(0, (area.Height() - total) / 2);
    for (size_t i = 0; i < entries.size(); ++i, y += lineHeight) entry(i, x, y);
    if (s.Legend == lpLeft) area.Left += widest + gap;
    else area.Right -= widest + gap;
    return area;
  }
  // Across the chart, as many a line as fit, each line centred.
  std::vector<std::vector<size_t>> lines(1);
  int used = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    // Entries are packed greedily, and a line always takes its first entry even if it is wider
    // than the area. With area width 200, gap 10 and widths 80, 80, 80, the first line holds 80 +
    // 90 = 170; the third entry would make 260, so it starts a second line.
    const int w = widths[i] + (lines.back().empty() ? 0 : gap);
    if (!lines.back().empty() && used + w > area.Width()) {
      lines.emplace_back();
      used = 0;
    }
    used += lines.back().empty() ? widths[i] : widths[i] + gap;
    lines.back().push_back(i);
  }
  const int height = static_cast<int>(lines.size()) * lineHeight;
  int y = s.Legend == lpTop ? area.Top : area.Bottom - height;
  for (const auto& line : lines) {
    int w = 0;
    for (size_t k = 0; k < line.size(); ++k) w += widths[line[k]] + (k ? gap : 0);
    // Centring: the first line above, 170 wide, starts 15 in from the left; the second, 80 wide,
    // starts 60 in.
    int x = area.Left + std::max(0, (area.Width() - w) / 2);
    for (size_t i : line) {
      entry(i, x, y);
      x += widths[i] + gap;
    }
    y += lineHeight;
  }
  if (s.Legend == lpTop) area.Top += height + gap;
  else area.Bottom -= height + gap;
  return area;
}

void TChartPainter::DrawPie(const TRect& area) {
  const std::vector<double> none;
  // Only the first series is drawn; negative and zero values are left out of the total and get no
  // slice.
  const std::vector<double>& values = d.Values.empty() ? none : d.Values[0];
  double total = 0;
  for (double v : values) total += std::max(0.0, v);
  const double cx = area.Left + area.Width() / 2.0, cy = area.Top + area.Height() / 2.0;
  // The largest circle that fits the area, with a radius of at least 1 device unit.
  const double r = std::max(1.0, std::min(area.Width(), area.Height()) / 2.0);
  const double inner = s.Type == ctDoughnut ? r * 0.5 : 0;
  c.Pen().SetStyle(psClear);
  if (total <= 0) {
    // No data: the outline of where the pie would be.
    c.Pen().SetStyle(psSolid);
    c.Pen().SetColor(kGrid);
    c.Brush().SetStyle(bsClear);
    c.Ellipse(static_cast<int>(cx - r), static_cast<int>(cy - r), static_cast<int>(cx + r), static_cast<int>(cy + r));
    return;
  }
  auto point = [&](double radius, double angle) {
    return TPoint{static_cast<int>(std::lround(cx + radius * std::cos(angle))),
                  static_cast<int>(std::lround(cy + radius * std::sin(angle)))};
  };
  // From twelve o'clock, clockwise, as readers expect a pie.
  double start = -std::numbers::pi / 2;
  std::vector<std::pair<TPoint, std::string>> labels;
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i] <= 0) continue;
    // A slice's angle is its share of the total: values 1 and 3 sweep a quarter and three quarters
    // of the circle.
    const double sweep = 2 * std::numbers::pi * values[i] / total;
    // Chords no longer than a few device pixels keep the arc round at any size.
    const int steps = std::max(2, static_cast<int>(std::ceil(sweep * r / 3)));
    // With r = 100, a quarter slice has an arc of about 157 pixels and is built from 53 chords.
    std::vector<TPoint> pts;
    for (int k = 0; k <= steps; ++k) pts.push_back(point(r, start + sweep * k / steps));
    // A doughnut slice runs out along the outer arc and back along the inner one, closing a ring
    // segment; a pie slice closes at the centre.
    if (inner > 0)
      for (int k = steps; k >= 0; --k) pts.push_back(point(inner, start + sweep * k / steps));
    else
      pts.push_back(TPoint{static_cast<int>(std::lround(cx)), static_cast<int>(std::lround(cy))});
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(ChartPaletteColor(static_cast<int>(i)));
    c.Pen().SetStyle(psClear);
    c.Polygon(pts);
    // Labels are gathered and drawn after every slice so no later slice covers one; they sit
    // mid-ring on a doughnut and at 65% of the radius on a pie.
    if (s.ShowValues)
      labels.emplace_back(point(inner > 0 ? (r + inner) / 2 : r * 0.65, start + sweep / 2), ChartFormat(values[i]));
    start += sweep;
  }
  UseFont(false);
  for (const auto& [at, text] : labels) Text(at.X, at.Y - lineHeight / 2, TA_CENTER | TA_TOP, text);
}

void TChartPainter::DrawAxes(TRect area) {
  const bool horizontal = s.Type == ctBar;
  const bool scatter = s.Type == ctScatter;
  const size_t n = d.Categories.size();
  double low = 0, high = 0;
  // Both ends start at 0, so the value range always includes zero and bars and areas grow from the
  // zero line.
  for (const auto& series : d.Values)
    for (double v : series) low = std::min(low, v), high = std::max(high, v);
  const TChartAxis values = NiceAxis(low, high);
  TChartAxis xs;
  if (scatter) {
    double xl = d.X.empty() ? 0 : d.X[0], xh = xl;
    for (double x : d.X) xl = std::min(xl, x), xh = std::max(xh, x);
    // When all points share one x, the range is widened to one unit so the x axis has a span.
    xs = NiceAxis(xl, xh == xl ? xl + 1 : xh);
  }
  UseFont(false);
  const int gap = Px(15), tick = Px(10), thin = std::max(1, Px(2)), stroke = Px(6);
  std::vector<std::string> valueLabels;
  int valueWidth = 0;
  // Half a step of slack keeps High despite drift in the running sum; values within a billionth of
  // a step of zero print as 0.
  for (double v = values.Low; v <= values.High + values.Step / 2; v += values.Step) {
    valueLabels.push_back(ChartFormat(std::fabs(v) < values.Step * 1e-9 ? 0 : v));
    valueWidth = std::max(valueWidth, c.TextWidth(valueLabels.back()));
  }
  std::vector<std::string> categoryLabels;
  int categoryWidth = 0;
  if (scatter) {
    for (double x = xs.Low; x <= xs.High + xs.Step / 2; x += xs.Step)
      categoryLabels.push_back(ChartFormat(std::fabs(x) < xs.Step * 1e-9 ? 0 : x));
  } else {
    categoryLabels = d.Categories;
  }
  for (const auto& l : categoryLabels) categoryWidth = std::max(categoryWidth, c.TextWidth(l));

  // The titles of the axes: the categories' (X) and the values' (Y). A bar
  // chart turns the plot, and its titles go with their axes.
  const std::string& bottomTitle = horizontal ? s.AxisTitleY : s.AxisTitleX;
  const std::string& topTitle = horizontal ? s.AxisTitleX : s.AxisTitleY;
  if (!topTitle.empty()) {
    Text(area.Left, area.Top, TA_LEFT | TA_TOP, topTitle);
    area.Top += lineHeight + gap / 2;
  }
  if (!bottomTitle.empty()) {
    area.Bottom -= lineHeight;
    Text(area.Left + area.Width() / 2, area.Bottom, TA_CENTER | TA_TOP, bottomTitle);
    area.Bottom -= gap / 2;
  }
  TRect plot = area;
  // The plot leaves room at the left for the widest left-hand labels and a tick, below for a label
  // line and a tick, and above for half a line so the top value label fits. On bar and scatter
  // charts, whose last bottom label is centred at the right edge, it also leaves half the wider of
  // that label and the widest category label.
  plot.Left += (horizontal ? categoryWidth : valueWidth) + tick + gap / 2;
  plot.Bottom -= lineHeight + tick;
  plot.Top += lineHeight / 2;
  plot.Right -= horizontal || scatter ? std::max(c.TextWidth(valueLabels.back()), categoryWidth) / 2 : gap / 2;
  // With too little room only the axis titles are drawn.
  if (plot.Width() <= 0 || plot.Height() <= 0) return;

  // Positions along the value axis, and the slot of each category.
  auto valueAt = [&](double v) {
    // Maps v to a fraction of the range; screen y grows downward, so vertical plots count up from
    // the bottom. With range 0 to 40, plot bottom 300 and height 200, v = 10 gives 300 - 50 = 250.
    const double f = (v - values.Low) / (values.High - values.Low);
    return horizontal ? plot.Left + static_cast<int>(std::lround(f * plot.Width()))
                      : plot.Bottom - static_cast<int>(std::lround(f * plot.Height()));
  };
  // Each category gets an equal slot along the category axis; with no categories the slot is 0.
  const double slot = n ? (horizontal ? plot.Height() : plot.Width()) / static_cast<double>(n) : 0;
  auto slotStart = [&](size_t i) { return (horizontal ? plot.Top : plot.Left) + slot * static_cast<double>(i); };
  auto xAt = [&](double x) {
    return plot.Left + static_cast<int>(std::lround((x - xs.Low) / (xs.High - xs.Low) * plot.Width()));
  };

  // Grid and value labels.
  for (size_t k = 0; k < valueLabels.size(); ++k) {
    const int at = valueAt(values.Low + values.Step * static_cast<double>(k));
    if (horizontal) {
      Line(at, plot.Top, at, plot.Bottom, kGrid, thin);
      Text(at, plot.Bottom + tick, TA_CENTER | TA_TOP, valueLabels[k]);
    } else {
      Line(plot.Left, at, plot.Right, at, kGrid, thin);
      Text(plot.Left - tick, at - lineHeight / 2, TA_RIGHT | TA_TOP, valueLabels[k]);
    }
  }
  // Category labels; every k-th one where they would run into each other.
  if (scatter) {
    for (size_t k = 0; k < categoryLabels.size(); ++k) {
      const int at = xAt(xs.Low + xs.Step * static_cast<double>(k));
      Line(at, plot.Top, at, plot.Bottom, kGrid, thin);
      Text(at, plot.Bottom + tick, TA_CENTER | TA_TOP, categoryLabels[k]);
    }
  } else if (n) {
    const double room = horizontal ? lineHeight : categoryWidth + gap;
    // A label needs a line height along the axis on a bar chart and the widest label plus a gap
    // otherwise; every is how many slots that takes. With slot 20 and room 50, every is 3 and
    // categories 0, 3, 6 and so on are labelled.
    const size_t every = std::max<size_t>(1, static_cast<size_t>(std::ceil(room / std::max(1.0, slot))));
    for (size_t i = 0; i < n; i += every) {
      const int mid = static_cast<int>(std::lround(slotStart(i) + slot / 2));
      if (horizontal) Text(plot.Left - tick, mid - lineHeight / 2, TA_RIGHT | TA_TOP, categoryLabels[i]);
      else Text(mid, plot.Bottom + tick, TA_CENTER | TA_TOP, categoryLabels[i]);
    }
  }

  const int zero = valueAt(0);
  const size_t series = d.Values.size();
  std::vector<std::pair<TPoint, std::string>> valueTexts;
  // A series shorter than the categories reads 0 beyond its end.
  auto valueOf = [&](size_t sIdx, size_t i) { return i < d.Values[sIdx].size() ? d.Values[sIdx][i] : 0.0; };
  switch (s.Type) {
    case ctColumn:
    case ctBar: {
      // A category's bars share 70% of its slot, split evenly among the series and centred in it.
      const double group = slot * 0.7, bar = series ? group / static_cast<double>(series) : 0;
      for (size_t i = 0; i < n; ++i)
        for (size_t k = 0; k < series; ++k) {
          const double from = slotStart(i) + (slot - group) / 2 + bar * static_cast<double>(k);
          const int a = static_cast<int>(std::lround(from)), b = static_cast<int>(std::lround(from + bar));
          const double v = valueOf(k, i);
          const int end = valueAt(v);
          // The bar spans from the zero line to the value, so negative values extend below or to
          // the left of zero.
          const TRect r = horizontal ? TRect{std::min(zero, end), a, std::max(zero, end), b}
                                     : TRect{a, std::min(zero, end), b, std::max(zero, end)};
          Fill(r, s.SeriesColors[k]);
          if (s.ShowValues) {
            const int mid = (a + b) / 2;
            // Value texts sit just past the bar's end: above positive columns, below negative
            // ones, and beside bars, whose alignment is picked from the sign when drawn.
            valueTexts.emplace_back(horizontal ? TPoint{end + (v < 0 ? -tick : tick), mid - lineHeight / 2}
                                               : TPoint{mid, v < 0 ? end + tick / 2 : end - lineHeight - tick / 2},
                                    ChartFormat(v));
          }
        }
      break;
    }
    case ctLine:
    case ctArea: {
      for (size_t k = 0; k < series; ++k) {
        std::vector<TPoint> pts;
        for (size_t i = 0; i < n; ++i) {
          const int x = static_cast<int>(std::lround(slotStart(i) + slot / 2));
          pts.push_back(TPoint{x, valueAt(valueOf(k, i))});
          if (s.ShowValues) valueTexts.emplace_back(TPoint{x, pts.back().Y - lineHeight - tick / 2}, ChartFormat(valueOf(k, i)));
        }
        if (pts.empty()) continue;
        if (s.Type == ctArea) {
          // The area polygon drops from the first and last points to the zero line to close the
          // shape.
          std::vector<TPoint> poly{TPoint{pts.front().X, zero}};
          poly.insert(poly.end(), pts.begin(), pts.end());
          poly.push_back(TPoint{pts.back().X, zero});
          c.Pen().SetStyle(psClear);
          c.Brush().SetStyle(bsSolid);
          c.Brush().SetColor(s.SeriesColors[k]);
          c.Polygon(poly);
        } else {
          c.Pen().SetStyle(psSolid);
          c.Pen().SetColor(s.SeriesColors[k]);
          c.Pen().SetWidth(stroke);
          c.Polyline(pts);
          // Square markers a little wider than the stroke sit on each point.
          const int m = stroke * 3 / 2 + 1;
          for (const TPoint& p : pts) Fill(TRect{p.X - m, p.Y - m, p.X + m, p.Y + m}, s.SeriesColors[k]);
        }
      }
      break;
    }
    case ctScatter: {
      const int m = Px(8);
      for (size_t k = 0; k < series; ++k)
        for (size_t i = 0; i < n && i < d.X.size(); ++i) {
          const int x = xAt(d.X[i]), y = valueAt(valueOf(k, i));
          c.Pen().SetStyle(psClear);
          c.Brush().SetStyle(bsSolid);
          c.Brush().SetColor(s.SeriesColors[k]);
          c.Ellipse(x - m, y - m, x + m, y + m);
          if (s.ShowValues) valueTexts.emplace_back(TPoint{x, y - m - lineHeight}, ChartFormat(valueOf(k, i)));
        }
      break;
    }
    // Pie types never reach here, since Draw sends them to DrawPie.
    default:
      break;
  }
  // The axes over the marks: the zero line and the category axis.
  if (horizontal) {
    Line(zero, plot.Top, zero, plot.Bottom, kAxis, thin);
  } else {
    Line(plot.Left, zero, plot.Right, zero, kAxis, thin);
    Line(plot.Left, plot.Top, plot.Left, plot.Bottom, kAxis, thin);
  }
  // Value texts go last so they stay readable over bars, lines and axes; a negative bar label is
  // right-aligned so it runs away from its bar.
  for (const auto& [at, text] : valueTexts)
    Text(at.X, at.Y, (horizontal ? (text.starts_with("-") ? TA_RIGHT : TA_LEFT) : TA_CENTER) | TA_TOP, text);
}

void TChartPainter::Draw(TRect box) {
  // SaveDC and RestoreDC return the canvas to the state the caller had, undoing the pen, brush,
  // font and mode changes made below.
  const int saved = c.SaveDC();
  Fill(box, s.Background);
  c.SetBkMode(TRANSPARENT);
  UseFont(false);
  // Measured on a string with an ascender and a descender to get a full line's height.
  lineHeight = std::max(1, c.TextHeight("Wg"));
  const int pad = Px(20);
  TRect area{box.Left + pad, box.Top + pad, box.Right - pad, box.Bottom - pad};
  if (!s.Title.empty()) {
    // The title is bold at 1.25 times the font height and pushes the area down by its height plus
    // half the padding.
    UseFont(true, 1.25);
    const int h = c.TextHeight("Wg");
    Text(area.Left + area.Width() / 2, area.Top, TA_CENTER | TA_TOP, s.Title);
    area.Top += h + pad / 2;
  }
  // The legend takes its side first, and the plot gets only what remains.
  area = DrawLegend(area);
  UseFont(false);
  if (area.Width() > 0 && area.Height() > 0) {
    if (Pie()) DrawPie(area);
    else DrawAxes(area);
  }
  c.RestoreDC(saved);
}

}  // namespace

void DrawChart(TCanvas& canvas, const TRect& box, double pxPerNative, const TChartStyle& style,
               const TBVChartData& data) {
  TChartPainter(canvas, pxPerNative, style, data).Draw(box);
}
