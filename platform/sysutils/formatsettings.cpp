#include "platform/sysutils/formatsettings.h"

#include <QLocale>
#include <QString>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>

namespace {

bool IsCLocaleName(const std::string& Name) {
  return Name.empty() || Name == "C" || Name == "POSIX" || Name.rfind("C.", 0) == 0;
}

std::string Utf8(const QString& S) { return S.toStdString(); }

bool IsSpaceLike(QChar C) { return C == u' ' || C == QChar(0x00A0) || C == QChar(0x202F); }

// A Qt date or time pattern in the classic notation: "M" becomes "m", "m"
// (minutes) becomes "n", "H" becomes "h", "AP"/"B" become "AMPM", the time
// zone "t" and bidi marks are dropped, other letters are quoted, and the
// no-break spaces newer locale data puts before AM/PM become plain spaces.
std::string QtPatternToClassic(const QString& Pattern) {
  std::string Out;
  const int N = Pattern.size();
  int I = 0;
  while (I < N) {
    const QChar C = Pattern[I];
    if (C == u'\'') {
      // Qt: '' is a quote, 'text' is literal text.
      int J = I + 1;
      if (J < N && Pattern[J] == u'\'') {
        Out += "\"'\"";
        I = J + 1;
        continue;
      }
      QString Lit;
      while (J < N) {
        if (Pattern[J] == u'\'') {
          if (J + 1 < N && Pattern[J + 1] == u'\'') {
            Lit += u'\'';
            J += 2;
            continue;
          }
          break;
        }
        Lit += Pattern[J++];
      }
      I = J + 1;
      if (!Lit.isEmpty()) Out += "\"" + Utf8(Lit) + "\"";
      continue;
    }
    if (C.category() == QChar::Other_Format) {  // bidi marks: no separator
      ++I;
      continue;
    }
    if (!C.isLetter()) {
      Out += IsSpaceLike(C) ? std::string(" ") : Utf8(QString(C));
      ++I;
      continue;
    }
    int J = I;
    while (J < N && Pattern[J] == C) ++J;
    const int Count = J - I;
    I = J;
    switch (C.unicode()) {
      case u'd': Out += std::string(std::min(Count, 4), 'd'); break;
      case u'M': Out += std::string(std::min(Count, 4), 'm'); break;
      case u'y': Out += Count <= 2 ? "yy" : "yyyy"; break;
      case u'h':
      case u'H': Out += Count == 1 ? "h" : "hh"; break;
      case u'm': Out += Count == 1 ? "n" : "nn"; break;
      case u's': Out += Count == 1 ? "s" : "ss"; break;
      case u'z': Out += Count >= 3 ? "zzz" : "z"; break;
      case u'A':
      case u'a':
        if (J < N && (Pattern[J] == u'P' || Pattern[J] == u'p')) ++I;
        Out += "AMPM";
        break;
      case u'B': Out += "AMPM"; break;
      case u't': break;  // time zone: no classic equivalent
      default: Out += "\"" + Utf8(QString(Count, C)) + "\""; break;
    }
  }
  // What dropping the time zone leaves behind: empty brackets and spaces.
  for (const char* Empty : {"[]", "()"}) {
    for (size_t P; (P = Out.find(Empty)) != std::string::npos;) Out.erase(P, 2);
  }
  while (!Out.empty() && Out.back() == ' ') Out.pop_back();
  return Out;
}

// The first character after the first field of a pattern that is neither a
// letter, a quote nor a space: the separator the pattern uses.
std::string FirstSeparator(const std::string& Classic, const std::string& Fallback) {
  size_t I = 0;
  while (I < Classic.size() && !std::isalpha(static_cast<unsigned char>(Classic[I]))) ++I;
  while (I < Classic.size() && std::isalpha(static_cast<unsigned char>(Classic[I]))) ++I;
  if (I >= Classic.size()) return Fallback;
  const unsigned char C = Classic[I];
  if (C == ' ' || C == '"' || C == '\'') return Fallback;
  size_t Len = C < 0x80 ? 1 : C < 0xE0 ? 2 : C < 0xF0 ? 3 : 4;
  return Classic.substr(I, Len);
}

// Replaces the separator by its placeholder ("/" or ":") outside quotes.
std::string WithPlaceholder(const std::string& Classic, const std::string& Sep, char Placeholder) {
  if (Sep.empty() || Sep == std::string(1, Placeholder)) return Classic;
  std::string Out;
  char Quote = 0;
  for (size_t I = 0; I < Classic.size();) {
    const char C = Classic[I];
    if (Quote) {
      if (C == Quote) Quote = 0;
      Out += C;
      ++I;
    } else if (C == '"' || C == '\'') {
      Quote = C;
      Out += C;
      ++I;
    } else if (Classic.compare(I, Sep.size(), Sep) == 0) {
      Out += Placeholder;
      I += Sep.size();
    } else {
      Out += C;
      ++I;
    }
  }
  return Out;
}

uint16_t PrimaryLanguageOf(QLocale::Language L) {
  static const std::pair<QLocale::Language, uint16_t> Table[] = {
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
  for (const auto& [Lang, Id] : Table)
    if (Lang == L) return Id;
  return LANG_NEUTRAL;
}

void ReadNumbers(TFormatSettings& S, const QLocale& L) {
  S.DecimalSeparator = Utf8(L.decimalPoint());
  S.ThousandSeparator = Utf8(L.groupSeparator());
}

void ReadDates(TFormatSettings& S, const QLocale& L) {
  const std::string ShortDate = QtPatternToClassic(L.dateFormat(QLocale::ShortFormat));
  const std::string LongTime = QtPatternToClassic(L.timeFormat(QLocale::LongFormat));
  S.DateSeparator = FirstSeparator(ShortDate, "/");
  S.TimeSeparator = FirstSeparator(LongTime, ":");
  S.ShortDateFormat = WithPlaceholder(ShortDate, S.DateSeparator, '/');
  S.LongDateFormat = QtPatternToClassic(L.dateFormat(QLocale::LongFormat));
  S.LongTimeFormat = WithPlaceholder(LongTime, S.TimeSeparator, ':');
  S.ShortTimeFormat =
      WithPlaceholder(QtPatternToClassic(L.timeFormat(QLocale::ShortFormat)), S.TimeSeparator, ':');
  S.TimeAMString = Utf8(L.amText());
  S.TimePMString = Utf8(L.pmText());
  for (int M = 1; M <= 12; ++M) {
    S.ShortMonthNames[M - 1] = Utf8(L.monthName(M, QLocale::ShortFormat));
    S.LongMonthNames[M - 1] = Utf8(L.monthName(M, QLocale::LongFormat));
  }
  for (int D = 0; D < 7; ++D) {
    const int QtDay = D == 0 ? 7 : D;  // Qt counts from Monday = 1
    S.ShortDayNames[D] = Utf8(L.dayName(QtDay, QLocale::ShortFormat));
    S.LongDayNames[D] = Utf8(L.dayName(QtDay, QLocale::LongFormat));
  }
}

// The money formats come from how the locale writes 1 and -1: the symbol's
// side, the space between, the sign's place and the number of decimals.
void ReadMoney(TFormatSettings& S, const QLocale& L) {
  const QString Symbol = L.currencySymbol(QLocale::CurrencySymbol);
  S.CurrencyString = Utf8(Symbol);
  auto Normalise = [&](QString Text) {
    for (QChar& C : Text) {
      if (IsSpaceLike(C)) C = u' ';
      if (C == QChar(0x2212)) C = u'-';
    }
    if (!Symbol.isEmpty()) Text.replace(Symbol, QStringLiteral("$"));
    return Text;
  };
  const QString Positive = Normalise(L.toCurrencyString(1.0));
  const int One = Positive.indexOf(u'1');
  int Decimals = 0;
  const QString Point = L.decimalPoint();
  if (One >= 0 && Positive.mid(One + 1).startsWith(Point)) {
    for (int I = One + 1 + Point.size(); I < Positive.size() && Positive[I] == u'0'; ++I) ++Decimals;
  }
  S.CurrencyDecimals = static_cast<uint8_t>(Decimals);
  QString Number = QStringLiteral("1");
  if (Decimals > 0) Number += Point + QString(Decimals, u'0');
  auto Shape = [&](QString Text) { return Text.replace(Number, QStringLiteral("1")); };
  const QString Pos = Shape(Positive);
  S.CurrencyFormat = 0;
  for (uint8_t I = 0; I < 4; ++I)
    if (Pos == QLatin1String(CurrencyShapes[I])) S.CurrencyFormat = I;
  const QString Neg = Shape(Normalise(L.toCurrencyString(-1.0)));
  static const uint8_t NegFromPos[] = {1, 5, 9, 8};
  S.NegCurrFormat = NegFromPos[S.CurrencyFormat];
  for (uint8_t I = 0; I < 16; ++I)
    if (Neg == QLatin1String(NegCurrencyShapes[I])) S.NegCurrFormat = I;
}

std::string CategoryName(const char* Category) {
  for (const char* Var : {"LC_ALL", Category, "LANG"}) {
    const char* V = std::getenv(Var);
    if (V && *V) return V;
  }
  return "C";
}

// Fills the categories named by the flags from one locale name.
enum : unsigned { catNumeric = 1, catTime = 2, catMonetary = 4, catMeasurement = 8, catLanguage = 16 };

void ReadCategories(TFormatSettings& S, const std::string& Name, unsigned Categories) {
  if (IsCLocaleName(Name)) {
    const TFormatSettings C = TFormatSettings::CLocale();
    if (Categories & catNumeric) {
      S.DecimalSeparator = C.DecimalSeparator;
      S.ThousandSeparator = C.ThousandSeparator;
    }
    if (Categories & catTime) {
      S.DateSeparator = C.DateSeparator;
      S.TimeSeparator = C.TimeSeparator;
      S.ShortDateFormat = C.ShortDateFormat;
      S.LongDateFormat = C.LongDateFormat;
      S.ShortTimeFormat = C.ShortTimeFormat;
      S.LongTimeFormat = C.LongTimeFormat;
      S.TimeAMString = C.TimeAMString;
      S.TimePMString = C.TimePMString;
      S.ShortMonthNames = C.ShortMonthNames;
      S.LongMonthNames = C.LongMonthNames;
      S.ShortDayNames = C.ShortDayNames;
      S.LongDayNames = C.LongDayNames;
    }
    if (Categories & catMonetary) {
      S.CurrencyString = C.CurrencyString;
      S.CurrencyFormat = C.CurrencyFormat;
      S.NegCurrFormat = C.NegCurrFormat;
      S.CurrencyDecimals = C.CurrencyDecimals;
    }
    if (Categories & catMeasurement) S.MeasurementSystem = C.MeasurementSystem;
    if (Categories & catLanguage) S.PrimaryLanguage = C.PrimaryLanguage;
    return;
  }
  const QLocale L(QString::fromStdString(Name));
  if (L.language() == QLocale::C) {
    ReadCategories(S, "C", Categories);
    return;
  }
  if (Categories & catNumeric) ReadNumbers(S, L);
  if (Categories & catTime) ReadDates(S, L);
  if (Categories & catMonetary) ReadMoney(S, L);
  if (Categories & catMeasurement)
    S.MeasurementSystem = L.measurementSystem() == QLocale::ImperialUSSystem ? msUS : msMetric;
  if (Categories & catLanguage) S.PrimaryLanguage = PrimaryLanguageOf(L.language());
}

}  // namespace

TFormatSettings TFormatSettings::CLocale() { return TFormatSettings{}; }

TFormatSettings TFormatSettings::FromLocaleName(const std::string& Name) {
  TFormatSettings S;
  S.LocaleName = IsCLocaleName(Name) ? "C" : Name;
  ReadCategories(S, Name, ~0u);
  return S;
}

TFormatSettings TFormatSettings::FromEnvironment() {
  TFormatSettings S;
  S.LocaleName = CategoryName("LC_CTYPE");
  ReadCategories(S, CategoryName("LC_NUMERIC"), catNumeric);
  ReadCategories(S, CategoryName("LC_TIME"), catTime);
  ReadCategories(S, CategoryName("LC_MONETARY"), catMonetary);
  ReadCategories(S, CategoryName("LC_MEASUREMENT"), catMeasurement);
  ReadCategories(S, S.LocaleName, catLanguage);
  return S;
}

TFormatSettings& FormatSettings() {
  static TFormatSettings Settings = TFormatSettings::FromEnvironment();
  return Settings;
}

TFormatSettingsGuard::TFormatSettingsGuard() : fSaved(FormatSettings()) {}

TFormatSettingsGuard::TFormatSettingsGuard(const TFormatSettings& Settings) : fSaved(FormatSettings()) {
  FormatSettings() = Settings;
}

TFormatSettingsGuard::~TFormatSettingsGuard() { FormatSettings() = fSaved; }
