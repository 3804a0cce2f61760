#include <brevia/graphics/fonts.h>

#include <QFont>
#include <QFontMetricsF>
#include <QString>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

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
    {"Small Fonts", "DejaVu Sans"},  // the designer's captions: a face legible at 6 points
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

// Metrics objects are costly to build and the engine measures thousands of
// texts in a handful of fonts. Each keeps the advances of the printable ASCII
// characters: with kerning and shaping off, Qt lays such a text out glyph by
// glyph, so its width is the sum of these (all multiples of 1/64, summed
// exactly), and most report texts are plain ASCII.
struct TFontMetricsData {
  explicit TFontMetricsData(const QFont& font) : Metrics(font) {
    for (int c = kFirstAscii; c <= kLastAscii; ++c) Ascii[c - kFirstAscii] = Metrics.horizontalAdvance(QChar(c));
  }
  static constexpr int kFirstAscii = 0x20, kLastAscii = 0x7E;
  static bool IsAscii(unsigned c) { return c >= kFirstAscii && c <= kLastAscii; }
  double Advance(unsigned c) const { return Ascii[c - kFirstAscii]; }

  QFontMetricsF Metrics;
  double Ascii[kLastAscii - kFirstAscii + 1];
};

namespace {

std::shared_ptr<const TFontMetricsData> CachedMetrics(const std::string& family, int pixelSize, int flags) {
  static thread_local std::map<std::tuple<std::string, int, int>, std::shared_ptr<const TFontMetricsData>> cache;
  auto key = std::make_tuple(family, pixelSize, flags);
  auto it = cache.find(key);
  if (it == cache.end()) {
    if (cache.size() > 256) cache.clear();
    it = cache.emplace(key, std::make_shared<const TFontMetricsData>(MakeQFont(family, pixelSize, flags))).first;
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
  constexpr long long kEngineLimit = 65535;
  const long long height = std::clamp<long long>(font.Height(), -MaxFontPixels, MaxFontPixels);
  long long h = height * ppi;
  // MulDiv rounding: halves away from zero.
  long long scaled = (h >= 0 ? h + 48 : h - 48) / ScreenPixelsPerInch;
  if (ppi == ScreenPixelsPerInch) scaled = height;
  scaled = std::clamp(scaled, -kEngineLimit, kEngineLimit);
  if (scaled < 0) return static_cast<int>(-scaled);
  if (scaled == 0) return static_cast<int>(std::lround(8.0 * ppi / 72));  // the device's default size
  // A positive height is the cell height; find the em size that gives it.
  auto ref = CachedMetrics(family, 100, flags);
  double cell = ref->Metrics.ascent() + ref->Metrics.descent();
  if (cell <= 0) return static_cast<int>(scaled);
  return static_cast<int>(std::clamp<long long>(std::llround(scaled * 100.0 / cell), 1, kEngineLimit));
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

TFontMetrics::TFontMetrics(const TFont& font, int pixelsPerInch)
    : fFamily(SubstituteFontFamily(font.Name())), fFlags(StyleFlags(font)) {
  fPixelSize = DevicePixelSize(font, pixelsPerInch, fFamily, fFlags);
  fMetrics = CachedMetrics(fFamily, fPixelSize, fFlags);
  fAscent = fMetrics->Metrics.ascent();
  fDescent = fMetrics->Metrics.descent();
}

int TFontMetrics::Height() const { return ClampToInt(fAscent + fDescent); }

double TFontMetrics::WidthF(const std::string& text) const {
  double sum = 0;
  for (char c : text) {
    if (!TFontMetricsData::IsAscii(static_cast<unsigned char>(c)))
      return fMetrics->Metrics.horizontalAdvance(QString::fromStdString(text));
    sum += fMetrics->Advance(static_cast<unsigned char>(c));
  }
  return sum;
}

std::vector<double> TFontMetrics::Advances(const std::u16string& text) const {
  const QFontMetricsF& m = fMetrics->Metrics;
  std::vector<double> out(text.size(), 0.0);
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (TFontMetricsData::IsAscii(c)) {
      out[i] = fMetrics->Advance(c);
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
  return TSize{ClampToInt(WidthF(text)), Height()};
}

namespace {
// Measuring goes through here once or twice per printed text, nearly always
// in one of the last few fonts. The reference holds while the font is among
// the last sixteen measured.
const TFontMetrics& SharedFontMetrics(const TFont& font, int pixelsPerInch) {
  struct TEntry {
    std::string Name;
    int Height;
    uint32_t Style;
    int Ppi;
    std::unique_ptr<TFontMetrics> Metrics;
  };
  static thread_local std::vector<TEntry> cache;
  const uint32_t style = static_cast<uint32_t>(font.Style());
  for (size_t i = 0; i < cache.size(); ++i) {
    TEntry& e = cache[i];
    if (e.Height == font.Height() && e.Style == style && e.Ppi == pixelsPerInch && e.Name == font.Name()) {
      if (i > 0) std::swap(cache[i], cache[0]);
      return *cache[0].Metrics;
    }
  }
  if (cache.size() >= 16) cache.pop_back();
  cache.insert(cache.begin(), TEntry{font.Name(), font.Height(), style, pixelsPerInch,
                                     std::make_unique<TFontMetrics>(font, pixelsPerInch)});
  return *cache[0].Metrics;
}
}  // namespace

TSize MeasureText(const TFont& font, const std::string& text, int pixelsPerInch) {
  return SharedFontMetrics(font, pixelsPerInch).TextExtent(text);
}
