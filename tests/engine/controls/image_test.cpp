// Pictures: every format in every layout on the page, JPEG bytes carried into
// the PDF once, vector pictures sharp at print resolution, blob fields over
// SQLite rows, failures that name the control, the background picture, and
// a picture kept in the template and written back.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <brevia/api/template.h>
#include <brevia/controls/controls.h>
#include <brevia/controls/image.h>
#include <brevia/metafile/metafile.h>
#include <brevia/output/pagemarks.h>
#include <brevia/output/printer.h>
#include <brevia/streaming/formtext.h>
#include "platform/graphics/qtcanvas.h"

namespace fs = std::filesystem;

namespace {

// The logo of every fixture: 40 x 20 pixels, the left half red, the right half blue.
QImage LogoImage(QColor left = Qt::red, QColor right = Qt::blue) {
  // The picture is filled with the left colour, then columns 20..39 are overwritten, so the split
  // lies between x 19 and x 20.
  QImage img(40, 20, QImage::Format_RGB32);
  img.fill(left);
  for (int y = 0; y < 20; ++y)
    for (int x = 20; x < 40; ++x) img.setPixelColor(x, y, right);
  return img;
}

// Quality 100 applies only to lossy formats such as JPEG. The bytes are exactly what Qt wrote into
// the in-memory buffer.
std::vector<uint8_t> Encode(const QImage& img, const char* format) {
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, format, 100);
  return std::vector<uint8_t>(out.begin(), out.end());
}

// The vector form of the logo, 40 x 20 units with the same red and blue halves.
std::vector<uint8_t> LogoEmf() {
  TMetafile m;
  m.SetWidth(40);
  m.SetHeight(20);
  {
    TMetafileCanvas c(m);
    TPen none;
    none.SetStyle(psClear);
    // A clear pen leaves only the brush fill, so no outline colours the edges.
    c.SetPen(none);
    TBrush b;
    b.SetColor(clRed);
    c.SetBrush(b);
    // Each rectangle runs one unit past its half so the fills reach the picture's right and bottom
    // edges; blue is drawn second, so it owns column 20.
    c.Rectangle(0, 0, 21, 21);
    b.SetColor(clBlue);
    c.SetBrush(b);
    c.Rectangle(20, 0, 41, 21);
  }
  return m.Bytes();
}

// The viewBox matches the 40 x 20 size, so the SVG's user units line up with the raster logo's
// pixels.
std::vector<uint8_t> LogoSvg() {
  const std::string s =
      "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\" "
      "viewBox=\"0 0 40 20\"><rect x=\"0\" y=\"0\" width=\"20\" height=\"20\" fill=\"#ff0000\"/>"
      "<rect x=\"20\" y=\"0\" width=\"20\" height=\"20\" fill=\"#0000ff\"/></svg>\n";
  return std::vector<uint8_t>(s.begin(), s.end());
}

void WriteFile(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Two uppercase hex digits per byte, high nibble first; for example 0x3A gives "3A". This is the
// text form used for Picture.Data.
std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char k[] = "0123456789ABCDEF";
  std::string s;
  for (uint8_t b : bytes) s += {k[b >> 4], k[b & 15]};
  return s;
}

