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

struct TBVPageMarks {
  std::vector<TBVPageLink> Links;
  std::vector<TBVPageHeading> Headings;
  bool Empty() const { return Links.empty() && Headings.empty(); }
};

// Record a mark on the canvas of a page being drawn into a picture; on any
// other canvas (a printer's) they do nothing. Empty URLs and titles are not
// recorded.
void RecordPageLink(TCanvas& canvas, const TRect& area, const std::string& url);
void RecordPageHeading(TCanvas& canvas, int level, TPoint position, const std::string& title);

// The marks of a page picture; comments of other writers, and ours that do
// not decode, are passed over.
TBVPageMarks ReadPageMarks(std::span<const uint8_t> emf);
