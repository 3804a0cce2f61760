/*
 * Tests of the report page store: the 128-byte header, the page records chained forward and back,
 * compressed records, reading pages in any order, saving and loading report files, and spilling to
 * a temporary file. Each test fills a TBVPageList through a TBVStream and checks the raw bytes
 * through Contents, or the pages through GetPage. WriteHeader is called after the last AddPage,
 * because the page total is written with the first page and is only rewritten by WriteHeader.
 * Legacy files with 124- and 96-byte headers are built by hand, and the last test covers the
 * outline's tree nodes.
 */
#include <brevia/output/pagestore.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "engine/output/compress.h"
#include "tests/engine/output/emfpage.h"
#include "engine/output/pagestream.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Reads four bytes little-endian through at(), so an offset past the end throws instead of reading
// garbage. The result is cast to int32_t, so 0xFFFFFFFF comes back as -1.
int32_t I32(const Bytes& b, size_t at) {
  return static_cast<int32_t>(uint32_t{b.at(at)} | uint32_t{b.at(at + 1)} << 8 | uint32_t{b.at(at + 2)} << 16 |
                              uint32_t{b.at(at + 3)} << 24);
}

// Writes only the low 32 bits of v, little-endian; a v of 0x1'0000'0005 is stored as 05 00 00 00.
void Put32(Bytes& b, size_t at, int64_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// Copies the whole stream out, so it works the same whether the store is still in memory or has
// moved to its temporary file.
Bytes Contents(TBVPageList& list) {
  TMemoryStream copy;
  list.Stream()->CopyToStream(copy);
  return copy.Data();
}

Bytes ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Turns the current time into days on the header's scale: seconds plus the local UTC offset,
// divided by 86400 and shifted by 25569. For example, t = 0 with a zero offset gives 25569.0, and
// one day later gives 25570.0.
double NowDays() {
  using namespace std::chrono;
  time_t t = system_clock::to_time_t(system_clock::now());
  struct tm local;
  localtime_r(&t, &local);
  return 25569.0 + (static_cast<double>(t) + static_cast<double>(local.tm_gmtoff)) / 86400.0;
}

class PageStore : public ::testing::Test {
 protected:
  // The directory name holds the test name and the process id, so parallel runs do not share
  // files; remove_all clears anything left by an earlier crash.
  void SetUp() override {
    fDir = fs::path(BREVIA_BINARY_DIR) / "test-tmp" /
           ("PageStore." + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "." +
            std::to_string(::getpid()));
    fs::remove_all(fDir);
    fs::create_directories(fDir);
  }
  void TearDown() override { fs::remove_all(fDir); }

  // A store with `pages` typical pages in a fresh stream.
  void Fill(TBVPageList& list, int pages, bool compression, int64_t limit = TBVStream::DefaultMemoryLimit) {
    list.SetStream(std::make_unique<TBVStream>(limit));
    list.SetCompression(compression);
    for (int i = 1; i <= pages; ++i) list.AddPage(emfpage::TextPage(40, static_cast<uint32_t>(i)));
    // Rewrites the header so its page total is the final count rather than 1, the value written
    // with the first page.
    list.WriteHeader();
  }

  fs::path fDir;
};

// Header bytes, hand-computed: 03 00 28 00, 0 at 4..7, page total at 8,
// 0 at 12..15, the time at 16, 0 at 24, compression at 25, 'H' at 26..125,
// 0 at 126 and 127.
void ExpectHeader(const Bytes& b, int pageTotal, bool compressed) {
  // ASSERT rather than EXPECT, because the checks below index b[] without bounds checks.
  ASSERT_GE(b.size(), 128u);
  Bytes fixed = {0x03, 0x00, 0x28, 0x00, 0, 0, 0, 0};
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), fixed);
  EXPECT_EQ(I32(b, 8), pageTotal);
  EXPECT_EQ(I32(b, 12), 0);
  uint64_t bits = 0;
  // Builds the eight bytes at 16..23 into a little-endian integer, then reads its bits as the
  // stored double.
  for (int i = 7; i >= 0; --i) bits = bits << 8 | b[16 + i];
  // Two seconds expressed in days, allowing for the time between writing the header and this
  // check.
  EXPECT_NEAR(std::bit_cast<double>(bits), NowDays(), 2.0 / 86400);
  EXPECT_EQ(b[24], 0);
  EXPECT_EQ(b[25], compressed ? 1 : 0);
  // ASSERT stops at the first bad byte instead of reporting up to 100 failures.
  for (int i = 26; i <= 125; ++i) ASSERT_EQ(b[i], 0x48) << i;
  EXPECT_EQ(b[126], 0);
  EXPECT_EQ(b[127], 0);
}

