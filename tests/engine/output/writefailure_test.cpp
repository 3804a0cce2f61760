// Writes that fail: at every write in turn (a stream that fails on demand
// around each file written), and on a real full disk. Each must raise a clear
// error, keep the file that was there, leave nothing beside it, and leave the
// writer able to write again.
#include <gtest/gtest.h>

#include "testfolder.h"
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include <brevia/component/component.h>
#include <brevia/export/export.h>
#include <brevia/output/pageexport.h>
#include <brevia/streaming/formtext.h>
#include <brevia/output/pagestore.h>
#include "failingwrites.h"
#include "tests/engine/output/emfpage.h"
#include "engine/output/pagestream.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// `texts` text records on each of `count` pages.
std::vector<std::vector<uint8_t>> Pictures(int count, int texts = 40) {
  std::vector<std::vector<uint8_t>> out;
  for (int n = 1; n <= count; ++n) out.push_back(emfpage::TextPage(texts, static_cast<uint32_t>(n)));
  return out;
}

std::unique_ptr<TBVPageList> Pages(const std::vector<std::vector<uint8_t>>& pictures) {
  auto list = std::make_unique<TBVPageList>();
  list->SetStream(std::make_unique<TBVStream>(int64_t{1} << 30));
  for (const auto& p : pictures) list->AddPage(p);
  list->WriteHeader();
  return list;
}

// A fresh folder that is also the temporary directory.
class WriteFailure : public ::testing::Test {
 protected:
  TTestFolder fFolder{true};
  const fs::path& fDir = fFolder.Dir();
  std::vector<std::string> Names() const { return fFolder.Names(); }
  std::string Path(const std::string& name) const { return (fDir / name).string(); }

  // Writes once to learn the files and their writes, then fails each write
  // in turn: the error names `shown` and the cause, and the files are as
  // the first write left them, with nothing beside them.
  void EveryWriteFails(const std::function<void()>& write, const std::string& shown) {
    const int total = CountWrites(write);
    std::map<std::string, std::string> before;
    for (const std::string& name : Names()) before[name] = ReadAll(fDir / name);
    ASSERT_FALSE(before.empty());
    for (int i = 0; i < 2 * total; ++i) {
      // Each write fails for good, then each fails once and the next ones pass:
      // a writer must not go on as if that one write had been made.
      const int n = i % total + 1;
      const bool once = i >= total;
      SCOPED_TRACE("write " + std::to_string(n) + " of " + std::to_string(total) + (once ? ", once" : ""));
      const std::string error = ErrorWithFailingWrite(n, write, once);
      EXPECT_NE(error.find(shown), std::string::npos) << error;
      EXPECT_NE(error.find("injected failure at write " + std::to_string(n)), std::string::npos) << error;
      std::map<std::string, std::string> after;
      for (const std::string& name : Names()) after[name] = ReadAll(fDir / name);
      EXPECT_TRUE(after == before) << "the files changed, or something was left beside them";
    }
    write();  // still usable
  }

};

}  // namespace

TEST_F(WriteFailure, ReportFileSave) {
  auto pages = Pages(Pictures(6));  // three copy blocks and a bit
  const std::string file = Path("out.bvp");
  EveryWriteFails([&] { pages->SaveReportFile(file); }, "Cannot write file \"" + file + "\"");
  TBVPageList back;
  back.LoadReportFile(file);
  EXPECT_EQ(back.PageTotal(), 6);
}

TEST_F(WriteFailure, PdfExport) {
  auto pages = Pages(Pictures(60, 80));  // a file of a few blocks
  const std::string file = Path("out.pdf");
  EveryWriteFails([&] { ExportPagesToPdf(*pages, file); }, "cannot write PDF file " + file);
}

TEST_F(WriteFailure, PngExport) {
  auto pages = Pages(Pictures(3));
  EveryWriteFails([&] { ExportPagesToPng(*pages, Path("out.png")); }, "Cannot write file \"" + Path("out-"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"out-1.png", "out-2.png", "out-3.png"}));
}

TEST_F(WriteFailure, SvgExport) {
  auto pages = Pages(Pictures(3));
  EveryWriteFails([&] { ExportPagesToSvg(*pages, Path("out.svg")); }, "Cannot write file \"" + Path("out-"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"out-1.svg", "out-2.svg", "out-3.svg"}));
}

TEST_F(WriteFailure, TemplateSave) {
  TComponent form(nullptr);
  form.SetName("Form1");
  TComponent child(&form);
  child.SetName("Child1");
  const std::string file = Path("Unit1.dfm");
  EveryWriteFails([&] { WriteComponentFile(form, file); }, "Cannot write file \"" + file + "\"");
  EXPECT_NE(ReadAll(file).find("object Form1: TComponent"), std::string::npos) << ReadAll(file);
}

