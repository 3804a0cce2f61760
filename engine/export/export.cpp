/*
 * Sends a page list to the writer chosen by the output path's extension, compared in lower case so
 * .CSV and .csv match. It returns the paths written: the SVG writer's own list, or else just the
 * path.
 */
#include <brevia/export/export.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include <brevia/classes/stream.h>
#include <brevia/expr/errors.h>

namespace {
std::string Extension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}
}  // namespace

bool IsDocumentExport(const std::string& ext) {
  return ext == ".xlsx" || ext == ".csv" || ext == ".html" || ext == ".htm" || ext == ".svg";
}

std::vector<std::string> ExportPages(TBVPageList& pages, const std::string& path, const TBVExportOptions& options) {
  const std::string ext = Extension(path);
  try {
    if (ext == ".xlsx")
      ExportPagesToXlsx(pages, path, options);
    else if (ext == ".csv")
      ExportPagesToCsv(pages, path, options);
    else if (ext == ".html" || ext == ".htm")
      ExportPagesToHtml(pages, path);
    else if (ext == ".svg")
      return ExportPagesToSvg(pages, path);
    else
      throw EBVExportError(path + ": the output must end in .xlsx, .csv, .html or .svg");
  } catch (const EBVExportError&) {
    // Export errors, including the one for an unknown extension, pass through unchanged; write
    // failures are rewrapped with the path.
    throw;
  } catch (const EWriteError& e) {
    throw EBVExportError("Cannot write file \"" + path + "\": " + e.Reason());
  }
  return {path};
}
