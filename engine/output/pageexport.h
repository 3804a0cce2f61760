#pragma once
// Turning stored pages into PDF (cairo, real text) and PNG (Qt) files.

#include <string>
#include <vector>

class TBVPageList;

// Writes every page of `pages` into one PDF at `path`. The file appears
// only when complete; on error nothing is left at `path`.
void ExportPagesToPdf(TBVPageList& pages, const std::string& path);
// Writes page i to `<base>-i.png` (base = path without its extension) at
// 96 pixels per inch times `scale`; returns the names written. On error the
// files of this call are removed.
std::vector<std::string> ExportPagesToPng(TBVPageList& pages, const std::string& path, double scale = 1.0);