// A file that cannot even be created is named as the user gave it, not as
// the file beside it that was tried.
TEST_F(WriteFailure, AMissingFolderNamesTheFileAsked) {
  auto pages = Pages(Pictures(1));
  const std::string missing = Path("missing");
  auto expectNamed = [](const std::string& error, const std::string& file) {
    EXPECT_EQ(error.rfind("Cannot create file \"" + file + "\": No such file or directory", 0), 0u) << error;
  };
  expectNamed(ErrorWithFailingWrite(0, [&] { pages->SaveReportFile(missing + "/out.bvp"); }), missing + "/out.bvp");
  expectNamed(ErrorWithFailingWrite(0, [&] { ExportPagesToPng(*pages, missing + "/out.png"); }), missing + "/out-1.png");
  EXPECT_TRUE(Names().empty());
}

// The page store moves to a temporary file past its memory limit; a write
// there that fails loses no page already added, and the run can go on.
TEST_F(WriteFailure, PageStoreSpill) {
  const auto pictures = Pictures(8);  // about 4 KB each
  auto addAll = [&](TBVPageList& list, size_t& added) {
    for (; added < pictures.size(); ++added) list.AddPage(pictures[added]);
  };
  auto newList = [] {
    auto list = std::make_unique<TBVPageList>();
    list->SetStream(std::make_unique<TBVStream>(6000));
    return list;
  };
  const int total = CountWrites([&] {
    size_t added = 0;
    addAll(*newList(), added);
  });
  ASSERT_GE(total, 7);
  for (int n = 1; n <= total; ++n) {
    SCOPED_TRACE("write " + std::to_string(n) + " of " + std::to_string(total));
    auto list = newList();
    size_t added = 0;
    const std::string error = ErrorWithFailingWrite(n, [&] { addAll(*list, added); });
    EXPECT_NE(error.find("Cannot write \"" + fDir.string() + "/BVP"), std::string::npos) << error;
    EXPECT_EQ(list->PageTotal(), static_cast<int>(added));
    addAll(*list, added);
    for (size_t i = 0; i < pictures.size(); ++i) EXPECT_EQ(list->GetPage(static_cast<int>(i) + 1), pictures[i]) << i;
    list.reset();
    EXPECT_TRUE(Names().empty());
  }
}

// A real full disk: a small tmpfs, where mounting is allowed.
TEST_F(WriteFailure, FullDisk) {
  const fs::path disk = fDir / "disk";
  fs::create_directories(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=128k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << "); that needs root";
  struct TUnmount {
    fs::path dir;
    ~TUnmount() { ::umount2(dir.c_str(), MNT_DETACH); }
  } unmount{disk};

  // Each file is well past the disk's size (checked where there is room).
  auto pages = Pages(Pictures(90, 80));
  pages->SaveReportFile(Path("room.bvp"));
  ExportPagesToPdf(*pages, Path("room.pdf"));
  ASSERT_GT(fs::file_size(Path("room.bvp")), 128u * 1024);
  ASSERT_GT(fs::file_size(Path("room.pdf")), 128u * 1024);

  const std::string full = "No space left on device";
  auto expectFull = [&](const std::string& error, const std::string& names) {
    EXPECT_NE(error.find(full), std::string::npos) << error;
    EXPECT_NE(error.find(names), std::string::npos) << error;
    EXPECT_TRUE(fs::is_empty(disk)) << "something was left on the disk";
  };
  const std::string bvp = (disk / "out.bvp").string(), pdf = (disk / "out.pdf").string();
  expectFull(ErrorWithFailingWrite(0, [&] { pages->SaveReportFile(bvp); }), bvp);
  expectFull(ErrorWithFailingWrite(0, [&] { ExportPagesToPdf(*pages, pdf); }), pdf);
  expectFull(ErrorWithFailingWrite(0, [&] { ExportPagesToPng(*pages, (disk / "out.png").string(), 2.0); }),
             (disk / "out-").string());

  // The page store's temporary file on the same disk.
  ::setenv("TMPDIR", disk.c_str(), 1);
  {
    TBVPageList list;
    list.SetStream(std::make_unique<TBVStream>(10000));
    std::string error;
    size_t added = 0;
    const auto pictures = Pictures(90, 80);
    error = ErrorWithFailingWrite(0, [&] {
      for (; added < pictures.size(); ++added) list.AddPage(pictures[added]);
    });
    EXPECT_NE(error.find(full), std::string::npos) << error;
    EXPECT_EQ(list.PageTotal(), static_cast<int>(added));
    EXPECT_EQ(list.GetPage(static_cast<int>(added)), pictures[added - 1]);
  }
  EXPECT_TRUE(fs::is_empty(disk));

  // What fits still goes.
  ::setenv("TMPDIR", fDir.c_str(), 1);
  Pages(Pictures(2))->SaveReportFile(bvp);
  TBVPageList back;
  back.LoadReportFile(bvp);
  EXPECT_EQ(back.PageTotal(), 2);
}
