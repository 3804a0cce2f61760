// Every picture the EMF fuzzer keeps as a regression case, played onto a
// raster canvas and onto the PDF canvas in the plain build as well: each
// once crashed or took seconds (the fuzz runner's one-second limit is what
// catches a slow one again).
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cairo-pdf.h>
#include <cairo.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/graphics/pdfcanvas.h"
#include "platform/graphics/qtcanvas.h"
#include "platform/metafile/emfplayer.h"

namespace {

cairo_status_t Discard(void*, const unsigned char*, unsigned int) { return CAIRO_STATUS_SUCCESS; }

TEST(FuzzCorpus, EveryPicturePlaysOntoBothCanvasesQuickly) {
  const std::filesystem::path dir = std::filesystem::path(BREVIA_SOURCE_DIR) / "tests/fuzz/corpus/fuzz_emf";
  int played = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(e.path(), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    const TRect dest{0, 0, 200, 280};
    {
      QImage image(200, 280, QImage::Format_RGB32);
      image.fill(Qt::white);
      QPainter painter(&image);
      TQtCanvas canvas(painter);
      PlayEnhMetafile(bytes.data(), bytes.size(), canvas, dest);
    }
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(Discard, nullptr, 200, 280);
    cairo_t* cr = cairo_create(surface);
    {
      TCairoCanvas canvas(cr);
      PlayEnhMetafile(bytes.data(), bytes.size(), canvas, dest);
    }
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    ++played;
  }
  EXPECT_GT(played, 0);
}

}  // namespace
