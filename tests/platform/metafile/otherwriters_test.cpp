// Pictures other programs wrote (Inkscape and LibreOffice, from the drawings
// in tests/fixtures/emf, made by make-references.sh there), drawn by the
// player and compared with LibreOffice's own rendering of the same file.
//
// The metric: both pictures are cut to their ink (every pixel not near
// white), brought to one size, and shrunk by kShrink in each direction by
// averaging, which forgives antialiasing and a pixel of placement. Then
//   - the mean difference of the colour channels (0..255) over all pixels, and
//   - the overlap of the ink masks (intersection over union)
// must stay within the bounds each case states. A picture whose paths are
// outlined instead of filled, whose text piles up or stands upright when it
// should turn, or whose mapping stretches it, misses both by far.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/graphics/qtcanvas.h"
#include "platform/metafile/emfplayer.h"
#include "platform/metafile/emfrecords.h"

namespace {

constexpr int kShrink = 4;

std::string Fixture(const std::string& name) {
  return std::string(BREVIA_SOURCE_DIR) + "/tests/fixtures/emf/" + name;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

bool Ink(QRgb c) { return qRed(c) < 235 || qGreen(c) < 235 || qBlue(c) < 235; }

// The picture over white, cut to the box of its ink.
QImage CutToInk(const QImage& in) {
  QImage img(in.size(), QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter(&img).drawImage(0, 0, in);
  int l = img.width(), t = img.height(), r = -1, b = -1;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (Ink(img.pixel(x, y))) l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
  if (r < 0) return QImage();
  return img.copy(l, t, r - l + 1, b - t + 1);
}

QImage Shrink(const QImage& img) {
  const int w = std::max(1, img.width() / kShrink), h = std::max(1, img.height() / kShrink);
  QImage out(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int sr = 0, sg = 0, sb = 0;
      for (int dy = 0; dy < kShrink; ++dy)
        for (int dx = 0; dx < kShrink; ++dx) {
          const QRgb c = img.pixel(std::min(img.width() - 1, x * kShrink + dx), std::min(img.height() - 1, y * kShrink + dy));
          sr += qRed(c), sg += qGreen(c), sb += qBlue(c);
        }
      const int n = kShrink * kShrink;
      out.setPixel(x, y, qRgb(sr / n, sg / n, sb / n));
    }
  return out;
}

struct TScore {
  double MeanDiff = 255;
  double InkOverlap = 0;
};

TScore Compare(const QImage& ours, const QImage& reference) {
  const QImage ref = CutToInk(reference);
  QImage own = CutToInk(ours);
  if (ref.isNull() || own.isNull()) return {};
  own = own.scaled(ref.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  const QImage a = Shrink(own), b = Shrink(ref);
  double diff = 0;
  int both = 0, either = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      diff += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
      both += Ink(p) && Ink(q);
      either += Ink(p) || Ink(q);
    }
  TScore s;
  s.MeanDiff = diff / (3.0 * a.width() * a.height());
  s.InkOverlap = either ? double(both) / either : 1;
  return s;
}

// The picture as the player draws it at 96 ppi, its frame's size.
QImage Draw(const std::vector<uint8_t>& emf, std::string& damage) {
  const TEmfHeader h = ReadEmfHeader(emf.data(), emf.size());
  const int w = static_cast<int>(std::lround((h.Frame.Right - h.Frame.Left) * 96 / 2540.0));
  const int ht = static_cast<int>(std::lround((h.Frame.Bottom - h.Frame.Top) * 96 / 2540.0));
  QImage img(w, ht, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter painter(&img);
  {
    TQtCanvas canvas(painter);
    damage = PlayEnhMetafile(emf.data(), emf.size(), canvas, TRect{0, 0, w, ht});
  }
  return img;
}

struct TCase {
  const char* Name;
  double MaxMeanDiff;
  double MinInkOverlap;
};

class OtherWriters : public ::testing::TestWithParam<TCase> {};

TEST_P(OtherWriters, PictureLooksAsLibreOfficeDrawsIt) {
  const TCase& c = GetParam();
  const std::vector<uint8_t> emf = ReadFile(Fixture(std::string(c.Name) + ".emf"));
  ASSERT_FALSE(emf.empty()) << c.Name;
  QImage reference(QString::fromStdString(Fixture(std::string(c.Name) + ".png")));
  ASSERT_FALSE(reference.isNull()) << c.Name;
  std::string damage;
  const QImage ours = Draw(emf, damage);
  EXPECT_EQ(damage, "");
  // For a look at what differs: BREVIA_EMF_DUMP=folder keeps what the player drew.
  if (const char* dump = std::getenv("BREVIA_EMF_DUMP"))
    ours.save(QString::fromStdString(std::string(dump) + "/" + c.Name + ".png"));
  const TScore s = Compare(ours, reference);
  EXPECT_LE(s.MeanDiff, c.MaxMeanDiff) << c.Name;
  EXPECT_GE(s.InkOverlap, c.MinInkOverlap) << c.Name;
  std::printf("%-22s mean difference %5.2f, ink overlap %.3f\n", c.Name, s.MeanDiff, s.InkOverlap);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OtherWriters,
                         // Bounds a little beyond what the player reaches today (3.6/0.86,
                         // 3.1/0.94, 3.1/0.95, 2.0/0.98): the thin strokes and smoothed edges
                         // of Inkscape's chart overlap least.
                         ::testing::Values(TCase{"chart.inkscape", 6, 0.8}, TCase{"chart.lo", 6, 0.9},
                                           TCase{"shapes.inkscape", 6, 0.9}, TCase{"shapes.lo", 6, 0.9}),
                         [](const auto& info) {
                           std::string n = info.param.Name;
                           std::replace(n.begin(), n.end(), '.', '_');
                           return n;
                         });

}  // namespace
