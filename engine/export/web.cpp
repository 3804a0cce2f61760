// SVG pages through cairo's SVG surface, drawn by the canvas the PDF uses,
// and one HTML file holding them with their text, links and bookmarks.
#include <QByteArray>

#include <cairo-svg.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include <brevia/classes/stream.h>
#include <brevia/expr/errors.h>
#include <brevia/export/export.h>
#include <brevia/output/pagestore.h>
#include "engine/export/pagedata.h"
#include "engine/output/storedpage.h"
#include "platform/graphics/pdfcanvas.h"

namespace {

// Cairo's stream writer callback: each chunk cairo emits is appended to the std::string passed as
// closure, and every chunk reports success.
cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Page n as an SVG document, a pixel of the page a pixel of the SVG.
std::string PageSvg(const TMetafile& m, int n) {
  std::string svg;
  // At least one pixel each way, so a picture of width 0 still yields a 1-pixel-wide surface.
  const int w = std::max(1, m.Width()), h = std::max(1, m.Height());
  TCairoSurface surface(cairo_svg_surface_create_for_stream(Append, &svg, w, h));
  // Pixel units make one page pixel one SVG pixel, matching the px sizes the HTML gives each page.
  cairo_svg_surface_set_document_unit(surface.get(), CAIRO_SVG_UNIT_PX);
  {
    TCairoContext cr(cairo_create(surface.get()));
    // Paper is white, as on the PNG pages, not transparent.
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    {
      TCairoCanvas canvas(cr.get(), ScreenPixelsPerInch, nullptr, true);
      DrawStoredPage(m, n, canvas, TRect{0, 0, w, h});
    }
    cairo_show_page(cr.get());
  }
  // Finishing flushes the rest of the output through Append into svg. Cairo keeps the first error,
  // so checking the status here also catches failures during drawing.
  cairo_surface_finish(surface.get());
  const cairo_status_t st = cairo_surface_status(surface.get());
  if (st != CAIRO_STATUS_SUCCESS)
    throw EBVExportError("Cannot draw page " + std::to_string(n) + " as SVG: " + cairo_status_to_string(st));
  return svg;
}

// Used for both text and double-quoted attribute values. Other bytes pass unchanged, so UTF-8 text
// survives.
std::string Escaped(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Two decimals with the unit, e.g. 12.5 gives "12.50px".
std::string Px(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2fpx", v);
  return buf;
}

// A font name for CSS with the families a browser falls back to.
std::string FontFamily(const std::string& name) {
  // Quotes, backslash, angle brackets and semicolons are dropped so the name cannot end the quoted
  // CSS string or the style attribute.
  std::string quoted;
  for (char c : name)
    if (c != '"' && c != '\'' && c != '\\' && c != '<' && c != '>' && c != ';') quoted += c;
  std::string generic = "sans-serif";
  // Case-sensitive substring tests. Monospace is tested last, so a name matching both, e.g. "Times
  // Mono", gets monospace. An empty name gives just "sans-serif".
  for (const char* serif : {"Times", "Serif", "Georgia", "Roman"})
    if (name.find(serif) != std::string::npos) generic = "serif";
  for (const char* mono : {"Courier", "Mono", "Consol"})
    if (name.find(mono) != std::string::npos) generic = "monospace";
  return (quoted.empty() ? "" : "'" + quoted + "', ") + generic;
}

// Only links a browser may follow: web, mail and in-page addresses.
bool SafeLink(const std::string& url) {
  // rfind at 0 is a prefix test. An address without any colon counts as relative and is kept; any
  // other scheme, e.g. "file:", is dropped.
  for (const char* scheme : {"http://", "https://", "mailto:", "ftp://", "#"})
    if (url.rfind(scheme, 0) == 0) return true;
  return url.find(':') == std::string::npos;
}

}  // namespace

std::vector<std::string> ExportPagesToSvg(TBVPageList& pages, const std::string& path) {
  if (pages.PageTotal() < 1) throw EBVExportError("No pages to write to \"" + path + "\"");
  const std::filesystem::path p(path);
  // "out/r.svg" gives base "out/r", and pages go to "out/r-1.svg", "out/r-2.svg" and so on.
  const std::string base = (p.parent_path() / p.stem()).string();
  TFilesBeside files;
  for (int n = 1; n <= pages.PageTotal(); ++n) {
    const std::string svg = PageSvg(LoadStoredPage(pages, n), n);
    files.Write(base + "-" + std::to_string(n) + ".svg", svg.data(), svg.size());
  }
  // Commit is reached only after every page has drawn. The names it returns are the function's
  // result.
  return files.Commit();
}

void ExportPagesToHtml(TBVPageList& pages, const std::string& path) {
  if (pages.PageTotal() < 1) throw EBVExportError("No pages to write to \"" + path + "\"");
  WriteStreamBeside(path, [&](TStream& out) {
    std::string html;
    auto flush = [&] {
      out.WriteBuffer(html.data(), static_cast<int64_t>(html.size()));
      html.clear();
    };
    // The print page size comes from the first page only.
    const TMetafile first = LoadStoredPage(pages, 1);
    html +=
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" +
        Escaped(std::filesystem::path(path).stem().string()) +
        "</title>\n<style>\n"
        "body { margin: 0; background: #fff; }\n"
        ".page { position: relative; overflow: hidden; background: #fff; margin: 0 0 8px 0; }\n"
        ".page > img { position: absolute; left: 0; top: 0; width: 100%; height: 100%; user-select: none; }\n"
        // The drawing shows the text; the words over it are there to be
        // selected, searched and copied.
        ".page > span { position: absolute; color: transparent; white-space: pre; line-height: 1; }\n"
        ".page > a { position: absolute; display: block; }\n"
        "nav { margin: 8px; font-family: sans-serif; }\n"
        "@page { size: " + Px(first.Width()) + " " + Px(first.Height()) + "; margin: 0; }\n"
        "@media print { .page { margin: 0; break-after: page; } nav { display: none; } }\n"
        "</style>\n</head>\n<body>\n";
    // Headings of all pages are collected here and written once, after the last page. The counter
    // runs across pages, so anchor ids stay unique.
    std::string outline;
    int bookmark = 0;
    for (int n = 1; n <= pages.PageTotal(); ++n) {
      const TExportPage page = ReadExportPage(pages, n);
      const TMetafile& m = page.Picture;
      html += "<section class=\"page\" id=\"page-" + std::to_string(n) + "\" style=\"width: " + Px(m.Width()) +
              "; height: " + Px(m.Height()) + "\">\n<img alt=\"\" src=\"data:image/svg+xml;base64,";
      {
        const std::string svg = PageSvg(m, n);
        // Each page's SVG is embedded in its img as a base64 data URI, so the HTML needs no other
        // files.
        html += QByteArray(svg.data(), static_cast<qsizetype>(svg.size())).toBase64().toStdString();
      }
      html += "\">\n";
      for (const TPageTextRun& run : PageTextRuns(m)) {
        double top = run.Y;
        // TA_BASELINE includes the TA_BOTTOM bit, so it is tested by equality first. The baseline
        // case moves up by 0.8 of the height as an ascent; e.g. height 20 at y 100 gives top 84.
        if ((run.Align & TA_BASELINE) == TA_BASELINE)
          top -= run.Height * 0.8;
        else if (run.Align & TA_BOTTOM)
          top -= run.Height;
        // TA_CENTER includes the TA_RIGHT bit, so it is tested by equality first. Left stays at
        // the reference X, and the span is shifted by half or all of its own width.
        const char* shift = (run.Align & TA_CENTER) == TA_CENTER ? " transform: translateX(-50%);"
                            : (run.Align & TA_RIGHT)          ? " transform: translateX(-100%);"
                                                               : "";
        html += "<span style=\"left: " + Px(run.X) + "; top: " + Px(top) + "; font-size: " + Px(run.Height) +
                "; font-family: " + FontFamily(run.FontName) + ";" +
                ((run.Style & FontStyleBit(fsBold)) ? " font-weight: bold;" : "") +
                ((run.Style & FontStyleBit(fsItalic)) ? " font-style: italic;" : "") + shift + "\">" +
                Escaped(run.Text) + "</span>\n";
      }
      for (const TBVPageLink& link : page.Marks.Links) {
        if (!SafeLink(link.URL)) continue;
        html += "<a href=\"" + Escaped(link.URL) + "\" style=\"left: " + Px(link.Area.Left) + "; top: " +
                Px(link.Area.Top) + "; width: " + Px(link.Area.Right - link.Area.Left) + "; height: " +
                Px(link.Area.Bottom - link.Area.Top) + "\"></a>\n";
      }
      // Each heading gets an empty anchor at its position. Its outline entry is indented 16px per
      // level, e.g. level 2 gives 32px.
      for (const TBVPageHeading& h : page.Marks.Headings) {
        const std::string id = "bookmark-" + std::to_string(++bookmark);
        html += "<a id=\"" + id + "\" style=\"left: " + Px(h.Position.X) + "; top: " + Px(h.Position.Y) +
                "\"></a>\n";
        outline += "<li style=\"margin-left: " + std::to_string(h.Level * 16) + "px\"><a href=\"#" + id + "\">" +
                   Escaped(h.Title) + "</a></li>\n";
      }
      html += "</section>\n";
      // Writing out after each page keeps the buffer to about one page's HTML.
      flush();
    }
    // The nav is written only when some page has headings.
    if (!outline.empty()) html += "<nav>\n<ul>\n" + outline + "</ul>\n</nav>\n";
    html += "</body>\n</html>\n";
    flush();
  });
}
