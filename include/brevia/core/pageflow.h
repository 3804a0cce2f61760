#pragma once
// The arithmetic of the page and column flow: lengths in, positions out. The
// report object drives it and does the printing and the events. Lengths are
// tenths of a millimetre as stored; positions are whole tenths, rounded
// where the printed pages have always been rounded.

#include <cstdint>
#include <optional>

#include <brevia/core/units.h>

struct TBVPageFlow {
  TBVPage::TNative Page{};
  // The printer's sheet length in whole tenths: the page's own length in
  // every orientation (see TCustomBrevia::ApplyPrinterSettings).
  int32_t PaperLength = 0;
  int Columns = 1;
  // The page footers and their child bands, kept free at the foot of a page.
  long double FooterHeight = 0;
  // Where the next band goes; -1 while there is no page.
  int32_t Y = -1;

  // Room between Y and the page footers; none while there is no page.
  int32_t SpaceLeft() const;
  // A band exactly as tall as the room left still fits.
  bool Fits(long double height) const { return height <= SpaceLeft(); }
  // Whether a band fits between the margins of an empty page: a taller one
  // gains nothing from a break.
  bool FitsOnAPage(long double height) const { return height <= Page.Length - (Page.TopMargin + Page.BottomMargin); }
  // The top of an align-to-bottom band resting on the page footers; none
  // when it does not fit below Y, and it then prints at Y.
  std::optional<int32_t> BottomAligned(long double height) const;
  // From a column's left edge to the next one's: the detail band's width,
  // or without a detail band an even share of the printable width, and the
  // space between columns.
  int32_t ColumnStep(std::optional<long double> detailWidth) const;
  // Column 1's left edge.
  int32_t Left() const { return RoundLen(Page.LeftMargin); }
  int32_t PageTop() const { return RoundLen(Page.TopMargin); }
  int32_t FooterTop() const { return RoundLen(Page.Length - Page.BottomMargin - FooterHeight); }
  // Where every column of a page starts: below the page header, and on the
  // first page below the title too.
  static int32_t ColumnTop(int32_t belowHeader, std::optional<long double> titleHeight) {
    return titleHeight ? belowHeader + RoundLen(*titleHeight) : belowHeader;
  }
};
