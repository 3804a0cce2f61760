// The library's entry point, as an application uses it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <brevia/api/template.h>
#include <brevia/core/brevia.h>
#include <brevia/expr/errors.h>
#include <brevia/output/printer.h>
#include <brevia/classes/stream.h>
#include <brevia/data/dataset.h>
#include <brevia/streaming/formtext.h>

namespace fs = std::filesystem;

namespace {

// Built from BREVIA_SOURCE_DIR rather than the working directory, so the fixture is found wherever
// the test binary runs.
const fs::path kInvoice = fs::path(BREVIA_SOURCE_DIR) / "tests/fixtures/invoice/invoice.dfm";

// Opened in binary mode so the form text reaches FromText byte for byte, with its line endings
// unchanged.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// The invoice fixture has one report named Brevia1 and two datasets, and it gives two pages; the
// preview check further down expects the same count.
TEST(Template, LoadsFromFileOrTextAndRendersEveryOutput) {
  TBVTemplate fromFile = TBVTemplate::FromFile(kInvoice.string());
  EXPECT_EQ(fromFile.Report().Name(), "Brevia1");
  EXPECT_EQ(fromFile.DataSets().size(), 2u);
  std::unique_ptr<TBVPrinter> pages = fromFile.Run();
  ASSERT_TRUE(pages);
  EXPECT_EQ(pages->PageTotal(), 2);

  // Text held by the program, its relative database path resolved against the folder given.
  TBVTemplate fromText =
      TBVTemplate::FromText(ReadAll(kInvoice), "invoice.dfm", kInvoice.parent_path().string());
  // The dotted path is component, then property. It is set before any output, so all three renders
  // below run with the changed orientation.
  fromText.SetProperty("Brevia1.Page.Orientation", "poLandscape");
  // The process id in the folder name keeps test processes running at the same time out of each
  // other's files.
  const fs::path dir = fs::temp_directory_path() / ("bv_template_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  int pagesSeen = 0, pagesWritten = 0;
  TBVRunOptions options;
  options.OnPage = [&](TBrevia&) { ++pagesSeen; };
  // The extension alone picks the output format; the error test lists the extensions that are
  // taken.
  for (const char* name : {"a.bvp", "a.pdf", "a.png"}) {
    SCOPED_TRACE(name);
    TBVRendered done = fromText.Render((dir / name).string(), options);
    EXPECT_GE(done.Pages, 2);
    pagesWritten += done.Pages;
    // A PNG render writes one file per page, while .bvp and .pdf write one file for the whole run.
    ASSERT_EQ(done.Files.size(), std::string(name) == "a.png" ? size_t(done.Pages) : 1u);
    for (const std::string& f : done.Files) EXPECT_GT(fs::file_size(f), 0u) << f;
  }
  // OnPage fires once for each page of every run. After three renders its count must equal the sum
  // of the Pages each render reported.
  EXPECT_EQ(pagesSeen, pagesWritten);

  // Without a preview window the preview run just ends, the pages kept and the datasets closed.
  fromFile.Preview();
  // Preview keeps its printer on the report, so the pages can still be counted after the run has
  // ended.
  ASSERT_TRUE(fromFile.Report().BVPrinter());
  EXPECT_EQ(fromFile.Report().BVPrinter()->PageTotal(), 2);
  for (TDataSet* ds : fromFile.DataSets()) EXPECT_FALSE(ds->Active()) << ds->Name();
  // The report's own page events are its again after a run.
  EXPECT_FALSE(fromText.Report().OnEndPage);
  fs::remove_all(dir);
}

// Each expectation checks the exact text of one error, or a part of it, so a change of wording
// fails here.
TEST(Template, ErrorsNameWhatIsWrong) {
  TBVTemplate t = TBVTemplate::FromFile(kInvoice.string());
  // Accepted because the detail query declares ID; the failing SetParam below shows that an
  // unknown name throws instead.
  t.SetParam("ID", "7");  // a parameter of the detail query
  // Turns each step into its error text, or "no error" when it does not throw, so a failing
  // EXPECT_EQ shows which step went through.
  auto message = [](auto&& step) -> std::string {
    try {
      step();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no error";
  };
  EXPECT_EQ(message([&] { t.Report("Nope"); }), "Report 'Nope' not found");
  EXPECT_EQ(message([&] { t.SetParam("NOPE", "1"); }), "No query of the template has a parameter 'NOPE'");
  EXPECT_EQ(message([&] { t.Render("out.txt"); }), "out.txt: the output must end in .bvp, .pdf, .png, .xlsx, .csv, .html or .svg");
  EXPECT_EQ(message([&] { TBVTemplate::FromFile("/nonexistent/x.dfm"); }), "/nonexistent/x.dfm: File does not exist");
  EXPECT_EQ(message([&] { TBVTemplate::FromResource(":/no/such.dfm"); }), ":/no/such.dfm: no such resource");
  EXPECT_NE(message([&] { TBVTemplate::FromText("object Form1: TForm\n  Nope = 1\nend\n", "t.dfm"); })
                .find("t.dfm(2): Unknown property 'Nope'"),
            std::string::npos);
  // The extension is valid, so the template is accepted; only writing into the missing folder
  // fails, and that raises the export error type.
  EXPECT_THROW(t.Render("/nonexistent/dir/out.pdf"), EBVExportError);
  // A form with no report loads without error; only asking for its report throws.
  EXPECT_THROW(TBVTemplate::FromText("object Form1: TForm\nend\n").Report(), EBVTemplateError);
}

// Covers 0, the value a fresh report starts at, together with nonzero values, 600 among them, each
// written and read back.
TEST(Template, PrinterSettingsSurviveSaveAndLoad) {
  // 600 once went unwritten as a stored default while a fresh report starts at 0.
  for (int quality : {0, 300, 600, 1200}) {
    SCOPED_TRACE(quality);
    TBVTemplate t = TBVTemplate::FromFile(kInvoice.string());
    t.SetProperty("Brevia1.PrinterSettings.PrintQuality", std::to_string(quality));
    // The whole form is written as text. It is read back with the fixture's folder so that its
    // relative database path still resolves.
    const std::string saved = WriteComponentText(t.Form());
    TBVTemplate back = TBVTemplate::FromText(saved, "invoice.dfm", kInvoice.parent_path().string());
    EXPECT_EQ(back.Report().PrinterSettings()->PrintQuality(), quality);
  }
}
