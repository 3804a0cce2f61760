/*
 * Colour values, charset codes, font style bits and TFont, the font record that controls own and
 * stream. A TColor either packs a plain colour as 0x00BBGGRR, which GetRValue, GetGValue,
 * GetBValue and RGB take apart and put together, or marks a system colour that ColorToRGB turns
 * into fixed RGB. TFont keeps its fields in the units the form file stores, and reports through
 * OnChange so a control can react.
 */
#pragma once
// Colours and fonts as the components store them; drawing and measuring
// them is the graphics layer's business.

#include <cstdint>
#include <functional>
#include <string>

#include <brevia/component/persistent.h>

// 0x00BBGGRR, or a system colour (high byte 0xFF, low byte the system index).
using TColor = int32_t;

// The flag sits in the high byte, so every system colour is negative as an int32_t: clBtnFace is
// 0xFF00000F, flag plus index 15.
constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000);
constexpr TColor clScrollBar = clSystemColor | 0;
constexpr TColor clBackground = clSystemColor | 1;
constexpr TColor clActiveCaption = clSystemColor | 2;
constexpr TColor clInactiveCaption = clSystemColor | 3;
constexpr TColor clMenu = clSystemColor | 4;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowFrame = clSystemColor | 6;
constexpr TColor clMenuText = clSystemColor | 7;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clCaptionText = clSystemColor | 9;
constexpr TColor clActiveBorder = clSystemColor | 10;
constexpr TColor clInactiveBorder = clSystemColor | 11;
constexpr TColor clAppWorkSpace = clSystemColor | 12;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clGrayText = clSystemColor | 17;
constexpr TColor clBtnText = clSystemColor | 18;
constexpr TColor clInactiveCaptionText = clSystemColor | 19;
constexpr TColor clBtnHighlight = clSystemColor | 20;
constexpr TColor cl3DDkShadow = clSystemColor | 21;
constexpr TColor cl3DLight = clSystemColor | 22;
constexpr TColor clInfoText = clSystemColor | 23;
constexpr TColor clInfoBk = clSystemColor | 24;

// Plain colours keep red in the low byte, so clRed is 0x0000FF and clBlue is 0xFF0000, the reverse
// of the usual web order.
constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
// Neither of these two has 0xFF or 0 in the high byte, so neither can be mistaken for a system
// colour or a plain RGB value.
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

// Names the form format writes colours with (clBlack, clBtnFace ...).
const TIdentMap& ColorIdents();
// A system colour resolved to its fixed RGB value (the desktop platform's standard scheme).
TColor ColorToRGB(TColor c);
// Each channel is one byte of the packed value: clOlive, 0x008080, gives R 0x80, G 0x80 and B 0.
inline uint8_t GetRValue(TColor c) { return static_cast<uint8_t>(c & 0xFF); }
inline uint8_t GetGValue(TColor c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
inline uint8_t GetBValue(TColor c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }
// The bytes are promoted to int before shifting, so nothing is lost: RGB(0xFF, 0, 0) is 0x0000FF,
// which equals clRed.
inline TColor RGB(uint8_t r, uint8_t g, uint8_t b) { return TColor(r | (g << 8) | (b << 16)); }

using TFontCharset = uint8_t;
// A charset is one byte, and CharsetIdents gives the names the form format writes it with.
constexpr TFontCharset ANSI_CHARSET = 0;
constexpr TFontCharset DEFAULT_CHARSET = 1;
constexpr TFontCharset SYMBOL_CHARSET = 2;
constexpr TFontCharset MAC_CHARSET = 77;
constexpr TFontCharset SHIFTJIS_CHARSET = 128;
constexpr TFontCharset HANGEUL_CHARSET = 129;
constexpr TFontCharset JOHAB_CHARSET = 130;
constexpr TFontCharset GB2312_CHARSET = 134;
constexpr TFontCharset CHINESEBIG5_CHARSET = 136;
constexpr TFontCharset GREEK_CHARSET = 161;
constexpr TFontCharset TURKISH_CHARSET = 162;
constexpr TFontCharset VIETNAMESE_CHARSET = 163;
constexpr TFontCharset HEBREW_CHARSET = 177;
constexpr TFontCharset ARABIC_CHARSET = 178;
constexpr TFontCharset BALTIC_CHARSET = 186;
constexpr TFontCharset RUSSIAN_CHARSET = 204;
constexpr TFontCharset THAI_CHARSET = 222;
constexpr TFontCharset EASTEUROPE_CHARSET = 238;
constexpr TFontCharset OEM_CHARSET = 255;
const TIdentMap& CharsetIdents();

// The enumerator values are bit positions, not masks, so they must go through FontStyleBit before
// they are combined.
enum TFontStyle : uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = uint8_t;  // bit i = TFontStyle i
// FontStyleBit(fsItalic) is 1 << 1 = 2, and bold with underline is 1 | 4 = 5.
constexpr TFontStyles FontStyleBit(TFontStyle s) { return static_cast<TFontStyles>(1u << s); }

enum TFontPitch : uint8_t { fpDefault, fpVariable, fpFixed };

// Screen resolution at which font heights in pixels are meant.
constexpr int ScreenPixelsPerInch = 96;

class TFont : public TPersistent {
  BV_DECLARE_CLASS(TFont)
 public:
  TFont();
  const std::string& Name() const { return fName; }
  void SetName(const std::string& v);
  // Height in pixels at ScreenPixelsPerInch; negative = character height, as stored.
  int Height() const { return fHeight; }
  void SetHeight(int v);
  // Point size: -Height * 72 / 96, rounded.
  int Size() const;
  void SetSize(int points);
  TFontStyles Style() const { return fStyle; }
  void SetStyle(TFontStyles v);
  TFontCharset Charset() const { return fCharset; }
  void SetCharset(TFontCharset v);
  TColor Color() const { return fColor; }
  void SetColor(TColor v);
  TFontPitch Pitch() const { return fPitch; }
  void SetPitch(TFontPitch v);

  void Assign(const TPersistent& source) override;
  bool operator==(const TFont& o) const;

  // Told after every change (a control repaints, or stops taking its parent's font).
  std::function<void(TFont*)> OnChange;

 private:
  void Changed();
  std::string fName = "MS Sans Serif";
  // The default is 11 pixels of character height at 96 dpi, which Size reports as 11 * 72 / 96 =
  // 8.25, rounded to 8 points.
  int fHeight = -11;
  TFontStyles fStyle = 0;
  TFontCharset fCharset = DEFAULT_CHARSET;
  // A system colour, so drawing code needs ColorToRGB to get actual RGB from it.
  TColor fColor = clWindowText;
  TFontPitch fPitch = fpDefault;
};