TEST_F(PageStore, EmptyDocumentIsA128ByteHeader) {
  TBVPageList list;
  list.SetStream(std::make_unique<TBVStream>());
  list.WriteHeader();
  Bytes b = Contents(list);
  EXPECT_EQ(b.size(), 128u);
  ExpectHeader(b, 0, false);
  EXPECT_NEAR(list.CreationTime(), NowDays(), 2.0 / 86400);
  // With no records, GetPage gives an empty result rather than throwing.
  EXPECT_FALSE(list.GetPage(1));

  fs::path file = fDir / "empty.bvp";
  list.SaveReportFile(file.string());
  EXPECT_EQ(ReadFile(file), b);

  TBVPageList loaded;
  loaded.LoadReportFile(file.string());
  EXPECT_EQ(loaded.PageTotal(), 0);
  EXPECT_FALSE(loaded.GetPage(1));
}

TEST_F(PageStore, OnePageRecordStartsAt128AndEndsWithIt) {
  TBVPageList list;
  list.SetStream(std::make_unique<TBVStream>());
  Bytes page = emfpage::TextPage(40, 1);
  list.AddPage(page);
  EXPECT_EQ(list.PageTotal(), 1);
  Bytes b = Contents(list);
  ExpectHeader(b, 1, false);
  // Header, 8 bytes of page number and next offset, the picture, and a 4-byte back link; a
  // 1000-byte picture gives 1140 bytes.
  ASSERT_EQ(b.size(), 128 + 8 + page.size() + 4);
  EXPECT_EQ(I32(b, 128), 1);                                // page number
  EXPECT_EQ(I32(b, 132), static_cast<int32_t>(b.size()));   // next record = end
  EXPECT_EQ(Bytes(b.begin() + 136, b.end() - 4), page);     // the picture as is
  EXPECT_EQ(I32(b, b.size() - 4), 128);                     // this record's start
  // The picture's signature sits at 177, where no header-size probe looks.
  EXPECT_EQ(std::string(b.begin() + 177, b.begin() + 180), "EMF");
  // The stream reports the current 128-byte header; the EMF signature at 177 must not be mistaken
  // for a header of another size.
  EXPECT_EQ(list.Stream()->HeaderSize(), 128);
  EXPECT_EQ(list.GetPage(1), page);
}

TEST_F(PageStore, RecordsChainForwardAndBack) {
  TBVPageList list;
  Fill(list, 3, false);
  Bytes b = Contents(list);
  int32_t start = 128;
  for (int n = 1; n <= 3; ++n) {
    Bytes page = emfpage::TextPage(40, static_cast<uint32_t>(n));
    EXPECT_EQ(I32(b, start), n);
    int32_t next = I32(b, start + 4);
    // Each record is 12 bytes longer than its picture: from start 128 with a 2000-byte page, the
    // next record begins at 2140.
    EXPECT_EQ(next, start + 12 + static_cast<int32_t>(page.size()));
    EXPECT_EQ(I32(b, next - 4), start);
    start = next;
  }
  // The last record's next offset is the end of the stream, so the chain has no trailing bytes.
  EXPECT_EQ(start, static_cast<int32_t>(b.size()));
}

TEST_F(PageStore, CompressedRecordHoldsLengthAndCode) {
  TBVPageList list;
  list.SetStream(std::make_unique<TBVStream>());
  list.SetCompression(true);
  Bytes page = emfpage::TextPage(40, 5);
  list.AddPage(page);
  Bytes b = Contents(list);
  ExpectHeader(b, 1, true);
  Bytes code = TBVCompress::EncodeAll(page);
  // A compressed record holds 4 more bytes, the uncompressed length at 136, followed by the code.
  ASSERT_EQ(b.size(), 128 + 8 + 4 + code.size() + 4);
  EXPECT_EQ(I32(b, 128), 1);
  EXPECT_EQ(I32(b, 132), static_cast<int32_t>(b.size()));
  EXPECT_EQ(I32(b, 136), static_cast<int32_t>(page.size()));
  EXPECT_EQ(Bytes(b.begin() + 140, b.end() - 4), code);
  EXPECT_EQ(I32(b, b.size() - 4), 128);
  EXPECT_EQ(list.GetPage(1), page);
}

