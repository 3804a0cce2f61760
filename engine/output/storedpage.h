#pragma once
// Stored pages as pictures, with errors that name the page: what preview,
// export and printing say about a page that cannot be read or played.
#include <cstdint>
#include <string>
#include <vector>

#include <brevia/metafile/metafile.h>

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

// The paper a page picture stands for, in 0.1 mm: its frame, or its pixel
// size at 96 ppi when it has none. Pages recorded by the report printer are
// framed by their paper, so this is the paper's true size.
long double PictureWidth(const TMetafile& page);
long double PictureLength(const TMetafile& page);
