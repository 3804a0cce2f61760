// The pages of the example reports stay byte for byte what they were: each
// report file's header (without its time stamp) and each page record is
// hashed and compared with tests/fixtures/samepages.sha256. After a change
// that is meant to alter pages, write the references anew with
//   BREVIA_WRITE_PAGE_REFERENCES=1 test_tools_brevia --gtest_filter='ToolSamePages.*'
// and look at what the difference shows before committing it.
#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/output/pagefileformat.h"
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

int32_t Int32At(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
  return static_cast<int32_t>(v);
}

// "name header HASH" and "name page N HASH" lines of one report file.
std::vector<std::string> HashLines(const std::string& name, const std::string& bytes) {
  std::vector<std::string> out;
  if (bytes.size() < static_cast<size_t>(BVPageFile::HeaderSize)) return {name + " is no report file"};
  std::string header = bytes.substr(0, BVPageFile::HeaderSize);
  std::memset(header.data() + BVPageFile::CreationTimeOffset, 0, 8);
  out.push_back(name + " header " + Sha256(header.data(), header.size()));
  size_t at = BVPageFile::HeaderSize;
  while (at + BVPageFile::MinRecordSize <= bytes.size()) {
    const int32_t page = Int32At(bytes, at), next = Int32At(bytes, at + 4);
    if (next <= static_cast<int32_t>(at) || static_cast<size_t>(next) > bytes.size()) {
      out.push_back(name + " page " + std::to_string(page) + " runs past the file");
      break;
    }
    out.push_back(name + " page " + std::to_string(page) + " " + Sha256(bytes.data() + at, static_cast<size_t>(next) - at));
    at = static_cast<size_t>(next);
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
    std::ifstream in(bvp, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    for (std::string& line : HashLines(name, bytes.str())) got.push_back(std::move(line));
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
