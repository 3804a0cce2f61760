// Pictures kept once in the page store: sizes, pages read back byte for byte,
// report files written before pictures were kept apart, damaged references.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include <QBuffer>
#include <QImage>

#include <brevia/output/pagestore.h>
#include "engine/output/pagestream.h"
#include "tests/engine/output/emfpage.h"
#include "tests/engine/output/logopage.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t U32(const Bytes& b, size_t at) {
  return uint32_t{b.at(at)} | uint32_t{b.at(at + 1)} << 8 | uint32_t{b.at(at + 2)} << 16 |
         uint32_t{b.at(at + 3)} << 24;
}

void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

Bytes Contents(TBVPageList& list) {
  TMemoryStream copy;
  list.Stream()->CopyToStream(copy);
  return copy.Data();
}

bool Holds(const Bytes& hay, const Bytes& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

size_t Count(const Bytes& hay, const Bytes& needle) {
  size_t n = 0;
  for (auto it = hay.begin(); (it = std::search(it, hay.end(), needle.begin(), needle.end())) != hay.end(); ++it) ++n;
  return n;
}

const Bytes kReference = {'B', 'V', 'P', 'I'};

// A second picture, a PNG, and one too small to keep apart.
Bytes PngBytes(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x * 5 % 256, y * 9 % 256, (x * y) % 256));
  QByteArray data;
  {
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
  }
  return Bytes(data.begin(), data.end());
}

// Pages with what a report puts on them: the logo on every page, at another
// place on some, a PNG on every third, a tiny one, and a raw bitmap.
Bytes MixedPage(int n) {
  static const Bytes png = PngBytes(60, 40);
  static const Bytes tiny = PngBytes(2, 2);
  const Bytes& logo = logopage::Logo();
  TMetafile m;
  m.SetWidth(794);
  m.SetHeight(1123);
  {
    TMetafileCanvas c(m);
    QImage image;
    image.loadFromData(logo.data(), static_cast<int>(logo.size()), "JPEG");
    const int x = n % 4 == 0 ? 500 : 40;
    c.DrawImage(TRect{x, 30, x + image.width(), 30 + image.height()}, image,
                TCodedImage{icJpeg, logo.data(), logo.size()});
    c.TextOut(300, 50, "Page " + std::to_string(n));
    if (n % 3 == 0) {
      QImage p;
      p.loadFromData(png.data(), static_cast<int>(png.size()), "PNG");
      c.DrawImage(TRect{40, 900, 100, 940}, p, TCodedImage{icPng, png.data(), png.size()});
      // The same logo twice on one page.
      c.DrawImage(TRect{40, 960, 260, 1040}, image, TCodedImage{icJpeg, logo.data(), logo.size()});
    }
    QImage t;
    t.loadFromData(tiny.data(), static_cast<int>(tiny.size()), "PNG");
    c.DrawImage(TRect{700, 30, 710, 40}, t, TCodedImage{icPng, tiny.data(), tiny.size()});
    QImage raw(16, 16, QImage::Format_RGB32);
    raw.fill(qRgb(200, 20, 20));
    c.DrawImage(TRect{700, 60, 716, 76}, raw);
  }
  return m.Bytes();
}

class PagePictures : public ::testing::Test {
 protected:
  void SetUp() override {
    fDir = fs::path(BREVIA_BINARY_DIR) / "test-tmp" /
           ("PagePictures." + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "." +
            std::to_string(::getpid()));
    fs::create_directories(fDir);
  }
  void TearDown() override { fs::remove_all(fDir); }
  fs::path fDir;
};

}  // namespace

// A 10.7 KB logo on each of 250 pages costs one copy of it, plus at most 1 %.
TEST_F(PagePictures, ALogoOnEveryPageIsStoredOnce) {
  const Bytes& logo = logopage::Logo();
  ASSERT_EQ(logo.size(), 10731u);
  for (bool compression : {false, true}) {
    int64_t size[2] = {};
    for (bool withLogo : {false, true}) {
      TBVPageList list;
      list.SetStream(std::make_unique<TBVStream>());
      list.SetCompression(compression);
      for (int n = 1; n <= 250; ++n) list.AddPage(logopage::Page(n, withLogo ? logo : Bytes{}));
      list.WriteHeader();
      size[withLogo] = list.Stream()->Size();
      if (withLogo) {
        EXPECT_EQ(Count(Contents(list), Bytes(logo.begin(), logo.begin() + 64)), 1u);
      }
    }
    SCOPED_TRACE(compression ? "compressed" : "uncompressed");
    const double limit = static_cast<double>(size[0]) * 1.01 + static_cast<double>(logo.size());
    EXPECT_LE(static_cast<double>(size[1]), limit) << "without " << size[0] << ", with " << size[1];
  }
}