// A table `pics(n, photo)` of the given rows (an empty vector is NULL).
void MakeDatabase(const fs::path& path, const std::vector<std::vector<uint8_t>>& photos) {
  // The file is removed first so every call starts from an empty database.
  fs::remove(path);
  sqlite3* db = nullptr;
  // Inside a void helper, ASSERT_EQ returns from the helper alone when the open fails.
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_exec(db, "create table pics(n integer, photo blob)", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "insert into pics values(?, ?)", -1, &st, nullptr);
  for (size_t i = 0; i < photos.size(); ++i) {
    // Rows are numbered n = 1, 2, ... in the order given, which the query's "order by n" keeps.
    sqlite3_bind_int(st, 1, int(i + 1));
    if (photos[i].empty())
      sqlite3_bind_null(st, 2);
    else
      sqlite3_bind_blob(st, 2, photos[i].data(), int(photos[i].size()), SQLITE_TRANSIENT);
    sqlite3_step(st);
    // Resetting lets the one prepared statement insert the next row.
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
}

// Size.Values of a printable: height, left, top, width in tenths of a millimetre.
std::string SizeValues(int l, int t, int w, int h, int indent) {
  // Values are written in the order height, left, top, width. SizeValues(200, 100, 600, 400, 8)
  // gives eight spaces, then "Size.Values = (400 200 100 600)".
  const std::string pad(size_t(indent), ' ');
  return pad + "Size.Values = (" + std::to_string(h) + " " + std::to_string(l) + " " + std::to_string(t) + " " +
         std::to_string(w) + ")\n";
}

std::string ImageObject(const std::string& name, const std::string& props, int l, int t, int w, int h) {
  // The image object is indented to sit inside a band object of Template.
  return "      object " + name + ": TBVImage\n" + SizeValues(l, t, w, h, 8) + props + "      end\n";
}

// A report on A4 with 10 mm margins: a title band 100 mm high holding
// `titleControls`, and with `database` a detail band of `detailHeight` a row.
std::string Template(const std::string& titleControls, const std::string& reportProps = "",
                     const std::string& database = "", const std::string& detailControls = "",
                     int detailHeight = 300) {
  // The report is bound to Query1 only when a database is given. The name is resolved even though
  // Query1 is declared after the report.
  std::string t = "object Form1: TForm\n  object Brevia1: TBrevia\n";
  if (!database.empty()) t += "    DataSet = Query1\n";
  t += "    Page.PaperSize = A4\n    Page.Values = (100 2970 100 2100 100 100 0)\n" + reportProps;
  // The title band is 1000 (100 mm) high and 1900 wide, the page width less both margins.
  t += "    object Title1: TBVBand\n      BandType = rbTitle\n      Size.Values = (1000 1900)\n" + titleControls +
       "    end\n";
  if (!database.empty())
    t += "    object Detail1: TBVBand\n      BandType = rbDetail\n      Size.Values = (" +
         std::to_string(detailHeight) + " 1900)\n" + detailControls + "    end\n";
  t += "  end\n";
  if (!database.empty())
    t += "  object Query1: TQuery\n    DatabaseName = '" + database +
         "'\n    SQL.Strings = ('select n, photo from pics order by n')\n  end\n";
  return t + "end\n";
}

enum TTone { Red, Blue, Green, White };
const char* ToneName(TTone t) { return t == Red ? "red" : t == Blue ? "blue" : t == Green ? "green" : "white"; }
// The thresholds are loose so JPEG artefacts and scaled edges still count as the plain colour.
bool IsTone(QColor c, TTone t) {
  const int r = c.red(), g = c.green(), b = c.blue();
  switch (t) {
    case Red: return r > 200 && g < 70 && b < 70;
    case Blue: return b > 200 && r < 70 && g < 70;
    case Green: return g > 200 && r < 70 && b < 70;
    case White: return r > 235 && g > 235 && b > 235;
  }
  return false;
}

struct TSpot {
  double X, Y;  // paper position, tenths of a millimetre
  TTone Tone;
};

class ImageTest : public ::testing::Test {
 protected:
  // The folder name carries the process id, so two test programs running at once use separate
  // folders. All five logo files are written once for the whole suite.
  static void SetUpTestSuite() {
    RegisterBreviaClasses();
    dir = fs::temp_directory_path() / ("bv_image_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    WriteFile(dir / "logo.png", Encode(LogoImage(), "PNG"));
    WriteFile(dir / "logo.jpg", Encode(LogoImage(), "JPEG"));
    WriteFile(dir / "logo.bmp", Encode(LogoImage(), "BMP"));
    WriteFile(dir / "logo.svg", LogoSvg());
    WriteFile(dir / "logo.emf", LogoEmf());
  }
  static void TearDownTestSuite() { fs::remove_all(dir); }

  // Renders the template to PNG pages at `dpi`.
  static std::vector<QImage> RenderPng(const std::string& text, int dpi = 96) {
    // The folder is passed with the text, and relative FileName values such as 'logo.png' are
    // found in it.
    TBVTemplate t = TBVTemplate::FromText(text, "t.dfm", dir.string());
    TBVRunOptions o;
    o.Dpi = dpi;
    // Render may write several PNG files; each is loaded into memory and deleted at once.
    TBVRendered done = t.Render((dir / "out.png").string(), o);
    std::vector<QImage> pages;
    for (const std::string& f : done.Files) {
      pages.emplace_back(QString::fromStdString(f));
      fs::remove(f);
    }
    return pages;
  }
  static QColor At(const QImage& page, double x, double y, int dpi = 96) {
    // Tenths of a millimetre become pixels as x*dpi/254, truncated; kL + 26 = 326 at 96 dpi gives
    // 123.2, so pixel 123.
    return page.pixelColor(int(x * dpi / 254), int(y * dpi / 254));
  }
  static void ExpectSpots(const QImage& page, const std::vector<TSpot>& spots, int dpi = 96) {
    for (const TSpot& s : spots)
      EXPECT_TRUE(IsTone(At(page, s.X, s.Y, dpi), s.Tone))
          << ToneName(s.Tone) << " expected at " << s.X << "," << s.Y << ", found " << At(page, s.X, s.Y, dpi).name().toStdString();
  }
  // The message of the failed render, and that it left no file behind.
  static std::string RenderError(const std::string& text, const std::string& out) {
    try {
      TBVTemplate t = TBVTemplate::FromText(text, "t.dfm", dir.string());
      t.Render((dir / out).string());
    } catch (const std::exception& e) {
      // The "failed" folder must exist and be empty before the call; only
      // BadPicturesFailTheRunNamingTheControlAndTheSource creates it.
      EXPECT_TRUE(fs::is_empty(dir / "failed")) << "a file was left behind";
      return e.what();
    }
    // Reached only when Render returned without throwing.
    ADD_FAILURE() << "the render did not fail";
    return "";
  }

  static fs::path dir;
};
fs::path ImageTest::dir;

// The box of the layout cases on paper: the band starts at the margins (100, 100).
constexpr int kBoxL = 200, kBoxT = 100, kBoxW = 600, kBoxH = 400;
// On paper the box starts at kL = 300 and kT = 200: the 100 margin plus the box's own left of 200
// and top of 100.
constexpr double kL = 100 + kBoxL, kT = 100 + kBoxT;

TEST_F(ImageTest, EveryFormatInEveryLayout) {
  // The logo's own size is 40 x 20 screen pixels: 105.8 x 52.9 tenths of a millimetre.
  struct TLayout {
    std::string Props;
    std::vector<TSpot> Spots;
  };
  // With no layout property the logo keeps its 105.8 x 52.9 size at the top left, so x 26 is red,
  // 79 blue and 130 white. Stretch fills all 600 x 400. Proportional scales it to 600 x 300,
  // leaving y 360 white. Center puts it from x 247.1 to 352.9 around 300, so 274 is red and 326 is
  // blue.
  const std::vector<TLayout> layouts{
      {"", {{kL + 26, kT + 26, Red}, {kL + 79, kT + 26, Blue}, {kL + 130, kT + 26, White}, {kL + 26, kT + 80, White}}},
      {"        Stretch = True\n",
       {{kL + 150, kT + 50, Red}, {kL + 150, kT + 350, Red}, {kL + 450, kT + 350, Blue}, {kL + 590, kT + 390, Blue}}},
      {"        Proportional = True\n",
       {{kL + 150, kT + 150, Red}, {kL + 450, kT + 150, Blue}, {kL + 300, kT + 360, White}}},
      {"        Center = True\n",
       {{kL + 274, kT + 200, Red}, {kL + 326, kT + 200, Blue}, {kL + 30, kT + 30, White}, {kL + 400, kT + 200, White}}},
  };
  // Five formats by four layouts make twenty renders, each of which must give one page.
  for (const char* file : {"logo.png", "logo.jpg", "logo.bmp", "logo.svg", "logo.emf"}) {
    for (const TLayout& layout : layouts) {
      SCOPED_TRACE(std::string(file) + " " + layout.Props);
      const std::string props = "        FileName = '" + std::string(file) + "'\n" + layout.Props;
      auto pages = RenderPng(Template(ImageObject("BVImage1", props, kBoxL, kBoxT, kBoxW, kBoxH)));
      ASSERT_EQ(pages.size(), 1u);
      ExpectSpots(pages[0], layout.Spots);
    }
  }
}

TEST_F(ImageTest, APictureLargerThanItsControlIsClipped) {
  // The control is 50 x 25: the logo's blue half lies outside it.
  auto pages = RenderPng(Template(ImageObject("BVImage1", "        FileName = 'logo.png'\n", kBoxL, kBoxT, 50, 25)));
  // A 50 x 25 control shows only the logo's red part; x 79, where blue would begin, and y 45,
  // below the control, stay white.
  ExpectSpots(pages.at(0), {{kL + 25, kT + 12, Red}, {kL + 79, kT + 12, White}, {kL + 25, kT + 45, White}});
}

TEST_F(ImageTest, RastersAreBitmapRecordsKeepingTheirBytesAndVectorsStayVectors) {
  struct TCase {
    const char* File;
    // "0", "4" and "5" are the Windows bitmap compression codes BI_RGB, BI_JPEG and BI_PNG.
    const char* Compression;  // of the bitmap record, or null for none at all
  };
  for (const TCase& c : {TCase{"logo.png", "5"}, TCase{"logo.jpg", "4"}, TCase{"logo.bmp", "0"},
                         TCase{"logo.svg", nullptr}, TCase{"logo.emf", nullptr}}) {
    SCOPED_TRACE(c.File);
    TBVTemplate t = TBVTemplate::FromText(
        Template(ImageObject("BVImage1", "        FileName = '" + std::string(c.File) + "'\n        Stretch = True\n",
                             kBoxL, kBoxT, kBoxW, kBoxH)),
        "t.dfm", dir.string());
    auto printer = t.Run();
    const auto picture = printer->GetPage(1);
    const std::vector<uint8_t>& page = picture->Bytes();
    std::string bitmaps;
    // rfind(..., 0) == 0 is a prefix test, keeping only the bitmap-stretch records.
    for (const std::string& r : DescribeRecords(page))
      if (r.rfind("EMR_STRETCHDIBITS", 0) == 0) bitmaps += r + "\n";
    if (!c.Compression) {
      EXPECT_EQ(bitmaps, "");
      continue;
    }
    ASSERT_NE(bitmaps, "");
    // BI_JPEG and BI_PNG records hold the file as it is.
    if (std::string(c.Compression) != "0") {
      const std::string file = ReadAll(dir / c.File);
      // The page bytes must contain the whole file unchanged, not a re-encoded copy.
      EXPECT_NE(std::string(page.begin(), page.end()).find(file), std::string::npos);
    }
  }
}

TEST_F(ImageTest, PdfHoldsEachPictureOnceAndTheJpegAsItCame) {
  // The same JPEG twice and a PNG in the title, the JPEG again on every row, over three pages.
  const std::vector<uint8_t> row = Encode(LogoImage(Qt::green, Qt::green), "PNG");
  // With 800-high rows there is room for two rows under the 1000 title on page 1 (1770 free) and
  // three on each later page (2770 free). Seven rows therefore fill pages 2, 3, 2, giving at least
  // three pages.
  MakeDatabase(dir / "rows.db", std::vector<std::vector<uint8_t>>(7, row));
  const std::string title = ImageObject("A", "        FileName = 'logo.jpg'\n", 0, 0, 300, 150) +
                            ImageObject("B", "        FileName = 'logo.jpg'\n        Stretch = True\n", 400, 0, 600, 300) +
                            ImageObject("C", "        FileName = 'logo.png'\n", 0, 400, 300, 150);
  const std::string detail = ImageObject("D", "        FileName = 'logo.jpg'\n", 0, 0, 300, 150) +
                             ImageObject("E", "        DataSet = Query1\n        DataField = 'photo'\n", 400, 0, 300, 150);
  TBVTemplate t = TBVTemplate::FromText(Template(title, "", (dir / "rows.db").string(), detail, 800), "t.dfm",
                                        dir.string());
  const fs::path pdf = dir / "out.pdf";
  EXPECT_GE(t.Render(pdf.string()).Pages, 3);
  const std::string bytes = ReadAll(pdf);
  const std::string jpeg = ReadAll(dir / "logo.jpg");
  size_t count = 0;
  // The search restarts one byte after each hit, so every occurrence is counted.
  for (size_t at = bytes.find(jpeg); at != std::string::npos; at = bytes.find(jpeg, at + 1)) ++count;
  EXPECT_EQ(count, 1u) << "the JPEG's own bytes, once";
  // Each /Subtype /Image object is one stored picture: three despite the JPEG being used on the
  // title twice and on every row.
  const std::regex image(R"(/Subtype\s*/Image)");
  EXPECT_EQ(std::distance(std::sregex_iterator(bytes.begin(), bytes.end(), image), std::sregex_iterator()), 3)
      << "the JPEG, the logo PNG and the rows' PNG";
  fs::remove(pdf);
}

TEST_F(ImageTest, VectorPicturesAreSharpAtPrintResolution) {
  // The logo stretched to 60 mm: at 300 dpi the red-blue edge of a bitmap
  // would blur over many pixels; a vector's is exact.
  for (const char* file : {"logo.svg", "logo.emf"}) {
    SCOPED_TRACE(file);
    auto pages = RenderPng(
        Template(ImageObject("BVImage1", "        FileName = '" + std::string(file) + "'\n        Stretch = True\n",
                             kBoxL, kBoxT, kBoxW, kBoxH)),
        300);
    ASSERT_EQ(pages.size(), 1u);
    // The split is at x = 300 + 300 = 600 on paper. One pixel at 300 dpi is 0.847 tenths, so the
    // spots lie three pixels on each side of it.
    const double edge = kL + kBoxW / 2.0, y = kT + 200, onePixel = 254.0 / 300;
    ExpectSpots(pages[0], {{edge - 3 * onePixel, y, Red}, {edge + 3 * onePixel, y, Blue}}, 300);
  }
}

TEST_F(ImageTest, BlobFieldShowsEachRowsPicture) {
  // Rows 1 to 5 are a red PNG, a green JPEG, a null, a blue BMP and the SVG logo.
  MakeDatabase(dir / "pics.db", {Encode(LogoImage(Qt::red, Qt::red), "PNG"), Encode(LogoImage(Qt::green, Qt::green), "JPEG"),
                                 {}, Encode(LogoImage(Qt::blue, Qt::blue), "BMP"), LogoSvg()});
  // A row without a picture shows the one kept in the template.
  const std::string detail =
      ImageObject("BVImage1",
                  "        DataSet = Query1\n        DataField = 'photo'\n        Stretch = True\n        Picture.Data = {" +
                      Hex(Encode(LogoImage(Qt::blue, Qt::red), "BMP")) + "}\n",
                  100, 50, 400, 200);
  auto pages = RenderPng(Template("", "", (dir / "pics.db").string(), detail));
  ASSERT_EQ(pages.size(), 1u);
  // Rows start under the 100 mm title, 30 mm apart; the picture sits 5 mm into its row.
  auto row = [](int i) { return 100 + 1000 + 300 * i + 50 + 100.0; };
  // x 400 is the picture's centre (margin 100 + left 100 + half of 400). x 250 and 550 fall in its
  // left and right halves, where the two-coloured pictures of rows 3 and 5 are checked.
  ExpectSpots(pages[0], {{100 + 300, row(0), Red},
                         {100 + 300, row(1), Green},
                         {100 + 150, row(2), Blue},
                         {100 + 450, row(2), Red},
                         {100 + 300, row(3), Blue},
                         {100 + 150, row(4), Red},
                         {100 + 450, row(4), Blue}});
}

TEST_F(ImageTest, BadPicturesFailTheRunNamingTheControlAndTheSource) {
  fs::create_directories(dir / "failed");
  std::vector<uint8_t> cut = Encode(LogoImage(), "PNG");
  // Keeping only the first 40 bytes leaves a file that starts like a PNG but cannot be decoded.
  cut.resize(40);
  WriteFile(dir / "cut.png", cut);
  WriteFile(dir / "notes.txt", {'h', 'e', 'l', 'l', 'o'});
  // Row 1 is a good picture and row 2 three bytes that are none, so the message must name row 2.
  MakeDatabase(dir / "bad.db", {Encode(LogoImage(), "PNG"), {'x', 'y', 'z'}});
  struct TCase {
    std::string Text;
    std::vector<std::string> Words;
  };
  const std::string detail = ImageObject("Photo", "        DataSet = Query1\n        DataField = 'photo'\n", 0, 0, 300, 150);
  // Each case lists words the message must contain. The first is the control's name and the second
  // the source, which also labels the trace. The 'Q:' case, with no BREVIA_DRIVE_Q set, names the
  // variable.
  const std::vector<TCase> cases{
      {Template(ImageObject("Logo", "        FileName = 'missing.png'\n", 0, 0, 300, 150)),
       {"Logo", "missing.png", "cannot be opened"}},
      {Template(ImageObject("Logo", "        FileName = 'cut.png'\n", 0, 0, 300, 150)),
       {"Logo", "cut.png", "PNG picture cannot be decoded"}},
      {Template(ImageObject("Logo", "        FileName = 'notes.txt'\n", 0, 0, 300, 150)),
       {"Logo", "notes.txt", "not a PNG, JPEG, BMP, SVG or EMF picture"}},
      {Template(ImageObject("Logo", "        FileName = 'Q:\\logo.png'\n", 0, 0, 300, 150)),
       {"Logo", "Q:\\logo.png", "BREVIA_DRIVE_Q"}},
      {Template("", "", (dir / "bad.db").string(), detail), {"Photo", "field photo, row 2", "not a PNG"}},
      {Template("", "", (dir / "bad.db").string(),
                ImageObject("Photo", "        DataSet = Query1\n        DataField = 'picture'\n", 0, 0, 300, 150)),
       {"Photo", "field 'picture' not found"}},
  };
  for (const TCase& c : cases) {
    // Each failure is checked for the PDF, PNG and bvp outputs, and every one must leave "failed"
    // empty.
    for (const char* out : {"failed/out.pdf", "failed/out.png", "failed/out.bvp"}) {
      SCOPED_TRACE(c.Words[1] + " " + out);
      const std::string message = RenderError(c.Text, out);
      for (const std::string& w : c.Words) EXPECT_NE(message.find(w), std::string::npos) << message;
    }
  }
}

TEST_F(ImageTest, FileNamesFollowDriveLetters) {
  ::setenv("BREVIA_DRIVE_Q", dir.c_str(), 1);
  // The drive letter and name are given in a different case from the file written, yet the picture
  // must still render from dir.
  auto pages = RenderPng(Template(ImageObject("Logo", "        FileName = 'q:\\LOGO.png'\n        Stretch = True\n",
                                              kBoxL, kBoxT, kBoxW, kBoxH)));
  ::unsetenv("BREVIA_DRIVE_Q");
  // at(0) fails the test, rather than reading out of range, if nothing rendered.
  ExpectSpots(pages.at(0), {{kL + 150, kT + 200, Red}, {kL + 450, kT + 200, Blue}});
}

TEST_F(ImageTest, BackgroundPictureOnEveryPageBehindTheBands) {
  // Twelve rows with null photos only provide rows; the green picture they print is kept in the
  // template and not read from the field.
  MakeDatabase(dir / "rows.db", std::vector<std::vector<uint8_t>>(12, std::vector<uint8_t>()));
  // The background covers the paper; the bands' white ground and every
  // row's green picture print over it, so it shows in the margins.
  const std::string back = "    object Back: TBVImage\n" + SizeValues(0, 0, 2100, 2970, 6) +
                           "      FileName = 'logo.png'\n    end\n";
  // The rows' picture is kept in the template.
  const std::string green =
      ImageObject("Row", "        Picture.Data = {" + Hex(Encode(LogoImage(Qt::green, Qt::green), "PNG")) + "}\n", 0, 0,
                  300, 150);
  // BackImageControl names Back, which sits directly under the report; the insert puts it before
  // Title1.
  std::string text = Template("", "    BackImageControl = 'Back'\n", (dir / "rows.db").string(), green, 800);
  text.insert(text.find("    object Title1"), back);
  auto pages = RenderPng(text);
  ASSERT_GE(pages.size(), 2u);
  for (const QImage& page : pages)
    ExpectSpots(page, {{50, 2500, Red}, {2050, 2500, Blue}, {2050, 50, Blue}, {1000, 2940, Red}});
  // Rows sit over the background: the first after the 100 mm title.
  ExpectSpots(pages[0], {{150, 100 + 1000 + 25, Green}});
}

TEST_F(ImageTest, PictureKeptInTheTemplateWritesBackAsBinaryData) {
  const std::vector<uint8_t> png = Encode(LogoImage(), "PNG");
  // The hex follows a line break after the brace, one long line, unlike the 64-character lines the
  // writer produces.
  const std::string text =
      Template(ImageObject("BVImage1", "        Stretch = True\n        Picture.Data = {\n" + Hex(png) + "}\n",
                           kBoxL, kBoxT, kBoxW, kBoxH));
  std::unique_ptr<TComponent> form(ReadComponentText(text, "t.dfm"));
  auto* image = dynamic_cast<TBVImage*>(form->FindComponent("BVImage1"));
  ASSERT_NE(image, nullptr);
  // Reading keeps the PNG bytes as they are and detects the format from them.
  EXPECT_EQ(image->Picture()->Data(), png);
  EXPECT_EQ(image->Picture()->Format(), pfPng);

  const std::string written = WriteComponentText(*form);
  // Written hex must come in lines of exactly 64 characters (32 bytes), the last at most 64 and
  // ending in '}'; joined, they must equal the input.
  const size_t at = written.find("Picture.Data = {\n");
  ASSERT_NE(at, std::string::npos) << written;
  std::istringstream lines(written.substr(at));
  std::string line, hex;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    line.erase(0, line.find_first_not_of(' '));
    const bool last = !line.empty() && line.back() == '}';
    if (last) line.pop_back();
    if (last) {
      EXPECT_LE(line.size(), 64u);
    } else {
      EXPECT_EQ(line.size(), 64u);
    }
    hex += line;
    if (last) break;
  }
  EXPECT_EQ(hex, Hex(png));
  // Reading the written text and writing it again must give the same text, so the layout is
  // stable.
  std::unique_ptr<TComponent> again(ReadComponentText(written, "t.dfm"));
  EXPECT_EQ(dynamic_cast<TBVImage*>(again->FindComponent("BVImage1"))->Picture()->Data(), png);
  EXPECT_EQ(WriteComponentText(*again), written);

  auto pages = RenderPng(written);
  ExpectSpots(pages.at(0), {{kL + 150, kT + 200, Red}, {kL + 450, kT + 200, Blue}});

  // Bytes that are no picture stop the reading at their line.
  try {
    ReadComponentText(Template(ImageObject("BVImage1", "        Picture.Data = {00112233}\n", 0, 0, 10, 10)), "t.dfm");
    ADD_FAILURE() << "read";
  } catch (const EReadError& e) {
    EXPECT_NE(std::string(e.what()).find("t.dfm(10)"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("not a PNG, JPEG, BMP, SVG or EMF picture"), std::string::npos) << e.what();
  }
}

TEST_F(ImageTest, DesignSurfaceShowsThePictureByItsLayout) {
  TComponent owner(nullptr);
  auto* image = new TBVImage(&owner);
  image->SetBounds(0, 0, 100, 80);
  // The surface is exactly the control's 100 x 80, painted on white with no page or band around
  // it.
  auto paint = [&] {
    QImage surface(100, 80, QImage::Format_RGB32);
    surface.fill(Qt::white);
    QPainter painter(&surface);
    {
      TQtCanvas canvas(painter);
      image->Paint(canvas);
    }
    return surface;
  };
  auto tone = [](const QImage& s, int x, int y, TTone t) {
    EXPECT_TRUE(IsTone(s.pixelColor(x, y), t)) << ToneName(t) << " at " << x << "," << y;
  };
  image->Picture()->SetData(LogoSvg());
  image->SetStretch(true);
  QImage s = paint();
  // Stretched over 100 x 80, the SVG is red left of x 50 and blue right of it, all the way down.
  tone(s, 25, 70, Red);
  tone(s, 75, 70, Blue);
  // The file wins over the picture kept in the template; the own size is 40 x 20.
  image->SetFileName((dir / "logo.emf").string());
  image->SetStretch(false);
  image->SetCenter(true);
  s = paint();
  // Centred at its own 40 x 20 size, the EMF spans x 30..70 and y 30..50; y 20 lies above it and
  // stays white.
  tone(s, 35, 40, Red);
  tone(s, 65, 40, Blue);
  tone(s, 50, 20, White);
}

}  // namespace

TEST_F(ImageTest, APictureWithAURLIsALinkOverItsControl) {
  // The URL value is an expression joining two quoted strings, and the link must hold their
  // concatenation.
  const std::string props = "        FileName = 'logo.png'\n        URL = '''https://example.com/'' + ''logo'''\n";
  TBVTemplate t = TBVTemplate::FromText(Template(ImageObject("Logo", props, kBoxL, kBoxT, kBoxW, kBoxH)), "t.dfm",
                                        dir.string());
  std::unique_ptr<TBVPrinter> pages = t.Run();
  ASSERT_TRUE(pages);
  const TBVPageMarks marks = ReadPageMarks(pages->GetPage(1)->Bytes());
  ASSERT_EQ(marks.Links.size(), 1u);
  EXPECT_EQ(marks.Links[0].URL, "https://example.com/logo");
  const TRect& a = marks.Links[0].Area;
  // The control's rectangle, 60 by 40 mm, in the page's pixels.
  EXPECT_NEAR(a.Right - a.Left, kBoxW * 96 / 254, 1);
  EXPECT_NEAR(a.Bottom - a.Top, kBoxH * 96 / 254, 1);
}
