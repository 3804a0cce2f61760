#pragma once
// Stored pages as pictures, with errors that name the page: what preview,
// export and printing say about a page that cannot be read or played.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/metafile/metafile.h"

class TBVPageList;

// "Report file damaged: page n: <what>".
std::string PageDamageMessage(int n, const std::string& what);
// Page n's bytes as a picture; EReportFileError naming the page when they
// are not one.
TMetafile PagePicture(std::vector<uint8_t> bytes, int n);
// Page n of `pages` as a picture; EReportFileError naming the page when it
// is not stored or is no picture.
TMetafile LoadStoredPage(TBVPageList& pages, int n);
// Draws page n's picture; EReportFileError naming the page and the first
// damaged record when it cannot be played whole. Records the player does not
// know are skipped quietly.
void DrawStoredPage(const TMetafile& page, int n, TCanvas& canvas, const TRect& dest);