// Every page reads back as recorded: while the store grows (in memory and
// spilled to its temporary file), and from the saved file.
TEST_F(PagePictures, PagesReadBackByteForByte) {
  for (bool compression : {false, true})
    for (int64_t memoryLimit : {int64_t{1} << 30, int64_t{8000}}) {
      SCOPED_TRACE(std::string(compression ? "compressed" : "uncompressed") +
                   (memoryLimit < 100000 ? ", temporary file" : ", memory"));
      std::vector<Bytes> pages;
      TBVPageList list;
      list.SetStream(std::make_unique<TBVStream>(memoryLimit));
      list.SetCompression(compression);
      for (int n = 1; n <= 12; ++n) {
        pages.push_back(MixedPage(n));
        list.AddPage(pages.back());
        // The preview reads while the run writes.
        EXPECT_EQ(*list.GetPage(n), pages.back()) << "page " << n;
        if (n > 1) {
          EXPECT_EQ(*list.GetPage(n - 1), pages[static_cast<size_t>(n - 2)]);
        }
      }
      list.WriteHeader();
      EXPECT_EQ(list.Stream()->InMemory(), memoryLimit > 100000);
      const Bytes stream = Contents(list);
      EXPECT_EQ(U32(stream, 0) >> 16, 41u);  // Version2: the stream holds pictures
      EXPECT_EQ(Count(stream, Bytes(logopage::Logo().begin(), logopage::Logo().begin() + 64)), 1u);

      const fs::path file = fDir / "mixed.bvp";
      list.SaveReportFile(file.string());
      TBVPageList loaded;
      loaded.LoadReportFile(file.string());
      ASSERT_EQ(loaded.PageTotal(), 12);
      for (int n : {7, 1, 12, 3, 3, 4, 11, 2, 5, 6, 8, 9, 10})
        EXPECT_EQ(*loaded.GetPage(n), pages[static_cast<size_t>(n - 1)]) << "page " << n;
    }
}

// What the file holds for a page is an EMF of its own: any reader plays it,
// without the pictures kept apart.
TEST_F(PagePictures, AStoredPageIsAnEmfOfItsOwn) {
  TBVPageList list;
  list.SetStream(std::make_unique<TBVStream>());
  list.AddPage(logopage::Page(1, logopage::Logo(), 5));
  list.AddPage(logopage::Page(2, logopage::Logo(), 5));
  const Bytes stream = Contents(list);
  const size_t start = U32(stream, stream.size() - 4);  // page 2's record
  ASSERT_EQ(U32(stream, start), 2u);
  const Bytes stored(stream.begin() + static_cast<ptrdiff_t>(start) + 8, stream.end() - 4);
  EXPECT_TRUE(Holds(stored, kReference));
  EXPECT_FALSE(Holds(stored, Bytes(logopage::Logo().begin(), logopage::Logo().begin() + 64)));
  TMetafile m;
  ASSERT_NO_THROW(m.SetBytes(stored));
  EXPECT_EQ(m.Damage(), "");
  EXPECT_EQ(U32(stored, 48), stored.size());
}

// A stream taken over with pages the list has not walked yet: new pages are
// stored whole, and all of them read back.
TEST_F(PagePictures, AStreamTakenOverGrowsAsItWas) {
  TBVPageList first;
  first.SetStream(std::make_unique<TBVStream>());
  for (int n = 1; n <= 3; ++n) first.AddPage(MixedPage(n));
  first.WriteHeader();
  const Bytes b = Contents(first);
  auto stream = std::make_unique<TBVStream>();
  stream->Write(b.data(), static_cast<int64_t>(b.size()));
  TBVPageList list;
  list.SetStream(std::move(stream));
  list.ReadHeader();
  list.AddPage(MixedPage(4));
  list.AddPage(MixedPage(5));
  for (int n : {5, 1, 4, 2, 3}) EXPECT_EQ(*list.GetPage(n), MixedPage(n)) << "page " << n;
}

