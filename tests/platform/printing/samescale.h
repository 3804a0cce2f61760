#pragma once
// Judges a PDF that came out of a print queue against the PDF export of the
// same pages: the same words, glyph boxes of the same size, at the same places.

#include <gtest/gtest.h>

#include <string>

#include "tests/platform/printing/pdfprobe.h"

inline void ExpectPrintedAsExported(const std::string& exported, const std::string& printed, size_t words) {
  std::vector<TPdfWord> want = PdfWords(exported, 1), got = PdfWords(printed, 1);
  ASSERT_EQ(want.size(), words);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].Text);
    EXPECT_EQ(got[i].Text, want[i].Text);
    // Advances fix the glyphs' scale exactly. Box heights come from each
    // writer's font descriptor (Qt's for the queue, cairo's for the export),
    // which differ by a sixth; a wrong scale would be a multiple.
    EXPECT_NEAR(got[i].XMax - got[i].XMin, want[i].XMax - want[i].XMin, 1.0);
    EXPECT_NEAR(got[i].XMin, want[i].XMin, 1.0);
    const double h = want[i].YMax - want[i].YMin;
    EXPECT_NEAR((got[i].YMax - got[i].YMin) / h, 1.0, 0.25);
    EXPECT_NEAR(got[i].YMin, want[i].YMin, 0.25 * h);
  }
}
