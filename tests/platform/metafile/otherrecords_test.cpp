// Records other programs write and our recorder does not: paths, text
// placement, the free mapping modes, arcs, gradients, mix modes, EMF+
// comments. Built by hand, record by record, and drawn on a real raster
// where what counts is what the page shows.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/graphics/qtcanvas.h"
#include "platform/metafile/emfplayer.h"
#include <brevia/metafile/metafile.h>
#include "tests/platform/graphics/logging_canvas.h"
#include "tests/platform/metafile/emf_builder.h"

namespace {

uint32_t U(int v) { return static_cast<uint32_t>(v); }
uint32_t F(float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  return u;
}

// A polyline-family payload (bounds, count, 32-bit points).
std::vector<uint8_t> Poly(std::initializer_list<int> xy) {
  std::vector<uint8_t> p;
  for (int i = 0; i < 4; ++i) PutI32(p, 0);
  PutU32(p, static_cast<uint32_t>(xy.size() / 2));
  for (int v : xy) PutI32(p, v);
  return p;
}

// A text payload with the writer's own spacing (Dx) for every character.
std::vector<uint8_t> SpacedText(int x, int y, const std::u16string& text, int dx) {
  std::vector<uint8_t> p = TextPayload(x, y, text);
  const uint32_t offDx = static_cast<uint32_t>(8 + p.size());
  SetU32(p, 72 - 8, offDx);
  for (size_t i = 0; i < text.size(); ++i) PutI32(p, dx);
  return p;
}

struct TPicture100 {
  QImage Image;
  std::string Damage;
};
TPicture100 Raster(const std::vector<uint8_t>& pic, int w = 100, int h = 100) {
  TPicture100 out{QImage(w, h, QImage::Format_RGB32), ""};
  out.Image.fill(Qt::white);
  QPainter painter(&out.Image);
  {
    TQtCanvas canvas(painter);
    out.Damage = PlayEnhMetafile(pic.data(), pic.size(), canvas, TRect{0, 0, w, h});
  }
  return out;
}

bool IsColor(const QImage& img, int x, int y, QRgb c) {
  const QRgb p = img.pixel(x, y);
  return std::abs(qRed(p) - qRed(c)) < 40 && std::abs(qGreen(p) - qGreen(c)) < 40 && std::abs(qBlue(p) - qBlue(c)) < 40;
}
const QRgb kRed = qRgb(255, 0, 0), kWhite = qRgb(255, 255, 255), kBlack = qRgb(0, 0, 0), kBlue = qRgb(0, 0, 255);

// A red brush and no pen, then `body`.
TEmfBuilder RedFill(int w = 100, int h = 100) {
  TEmfBuilder b(w, h);
  b.Add(EMR_CREATEBRUSHINDIRECT, {1, 0, 0x0000FF, 0})
      .Add(EMR_SELECTOBJECT, {1})
      .Add(EMR_SELECTOBJECT, {kEmfStockObject | NULL_PEN});
  return b;
}

TEmfBuilder& Square(TEmfBuilder& b, int l, int t, int r, int bottom) {
  return b.Add(EMR_MOVETOEX, {U(l), U(t)})
      .Add(EMR_LINETO, {U(r), U(t)})
      .Add(EMR_LINETO, {U(r), U(bottom)})
      .Add(EMR_LINETO, {U(l), U(bottom)})
      .Add(EMR_CLOSEFIGURE, {});
}

// ------------------------------------------------------------------ fuzz

TEST(OtherRecords, TextWhoseReferenceMapsBeyondAnyIntIsRefused) {
  // Found by the fuzzer: the reference point, mapped with the y axis turned
  // up, came to 9.4e9 and was made an int.
  for (float scale : {1e5f, -1e5f}) {
    std::vector<uint8_t> pic = TEmfBuilder(100, 100)
                                   .Add(EMR_SETWORLDTRANSFORM, {F(scale), 0, 0, F(-1e5f), 0, 0})
                                   .AddRaw(EMR_EXTTEXTOUTW, TextPayload(94000, 94000, u"far"))
                                   .AddRaw(EMR_EXTTEXTOUTW, SpacedText(94000, 10, u"far", 8))
                                   .Finish();
    TLoggingCanvas c;
    const std::string damage = PlayEnhMetafile(pic.data(), pic.size(), c, TRect{0, 0, 100, 100});
    EXPECT_NE(damage.find("coordinates out of range"), std::string::npos) << damage;
    EXPECT_TRUE(c.OfKind("TextOut").empty());
  }
  EXPECT_EQ(ClampToInt(9.4e9), 1 << 30);
  EXPECT_EQ(ClampToInt(-9.4e9), -(1 << 30));
  EXPECT_EQ(ClampToInt(std::nan("")), 0);
  EXPECT_EQ(ClampToInt(-2.5), -3);
}

// ------------------------------------------------------------------ paths

TEST(OtherRecords, PathsAreFilledStrokedOrDropped) {
  struct TCase {
    uint32_t Draw;
    bool Abort;
    QRgb Inside, Edge;
  } cases[] = {
      {EMR_FILLPATH, false, kRed, kRed},
      {EMR_STROKEPATH, false, kWhite, kBlack},
      {EMR_STROKEANDFILLPATH, false, kRed, kBlack},
      {EMR_FILLPATH, true, kWhite, kWhite},
  };
  for (const TCase& c : cases) {
    TEmfBuilder b(100, 100);
    b.Add(EMR_CREATEBRUSHINDIRECT, {1, 0, 0x0000FF, 0})
        .Add(EMR_SELECTOBJECT, {1})
        .Add(EMR_CREATEPEN, {2, 0, 6, 0, 0})
        .Add(EMR_SELECTOBJECT, {2})
        .Add(EMR_BEGINPATH, {});
    Square(b, 10, 10, 90, 90).Add(EMR_ENDPATH, {});
    if (c.Abort) b.Add(EMR_ABORTPATH, {});
    b.Add(c.Draw, {0, 0, 100, 100});
    const TPicture100 p = Raster(b.Finish());
    EXPECT_EQ(p.Damage, "");
    EXPECT_TRUE(IsColor(p.Image, 50, 50, c.Inside)) << c.Draw;
    EXPECT_TRUE(IsColor(p.Image, 10, 50, c.Edge)) << c.Draw;
    // Nothing of the figures was drawn while they were collected.
    EXPECT_TRUE(IsColor(p.Image, 50, 95, kWhite));
  }
}

TEST(OtherRecords, FillModesDecideWhereOverlapsFill) {
  // A pentagram: its centre is inside twice.
  const auto star = Poly({50, 5, 78, 90, 5, 37, 95, 37, 22, 90});
  for (uint32_t mode : {1u, 2u}) {
    for (bool inPath : {false, true}) {
      TEmfBuilder b = RedFill();
      b.Add(EMR_SETPOLYFILLMODE, {mode});
      if (inPath) b.Add(EMR_BEGINPATH, {});
      b.AddRaw(EMR_POLYGON, star);
      if (inPath) b.Add(EMR_ENDPATH, {}).Add(EMR_FILLPATH, {0, 0, 100, 100});
      const TPicture100 p = Raster(b.Finish());
      EXPECT_TRUE(IsColor(p.Image, 50, 50, mode == 2 ? kRed : kWhite)) << mode << inPath;
      EXPECT_TRUE(IsColor(p.Image, 50, 15, kRed));
    }
  }
  // Polygons of one record make one shape: the inner one is a hole.
  std::vector<uint8_t> pp;
  for (int v : {0, 0, 0, 0, 2, 8, 4, 4}) PutI32(pp, v);
  for (int v : {10, 10, 90, 10, 90, 90, 10, 90, 30, 30, 70, 30, 70, 70, 30, 70}) PutI32(pp, v);
  const TPicture100 p = Raster(RedFill().AddRaw(EMR_POLYPOLYGON, pp).Finish());
  EXPECT_TRUE(IsColor(p.Image, 50, 50, kWhite));
  EXPECT_TRUE(IsColor(p.Image, 20, 50, kRed));
}

TEST(OtherRecords, ClipPathsExclusionsAndOffsets) {
  // Clip to a triangle's path, then fill everything.
  TEmfBuilder tri = RedFill();
  tri.Add(EMR_BEGINPATH, {}).AddRaw(EMR_POLYGON, Poly({0, 0, 100, 0, 0, 100})).Add(EMR_ENDPATH, {});
  tri.Add(EMR_SELECTCLIPPATH, {5}).Add(EMR_RECTANGLE, {0, 0, 101, 101});
  TPicture100 p = Raster(tri.Finish());
  EXPECT_EQ(p.Damage, "");
  EXPECT_TRUE(IsColor(p.Image, 20, 20, kRed));
  EXPECT_TRUE(IsColor(p.Image, 80, 80, kWhite));

  // Everything but a rectangle.
  p = Raster(RedFill().Add(EMR_EXCLUDECLIPRECT, {40, 40, 60, 60}).Add(EMR_RECTANGLE, {0, 0, 101, 101}).Finish());
  EXPECT_TRUE(IsColor(p.Image, 50, 50, kWhite));
  EXPECT_TRUE(IsColor(p.Image, 20, 20, kRed));
  EXPECT_TRUE(IsColor(p.Image, 80, 80, kRed));

  // A clip moved by a logical offset (here in a mapping of two pixels a unit).
  p = Raster(RedFill()
                 .Add(EMR_SETMAPMODE, {8})
                 .Add(EMR_SETWINDOWEXTEX, {50, 50})
                 .Add(EMR_SETVIEWPORTEXTEX, {100, 100})
                 .Add(EMR_INTERSECTCLIPRECT, {0, 0, 10, 10})
                 .Add(EMR_OFFSETCLIPRGN, {20, 20})
                 .Add(EMR_RECTANGLE, {0, 0, 51, 51})
                 .Finish());
  EXPECT_TRUE(IsColor(p.Image, 10, 10, kWhite));
  EXPECT_TRUE(IsColor(p.Image, 50, 50, kRed));
  EXPECT_TRUE(IsColor(p.Image, 70, 70, kWhite));
}

TEST(OtherRecords, PathsGoThroughTheRecorderAndPlayBack) {
  // A picture in a report is recorded into the page: its paths must survive that.
  TEmfBuilder b = RedFill();
  b.Add(EMR_SETPOLYFILLMODE, {2}).Add(EMR_BEGINPATH, {});
  Square(b, 10, 10, 90, 90);
  b.Add(EMR_ENDPATH, {}).Add(EMR_SELECTCLIPPATH, {5}).Add(EMR_BEGINPATH, {});
  Square(b, 0, 0, 50, 100);
  b.Add(EMR_ENDPATH, {}).Add(EMR_FILLPATH, {0, 0, 100, 100});
  const std::vector<uint8_t> pic = b.Finish();
  TMetafile page;
  page.SetWidth(100);
  page.SetHeight(100);
  {
    TMetafileCanvas rec(page);
    EXPECT_EQ(PlayEnhMetafile(pic.data(), pic.size(), rec, TRect{0, 0, 100, 100}), "");
  }
  const TPicture100 direct = Raster(pic), replayed = Raster(page.Bytes());
  EXPECT_EQ(replayed.Damage, "");
  for (auto [x, y] : {std::pair{30, 50}, std::pair{5, 50}, std::pair{70, 50}})
    EXPECT_EQ(direct.Image.pixel(x, y), replayed.Image.pixel(x, y)) << x << "," << y;
  EXPECT_TRUE(IsColor(replayed.Image, 30, 50, kRed));
  EXPECT_TRUE(IsColor(replayed.Image, 5, 50, kWhite));  // clipped away
  EXPECT_TRUE(IsColor(replayed.Image, 70, 50, kWhite));  // outside the filled path
}

// ------------------------------------------------------------------ text

TEST(OtherRecords, TextIsPlacedByItsAlignmentAndTheWritersSpacing) {
  // Axis labels centred and right-aligned on their points, spaced by the writer
  // (25 a character: wider than any font here would set them).
  std::vector<uint8_t> pic = TEmfBuilder(400, 400)
                                 .Add(EMR_SETTEXTALIGN, {TA_CENTER | TA_BASELINE})
                                 .AddRaw(EMR_EXTTEXTOUTW, SpacedText(100, 50, u"Jan", 25))
                                 .AddRaw(EMR_EXTTEXTOUTW, SpacedText(200, 50, u"Feb", 25))
                                 .Add(EMR_SETTEXTALIGN, {TA_RIGHT})
                                 .AddRaw(EMR_EXTTEXTOUTW, SpacedText(300, 80, u"1000", 25))
                                 // Each run goes on from where the last one ended.
                                 .Add(EMR_SETTEXTALIGN, {TA_UPDATECP})
                                 .Add(EMR_MOVETOEX, {10, 200})
                                 .AddRaw(EMR_EXTTEXTOUTW, SpacedText(0, 0, u"ab", 25))
                                 .AddRaw(EMR_EXTTEXTOUTW, SpacedText(0, 0, u"cde", 25))
                                 .Finish();
  TLoggingCanvas c;
  EXPECT_EQ(PlayEnhMetafile(pic.data(), pic.size(), c, TRect{0, 0, 400, 400}), "");
  const auto texts = c.OfKind("TextOut");
  ASSERT_EQ(texts.size(), 5u);
  auto left = [](const TLoggedOp* op) { return op->XForm.MapX(op->Args[0], op->Args[1]); };
  EXPECT_NEAR(left(texts[0]), 62.5, 0.01);
  EXPECT_NEAR(left(texts[1]), 162.5, 0.01);
  EXPECT_EQ(texts[0]->Align, TA_BASELINE);
  EXPECT_NEAR(left(texts[2]), 200, 0.01);
  EXPECT_NEAR(left(texts[3]), 10, 0.01);
  EXPECT_NEAR(left(texts[4]), 60, 0.01);
  EXPECT_EQ(texts[4]->Align & TA_UPDATECP, 0u);
}

TEST(OtherRecords, EscapementTurnsTextAboutItsReferencePoint) {
  std::vector<uint8_t> font(96, 0);
  for (uint32_t i = 0; i < 96; i += 4) SetU32(font, i, 0);
  SetU32(font, 0, 1);                 // ihFont
  SetU32(font, 4, U(-20));            // lfHeight
  SetU32(font, 12, 900);              // lfEscapement: a quarter turn
  SetU32(font, 20, 400);              // lfWeight
  const char16_t face[] = u"DejaVu Sans";
  for (size_t i = 0; face[i]; ++i) font[32 + 2 * i] = static_cast<uint8_t>(face[i]);
  for (int yUp : {0, 1}) {
    TEmfBuilder b(200, 200);
    if (yUp) b.Add(EMR_SETMAPMODE, {8}).Add(EMR_SETWINDOWEXTEX, {200, 200}).Add(EMR_SETVIEWPORTEXTEX, {200, U(-200)})
                 .Add(EMR_SETVIEWPORTORGEX, {0, 200});
    b.AddRaw(EMR_EXTCREATEFONTINDIRECTW, font).Add(EMR_SELECTOBJECT, {1});
    b.AddRaw(EMR_EXTTEXTOUTW, TextPayload(50, yUp ? 50 : 150, u"Sales"));
    std::vector<uint8_t> pic = b.Finish();
    TLoggingCanvas c;
    EXPECT_EQ(PlayEnhMetafile(pic.data(), pic.size(), c, TRect{0, 0, 200, 200}), "");
    const auto texts = c.OfKind("TextOut");
    ASSERT_EQ(texts.size(), 1u);
    const TXForm& x = texts[0]->XForm;
    // The baseline runs up the page, the reference point stays where it was.
    EXPECT_NEAR(x.eM11, 0, 1e-9);
    EXPECT_NEAR(x.eM12, -1, 1e-9);
    EXPECT_NEAR(x.eM21, 1, 1e-9);
    EXPECT_NEAR(x.MapX(texts[0]->Args[0], texts[0]->Args[1]), 50, 1e-6);
    EXPECT_NEAR(x.MapY(texts[0]->Args[0], texts[0]->Args[1]), 150, 1e-6);
  }
  // On a raster the word stands upright: taller than wide.
  TEmfBuilder b(200, 200);
  b.AddRaw(EMR_EXTCREATEFONTINDIRECTW, font).Add(EMR_SELECTOBJECT, {1}).Add(EMR_SETBKMODE, {1});
  b.AddRaw(EMR_EXTTEXTOUTW, TextPayload(100, 150, u"Sales"));
  const TPicture100 p = Raster(b.Finish(), 200, 200);
  int l = 200, t = 200, r = -1, bottom = -1;
  for (int y = 0; y < 200; ++y)
    for (int xx = 0; xx < 200; ++xx)
      if (qGray(p.Image.pixel(xx, y)) < 128) l = std::min(l, xx), t = std::min(t, y), r = std::max(r, xx), bottom = std::max(bottom, y);
  ASSERT_GE(r, 0);
  EXPECT_GT(bottom - t, 2 * (r - l));
  EXPECT_LE(bottom, 152);  // it rises from the reference point
}

TEST(OtherRecords, SmallTextOutDrawsItsText) {
  std::vector<uint8_t> p;
  for (int v : {20, 30, 3, 0x100 | 0x200, 1}) PutI32(p, v);  // no box, one byte a character
  PutF32(p, 0), PutF32(p, 0);
  for (char ch : std::string("abc")) p.push_back(static_cast<uint8_t>(ch));
  std::vector<uint8_t> pic = TEmfBuilder(100, 100).AddRaw(EMR_SMALLTEXTOUT, p).Finish();
  TLoggingCanvas c;
  EXPECT_EQ(PlayEnhMetafile(pic.data(), pic.size(), c, TRect{0, 0, 100, 100}), "");
  ASSERT_EQ(c.OfKind("TextOut").size(), 1u);
  EXPECT_EQ(c.OfKind("TextOut")[0]->Text, "abc");
}

// ------------------------------------------------------------------ mapping

TEST(OtherRecords, IsotropicExtentsSetSeveralTimesKeepCirclesRound) {
  struct TCase {
    const char* Name;
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> Records;
    double Sx, Sy;
  } cases[] = {
      // The viewport shrinks to the window's aspect when set, and stays so.
      {"isotropic", {{EMR_SETMAPMODE, {7}}, {EMR_SETWINDOWEXTEX, {100, 100}}, {EMR_SETVIEWPORTEXTEX, {200, 100}},
                     {EMR_SETWINDOWEXTEX, {100, 50}}}, 1, 1},
      {"isotropic, y up", {{EMR_SETMAPMODE, {7}}, {EMR_SETWINDOWEXTEX, {1000, 1000}},
                           {EMR_SETVIEWPORTEXTEX, {200, U(-400)}}}, 0.2, -0.2},
      {"anisotropic", {{EMR_SETMAPMODE, {8}}, {EMR_SETWINDOWEXTEX, {100, 100}}, {EMR_SETVIEWPORTEXTEX, {200, 100}},
                       {EMR_SETWINDOWEXTEX, {100, 50}}}, 2, 2},
      // The fixed modes take no extents.
      {"text", {{EMR_SETWINDOWEXTEX, {10, 10}}, {EMR_SETVIEWPORTEXTEX, {200, 100}}}, 1, 1},
      // Back to anisotropic from a fixed mode keeps that mode's scale.
      {"lometric, then anisotropic", {{EMR_SETMAPMODE, {2}}, {EMR_SETMAPMODE, {8}}}, 96 / 254.0, -96 / 254.0},
  };
  for (const TCase& c : cases) {
    TEmfBuilder b(400, 400);
    for (const auto& [type, words] : c.Records) {
      std::vector<uint8_t> payload;
      for (uint32_t w : words) PutU32(payload, w);
      b.AddRaw(type, payload);
    }
    b.Add(EMR_ELLIPSE, {0, 0, 100, 100});
    std::vector<uint8_t> pic = b.Finish();
    TLoggingCanvas log;
    EXPECT_EQ(PlayEnhMetafile(pic.data(), pic.size(), log, TRect{0, 0, 400, 400}), "") << c.Name;
    ASSERT_EQ(log.OfKind("Ellipse").size(), 1u) << c.Name;
    const TXForm& x = log.OfKind("Ellipse")[0]->XForm;
    EXPECT_NEAR(x.eM11, c.Sx, 1e-3) << c.Name;
    EXPECT_NEAR(x.eM22, c.Sy, 1e-3) << c.Name;
  }
}

// ------------------------------------------------------------------ shapes

TEST(OtherRecords, ArcsChordsAndPiesFollowTheArcDirection) {
  // A quarter from the right (0 degrees) to the top, anticlockwise by default.
  for (bool clockwise : {false, true}) {
    TEmfBuilder b = RedFill();
    if (clockwise) b.Add(EMR_SETARCDIRECTION, {2});
    b.Add(EMR_PIE, {10, 10, 90, 90, 90, 50, 50, 10});
    const TPicture100 p = Raster(b.Finish());
    EXPECT_EQ(p.Damage, "");
    EXPECT_TRUE(IsColor(p.Image, 70, 30, clockwise ? kWhite : kRed)) << clockwise;
    EXPECT_TRUE(IsColor(p.Image, 30, 70, clockwise ? kRed : kWhite)) << clockwise;
  }
  // A chord closes the arc with a straight line; an arc is only the curve;
  // ARCTO draws a line from the current position first and ends at the arc's end.
  TPicture100 p = Raster(RedFill().Add(EMR_CHORD, {10, 10, 90, 90, 90, 50, 10, 50}).Finish());
  EXPECT_TRUE(IsColor(p.Image, 50, 30, kRed));
  EXPECT_TRUE(IsColor(p.Image, 50, 70, kWhite));
  p = Raster(TEmfBuilder(100, 100)
                 .Add(EMR_MOVETOEX, {0, 0})
                 .Add(EMR_ARCTO, {10, 10, 90, 90, 90, 50, 10, 50})
                 .Add(EMR_LINETO, {0, 100})
                 .Add(EMR_ARC, {10, 10, 90, 90, 10, 50, 90, 50})
                 .Finish());
  EXPECT_EQ(p.Damage, "");
  // Thin lines on pixel edges shade the two pixels beside them.
  auto dark = [&](int x, int y) { return qGray(p.Image.pixel(x, y)) < 170 || qGray(p.Image.pixel(x, y - 1)) < 170; };
  EXPECT_TRUE(dark(50, 10));   // the upper half of the arc
  EXPECT_TRUE(dark(50, 90));   // the lower half
  EXPECT_FALSE(dark(45, 45));
  EXPECT_TRUE(dark(5, 75) || dark(4, 75));  // from the arc's end (10,50) down to (0,100)
}

TEST(OtherRecords, TheToFormsMoveTheCurrentPositionInTheirOwnPointSize) {
  // Each ends at (60,70); the short forms hold 16-bit points, so reading
  // them at the wrong size lands elsewhere. Inside a path the same holds.
  auto payload = [](bool small, std::initializer_list<int> xy) {
    std::vector<uint8_t> p;
    for (int i = 0; i < 4; ++i) PutI32(p, 0);
    PutU32(p, static_cast<uint32_t>(xy.size() / 2));
    for (int v : xy) small ? PutU16(p, static_cast<uint16_t>(v)) : PutI32(p, v);
    return p;
  };
  const struct {
    uint32_t Type;
    bool Small;
    std::initializer_list<int> Points;
  } cases[] = {
      {EMR_POLYLINETO, false, {20, 30, 60, 70}},
      {EMR_POLYLINETO16, true, {20, 30, 60, 70}},
      {EMR_POLYBEZIERTO, false, {10, 10, 50, 20, 60, 70}},
      {EMR_POLYBEZIERTO16, true, {10, 10, 50, 20, 60, 70}},
  };
  for (const auto& c : cases) {
    for (bool inPath : {false, true}) {
      SCOPED_TRACE(EmrName(c.Type) + (inPath ? " in a path" : ""));
      TEmfBuilder b(100, 100);
      b.Add(EMR_MOVETOEX, {5, 5});
      if (inPath) b.Add(EMR_BEGINPATH, {});
      b.AddRaw(c.Type, payload(c.Small, c.Points));
      if (inPath) b.Add(EMR_ENDPATH, {}).Add(EMR_STROKEPATH, {0, 0, 100, 100});
      const std::vector<uint8_t> pic = b.Add(EMR_LINETO, {90, 90}).Finish();
      TLoggingCanvas canvas;
      EXPECT_EQ(PlayEnhMetafile(pic.data(), pic.size(), canvas, TRect{0, 0, 100, 100}), "");
      const auto lines = canvas.OfKind("LineTo");
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0]->Args, (std::vector<int>{60, 70, 90, 90}));
    }
  }
}

