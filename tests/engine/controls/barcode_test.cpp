// Barcodes on the page: every symbology rendered at print resolution and
// read back (by zbarimg where it reads the symbology, against libzint's own
// module matrix where it does not), turned codes, data that cannot be
// encoded, the template round trip and data from an expression over a field.

#include <gtest/gtest.h>
#include <unistd.h>
#include <zint.h>

#include <QImage>
#include <QPainter>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <brevia/api/template.h>
#include <brevia/classes/stream.h>
#include <brevia/controls/controls.h>
#include <brevia/core/brevia.h>
#include <brevia/output/printer.h>
#include <brevia/streaming/formtext.h>
#include "engine/controls/barcodesymbol.h"
#include "fixtures.h"
#include "platform/graphics/qtcanvas.h"
#include "platform/metafile/emfwalker.h"

namespace fs = std::filesystem;

namespace {

// Every pixel check below assumes this resolution. For example, 10 mm becomes 10 * 300 / 25.4, or
// about 118.1 px.
constexpr int kDpi = 300;
// Where the title band puts a control at (0, 0): the page's margins.
constexpr double kMarginMm = 10;

double PxOfMm(double mm) { return mm * kDpi / 25.4; }

// A report whose title band holds one barcode, `props` its lines; the
// control's Size.Values (height, left, top, width) in tenths of a millimetre.
std::string OneCodeForm(const std::string& props, const std::array<int, 4>& size = {300, 100, 100, 1200},
                        const std::string& units = "MM") {
  // With the default size the control is 30 mm high and 120 mm wide, and it stands 10 mm right of
  // and below the band's corner. `props` must end in a newline, because "end" follows it directly.
  std::ostringstream f;
  f << "object Form1: TForm\n"
       "  object Brevia1: TBrevia\n"
       "    Width = 794\n"
       "    Height = 1123\n"
       "    Font.Height = -16\n"
       "    Font.Name = 'Liberation Sans'\n"
       "    Page.PaperSize = A4\n"
       "    Page.Values = (\n      100\n      2970\n      100\n      2100\n      100\n      100\n      0)\n"
       "    Units = "
    << units
    << "\n"
       "    object Title: TBVBand\n"
       "      Size.Values = (\n        1500\n        1900)\n"
       "      BandType = rbTitle\n"
       "      object Code: TBVBarcode\n"
       "        Size.Values = (\n          "
    << size[0] << "\n          " << size[1] << "\n          " << size[2] << "\n          " << size[3] << ")\n"
    << props
    << "      end\n"
       "    end\n"
       "  end\n"
       "end\n";
  return f.str();
}

// Each test gets its own folder, named with the process id. The constructor creates it and
// registers the classes; the destructor removes the folder and everything in it.
class BarcodeTest : public ::testing::Test {
 protected:
  BarcodeTest() : fDir(fs::temp_directory_path() / ("bv_barcode_" + std::to_string(::getpid()))) {
    RegisterBreviaClasses();
    fs::create_directories(fDir);
  }
  ~BarcodeTest() override { fs::remove_all(fDir); }

  // Page 1 at print resolution.
  QImage Render(TBVTemplate& t, TBVRendered* done = nullptr) {
    TBVRunOptions options;
    options.Dpi = kDpi;
    // Every render writes to the same page.png name in the folder. Only the first file, page 1, is
    // loaded; no files at all gives a null QImage, which the tests assert against.
    TBVRendered r = t.Render((fDir / "page.png").string(), options);
    if (done) *done = r;
    return r.Files.empty() ? QImage() : QImage(QString::fromStdString(r.Files[0]));
  }
  // Builds a throwaway template from form text, for cases that need only the picture.
  QImage Render(const std::string& form, TBVRendered* done = nullptr) {
    TBVTemplate t = TBVTemplate::FromText(form);
    return Render(t, done);
  }

