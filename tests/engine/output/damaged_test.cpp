// Damaged report files: each must give EReportFileError with a message that
// names the page or offset, at once. Every walk is bounded by the number of
// records, so none of these can hang.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include <brevia/output/pagestore.h>
#include "tests/engine/output/emfpage.h"
#include "tests/engine/output/logopage.h"
#include "engine/output/pagestream.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Reads four bytes at `at` as a little-endian signed 32-bit value, so FF FF FF FF gives -1; `at()`
// throws if the four bytes run past the end.
int32_t I32(const Bytes& b, size_t at) {
  return static_cast<int32_t>(uint32_t{b.at(at)} | uint32_t{b.at(at + 1)} << 8 | uint32_t{b.at(at + 2)} << 16 |
                              uint32_t{b.at(at + 3)} << 24);
}

// Writes the low 32 bits of `v` little-endian; negative values wrap, so -128 becomes the bytes 80
// FF FF FF.
void Put32(Bytes& b, size_t at, int64_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// A good 10-page report file.
Bytes GoodFile(bool compression) {
  // The header is written only after the last page is added, and the copy is taken after that.
  TBVPageList list;
  list.SetStream(std::make_unique<TBVStream>());
  list.SetCompression(compression);
  for (int n = 1; n <= 10; ++n) list.AddPage(emfpage::TextPage(40, static_cast<uint32_t>(n)));
  list.WriteHeader();
  TMemoryStream copy;
  list.Stream()->CopyToStream(copy);
  return copy.Data();
}

// A good 6-page report file with a logo on every page, kept once.
Bytes GoodPictureFile(bool compression) {
  TBVPageList list;
  list.SetStream(std::make_unique<TBVStream>());
  list.SetCompression(compression);
  // Every page draws the same Logo() bytes, with three detail lines each.
  for (int n = 1; n <= 6; ++n) list.AddPage(logopage::Page(n, logopage::Logo(), 3));
  list.WriteHeader();
  TMemoryStream copy;
  list.Stream()->CopyToStream(copy);
  return copy.Data();
}

// Start of page n's record in a good file.
size_t Start(const Bytes& b, int n) {
  // Walks the chain from offset 128, the header's length, following each record's next-offset
  // field at record start + 4; Start(b, 1) is 128, and Start(b, 3) is the next offset found in
  // page 2's record.
  size_t pos = 128;
  for (int k = 1; k < n; ++k) pos = static_cast<size_t>(I32(b, pos + 4));
  return pos;
}

// One way to damage a good file; `name` also names the instance and the temporary file, and
// `damage` edits the bytes in place.
struct DamageCase {
  const char* name;
  bool compression;
  std::function<void(Bytes&)> damage;
  int page;              // page to read after loading; 0: the load itself fails
  const char* message;   // expected in the error's text
};

// gtest prints a parameter through PrintTo, so a failing case shows its name instead of raw bytes.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class DamagedFile : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFile, RaisesANamedErrorQuickly) {
  const DamageCase& c = GetParam();
  Bytes bytes = GoodFile(c.compression);
  c.damage(bytes);
  // The process id in the name keeps parallel runs of the test binary from sharing a file.
  fs::path file = fs::path(BREVIA_BINARY_DIR) / ("damaged-" + std::string(c.name) + "." + std::to_string(::getpid()) + ".bvp");
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

  // The clock covers both the load and the page read, which together must end within a second.
  auto begin = std::chrono::steady_clock::now();
  TBVPageList list;
  std::string message;
  try {
    list.LoadReportFile(file.string());
    // For a case with page 0, getting here means the load worked where it had to fail.
    ASSERT_NE(c.page, 0) << "the load should have failed";
    list.GetPage(c.page);
    // Reached only when GetPage returned without throwing.
    ADD_FAILURE() << "no error";
  } catch (const EReportFileError& e) {
    message = e.what();
  }
  fs::remove(file);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1));
  // rfind with position 0 matches only at the start, so this checks the prefix.
  EXPECT_EQ(message.rfind("Report file damaged: ", 0), 0u) << message;
  EXPECT_NE(message.find(c.message), std::string::npos) << message;
  EXPECT_NE(message.find(file.filename().string()), std::string::npos) << message;
  // A failed load must leave the list with no stream and no pages.
  if (c.page == 0) {
    EXPECT_EQ(list.Stream(), nullptr);
    EXPECT_EQ(list.PageTotal(), 0);
  }
}

