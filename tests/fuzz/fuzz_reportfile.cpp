// The report file loader: the input saved as a file, loaded, and every page
// fetched and played onto a raster canvas.
#include <QImage>
#include <QPainter>
#include <stdexcept>

#include <brevia/output/pagestore.h>
#include "platform/graphics/qtcanvas.h"
#include "platform/metafile/emfplayer.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzInitQt();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto path = FuzzScratch() / "fuzz.bvp";
  FuzzWriteFile(path, data, size);
  QImage image(100, 140, QImage::Format_RGB32);
  try {
    TBVPageList pages;
    pages.LoadReportFile(path.string());
    for (int n = 1; n <= pages.PageTotal(); ++n) {
      std::optional<std::vector<uint8_t>> page = pages.GetPage(n);
      if (!page) continue;
      image.fill(Qt::white);
      QPainter painter(&image);
      TQtCanvas canvas(painter);
      PlayEnhMetafile(page->data(), page->size(), canvas, TRect{0, 0, 100, 140});
    }
  } catch (const std::exception&) {
  }
  return 0;
}
