/*
 * Tests that pictures recorded by TMetafileCanvas are well-formed EMF, with page-based header
 * fields, balanced object handles, wide text records whose advances match measured widths, and
 * streams that round-trip. Most tests record one shared sample page and read it back through
 * EnumerateRecords, ReadEmfHeader and TEmfReader at fixed EMF record offsets. TEmfBuilder makes a
 * hand-built picture for decoding 8-bit text records. A final test hands the page to the external
 * emf2svg-conv tool and skips when that tool is not installed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <brevia/graphics/fonts.h>
#include "platform/metafile/emfrecords.h"
#include "platform/metafile/emfwalker.h"
#include <brevia/metafile/metafile.h>
#include "tests/platform/metafile/emf_builder.h"

namespace {

// A4 at 96 ppi, as the report printer sizes its pages.
constexpr int kPageW = 794, kPageH = 1123;

// Draws the page every recording test shares: right- and left-aligned text in three fonts (Arial,
// the Ming face, bold Arial), a 2-pixel pen, four brush states, filled and hollow shapes, a line,
// and one text run inside a clip rectangle. The header, handle and text tests count on exactly
// this order of calls.
void DrawSamplePage(TCanvas& c) {
  c.Font().SetName("Arial");
  // Negative height is the GDI convention for character height without internal leading. Every
  // font record is later checked for -16.
  c.Font().SetHeight(-16);
  c.SetBkMode(TRANSPARENT);
  c.SetTextAlign(TA_RIGHT | TA_TOP);
  c.TextOut(700, 100, "Total 1234");
  c.SetTextAlign(TA_LEFT | TA_TOP);
  c.Font().SetName("新細明體");
  c.TextOut(60, 130, "預覽報表");
  c.Pen().SetWidth(2);
  c.Brush().SetColor(clSilver);
  c.Rectangle(50, 50, 150, 100);
  c.Brush().SetStyle(bsClear);
  c.Ellipse(200, 50, 260, 90);
  c.RoundRect(300, 50, 400, 100, 10, 10);
  c.MoveTo(10, 500);
  c.LineTo(300, 500);
  c.Brush().SetColor(clYellow);
  c.FillRect(Rect(20, 600, 120, 650));
  // Clip is set only around the last TextOut and removed right after, so the clip records sit
  // between matching state changes.
  c.IntersectClipRect(Rect(0, 0, 400, 400));
  c.Font().SetName("Arial");
  c.Font().SetStyle(FontStyleBit(fsBold));
  c.TextOut(60, 160, "Clipped");
  c.RemoveClip();
}

TMetafile RecordSamplePage() {
  TMetafile mf;
  mf.SetWidth(kPageW);
  mf.SetHeight(kPageH);
  TMetafileCanvas c(mf);
  DrawSamplePage(c);
  // Finish closes the recording while c is still alive, so mf holds complete bytes when returned.
  // The other tests let the canvas's scope end instead.
  c.Finish();
  return mf;
}

// Reads n UTF-16 code units starting at byte offset off, two bytes each. The Ok check afterwards
// fails the test if any read went past the record's end.
std::u16string ReadUtf16(const TEmfRecord& rec, uint32_t off, uint32_t n) {
  TEmfReader r = rec.Reader();
  std::u16string s;
  for (uint32_t i = 0; i < n; ++i) s.push_back(static_cast<char16_t>(r.U16At(off + 2 * i)));
  EXPECT_TRUE(r.Ok());
  return s;
}

}  // namespace

TEST(MetafileCanvas, WritesAHeaderThatDescribesThePicture) {
  TMetafile mf = RecordSamplePage();
  const std::vector<uint8_t>& bytes = mf.Bytes();
  // The bytes are read twice: as a record list, and as a parsed header whose counts must agree
  // with that list.
  std::vector<TEmfRecord> recs = EnumerateRecords(bytes);
  TEmfHeader h = ReadEmfHeader(bytes.data(), bytes.size());
  EXPECT_EQ(recs.front().Type, EMR_HEADER);
  EXPECT_EQ(recs.back().Type, EMR_EOF);
  EXPECT_EQ(h.Bytes, bytes.size());
  EXPECT_EQ(h.Records, recs.size());
  // The frame is the page in 0.01 mm; the reference device is exactly 96 ppi.
  EXPECT_EQ(h.Frame, (TRect{0, 0, 21008, 29713}));
  // Device 1920 x 1440 pixels over 508 x 381 mm gives 1920 / 508 * 25.4 = 96 ppi. So 794 px
  // becomes 794 / 96 * 25.4 = 210.08 mm, which is 21008 in the frame.
  EXPECT_EQ(h.Device, (TSize{1920, 1440}));
  EXPECT_EQ(h.Millimeters, (TSize{508, 381}));
  EXPECT_EQ(h.Micrometers, (TSize{508000, 381000}));
  // Bounds: everything drawn, inclusive (rectangle from 10,50; line to y 500; fill to 649).
  EXPECT_EQ(h.Bounds.Left, 10);
  EXPECT_EQ(h.Bounds.Top, 50);
  // The right edge comes from "Total 1234" right-aligned at x 700, so one pixel either way is
  // allowed.
  EXPECT_GE(h.Bounds.Right, 699);
  EXPECT_LE(h.Bounds.Right, 701);
  EXPECT_EQ(h.Bounds.Bottom, 649);
  // The record sizes add up, and the page store's header test finds "EMF",0 at 41.
  size_t sum = 0;
  // Each record's Size must cover it exactly, so walking the records by size lands precisely on
  // the end of the bytes.
  for (const TEmfRecord& r : recs) sum += r.Size;
  EXPECT_EQ(sum, bytes.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 41, 4), std::string("EMF\0", 4));
  // Reading it back gives the page size.
  TMetafile back;
  // SetBytes parses the header, and the pixel size is recovered from the frame and reference
  // device, not stored separately.
  back.SetBytes(bytes);
  EXPECT_EQ(back.Width(), kPageW);
  EXPECT_EQ(back.Height(), kPageH);
}

// A picture told its paper is framed by it: A4 is 210 x 297 mm, not the
// 794 x 1123 pixels' 210.08 x 297.13. The pixel size read back is the same.
TEST(MetafileCanvas, FramesThePaperItIsGiven) {
  // Only MMWidth/MMHeight differ from the sample page, so any change in Frame comes from them.
  TMetafile mf;
  mf.SetWidth(kPageW);
  mf.SetHeight(kPageH);
  mf.SetMMWidth(21000);
  mf.SetMMHeight(29700);
  {
    TMetafileCanvas c(mf);
    DrawSamplePage(c);
  }
  TEmfHeader h = ReadEmfHeader(mf.Bytes().data(), mf.Bytes().size());
  EXPECT_EQ(h.Frame, (TRect{0, 0, 21000, 29700}));
  TMetafile back;
  back.SetBytes(mf.Bytes());
  EXPECT_EQ(back.Width(), kPageW);
  EXPECT_EQ(back.Height(), kPageH);
  EXPECT_EQ(back.MMWidth(), 21000);
  EXPECT_EQ(back.MMHeight(), 29700);
}

// Walks every record, keeping the live handle slots. Each create must use a fresh slot in 1 ..
// Handles-1, each select must name a live slot unless the stock-object bit is set, and each delete
// must free exactly one live slot.
TEST(MetafileCanvas, ObjectHandlesAreCreatedSelectedAndDeletedConsistently) {
  TMetafile mf = RecordSamplePage();
  TEmfHeader h = mf.Header();
  std::map<uint32_t, uint32_t> live;  // slot -> creating record type
  int fonts = 0, pens = 0, brushes = 0;
  for (const TEmfRecord& rec : EnumerateRecords(mf.Bytes())) {
    TEmfReader r = rec.Reader();
    switch (rec.Type) {
      case EMR_EXTCREATEFONTINDIRECTW: case EMR_CREATEPEN: case EMR_CREATEBRUSHINDIRECT: {
        // Offset 8, just after the type and size fields, holds the handle index in create, select
        // and delete records alike.
        uint32_t ih = r.U32At(8);
        EXPECT_GT(ih, 0u);
        // Slot 0 is never handed out, and the header's Handles count bounds every slot index.
        EXPECT_LT(ih, h.Handles);
        EXPECT_EQ(live.count(ih), 0u) << "slot " << ih << " created twice at record " << rec.Index;
        live[ih] = rec.Type;
        fonts += rec.Type == EMR_EXTCREATEFONTINDIRECTW;
        pens += rec.Type == EMR_CREATEPEN;
        brushes += rec.Type == EMR_CREATEBRUSHINDIRECT;
        break;
      }
      case EMR_SELECTOBJECT: {
        uint32_t ih = r.U32At(8);
        if (!(ih & kEmfStockObject)) {
          EXPECT_EQ(live.count(ih), 1u) << "record " << rec.Index;
        }
        break;
      }
      case EMR_DELETEOBJECT:
        EXPECT_EQ(live.erase(r.U32At(8)), 1u) << "record " << rec.Index;
        break;
      default: break;
    }
  }
  // Arial, the Ming font, bold Arial; the 2-pixel pen; white (the default), silver, clear, yellow.
  EXPECT_EQ(fonts, 3);
  EXPECT_EQ(pens, 1);
  EXPECT_EQ(brushes, 4);
}

// Checks that each TextOut yields exactly one EMR_EXTTEXTOUTW, never an 8-bit EMR_EXTTEXTOUTA. It
// also checks that each record's per-character advances sum to MeasureText's width for the font
// that run used.
TEST(MetafileCanvas, WritesOneWideTextRecordPerTextOut) {
  TMetafile mf = RecordSamplePage();
  std::vector<TEmfRecord> recs = EnumerateRecords(mf.Bytes());
  std::vector<std::u16string> texts;
  std::vector<std::string> faces;
  for (const TEmfRecord& rec : recs) {
    TEmfReader r = rec.Reader();
    if (rec.Type == EMR_EXTCREATEFONTINDIRECTW) {
      // Every font record is the same fixed size. Height is at offset 12 and the face name at 40,
      // as up to 32 UTF-16 units ending at the first zero.
      EXPECT_EQ(rec.Size, 332u);
      EXPECT_EQ(r.I32At(12), -16);
      std::u16string face;
      for (uint32_t i = 0; i < 32 && r.U16At(40 + 2 * i); ++i) face.push_back(static_cast<char16_t>(r.U16At(40 + 2 * i)));
      faces.push_back(Utf16ToUtf8(face));
    }
    if (rec.Type == EMR_EXTTEXTOUTA) ADD_FAILURE() << "8-bit text record written";
    if (rec.Type != EMR_EXTTEXTOUTW) continue;
    // Offsets within the text record: 44 is the character count, 48 the string offset, 72 the
    // offset of the advance array.
    uint32_t n = r.U32At(44), off = r.U32At(48), offDx = r.U32At(72);
    ASSERT_LE(off + 2 * n, rec.Size);
    texts.push_back(ReadUtf16(rec, off, n));
    // The advances add up to the measured width.
    ASSERT_LE(offDx + 4 * n, rec.Size);
    int sum = 0;
    for (uint32_t i = 0; i < n; ++i) sum += r.I32At(offDx + 4 * i);
    TFont f;
    // texts was just appended to, so its size is this run's 1-based index. Run 2 is the Ming-font
    // text and run 3 the bold Arial text.
    f.SetName(texts.size() == 2 ? "新細明體" : "Arial");
    f.SetHeight(-16);
    if (texts.size() == 3) f.SetStyle(FontStyleBit(fsBold));
    EXPECT_EQ(sum, MeasureText(f, Utf16ToUtf8(texts.back())).cx);
  }
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"Total 1234", u"預覽報表", u"Clipped"}));
  // The face name is the one the template gave, not the substitute.
  EXPECT_EQ(faces, (std::vector<std::string>{"Arial", "新細明體", "Arial"}));
}

TEST(MetafileCanvas, TextRunsCarryTheirReferencePointAlignmentAndFont) {
  // ExtractTextRuns pairs each text record with the font, alignment and reference point in effect,
  // so these fields show the canvas selected state before each TextOut.
  std::vector<TEmfTextRun> runs = ExtractTextRuns(RecordSamplePage().Bytes());
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].Text, "Total 1234");
  EXPECT_EQ(runs[0].Reference, (TPoint{700, 100}));
  EXPECT_EQ(runs[0].TextAlign, TA_RIGHT | TA_TOP);
  EXPECT_EQ(runs[0].FontName, "Arial");
  EXPECT_EQ(runs[0].FontHeight, -16);
  EXPECT_EQ(runs[1].Text, "預覽報表");
  EXPECT_EQ(runs[1].TextAlign, TA_LEFT | TA_TOP);
  EXPECT_EQ(runs[1].FontName, "新細明體");
  EXPECT_EQ(runs[2].Reference, (TPoint{60, 160}));
  EXPECT_EQ(runs[2].Type, EMR_EXTTEXTOUTW);
}

// Checks that a font object held by a saved state is deleted only after RestoreDC. It also checks
// that text drawn after the restore uses the canvas's current font.
TEST(MetafileCanvas, SaveAndRestoreKeepObjectsTheSavedStateStillHolds) {
  TMetafile mf;
  mf.SetWidth(100);
  mf.SetHeight(100);
  {
    TMetafileCanvas c(mf);
    c.Font().SetName("Arial");
    c.TextOut(0, 0, "a");
    int level = c.SaveDC();
    c.Font().SetName("Courier New");
    c.TextOut(0, 20, "b");
    c.Font().SetName("Times New Roman");
    c.TextOut(0, 40, "c");
    c.RestoreDC(level);
    c.TextOut(0, 60, "d");  // in the canvas's font, chosen again after the restore
  }
  // Arial's object is held by the saved state: it may be deleted only after the restore.
  uint32_t arial = 0;
  bool restored = false;
  for (const TEmfRecord& rec : EnumerateRecords(mf.Bytes())) {
    TEmfReader r = rec.Reader();
    // Only Arial's face name starts with 'A' here, so its first UTF-16 unit identifies its create
    // record and handle.
    if (rec.Type == EMR_EXTCREATEFONTINDIRECTW && r.U16At(40) == u'A') arial = r.U32At(8);
    if (rec.Type == EMR_RESTOREDC) restored = true;
    if (rec.Type == EMR_DELETEOBJECT && r.U32At(8) == arial) {
      EXPECT_TRUE(restored) << "deleted while a saved state holds it";
    }
  }
  std::vector<TEmfTextRun> runs = ExtractTextRuns(mf.Bytes());
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0].FontName, "Arial");
  EXPECT_EQ(runs[1].FontName, "Courier New");
  EXPECT_EQ(runs[2].FontName, "Times New Roman");
  EXPECT_EQ(runs[3].FontName, "Times New Roman");
}

// Writes two pictures back to back, then text, to one stream. Each LoadFromStream must consume
// exactly one picture's bytes and leave the next one and the trailing word unread.
TEST(Metafile, StreamsAndBytesRoundTrip) {
  TMetafile a = RecordSamplePage();
  TMetafile b;
  b.SetWidth(200);
  b.SetHeight(100);
  {
    TMetafileCanvas c(b);
    c.TextOut(5, 5, "second");
  }
  std::stringstream s;
  a.SaveToStream(s);
  b.SaveToStream(s);
  s << "trailing";
  TMetafile a2, b2;
  a2.LoadFromStream(s);
  b2.LoadFromStream(s);
  EXPECT_EQ(a2.Bytes(), a.Bytes());
  EXPECT_EQ(b2.Bytes(), b.Bytes());
  EXPECT_EQ(b2.Width(), 200);
  EXPECT_EQ(b2.Height(), 100);
  std::string rest;
  s >> rest;
  EXPECT_EQ(rest, "trailing");  // exactly one picture was read each time

  // A broken picture is refused and the old one stays.
  std::vector<uint8_t> broken = a.Bytes();
  // Dropping the last 12 bytes cuts the final record, so the header's byte count no longer matches
  // the data.
  broken.resize(broken.size() - 12);
  // SetBytes must throw before replacing anything, which the next check shows by finding a2 still
  // holding a's bytes.
  EXPECT_THROW(a2.SetBytes(broken), EMetafileError);
  EXPECT_EQ(a2.Bytes(), a.Bytes());
}

TEST(EmfText, AnsiRecordsDecodeByTheCharsetOfTheFont) {
  struct Case {
    TFontCharset charset;
    std::string bytes;
    std::string text;
  } cases[] = {
      {DEFAULT_CHARSET, "\x80 caf\xE9", "€ café"},
      {ANSI_CHARSET, "\x93q\x94", "\u201Cq\u201D"},
      {RUSSIAN_CHARSET, "\xCF\xF0\xE8", "При"},
      {CHINESEBIG5_CHARSET, "\xBC\xD0\xC3\x44", "標題"},
  };
  for (const Case& c : cases) {
    // A picture with just a header and one raw 8-bit text record, so recs[1] is that record. The
    // charset passed to DecodeTextRecord alone decides how its bytes become UTF-8.
    std::vector<uint8_t> pic = TEmfBuilder(100, 100).AddRaw(EMR_EXTTEXTOUTA, TextPayload(3, 4, u"", true, c.bytes)).Finish();
    std::vector<TEmfRecord> recs = EnumerateRecords(pic);
    TEmfText t;
    std::string err;
    ASSERT_TRUE(DecodeTextRecord(recs[1], c.charset, t, &err)) << err;
    EXPECT_EQ(t.Text, c.text) << int(c.charset);
    EXPECT_EQ(t.Reference, (TPoint{3, 4}));
  }
}

// Our pages open in an independent EMF reader from Debian (libemf2svg), texts included.
TEST(Metafile, IndependentReaderShowsOurTexts) {
  QString conv = QStandardPaths::findExecutable("emf2svg-conv");
  // Skips rather than fails when the converter is not installed, so the suite still runs without
  // it.
  if (conv.isEmpty()) GTEST_SKIP() << "emf2svg-conv (package emf2svg) is not installed";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  std::string in = dir.filePath("page.emf").toStdString(), out = dir.filePath("page.svg").toStdString();
  {
    std::ofstream f(in, std::ios::binary);
    // The file is written in its own block so the stream is flushed and closed before the
    // converter opens it.
    RecordSamplePage().SaveToStream(f);
  }
  QProcess p;
  p.start(conv, {"-i", QString::fromStdString(in), "-o", QString::fromStdString(out)});
  // The converter gets 30 seconds, then its exit code and stderr are checked before the SVG is
  // searched.
  ASSERT_TRUE(p.waitForFinished(30000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  std::ifstream f(out);
  std::string svg((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_NE(svg.find("Total 1234"), std::string::npos);
  EXPECT_NE(svg.find("預覽報表"), std::string::npos);
  EXPECT_NE(svg.find("Clipped"), std::string::npos);
  EXPECT_NE(svg.find("Arial"), std::string::npos);
}