  fs::path fDir;
};

// The shell's command -v exits with 0 only when zbarimg is on the PATH; the tests use this to skip
// instead of failing.
bool HaveZbar() { return std::system("command -v zbarimg >/dev/null 2>&1") == 0; }

// What zbarimg reads in the picture, one "TYPE:data" a symbol.
std::vector<std::string> Decode(const QImage& image, const fs::path& dir) {
  // The image is saved to disk because zbarimg reads files. UPC-A is switched on because one case
  // expects codes reported under that name.
  const fs::path png = dir / "decode.png";
  image.save(QString::fromStdString(png.string()));
  const std::string cmd = "zbarimg --quiet -Supca.enable=1 '" + png.string() + "' 2>/dev/null";
  std::vector<std::string> found;
  // If popen fails, the result is an empty list, and the caller's expectation fails instead of the
  // test crashing.
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return found;
  std::array<char, 4096> line;
  while (fgets(line.data(), line.size(), p)) {
    std::string s(line.data());
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    found.push_back(s);
  }
  pclose(p);
  return found;
}

// Gray values run from 0 to 255, and a pixel below the midpoint counts as ink.
bool Dark(const QImage& img, int x, int y) { return qGray(img.pixel(x, y)) < 128; }
// Strong red with little green or blue, so that black, white and gray antialiasing never count as
// the red of an error message.
bool Red(QRgb c) { return qRed(c) > 150 && qGreen(c) < 110 && qBlue(c) < 110; }

// The dark pixels' bounding box.
QRect DarkBox(const QImage& img) {
  // The bounds start inverted, so r staying at -1 means no dark pixel was found and the result is
  // an empty QRect. The corner constructor includes both ends, so width is r - l + 1.
  int l = img.width(), t = img.height(), r = -1, b = -1;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (Dark(img, x, y)) l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
  return r < 0 ? QRect() : QRect(QPoint(l, t), QPoint(r, b));
}

struct TReadable {
  const char* Props;
  std::string Want;  // as zbarimg names it
};

// Each case must give exactly one symbol, reported as zbarimg's type name and data, with no
// barcode counted as failed.
TEST_F(BarcodeTest, EveryLinearCodeAndQrDecodesAtPrintResolution) {
  if (!HaveZbar()) GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
  const std::vector<TReadable> cases{
      {"        Symbology = bcCode128\n        Text = 'Brevia-128 ok'\n", "CODE-128:Brevia-128 ok"},
      {"        Symbology = bcCode39\n        Text = 'BREVIA-39'\n", "CODE-39:BREVIA-39"},
      {"        Symbology = bcEAN13\n        Text = '5901234123457'\n", "EAN-13:5901234123457"},
      // Twelve digits: the check digit is added.
      {"        Symbology = bcEAN13\n        Text = '400638133393'\n", "EAN-13:4006381333931"},
      {"        Symbology = bcUPCA\n        Text = '036000291452'\n", "UPC-A:036000291452"},
      // ITF-14 written with its check digit, and without.
      {"        Symbology = bcITF14\n        Text = '15400141288763'\n", "I2/5:15400141288763"},
      {"        Symbology = bcITF14\n        Text = '1540014128876'\n", "I2/5:15400141288763"},
      {"        Symbology = bcQRCode\n        Text = 'https://brevia.example/q?id=42'\n",
       "QR-Code:https://brevia.example/q?id=42"},
      {"        Symbology = bcQRCode\n        ErrorCorrection = ecHigh\n        Text = 'Gr'#252#223'e'\n",
       "QR-Code:Gr\xc3\xbc\xc3\x9f" "e"},
  };
  for (const TReadable& c : cases) {
    SCOPED_TRACE(c.Want);
    TBVRendered done;
    const QImage page = Render(OneCodeForm(c.Props), &done);
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(done.FailedBarcodes, 0);
    EXPECT_EQ(Decode(page, fDir), std::vector<std::string>{c.Want});
  }
}

// For symbologies zbarimg cannot read, each module of the picture is compared with libzint's own
// matrix for the same data.
TEST_F(BarcodeTest, ModulesMatchLibzintsMatrixWhereZbarCannotRead) {
  struct TCase {
    TBVBarcodeSymbology Symbology;
    const char* Name;
    int ZintSymbology, Option1;
    std::string Data;
  };
  // Option1 goes unchanged into libzint's option_1 for the reference symbol.
  const std::vector<TCase> cases{
      {bcDataMatrix, "bcDataMatrix", BARCODE_DATAMATRIX, 0, "Brevia DataMatrix 0123456789"},
      {bcPDF417, "bcPDF417", BARCODE_PDF417, 3, "Brevia PDF417 0123456789"},
      {bcAztec, "bcAztec", BARCODE_AZTEC, 2, "Brevia Aztec 0123456789"},
      {bcQRCode, "bcQRCode", BARCODE_QRCODE, 2, "Brevia QR 0123456789"},
  };
  // Matches ModuleWidth = 0.5 in the form, which is about 5.9 px at 300 dpi. The control is 60 mm
  // high so that the two-dimensional codes fit.
  const double moduleMm = 0.5;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TBVTemplate t = TBVTemplate::FromText(OneCodeForm(std::string("        Symbology = ") + c.Name +
                                                      "\n        Text = '" + c.Data + "'\n        ModuleWidth = 0.5\n",
                                                      {600, 100, 100, 1200}));
    // Rectangles on the page, never a picture.
    {
      // The run's pages are EMF. Walk returns an empty string on success, and the code must
      // consist of more than 20 rectangle records with no bitmap records at all.
      std::unique_ptr<TBVPrinter> p = t.Run();
      auto page = p->GetPage(1);
      ASSERT_TRUE(page);
      struct TCount : TEmfWalker {
        using TEmfWalker::TEmfWalker;
        int Rects = 0, Bitmaps = 0;
        void OnRecord(const TEmfRecord& rec, TEmfReader&) override {
          if (rec.Type == EMR_RECTANGLE) ++Rects;
          if (rec.Type == EMR_STRETCHDIBITS || rec.Type == EMR_BITBLT || rec.Type == EMR_STRETCHBLT) ++Bitmaps;
        }
      } count(page->Bytes().data(), page->Bytes().size());
      EXPECT_EQ(count.Walk(), "");
      EXPECT_GT(count.Rects, 20);
      EXPECT_EQ(count.Bitmaps, 0);
    }
    const QImage img = Render(t);
    ASSERT_FALSE(img.isNull());

    // The deleter frees the symbol on every path out of the loop body, including a failed ASSERT.
    std::unique_ptr<zint_symbol, void (*)(zint_symbol*)> z(ZBarcode_Create(), ZBarcode_Delete);
    z->symbology = c.ZintSymbology;
    z->input_mode = UNICODE_MODE;
    z->option_1 = c.Option1;
    // Results below ZINT_ERROR are warnings, so the reference still encodes in those cases.
    ASSERT_LT(ZBarcode_Encode(z.get(), reinterpret_cast<const unsigned char*>(c.Data.data()),
                              static_cast<int>(c.Data.size())),
              ZINT_ERROR)
        << z->errtxt;
    // Each matrix row packs 8 modules per byte, low bit first. For example, column 10 is bit 2 of
    // byte 1.
    auto isSet = [&](int row, int col) { return ((z->encoded_data[row][col >> 3] >> (col & 7)) & 1) != 0; };
    // Rows are one module high but in PDF417, whose rows share the height.
    const double rowModules = z->row_height[0] > 0 ? z->row_height[0] : z->height / z->rows;
    // The matrix's dark extent against the picture's gives the module's size in pixels.
    int minCol = z->width, maxCol = -1, minRow = z->rows, maxRow = -1;
    for (int r = 0; r < z->rows; ++r)
      for (int col = 0; col < z->width; ++col)
        if (isSet(r, col))
          minCol = std::min(minCol, col), maxCol = std::max(maxCol, col), minRow = std::min(minRow, r),
          maxRow = std::max(maxRow, r);
    const QRect box = DarkBox(img);
    // The box's width divided by the columns between the first and last dark module gives the
    // module's width in pixels. For example, 177 px over 30 columns gives 5.9 px.
    const double px = (box.width()) / double(maxCol - minCol + 1);
    EXPECT_NEAR(px, PxOfMm(moduleMm), 0.05 * PxOfMm(moduleMm));
    // The height is allowed 2/3 of a module, which absorbs the rounding of each row's pixel edges.
    EXPECT_NEAR(box.height(), (maxRow - minRow + 1) * rowModules * px, 2 * px / 3);
    // The control's top left plus the symbol's quiet zone is where the box begins.
    int wrong = 0;
    // Each module is sampled at its centre, hence the + 0.5. Unset modules outside the dark extent
    // fall outside the box and must read as light.
    for (int r = 0; r < z->rows; ++r)
      for (int col = 0; col < z->width; ++col) {
        const int x = box.left() + static_cast<int>((col - minCol + 0.5) * px);
        const int y = box.top() + static_cast<int>(((r - minRow) + 0.5) * rowModules * px);
        if (Dark(img, x, y) != isSet(r, col)) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << "of " << z->rows * z->width << " modules";
  }
}

TEST_F(BarcodeTest, TurnedCodesDecodeAndTurnTheirBox) {
  if (!HaveZbar()) GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
  for (int rotation : {0, 90, 180, 270}) {
    for (const char* symbology : {"bcCode128", "bcQRCode"}) {
      SCOPED_TRACE(std::string(symbology) + " at " + std::to_string(rotation));
      const std::string props = std::string("        Symbology = ") + symbology +
                                "\n        Text = 'TURN-" + std::to_string(rotation) +
                                "'\n        Rotation = " + std::to_string(rotation) + "\n";
      // Sideways the control stands upright.
      const bool sideways = rotation == 90 || rotation == 270;
      // Turned sideways, the control is 70 mm high and 30 mm wide; unturned, it is 30 mm high and
      // 70 mm wide, so the code always has room along its length.
      const QImage page =
          Render(OneCodeForm(props, sideways ? std::array<int, 4>{700, 100, 100, 300} : std::array<int, 4>{300, 100, 100, 700}));
      ASSERT_FALSE(page.isNull());
      const std::vector<std::string> got = Decode(page, fDir);
      ASSERT_EQ(got.size(), 1u);
      EXPECT_NE(got[0].find("TURN-" + std::to_string(rotation)), std::string::npos) << got[0];
      // Only Code 128 checks the box, because a square QR code looks the same in every
      // orientation.
      if (std::string(symbology) == "bcCode128") {
        const QRect box = DarkBox(page);
        EXPECT_EQ(box.height() > box.width(), sideways) << box.width() << " x " << box.height();
        // Everything inside the control's rectangle.
        const double l = PxOfMm(kMarginMm + 10), t = PxOfMm(kMarginMm + 10);
        EXPECT_GE(box.left(), l - 1);
        EXPECT_GE(box.top(), t - 1);
        EXPECT_LE(box.right(), l + PxOfMm(sideways ? 30 : 70) + 1);
        EXPECT_LE(box.bottom(), t + PxOfMm(sideways ? 70 : 30) + 1);
      }
    }
  }
}

// The narrow 40 mm by 30 mm control also makes the long text too wide for it. That case sets no
// Symbology, so the default is used.
TEST_F(BarcodeTest, DataThatCannotBeEncodedPrintsLibzintsMessageInRed) {
  struct TCase {
    const char* Props;
    std::string Message;
  };
  const std::vector<TCase> cases{
      {"        Symbology = bcEAN13\n        Text = '590123412345A'\n", "Invalid character in data"},
      {"        Symbology = bcEAN13\n        Text = '5901234123458'\n", "Invalid check digit '8', expecting '7'"},
      {"        Symbology = bcEAN13\n        Text = '12345'\n", "EAN-13 takes 12 digits"},
      {"        Symbology = bcUPCA\n        Text = '036000291453'\n", "Invalid check digit"},
      {"        Symbology = bcITF14\n        Text = '15400141288760'\n", "Invalid check digit '0', expecting '3'"},
      {"        Symbology = bcCode128\n        Text = ''\n", "No input data"},
      // The data fits the symbology but not the control.
      {"        Text = 'A rather long text for a narrow control'\n", "The code needs"},
      {"        Expression = 'NOSUCHFIELD'\n", "NOSUCHFIELD"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Props);
    TBVTemplate t = TBVTemplate::FromText(OneCodeForm(c.Props, {300, 100, 100, 400}));
    TBVRendered done;
    const QImage page = Render(t, &done);
    ASSERT_FALSE(page.isNull());
    // Exactly one barcode fails per case, and the control keeps libzint's message, or its own, in
    // LastError.
    EXPECT_EQ(done.FailedBarcodes, 1);
    auto* code = dynamic_cast<TBVBarcode*>(t.Form().FindComponent("Code"));
    ASSERT_TRUE(code);
    EXPECT_NE(code->LastError().find(c.Message), std::string::npos) << code->LastError();
    // Red text, all of it inside the control's rectangle; no bars.
    const QRect control(QPoint(int(PxOfMm(kMarginMm + 10)), int(PxOfMm(kMarginMm + 10))),
                        QPoint(int(PxOfMm(kMarginMm + 50)), int(PxOfMm(kMarginMm + 40))));
    int redInside = 0, redOutside = 0;
    for (int y = 0; y < page.height(); ++y)
      for (int x = 0; x < page.width(); ++x)
        if (Red(page.pixel(x, y))) (control.adjusted(-1, -1, 1, 1).contains(x, y) ? redInside : redOutside)++;
    EXPECT_GT(redInside, 50);
    EXPECT_EQ(redOutside, 0);
  }
}

// In inches, 0.02 is 0.508 mm, which ModuleWidthNative holds as 5.08. The value must still read
// back as 0.02 in the template's units.
TEST_F(BarcodeTest, TemplateStreamsAndReadsBack) {
  // In inches the module width is written in inches, and read back as the same length.
  const std::string form = OneCodeForm(
      "        Symbology = bcPDF417\n"
      "        Expression = 'UPPER(''abc'')'\n"
      "        Text = 'fallback'\n"
      "        ModuleWidth = 0.02\n"
      "        ShowText = False\n"
      "        ErrorCorrection = ecHigh\n"
      "        Rotation = 270\n",
      {300, 100, 100, 1200}, "Inches");
  std::unique_ptr<TComponent> first(ReadComponentText(form, "t.dfm"));
  auto* code = dynamic_cast<TBVBarcode*>(first->FindComponent("Code"));
  ASSERT_TRUE(code);
  EXPECT_EQ(code->Symbology(), bcPDF417);
  // The doubled quotes of the form text read back as single quotes.
  EXPECT_EQ(code->Expression(), "UPPER('abc')");
  EXPECT_EQ(code->Text(), "fallback");
  EXPECT_NEAR(static_cast<double>(code->ModuleWidthNative()), 0.02 * 254, 1e-9);
  EXPECT_NEAR(static_cast<double>(code->ModuleWidth()), 0.02, 1e-12);
  EXPECT_FALSE(code->ShowText());
  EXPECT_EQ(code->ErrorCorrection(), ecHigh);
  EXPECT_EQ(code->Rotation(), 270);

  const std::string written = WriteComponentText(*first);
  for (const char* line : {"Symbology = bcPDF417", "ModuleWidth = 0.02", "ShowText = False", "ErrorCorrection = ecHigh",
                           "Rotation = 270", "Text = 'fallback'"})
    EXPECT_NE(written.find(line), std::string::npos) << line << "\n" << written;
  // A second read of the written text must write the same text again.
  std::unique_ptr<TComponent> second(ReadComponentText(written, "t2.dfm"));
  EXPECT_EQ(WriteComponentText(*second), written);

  // Defaults are left out, and a new control has them.
  const std::string plain = WriteComponentText(*std::unique_ptr<TComponent>(
      ReadComponentText(OneCodeForm("        Text = 'x'\n"), "t3.dfm")));
  for (const char* name : {"Symbology", "ModuleWidth", "ShowText", "ErrorCorrection", "Rotation"})
    EXPECT_EQ(plain.find(name), std::string::npos) << name;
  // A control built in code must start with the defaults that the writer leaves out.
  TBVBarcode fresh(nullptr);
  EXPECT_EQ(fresh.Symbology(), bcCode128);
  EXPECT_EQ(fresh.ModuleWidthNative(), kDefaultModuleNative);
  EXPECT_TRUE(fresh.ShowText());
  EXPECT_EQ(fresh.Rotation(), 0);

  // Values a barcode cannot take name the line and the property.
  auto error = [](const std::string& text) -> std::string {
    try {
      std::unique_ptr<TComponent> c(ReadComponentText(text, "bad.dfm"));
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  };
  EXPECT_NE(error(OneCodeForm("        Rotation = 45\n")).find("Rotation takes 0, 90, 180 or 270, not 45"),
            std::string::npos);
  EXPECT_NE(error(OneCodeForm("        ModuleWidth = 0\n")).find("ModuleWidth must be more than 0"), std::string::npos);
  EXPECT_NE(error(OneCodeForm("        ModuleWidth = 50\n")).find("beyond the limit"), std::string::npos);
  // An unknown enumeration name is reported with the file name and its line in parentheses.
  EXPECT_NE(error(OneCodeForm("        Symbology = bcNope\n")).find("bad.dfm("), std::string::npos);
}

TEST_F(BarcodeTest, ExpressionAndFieldOverTheRowsOfADataset) {
  // Two of the fixture's rows do not encode, so exactly two barcodes fail, and LastError holds the
  // message of the later one.
  TBVTemplate t = TBVTemplate::FromFile(FixturePath("barcode/labels.dfm"));
  TBVRendered done;
  const QImage page = Render(t, &done);
  ASSERT_FALSE(page.isNull());
  // Rows 2 and 3 hold EANs with a letter and a wrong check digit.
  EXPECT_EQ(done.FailedBarcodes, 2);
  auto* ean = dynamic_cast<TBVBarcode*>(t.Form().FindComponent("EanCode"));
  ASSERT_TRUE(ean);
  EXPECT_NE(ean->LastError().find("Invalid check digit"), std::string::npos) << ean->LastError();
  // The red of a message stays in its control: the codes printed after it keep their black text.
  int redLeft = 0;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < int(PxOfMm(kMarginMm + 90)); ++x) redLeft += Red(page.pixel(x, y));
  EXPECT_EQ(redLeft, 0);
  // The red check comes before the skip, so it also runs where zbarimg is missing.
  if (!HaveZbar()) GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
  std::vector<std::string> got = Decode(page, fDir);
  // Sorted because the order in which zbarimg reports symbols is not fixed.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"CODE-128:SKU-A-100", "CODE-128:SKU-B-200", "CODE-128:SKU-C-300",
                                           "EAN-13:5901234123457"}));
}

