// brevia render to a PDF over a PostgreSQL server that is stopped while the
// report runs: the tool ends promptly with an error naming the connection,
// leaves no output, and renders again once the server is back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/platform/data/data_test_util.h"
#include "tool_support.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Files(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ToolDatabaseGone, ServerStoppedMidRunEndsTheToolAndLeavesNoPdf) {
  std::unique_ptr<TPgServer> server;
  try {
    server = std::make_unique<TPgServer>();
  } catch (const std::exception& e) {
    GTEST_SKIP() << "no PostgreSQL server: " << e.what();
  }
  const fs::path dir = fs::temp_directory_path() / ("bv_dbgone_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string templ = (dir / "big.dfm").string(), pdf = (dir / "out.pdf").string();
  std::ofstream(templ) << PgNumbersTemplate(server->Url(), 1000000);

  TToolResult result;
  std::thread tool([&] { result = RunTool("render " + ShellQuote(templ) + " -o " + ShellQuote(pdf), true, "timeout 300"); });
  // Stopped well into the PDF, while the writer is busy: the run fails at its
  // next fetch.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  bool writing = false;
  while (!writing && std::chrono::steady_clock::now() < until) {
    for (const std::string& f : Files(dir)) {
      std::error_code gone;  // the tool may remove it at any moment
      if (f.rfind("out.pdf.part", 0) == 0 && fs::file_size(dir / f, gone) > 512 * 1024 && !gone) writing = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  server->Stop();
  tool.join();
  EXPECT_TRUE(writing) << "the PDF was never started";
  EXPECT_NE(result.Status, 0) << result.Out;
  EXPECT_NE(result.Status, 124) << "the tool hung";
  EXPECT_NE(result.Out.find("database '" + server->Url() + "'"), std::string::npos) << result.Out;
  EXPECT_EQ(Files(dir), std::vector<std::string>{"big.dfm"});

  server->Start();
  std::ofstream(templ) << PgNumbersTemplate(server->Url(), 100);
  TToolResult again = RunTool("render " + ShellQuote(templ) + " -o " + ShellQuote(pdf), true);
  EXPECT_EQ(again.Status, 0) << again.Out;
  EXPECT_TRUE(fs::exists(pdf));
  fs::remove_all(dir);
}

}  // namespace