TEST(OtherRecords, GradientsPixelsAndMixModes) {
  std::vector<uint8_t> g;
  for (int v : {0, 0, 100, 100, 2, 1, 0}) PutI32(g, v);  // bounds, 2 vertices, 1 rectangle, across
  for (int v : {0, 0}) PutI32(g, v);
  for (int c : {0xFF00, 0, 0, 0}) PutU16(g, static_cast<uint16_t>(c));
  for (int v : {100, 100}) PutI32(g, v);
  for (int c : {0, 0, 0xFF00, 0}) PutU16(g, static_cast<uint16_t>(c));
  for (int v : {0, 1}) PutU32(g, U(v));
  TPicture100 p = Raster(TEmfBuilder(100, 100).AddRaw(EMR_GRADIENTFILL, g).Add(EMR_SETPIXELV, {5, 95, 0x00FF00}).Finish());
  EXPECT_EQ(p.Damage, "");
  EXPECT_TRUE(IsColor(p.Image, 2, 50, kRed));
  EXPECT_TRUE(IsColor(p.Image, 97, 50, kBlue));
  EXPECT_TRUE(IsColor(p.Image, 50, 50, qRgb(128, 0, 128)));
  EXPECT_TRUE(IsColor(p.Image, 5, 95, qRgb(0, 255, 0)));

  // Triangles: each corner keeps its colour.
  std::vector<uint8_t> tri;
  for (int v : {0, 0, 100, 100, 3, 1, 2}) PutI32(tri, v);
  for (auto [x, y, r, gg, b] : {std::tuple{0, 0, 0xFF00, 0, 0}, std::tuple{100, 0, 0, 0xFF00, 0},
                                 std::tuple{0, 100, 0, 0, 0xFF00}}) {
    PutI32(tri, x), PutI32(tri, y);
    for (int c : {r, gg, b, 0}) PutU16(tri, static_cast<uint16_t>(c));
  }
  for (int v : {0, 1, 2}) PutU32(tri, U(v));
  p = Raster(TEmfBuilder(100, 100).AddRaw(EMR_GRADIENTFILL, tri).Finish());
  EXPECT_EQ(p.Damage, "");
  EXPECT_TRUE(IsColor(p.Image, 3, 3, kRed));
  EXPECT_TRUE(IsColor(p.Image, 92, 3, qRgb(0, 255, 0)));
  EXPECT_TRUE(IsColor(p.Image, 3, 92, kBlue));
  EXPECT_TRUE(IsColor(p.Image, 80, 80, kWhite));

  struct TMix {
    uint32_t Rop;
    QRgb Shows;
  } mixes[] = {{13, kRed}, {11, kWhite}, {1, kBlack}, {16, kWhite}};
  for (const TMix& m : mixes) {
    // White paper: a white mix shows against a black background.
    TEmfBuilder b(100, 100);
    b.Add(EMR_SELECTOBJECT, {kEmfStockObject | BLACK_BRUSH}).Add(EMR_RECTANGLE, {0, 0, 101, 101});
    b.Add(EMR_CREATEBRUSHINDIRECT, {1, 0, 0x0000FF, 0}).Add(EMR_SELECTOBJECT, {1});
    b.Add(EMR_SETROP2, {m.Rop}).Add(EMR_RECTANGLE, {20, 20, 80, 80});
    const TPicture100 mp = Raster(b.Finish());
    EXPECT_TRUE(IsColor(mp.Image, 50, 50, m.Rop == 11 ? kBlack : m.Shows)) << m.Rop;
  }
}

