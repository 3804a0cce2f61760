#pragma once
// Turning stored pages into PDF (cairo, real text) and PNG (Qt) files.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <brevia/expr/errors.h>

class TBVPageList;

// The largest PDF page side, in 0.1 mm: the longest length a template holds.
constexpr long double kMaxPdfPageNative = 1e6L;

// Writes pages `firstPage` to `lastPage` of `pages` (0 leaves that end
// open: every page by default) into one PDF at `path`, each on its own paper
// at true scale. The file appears only when complete; on error nothing is
// left at `path`. `title`, when given, is the document's title.
void ExportPagesToPdf(TBVPageList& pages, const std::string& path, int firstPage = 0, int lastPage = 0,
                      const std::string& title = "");

// Writes a PDF on a thread of its own while a run is still adding pages to
// the store, so that writing costs no wall time beyond the run's. Stored
// pages never change and the store locks each access, so the writer may
// read page n once the store holds it. The file appears only when Finish
// succeeds; an error, or a writer dropped before Finish, leaves nothing at
// `path` and no partial file beside it. A writer reads the store it was
// handed until it is finished or destroyed, so it must go before the store.
// The thread starts at the first PagesReady; a writer handed its pages only
// at Finish writes them on the caller's thread.
class TPdfPageWriter {
 public:
  // Throws std::runtime_error naming `path` when it cannot be written.
  explicit TPdfPageWriter(const std::string& path, int firstPage = 0, int lastPage = 0,
                          const std::string& title = "");
  ~TPdfPageWriter();
  TPdfPageWriter(const TPdfPageWriter&) = delete;
  TPdfPageWriter& operator=(const TPdfPageWriter&) = delete;

  // Pages 1..pages.PageTotal() may be written; called on the thread that
  // adds pages, with the same store every time.
  void PagesReady(TBVPageList& pages);
  // Once, after the last page: writes the rest of `pages`, completes the
  // file and puts it in place; throws the first error met
  // (std::runtime_error, EReportFileError ...).
  void Finish(TBVPageList& pages);

 private:
  struct TShared;
  std::unique_ptr<TShared> fShared;
};

// Writes page i to `<base>-i.png` (base = path without its extension) at
// 96 pixels per inch times `scale`; returns the names written. The files are
// replaced only once every page is written: on error none of this call's is
// left, and files of those names from before are as they were.
std::vector<std::string> ExportPagesToPng(TBVPageList& pages, const std::string& path, double scale = 1.0);

// A page too large for a PNG. The limits are far beyond any paper: the
// largest in the paper table (ANSI E, 34 x 44 in) is 3264 x 4224 pixels at
// scale 1, and twice that still passes; a page past them is a damaged or
// hostile file that would take minutes and gigabytes to draw.
class EPngSizeError : public EBVExportError {
 public:
  using EBVExportError::EBVExportError;
};
constexpr int kMaxPngSide = 20000;            // pixels at the export scale
constexpr int kMaxPngPixels = 64 * 1024 * 1024;  // 256 MiB as 32-bit pixels
// Raises EPngSizeError naming page n, its size and the limits when a page of
// width x height pixels (at the export scale) passes them.
void CheckPngPageSize(int n, double width, double height);
