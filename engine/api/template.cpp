#include <brevia/api/template.h>

#include <QFile>

#include <charconv>
#include <filesystem>

#include <brevia/controls/controls.h>
#include <brevia/core/brevia.h>
#include <brevia/expr/errors.h>
#include <brevia/export/export.h>
#include <brevia/output/pageexport.h>
#include <brevia/output/printer.h>
#include <brevia/classes/stream.h>
#include <brevia/data/query.h>
#include <brevia/app/datadir.h>
#include <brevia/streaming/formtext.h>
#include "platform/sysutils/scopeexit.h"

namespace fs = std::filesystem;

TBVTemplate::TBVTemplate(TBVTemplate&&) noexcept = default;
TBVTemplate& TBVTemplate::operator=(TBVTemplate&&) noexcept = default;
TBVTemplate::~TBVTemplate() = default;

std::string TemplateFolder(const std::string& templatePath) {
  std::error_code ec;
  if (templatePath.empty()) return fs::current_path(ec).string();
  return fs::absolute(templatePath, ec).parent_path().string();
}

void UseTemplatePaths(const std::string& templatePath) {
  if (std::string data = BundledDataDir(); !data.empty()) SetDefaultDriveRoot('C', data + "/data/c");
  SetDatabaseBaseDir(TemplateFolder(templatePath));
}

TBVTemplate TBVTemplate::FromFile(const std::string& path) {
  RegisterBreviaClasses();
  if (!fs::exists(path)) throw EFOpenError(path + ": File does not exist");
  SetDatabaseBaseDir(fs::absolute(path).parent_path().string());
  TBVTemplate t;
  t.fForm.reset(ReadComponentFile(path));
  t.Collect();
  return t;
}

TBVTemplate TBVTemplate::FromText(std::string_view text, const std::string& name, const std::string& baseDir) {
  RegisterBreviaClasses();
  SetDatabaseBaseDir(fs::absolute(baseDir).string());
  TBVTemplate t;
  t.fForm.reset(ReadComponentText(text, name));
  t.Collect();
  return t;
}

TBVTemplate TBVTemplate::FromResource(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) throw EFOpenError(path + ": no such resource");
  const QByteArray bytes = file.readAll();
  return FromText(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), path);
}

void TBVTemplate::Collect() {
  for (TComponent* c : fForm->ComponentList())
    if (auto* ds = dynamic_cast<TDataSet*>(c)) fDataSets.push_back(ds);
}

TBrevia& TBVTemplate::Report(std::string_view name) const {
  for (TComponent* c : fForm->ComponentList())
    if (auto* r = dynamic_cast<TBrevia*>(c))
      if (name.empty() || SameText(r->Name(), name)) return *r;
  throw EBVTemplateError(name.empty() ? "The form holds no report" : "Report '" + std::string(name) + "' not found");
}

void TBVTemplate::OpenDataSets() {
  for (TDataSet* ds : fDataSets) ds->Open();
}

void TBVTemplate::CloseDataSets() {
  for (TDataSet* ds : fDataSets) ds->Close();
}

namespace {

// The text as the parameter's declared type when it reads as one.
void AssignParam(TParam& p, const std::string& text) {
  // Reads the whole text as a T; the As... setters set the type, so the declared one is put back.
  auto assign = [&](auto v, auto set) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    const TFieldType declared = p.DataType();
    (p.*set)(v);
    if (declared != ftUnknown) p.SetDataType(declared);
    return true;
  };
  switch (p.DataType()) {
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint:
      if (assign(int64_t{}, &TParam::SetAsInteger)) return;
      break;
    case ftFloat: case ftCurrency: case ftBCD:
      if (assign(0.0, &TParam::SetAsFloat)) return;
      break;
    case ftUnknown: {
      // Undeclared: a whole number written as one ("42", not "042") is a number.
      int64_t v = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
      if (ec == std::errc() && std::to_string(v) == text) return p.SetAsInteger(v);
      break;
    }
    default: break;
  }
  p.SetAsString(text);
}

}  // namespace