TEST(OtherRecords, RightToLeftLayoutMirrorsThePicture) {
  TEmfBuilder b = RedFill();
  b.Add(EMR_SETLAYOUT, {1}).Add(EMR_RECTANGLE, {0, 0, 30, 100});
  const TPicture100 p = Raster(b.Finish());
  EXPECT_EQ(p.Damage, "");
  EXPECT_TRUE(IsColor(p.Image, 85, 50, kRed));
  EXPECT_TRUE(IsColor(p.Image, 15, 50, kWhite));
}

TEST(OtherRecords, RecordsThatChangeNothingVisibleLeaveThePictureAlone) {
  std::vector<uint8_t> palette;
  for (uint32_t v : {2u, 0x0300u | (1u << 16), 0x00FF0000u}) PutU32(palette, v);
  TEmfBuilder quiet = RedFill();
  quiet.AddRaw(EMR_CREATEPALETTE, palette)
      .Add(EMR_SELECTPALETTE, {2})
      .Add(EMR_REALIZEPALETTE, {})
      .Add(EMR_SETPALETTEENTRIES, {2, 0, 0})
      .Add(EMR_RESIZEPALETTE, {2, 4})
      .Add(EMR_SETSTRETCHBLTMODE, {4})
      .Add(EMR_SETBRUSHORGEX, {3, 3})
      .Add(EMR_SETMITERLIMIT, {4})
      .Add(EMR_SETLAYOUT, {0})
      .Add(EMR_SELECTOBJECT, {2})  // the palette's slot: nothing a device selects
      .Add(EMR_RECTANGLE, {10, 10, 90, 90});
  const TPicture100 a = Raster(quiet.Finish()), b = Raster(RedFill().Add(EMR_RECTANGLE, {10, 10, 90, 90}).Finish());
  EXPECT_EQ(a.Damage, "");
  EXPECT_EQ(a.Image, b.Image);
}