TEST_F(BarcodeTest, DesignSurfaceShowsASampleCodeOrTheMessage) {
  struct TCase {
    const char* Props;
    bool Message;
  };
  // Data from a run shows as a sample of the symbology; a fixed text as itself.
  for (const TCase& c : {TCase{"        Expression = 'SKU'\n", false},
                         TCase{"        Symbology = bcQRCode\n        Text = 'design'\n", false},
                         TCase{"        Symbology = bcEAN13\n        Text = '590123412345A'\n", true}}) {
    SCOPED_TRACE(c.Props);
    std::unique_ptr<TComponent> form(ReadComponentText(OneCodeForm(c.Props), "d.dfm"));
    auto* report = dynamic_cast<TCustomBrevia*>(form->FindComponent("Brevia1"));
    auto* code = dynamic_cast<TControl*>(form->FindComponent("Code"));
    ASSERT_TRUE(report && code);
    // The image is the report's design size, filled with magenta before painting.
    QImage img(report->Width(), report->Height(), QImage::Format_RGB32);
    img.fill(Qt::magenta);
    {
      // The painter goes out of scope before any pixel is read, so all drawing is finished by
      // then.
      QPainter painter(&img);
      TQtCanvas canvas(painter);
      report->PaintDesignView(canvas);
    }
    // Adding the Left and Top of each parent up to the report gives the control's position in the
    // report's image.
    int x = code->Left(), y = code->Top();
    for (TControl* p = code->Parent(); p && p != report; p = p->Parent()) x += p->Left(), y += p->Top();
    int red = 0, ink = 0;
    // Inside the corner marks.
    for (int py = y + 4; py < y + code->Height() - 4; ++py)
      for (int px = x + 4; px < x + code->Width() - 4; ++px) {
        const QRgb v = img.pixel(px, py);
        if (Red(v)) ++red;
        else if (qGray(v) < 128) ++ink;
      }
    // A message must leave more than 30 red pixels, and a sample code more than 300 dark ones;
    // each threshold is tested against the case's flag.
    EXPECT_EQ(red > 30, c.Message) << red;
    EXPECT_EQ(ink > 300, !c.Message) << ink;
  }
}

