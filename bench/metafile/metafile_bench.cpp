// What a long report costs in the picture layer: measuring 200 000 texts,
// recording them as 2 500 EMF pages, playing the pages onto PNG-sized images
// and into one PDF on cairo. Run by hand: bench_metafile [pages] [texts per page].
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <brevia/graphics/fonts.h>
#include "platform/graphics/pdfcanvas.h"
#include "platform/graphics/qtcanvas.h"
#include <brevia/metafile/metafile.h>

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Column 0 is "Row " and page * 1000 + row; the other columns are a number below 100000 with
// ".00". For example, page 1, row 2, column 3 gives (7919 + 62 + 3) % 100000 = 7984, so "7984.00".
std::string Cell(int page, int row, int col) {
  return col == 0 ? "Row " + std::to_string(page * 1000 + row) : std::to_string((page * 7919 + row * 31 + col) % 100000) + ".00";
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  int pages = argc > 1 ? std::atoi(argv[1]) : 2500;
  int perPage = argc > 2 ? std::atoi(argv[2]) : 80;
  // Each row holds four cells, so a count not divisible by four loses its remainder: 82 gives 20
  // rows, or 80 texts.
  int rows = perPage / 4;
  TFont font;
  font.SetName("Arial");
  font.SetHeight(-13);

  auto start = std::chrono::steady_clock::now();
  // The widths are summed into a checksum that is printed, so the measuring work has a visible
  // result.
  long width = 0;
  for (int p = 0; p < pages; ++p)
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < 4; ++c) width += MeasureText(font, Cell(p, r, c)).cx;
  std::printf("MeasureText: %d texts in %.3f s (checksum %ld)\n", pages * rows * 4, Seconds(start), width);

  start = std::chrono::steady_clock::now();
  std::vector<std::vector<uint8_t>> store;
  size_t bytes = 0;
  for (int p = 0; p < pages; ++p) {
    TMetafile mf;
    mf.SetWidth(794);
    mf.SetHeight(1123);
    {
      TMetafileCanvas c(mf);
      c.SetFont(font);
      c.SetBkMode(TRANSPARENT);
      for (int r = 0; r < rows; ++r) {
        for (int col = 0; col < 4; ++col) {
          // Column 0 is left-aligned at x 40, and columns 1 to 3 are right-aligned at x 350, 500
          // and 650. Each row's rule lies at y 78 + r * 20, just under its text at 60 + r * 20.
          c.SetTextAlign(col == 0 ? TA_LEFT : TA_RIGHT);
          c.TextOut(col == 0 ? 40 : 200 + col * 150, 60 + r * 20, Cell(p, r, col));
        }
        c.MoveTo(40, 78 + r * 20);
        c.LineTo(750, 78 + r * 20);
      }
    }
    bytes += mf.Bytes().size();
    // The recorded pages are kept so that the PDF and image passes time only playback.
    store.push_back(mf.Bytes());
  }
  std::printf("Record: %d pages in %.3f s, %.1f MB of EMF\n", pages, Seconds(start), bytes / 1e6);

  QTemporaryDir dir;
  std::string pdf = dir.filePath("bench.pdf").toStdString();
  start = std::chrono::steady_clock::now();
  {
    TPdfDocument doc(pdf, 794, 1123);
    for (int p = 0; p < pages; ++p) {
      // The constructor opens the first page, so a new page is added only from the second one on.
      if (p) doc.NewPage(794, 1123);
      TMetafile mf;
      mf.SetBytes(store[size_t(p)]);
      doc.Canvas().StretchDraw(Rect(0, 0, 794, 1123), mf);
    }
    doc.Finish();
  }
  // Opening at the end makes tellg give the PDF's size.
  std::ifstream f(pdf, std::ios::binary | std::ios::ate);
  std::printf("PDF (cairo): %d pages in %.3f s, %.1f MB\n", pages, Seconds(start), double(f.tellg()) / 1e6);

  // Only the first 100 pages, or fewer, are played onto images.
  int shown = std::min(pages, 100);
  start = std::chrono::steady_clock::now();
  QImage img(794, 1123, QImage::Format_RGB32);
  for (int p = 0; p < shown; ++p) {
    // The image is reused, so each page starts on a fresh white background.
    img.fill(Qt::white);
    QPainter painter(&img);
    TQtCanvas c(painter);
    TMetafile mf;
    mf.SetBytes(store[size_t(p)]);
    c.StretchDraw(Rect(0, 0, 794, 1123), mf);
  }
  std::printf("Play onto 96 ppi images: %d pages in %.3f s\n", shown, Seconds(start));
  return 0;
}
