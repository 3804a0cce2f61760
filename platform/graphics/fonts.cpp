#include "platform/graphics/fonts.h"

#include <QFont>
#include <QFontMetricsF>
#include <QString>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>

namespace {

struct TSubstitution {
  const char* Name;
  const char* Family;
};

// Windows names to metric-compatible free fonts. The installed families map
// to themselves so pictures written with them play back unchanged.
const TSubstitution kSubstitutions[] = {
    {"Arial", "Liberation Sans"},
    {"Times New Roman", "Liberation Serif"},
    {"Courier New", "Liberation Mono"},
    {"\xE6\x96\xB0\xE7\xB4\xB0\xE6\x98\x8E\xE9\xAB\x94", "AR PL UMing TW"},  // 新細明體
    {"PMingLiU", "AR PL UMing TW"},
    {"\xE7\xB4\xB0\xE6\x98\x8E\xE9\xAB\x94", "AR PL UMing TW"},  // 細明體
    {"MingLiU", "AR PL UMing TW"},
    {"MS Sans Serif", "Liberation Sans"},
    {"Liberation Sans", "Liberation Sans"},
    {"Liberation Serif", "Liberation Serif"},
    {"Liberation Mono", "Liberation Mono"},
    {"AR PL UMing TW", "AR PL UMing TW"},
    {"DejaVu Sans", "DejaVu Sans"},
};
constexpr const char* kDefaultFamily = "DejaVu Sans";

enum : int { kBold = 1, kItalic = 2, kUnderline = 4, kStrikeOut = 8 };

int DevicePixelSize(const TFont& font, int ppi, const std::string& family, int flags);

QFont MakeQFont(const std::string& family, int pixelSize, int flags) {
  QFont f(QString::fromStdString(family));
  f.setPixelSize(pixelSize > 0 ? pixelSize : 1);
  f.setWeight((flags & kBold) ? QFont::Bold : QFont::Normal);
  f.setItalic(flags & kItalic);
  f.setUnderline(flags & kUnderline);
  f.setStrikeOut(flags & kStrikeOut);
  f.setHintingPreference(QFont::PreferNoHinting);
  f.setKerning(false);
  // Simple scripts are laid out glyph by glyph without ligatures, as the
  // platform lays them out; complex scripts are still shaped.
  f.setStyleStrategy(QFont::PreferNoShaping);
  return f;
}

}  // namespace

// Printable ASCII is laid out glyph by glyph (no kerning, no shaping), so the
// width of such text is the sum of its characters' advances, looked up once.
struct TMeasuringFont {
  explicit TMeasuringFont(const QFont& font) : Metrics(font), Ascent(Metrics.ascent()), Descent(Metrics.descent()) {
    for (char16_t c = kFirst; c <= kLast; ++c) Ascii[c - kFirst] = Metrics.horizontalAdvance(QChar(c));
  }
  static constexpr char16_t kFirst = 0x20, kLast = 0x7E;
  QFontMetricsF Metrics;
  double Ascent, Descent;
  std::array<double, kLast - kFirst + 1> Ascii{};
};

namespace {

// Metrics objects are costly to build and the engine measures thousands of
// texts in a handful of fonts.
std::shared_ptr<const TMeasuringFont> CachedMetrics(const std::string& family, int pixelSize, int flags) {
  static thread_local std::map<std::tuple<std::string, int, int>, std::shared_ptr<const TMeasuringFont>> cache;
  auto key = std::make_tuple(family, pixelSize, flags);
  auto it = cache.find(key);
  if (it == cache.end()) {
    if (cache.size() > 256) cache.clear();
    it = cache.emplace(key, std::make_shared<const TMeasuringFont>(MakeQFont(family, pixelSize, flags))).first;
  }
  return it->second;
}

int StyleFlags(const TFont& font) {
  int flags = 0;
  if (font.Style() & FontStyleBit(fsBold)) flags |= kBold;
  if (font.Style() & FontStyleBit(fsItalic)) flags |= kItalic;
  if (font.Style() & FontStyleBit(fsUnderline)) flags |= kUnderline;
  if (font.Style() & FontStyleBit(fsStrikeOut)) flags |= kStrikeOut;
  return flags;
}

int DevicePixelSize(const TFont& font, int ppi, const std::string& family, int flags) {
  long long h = static_cast<long long>(font.Height()) * ppi;
  // MulDiv rounding: halves away from zero.
  long long scaled = (h >= 0 ? h + 48 : h - 48) / ScreenPixelsPerInch;
  if (ppi == ScreenPixelsPerInch) scaled = font.Height();
  if (scaled < 0) return static_cast<int>(-scaled);
  if (scaled == 0) return static_cast<int>(std::lround(8.0 * ppi / 72));  // the device's default size
  // A positive height is the cell height; find the em size that gives it.
  auto ref = CachedMetrics(family, 100, flags);
  double cell = ref->Ascent + ref->Descent;
  if (cell <= 0) return static_cast<int>(scaled);
  return std::max(1, static_cast<int>(std::lround(scaled * 100.0 / cell)));
}

}  // namespace

