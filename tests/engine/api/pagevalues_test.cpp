// Values recorded on the page beside the texts that show them: the drawing
// is the same with or without them, and they read back as data.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <map>

#include <brevia/api/template.h>
#include <brevia/export/export.h>
#include <brevia/output/pagemarks.h>
#include <brevia/output/pagestore.h>
#include <brevia/output/printer.h>
#include "platform/metafile/emfrecords.h"
#include "platform/sysutils/scopeexit.h"

namespace fs = std::filesystem;

namespace {

// BREVIA_SOURCE_DIR is supplied to the build, so the fixture is found from any working directory.
const fs::path kInvoice = fs::path(BREVIA_SOURCE_DIR) / "tests/fixtures/invoice/invoice.dfm";

std::vector<std::vector<uint8_t>> RunPages(bool recorded) {
  const bool was = PageValuesRecorded();
  SetPageValuesRecorded(recorded);
  // The global flag is restored on every exit, including an exception from FromFile or Run, so
  // later tests see the setting they started with.
  TScopeExit restore([&] { SetPageValuesRecorded(was); });
  TBVTemplate t = TBVTemplate::FromFile(kInvoice.string());
  std::unique_ptr<TBVPrinter> printer = t.Run();
  std::vector<std::vector<uint8_t>> pages;
  // Pages are numbered from 1. Each page's bytes are copied into the result, which outlives the
  // printer.
  for (int n = 1; n <= printer->PageTotal(); ++n) pages.push_back(*printer->PageList()->GetPage(n));
  return pages;
}

// The records of a page but the header (which counts bytes and records)
// and the value and band comments.
std::vector<std::vector<uint8_t>> Drawing(const std::vector<uint8_t>& page, int& valueComments) {
  std::vector<std::vector<uint8_t>> out;
  for (const TEmfRecord& rec : EnumerateRecords(page)) {
    // Record 0 is the header. Its byte and record counts change with the extra comments, so it
    // cannot take part in the comparison.
    if (rec.Index == 0) continue;
    // 20 bytes cover the type, size and data-size fields plus the identifier and kind read at
    // offsets 12 and 16.
    if (rec.Type == EMR_GDICOMMENT && rec.Size >= 20) {
      uint32_t id = 0, kind = 0;
      std::memcpy(&id, rec.Data + 12, 4);
      std::memcpy(&kind, rec.Data + 16, 4);
      // Only the two kinds named here are dropped. Other mark comments stay in the drawing and
      // must match between the runs.
      if (id == kBVMarkIdentifier && (kind == 3 || kind == 4)) {
        ++valueComments;
        continue;
      }
    }
    // The whole record is kept, type and size included, so any difference in either one fails the
    // comparison.
    out.emplace_back(rec.Data, rec.Data + rec.Size);
  }
  return out;
}

}  // namespace

TEST(PageValues, LeaveTheDrawingByteForByteAsItWas) {
  const auto with = RunPages(true), without = RunPages(false);
  ASSERT_EQ(with.size(), without.size());
  for (size_t i = 0; i < with.size(); ++i) {
    int recorded = 0, none = 0;
    EXPECT_EQ(Drawing(with[i], recorded), Drawing(without[i], none)) << "page " << i + 1;
    // More than 10 recorded comments per page shows the recording actually took place.
    EXPECT_GT(recorded, 10) << "page " << i + 1;
    EXPECT_EQ(none, 0);
    // Pages made with recording off must read back with no values at all.
    EXPECT_TRUE(ReadPageMarks(without[i]).Values.empty());
  }
}

TEST(PageValues, ReadBackWithKindMaskBandAndFont) {
  const auto pages = RunPages(true);
  const TBVPageMarks marks = ReadPageMarks(pages[0]);
  std::map<std::string, const TBVPageValue*> byText;
  // On a repeated shown text, emplace keeps the first value.
  for (const TBVPageValue& v : marks.Values) byText.emplace(v.Shown(), &v);
  // A label is text, in the page header band.
  ASSERT_TRUE(byText.count("Invoices"));
  const TBVPageValue& title = *byText["Invoices"];
  EXPECT_EQ(title.Kind, vkText);
  // Checked first so that the cast to size_t never comes from a negative band.
  ASSERT_GE(title.Band, 0);
  EXPECT_EQ(marks.Bands[static_cast<size_t>(title.Band)].Type, 1);  // page header
  EXPECT_FALSE(title.FontName.empty());
  EXPECT_GT(title.FontSize, 0);
  EXPECT_LT(title.Area.Left, title.Area.Right);
  // A masked number keeps its value beside the text it shows.
  int numbers = 0;
  for (const TBVPageValue& v : marks.Values)
    if (v.Kind == vkNumber && v.Mask == "0.00") {
      ++numbers;
      // The "0.00" mask gives two decimals. For example, "228.35" has length 6 with its point at
      // index 3.
      EXPECT_EQ(v.Shown().find('.'), v.Shown().size() - 3) << v.Shown();
      // Value holds the unformatted number, so it may differ from the shown text by at most half
      // of the last shown digit.
      EXPECT_NEAR(std::stod(v.Value), std::stod(v.Shown()), 0.005) << v.Value;
    }
  EXPECT_GT(numbers, 3);
}

// A report file from before values were recorded exports its texts as text.
TEST(PageValues, PagesWithoutThemExportTheirTexts) {
  const bool was = PageValuesRecorded();
  SetPageValuesRecorded(false);
  // Kept alive to the end of the test, because the exports read the pages made under this setting.
  TScopeExit restore([&] { SetPageValuesRecorded(was); });
  TBVTemplate t = TBVTemplate::FromFile(kInvoice.string());
  std::unique_ptr<TBVPrinter> printer = t.Run();
  TBVPageList& list = *printer->PageList();
  // The process id keeps concurrent runs from sharing the directory.
  const fs::path dir = fs::temp_directory_path() / ("bv_pagevalues_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string csv = (dir / "old.csv").string(), xlsx = (dir / "old.xlsx").string();
  ExportPagesToCsv(list, csv);
  ExportPagesToXlsx(list, xlsx);
  std::ifstream in(csv, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // CSV rows end in CRLF. The label and the total land in one row, separated by a comma.
  EXPECT_NE(text.str().find("Invoices\r\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("Grand total,228.35\r\n"), std::string::npos) << text.str();
  const std::string out = (dir / "cells.txt").string();
  // Uses python3 with openpyxl to print the non-empty cells of the active sheet in row order,
  // joined by '|'. A nonzero exit status, including a missing openpyxl, fails the assertion.
  const std::string cmd = "/usr/bin/python3 -c 'import sys, openpyxl; ws = openpyxl.load_workbook(sys.argv[1]).active; "
                          "print(\"|\".join(str(c.value) for r in ws.iter_rows() for c in r if c.value))' " +
                          xlsx + " > " + out;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream cells(out);
  std::stringstream got;
  got << cells.rdbuf();
  // "Invoices|" means the label is followed by further cells, and "|228.35" means the total comes
  // after earlier cells.
  EXPECT_NE(got.str().find("Invoices|"), std::string::npos) << got.str();
  EXPECT_NE(got.str().find("|228.35"), std::string::npos) << got.str();
  fs::remove_all(dir);
}