TEST_F(PageStore, GetPageOutsideTheRangeIsEmpty) {
  TBVPageList list;
  // GetPage needs a stream and a page number from 1 to PageTotal; anything else gives an empty
  // result.
  EXPECT_FALSE(list.GetPage(1));  // no stream
  Fill(list, 2, false);
  EXPECT_FALSE(list.GetPage(0));
  EXPECT_FALSE(list.GetPage(-1));
  EXPECT_FALSE(list.GetPage(3));
  EXPECT_TRUE(list.GetPage(2));
}

TEST_F(PageStore, ReadsInAnyOrderAndLeavesTheStreamAtTheNextRecord) {
  for (bool compression : {false, true}) {
    TBVPageList list;
    Fill(list, 5, compression);
    Bytes b = Contents(list);
    for (int n : {3, 2, 1, 5, 4, 4, 1}) {
      EXPECT_EQ(list.GetPage(n), emfpage::TextPage(40, static_cast<uint32_t>(n))) << n;
      // After a read, the stream sits at the start of the next record, or at the end after the
      // last page.
      int64_t pos = list.Stream()->Position();
      if (n < 5)
        EXPECT_EQ(I32(b, static_cast<size_t>(pos)), n + 1);
      else
        EXPECT_EQ(pos, static_cast<int64_t>(b.size()));
    }
    // SeekToPage puts the position at the start of that page's record, where its page number is.
    list.SeekToPage(2);
    EXPECT_EQ(I32(b, static_cast<size_t>(list.Stream()->Position())), 2);
  }
}

TEST_F(PageStore, SavesAndLoadsByteForByte) {
  for (bool compression : {false, true}) {
    TBVPageList list;
    // A 20000-byte memory limit makes 30 pages spill to the temporary file, so saving copies from
    // disk.
    Fill(list, 30, compression, 20000);  // the stream lives in a file by now
    ASSERT_FALSE(list.Stream()->InMemory());
    fs::path file = fDir / (compression ? "c.bvp" : "u.bvp");
    list.SaveReportFile(file.string());
    EXPECT_EQ(ReadFile(file), Contents(list));

    {
      TBVPageList loaded;
      loaded.LoadReportFile(file.string());
      EXPECT_EQ(loaded.PageTotal(), 30);
      EXPECT_EQ(loaded.Compression(), compression);
      EXPECT_NEAR(loaded.CreationTime(), list.CreationTime(), 1e-9);
      EXPECT_TRUE(loaded.Stream()->ReadOnly());
      // A loaded file is opened read-only and left positioned after its last record.
      EXPECT_EQ(loaded.Stream()->Position(), static_cast<int64_t>(fs::file_size(file)));  // after the last page
      for (int n : {30, 1, 17, 16, 2})
        EXPECT_EQ(loaded.GetPage(n), emfpage::TextPage(40, static_cast<uint32_t>(n))) << n;
      // Saving a loaded report onto itself keeps it; elsewhere copies it.
      loaded.SaveReportFile(file.string());
      EXPECT_EQ(ReadFile(file), Contents(list));
      loaded.SaveReportFile((fDir / "copy.bvp").string());
      EXPECT_EQ(ReadFile(fDir / "copy.bvp"), Contents(list));
    }
    // Saving onto its own file must not remove the file the loaded stream reads from.
    EXPECT_TRUE(fs::exists(file));  // never deleted
  }
}

TEST_F(PageStore, SaveReplacesAnExistingFile) {
  fs::path file = fDir / "r.bvp";
  // The old file is far larger than the report, so an equal read-back shows the save truncates it
  // instead of writing over a prefix.
  WriteFile(file, Bytes(100000, 1));
  TBVPageList list;
  Fill(list, 1, false);
  list.SaveReportFile(file.string());
  EXPECT_EQ(ReadFile(file), Contents(list));
}

