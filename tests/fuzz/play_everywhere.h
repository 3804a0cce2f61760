#pragma once
// What the EMF fuzzer does with each input, shared with the plain build's
// corpus test: play it onto a raster canvas and onto the PDF canvas, and
// list its records as `brevia pages --records` does.
#include <QImage>
#include <QPainter>
#include <cairo-pdf.h>
#include <cairo.h>

#include "platform/graphics/pdfcanvas.h"
#include "platform/graphics/qtcanvas.h"
#include "platform/metafile/emfplayer.h"
#include "platform/metafile/emfrecords.h"

inline void PlayEverywhere(const uint8_t* data, size_t size) {
  const TRect dest{0, 0, 200, 280};
  {
    QImage image(200, 280, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    TQtCanvas canvas(painter);
    PlayEnhMetafile(data, size, canvas, dest);
  }
  {
    auto discard = [](void*, const unsigned char*, unsigned int) { return CAIRO_STATUS_SUCCESS; };
    TCairoSurface surface(cairo_pdf_surface_create_for_stream(discard, nullptr, 200, 280));
    TCairoContext cr(cairo_create(surface.get()));
    {
      TCairoCanvas canvas(cr.get());
      PlayEnhMetafile(data, size, canvas, dest);
    }
    cairo_show_page(cr.get());
    cr.reset();
    cairo_surface_finish(surface.get());
  }
  TEmfRecordEnumerator records(data, size);
  TEmfRecord rec;
  std::string listing;
  while (records.Next(rec) && listing.size() < (1u << 20)) listing += DescribeRecord(rec);
}
