#include "engine/output/pageexport.h"

#include <QImage>
#include <QPainter>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

#include "engine/output/pagestore.h"
#include "platform/graphics/pdfcanvas.h"
#include "platform/graphics/qtcanvas.h"
#include "platform/metafile/metafile.h"

namespace {

TMetafile LoadPage(TBVPageList& pages, int n) {
  auto bytes = pages.GetPage(n);
  if (!bytes) throw EReportFileError("Report file damaged: page " + std::to_string(n) + " not found");
  TMetafile m;
  m.SetBytes(std::move(*bytes));
  return m;
}

// A name beside the target, so the final rename is atomic on one file system.
std::string TempBeside(const std::string& path) {
  return path + ".part" + std::to_string(::getpid());
}

}  // namespace

void ExportPagesToPdf(TBVPageList& pages, const std::string& path) {
  if (pages.PageTotal() < 1) throw std::runtime_error("No pages to write to \"" + path + "\"");
  const std::string tmp = TempBeside(path);
  try {
    TMetafile first = LoadPage(pages, 1);
    TPdfDocument doc(tmp, first.Width(), first.Height());
    first.Draw(doc.Canvas(), TRect{0, 0, first.Width(), first.Height()});
    for (int n = 2; n <= pages.PageTotal(); ++n) {
      TMetafile m = LoadPage(pages, n);
      doc.NewPage(m.Width(), m.Height());
      m.Draw(doc.Canvas(), TRect{0, 0, m.Width(), m.Height()});
    }
    doc.Finish();
  } catch (...) {
    std::remove(tmp.c_str());
    throw;
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    throw std::runtime_error("Cannot write \"" + path + "\"");
  }
}

std::vector<std::string> ExportPagesToPng(TBVPageList& pages, const std::string& path, double scale) {
  std::filesystem::path p(path);
  std::string base = (p.parent_path() / p.stem()).string();
  std::vector<std::string> written;
  try {
    for (int n = 1; n <= pages.PageTotal(); ++n) {
      TMetafile m = LoadPage(pages, n);
      int w = static_cast<int>(m.Width() * scale + 0.5), h = static_cast<int>(m.Height() * scale + 0.5);
      QImage img(std::max(1, w), std::max(1, h), QImage::Format_RGB32);
      img.fill(Qt::white);
      {
        QPainter painter(&img);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        TQtCanvas canvas(painter);
        m.Draw(canvas, TRect{0, 0, w, h});
      }
      std::string name = base + "-" + std::to_string(n) + ".png";
      std::string tmp = TempBeside(name);
      if (!img.save(QString::fromStdString(tmp), "PNG")) throw std::runtime_error("Cannot write \"" + name + "\"");
      if (std::rename(tmp.c_str(), name.c_str()) != 0) {
        std::remove(tmp.c_str());
        throw std::runtime_error("Cannot write \"" + name + "\"");
      }
      written.push_back(name);
    }
  } catch (...) {
    for (const std::string& f : written) std::remove(f.c_str());
    throw;
  }
  return written;
}
