// Saving a template over one that is there: a write that fails part way
// keeps the old file whole. The form writer writes through a file name, so
// the failure comes from the system itself: a file size limit makes the
// write that crosses it fail as a full disk would.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include <brevia/controls/controls.h>
#include "fixtures.h"
#include <brevia/data/query.h>
#include <brevia/streaming/formtext.h>

namespace fs = std::filesystem;

namespace {

// While it lives, no file may grow past `bytes`; the signal such a write
// would raise is ignored, so the write fails with EFBIG instead.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &fOld);
    fOldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{bytes, fOld.rlim_max};
    fSet = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~TFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &fOld);
    std::signal(SIGXFSZ, fOldSignal);
  }
  bool Set() const { return fSet; }

 private:
  rlimit fOld{};
  void (*fOldSignal)(int) = nullptr;
  bool fSet = false;
};

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(TemplateSave, AWriteThatFailsAnywhereKeepsTheOldFile) {
  RegisterBreviaClasses();
  SetDefaultDriveRoot('C', SourcePath("app/data/c"));
  std::unique_ptr<TComponent> form(ReadComponentFile(SourcePath("app/Unit2.dfm")));
  const fs::path dir = fs::path(BREVIA_BINARY_DIR) / "test-tmp" / ("template-save." + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string file = (dir / "Unit2.dfm").string();
  WriteComponentFile(*form, file);
  const std::string before = ReadAll(file);
  ASSERT_GT(before.size(), 2000u);

  // The text goes out in few writes; failing at every 500th byte fails each.
  std::vector<size_t> limits;
  for (size_t at = 0; at < before.size(); at += 500) limits.push_back(at);
  limits.push_back(before.size() - 1);
  for (size_t limit : limits) {
    SCOPED_TRACE("file size limit " + std::to_string(limit));
    std::string error;
    {
      TFileSizeLimit fsize(limit);
      ASSERT_TRUE(fsize.Set());
      try {
        WriteComponentFile(*form, file);
      } catch (const EStreamError& e) {
        error = e.what();
      }
    }
    EXPECT_NE(error.find("Cannot write file \"" + file + "\""), std::string::npos) << error;
    EXPECT_EQ(ReadAll(file), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "a file was left beside";
  }
  // Room again: the save goes through.
  WriteComponentFile(*form, file);
  EXPECT_EQ(ReadAll(file), before);
  fs::remove_all(dir);
}