// Offsets edited: 8 in the header is the page total, Start + 4 the next link, Start + 8 the
// compressed length, Start - 4 the end of the previous record; NextTooClose points 11 bytes past
// its own start, inside the record's first 12 bytes.
const DamageCase kCases[] = {
    {"CutInsidePage7", false, [](Bytes& b) { b.resize(Start(b, 7) + 100); }, 0, "page 7 not found"},
    {"CutInsidePage7Prefix", false, [](Bytes& b) { b.resize(Start(b, 7) + 5); }, 0,
     "page 7 not found: the record at offset"},
    {"CutAfterPage6", false, [](Bytes& b) { b.resize(Start(b, 7)); }, 0,
     "page 7 not found: the chain ends after page 6"},
    {"HeaderCountsTooManyPages", false, [](Bytes& b) { Put32(b, 8, 11); }, 0,
     "page 11 not found: the chain ends after page 10"},
    {"HeaderCountsTwoBillionPages", false, [](Bytes& b) { Put32(b, 8, 0x7FFFFFFF); }, 0, "page 11 not found"},
    {"NextPastTheEnd", false, [](Bytes& b) { Put32(b, Start(b, 4) + 4, 0x7FFFFFFF); }, 0,
     "page 4 not found: the record at offset"},
    {"NextLoopsBack", false, [](Bytes& b) { Put32(b, Start(b, 4) + 4, static_cast<int64_t>(Start(b, 2))); }, 0,
     "page 4 not found"},
    {"NextPointsToItself", false, [](Bytes& b) { Put32(b, Start(b, 4) + 4, static_cast<int64_t>(Start(b, 4))); }, 0,
     "page 4 not found"},
    {"NextTooClose", false, [](Bytes& b) { Put32(b, Start(b, 4) + 4, static_cast<int64_t>(Start(b, 4)) + 11); }, 0,
     "page 4 not found"},
    {"NextNegative", false, [](Bytes& b) { Put32(b, Start(b, 4) + 4, -128); }, 0, "page 4 not found"},
    {"NextInsideAnotherRecord", false, [](Bytes& b) { Put32(b, Start(b, 4) + 4, static_cast<int64_t>(Start(b, 6)) + 7); },
     0, "page 5 not found"},
    {"WrongPageNumber", false, [](Bytes& b) { Put32(b, Start(b, 5), 9); }, 0,
     "page 5 not found: the record at offset"},
    {"WrongBackPointer", false, [](Bytes& b) { Put32(b, Start(b, 4) - 4, 999); }, 3,
     "page 3 at offset"},
    {"NegativePageTotal", false, [](Bytes& b) { Put32(b, 8, -1); }, 0, "page total of -1"},
    {"ShorterThanTheHeader", false, [](Bytes& b) { b.resize(50); }, 0, "header is cut short"},
    {"EmptyFile", false, [](Bytes& b) { b.clear(); }, 0, "header is cut short (0 of 128 bytes)"},
    {"OnlyTheHeader", false, [](Bytes& b) { b.resize(128); }, 0, "page 1 not found: no page record"},
    {"CompressedLengthHuge", true, [](Bytes& b) { Put32(b, Start(b, 10) + 8, 0x7FFFFFFF); }, 0,
     "compressed length 2147483647 does not fit"},
    {"CompressedLengthNegative", true, [](Bytes& b) { Put32(b, Start(b, 3) + 8, -5); }, 3,
     "compressed length -5"},
    {"CompressedCodeTooShort", true,
     [](Bytes& b) {
       size_t s = Start(b, 2);
       // The coded length is the distance to the next record less 16 bytes; a record at 1000 whose
       // next is 2016 gives 1000 coded bytes.
       int32_t coded = I32(b, s + 4) - static_cast<int32_t>(s) - 16;
       // At least one bit per byte means 1000 coded bytes can name at most 8000 bytes, so the
       // length claimed is still in range, and the decoder must run out of input instead.
       Put32(b, s + 8, int64_t{8} * coded);  // as many bytes as the bits can name
     },
     2, "the compressed picture ends early"},
    {"CompressedRecordWithoutLength", true,
     [](Bytes& b) {
       // Page 10 shrunk to a bare 12-byte record.
       size_t s = Start(b, 10);
       // The next link is set to the new end of the file, so the chain reaches this short record.
       b.resize(s + 12);
       Put32(b, s + 4, static_cast<int64_t>(b.size()));
       Put32(b, s + 8, static_cast<int64_t>(s));
     },
     0, "no room for the picture's length"},
};