void TBVTemplate::SetParam(std::string_view name, const std::string& value) {
  bool found = false;
  for (TDataSet* ds : fDataSets)
    if (auto* q = dynamic_cast<TQuery*>(ds))
      if (TParam* p = q->Params()->FindParam(name)) {
        AssignParam(*p, value);
        found = true;
      }
  if (!found) throw EBVTemplateError("No query of the template has a parameter '" + std::string(name) + "'");
}

void TBVTemplate::SetProperty(std::string_view path, std::string_view value) { SetPropertyText(*fForm, path, value); }

void TBVTemplate::RunInto(TBrevia& report, const TBVRunOptions& options,
                          const std::function<void(TBrevia&)>& onStartPage, std::unique_ptr<TBVPrinter>& printer) {
  if (options.Compress) report.SetOptions(report.Options() | OptionBit(Compression));
  const auto userEndPage = report.OnEndPage;
  const auto userStartPage = report.OnStartPage;
  // The report is the application's again afterwards, whatever happens.
  TScopeExit restore([&] {
    report.SetOnEndPage(userEndPage);
    report.SetOnStartPage(userStartPage);
  });
  // The pages of a pass that counts them for PAGECOUNT are thrown away:
  // neither the caller nor an output writer sees them.
  report.SetOnEndPage([&](TCustomBrevia* sender) {
    if (userEndPage) userEndPage(sender);
    if (options.OnPage && !report.CountingPages()) options.OnPage(report);
  });
  report.SetOnStartPage([&](TCustomBrevia* sender) {
    if (onStartPage && !report.CountingPages()) onStartPage(report);
    if (userStartPage) userStartPage(sender);
  });
  // A dataset whose server went away fails to close as well; the first
  // error is the one to report.
  TScopeUndo close([this] { CloseDataSets(); });
  OpenDataSets();
  printer = report.RenderToPageStore();
  close.Now();
  if (!printer) throw EBVError("The report is busy");
}

void TBVTemplate::Preview(std::string_view report) {
  TBrevia& r = Report(report);
  OpenDataSets();
  TScopeUndo close([this] { CloseDataSets(); });
  r.Preview();
  close.Now();
}

std::unique_ptr<TBVPrinter> TBVTemplate::Run(const TBVRunOptions& options) {
  std::unique_ptr<TBVPrinter> printer;
  RunInto(Report(options.Report), options, nullptr, printer);
  return printer;
}

TBVRendered TBVTemplate::Render(const std::string& path, const TBVRunOptions& options) {
  TBrevia& report = Report(options.Report);
  std::string ext = fs::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext != ".bvp" && ext != ".pdf" && ext != ".png" && !IsDocumentExport(ext))
    throw EBVExportError(path + ": the output must end in .bvp, .pdf, .png, .xlsx, .csv, .html or .svg");
  // Output errors name the file; the pages written so far are not kept.
  auto output = [&](auto&& step) {
    try {
      return step();
    } catch (const EBVExportError&) {
      throw;
    } catch (const std::exception& e) {
      throw EBVExportError(e.what());
    }
  };
  // The printer is declared before the writer, so that on every way out the
  // writer's thread is stopped while the pages it reads still exist.
  std::unique_ptr<TBVPrinter> printer;
  std::unique_ptr<TPdfPageWriter> pdf;
  if (ext == ".pdf") pdf = output([&] { return std::make_unique<TPdfPageWriter>(path, 0, 0, report.ReportTitle()); });
  RunInto(
      report, options,
      [&](TBrevia& r) {
        if (pdf && options.PdfAlongside) pdf->PagesReady(*r.BVPrinter()->PageList());
      },
      printer);
  TBVRendered done;
  done.Pages = printer->PageTotal();
  for (TComponent* c : fForm->ComponentList())
    if (auto* barcode = dynamic_cast<TBVBarcode*>(c)) done.FailedBarcodes += barcode->FailedPrints();
  output([&] {
    if (ext == ".bvp") {
      printer->SaveReportFile(path);
      done.Files = {path};
    } else if (pdf) {
      pdf->Finish(*printer->PageList());
      done.Files = {path};
    } else if (IsDocumentExport(ext)) {
      done.Files = ExportPages(*printer->PageList(), path, options.Export);
    } else {
      done.Files = ExportPagesToPng(*printer->PageList(), path, options.Dpi / 96.0);
    }
    return 0;
  });
  return done;
}
