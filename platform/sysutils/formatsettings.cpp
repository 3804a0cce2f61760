/*
 * Builds TFormatSettings, the separators, date and time patterns, names, currency shapes,
 * measurement system and language id used by the formatting code, from a locale name. C and POSIX
 * names take the default-constructed values. Other names are read through QLocale: date and time
 * patterns are translated from Qt notation, and the currency shapes are found by formatting 1 and
 * -1. FromEnvironment resolves each category from its own environment variable. FormatSettings
 * holds one process-wide copy, built on first use, which TFormatSettingsGuard saves and restores.
 */
#include <brevia/sysutils/formatsettings.h>

#include <QLocale>
#include <QString>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>

namespace {

// Empty, "C", "POSIX" and names starting with "C." (such as "C.UTF-8") all select the C settings.
bool IsCLocaleName(const std::string& name) {
  return name.empty() || name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0;
}

std::string Utf8(const QString& s) { return s.toStdString(); }

// Plain space, no-break space (U+00A0) and narrow no-break space (U+202F) are treated alike.
bool IsSpaceLike(QChar c) { return c == u' ' || c == QChar(0x00A0) || c == QChar(0x202F); }

// A Qt date or time pattern in the notation of FormatDateTime: "M" becomes "m", "m"
// (minutes) becomes "n", "H" becomes "h", "AP"/"B" become "AMPM", the time
// zone "t" and bidi marks are dropped, other letters are quoted, and the
// no-break spaces newer locale data puts before AM/PM become plain spaces.
std::string QtPatternToFormat(const QString& pattern) {
  std::string out;
  const int n = pattern.size();
  int i = 0;
  while (i < n) {
    const QChar c = pattern[i];
    if (c == u'\'') {
      // Qt: '' is a quote, 'text' is literal text.
      int j = i + 1;
      // A pair of quotes outside a literal is one quote character, emitted as a quoted "'".
      if (j < n && pattern[j] == u'\'') {
        out += "\"'\"";
        i = j + 1;
        continue;
      }
      QString lit;
      // Inside a literal a doubled quote stands for one quote; a single quote ends the literal,
      // and an unterminated literal runs to the end.
      while (j < n) {
        if (pattern[j] == u'\'') {
          if (j + 1 < n && pattern[j + 1] == u'\'') {
            lit += u'\'';
            j += 2;
            continue;
          }
          break;
        }
        lit += pattern[j++];
      }
      i = j + 1;
      if (!lit.isEmpty()) out += "\"" + Utf8(lit) + "\"";
      continue;
    }
    if (c.category() == QChar::Other_Format) {  // bidi marks: no separator
      ++i;
      continue;
    }
    // Non-letters are copied, with space-like characters written as a plain space.
    if (!c.isLetter()) {
      out += IsSpaceLike(c) ? std::string(" ") : Utf8(QString(c));
      ++i;
      continue;
    }
    int j = i;
    while (j < n && pattern[j] == c) ++j;
    const int count = j - i;
    i = j;
    switch (c.unicode()) {
      case u'd': out += std::string(std::min(count, 4), 'd'); break;
      case u'M': out += std::string(std::min(count, 4), 'm'); break;
      case u'y': out += count <= 2 ? "yy" : "yyyy"; break;
      case u'h':
      case u'H': out += count == 1 ? "h" : "hh"; break;
      case u'm': out += count == 1 ? "n" : "nn"; break;
      case u's': out += count == 1 ? "s" : "ss"; break;
      case u'z': out += count >= 3 ? "zzz" : "z"; break;
      case u'A':
      case u'a':
        // The run counted only the "A" or "a", so a following "P" or "p" is skipped here.
        if (j < n && (pattern[j] == u'P' || pattern[j] == u'p')) ++i;
        out += "AMPM";
        break;
      case u'B': out += "AMPM"; break;
      case u't': break;  // time zone: FormatDateTime has none
      // Any other letter run becomes quoted literal text.
      default: out += "\"" + Utf8(QString(count, c)) + "\""; break;
    }
  }
  // What dropping the time zone leaves behind: empty brackets and spaces.
  for (const char* empty : {"[]", "()"}) {
    for (size_t p; (p = out.find(empty)) != std::string::npos;) out.erase(p, 2);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The first character after the first field of a pattern that is neither a
// letter, a quote nor a space: the separator the pattern uses.
std::string FirstSeparator(const std::string& format, const std::string& fallback) {
  // Skips leading non-letters, then the first field's letters: "dd.mm.yyyy" gives ".", and
  // "yyyy-mm-dd" gives "-". No character left, a space or a quote gives the fallback.
  size_t i = 0;
  while (i < format.size() && !std::isalpha(static_cast<unsigned char>(format[i]))) ++i;
  while (i < format.size() && std::isalpha(static_cast<unsigned char>(format[i]))) ++i;
  if (i >= format.size()) return fallback;
  const unsigned char c = format[i];
  if (c == ' ' || c == '"' || c == '\'') return fallback;
  // The lead byte gives the UTF-8 length, so a multi-byte separator is taken whole.
  size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  return format.substr(i, len);
}

// Replaces the separator by its placeholder ("/" or ":") outside quotes.
std::string WithPlaceholder(const std::string& format, const std::string& sep, char placeholder) {
  // With no separator, or one already equal to the placeholder, the pattern is returned as is.
  if (sep.empty() || sep == std::string(1, placeholder)) return format;
  std::string out;
  char quote = 0;
  for (size_t i = 0; i < format.size();) {
    const char c = format[i];
    if (quote) {
      if (c == quote) quote = 0;
      out += c;
      ++i;
    } else if (c == '"' || c == '\'') {
      quote = c;
      out += c;
      ++i;
    } else if (format.compare(i, sep.size(), sep) == 0) {
      out += placeholder;
      i += sep.size();
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

// Linear lookup from a Qt language to a numeric primary-language id, with both Norwegian variants
// sharing one id. Languages not listed give LANG_NEUTRAL.
uint16_t PrimaryLanguageOf(QLocale::Language l) {
  static const std::pair<QLocale::Language, uint16_t> table[] = {
      {QLocale::Arabic, 0x01},     {QLocale::Bulgarian, 0x02},  {QLocale::Catalan, 0x03},
      {QLocale::Chinese, 0x04},    {QLocale::Czech, 0x05},      {QLocale::Danish, 0x06},
      {QLocale::German, 0x07},     {QLocale::Greek, 0x08},      {QLocale::English, 0x09},
      {QLocale::Spanish, 0x0a},    {QLocale::Finnish, 0x0b},    {QLocale::French, 0x0c},
      {QLocale::Hebrew, 0x0d},     {QLocale::Hungarian, 0x0e},  {QLocale::Icelandic, 0x0f},
      {QLocale::Italian, 0x10},    {QLocale::Japanese, 0x11},   {QLocale::Korean, 0x12},
      {QLocale::Dutch, 0x13},      {QLocale::NorwegianBokmal, 0x14}, {QLocale::NorwegianNynorsk, 0x14},
      {QLocale::Polish, 0x15},     {QLocale::Portuguese, 0x16}, {QLocale::Romanian, 0x18},
      {QLocale::Russian, 0x19},    {QLocale::Croatian, 0x1a},   {QLocale::Slovak, 0x1b},
      {QLocale::Albanian, 0x1c},   {QLocale::Swedish, 0x1d},    {QLocale::Thai, 0x1e},
      {QLocale::Turkish, 0x1f},    {QLocale::Urdu, 0x20},       {QLocale::Indonesian, 0x21},
      {QLocale::Ukrainian, 0x22},  {QLocale::Belarusian, 0x23}, {QLocale::Slovenian, 0x24},
      {QLocale::Estonian, 0x25},   {QLocale::Latvian, 0x26},    {QLocale::Lithuanian, 0x27},
      {QLocale::Persian, 0x29},    {QLocale::Vietnamese, 0x2a}, {QLocale::Hindi, 0x39},
  };
  for (const auto& [Lang, Id] : table)
    if (Lang == l) return Id;
  return LANG_NEUTRAL;
}

void ReadNumbers(TFormatSettings& s, const QLocale& l) {
  s.DecimalSeparator = Utf8(l.decimalPoint());
  s.ThousandSeparator = Utf8(l.groupSeparator());
}

// The date separator comes from the short date pattern and the time separator from the long time
// pattern; the short time pattern reuses the latter.
void ReadDates(TFormatSettings& s, const QLocale& l) {
  const std::string shortDate = QtPatternToFormat(l.dateFormat(QLocale::ShortFormat));
  const std::string longTime = QtPatternToFormat(l.timeFormat(QLocale::LongFormat));
  s.DateSeparator = FirstSeparator(shortDate, "/");
  s.TimeSeparator = FirstSeparator(longTime, ":");
  s.ShortDateFormat = WithPlaceholder(shortDate, s.DateSeparator, '/');
  s.LongDateFormat = QtPatternToFormat(l.dateFormat(QLocale::LongFormat));
  s.LongTimeFormat = WithPlaceholder(longTime, s.TimeSeparator, ':');
  s.ShortTimeFormat =
      WithPlaceholder(QtPatternToFormat(l.timeFormat(QLocale::ShortFormat)), s.TimeSeparator, ':');
  s.TimeAMString = Utf8(l.amText());
  s.TimePMString = Utf8(l.pmText());
  for (int m = 1; m <= 12; ++m) {
    s.ShortMonthNames[m - 1] = Utf8(l.monthName(m, QLocale::ShortFormat));
    s.LongMonthNames[m - 1] = Utf8(l.monthName(m, QLocale::LongFormat));
  }
  for (int d = 0; d < 7; ++d) {
    // Index 0 holds Sunday, Qt's day 7, so the arrays run Sunday to Saturday.
    const int qtDay = d == 0 ? 7 : d;  // Qt counts from Monday = 1
    s.ShortDayNames[d] = Utf8(l.dayName(qtDay, QLocale::ShortFormat));
    s.LongDayNames[d] = Utf8(l.dayName(qtDay, QLocale::LongFormat));
  }
}

// The money formats come from how the locale writes 1 and -1: the symbol's
// side, the space between, the sign's place and the number of decimals.
void ReadMoney(TFormatSettings& s, const QLocale& l) {
  // The symbol is read first so normalise can replace it with "$", the marker Money expands.
  const QString symbol = l.currencySymbol(QLocale::CurrencySymbol);
  s.CurrencyString = Utf8(symbol);
  // Space-like characters and the Unicode minus become plain " " and "-", so the text can match
  // the ASCII shape strings.
  auto normalise = [&](QString text) {
    for (QChar& c : text) {
      if (IsSpaceLike(c)) c = u' ';
      if (c == QChar(0x2212)) c = u'-';
    }
    if (!symbol.isEmpty()) text.replace(symbol, QStringLiteral("$"));
    return text;
  };
  const QString positive = normalise(l.toCurrencyString(1.0));
  // The decimals are the zeros after the first "1" and the decimal point. If a locale writes one
  // as "1,00 €" with "," as the point, this gives 2.
  const int one = positive.indexOf(u'1');
  int decimals = 0;
  const QString point = l.decimalPoint();
  if (one >= 0 && positive.mid(one + 1).startsWith(point)) {
    for (int i = one + 1 + point.size(); i < positive.size() && positive[i] == u'0'; ++i) ++decimals;
  }
  s.CurrencyDecimals = static_cast<uint8_t>(decimals);
  QString number = QStringLiteral("1");
  if (decimals > 0) number += point + QString(decimals, u'0');
  // Reduces the formatted number to a bare "1": "1,00 $" becomes "1 $", which is then compared
  // with each shape.
  auto shape = [&](QString text) { return text.replace(number, QStringLiteral("1")); };
  const QString pos = shape(positive);
  s.CurrencyFormat = 0;
  // No matching shape leaves CurrencyFormat 0; with several matches, the last one wins.
  for (uint8_t i = 0; i < 4; ++i)
    if (pos == QLatin1String(CurrencyShapes[i])) s.CurrencyFormat = i;
  const QString neg = shape(normalise(l.toCurrencyString(-1.0)));
  // Fallback negative shape chosen by the positive one, used when -1 matches none of the 16
  // negative shapes.
  static const uint8_t negFromPos[] = {1, 5, 9, 8};
  s.NegCurrFormat = negFromPos[s.CurrencyFormat];
  for (uint8_t i = 0; i < 16; ++i)
    if (neg == QLatin1String(NegCurrencyShapes[i])) s.NegCurrFormat = i;
}

// Lookup order LC_ALL, then the category's variable, then LANG; unset or empty variables are
// skipped, and "C" is the last resort.
std::string CategoryName(const char* category) {
  for (const char* var : {"LC_ALL", category, "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return v;
  }
  return "C";
}

// Fills the categories named by the flags from one locale name.
enum : unsigned { catNumeric = 1, catTime = 2, catMonetary = 4, catMeasurement = 8, catLanguage = 16 };

// Only the categories whose flags are set are written; all other fields of `s` are left as they
// are.
void ReadCategories(TFormatSettings& s, const std::string& name, unsigned categories) {
  if (IsCLocaleName(name)) {
    const TFormatSettings c = TFormatSettings::CLocale();
    if (categories & catNumeric) {
      s.DecimalSeparator = c.DecimalSeparator;
      s.ThousandSeparator = c.ThousandSeparator;
    }
    if (categories & catTime) {
      s.DateSeparator = c.DateSeparator;
      s.TimeSeparator = c.TimeSeparator;
      s.ShortDateFormat = c.ShortDateFormat;
      s.LongDateFormat = c.LongDateFormat;
      s.ShortTimeFormat = c.ShortTimeFormat;
      s.LongTimeFormat = c.LongTimeFormat;
      s.TimeAMString = c.TimeAMString;
      s.TimePMString = c.TimePMString;
      s.ShortMonthNames = c.ShortMonthNames;
      s.LongMonthNames = c.LongMonthNames;
      s.ShortDayNames = c.ShortDayNames;
      s.LongDayNames = c.LongDayNames;
    }
    if (categories & catMonetary) {
      s.CurrencyString = c.CurrencyString;
      s.CurrencyFormat = c.CurrencyFormat;
      s.NegCurrFormat = c.NegCurrFormat;
      s.CurrencyDecimals = c.CurrencyDecimals;
    }
    if (categories & catMeasurement) s.MeasurementSystem = c.MeasurementSystem;
    if (categories & catLanguage) s.PrimaryLanguage = c.PrimaryLanguage;
    return;
  }
  const QLocale l(QString::fromStdString(name));
  // A name QLocale resolves to the C language is handled as "C"; the recursion ends because "C"
  // takes the first branch.
  if (l.language() == QLocale::C) {
    ReadCategories(s, "C", categories);
    return;
  }
  if (categories & catNumeric) ReadNumbers(s, l);
  if (categories & catTime) ReadDates(s, l);
  if (categories & catMonetary) ReadMoney(s, l);
  if (categories & catMeasurement)
    s.MeasurementSystem = l.measurementSystem() == QLocale::ImperialUSSystem ? msUS : msMetric;
  if (categories & catLanguage) s.PrimaryLanguage = PrimaryLanguageOf(l.language());
}

}  // namespace

// The C settings are the default member values.
TFormatSettings TFormatSettings::CLocale() { return TFormatSettings{}; }

TFormatSettings TFormatSettings::FromLocaleName(const std::string& name) {
  TFormatSettings s;
  // Every C-like name is stored as "C", and all categories come from the one name.
  s.LocaleName = IsCLocaleName(name) ? "C" : name;
  ReadCategories(s, name, ~0u);
  return s;
}

// Each category follows its own variable, and the language and LocaleName follow LC_CTYPE's name.
TFormatSettings TFormatSettings::FromEnvironment() {
  TFormatSettings s;
  s.LocaleName = CategoryName("LC_CTYPE");
  ReadCategories(s, CategoryName("LC_NUMERIC"), catNumeric);
  ReadCategories(s, CategoryName("LC_TIME"), catTime);
  ReadCategories(s, CategoryName("LC_MONETARY"), catMonetary);
  ReadCategories(s, CategoryName("LC_MEASUREMENT"), catMeasurement);
  ReadCategories(s, s.LocaleName, catLanguage);
  return s;
}

// Built from the environment on first use and then shared and mutable for the rest of the process.
TFormatSettings& FormatSettings() {
  static TFormatSettings settings = TFormatSettings::FromEnvironment();
  return settings;
}

// The default constructor only saves a copy of the current settings; the other constructor also
// installs `settings`.
TFormatSettingsGuard::TFormatSettingsGuard() : fSaved(FormatSettings()) {}

TFormatSettingsGuard::TFormatSettingsGuard(const TFormatSettings& settings) : fSaved(FormatSettings()) {
  FormatSettings() = settings;
}

// Restores the copy taken at construction, so nested guards unwind in reverse order.
TFormatSettingsGuard::~TFormatSettingsGuard() { FormatSettings() = fSaved; }
