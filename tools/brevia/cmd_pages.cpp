// pages, search and convert: reading a report file.
#include <cstdio>
#include <filesystem>
#include <iostream>

#include <brevia/output/pageexport.h>
#include <brevia/output/pagesearch.h>
#include <brevia/output/pagestore.h>
#include <brevia/metafile/metafile.h>
#include <brevia/export/export.h>
#include "commands.h"
#include <brevia/classes/stream.h>

namespace {

// Puts a backslash before each quote or backslash, so a"b becomes "a\"b".
std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The value 6 gives center, 2 gives right, and 0 gives left.
const char* AlignWord(uint32_t textAlign) {
  // TA_CENTER is both horizontal bits; TA_RIGHT one of them.
  if ((textAlign & 6) == 6) return "center";
  if (textAlign & 2) return "right";
  return "left";
}

// The existence check comes first, so a missing file is reported as "File does not exist" rather
// than as whatever error the loader raises.
void LoadOrThrow(TBVPageList& pages, const std::string& file) {
  if (!std::filesystem::exists(file)) throw EFOpenError(file + ": File does not exist");
  pages.LoadReportFile(file);
}

// GetPage gives an empty optional for a page it cannot produce, and that is treated as a damaged
// file. The bytes are moved out of the optional.
std::vector<uint8_t> PageOrThrow(TBVPageList& pages, int n) {
  auto bytes = pages.GetPage(n);
  if (!bytes) throw EReportFileError("Report file damaged: page " + std::to_string(n) + " not found");
  return std::move(*bytes);
}

}  // namespace

int CmdPages(const TArgs& args) {
  std::string file;
  bool records = false;
  for (const std::string& a : args) {
    if (a == "--records")
      records = true;
    else if (file.empty() && a.rfind("-", 0) != 0)
      file = a;
    else
      return Usage("pages REPORT.bvp [--records]");
  }
  if (file.empty()) return Usage("pages REPORT.bvp [--records]");
  try {
    TBVPageList pages;
    LoadOrThrow(pages, file);
    // The whole listing is built before anything is printed, so a damaged page partway through
    // prints only the error.
    std::string out = "pages: " + std::to_string(pages.PageTotal()) + "\n";
    // Pages are numbered from 1 to PageTotal.
    for (int n = 1; n <= pages.PageTotal(); ++n) {
      std::vector<uint8_t> bytes = PageOrThrow(pages, n);
      TMetafile m;
      m.SetBytes(bytes);
      out += "page " + std::to_string(n) + " " + std::to_string(m.Width()) + "x" + std::to_string(m.Height()) + "\n";
      // With --records, the record descriptions replace the text lines for every page.
      if (records) {
        for (const std::string& line : DescribeRecords(m.Bytes())) out += line + "\n";
        continue;
      }
      // Each text run becomes one line with its reference x and y, the alignment word and the
      // quoted text.
      for (const TEmfTextRun& run : ExtractTextRuns(m.Bytes()))
        out += "text " + std::to_string(run.Reference.X) + " " + std::to_string(run.Reference.Y) + " " +
               AlignWord(run.TextAlign) + " " + Quoted(run.Text) + "\n";
    }
    std::cout << out;
  } catch (const std::exception& e) {
    return Fail(file, e.what());
  }
  return 0;
}

int CmdSearch(const TArgs& args) {
  std::vector<std::string> pos;
  bool matchCase = false;
  for (const std::string& a : args) {
    if (a == "--match-case")
      matchCase = true;
    else
      pos.push_back(a);
  }
  // Exactly two positional arguments are needed, the report and the text; --match-case may appear
  // anywhere among them.
  if (pos.size() != 2) return Usage("search REPORT.bvp TEXT [--match-case]");
  try {
    TBVPageList pages;
    LoadOrThrow(pages, pos[0]);
    const TBVSearchHits hits = SearchPages(pages, pos[1], matchCase);
    // Hits found before an error are printed first, then the error is rethrown so the exit status
    // comes from Fail.
    for (int n : hits.Pages) std::cout << "Page " << n << "\n";
    if (hits.Error) std::rethrow_exception(hits.Error);
    // This message appears only when the search finished with no error and no hit.
    if (hits.Pages.empty()) std::cout << "No matching text\n";
  } catch (const std::exception& e) {
    return Fail(pos[0], e.what());
  }
  return 0;
}

int CmdConvert(const TArgs& args) {
  const char* usage =
      "convert REPORT.bvp -o OUT.pdf|.png|.xlsx|.csv|.html|.svg [--dpi N]\n"
      "         [--sheet-per-page] [--repeat-page-bands] [--csv-separator C] [--csv-raw]";
  TBVExportOptions options;
  std::string file, out;
  // Defaults to 96 and is used only for PNG output.
  int dpi = 96;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-o" && i + 1 < args.size())
      out = args[++i];
    else if (args[i] == "--dpi" && i + 1 < args.size()) {
      if (!ParseDpi(args[++i], dpi)) return 2;
    } else if (int taken = ParseExportOption(args, i, options)) {
      if (taken == 2) return 2;
    } else if (file.empty())
      file = args[i];
    else
      return Usage(usage);
  }
  if (file.empty() || out.empty()) return Usage(usage);
  const std::string ext = OutputType(out, kPageOutputs);
  if (ext.empty()) return 2;
  // Following the same pattern as the other checks, -1 lets the command go on and any other value
  // is the exit status.
  if (int status = CheckOutputFolder(out); status >= 0) return status;
  try {
    TBVPageList pages;
    LoadOrThrow(pages, file);
    if (ext == ".pdf") {
      ExportPagesToPdf(pages, out);
      std::cout << "pages: " << pages.PageTotal() << "\n";
    } else if (ext == ".png") {
      WritePngPages(pages, out, dpi);
    } else {
      const std::vector<std::string> names = ExportPages(pages, out, options);
      std::cout << "pages: " << pages.PageTotal() << "\n";
      // SVG writes several files, and their names are listed.
      if (ext == ".svg")
        for (const std::string& n : names) std::cout << "wrote " << n << "\n";
    }
  } catch (const std::exception& e) {
    return Fail(file, e.what());
  }
  return 0;
}
