/*
 * TBVPageFlow measures the room left on a page and the step between columns, in rounded lengths.
 * TBVFlowStepper holds the page and column counters and turns a band's needs into a move: stay
 * here or break. Moved must be called with the move actually taken so the counters follow.
 * Reprints picks the group headers to repeat on a new page.
 */
#include <brevia/core/pageflow.h>

int32_t TBVPageFlow::SpaceLeft() const {
  // Y of -1 marks no current position, which counts as no room.
  if (Y == -1) return 0;
  return RoundLen(PaperLength - Page.BottomMargin - FooterHeight - Y);
}

std::optional<int32_t> TBVPageFlow::BottomAligned(long double height) const {
  // The check rounds the sum, the top its parts apart, as pages always
  // placed it: a band that only just fits may start a tenth above Y.
  if (RoundLen(height + Page.BottomMargin + FooterHeight) > PaperLength - Y) return std::nullopt;
  return PaperLength - RoundLen(height) - RoundLen(Page.BottomMargin + FooterHeight);
}

// With no detail width, columns share the printable width: 1900 printable, 2 columns, spacing 100
// gives (1900 - 100) / 2 + 100 = 1000 from one column's left edge to the next.
int32_t TBVPageFlow::ColumnStep(std::optional<long double> detailWidth) const {
  const int32_t space = RoundLen(Page.ColumnSpace);
  if (detailWidth) return RoundLen(*detailWidth) + space;
  const int32_t printable = RoundLen(Page.Width - (Page.LeftMargin + Page.RightMargin));
  return (printable - (Columns - 1) * space) / Columns + space;
}

TBVFlowMove TBVFlowStepper::Room(long double height, bool pageFooter) const {
  // Page 0 means no page has started yet, so the first band always breaks.
  if (PageNo == 0) return Break();
  // While a page change is in progress, bands are placed where they are without a fit check.
  if (InPageChange || !Overflows(height, pageFooter)) return TBVFlowMove::Here;
  return Break();
}

// A pending skip swallows exactly one forced page break and is then cleared.
bool TBVFlowStepper::ForcePage() {
  if (!SkipNextPageBreak) return true;
  SkipNextPageBreak = false;
  return false;
}

TBVFlowMove TBVFlowStepper::ForceColumn() {
  // The first forced column break in column 1 is taken in place and only noted; after that, or in
  // any later column, it breaks.
  if (ColumnBreakSeen || ColumnNo > 1) return Break();
  ColumnBreakSeen = true;
  return TBVFlowMove::Here;
}

// Moves other than these two leave both counters unchanged.
void TBVFlowStepper::Moved(TBVFlowMove move) {
  if (move == TBVFlowMove::NextColumn) {
    ++ColumnNo;
  } else if (move == TBVFlowMove::NextPage) {
    ++PageNo;
    ColumnNo = 1;
  }
}

// While any group is breaking nothing is reprinted. Otherwise the first group whose header must
// repeat (reprint set, header printed, printed on another page) and every group after it are
// returned: for three groups where only the second qualifies, the result is {1, 2}.
std::vector<size_t> TBVFlowStepper::Reprints(const std::vector<TBVGroupPlace>& groups, int32_t pageNo) {
  for (const TBVGroupPlace& g : groups)
    if (g.Breaking) return {};
  std::vector<size_t> out;
  for (size_t i = 0; i < groups.size(); ++i) {
    const TBVGroupPlace& g = groups[i];
    if (out.empty() && !(g.ReprintOnNewPage && g.HeaderPrinted && g.HeaderPage != pageNo)) continue;
    out.push_back(i);
  }
  return out;
}
