#include <brevia/output/pageexport.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <optional>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <cairo-pdf.h>
#include <cairo.h>

#include <brevia/output/pagemarks.h>
#include <brevia/output/pagestore.h>
#include "engine/output/storedpage.h"
#include <brevia/classes/stream.h>
#include "platform/graphics/pdfcanvas.h"
#include "platform/graphics/qtcanvas.h"
#include <brevia/metafile/metafile.h>
#include <brevia/sysutils/units.h>

namespace {

// A text inside a single-quoted cairo attribute.
std::string CairoQuoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

std::string PointText(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// The page's links as annotations and its headings as bookmarks, placed by
// `scale` points per picture pixel. `parents` holds the bookmark last added
// at each level, across pages.
void WritePdfMarks(TPdfDocument& doc, const TBVPageMarks& marks, int pdfPage, double scale,
                   std::vector<int>& parents) {
  cairo_t* cr = doc.Context();
  cairo_save(cr);
  // Points from the paper's top-left corner, whatever the canvas set.
  cairo_identity_matrix(cr);
  // cairo 1.16 numbers each link as a child of the structure tree but writes
  // the tree only when it holds an element of its own: without one the PDF
  // lists objects it never writes, which strict readers call damaged.
  if (!marks.Links.empty()) cairo_tag_begin(cr, "Part", "");
  for (const TBVPageLink& link : marks.Links) {
    const double x = link.Area.Left * scale, y = link.Area.Top * scale;
    const double w = (link.Area.Right - link.Area.Left) * scale, h = (link.Area.Bottom - link.Area.Top) * scale;
    if (w <= 0 || h <= 0) continue;
    const std::string attributes = "uri=" + CairoQuoted(link.URL) + " rect=[" + PointText(x) + " " + PointText(y) +
                                   " " + PointText(w) + " " + PointText(h) + "]";
    cairo_tag_begin(cr, CAIRO_TAG_LINK, attributes.c_str());
    cairo_tag_end(cr, CAIRO_TAG_LINK);
  }
  if (!marks.Links.empty()) cairo_tag_end(cr, "Part");
  cairo_restore(cr);
  for (const TBVPageHeading& h : marks.Headings) {
    const size_t level = std::min<size_t>(static_cast<size_t>(h.Level), parents.size());
    const int parent = level > 0 ? parents[level - 1] : CAIRO_PDF_OUTLINE_ROOT;
    const std::string dest = "page=" + std::to_string(pdfPage) + " pos=[" + PointText(h.Position.X * scale) + " " +
                             PointText(h.Position.Y * scale) + "]";
    const int id = cairo_pdf_surface_add_outline(doc.Surface(), parent, h.Title.c_str(), dest.c_str(),
                                                 static_cast<cairo_pdf_outline_flags_t>(0));
    parents.resize(level);
    parents.push_back(id);
  }
}

}  // namespace

void ExportPagesToPdf(TBVPageList& pages, const std::string& path, int firstPage, int lastPage,
                      const std::string& title) {
  TPdfPageWriter writer(path, firstPage, lastPage, title);
  writer.Finish(pages);
}

// Between the thread adding pages and the one writing them.
struct TPdfPageWriter::TShared {
  std::string Path, Tmp, Title;
  int FirstPage = 1, LastPage = 0;  // the pages to write; LastPage 0: to the end
  std::mutex Lock;
  std::condition_variable Wake;
  TBVPageList* Pages = nullptr;
  int Ready = 0;       // pages handed over
  bool Last = false;   // no more will come
  bool Stop = false;   // dropped: stop at the next page
  std::exception_ptr Error;
  std::thread Thread;
  bool Finished = false;  // Finish was called: the file is put in place or removed there

  void HandOver(TBVPageList& pages, bool last) {
    {
      std::lock_guard guard(Lock);
      Pages = &pages;
      Ready = pages.PageTotal();
      Last = last;
    }
    Wake.notify_one();
  }

  std::string RangeText() const {
    if (FirstPage == 1 && LastPage == 0) return "";
    return " in the range " + std::to_string(FirstPage) + " to " + (LastPage ? std::to_string(LastPage) : "the end");
  }

