// The pages of the example reports stay byte for byte what they were: each
// page picture, as the report file gives it back, is hashed and compared
// with tests/fixtures/samepages.sha256. (Pictures, not records: how the file
// stores a page, a picture kept once for instance, is the page store's own.) After a change
// that is meant to alter pages, write the references anew with
//   BREVIA_WRITE_PAGE_REFERENCES=1 test_tools_brevia --gtest_filter='ToolSamePages.*'
// and look at what the difference shows before committing it.
#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <cstdint>
#include <optional>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <brevia/output/pagestore.h>
#include "fixtures.h"
#include "testfolder.h"
#include "tool_support.h"

namespace {

const char* const kReferences = "samepages.sha256";

std::string Sha256(const char* data, size_t size) {
  return QCryptographicHash::hash(QByteArrayView(data, static_cast<qsizetype>(size)), QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

// "name pages N" and "name page N HASH" lines of one report file.
std::vector<std::string> HashLines(const std::string& name, const std::string& file) {
  std::vector<std::string> out;
  TBVPageList pages;
  try {
    pages.LoadReportFile(file);
    out.push_back(name + " pages " + std::to_string(pages.PageTotal()));
    for (int n = 1; n <= pages.PageTotal(); ++n) {
      const std::optional<std::vector<uint8_t>> picture = pages.GetPage(n);
      out.push_back(name + " page " + std::to_string(n) + " " +
                    (picture ? Sha256(reinterpret_cast<const char*>(picture->data()), picture->size()) : "missing"));
    }
  } catch (const std::exception& e) {
    out.push_back(name + ": " + e.what());
  }
  return out;
}

TEST(ToolSamePages, TheExampleReportsRenderTheirStoredPages) {
  ::unsetenv("BREVIA_DRIVE_C");  // the sample report reads the program's own data
  TTestFolder dir;
  std::vector<std::string> got;
  for (const auto& [name, templ] : {std::pair{"sample", SourcePath("app/Unit2.dfm")},
                                    std::pair{"invoice", FixturePath("invoice/invoice.dfm")},
                                    std::pair{"shipping", SourcePath("examples/shipping/shipping.dfm")},
                                    std::pair{"flow-columns", FixturePath("flow/columns.dfm")},
                                    std::pair{"flow-groups", FixturePath("flow/groups.dfm")}}) {
    const std::string bvp = (dir.Dir() / (std::string(name) + ".bvp")).string();
    const TToolResult r = RunTool("render " + ShellQuote(templ) + " -o " + ShellQuote(bvp), true);
    ASSERT_EQ(r.Status, 0) << name << ": " << r.Out;
    for (std::string& line : HashLines(name, bvp)) got.push_back(std::move(line));
  }

  const std::string refPath = FixturePath(kReferences);
  if (const char* write = std::getenv("BREVIA_WRITE_PAGE_REFERENCES"); write && *write == '1') {
    std::ofstream out(refPath, std::ios::binary | std::ios::trunc);
    for (const std::string& line : got) out << line << '\n';
    ASSERT_TRUE(out.good()) << refPath;
    GTEST_SKIP() << "wrote " << refPath;
  }
  std::ifstream in(refPath);
  ASSERT_TRUE(in) << refPath;
  std::stringstream text;
  text << in.rdbuf();
  const std::vector<std::string> want = Lines(text.str());
  for (size_t i = 0; i < std::max(want.size(), got.size()); ++i)
    EXPECT_EQ(i < got.size() ? got[i] : "(missing)", i < want.size() ? want[i] : "(none)") << "line " << i + 1;
}

}  // namespace
