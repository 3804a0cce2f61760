/*
 * Maps the engine's paper sizes and paper bins to display names, stream names, millimetre sizes
 * and device codes through two tables indexed by enum ordinal. Lookups by enum fall back to the
 * first row for an out-of-range ordinal, and lookups by device code return an empty optional when
 * no row fits. The name lists are built once on first use and live for the whole program, so
 * references to them stay valid.
 */
#include <brevia/output/papers.h>

#include <array>

namespace {

// One paper size: stream identifier, display name, and width and length in millimetres; rows
// without a table size hold zeros.
struct TPaperRow {
  const char* ident;
  const char* name;
  long double width_mm;
  long double length_mm;
};

// In ordinal order; Default and Custom have no table size.
const std::array<TPaperRow, kPaperSizeCount> kPapers = {{
    {"Default", "Default size", 0, 0},
    {"Letter", "Letter 8 1/2 x 11 in", 215.9L, 279.4L},
    {"LetterSmall", "Letter Small 8 1/2 x 11 in", 215.9L, 279.4L},
    {"Tabloid", "Tabloid 11 x 17 in", 279.4L, 431.8L},
    {"Ledger", "Ledger 17 x 11 in", 431.8L, 279.4L},
    {"Legal", "Legal 8 1/2 x 14 in", 215.9L, 355.6L},
    {"Statement", "Statement 5 1/2 x 8 1/2 in", 139.7L, 215.9L},
    {"Executive", "Executive 7 1/2 x 10 in", 190.5L, 254L},
    {"A3", "A3 297 x 420 mm", 297L, 420L},
    {"A4", "A4 210 x 297 mm", 210L, 297L},
    {"A4Small", "A4 Small 210 x 297 mm", 210L, 297L},
    {"A5", "A5 148 x 210 mm", 148L, 210L},
    {"B4", "B4 250 x 354 mm", 250L, 354L},
    {"B5", "B5 182 x 257 mm", 182L, 257L},
    {"Folio", "Folio 8 1/2 x 13 in", 215.9L, 330.2L},
    {"Quarto", "Quarto 215 x 275 mm", 215L, 275L},
    {"bv10X14", "10 x 14 in", 254L, 355.6L},
    {"bv11X17", "11 x 17 in", 279.4L, 431.8L},
    {"Note", "Note 8 1/2 x 11 in", 215.9L, 279.4L},
    {"Env9", "Envelope #9 3 7/8 x 8 7/8", 98.43L, 225.4L},
    {"Env10", "Envelope #10 4 1/8 x 9 1/2", 104.8L, 241.3L},
    {"Env11", "Envelope #11 4 1/2 x 10 3/8", 114.3L, 263.5L},
    {"Env12", "Envelope #12 4 3/4 x 11", 120.7L, 279.4L},
    {"Env14", "Envelope #14 5 x 11 1/2", 127L, 292.1L},
    {"CSheet", "C sheet 17 x 22 in", 431.8L, 558.8L},
    {"DSheet", "D sheet 22 x 34 in", 558.8L, 863.6L},
    {"ESheet", "E sheet 34 x 44 in", 863.6L, 1117.6L},
    {"EnvDL", "Envelope DL 110 x 220 mm", 110L, 220L},
    {"EnvC5", "Envelope C5 162 x 229 mm", 162L, 229L},
    {"EnvC3", "Envelope C3 324 x 458 mm", 324L, 458L},
    {"EnvC4", "Envelope C4 229 x 324 mm", 229L, 324L},
    {"EnvC6", "Envelope C6 114 x 162 mm", 114L, 162L},
    {"EnvC65", "Envelope C65 114 x 229 mm", 114L, 229L},
    {"EnvB4", "Envelope B4 (JIS) 250 x 353 mm", 250L, 353L},
    {"EnvB5", "Envelope B5 (JIS) 176 x 250 mm", 176L, 250L},
    {"EnvB6", "Envelope B6 176 x 125 mm", 176L, 125L},
    {"EnvItaly", "Envelope 110 x 230 mm", 110L, 230L},
    {"EnvMonarch", "Envelope Monarch 3.875 x 7.5 in", 98.43L, 190.5L},
    {"EnvPersonal", "6 3/4 Envelope 3 5/8 x 6 1/2 in", 92.01L, 165.1L},
    {"FanfoldUSStd", "US Std Fanfold 14 7/8 x 11 in", 377.8L, 279.4L},
    {"FanfoldGerStd", "German Std Fanfold 8 1/2 x 12 in", 215.9L, 304.8L},
    {"FanfoldGerLegal", "German Legal Fanfold 8 1/2 x 13 in", 215.9L, 330.2L},
    {"B4ISO", "B4 (ISO) 250 x 353 mm", 250L, 353L},
    {"PostcardJap", "Japanese Postcard 100 x 148 mm", 100L, 148L},
    {"bv9X11", "9 x 11 in", 228.6L, 279.4L},
    {"bv10X11", "10 x 11 in", 254L, 279.4L},
    {"bv15X11", "15 x 11 in", 381L, 279.4L},
    {"EnvInvite", "Envelope Invite 220 x 220 mm", 220L, 220L},
    {"Reserved1", "RESERVED--DO NOT USE", 100L, 100L},
    {"Reserved2", "RESERVED--DO NOT USE", 100L, 100L},
    {"LetterExtra", "Letter Extra 9 1/2 x 12 in", 241.3L, 304.8L},
    {"LegalExtra", "Legal Extra 9 1/2 x 15 in", 241.3L, 381L},
    {"TabloidExtra", "Tabloid Extra 11.69 x 18 in", 296.9L, 457.2L},
    {"A4Extra", "A4 Extra 236 x 322 mm", 236L, 322L},
    {"LetterTrans", "Letter Transverse 11 x 8 1/2 in", 279.4L, 215.9L},
    {"A4Trans", "A4 Transverse 297 z 210 mm", 297L, 210L},
    {"LetterExtraTrans", "Letter Extra Transverse 12 x 9 1/2 in", 304.8L, 241.3L},
    {"SuperASuperAA4", "SuperASuperAA4 227 x 356 mm", 227L, 356L},
    {"SuperBSuperBA3", "SuperBSuperBA3 305 x 487 mm", 305L, 487L},
    {"LetterPlus", "Letter Plus 8.5 x 12.69 in", 215.9L, 322.3L},
    {"A4Plus", "A4 Plus 210 x 330 mm", 210L, 330L},
    {"A5Trans", "A5 Transverse 210 x 148 mm", 210L, 148L},
    {"B5Trans", "B5 (JIS) Transverse 257 x 182 mm", 257L, 182L},
    {"A3Extra", "A3 Extra 322 x 445 mm", 322L, 445L},
    {"A5Extra", "A5 Extra 174 x 235 mm", 174L, 235L},
    {"B5Extra", "B5 (ISO) Extra 201 x 276 mm", 201L, 276L},
    {"A2", "A2 420 x 594 mm", 420L, 594L},
    {"A3Trans", "A3 Transverse 420 z 297 mm", 420L, 297L},
    {"A3ExtraTrans", "A3 Extra Transverse 445 z 322 mm", 445L, 322L},
    {"Custom", "Custom Size", 0, 0},
}};

// One bin: its stream identifier and the device source code it is written as; codes may repeat
// between rows.
struct TBinRow {
  const char* ident;
  int code;
};

// Indexed by TBVBin ordinal. First and Upper share 1, Cassette and Last share 14, and 12 and 13
// appear in no row.
const std::array<TBinRow, kBinCount> kBins = {{
    {"First", 1}, {"Upper", 1}, {"Lower", 2}, {"Middle", 3}, {"Manual", 4}, {"Envelope", 5},
    {"EnvManual", 6}, {"Auto", 7}, {"Tractor", 8}, {"SmallFormat", 9}, {"LargeFormat", 10},
    {"LargeCapacity", 11}, {"Cassette", 14}, {"Last", 14},
}};

// An ordinal past the table's end gives the Default row, sized 0 x 0.
const TPaperRow& Row(TBVPaperSize p) {
  auto i = static_cast<size_t>(p);
  return kPapers[i < kPapers.size() ? i : 0];
}

}  // namespace