  void Write() {
    try {
      std::unique_ptr<TPdfDocument> doc;
      std::vector<int> bookmarkParents;
      for (int n = FirstPage; LastPage == 0 || n <= LastPage; ++n) {
        TBVPageList* pages;
        {
          std::unique_lock guard(Lock);
          Wake.wait(guard, [&] { return Stop || Last || Ready >= n; });
          if (Stop) return;
          if (Ready < n) break;
          pages = Pages;
        }
        TMetafile m = LoadStoredPage(*pages, n);
        // The paper is the picture's frame; its pixels stretch over it.
        const long double width = PictureWidth(m), length = PictureLength(m);
        // A page no template can make (a damaged file's, kilometres wide).
        if (width > kMaxPdfPageNative || length > kMaxPdfPageNative)
          throw EBVLimitError("Page " + std::to_string(n) + " of \"" + Path + "\" is " +
                              std::to_string(std::llround(width / 10)) + " x " +
                              std::to_string(std::llround(length / 10)) + " mm, beyond the limit of " +
                              std::to_string(std::llround(kMaxPdfPageNative / 10)) + " mm a side");
        const TPdfPageSize size{m.Width(), m.Height(), double(width * 72 / kTenthsMmPerInch), double(length * 72 / kTenthsMmPerInch)};
        if (doc) {
          doc->NewPage(size);
        } else {
          doc = std::make_unique<TPdfDocument>(Tmp, size, Path);
          // What a reader shows in its title bar, rather than the file's name.
          if (!Title.empty()) cairo_pdf_surface_set_metadata(doc->Surface(), CAIRO_PDF_METADATA_TITLE, Title.c_str());
        }
        DrawStoredPage(m, n, doc->Canvas(), TRect{0, 0, m.Width(), m.Height()});
        // A page of this run was read for its marks as it was stored.
        std::optional<TBVPageMarks> known = pages->RunMarks(n);
        const TBVPageMarks marks = known ? std::move(*known) : ReadPageMarks(m.Bytes(), false);
        if (!marks.Empty())
          WritePdfMarks(*doc, marks, n - FirstPage + 1, m.Width() > 0 ? size.WidthPt / m.Width() : 0.75,
                        bookmarkParents);
      }
      if (!doc) throw EBVExportError("No pages to write to \"" + Path + "\"" + RangeText());
      doc->Finish();
    } catch (...) {
      Error = std::current_exception();
    }
  }
};

TPdfPageWriter::TPdfPageWriter(const std::string& path, int firstPage, int lastPage, const std::string& title)
    : fShared(std::make_unique<TShared>()) {
  TShared& s = *fShared;
  s.Path = path;
  s.Title = title;
  s.FirstPage = std::max(1, firstPage);
  s.LastPage = std::max(0, lastPage);
  s.Tmp = TempPathBeside(path);
  // Found out now rather than after a whole run.
  if (std::FILE* f = std::fopen(s.Tmp.c_str(), "wb"))
    std::fclose(f);
  else
    throw EBVExportError("Cannot write \"" + path + "\"");
}

TPdfPageWriter::~TPdfPageWriter() {
  TShared& s = *fShared;
  if (s.Finished) return;
  if (s.Thread.joinable()) {
    {
      std::lock_guard guard(s.Lock);
      s.Stop = true;
    }
    s.Wake.notify_one();
    s.Thread.join();
  }
  std::remove(s.Tmp.c_str());
}

// The thread starts with the first pages: a writer handed all of them at
// Finish writes on the caller's thread.
void TPdfPageWriter::PagesReady(TBVPageList& pages) {
  TShared& s = *fShared;
  s.HandOver(pages, false);
  if (!s.Thread.joinable()) s.Thread = std::thread([&s] { s.Write(); });
}

void TPdfPageWriter::Finish(TBVPageList& pages) {
  TShared& s = *fShared;
  s.Finished = true;
  s.HandOver(pages, true);
  if (s.Thread.joinable())
    s.Thread.join();
  else
    s.Write();
  if (s.Error) {
    std::remove(s.Tmp.c_str());
    std::rethrow_exception(s.Error);
  }
  ReplaceFile(s.Tmp, s.Path);
}

void CheckPngPageSize(int n, double width, double height) {
  if (width <= kMaxPngSide && height <= kMaxPngSide && width * height <= kMaxPngPixels) return;
  auto px = [](double v) {
    return std::isfinite(v) ? std::to_string(static_cast<long long>(std::clamp(v, -1e18, 1e18))) : std::string("?");
  };
  throw EPngSizeError("Page " + std::to_string(n) + " would be a PNG of " + px(width) + " x " + px(height) +
                      " pixels, beyond the limit of " + std::to_string(kMaxPngSide) + " pixels a side and " +
                      std::to_string(kMaxPngPixels) + " pixels in all");
}

std::vector<std::string> ExportPagesToPng(TBVPageList& pages, const std::string& path, double scale) {
  std::filesystem::path p(path);
  std::string base = (p.parent_path() / p.stem()).string();
  // The files are replaced only once all are written, so an error leaves the
  // previous ones as they were.
  TFilesBeside files;
  for (int n = 1; n <= pages.PageTotal(); ++n) {
    TMetafile m = LoadStoredPage(pages, n);
    const double width = std::round(m.Width() * scale), height = std::round(m.Height() * scale);
    CheckPngPageSize(n, width, height);
    const int w = std::max(1, static_cast<int>(width)), h = std::max(1, static_cast<int>(height));
    QImage img(w, h, QImage::Format_RGB32);
    if (img.isNull())
      throw EBVExportError("Not enough memory for page " + std::to_string(n) + " as a PNG of " +
                               std::to_string(w) + " x " + std::to_string(h) + " pixels");
    img.fill(Qt::white);
    {
      QPainter painter(&img);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setRenderHint(QPainter::TextAntialiasing);
      TQtCanvas canvas(painter);
      DrawStoredPage(m, n, canvas, TRect{0, 0, w, h});
    }
    QByteArray png;
    {
      QBuffer buffer(&png);
      buffer.open(QIODevice::WriteOnly);
      if (!img.save(&buffer, "PNG")) throw EBVExportError("Cannot encode page " + std::to_string(n) + " as PNG");
    }
    files.Write(base + "-" + std::to_string(n) + ".png", png.constData(), static_cast<size_t>(png.size()));
  }
  return files.Commit();
}
