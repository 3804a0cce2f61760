#pragma once
// A fresh folder for one test, under the build's test-tmp and named after the
// test, removed afterwards. As the temporary directory as well, whatever a
// writer leaves behind in either place shows in Names().

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

class TTestFolder {
 public:
  explicit TTestFolder(bool asTemporaryDirectory = false) : fAsTmp(asTemporaryDirectory) {
    fDir = std::filesystem::path(BREVIA_BINARY_DIR) / "test-tmp" /
           (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "." +
            std::to_string(::getpid()));
    std::filesystem::remove_all(fDir);
    std::filesystem::create_directories(fDir);
    if (!fAsTmp) return;
    if (const char* old = std::getenv("TMPDIR")) fOldTmp = old;
    ::setenv("TMPDIR", fDir.c_str(), 1);
  }
  ~TTestFolder() {
    if (fAsTmp) {
      if (fOldTmp.empty())
        ::unsetenv("TMPDIR");
      else
        ::setenv("TMPDIR", fOldTmp.c_str(), 1);
    }
    std::error_code ec;
    std::filesystem::remove_all(fDir, ec);
  }
  TTestFolder(const TTestFolder&) = delete;
  TTestFolder& operator=(const TTestFolder&) = delete;

  const std::filesystem::path& Dir() const { return fDir; }
  std::string Path(const std::string& name) const { return (fDir / name).string(); }
  // What the folder holds, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(fDir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::filesystem::path fDir;
  bool fAsTmp;
  std::string fOldTmp;
};
