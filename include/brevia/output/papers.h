#pragma once
// The paper-size and paper-bin tables: display names, portrait dimensions and
// the device codes the printer's settings record uses.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class TBVPaperSize : uint8_t {
  Default, Letter, LetterSmall, Tabloid, Ledger, Legal, Statement, Executive, A3, A4, A4Small, A5, B4, B5,
  Folio, Quarto, bv10X14, bv11X17, Note, Env9, Env10, Env11, Env12, Env14, CSheet, DSheet, ESheet, EnvDL,
  EnvC5, EnvC3, EnvC4, EnvC6, EnvC65, EnvB4, EnvB5, EnvB6, EnvItaly, EnvMonarch, EnvPersonal, FanfoldUSStd,
  FanfoldGerStd, FanfoldGerLegal, B4ISO, PostcardJap, bv9X11, bv10X11, bv15X11, EnvInvite, Reserved1,
  Reserved2, LetterExtra, LegalExtra, TabloidExtra, A4Extra, LetterTrans, A4Trans, LetterExtraTrans,
  SuperASuperAA4, SuperBSuperBA3, LetterPlus, A4Plus, A5Trans, B5Trans, A3Extra, A5Extra, B5Extra, A2,
  A3Trans, A3ExtraTrans, Custom
};
inline constexpr int kPaperSizeCount = 70;

enum class TBVBin : uint8_t {
  First, Upper, Lower, Middle, Manual, Envelope, EnvManual, Auto, Tractor, SmallFormat, LargeFormat,
  LargeCapacity, Cassette, Last
};
inline constexpr int kBinCount = 14;

// Device paper code of the user-defined paper, which `Custom` maps to.
inline constexpr int kCustomPaperCode = 256;

struct TBVPaperDimensions {
  long double width_mm;   // portrait
  long double length_mm;
};

// "A4 210 x 297 mm" and so on; the texts the user sees.
const std::string& PaperSizeName(TBVPaperSize p);
// Portrait size in millimetres; 0 x 0 for Default and Custom, whose size comes
// from the device or the report.
TBVPaperDimensions PaperSizeDimensions(TBVPaperSize p);
bool PaperSizeHasDimensions(TBVPaperSize p);
int PaperSizeDeviceCode(TBVPaperSize p);
// The paper whose device code is `code`; nullopt for a code no paper has.
std::optional<TBVPaperSize> PaperSizeFromDeviceCode(int code);

int BinDeviceCode(TBVBin b);
// The first bin with that code (1 gives First, 14 gives Cassette); nullopt when none.
std::optional<TBVBin> BinFromDeviceCode(int code);

// Enumerator names in ordinal order, as streamed ("Page.PaperSize = A4").
const std::vector<std::string>& PaperSizeStreamNames();
const std::vector<std::string>& BinStreamNames();
