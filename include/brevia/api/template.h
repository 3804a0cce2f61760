#pragma once
// The common case of an application in a few lines: load a template, give
// the run what it needs, write the pages.
//
//   TBVTemplate t = TBVTemplate::FromFile("invoice.dfm");
//   t.SetParam("CUSTOMER", "42");
//   t.SetProperty("Query1.DatabaseName", "/srv/shop.db");
//   t.Render("invoice.pdf");  // .bvp, .pdf, .png, .xlsx, .csv, .html or .svg
//
// Errors are the engine's exceptions: EReadError for a broken template or
// property text, EBVTemplateError for what the template lacks,
// EDatabaseError for the data, EBVExportError for a file that cannot be
// written. A template holds one form; use it from one thread at a time.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <brevia/export/export.h>

class TBrevia;
class TBVPrinter;
class TComponent;
class TDataSet;

struct TBVRunOptions {
  std::string Report;            // the report to run; empty: the first
  int Dpi = 96;                  // PNG only
  bool Compress = false;         // report files only
  TBVExportOptions Export;       // XLSX and CSV
  std::function<void(TBrevia&)> OnPage;  // after each page
  // PDF: written on a thread of its own while the run goes on; a batch that
  // already keeps every core busy writes after the run, on the run's thread.
  bool PdfAlongside = true;
};

struct TBVRendered {
  int Pages = 0;
  std::vector<std::string> Files;  // in page order for PNG and SVG
  // Barcodes printed as their error message instead (data the symbology
  // cannot encode); the pages are written all the same.
  int FailedBarcodes = 0;
};

class TBVTemplate {
 public:
  static TBVTemplate FromFile(const std::string& path);
  // Form text the program holds; relative database paths resolve against `baseDir`.
  static TBVTemplate FromText(std::string_view text, const std::string& name = "template.dfm",
                              const std::string& baseDir = ".");
  // A template compiled into the program as a Qt resource (":/reports/invoice.dfm").
  static TBVTemplate FromResource(const std::string& path);

  TBVTemplate(TBVTemplate&&) noexcept;
  TBVTemplate& operator=(TBVTemplate&&) noexcept;
  ~TBVTemplate();

  TComponent& Form() const { return *fForm; }
  // The report of that name, or the form's first one when `name` is empty;
  // EBVTemplateError when there is none.
  TBrevia& Report(std::string_view name = {}) const;
  // The form's datasets, in the form's order.
  const std::vector<TDataSet*>& DataSets() const { return fDataSets; }

  // Opens every dataset, as the program's own reports open their queries
  // before a run; Close closes them all, the first error going on.
  void OpenDataSets();
  void CloseDataSets();

  // Gives the parameter to every query of the form that has it;
  // EBVTemplateError when none has.
  void SetParam(std::string_view name, const std::string& value);
  // One published property, COMPONENT.PROPERTY[.PART], from text: a string
  // as it stands, anything else in form syntax (poLandscape, 12, True).
  void SetProperty(std::string_view path, std::string_view value);

  // Runs the report into the standard preview window and returns when it is
  // closed, the datasets open meanwhile. Needs a QApplication and the preview
  // library (RegisterBreviaPreview); without them the run just ends.
  void Preview(std::string_view report = {});
  // Runs the report into a page store: the datasets are opened before and
  // closed after, as the program's own reports open their queries.
  std::unique_ptr<TBVPrinter> Run(const TBVRunOptions& options = {});
  // Runs and writes by the file's extension (.bvp, .pdf, .png and .svg: one
  // file a page, .xlsx, .csv, .html); a PDF is written while the report runs. Nothing is left
  // half-written.
  TBVRendered Render(const std::string& path, const TBVRunOptions& options = {});

 private:
  TBVTemplate() = default;
  void Collect();
  // `printer` takes the pages as soon as the run ends, before the datasets
  // close: whoever reads them (a PDF writer) must stop before they go.
  void RunInto(TBrevia& report, const TBVRunOptions& options, const std::function<void(TBrevia&)>& onStartPage,
               std::unique_ptr<TBVPrinter>& printer);

  std::unique_ptr<TComponent> fForm;
  std::vector<TDataSet*> fDataSets;
};

// The folder a template's relative paths (its databases and pictures) resolve
// against: the template's own, or the current one for a template not saved yet.
std::string TemplateFolder(const std::string& templatePath);

// Makes paths resolve for a template as `brevia render` resolves them, so that
// the designer and the tool find the same files: relative ones against
// TemplateFolder, and drive C: as the bundled sample data when there is one
// (BREVIA_DRIVE_C still takes precedence).
void UseTemplatePaths(const std::string& templatePath);
