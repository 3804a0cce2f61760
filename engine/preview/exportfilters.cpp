#include "engine/preview/exportfilters.h"

#include <brevia/output/pageexport.h>

namespace {

class TPdfExportFilter : public TBVExportFilter {
 public:
  std::string Description() const override { return "PDF file"; }
  std::string FileExtension() const override { return "pdf"; }
  void ExportPages(TBVPageList& pages, const std::string& fileName) const override {
    ExportPagesToPdf(pages, fileName);
  }
};

class TPngExportFilter : public TBVExportFilter {
 public:
  std::string Description() const override { return "PNG images"; }
  std::string FileExtension() const override { return "png"; }
  void ExportPages(TBVPageList& pages, const std::string& fileName) const override {
    ExportPagesToPng(pages, fileName);
  }
};

}  // namespace

TBVExportFilterLibrary& TBVExportFilterLibrary::Instance() {
  static TBVExportFilterLibrary library;
  return library;
}

void TBVExportFilterLibrary::Add(std::unique_ptr<TBVExportFilter> filter) {
  for (const auto& f : fFilters)
    if (f->Description() == filter->Description()) return;
  fFilters.push_back(std::move(filter));
}

std::string TBVExportFilterLibrary::SaveDialogFilter() const {
  std::string s = "Brevia file(*.BVP)|*.BVP";
  for (const auto& f : fFilters) {
    const std::string e = f->FileExtension();
    s += "|" + f->Description() + " (*." + e + ")|*." + e;
  }
  return s;
}

void RegisterStandardExportFilters() {
  TBVExportFilterLibrary& lib = TBVExportFilterLibrary::Instance();
  lib.Add(std::make_unique<TPdfExportFilter>());
  lib.Add(std::make_unique<TPngExportFilter>());
}

std::vector<TBVDialogFilter> SplitDialogFilter(const std::string& filter) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t bar = filter.find('|', start);
    parts.push_back(filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  std::vector<TBVDialogFilter> out;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) out.push_back({parts[i], parts[i + 1]});
  return out;
}
