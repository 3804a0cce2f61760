#include <brevia/core/pageflow.h>

int32_t TBVPageFlow::SpaceLeft() const {
  if (Y == -1) return 0;
  return RoundLen(PaperLength - Page.BottomMargin - FooterHeight - Y);
}

std::optional<int32_t> TBVPageFlow::BottomAligned(long double height) const {
  // The check rounds the sum, the top its parts apart, as pages always
  // placed it: a band that only just fits may start a tenth above Y.
  if (RoundLen(height + Page.BottomMargin + FooterHeight) > PaperLength - Y) return std::nullopt;
  return PaperLength - RoundLen(height) - RoundLen(Page.BottomMargin + FooterHeight);
}

int32_t TBVPageFlow::ColumnStep(std::optional<long double> detailWidth) const {
  const int32_t space = RoundLen(Page.ColumnSpace);
  if (detailWidth) return RoundLen(*detailWidth) + space;
  const int32_t printable = RoundLen(Page.Width - (Page.LeftMargin + Page.RightMargin));
  return (printable - (Columns - 1) * space) / Columns + space;
}
