#pragma once
// The arithmetic of the page and column flow: lengths in, positions out,
// and the stepper that decides from them where the next band goes. The
// report object carries the decisions out and does the printing and the
// events. Lengths are tenths of a millimetre as stored; positions are whole
// tenths, rounded where the printed pages have always been rounded.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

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

// What the flow does before a band prints.
enum class TBVFlowMove : uint8_t { Here, NextColumn, NextPage };

// A group as the reprint decision sees it, outermost group first.
struct TBVGroupPlace {
  bool Breaking = false;  // its break is being printed right now
  bool ReprintOnNewPage = false;
  bool HeaderPrinted = false;
  int32_t HeaderPage = 0;
};

// The run's place in the page and column flow and the decisions taken from
// it: band heights in, moves out. The report makes each move (printing the
// furniture, firing the events) and records it with Moved.
struct TBVFlowStepper {
  TBVPageFlow Flow;
  int32_t PageNo = 0;
  int32_t ColumnNo = 1;
  // The flow itself prints (page header and footer, column header): bands
  // printed then take no break, so a page that cannot hold its own
  // furniture runs over instead of recursing.
  bool InPageChange = false;
  // The next forced page break is dropped: the headers that open the data
  // have just printed on a fresh page.
  bool SkipNextPageBreak = false;
  // The first forced column break in column 1 was asked for already.
  bool ColumnBreakSeen = false;

  // A break from here: the next column, or from the last one a new page.
  TBVFlowMove Break() const { return ColumnNo != Flow.Columns ? TBVFlowMove::NextColumn : TBVFlowMove::NextPage; }
  // A band of `height` (its linked bands included) would fit on an empty
  // page but not here. A page footer always prints where it stands.
  bool Overflows(long double height, bool pageFooter) const {
    return !pageFooter && !Flow.Fits(height) && Flow.FitsOnAPage(height);
  }
  // Where a band asking for room goes: before the first page, or when it
  // overflows, to a break; never while the page change prints.
  TBVFlowMove Room(long double height, bool pageFooter) const;
  // A band kept on one page whose expected height does not fit here.
  TBVFlowMove KeepTogether(long double expectedHeight) const {
    return Flow.Fits(expectedHeight) ? TBVFlowMove::Here : Break();
  }
  // Whether a forced page break is taken: not when it is to be skipped,
  // which uses the skip up. A break taken moves by Break() until column 1,
  // asking again after each move, through every column left to a new page.
  bool ForcePage();
  // A forced column break: the first one in the first column only marks
  // that it was seen.
  TBVFlowMove ForceColumn();
  // Whether a column or page just begun prints the column header and the
  // group headers again: not the run's first column, which the data opens.
  bool ReprintsHeaders() const { return !(ColumnNo == 1 && PageNo == 1); }
  void Moved(TBVFlowMove move);
  // Where a band aligned to the bottom goes: resting on the page footers,
  // or, without the room below Y, nowhere else (it prints at Y). A summary
  // on a last page without its footer takes the footer room too.
  std::optional<int32_t> AlignToBottom(long double height, bool dropFooters) {
    if (dropFooters) Flow.FooterHeight = 0;
    return Flow.BottomAligned(height);
  }

  // The groups whose headers print again on page `pageNo`: from the first
  // that reprints on a new page down through every group inside it; none
  // while a break prints, since that opens its headers itself.
  static std::vector<size_t> Reprints(const std::vector<TBVGroupPlace>& groups, int32_t pageNo);
};
