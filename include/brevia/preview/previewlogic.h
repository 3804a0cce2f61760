#pragma once
// The arithmetic of the preview, free of widgets: zoom values, the page
// image's size and place, the go-to prompt's reading of a number, the
// progress steps shown, and the thumbnail layout. Pixels are screen pixels.

#include <cstdint>
#include <string>

#include <brevia/graphics/graphics.h>
#include <brevia/printing/printers.h>

class TBVPrinter;

// Zoom percentages the preview accepts.
constexpr int kBVMinZoom = 2;
constexpr int kBVMaxZoom = 2000;
inline bool BVZoomAccepted(int zoom) { return zoom >= kBVMinZoom && zoom <= kBVMaxZoom; }

// The next zoom step in (`direction` > 0) or out from `zoom`: 10, 25, 50,
// 75, 100, 125, 150, 200, 300, 400, 600, 800 percent; a zoom between steps
// (fit, width) goes to the nearest step that way; the ends stay.
int BVZoomStep(int zoom, int direction);

// Without a printer the Letter page stands in, its millimetres taken as pixels.
constexpr long double kBVLetterWidthMM = 215.9L;
constexpr long double kBVLetterLengthMM = 279.4L;

// The page at `zoom` percent plus the 4 pixels of its outline and shadow.
TSize BVPreviewImageSize(const TBVPrinter* printer, int zoom);
// The zoom that shows the whole page in a preview of the given outer size.
int BVZoomToFitValue(const TBVPrinter* printer, int width, int height);
// The zoom that shows the page's width; the factor is 90 with a printer, 95 without.
int BVZoomToWidthValue(const TBVPrinter* printer, int width);
// Where an image of `inner` pixels starts in a box of `outer`: centred when
// it is smaller, else at 0.
inline int BVCentredPosition(int outer, int inner) { return inner < outer ? (outer - inner) / 2 : 0; }

// The number typed into the go-to prompt: leading blanks skipped, a sign,
// decimal digits or hexadecimal after "$", "x" or "0x", up to the first
// character that does not fit; 0 when no digit was read. Values past the
// integer range read as the largest integer.
int64_t BVReadPageNumber(const std::string& text);
// The page the prompt leads to: values outside 1..pageTotal become 1.
int BVGoToPageTarget(const std::string& text, int pageTotal);

// The status bar's progress panel: a value at least 5 above the last one
// shown is shown and remembered; 0 and 100 empty the panel.
struct TBVProgressPanel {
  int LastShown = 0;
  std::string Text;
  // True when the panel's text changed.
  bool Update(int value);
};

// The thumbnails grid: one column, one row per page.
struct TBVThumbLayout {
  int TextHeight = 0;
  int ColumnWidth = 0;
  int ThumbWidth = 0;
  int ThumbHeight = 0;  // also the row height
  int HorzOffset = 0;
};
// `paperWidth` and `paperLength` are the portrait extent in 0.1 mm.
TBVThumbLayout BVThumbLayout(int gridWidth, int textHeight, int paperWidth, int paperLength,
                             TPrinterOrientation orientation);
// The rectangle a page is drawn into in a cell.
TRect BVThumbPageRect(const TBVThumbLayout& layout, const TRect& cell);
