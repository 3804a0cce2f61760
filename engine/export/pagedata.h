#pragma once
// What the exports read from a stored page: its size, its marks and values,
// and the texts its picture draws.
#include <string>
#include <vector>

#include <brevia/metafile/metafile.h>
#include <brevia/output/pagemarks.h>

class TBVPageList;

// Band types as recorded (TBVBandType).
enum : int { kBandPageHeader = 1, kBandDetail = 2, kBandPageFooter = 3, kBandColumnHeader = 8 };

// One text record of a picture, in the picture's pixels.
struct TPageTextRun {
  double X = 0, Y = 0;      // the reference point
  uint32_t Align = 0;       // TA_* flags
  double Height = 0;        // the font's character height in pixels
  double Angle = 0;         // tenths of a degree, as the font gave it
  std::string FontName;
  TFontStyles Style = 0;
  TColor Color = clBlack;
  std::string Text;
};

struct TExportPage {
  int Number = 0;
  TMetafile Picture;
  TBVPageMarks Marks;
  bool Recorded = false;  // the values come from the page; otherwise from its texts
};

// Page n with its marks. A page without recorded values gets one text value
// per text record, placed where it is drawn.
TExportPage ReadExportPage(TBVPageList& pages, int n);
std::vector<TPageTextRun> PageTextRuns(const TMetafile& page);

// The band type a value was printed in; -1 outside any.
inline int ValueBandType(const TBVPageMarks& marks, const TBVPageValue& v) {
  return v.Band >= 0 && v.Band < static_cast<int>(marks.Bands.size()) ? marks.Bands[static_cast<size_t>(v.Band)].Type
                                                                        : -1;
}

// Writes `bytes` to `path` beside and then in its place.
void WriteWholeFile(const std::string& path, const std::string& bytes);
// A value as text without its mask: numbers as recorded, dates and times in ISO 8601.
std::string RawValueText(const TBVPageValue& v);
