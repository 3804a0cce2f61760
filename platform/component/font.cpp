/*
 * Provides name tables for colours and charsets, maps system colours to fixed RGB values, and
 * implements fonts whose setters fire OnChange only on a real change. Size and SetSize convert
 * between points and a negative pixel height through ScreenPixelsPerInch.
 */
#include <brevia/component/font.h>

#include <cmath>

const TIdentMap& ColorIdents() {
  static const TIdentMap map = {
      {"clBlack", clBlack},
      {"clMaroon", clMaroon},
      {"clGreen", clGreen},
      {"clOlive", clOlive},
      {"clNavy", clNavy},
      {"clPurple", clPurple},
      {"clTeal", clTeal},
      {"clGray", clGray},
      {"clSilver", clSilver},
      {"clRed", clRed},
      {"clLime", clLime},
      {"clYellow", clYellow},
      {"clBlue", clBlue},
      {"clFuchsia", clFuchsia},
      {"clAqua", clAqua},
      {"clWhite", clWhite},
      {"clScrollBar", clScrollBar},
      {"clBackground", clBackground},
      {"clActiveCaption", clActiveCaption},
      {"clInactiveCaption", clInactiveCaption},
      {"clMenu", clMenu},
      {"clWindow", clWindow},
      {"clWindowFrame", clWindowFrame},
      {"clMenuText", clMenuText},
      {"clWindowText", clWindowText},
      {"clCaptionText", clCaptionText},
      {"clActiveBorder", clActiveBorder},
      {"clInactiveBorder", clInactiveBorder},
      {"clAppWorkSpace", clAppWorkSpace},
      {"clHighlight", clHighlight},
      {"clHighlightText", clHighlightText},
      {"clBtnFace", clBtnFace},
      {"clBtnShadow", clBtnShadow},
      {"clGrayText", clGrayText},
      {"clBtnText", clBtnText},
      {"clInactiveCaptionText", clInactiveCaptionText},
      {"clBtnHighlight", clBtnHighlight},
      {"cl3DDkShadow", cl3DDkShadow},
      {"cl3DLight", cl3DLight},
      {"clInfoText", clInfoText},
      {"clInfoBk", clInfoBk},
      {"clNone", clNone},
      {"clDefault", clDefault},
  };
  return map;
}

TColor ColorToRGB(TColor c) {
  // A value without all the clSystemColor bits passes through unchanged.
  if ((c & clSystemColor) != clSystemColor) return c;
  // The desktop platform's standard scheme, so pages look the same on every machine.
  static const TColor scheme[] = {
      0xC8D0D4, 0xA56E3A, 0x6A240A, 0x808080, 0xC8D0D4, 0xFFFFFF, 0x000000, 0x000000,
      0x000000, 0xFFFFFF, 0xC8D0D4, 0xC8D0D4, 0x808080, 0x6A240A, 0xFFFFFF, 0xC8D0D4,
      0x808080, 0x808080, 0x000000, 0xC8D0D4, 0xFFFFFF, 0x404040, 0xC8D0D4, 0x000000,
      0xE1FFFF,
  };
  // The low byte indexes the scheme; an index past the table's end gives clBlack.
  int index = c & 0xFF;
  if (index < 0 || index >= static_cast<int>(std::size(scheme))) return clBlack;
  return scheme[index];
}

const TIdentMap& CharsetIdents() {
  static const TIdentMap map = {
      {"ANSI_CHARSET", ANSI_CHARSET},
      {"DEFAULT_CHARSET", DEFAULT_CHARSET},
      {"SYMBOL_CHARSET", SYMBOL_CHARSET},
      {"MAC_CHARSET", MAC_CHARSET},
      {"SHIFTJIS_CHARSET", SHIFTJIS_CHARSET},
      {"HANGEUL_CHARSET", HANGEUL_CHARSET},
      {"JOHAB_CHARSET", JOHAB_CHARSET},
      {"GB2312_CHARSET", GB2312_CHARSET},
      {"CHINESEBIG5_CHARSET", CHINESEBIG5_CHARSET},
      {"GREEK_CHARSET", GREEK_CHARSET},
      {"TURKISH_CHARSET", TURKISH_CHARSET},
      {"VIETNAMESE_CHARSET", VIETNAMESE_CHARSET},
      {"HEBREW_CHARSET", HEBREW_CHARSET},
      {"ARABIC_CHARSET", ARABIC_CHARSET},
      {"BALTIC_CHARSET", BALTIC_CHARSET},
      {"RUSSIAN_CHARSET", RUSSIAN_CHARSET},
      {"THAI_CHARSET", THAI_CHARSET},
      {"EASTEUROPE_CHARSET", EASTEUROPE_CHARSET},
      {"OEM_CHARSET", OEM_CHARSET},
  };
  return map;
}

BV_IMPLEMENT_CLASS(TFont, TPersistent)

TFont::TFont() = default;

void TFont::Changed() {
  if (OnChange) OnChange(this);
}

void TFont::SetName(const std::string& v) {
  // An empty name is ignored and the old one kept.
  if (v.empty() || v == fName) return;
  fName = v;
  Changed();
}

void TFont::SetHeight(int v) {
  if (v == fHeight) return;
  fHeight = v;
  Changed();
}

int TFont::Size() const {
  // E.g. height -16 at 96 pixels per inch gives 16 * 72 / 96 = 12 points.
  return static_cast<int>(std::nearbyint(-static_cast<double>(fHeight) * 72.0 / ScreenPixelsPerInch));
}

void TFont::SetSize(int points) {
  // E.g. 10 points at 96 pixels per inch gives 13.33, rounded to 13 and stored as -13.
  SetHeight(-static_cast<int>(std::nearbyint(static_cast<double>(points) * ScreenPixelsPerInch / 72.0)));
}

void TFont::SetStyle(TFontStyles v) {
  // Only the low four bits are kept, so 0x13 is stored as 0x03.
  v &= 0x0F;
  if (v == fStyle) return;
  fStyle = v;
  Changed();
}

void TFont::SetCharset(TFontCharset v) {
  if (v == fCharset) return;
  fCharset = v;
  Changed();
}

void TFont::SetColor(TColor v) {
  if (v == fColor) return;
  fColor = v;
  Changed();
}

void TFont::SetPitch(TFontPitch v) {
  // Values past fpFixed are ignored.
  if (v > fpFixed || v == fPitch) return;
  fPitch = v;
  Changed();
}

void TFont::Assign(const TPersistent& source) {
  const auto* f = dynamic_cast<const TFont*>(&source);
  if (!f || f == this) return;
  // Copying an equal font fires no OnChange, so an unchanged parent font does not cascade to child
  // controls.
  if (*f == *this) return;
  fName = f->fName;
  fHeight = f->fHeight;
  fStyle = f->fStyle;
  fCharset = f->fCharset;
  fColor = f->fColor;
  fPitch = f->fPitch;
  // One OnChange for the whole copy rather than one per field.
  Changed();
}

bool TFont::operator==(const TFont& o) const {
  // Compares the same six fields that Assign copies.
  return fName == o.fName && fHeight == o.fHeight && fStyle == o.fStyle && fCharset == o.fCharset &&
         fColor == o.fColor && fPitch == o.fPitch;
}