const std::string& PaperSizeName(TBVPaperSize p) {
  // Built on first call from the display names, in ordinal order; an out-of-range size gets the
  // Default name.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const auto& r : kPapers) v.emplace_back(r.name);
    return v;
  }();
  auto i = static_cast<size_t>(p);
  return names[i < names.size() ? i : 0];
}

bool PaperSizeHasDimensions(TBVPaperSize p) { return p != TBVPaperSize::Default && p != TBVPaperSize::Custom; }

// E.g. A4 gives 210 x 297; Default, Custom and out-of-range values give 0 x 0, which
// PaperSizeHasDimensions tells apart.
TBVPaperDimensions PaperSizeDimensions(TBVPaperSize p) {
  const TPaperRow& r = Row(p);
  return {r.width_mm, r.length_mm};
}

// The device code is the ordinal itself, e.g. Letter gives 1 and A4 gives 9; only Custom maps to
// kCustomPaperCode, and an ordinal at or past kPaperSizeCount gives 0.
int PaperSizeDeviceCode(TBVPaperSize p) {
  if (p == TBVPaperSize::Custom) return kCustomPaperCode;
  auto i = static_cast<int>(p);
  return i < kPaperSizeCount ? i : 0;
}

// Inverse of PaperSizeDeviceCode: codes from 0 to one below Custom's ordinal give the size of that
// ordinal, 0 giving Default; any other code except kCustomPaperCode, Custom's own ordinal
// included, gives no value.
std::optional<TBVPaperSize> PaperSizeFromDeviceCode(int code) {
  if (code == kCustomPaperCode) return TBVPaperSize::Custom;
  if (code >= 0 && code < static_cast<int>(TBVPaperSize::Custom)) return static_cast<TBVPaperSize>(code);
  return std::nullopt;
}

// E.g. Lower gives 2; an ordinal past the table gives the first row's code, 1.
int BinDeviceCode(TBVBin b) {
  auto i = static_cast<size_t>(b);
  return i < kBins.size() ? kBins[i].code : kBins[0].code;
}

// The first row with the code wins, so 1 yields First, not Upper, and 14 yields Cassette, not
// Last.
std::optional<TBVBin> BinFromDeviceCode(int code) {
  for (size_t i = 0; i < kBins.size(); ++i)
    if (kBins[i].code == code) return static_cast<TBVBin>(i);
  return std::nullopt;
}

// Position in this list equals the enum ordinal, so reordering the table changes which size a
// stored name stands for.
const std::vector<std::string>& PaperSizeStreamNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const auto& r : kPapers) v.emplace_back(r.ident);
    return v;
  }();
  return names;
}

// Bin identifiers in TBVBin order; RegisterPrinterSettingsClasses uses them as the OutputBin value
// names.
const std::vector<std::string>& BinStreamNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const auto& r : kBins) v.emplace_back(r.ident);
    return v;
  }();
  return names;
}