// Each instance is named after its case, so the names must stay valid identifiers.
INSTANTIATE_TEST_SUITE_P(PageStore, DamagedFile, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

TEST(DamagedStream, AnUnknownStreamIsWalkedOnceAndChecked) {
  // A stream handed over with pages the list did not add is walked from its
  // first record, the same checks applying.
  Bytes b = GoodFile(false);
  // Page 8's record now claims page number 2.
  Put32(b, Start(b, 8), 2);
  // The bytes go in raw, so the list has no pages of its own and must walk the chain.
  auto stream = std::make_unique<TBVStream>(1 << 20);
  stream->Write(b.data(), static_cast<int64_t>(b.size()));
  TBVPageList list;
  list.SetStream(std::move(stream));
  list.ReadHeader();
  // Pages before the bad record still read.
  EXPECT_EQ(list.GetPage(7), emfpage::TextPage(40, 7));
  try {
    list.GetPage(9);
    FAIL();
  } catch (const EReportFileError& e) {
    EXPECT_STREQ(e.what(), ("Report file damaged: page 8 not found: the record at offset " +
                            std::to_string(Start(b, 8)) + " holds page number 2")
                               .c_str());
  }
}

// Random damage anywhere: loading and reading every page either works or
// raises EReportFileError; nothing else escapes, crashes or hangs.
TEST(DamagedStream, RandomDamageOnlyEverRaisesReportFileErrors) {
  // A fixed seed makes each run damage the same bytes.
  std::mt19937 rng(11);
  fs::path file = fs::path(BREVIA_BINARY_DIR) / ("damaged-random." + std::to_string(::getpid()) + ".bvp");
  int errors = 0;
  for (const Bytes& good : {GoodFile(false), GoodFile(true), GoodPictureFile(false), GoodPictureFile(true)}) {
    for (int round = 0; round < 150; ++round) {
      Bytes b = good;
      int hits = 1 + static_cast<int>(rng() % 4);
      for (int k = 0; k < hits; ++k) {
        // Mostly the places that steer reading: header fields and record links.
        size_t at = rng() % 2 ? rng() % 32 : rng() % 3 ? rng() % b.size() : b.size() - 1 - rng() % 512;
        if (rng() % 2 && at < b.size()) {
          b[at] = static_cast<uint8_t>(rng());
        } else {
          // Cuts to a random length below the current size, which may be zero.
          b.resize(std::min(b.size(), static_cast<size_t>(rng() % b.size())));
        }
        // Stops here because on an empty vector `rng() % b.size()` would divide by zero.
        if (b.empty()) break;
      }
      // trunc rewrites the one file each round.
      std::ofstream(file, std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
      try {
        TBVPageList list;
        list.LoadReportFile(file.string());
        // Reads at most 12 pages, so a damaged total cannot make this loop long.
        for (int n = 1; n <= std::min(list.PageTotal(), 12); ++n) list.GetPage(n);
      } catch (const EReportFileError&) {
        // Only EReportFileError is caught; any other exception escapes and fails the test.
        ++errors;
      }
    }
  }
  fs::remove(file);
  // More than 200 of the 600 rounds must fail, which shows the damage reaches the reading code.
  EXPECT_GT(errors, 200);
}

}  // namespace