// A store without pictures to keep apart stays in the layout every reader
// knows; files of that layout load as they did.
TEST_F(PagePictures, OlderReportFilesStillLoad) {
  TBVPageList plain;
  plain.SetStream(std::make_unique<TBVStream>());
  plain.AddPage(emfpage::TextPage(40, 1));
  plain.AddPage(logopage::Page(2, Bytes{}, 3));
  EXPECT_EQ(U32(Contents(plain), 0) >> 16, 40u);

  // Written before pictures were kept apart: the logo in every page record.
  const fs::path dir = fs::path(BREVIA_SOURCE_DIR) / "tests/fixtures/reportfile";
  const Bytes raw = logopage::ReadFixture("logo-v40.bvp");
  ASSERT_EQ(U32(raw, 0) >> 16, 40u);
  TBVPageList older, olderCompressed;
  older.LoadReportFile((dir / "logo-v40.bvp").string());
  olderCompressed.LoadReportFile((dir / "logo-v40-compressed.bvp").string());
  ASSERT_EQ(older.PageTotal(), 3);
  ASSERT_EQ(olderCompressed.PageTotal(), 3);
  EXPECT_TRUE(olderCompressed.Compression());
  size_t start = 128;
  for (int n = 1; n <= 3; ++n) {
    const size_t next = U32(raw, start + 4);
    const Bytes inFile(raw.begin() + static_cast<ptrdiff_t>(start) + 8, raw.begin() + static_cast<ptrdiff_t>(next) - 4);
    const Bytes page = *older.GetPage(n);
    EXPECT_EQ(page, inFile) << "page " << n;
    EXPECT_EQ(*olderCompressed.GetPage(n), page) << "page " << n;
    EXPECT_TRUE(Holds(page, logopage::Logo()));
    start = next;
  }
}

namespace {

struct BrokenReference {
  const char* name;
  // Damages the saved file of MixedPage pages 1..4 (uncompressed).
  std::function<void(Bytes&)> damage;
  const char* page;  // the first page that cannot be read
  const char* message;
};

void PrintTo(const BrokenReference& c, std::ostream* os) { *os << c.name; }

// Start of the first picture record, right after the header.
constexpr size_t kFirstPicture = 128;

size_t FindReference(const Bytes& b, size_t from) {
  return static_cast<size_t>(std::search(b.begin() + static_cast<ptrdiff_t>(from), b.end(), kReference.begin(),
                                         kReference.end()) -
                             b.begin());
}

// The reference of page 2 (its records follow page 1's).
size_t Page2Reference(const Bytes& b) {
  size_t pos = kFirstPicture;
  while (U32(b, pos) != 2) pos = U32(b, pos + 4);
  return FindReference(b, pos);
}

class DamagedPictures : public ::testing::TestWithParam<BrokenReference> {};

}  // namespace

TEST_P(DamagedPictures, ABrokenReferenceIsANamedError) {
  const fs::path file = fs::path(BREVIA_BINARY_DIR) / "test-tmp" /
                        ("DamagedPictures." + std::string(GetParam().name) + "." + std::to_string(::getpid()) + ".bvp");
  fs::create_directories(file.parent_path());
  Bytes b;
  {
    TBVPageList list;
    list.SetStream(std::make_unique<TBVStream>());
    for (int n = 1; n <= 4; ++n) list.AddPage(MixedPage(n));
    list.WriteHeader();
    b = Contents(list);
  }
  ASSERT_EQ(U32(b, kFirstPicture), 0u);  // page 1's logo comes first
  GetParam().damage(b);
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  TBVPageList loaded;
  int read = 0;
  try {
    loaded.LoadReportFile(file.string());
    for (int n = 1; n <= 4; ++n) {
      EXPECT_EQ(*loaded.GetPage(n), MixedPage(n));
      read = n;
    }
    ADD_FAILURE() << "no error";
  } catch (const EReportFileError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().page), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
  }
  // A broken reference of page 2 leaves page 1 readable.
  EXPECT_EQ(read, std::string(GetParam().page) == "page 2" ? 1 : 0);
  fs::remove(file);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedPictures,
    ::testing::Values(
        BrokenReference{"NoPictureThere",
                        [](Bytes& b) { Put32(b, Page2Reference(b) + 4, 1000); }, "page 2",
                        "refers to a picture at offset 1000 that the file does not hold"},
        BrokenReference{"PointsPastTheEnd",
                        [](Bytes& b) { Put32(b, Page2Reference(b) + 4, 0x7FFFFFF0); }, "page 2",
                        "that the file does not hold"},
        BrokenReference{"PictureBytesCoded", [](Bytes& b) { b.at(kFirstPicture + 12) = 7; }, "page 4",
                        "does not hold its"},
        BrokenReference{"PictureNoBitmap",
                        [](Bytes& b) { Put32(b, kFirstPicture + 13, 84); },  // the held record's type
                        "page 4",
                        "holds no bitmap record"},
        BrokenReference{"CutShort",
                        [](Bytes& b) { Put32(b, Page2Reference(b) - 4, 4); },  // cbData
                        "page 2",
                        "is cut short"}),
    [](const ::testing::TestParamInfo<BrokenReference>& info) { return std::string(info.param.name); });