TEST_F(PageStore, LoadingAMissingFileRaisesAndLeavesNoPages) {
  TBVPageList list;
  Fill(list, 2, false);
  EXPECT_THROW(list.LoadReportFile((fDir / "missing.bvp").string()), EFOpenError);
  // A failed load drops the old stream and its pages; no earlier document survives.
  EXPECT_EQ(list.Stream(), nullptr);
  EXPECT_EQ(list.PageTotal(), 0);
  EXPECT_FALSE(list.GetPage(1));
}

TEST_F(PageStore, PagesPastTheMemoryLimitGoToATemporaryFile) {
  TBVPageList list;
  Fill(list, 100, false);  // about 400 KB
  ASSERT_FALSE(list.Stream()->InMemory());
  std::string name = list.Stream()->FileName();
  // The temporary file's name starts with BVP.
  EXPECT_EQ(fs::path(name).filename().string().rfind("BVP", 0), 0u);
  EXPECT_TRUE(fs::exists(name));
  EXPECT_EQ(list.GetPage(77), emfpage::TextPage(40, 77));
  // Releasing the stream deletes its temporary file, just as destroying the list does.
  list.SetStream(nullptr);  // as the printer frees its stream
  EXPECT_FALSE(fs::exists(name));
}

TEST_F(PageStore, PageListFreesTheStreamItHolds) {
  std::string name;
  {
    TBVPageList list;
    Fill(list, 100, false);
    name = list.Stream()->FileName();
    EXPECT_TRUE(fs::exists(name));
  }
  EXPECT_FALSE(fs::exists(name));
}

TEST_F(PageStore, ClearForgetsThePages) {
  TBVPageList list;
  Fill(list, 3, false);
  list.Clear();
  EXPECT_EQ(list.PageTotal(), 0);
  EXPECT_FALSE(list.GetPage(1));
  // A fresh stream, as each document gets, starts over at page 1.
  list.SetStream(std::make_unique<TBVStream>());
  list.AddPage(emfpage::TextPage(3, 9));
  EXPECT_EQ(list.GetPage(1), emfpage::TextPage(3, 9));
  // After Clear, a fresh stream starts the page total again, at 1.
  EXPECT_EQ(I32(Contents(list), 8), 1);
}

TEST_F(PageStore, HeaderRewriteKeepsTheFinalCount) {
  TBVPageList list;
  list.SetStream(std::make_unique<TBVStream>());
  list.AddPage(emfpage::TextPage(2, 1));
  list.AddPage(emfpage::TextPage(2, 2));
  // The header was written when page 1 was added and is not updated by later AddPage calls.
  EXPECT_EQ(I32(Contents(list), 8), 1);  // written with page 1
  list.WriteHeader();
  EXPECT_EQ(I32(Contents(list), 8), 2);
  list.ReadHeader();
  EXPECT_EQ(list.PageTotal(), 2);
}

TEST_F(PageStore, RandomAccessOverManyPagesMatches) {
  TBVPageList list;
  list.SetStream(std::make_unique<TBVStream>(50000));
  for (int i = 1; i <= 300; ++i) list.AddPage(emfpage::TextPage(1 + i % 5, static_cast<uint32_t>(i)));
  list.WriteHeader();
  fs::path file = fDir / "many.bvp";
  list.SaveReportFile(file.string());
  TBVPageList loaded;
  loaded.LoadReportFile(file.string());
  // A fixed seed makes the 500 random reads the same on every run; page sizes vary from 1 to 5
  // with n.
  std::mt19937 rng(3);
  for (int k = 0; k < 500; ++k) {
    int n = 1 + static_cast<int>(rng() % 300);
    ASSERT_EQ(loaded.GetPage(n), emfpage::TextPage(1 + n % 5, static_cast<uint32_t>(n))) << n;
  }
}

