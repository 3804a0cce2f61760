// The EMF player on its own, onto a raster canvas and onto the PDF canvas.
#include <QImage>
#include <QPainter>
#include <cairo-pdf.h>
#include <cairo.h>

#include "platform/graphics/pdfcanvas.h"
#include "platform/graphics/qtcanvas.h"
#include "platform/metafile/emfplayer.h"
#include "tests/fuzz/fuzz_support.h"

namespace {
cairo_status_t Discard(void*, const unsigned char*, unsigned int) { return CAIRO_STATUS_SUCCESS; }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzInitQt();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TRect dest{0, 0, 200, 280};
  {
    QImage image(200, 280, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    TQtCanvas canvas(painter);
    PlayEnhMetafile(data, size, canvas, dest);
  }
  {
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(Discard, nullptr, 200, 280);
    cairo_t* cr = cairo_create(surface);
    {
      TCairoCanvas canvas(cr);
      PlayEnhMetafile(data, size, canvas, dest);
    }
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
  }
  return 0;
}