std::string SubstituteFontFamily(const std::string& name) {
  for (const TSubstitution& s : kSubstitutions)
    if (SameText(name, s.Name) || name == s.Name) return s.Family;
  return kDefaultFamily;
}

QFont ToQFont(const TFont& font, int pixelsPerInch) {
  std::string family = SubstituteFontFamily(font.Name());
  int flags = StyleFlags(font);
  return MakeQFont(family, DevicePixelSize(font, pixelsPerInch, family, flags), flags);
}

namespace {

// The metrics of a font as the engine names it. The engine measures every
// text in one of a few fonts, and each resolving of a name goes through the
// substitution table.
std::shared_ptr<const TMeasuringFont> ResolvedMetrics(const TFont& font, int pixelsPerInch, int flags) {
  static thread_local std::map<std::tuple<std::string, int, int, int>, std::shared_ptr<const TMeasuringFont>> cache;
  auto key = std::make_tuple(font.Name(), font.Height(), flags, pixelsPerInch);
  auto it = cache.find(key);
  if (it == cache.end()) {
    if (cache.size() > 256) cache.clear();
    std::string family = SubstituteFontFamily(font.Name());
    it = cache.emplace(key, CachedMetrics(family, DevicePixelSize(font, pixelsPerInch, family, flags), flags)).first;
  }
  return it->second;
}

}  // namespace

TFontMetrics::TFontMetrics(const TFont& font, int pixelsPerInch)
    : fMetrics(ResolvedMetrics(font, pixelsPerInch, StyleFlags(font))) {
  fAscent = fMetrics->Ascent;
  fDescent = fMetrics->Descent;
}

int TFontMetrics::Height() const { return static_cast<int>(std::lround(fAscent + fDescent)); }

double TFontMetrics::WidthF(const std::string& text) const {
  double width = 0;
  for (unsigned char c : text) {
    if (c < TMeasuringFont::kFirst || c > TMeasuringFont::kLast)
      return fMetrics->Metrics.horizontalAdvance(QString::fromStdString(text));
    width += fMetrics->Ascii[c - TMeasuringFont::kFirst];
  }
  return width;
}

std::vector<double> TFontMetrics::Advances(const std::u16string& text) const {
  const QFontMetricsF& m = fMetrics->Metrics;
  std::vector<double> out(text.size(), 0.0);
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c >= TMeasuringFont::kFirst && c <= TMeasuringFont::kLast) {
      out[i] = fMetrics->Ascii[c - TMeasuringFont::kFirst];
    } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1])) {
      QChar pair[2] = {QChar(c), QChar(text[i + 1])};
      out[i] = m.horizontalAdvance(QString(pair, 2));
      ++i;
    } else {
      out[i] = m.horizontalAdvance(QChar(c));
    }
  }
  return out;
}

TSize TFontMetrics::TextExtent(const std::string& text) const {
  return TSize{static_cast<int>(std::lround(WidthF(text))), Height()};
}

TSize MeasureText(const TFont& font, const std::string& text, int pixelsPerInch) {
  return TFontMetrics(font, pixelsPerInch).TextExtent(text);
}
