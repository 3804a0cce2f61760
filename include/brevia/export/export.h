#pragma once
// Stored pages as data and web documents: XLSX and CSV from the values each
// text control recorded on its page, HTML and SVG from the pictures. They
// read a run's page store and a loaded report file alike; a file from before
// values were recorded exports its texts as text.

#include <string>
#include <vector>

class TBVPageList;

struct TBVExportOptions {
  bool SheetPerPage = false;     // XLSX: a worksheet a page, not one for the report
  bool RepeatPageBands = false;  // XLSX: page header and footer on every page, not once
  char CsvSeparator = ',';
  bool CsvRaw = false;           // CSV: values unformatted (numbers plain, dates ISO 8601)
};

// True for the extensions these exports write (".xlsx", ".csv", ".html",
// ".htm", ".svg"), lower-case with the dot.
bool IsDocumentExport(const std::string& ext);

// Writes `pages` by the extension of `path`; returns the files written (SVG:
// `<base>-n.svg` a page, as PNG). Nothing is left half-written: files appear
// only when complete. EBVExportError names what went wrong.
std::vector<std::string> ExportPages(TBVPageList& pages, const std::string& path,
                                     const TBVExportOptions& options = {});

void ExportPagesToXlsx(TBVPageList& pages, const std::string& path, const TBVExportOptions& options = {});
void ExportPagesToCsv(TBVPageList& pages, const std::string& path, const TBVExportOptions& options = {});
void ExportPagesToHtml(TBVPageList& pages, const std::string& path);
std::vector<std::string> ExportPagesToSvg(TBVPageList& pages, const std::string& path);
