#pragma once
// The same drawing on the Qt canvas and in a PDF (read back with poppler's
// pdftoppm), as pictures at one pixel a canvas pixel, for tests that compare
// what the back ends make of one state.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>

#include <brevia/graphics/graphics.h>
#include "platform/graphics/pdfcanvas.h"
#include "platform/graphics/qtcanvas.h"

namespace backends {

constexpr int kWidth = 300, kHeight = 80;

// The picture `draw` makes on a back end; null when the PDF cannot be read back.
using TBackEnd = std::function<QImage(const std::function<void(TCanvas&)>& draw)>;

inline QImage OnQt(const std::function<void(TCanvas&)>& draw) {
  QImage img(kWidth, kHeight, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  {
    TQtCanvas c(p);
    draw(c);
  }
  return img;
}

inline QImage OnPdf(const std::function<void(TCanvas&)>& draw) {
  const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
  if (pdftoppm.isEmpty()) return QImage();
  QTemporaryDir dir;
  const QString file = dir.filePath("state.pdf");
  {
    TPdfDocument doc(file.toStdString(), kWidth, kHeight);
    draw(doc.Canvas());
    doc.Finish();
  }
  if (QProcess::execute(pdftoppm, {"-r", "96", "-png", file, dir.filePath("p")}) != 0) return QImage();
  return QImage(dir.filePath("p-1.png")).convertToFormat(QImage::Format_RGB32);
}

// Dark ink (red or not), and yellow, in the rows from `top` down.
struct TInk {
  int MinX = kWidth, MinY = kHeight, MaxX = -1, Red = 0, Yellow = 0, Dark = 0;
};
inline TInk InkBelow(const QImage& img, int top) {
  TInk ink;
  for (int y = top; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QRgb px = img.pixel(x, y);
      if (qRed(px) > 200 && qGreen(px) > 200 && qBlue(px) < 100) ++ink.Yellow;
      if (qGray(px) >= 128) continue;
      ink.MinX = std::min(ink.MinX, x), ink.MinY = std::min(ink.MinY, y), ink.MaxX = std::max(ink.MaxX, x);
      (qRed(px) > 150 ? ink.Red : ink.Dark)++;
    }
  return ink;
}

// Both back ends, for a parameterised test; the name is the test's suffix.
struct TNamedBackEnd {
  const char* Name;
  TBackEnd Draw;
  friend void PrintTo(const TNamedBackEnd& b, std::ostream* os) { *os << b.Name; }
};
inline auto BackEnds() { return testing::Values(TNamedBackEnd{"Qt", OnQt}, TNamedBackEnd{"Pdf", OnPdf}); }
inline std::string BackEndName(const testing::TestParamInfo<TNamedBackEnd>& info) { return info.param.Name; }

}  // namespace backends
