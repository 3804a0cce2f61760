/*
 * Provides the standard export filters and the single registry that the Save dialog reads them
 * from. Each filter pairs a description and an extension with a call that writes a page list to a
 * file. The registry keeps filters in the order they were added and joins them into bar-separated
 * filter text behind the report-file entry. SplitDialogFilter later cuts that text back into
 * description and pattern pairs.
 */
#include "engine/preview/exportfilters.h"

#include <brevia/export/export.h>
#include <brevia/output/pageexport.h>

namespace {

class TPdfExportFilter : public TBVExportFilter {
 public:
  std::string Description() const override { return "PDF file"; }
  std::string FileExtension() const override { return "pdf"; }
  void ExportPages(TBVPageList& pages, const std::string& fileName, const std::string& title) const override {
    // Of the standard filters, only this one passes the title on; the other two arguments are
    // given as zeros.
    ExportPagesToPdf(pages, fileName, 0, 0, title);
  }
};

class TPngExportFilter : public TBVExportFilter {
 public:
  std::string Description() const override { return "PNG images"; }
  std::string FileExtension() const override { return "png"; }
  void ExportPages(TBVPageList& pages, const std::string& fileName, const std::string& title) const override {
    ExportPagesToPng(pages, fileName);
  }
};

// XLSX, CSV, HTML and SVG by the extension of the file chosen.
class TDocumentExportFilter : public TBVExportFilter {
 public:
  TDocumentExportFilter(std::string description, std::string extension)
      : fDescription(std::move(description)), fExtension(std::move(extension)) {}
  std::string Description() const override { return fDescription; }
  std::string FileExtension() const override { return fExtension; }
  // The format chosen, whatever the name ends in.
  void ExportPages(TBVPageList& pages, const std::string& fileName, const std::string& title) const override {
    // Chosen by the extension given at construction; any extension other than xlsx, csv or html
    // writes SVG.
    if (fExtension == "xlsx")
      ExportPagesToXlsx(pages, fileName);
    else if (fExtension == "csv")
      ExportPagesToCsv(pages, fileName);
    else if (fExtension == "html")
      ExportPagesToHtml(pages, fileName);
    else
      ExportPagesToSvg(pages, fileName);
  }

 private:
  std::string fDescription, fExtension;
};

}  // namespace

TBVExportFilterLibrary& TBVExportFilterLibrary::Instance() {
  static TBVExportFilterLibrary library;
  return library;
}

void TBVExportFilterLibrary::Add(std::unique_ptr<TBVExportFilter> filter) {
  // Duplicates are matched by description alone, so registering the standard set twice adds
  // nothing, while a new description with an existing extension is still added.
  for (const auto& f : fFilters)
    if (f->Description() == filter->Description()) return;
  fFilters.push_back(std::move(filter));
}

std::string TBVExportFilterLibrary::SaveDialogFilter() const {
  std::string s = "Brevia file(*.BVP)|*.BVP";
  for (const auto& f : fFilters) {
    const std::string e = f->FileExtension();
    // Example: the PDF filter adds "|PDF file (*.pdf)|*.pdf".
    s += "|" + f->Description() + " (*." + e + ")|*." + e;
  }
  return s;
}

void RegisterStandardExportFilters() {
  TBVExportFilterLibrary& lib = TBVExportFilterLibrary::Instance();
  lib.Add(std::make_unique<TPdfExportFilter>());
  lib.Add(std::make_unique<TPngExportFilter>());
  lib.Add(std::make_unique<TDocumentExportFilter>("Excel workbook", "xlsx"));
  lib.Add(std::make_unique<TDocumentExportFilter>("CSV values", "csv"));
  lib.Add(std::make_unique<TDocumentExportFilter>("HTML page", "html"));
  lib.Add(std::make_unique<TDocumentExportFilter>("SVG images", "svg"));
}

std::vector<TBVDialogFilter> SplitDialogFilter(const std::string& filter) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t bar = filter.find('|', start);
    // Each bar ends a part, so two bars in a row or a trailing bar give empty parts, and text with
    // no bar gives one part.
    parts.push_back(filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  std::vector<TBVDialogFilter> out;
  // Parts are taken in pairs; an odd last part has no pattern and is dropped, so "A|*.a|B" gives
  // one pair.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) out.push_back({parts[i], parts[i + 1]});
  return out;
}
