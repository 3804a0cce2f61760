#pragma once
// A barcode's geometry from libzint, free of any canvas: data and options
// in, rectangles and text lines out, every length in modules (the width of
// the narrowest bar), so the layout can be tested without drawing it.

#include <string>
#include <vector>

#include <brevia/controls/barcode.h>

struct TBarcodeOptions {
  TBVBarcodeSymbology Symbology = bcCode128;
  TBVErrorCorrection Correction = ecMedium;
  bool ShowText = true;
  // Linear codes: the height the bars and the text line share, in modules;
  // 0 keeps libzint's own height. 2-D codes have a height of their own.
  double Height = 0;
};

struct TBarcodeRect {
  double X, Y, Width, Height;
};

struct TBarcodeText {
  double X, Y;     // Y is the baseline; X is placed by HAlign
  double Size;     // the font's em height
  int HAlign;      // 0 centre, 1 left, 2 right
  std::string Text;
};

// The symbol with its quiet zones, from (0, 0) to (Width, Height).
struct TBarcodeSymbol {
  double Width = 0, Height = 0;
  std::vector<TBarcodeRect> Rects;
  std::vector<TBarcodeText> Texts;
};

bool IsLinearSymbology(TBVBarcodeSymbology s);

// False with libzint's message (or our own, for a length the symbology
// does not take) in `error` when the data cannot be encoded.
bool EncodeBarcode(const std::string& data, const TBarcodeOptions& options, TBarcodeSymbol& symbol,
                   std::string& error);
