#pragma once
// Turning stored pages into PDF (cairo, real text) and PNG (Qt) files.

#include <memory>
#include <string>
#include <vector>

class TBVPageList;

// Writes every page of `pages` into one PDF at `path`. The file appears
// only when complete; on error nothing is left at `path`.
void ExportPagesToPdf(TBVPageList& pages, const std::string& path);

// Writes a PDF on a thread of its own while a run is still adding pages to
// the store, so that writing costs no wall time beyond the run's. Stored
// pages never change and the store locks each access, so the writer may
// read page n once the store holds it. The file appears only when Finish
// succeeds; an error, or a writer dropped before Finish, leaves nothing at
// `path` and no partial file beside it.
class TPdfPageWriter {
 public:
  // Throws std::runtime_error naming `path` when it cannot be written.
  explicit TPdfPageWriter(const std::string& path);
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
