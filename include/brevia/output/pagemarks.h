#pragma once
// Links and outline headings of a page, kept inside the page's own picture
// as comment records (EMR_GDICOMMENT) with a private identifier. Every EMF
// reader skips comments, so a page with marks plays, lists and prints as
// before, and the page stream's layout does not change. Positions are in the
// picture's pixels (96 ppi), the units the page was drawn in.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <brevia/graphics/graphics.h>

// "BVMK", the first four bytes of each of our comments.
constexpr uint32_t kBVMarkIdentifier = 0x4B4D5642;

struct TBVPageLink {
  TRect Area;
  std::string URL;
};

struct TBVPageHeading {
  int Level = 0;  // 0: top level
  TPoint Position;
  std::string Title;  // whole, however long
};

// What a text control showed, as data: exporters to spreadsheets and CSV
// write the value, not a picture of it.
enum TBVValueKind : uint8_t { vkText, vkNumber, vkCurrency, vkDate, vkTime, vkBoolean };

struct TBVPageValue {
  TRect Area;                   // the control as printed
  TBVValueKind Kind = vkText;
  // Numbers as shortest round-trip decimals; dates and times as days since
  // 30 Dec 1899 (a spreadsheet's serial); booleans "1" or "0"; text as is.
  std::string Value;
  std::string Text;             // as shown; the value itself when empty
  std::string Mask;
  uint8_t Alignment = 0;        // TAlignment as drawn
  uint8_t Frame = 0;            // bit 0 top, 1 bottom, 2 left, 3 right
  TFontStyles FontStyle = 0;
  int FontSize = 10;            // points
  uint32_t FontColor = 0;       // TColor
  uint32_t Back = 0x1FFFFFFF;   // TColor; clNone when transparent
  std::string FontName;
  int Band = -1;                // index into TBVPageMarks::Bands; -1 outside any
  const std::string& Shown() const { return Text.empty() ? Value : Text; }
};

// A band began printing here: `Type` is its TBVBandType.
struct TBVPageBand {
  int Type = 0;
  TPoint Position;
};

struct TBVPageMarks {
  std::vector<TBVPageLink> Links;
  std::vector<TBVPageHeading> Headings;
  std::vector<TBVPageValue> Values;  // in drawing order
  std::vector<TBVPageBand> Bands;    // in drawing order
  bool Empty() const { return Links.empty() && Headings.empty(); }
};

// Record a mark on the canvas of a page being drawn into a picture; on any
// other canvas (a printer's) they do nothing. Empty URLs and titles are not
// recorded.
void RecordPageLink(TCanvas& canvas, const TRect& area, const std::string& url);
void RecordPageHeading(TCanvas& canvas, int level, TPoint position, const std::string& title);

// Values and band starts are recorded unless switched off (for the whole
// process): a report file without them still exports, as text.
void RecordPageValue(TCanvas& canvas, const TBVPageValue& value);
void RecordPageBand(TCanvas& canvas, int type, TPoint position);
void SetPageValuesRecorded(bool on);
bool PageValuesRecorded();

// The marks of a page picture; comments of other writers, and ours that do
// not decode, are passed over. Without `values`, only links and headings.
TBVPageMarks ReadPageMarks(std::span<const uint8_t> emf, bool values = true);