// Lengths here are in modules: the narrowest bar has width 1. Heights are taken as given, with or
// without the text line.
TEST(BarcodeSymbol, LinearCodesFillTheHeightTheyAreGiven) {
  TBarcodeSymbol s;
  std::string error;
  TBarcodeOptions o;
  o.Height = 40;
  ASSERT_TRUE(EncodeBarcode("Brevia", o, s, error)) << error;
  EXPECT_NEAR(s.Height, 40, 0.01);
  ASSERT_EQ(s.Texts.size(), 1u);
  EXPECT_EQ(s.Texts[0].Text, "Brevia");
  o.ShowText = false;
  ASSERT_TRUE(EncodeBarcode("Brevia", o, s, error)) << error;
  EXPECT_NEAR(s.Height, 40, 0.01);
  EXPECT_TRUE(s.Texts.empty());
  // The narrowest bar is one module.
  double narrowest = 1e9;
  for (const TBarcodeRect& r : s.Rects) narrowest = std::min(narrowest, r.Width);
  EXPECT_DOUBLE_EQ(narrowest, 1);
  o.Height = 3;
  o.ShowText = true;
  // A height of 3 leaves too little room, so encoding fails and the error text says so.
  EXPECT_FALSE(EncodeBarcode("Brevia", o, s, error));
  EXPECT_EQ(error, "The control is too low for the code");
}

}  // namespace
