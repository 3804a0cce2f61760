/*
 * Tests for the EMF player and the records around it: a page drawn by DrawPage is recorded through
 * TMetafileCanvas and played back, and what a TLoggingCanvas logs or a TQtCanvas paints is
 * compared with drawing the same page directly. Other cases feed records built by hand with
 * TEmfBuilder, as other writers would make them, or written by libEMF when it can be loaded at run
 * time. Damaged and truncated copies of a recorded page must end in an error or a partial drawing,
 * and TMetafile must report the same damage. The record table, coded JPEG and PNG bitmaps, and how
 * often the player changes the canvas clip are checked too. Play wraps PlayEnhMetafile for cases
 * that expect no error.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "platform/graphics/qtcanvas.h"
#include "platform/metafile/emfplayer.h"
#include "platform/metafile/emfwalker.h"
#include <brevia/metafile/metafile.h>
#include "tests/platform/graphics/logging_canvas.h"
#include "tests/platform/metafile/emf_builder.h"

namespace {

// One page that draws the same onto any canvas, so a direct drawing and a played recording can be
// compared op by op. The pen width 3 and clear brush set before the ellipse stay in force for the
// round rectangle, the line and the polygon. The second text uses a Chinese face name and text, so
// names and strings outside ASCII have to survive recording.
void DrawPage(TCanvas& c) {
  c.Font().SetName("Arial");
  c.Font().SetHeight(-16);
  c.Font().SetColor(clNavy);
  c.SetBkMode(TRANSPARENT);
  c.SetTextAlign(TA_CENTER | TA_TOP);
  c.TextOut(150, 20, "Centre");
  c.SetTextAlign(TA_LEFT | TA_TOP);
  c.Font().SetName("新細明體");
  c.TextOut(10, 50, "標題");
  c.Pen().SetColor(clRed);
  c.Brush().SetColor(clSilver);
  c.Rectangle(10, 80, 110, 130);
  c.Pen().SetWidth(3);
  c.Brush().SetStyle(bsClear);
  c.Ellipse(120, 80, 180, 130);
  c.RoundRect(190, 80, 290, 130, 20, 20);
  c.MoveTo(10, 150);
  c.LineTo(290, 150);
  c.Brush().SetColor(clGreen);
  c.FillRect(Rect(10, 160, 60, 190));
  c.Polygon({{100, 160}, {150, 190}, {80, 190}});
}

// The metafile canvas lives only inside this function, so whatever it does when it is destroyed
// happens after draw and before mf is returned.
TMetafile Record(int w, int h, void (*draw)(TCanvas&)) {
  TMetafile mf;
  mf.SetWidth(w);
  mf.SetHeight(h);
  TMetafileCanvas c(mf);
  draw(c);
  return mf;
}

// Any error text fails the calling test; tests that expect damage call PlayEnhMetafile themselves
// and inspect the text.
void Play(const std::vector<uint8_t>& pic, TCanvas& c, const TRect& dest) {
  std::string err = PlayEnhMetafile(pic.data(), pic.size(), c, dest);
  EXPECT_EQ(err, "");
}

// Matrix terms must agree within 1e-6, while the offsets, which reach hundreds of pixels, get the
// looser bound of 1e-4.
bool Near(const TXForm& a, const TXForm& b) {
  return std::abs(a.eM11 - b.eM11) < 1e-6 && std::abs(a.eM12 - b.eM12) < 1e-6 && std::abs(a.eM21 - b.eM21) < 1e-6 &&
         std::abs(a.eM22 - b.eM22) < 1e-6 && std::abs(a.eDx - b.eDx) < 1e-4 && std::abs(a.eDy - b.eDy) < 1e-4;
}

}  // namespace

// Playing a 300 by 200 recording into a 300 by 200 destination at the origin is an identity
// mapping, so each played op must carry the default transform and the same arguments as the direct
// op.
TEST(Player, ReplaysWhatWasRecorded) {
  TLoggingCanvas direct, played;
  DrawPage(direct);
  TMetafile mf = Record(300, 200, DrawPage);
  Play(mf.Bytes(), played, Rect(0, 0, 300, 200));

  ASSERT_EQ(played.Ops.size(), direct.Ops.size());
  for (size_t i = 0; i < direct.Ops.size(); ++i) {
    const TLoggedOp &d = direct.Ops[i], &p = played.Ops[i];
    SCOPED_TRACE(d.Kind + " #" + std::to_string(i));
    EXPECT_TRUE(Near(p.XForm, TXForm{}));
    if (d.Kind == "FillRect") {
      // Recorded as the platform does it: a rectangle one pixel larger without a pen.
      EXPECT_EQ(p.Kind, "Rectangle");
      EXPECT_EQ(p.PenStyle, psClear);
      // For FillRect(Rect(10, 160, 60, 190)) in DrawPage the played op is Rectangle 10, 160, 61,
      // 191.
      EXPECT_EQ(p.Args, (std::vector<int>{d.Args[0], d.Args[1], d.Args[2] + 1, d.Args[3] + 1}));
      EXPECT_EQ(p.BrushColor, d.BrushColor);
      continue;
    }
    EXPECT_EQ(p.Kind, d.Kind);
    EXPECT_EQ(p.Args, d.Args);
    if (d.Kind == "TextOut") {
      EXPECT_EQ(p.Text, d.Text);
      EXPECT_EQ(p.Align, d.Align);
      // DrawPage sets TRANSPARENT before its first text, and the mode must come through on every
      // played text.
      EXPECT_EQ(p.BkMode, TRANSPARENT);
      EXPECT_EQ(p.TextColor, d.TextColor);
      EXPECT_EQ(p.FontName, d.FontName);
      EXPECT_EQ(p.FontHeight, d.FontHeight);
    } else {
      EXPECT_EQ(p.PenColor, d.PenColor);
      EXPECT_EQ(p.PenWidth, d.PenWidth);
      // A line has no brush to compare. The brush colour is compared only when the brush is not
      // clear, because the ellipse, round rectangle and polygon are drawn with bsClear and their
      // colour never reaches the page.
      if (d.Kind != "LineTo") {
        EXPECT_EQ(p.BrushStyle, d.BrushStyle);
        if (d.BrushStyle != bsClear) {
          EXPECT_EQ(p.BrushColor, d.BrushColor);
        }
      }
    }
  }
}

// The canvas starts with its own transform, clip and text alignment; playback must add its mapping
// on top of them and then put all three back.
TEST(Player, StretchesThePageIntoTheDestinationAndLeavesTheCanvasAsItWas) {
  TMetafile mf = Record(300, 200, DrawPage);
  TLoggingCanvas c;
  TXForm outer{1, 0, 0, 1, 7, 9};
  c.SetWorldTransform(outer);
  c.IntersectClipRect(Rect(0, 0, 1000, 1000));
  c.SetTextAlign(TA_BASELINE);
  Play(mf.Bytes(), c, Rect(100, 50, 700, 450));  // twice the size
  // A 300 by 200 page stretched into 600 by 400 doubles each axis; the destination corner (100,
  // 50) plus the outer shift (7, 9) gives offsets 107 and 59.
  for (const TLoggedOp& op : c.Ops) EXPECT_TRUE(Near(op.XForm, TXForm{2, 0, 0, 2, 107, 59})) << op.Kind;
  EXPECT_TRUE(Near(c.WorldTransform(), outer));
  EXPECT_EQ(c.TextAlign(), TA_BASELINE);
  EXPECT_EQ(c.Clips, (std::vector<TRect>{Rect(0, 0, 1000, 1000)}));
  EXPECT_EQ(c.SaveDC(), 1);  // no save left behind
}

// Pixel for pixel through TQtCanvas: StretchDraw of the recording at its own size must paint
// exactly what DrawPage paints directly, with no pixel allowed to differ.
TEST(Player, PageLooksTheSameDrawnDirectlyOrPlayedBack) {
  QImage direct(300, 200, QImage::Format_RGB32), played(300, 200, QImage::Format_RGB32);
  direct.fill(Qt::white);
  played.fill(Qt::white);
  {
    QPainter p(&direct);
    TQtCanvas c(p);
    DrawPage(c);
  }
  TMetafile mf = Record(300, 200, DrawPage);
  {
    QPainter p(&played);
    TQtCanvas c(p);
    c.StretchDraw(Rect(0, 0, 300, 200), mf);
  }
  int differ = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) differ += direct.pixel(x, y) != played.pixel(x, y);
  EXPECT_EQ(differ, 0);
}

// Stretching a recorded page into a second recording replays it and records it again, and the text
// runs read from both files must agree in text, reference point, alignment and font name.
TEST(Player, NestedPlaybackRecordsTheSameTexts) {
  TMetafile page = Record(300, 200, DrawPage);
  TMetafile copy;
  copy.SetWidth(300);
  copy.SetHeight(200);
  {
    TMetafileCanvas c(copy);
    c.StretchDraw(Rect(0, 0, 300, 200), page);
  }
  std::vector<TEmfTextRun> a = ExtractTextRuns(page.Bytes()), b = ExtractTextRuns(copy.Bytes());
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].Text, b[i].Text);
    EXPECT_EQ(a[i].Reference, b[i].Reference);
    EXPECT_EQ(a[i].TextAlign, b[i].TextAlign);
    EXPECT_EQ(a[i].FontName, b[i].FontName);
  }
}

// Records other writers produce: mapping modes, transforms, 16-bit polylines,
// stock objects, saved states, 8-bit text, bitmaps.
TEST(Player, ReadsOtherWritersRecords) {
  // A 40-byte bitmap header (width 2, height 1, one plane, 24 bits) and then one row of pixels,
  // blue, green and red per pixel, padded from 6 to 8 bytes because rows are kept to multiples of
  // 4.
  std::vector<uint8_t> dib;  // 2x1 24-bit bottom-up: red, blue
  for (uint32_t v : {40u, 2u, 1u}) PutU32(dib, v);
  PutU16(dib, 1);
  PutU16(dib, 24);
  for (int i = 0; i < 6; ++i) PutU32(dib, 0);
  for (uint8_t b : {0, 0, 255, 255, 0, 0, 0, 0}) dib.push_back(b);
  std::vector<uint8_t> blt;
  // The fields of the EMR_STRETCHDIBITS record: bounds, destination corner (300, 400), source
  // corner and size 2 by 1, the header at offset 80 with 40 bytes, the pixels at offset 120 with 8
  // bytes, colour usage 0, SRCCOPY and destination size 20 by 10. Offset 80 is the 8 bytes of
  // record type and size plus these 18 fields of 4 bytes, and the bitmap follows directly.
  for (int v : {0, 0, 0, 0, 300, 400, 0, 0, 2, 1, 80, 40, 120, 8, 0, 0x00CC0020, 20, 10}) PutI32(blt, v);
  blt.insert(blt.end(), dib.begin(), dib.end());

  std::vector<uint8_t> poly;
  for (int v : {0, 0, 0, 0, 3}) PutI32(poly, v);
  // Bounds, a count of 3, then three points as 16-bit pairs: (0, 0), (1000, 0), (1000, -500).
  for (int16_t v : {0, 0, 1000, 0, 1000, -500}) PutU16(poly, static_cast<uint16_t>(v));

  // Mapping mode 8 is anisotropic: window origin -100 with extents 1000 by 1000 onto a viewport of
  // 100 by 200 scales x by 1/10 and y by 1/5. After SAVEDC, mode 1 is MM_TEXT with a world shift
  // of 10, and a red pen 4 wide is made in handle 1 and selected. RESTOREDC -1 brings back the
  // anisotropic mapping and the stock black brush and null pen before the text and the bitmap are
  // played.
  std::vector<uint8_t> pic = TEmfBuilder(400, 400)
                                 .Add(EMR_SETMAPMODE, {8})
                                 .Add(EMR_SETWINDOWORGEX, {uint32_t(-100), 0})
                                 .Add(EMR_SETWINDOWEXTEX, {1000, 1000})
                                 .Add(EMR_SETVIEWPORTEXTEX, {100, 200})
                                 .Add(EMR_SELECTOBJECT, {kEmfStockObject | BLACK_BRUSH})
                                 .Add(EMR_SELECTOBJECT, {kEmfStockObject | NULL_PEN})
                                 .Add(EMR_RECTANGLE, {0, 0, 100, 100})
                                 .Add(EMR_SAVEDC, {})
                                 .Add(EMR_SETMAPMODE, {1})
                                 .Add(EMR_SETWORLDTRANSFORM, {0x3F800000, 0, 0, 0x3F800000, 0x41200000, 0})  // dx 10
                                 .Add(EMR_CREATEPEN, {1, 0, 4, 0, 0x0000FF})
                                 .Add(EMR_SELECTOBJECT, {1})
                                 .AddRaw(EMR_POLYLINE16, poly)
                                 .Add(EMR_RESTOREDC, {uint32_t(-1)})
                                 .Add(EMR_SETTEXTALIGN, {TA_BASELINE})
                                 .AddRaw(EMR_EXTTEXTOUTA, TextPayload(0, 500, u"", true, "caf\xE9"))
                                 .AddRaw(EMR_STRETCHDIBITS, blt)
                                 .Add(4242, {1, 2, 3})  // unknown: skipped by its size
                                 .Finish();
  TLoggingCanvas c;
  Play(pic, c, Rect(0, 0, 400, 400));
  std::vector<std::string> kinds;
  for (const TLoggedOp& op : c.Ops) kinds.push_back(op.Kind);
  // Only four records draw; mapping, state, object and selection records log nothing, and the
  // unknown type 4242 is skipped without an error.
  ASSERT_EQ(kinds, (std::vector<std::string>{"Rectangle", "Polyline", "TextOut", "Image"}));
  // Anisotropic: x' = (x + 100) / 10, y' = y / 5.
  EXPECT_TRUE(Near(c.Ops[0].XForm, TXForm{0.1, 0, 0, 0.2, 10, 0}));
  EXPECT_EQ(c.Ops[0].BrushColor, clBlack);
  EXPECT_EQ(c.Ops[0].PenStyle, psClear);
  // Text mode keeps the window origin (-100) and adds the world shift of 10.
  EXPECT_TRUE(Near(c.Ops[1].XForm, TXForm{1, 0, 0, 1, 110, 0}));
  EXPECT_EQ(c.Ops[1].Args, (std::vector<int>{0, 0, 1000, 0, 1000, -500}));
  EXPECT_EQ(c.Ops[1].PenColor, clRed);
  EXPECT_EQ(c.Ops[1].PenWidth, 4);
  // Restored: anisotropic again, the null pen and black brush back.
  EXPECT_TRUE(Near(c.Ops[2].XForm, TXForm{0.1, 0, 0, 0.2, 10, 0}));
  EXPECT_EQ(c.Ops[2].Text, "café");
  EXPECT_EQ(c.Ops[2].Align, TA_BASELINE);
  // The bitmap lands at its destination corner (300, 400) plus its destination size 20 by 10.
  EXPECT_EQ(c.Ops[3].Args, (std::vector<int>{300, 400, 320, 410}));
}

// MM_LOMETRIC counts 0.1 mm with y growing upward, so 254 and -254 lie 25.4 mm right of and below
// the corner. The text must be drawn with a positive y scale so its glyphs stand upright, while
// the rectangle keeps the flipped y axis, and both must reach the same 96 pixels.
TEST(Player, TextStaysUprightWhenTheMappingTurnsTheYAxisUp) {
  std::vector<uint8_t> pic = TEmfBuilder(400, 400)
                                 .Add(EMR_SETMAPMODE, {2})  // MM_LOMETRIC: 0.1 mm, y up
                                 .AddRaw(EMR_EXTTEXTOUTW, TextPayload(254, -254, u"up"))
                                 .Add(EMR_RECTANGLE, {254, uint32_t(-254), 508, uint32_t(-508)})
                                 .Finish();
  TLoggingCanvas c;
  Play(pic, c, Rect(0, 0, 400, 400));
  ASSERT_EQ(c.Ops.size(), 2u);
  const TLoggedOp& text = c.Ops[0];
  EXPECT_GT(text.XForm.eM22, 0);
  // 25.4 mm from the corner is 96 pixels, for the text as for the rectangle.
  EXPECT_NEAR(text.XForm.MapX(text.Args[0], text.Args[1]), 96, 0.01);
  EXPECT_NEAR(text.XForm.MapY(text.Args[0], text.Args[1]), 96, 0.01);
  const TLoggedOp& rect = c.Ops[1];
  EXPECT_LT(rect.XForm.eM22, 0);
  EXPECT_NEAR(rect.XForm.MapY(rect.Args[0], rect.Args[1]), 96, 0.01);
}

// The same 2 by 1 bitmap, here directly after the 72 bytes of fields, so offsets 80 and 120 still
// point at its header and its pixels. Stretched over the whole 20 by 10 picture, the left half
// must be red and the right half blue.
TEST(Player, PlaysTheBitmapsPixels) {
  std::vector<uint8_t> blt;
  for (int v : {0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 80, 40, 120, 8, 0, 0x00CC0020, 20, 10}) PutI32(blt, v);
  for (uint32_t v : {40u, 2u, 1u}) PutU32(blt, v);
  PutU16(blt, 1);
  PutU16(blt, 24);
  for (int i = 0; i < 6; ++i) PutU32(blt, 0);
  for (uint8_t b : {0, 0, 255, 255, 0, 0, 0, 0}) blt.push_back(b);
  std::vector<uint8_t> pic = TEmfBuilder(20, 10).AddRaw(EMR_STRETCHDIBITS, blt).Finish();
  QImage img(20, 10, QImage::Format_RGB32);
  img.fill(Qt::white);
  {
    QPainter p(&img);
    TQtCanvas c(p);
    Play(pic, c, Rect(0, 0, 20, 10));
  }
  EXPECT_EQ(img.pixel(2, 5), qRgb(255, 0, 0));
  EXPECT_EQ(img.pixel(17, 5), qRgb(0, 0, 255));
}

// Damage anywhere gives an error or a partial drawing, never a crash, a hang
// or a read outside the picture.
TEST(Player, DamagedPicturesDrawWhatTheyCanOrStopWithAnError) {
  TMetafile mf = Record(300, 200, DrawPage);
  const std::vector<uint8_t> good = mf.Bytes();
  std::vector<TEmfRecord> recs = EnumerateRecords(good);
  // Offset 0 holds the header record, never a text record, so 0 can stand for none found yet; the
  // check keeps the first EMR_EXTTEXTOUTW.
  size_t textAt = 0;
  for (const TEmfRecord& r : recs)
    if (r.Type == EMR_EXTTEXTOUTW && !textAt) textAt = r.Offset;

  // Each case damages one field of a good recording. A record's size is 4 bytes after its start;
  // offset 4 is the header's own size and byte 41 lies inside the signature that starts at offset
  // 40. In a text record the character count is at 44 and the string offset at 48, after type,
  // size, bounds, graphics mode, both scales and the reference point. Offset 8 of a pen record is
  // its handle index, bytes 56 and 57 hold the header's handle count, and offsets 8 and 16 of a
  // rectangle are its left and right.
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    bool structural;  // the record chain is broken: SetBytes refuses it
  } cases[] = {
      {"record size 0", [&](auto& b) { SetU32(b, recs[3].Offset + 4, 0); }, true},
      {"record size not a multiple of 4", [&](auto& b) { SetU32(b, recs[3].Offset + 4, 18); }, true},
      {"record size past the end", [&](auto& b) { SetU32(b, recs[3].Offset + 4, 0x7FFFFFF0); }, true},
      {"header size past the end", [&](auto& b) { SetU32(b, 4, 0xFFFFFFF0); }, true},
      {"no signature", [&](auto& b) { b[41] = 'X'; }, true},
      {"text count too large", [&](auto& b) { SetU32(b, textAt + 44, 0x7FFFFFFF); }, false},
      {"text offset outside", [&](auto& b) { SetU32(b, textAt + 48, 0xFFFFFFF0); }, false},
      {"object index outside the handles", [&](auto& b) {
         for (const TEmfRecord& r : recs)
           if (r.Type == EMR_CREATEPEN) SetU32(b, r.Offset + 8, 60000);
       }, false},
      {"no handles", [&](auto& b) { b[56] = b[57] = 0; }, false},
      {"coordinates beyond the coordinate space", [&](auto& b) {
         for (const TEmfRecord& r : recs)
           if (r.Type == EMR_RECTANGLE) SetU32(b, r.Offset + 8, 0x80000000u), SetU32(b, r.Offset + 16, 0x7FFFFFFFu);
       }, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<uint8_t> bad = good;
    k.damage(bad);
    TLoggingCanvas c;
    auto start = std::chrono::steady_clock::now();
    std::string err = PlayEnhMetafile(bad.data(), bad.size(), c, Rect(0, 0, 300, 200));
    // Two seconds is far more than a page this small needs, so a longer run counts as a hang.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_NE(err, "");
    // A broken record chain is refused by SetBytes. Damage inside a record leaves the chain whole:
    // the player still draws the rest, TMetafile keeps the same error text as its Damage, and
    // StretchDraw throws it after logging the same ops.
    if (k.structural) {
      TMetafile m;
      EXPECT_THROW(m.SetBytes(bad), EMetafileError);
    } else {
      EXPECT_FALSE(c.Ops.empty());  // the rest of the page is still drawn
      // A picture drawn where the damage must be told raises it, after
      // drawing the same and leaving the canvas as it was.
      TMetafile m;
      m.SetBytes(bad);
      EXPECT_EQ(m.Damage(), err);
      TLoggingCanvas drawn;
      try {
        drawn.StretchDraw(Rect(0, 0, 300, 200), m);
        ADD_FAILURE() << "no error";
      } catch (const EMetafileError& e) {
        EXPECT_EQ(e.what(), err);
      }
      EXPECT_EQ(drawn.Ops.size(), c.Ops.size());
      EXPECT_EQ(drawn.SaveDC(), 1);
    }
    EXPECT_EQ(c.SaveDC(), 1);
  }
}

// Each record with three 4-byte values is 8 bytes of type and size plus 12, so 20 bytes, which is
// the size the listing shows. Index 0 of the listing is the header, so index 2 is kEmrMaxType + 1
// and index 5 is 0xFFFFFFFF. The two empty records after the text are only the 8 bytes of type and
// size.
TEST(Player, RecordsOfUnknownTypesAreSkippedQuietly) {
  // Unlisted below the highest listed type, just past it, and far past it:
  // every reader skips them by their size.
  TEmfBuilder b(100, 100);
  for (uint32_t type : {16u, kEmrMaxType + 1, 0x7A7Au, 0x10000u, 0xFFFFFFFFu}) b.Add(type, {1, 2, 3});
  b.Add(EMR_RECTANGLE, {10, 10, 50, 50}).AddRaw(EMR_EXTTEXTOUTW, TextPayload(5, 5, u"kept"));
  for (uint32_t type : {0xFFFFFFFFu, kEmrMaxType + 1}) b.Add(type, {});
  const std::vector<uint8_t> pic = b.Finish();
  TMetafile m;
  m.SetBytes(pic);
  EXPECT_EQ(m.Damage(), "");
  TLoggingCanvas c;
  c.StretchDraw(Rect(0, 0, 100, 100), m);
  EXPECT_EQ(c.OfKind("Rectangle").size(), 1u);
  EXPECT_EQ(c.OfKind("TextOut").size(), 1u);
  EXPECT_TRUE(EmfContainsText(pic, "KEPT", false));
  ASSERT_EQ(ExtractTextRuns(pic).size(), 1u);
  const std::vector<std::string> listed = DescribeRecords(pic);
  EXPECT_EQ(listed[2], "record type " + std::to_string(kEmrMaxType + 1) + " 20");
  EXPECT_EQ(listed[5], "record type 4294967295 20");
  EXPECT_EQ(FindEmrInfo(kEmrMaxType + 1), nullptr);
  EXPECT_EQ(FindEmrInfo(0xFFFFFFFFu), nullptr);
}

// Every even prefix shorter than the whole file, from zero bytes and the bare header up to one
// record short of the end, must fail both in the player and in SetBytes.
TEST(Player, EveryTruncationIsRefusedOrPlayedSafely) {
  TMetafile mf = Record(300, 200, DrawPage);
  const std::vector<uint8_t>& good = mf.Bytes();
  for (size_t n = 0; n < good.size(); n += 2) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + long(n));
    TLoggingCanvas c;
    std::string err = PlayEnhMetafile(cut.data(), cut.size(), c, Rect(0, 0, 300, 200));
    EXPECT_NE(err, "") << n;
    TMetafile m;
    EXPECT_THROW(m.SetBytes(cut), EMetafileError) << n;
  }
}

// Offset 48 of the header holds the size of the whole file; here it claims far more than the
// stream holds, and loading must fail with an error that says the stream is truncated.
TEST(Player, TruncatedStreamIsAnErrorWithoutReadingThePromisedSize) {
  TMetafile mf = Record(300, 200, DrawPage);
  std::vector<uint8_t> b = mf.Bytes();
  SetU32(b, 48, 0x3FFFFFFC);  // the header promises a gigabyte
  std::string s(b.begin(), b.end());
  std::istringstream in(s);
  TMetafile m;
  try {
    m.LoadFromStream(in);
    FAIL() << "no error";
  } catch (const EMetafileError& e) {
    EXPECT_NE(std::string(e.what()).find("truncated"), std::string::npos) << e.what();
  }
}

// Pages written by another EMF writer: libEMF (Debian's libemf-dev), a
// GDI-like C interface, loaded at run time so the tests need no link to it.
namespace {

// Entry points of libEMF's GDI-like interface, found by name at run time. Load is true only when
// the library opened and every one of the names below was found.
struct TLibEmf {
  void* lib = nullptr;
  using HDC = void*;
  struct RECT {
    int32_t left, top, right, bottom;
  };
  HDC (*CreateEnhMetaFileA)(HDC, const char*, const RECT*, const char*) = nullptr;
  void* (*CloseEnhMetaFile)(HDC) = nullptr;
  int (*DeleteEnhMetaFile)(void*) = nullptr;
  void* (*CreateFontA)(int, int, int, int, int, unsigned, unsigned, unsigned, unsigned, unsigned, unsigned, unsigned,
                       unsigned, const char*) = nullptr;
  void* (*SelectObject)(HDC, void*) = nullptr;
  int (*TextOutA)(HDC, int, int, const char*, int) = nullptr;
  int (*TextOutW)(HDC, int, int, const char16_t*, int) = nullptr;
  int (*Rectangle)(HDC, int, int, int, int) = nullptr;
  int (*MoveToEx)(HDC, int, int, void*) = nullptr;
  int (*LineTo)(HDC, int, int) = nullptr;
  unsigned (*SetTextAlign)(HDC, unsigned) = nullptr;
  int (*SaveDC)(HDC) = nullptr;
  int (*RestoreDC)(HDC, int) = nullptr;
  void* (*GetStockObject)(int) = nullptr;
  void* (*CreatePen)(int, int, uint32_t) = nullptr;

  bool Load() {
    lib = dlopen("libEMF.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    // Each pointer is cast from dlsym's result to its own declared type, and the chain of && stops
    // at the first name that is missing.
    auto get = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
      return fn != nullptr;
    };
    return get(CreateEnhMetaFileA, "CreateEnhMetaFileA") && get(CloseEnhMetaFile, "CloseEnhMetaFile") &&
           get(DeleteEnhMetaFile, "DeleteEnhMetaFile") && get(CreateFontA, "CreateFontA") &&
           get(SelectObject, "SelectObject") && get(TextOutA, "TextOutA") && get(TextOutW, "TextOutW") &&
           get(Rectangle, "Rectangle") && get(MoveToEx, "MoveToEx") && get(LineTo, "LineTo") &&
           get(SetTextAlign, "SetTextAlign") && get(SaveDC, "SaveDC") && get(RestoreDC, "RestoreDC") &&
           get(GetStockObject, "GetStockObject") && get(CreatePen, "CreatePen");
  }
};

}  // namespace

TEST(Player, PlaysPagesWrittenByLibEmf) {
  TLibEmf g;
  if (!g.Load()) GTEST_SKIP() << "libEMF.so.1 (package libemf1, from libemf-dev) is not installed";
  QTemporaryDir dir;
  std::string file = dir.filePath("libemf.emf").toStdString();
  // The frame is given in 0.01 mm, so 21000 by 29700 is A4.
  TLibEmf::RECT frame{0, 0, 21000, 29700};  // A4 in 0.01 mm
  // The description string has its own embedded NUL, and the literal adds the second one.
  TLibEmf::HDC dc = g.CreateEnhMetaFileA(nullptr, file.c_str(), &frame, "brevia\0test\0");  // double-NUL ended
  ASSERT_NE(dc, nullptr);
  void* font = g.CreateFontA(-16, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  g.SelectObject(dc, font);
  g.SetTextAlign(dc, TA_RIGHT);
  g.TextOutA(dc, 500, 100, "Summary", 7);
  // The saved state keeps TA_RIGHT, so the wide text drawn after RestoreDC must be right-aligned
  // as well.
  g.SaveDC(dc);
  g.SetTextAlign(dc, TA_LEFT);
  g.SelectObject(dc, g.CreatePen(0, 3, 0x0000FF));
  g.SelectObject(dc, g.GetStockObject(BLACK_BRUSH));
  g.Rectangle(dc, 50, 150, 250, 200);
  g.RestoreDC(dc, -1);
  const char16_t wide[] = u"標題";
  g.TextOutW(dc, 400, 300, wide, 2);
  g.MoveToEx(dc, 10, 400, nullptr);
  g.LineTo(dc, 600, 400);
  // Closing ends the recording and returns a handle, which is deleted; the file in the temporary
  // folder remains to be read back.
  g.DeleteEnhMetaFile(g.CloseEnhMetaFile(dc));

  std::ifstream in(file, std::ios::binary);
  TMetafile mf;
  mf.LoadFromStream(in);
  // A4 on libEMF's reference device, whatever its resolution.
  ASSERT_GT(mf.Width(), 0);
  // libEMF's device resolution is not fixed here, so only the proportions of A4 are checked: 297
  // by 210 within 0.01.
  EXPECT_NEAR(double(mf.Height()) / mf.Width(), 297.0 / 210.0, 0.01);

  std::vector<TEmfTextRun> runs = ExtractTextRuns(mf.Bytes());
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].Text, "Summary");
  EXPECT_EQ(runs[0].FontName, "Arial");
  EXPECT_EQ(runs[1].Text, "標題");

  TLoggingCanvas c;
  Play(mf.Bytes(), c, Rect(0, 0, mf.Width(), mf.Height()));
  auto texts = c.OfKind("TextOut");
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0]->Text, "Summary");
  EXPECT_EQ(texts[0]->Align & TA_HORZMASK, TA_RIGHT);
  EXPECT_EQ(texts[0]->FontName, "Arial");
  EXPECT_EQ(texts[1]->Align & TA_HORZMASK, TA_RIGHT);  // restored with the saved state
  auto rects = c.OfKind("Rectangle");
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0]->Args, (std::vector<int>{50, 150, 250, 200}));
  EXPECT_EQ(rects[0]->PenColor, clRed);
  EXPECT_EQ(rects[0]->BrushColor, clBlack);
  EXPECT_EQ(c.OfKind("LineTo").size(), 1u);

  // And onto pixels: the black rectangle shows.
  QImage img(mf.Width(), mf.Height(), QImage::Format_RGB32);
  img.fill(Qt::white);
  {
    QPainter p(&img);
    TQtCanvas qc(p);
    qc.StretchDraw(Rect(0, 0, mf.Width(), mf.Height()), mf);
  }
  // Only the scale and shift of the rectangle's transform are used. The centre (150, 175) of the
  // rectangle from 50, 150 to 250, 200 is mapped to a pixel that must be black.
  QPointF mid = QTransform(rects[0]->XForm.eM11, 0, 0, rects[0]->XForm.eM22, rects[0]->XForm.eDx,
                           rects[0]->XForm.eDy).map(QPointF(150, 175));
  EXPECT_EQ(img.pixel(int(mid.x()), int(mid.y())), qRgb(0, 0, 0));
}

namespace {

// Every kind of record the recorder writes, short and long points included.
void DrawEveryRecord(TCanvas& c) {
  // Points of 40000 and -40000 do not fit in 16 bits, so both the 16-bit and the 32-bit polyline
  // and polygon records get written. The saved state holds a world transform and a clip for the
  // image and the text, and RestoreDC and RemoveClip take them off again.
  DrawPage(c);
  c.SetBkColor(clYellow);
  c.SetBkMode(OPAQUE);
  c.Polyline({{10, 10}, {40, 30}, {70, 10}});
  c.Polyline({{10, 10}, {40000, 30}});
  c.Polygon({{0, 0}, {-40000, 5}, {5, 5}});
  const int saved = c.SaveDC();
  c.SetWorldTransform(TXForm{1, 0, 0, 1, 5, 7});
  c.IntersectClipRect(Rect(0, 0, 100, 100));
  QImage image(2, 2, QImage::Format_RGB32);
  image.fill(Qt::red);
  c.DrawImage(Rect(20, 20, 40, 40), image);
  c.Font().SetName("DejaVu Sans");
  c.TextOut(5, 5, "x");
  c.RestoreDC(saved);
  c.RemoveClip();
}

}  // namespace

// Every record written must be in the table, at least as long as its MinSize, and listed as its
// name and size followed by its fields, with nothing marked past the end. The record types seen
// must match the written set exactly, with none missing and none extra.
TEST(RecordTable, EveryRecordTheRecorderWritesIsListedAndPlaysBack) {
  TMetafile mf = Record(300, 200, DrawEveryRecord);
  std::set<uint32_t> seen;
  for (const TEmfRecord& rec : EnumerateRecords(mf.Bytes())) {
    const TEmrInfo* info = FindEmrInfo(rec.Type);
    ASSERT_NE(info, nullptr) << "record type " << rec.Type << " is not in the table";
    SCOPED_TRACE(info->Name);
    seen.insert(rec.Type);
    EXPECT_GE(rec.Size, info->MinSize);
    // The listing names each field the record holds, read through the table.
    const std::string listed = DescribeRecord(rec);
    EXPECT_EQ(listed.rfind(std::string(info->Name) + " " + std::to_string(rec.Size), 0), 0u) << listed;
    for (const TEmrFieldInfo& f : info->Fields) {
      // Fields past MinSize may be missing from a shorter record, so only fixed fields that lie
      // wholly inside MinSize are required in the listing.
      if (!f.Array && f.Offset + EmrKindSize(f.Kind) <= info->MinSize) {
        EXPECT_NE(listed.find(std::string(" ") + f.Name + "="), std::string::npos) << f.Name << " in " << listed;
      }
    }
    EXPECT_EQ(listed.find("past the end"), std::string::npos) << listed;
  }
  const std::set<uint32_t> written = {
      EMR_HEADER, EMR_EOF, EMR_CREATEPEN, EMR_CREATEBRUSHINDIRECT, EMR_EXTCREATEFONTINDIRECTW, EMR_SELECTOBJECT,
      EMR_DELETEOBJECT, EMR_SETTEXTCOLOR, EMR_SETBKCOLOR, EMR_SETBKMODE, EMR_SETTEXTALIGN, EMR_MOVETOEX, EMR_LINETO,
      EMR_EXTTEXTOUTW, EMR_RECTANGLE, EMR_ELLIPSE, EMR_ROUNDRECT, EMR_POLYLINE16, EMR_POLYLINE, EMR_POLYGON16,
      EMR_POLYGON, EMR_STRETCHDIBITS, EMR_INTERSECTCLIPRECT, EMR_EXTSELECTCLIPRGN, EMR_SETWORLDTRANSFORM, EMR_SAVEDC,
      EMR_RESTOREDC};
  EXPECT_EQ(seen, written);

  // Played back through the table's fields, the device sees what was drawn.
  TLoggingCanvas direct, played;
  DrawEveryRecord(direct);
  Play(mf.Bytes(), played, Rect(0, 0, 300, 200));
  ASSERT_EQ(played.Ops.size(), direct.Ops.size());
  for (size_t i = 0; i < direct.Ops.size(); ++i) {
    const TLoggedOp &d = direct.Ops[i], &p = played.Ops[i];
    SCOPED_TRACE(d.Kind + " #" + std::to_string(i));
    // FillRect still plays as a rectangle one pixel wider and taller; the other ops must keep the
    // direct op's transform, which here includes the world transform set in DrawEveryRecord.
    if (d.Kind == "FillRect") {
      EXPECT_EQ(p.Args, (std::vector<int>{d.Args[0], d.Args[1], d.Args[2] + 1, d.Args[3] + 1}));
      continue;
    }
    EXPECT_EQ(p.Kind, d.Kind);
    EXPECT_EQ(p.Args, d.Args);
    EXPECT_EQ(p.Text, d.Text);
    EXPECT_TRUE(Near(p.XForm, d.XForm));
  }
}

// An 8 by 4 red picture is recorded with its encoded bytes, which must appear unchanged inside the
// metafile and paint red inside the destination 10 to 50 by 10 to 30 while the corner stays white.
// The red and green bounds leave room for JPEG's loss.
TEST(CodedBitmaps, JpegAndPngRecordsCarryTheirBytesAndUndecodableOnesAreDamage) {
  QImage red(8, 4, QImage::Format_RGB32);
  red.fill(Qt::red);
  // Encodes the red picture into memory in the given format.
  auto encode = [&](const char* format) {
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    red.save(&buf, format);
    return std::vector<uint8_t>(out.begin(), out.end());
  };
  // Records the picture once onto a 60 by 40 page; the canvas scope closes before the metafile is
  // returned.
  auto record = [&](TImageCoding coding, const std::vector<uint8_t>& bytes) {
    TMetafile mf;
    mf.SetWidth(60);
    mf.SetHeight(40);
    {
      TMetafileCanvas c(mf);
      c.DrawImage(Rect(10, 10, 50, 30), red, TCodedImage{coding, bytes.data(), bytes.size()});
    }
    return mf;
  };
  for (const char* format : {"PNG", "JPEG"}) {
    SCOPED_TRACE(format);
    const std::vector<uint8_t> bytes = encode(format);
    TMetafile mf = record(std::string(format) == "PNG" ? icPng : icJpeg, bytes);
    EXPECT_EQ(mf.Damage(), "");
    const std::string all(mf.Bytes().begin(), mf.Bytes().end());
    EXPECT_NE(all.find(std::string(bytes.begin(), bytes.end())), std::string::npos);
    QImage out(60, 40, QImage::Format_RGB32);
    out.fill(Qt::white);
    {
      QPainter p(&out);
      TQtCanvas qc(p);
      qc.StretchDraw(Rect(0, 0, 60, 40), mf);
    }
    EXPECT_GT(QColor(out.pixel(30, 20)).red(), 240);
    EXPECT_LT(QColor(out.pixel(30, 20)).green(), 20);
    EXPECT_EQ(QColor(out.pixel(5, 5)).green(), 255);  // outside the picture
  }
  // Bytes that are no picture of the kind the header says: damage, not a crash.
  const std::vector<uint8_t> junk{1, 2, 3, 4, 5, 6, 7};
  // Seven bytes that are no JPEG, and real JPEG bytes declared as PNG, must both be reported as
  // damage.
  EXPECT_NE(record(icJpeg, junk).Damage().find("bitmap is no JPEG picture"), std::string::npos);
  EXPECT_NE(record(icPng, encode("JPEG")).Damage().find("bitmap is no PNG picture"), std::string::npos);
}

// Our pages reset the clip after every text, mostly when there is none: the
// canvas must see a restore and save only when the clip really changes (a
// PDF canvas flushes its glyph run on each).
TEST(Player, SetsTheCanvasClipOnlyWhenItChanges) {
  // Counts the SaveDC calls the logging canvas receives while a recorded page is played.
  auto saves = [](void (*draw)(TCanvas&)) {
    TMetafile mf = Record(300, 200, draw);
    TLoggingCanvas c;
    Play(mf.Bytes(), c, Rect(0, 0, 300, 200));
    return std::count(c.Calls.begin(), c.Calls.end(), "SaveDC");
  };
  // No clip is ever set here, so every RemoveClip finds the clip already off and must not reach
  // the canvas.
  const auto resets = saves([](TCanvas& c) {
    for (int i = 0; i < 20; ++i) {
      c.TextOut(10, 10 * i, "row");
      c.RemoveClip();
      c.Rectangle(100, 10 * i, 150, 10 * i + 8);
    }
  });
  EXPECT_LE(resets, 1);  // the player's own save
  const auto clips = saves([](TCanvas& c) {
    for (int i = 0; i < 20; ++i) {
      c.IntersectClipRect(Rect(0, 10 * i, 50, 10 * i + 8));
      c.TextOut(10, 10 * i, "row");
      c.RemoveClip();
      c.Rectangle(100, 10 * i, 150, 10 * i + 8);
    }
  });
  // Twenty clips set and twenty taken off give at least 40 saves.
  EXPECT_GE(clips, 40);  // each clip set, and taken off again
}
