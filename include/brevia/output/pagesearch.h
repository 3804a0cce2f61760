#pragma once
// Finding text on stored pages: the scan the preview's search and
// `brevia search` share.

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include <brevia/graphics/graphics.h>

class TBVPageList;

// True when one text record of the page picture holds `text` (whole
// characters, upper-cased on both sides unless matchCase). Texts drawn in
// several records are not found across them; an empty text matches nothing.
// A pure function of its arguments: any number of threads may call it.
bool PageContainsText(const std::string& text, const std::vector<uint8_t>& page, bool matchCase);

// Where `text` shows on the page, as PageContainsText finds it: one
// rectangle a hit, in the page's pixels (those of zoom 100), placed by the
// record's reference point, alignment and font. Throws EMetafileError on a
// page damaged in its structure.
std::vector<TRect> FindTextAreas(const std::string& text, const std::vector<uint8_t>& page, bool matchCase);

struct TBVSearchHits {
  std::vector<int> Pages;  // holding the text, in page order
  // Set when a page could not be read (EReportFileError) or scanned; Pages
  // then holds only the hits before that page, as a search page by page
  // from the first would have found before it failed.
  std::exception_ptr Error;
};

// PageContainsText over pages 1 to PageTotal, spread over the machine's
// cores (pages are coded each by itself). The page list must not change
// meanwhile.
TBVSearchHits SearchPages(TBVPageList& pages, const std::string& text, bool matchCase);
