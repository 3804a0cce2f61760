#pragma once
// Export filters: the file kinds besides report files that the preview's
// Save dialog offers. Each writes the stored pages of a printer to a file.

#include <memory>
#include <string>
#include <vector>

class TBVPageList;

class TBVExportFilter {
 public:
  virtual ~TBVExportFilter() = default;
  // Shown in the Save dialog's list ("PDF file").
  virtual std::string Description() const = 0;
  // Without the dot ("pdf").
  virtual std::string FileExtension() const = 0;
  // Writes every stored page; raises with a message naming the file on
  // failure. `title` names the document where the format keeps one.
  virtual void ExportPages(TBVPageList& pages, const std::string& fileName, const std::string& title = "") const = 0;
};

class TBVExportFilterLibrary {
 public:
  static TBVExportFilterLibrary& Instance();
  // Adds a filter unless one with the same description is registered.
  void Add(std::unique_ptr<TBVExportFilter> filter);
  const std::vector<std::unique_ptr<TBVExportFilter>>& Filters() const { return fFilters; }
  // "Brevia file(*.BVP)|*.BVP", then "|D (*.E)|*.E" for every filter.
  std::string SaveDialogFilter() const;

 private:
  std::vector<std::unique_ptr<TBVExportFilter>> fFilters;
};

// PDF through cairo and one PNG per page through Qt.
void RegisterStandardExportFilters();

// A filter text of "description|pattern" pairs as Qt's file dialogs take it
// ("description;;description"); Qt reads the patterns from the descriptions.
struct TBVDialogFilter {
  std::string Description;
  std::string Pattern;
};
std::vector<TBVDialogFilter> SplitDialogFilter(const std::string& filter);