TEST(OtherRecords, PictureOfEmfPlusRecordsOnlySaysSo) {
  for (uint16_t flags : {uint16_t(0), uint16_t(1)}) {
    std::vector<uint8_t> c;
    PutU32(c, 32);           // cbData
    PutU32(c, 0x2B464D45);   // "EMF+"
    PutU16(c, 0x4001);       // EmfPlusHeader
    PutU16(c, flags);        // 1: dual, EMF records follow
    for (uint32_t v : {28u, 16u, 0xDBC01002u, 0u, 96u, 96u}) PutU32(c, v);
    const std::vector<uint8_t> pic = RedFill().AddRaw(EMR_GDICOMMENT, c).Add(EMR_RECTANGLE, {10, 10, 90, 90}).Finish();
    const TPicture100 p = Raster(pic);
    if (flags) {
      EXPECT_EQ(p.Damage, "");
      EXPECT_TRUE(IsColor(p.Image, 50, 50, kRed));
    } else {
      EXPECT_NE(p.Damage.find("EMF+ records only"), std::string::npos) << p.Damage;
    }
  }
}

TEST(OtherRecords, TheFuzzersSeedOfEveryNewRecordPlaysWhole) {
  // The seed (tests/fuzz/corpus/fuzz_emf/other-records.emf) holds each record above at least once.
  std::ifstream in(std::string(BREVIA_SOURCE_DIR) + "/tests/fuzz/corpus/fuzz_emf/other-records.emf", std::ios::binary);
  const std::vector<uint8_t> pic((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(pic.empty());
  const TPicture100 p = Raster(pic, 200, 200);
  EXPECT_EQ(p.Damage, "");
}

}  // namespace