// A saved report whose header has a legacy layout, built by hand: `header`
// bytes, then the records starting right after it.
Bytes LegacyFile(int headerSize, int pages) {
  // Zero-filled header with version bytes 03 00 28 00 and the page total at 8. Only the 124-byte
  // layout also has the time at 12, compression at 21 and the 0x48 area at 22..121.
  Bytes b(static_cast<size_t>(headerSize), 0);
  b[0] = 3;
  b[2] = 40;
  Put32(b, 8, pages);
  if (headerSize == 124) {
    double created = 45000.5;
    auto bits = std::bit_cast<uint64_t>(created);
    for (int i = 0; i < 8; ++i) b[12 + i] = static_cast<uint8_t>(bits >> (8 * i));
    b[21] = 0;                                       // compression
    std::fill(b.begin() + 22, b.begin() + 122, 0x48);  // reserved area
  }
  for (int n = 1; n <= pages; ++n) {
    Bytes page = emfpage::TextPage(5, static_cast<uint32_t>(n));
    size_t start = b.size();
    b.resize(start + 8 + page.size() + 4);
    Put32(b, start, n);
    // The next offset is the new end of the buffer, so the records chain as in the current layout.
    Put32(b, start + 4, static_cast<int64_t>(b.size()));
    std::copy(page.begin(), page.end(), b.begin() + static_cast<std::ptrdiff_t>(start) + 8);
    Put32(b, b.size() - 4, static_cast<int64_t>(start));
  }
  return b;
}

class LegacyHeader : public PageStore, public ::testing::WithParamInterface<int> {};

TEST_P(LegacyHeader, IsReadThroughTheHeaderSizeTest) {
  int size = GetParam();
  fs::path file = fDir / "legacy.bvp";
  WriteFile(file, LegacyFile(size, 3));
  TBVPageList list;
  list.LoadReportFile(file.string());
  // The header size is found from the file's bytes, since the file itself does not record it.
  EXPECT_EQ(list.Stream()->HeaderSize(), size);
  EXPECT_EQ(list.PageTotal(), 3);
  EXPECT_FALSE(list.Compression());
  if (size == 124) {
    EXPECT_EQ(list.CreationTime(), 45000.5);  // moved from 12 to 16
  }
  for (int n : {3, 1, 2}) EXPECT_EQ(list.GetPage(n), emfpage::TextPage(5, static_cast<uint32_t>(n)));
  list.SeekToPage(1);
  // Page 1's record starts right after the detected header.
  EXPECT_EQ(list.Stream()->Position(), size);
}

INSTANTIATE_TEST_SUITE_P(PageStore, LegacyHeader, ::testing::Values(124, 96));

TEST_F(PageStore, Legacy124HeaderCompressionFlagIsAt21) {
  Bytes b = LegacyFile(124, 1);
  b[21] = 1;
  // Clearing byte 25, where the current layout keeps the flag, shows that the flag is read from 21
  // for this layout.
  b[25] = 0;  // inside the reserved area of this layout
  fs::path file = fDir / "legacy-c.bvp";
  WriteFile(file, b);
  TBVPageList list;
  // Opens the file directly and reads the header, without LoadReportFile.
  list.SetStream(TBVStream::OpenOnFile(file.string()));
  list.ReadHeader();
  EXPECT_TRUE(list.Compression());
}

TEST_F(PageStore, WithoutAStreamOperationsThatNeedOneRaise) {
  TBVPageList list;
  // Each of these needs a stream and throws logic_error when none is set.
  EXPECT_THROW(list.AddPage(Bytes(10)), std::logic_error);
  EXPECT_THROW(list.WriteHeader(), std::logic_error);
  EXPECT_THROW(list.SaveReportFile((fDir / "x.bvp").string()), std::logic_error);
}

TEST(Outline, WithoutHeadingsEmptiesItsTree) {
  struct Nodes : TBVOutlineTreeNodes {
    std::string log;
    void BeginUpdate() override { log += "B"; }
    void EndUpdate() override { log += "E"; }
    void Clear() override { log += "C"; }
    TBVOutlineNode Add(TBVOutlineNode, const std::string&) override {
      log += "A";
      return nullptr;
    }
  } nodes;
  TBVPageList list;
  TBVOutline& outline = list.Outline();
  EXPECT_EQ(outline.Count(), 0);
  outline.SetTreeNodes(&nodes);
  // Attaching the nodes to an empty outline clears the tree inside one BeginUpdate/EndUpdate pair,
  // and adds nothing.
  EXPECT_EQ(nodes.log, "BCE");
  EXPECT_EQ(outline.TreeNodes(), &nodes);
  int node = 0;
  // A node the outline never added is found at page 0.
  EXPECT_EQ(outline.Find(&node).PageNumber, 0);
  outline.Clear();
  outline.SetTreeNodes(nullptr);
  // The two calls add just one more Clear, and no BeginUpdate, EndUpdate or Add.
  EXPECT_EQ(nodes.log, "BCEC");
}

}  // namespace
