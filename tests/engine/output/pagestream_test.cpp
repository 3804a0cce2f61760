/*
 * Tests TBVStream, a stream that keeps its bytes in memory up to a limit and moves them to a
 * temporary file once a write goes past it. The spill file is created in TMPDIR with a "BVP"
 * prefix and mode 0600. It is removed when the stream is destroyed or the process is ended by
 * SIGTERM or SIGINT. OpenOnFile instead opens an existing file read-only and never deletes it. The
 * fixture points TMPDIR at an empty per-test folder, so any file a stream leaves behind can be
 * counted with Files().
 */
#include "engine/output/pagestream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Points the temporary directory at a fresh folder for one test, so what a
// stream leaves behind is visible.
class TempDirTest : public ::testing::Test {
 protected:
  // The folder name joins the test name and the process id, and leftovers are cleared first. The
  // previous TMPDIR is kept so TearDown can put it back.
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    // getenv returns null when TMPDIR is unset; fOldTmp then stays empty and TearDown unsets the
    // variable instead of setting it.
    if (old) fOldTmp = old;
    fDir = fs::path(BREVIA_BINARY_DIR) / "test-tmp" /
           (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "." +
            std::to_string(::getpid()));
    fs::remove_all(fDir);
    fs::create_directories(fDir);
    ::setenv("TMPDIR", fDir.c_str(), 1);
  }
  void TearDown() override {
    if (fOldTmp.empty())
      ::unsetenv("TMPDIR");
    else
      ::setenv("TMPDIR", fOldTmp.c_str(), 1);
    // Removing the folder also discards any spill file a failing test left, so the next test
    // starts empty.
    fs::remove_all(fDir);
  }
  // Lists only the folder's top-level entries; an empty result means no stream has a file open
  // there.
  std::vector<fs::path> Files() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(fDir)) out.push_back(e.path());
    return out;
  }

  fs::path fDir;
  std::string fOldTmp;
};

std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 0) {
  std::vector<uint8_t> v(n);
  // Byte i is (i*31 + seed) mod 256, for example i=10, seed 0 gives 310, which is 54. Since 31 is
  // odd the bytes only repeat every 256 positions, so a misplaced byte shows up.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 31 + seed);
  return v;
}

// The buffer is sized from Size() and read from offset 0, so this leaves Position() at the end of
// the stream.
std::vector<uint8_t> ReadAll(TStream& s) {
  std::vector<uint8_t> v(static_cast<size_t>(s.Size()));
  s.Seek(0, soBeginning);
  EXPECT_EQ(s.Read(v.data(), static_cast<int64_t>(v.size())), static_cast<int64_t>(v.size()));
  return v;
}

using PageStream = TempDirTest;

// Seek(-10, soEnd) on 1000 bytes gives 990, so a 20-byte read returns only the 10 that are left,
// and the next read returns 0. An overwrite inside the data keeps Size() at 1000 and advances the
// position to 11. A negative absolute seek throws.
TEST_F(PageStream, ReadsWritesAndSeeksInMemory) {
  TBVStream s;
  EXPECT_TRUE(s.InMemory());
  EXPECT_EQ(s.MemoryLimit(), 250000);
  auto data = Pattern(1000);
  EXPECT_EQ(s.Write(data.data(), 1000), 1000);
  EXPECT_EQ(s.Position(), 1000);
  EXPECT_EQ(s.Size(), 1000);
  EXPECT_EQ(s.Seek(-10, soEnd), 990);
  uint8_t tail[20];
  EXPECT_EQ(s.Read(tail, 20), 10);
  EXPECT_EQ(s.Read(tail, 20), 0);
  EXPECT_EQ(tail[0], data[990]);
  s.Seek(10, soBeginning);
  uint8_t one = 0xEE;
  s.Write(&one, 1);  // overwrite inside
  EXPECT_EQ(s.Size(), 1000);
  EXPECT_EQ(s.Seek(0, soCurrent), 11);
  EXPECT_EQ(ReadAll(s)[10], 0xEE);
  EXPECT_THROW(s.Seek(-1, soBeginning), EStreamError);
  EXPECT_TRUE(Files().empty());
}

// Seeking to 5 on an empty stream and writing one byte gives size 6, with offsets 0 to 4 filled
// with zeros.
TEST_F(PageStream, SeekPastTheEndThenWriteLeavesZeros) {
  TBVStream s;
  s.Seek(5, soBeginning);
  uint8_t b = 7;
  s.Write(&b, 1);
  EXPECT_EQ(ReadAll(s), (std::vector<uint8_t>{0, 0, 0, 0, 0, 7}));
}

TEST_F(PageStream, MovesToAnOwnerOnlyTemporaryFileAndRemovesIt) {
  std::string name;
  {
    // The limit is inclusive: 250000 bytes stay in memory, and the 250001st moves everything,
    // including the earlier bytes, into the file. The position is kept across the move.
    TBVStream s(250000);
    auto a = Pattern(250000, 1);
    s.Write(a.data(), static_cast<int64_t>(a.size()));
    EXPECT_TRUE(s.InMemory());  // exactly the limit stays in memory
    EXPECT_TRUE(s.FileName().empty());
    uint8_t b = 0x5A;
    s.Write(&b, 1);
    ASSERT_FALSE(s.InMemory());
    name = s.FileName();
    EXPECT_EQ(fs::path(name).parent_path(), fDir);
    EXPECT_EQ(fs::path(name).filename().string().rfind("BVP", 0), 0u) << name;
    ASSERT_TRUE(fs::exists(name));
    struct stat st;
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    // Masking with 0777 keeps only the permission bits, so this checks that only the owner can
    // read and write.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(fs::file_size(name), 250001u);
    EXPECT_EQ(s.Position(), 250001);

    a.push_back(b);
    EXPECT_EQ(ReadAll(s), a);
    // Writes, reads and seeks now go to the file.
    s.Seek(3, soBeginning);
    s.Write(&b, 1);
    s.Seek(0, soEnd);
    s.Write(&b, 1);
    a[3] = b;
    a.push_back(b);
    EXPECT_EQ(ReadAll(s), a);
  }
  // The stream's destructor has run by now, so the spill file must be gone.
  EXPECT_FALSE(fs::exists(name));
  EXPECT_TRUE(Files().empty());
}

// With a limit of 0, any write exceeds it, so the first byte already creates the file.
TEST_F(PageStream, ZeroLimitMovesAtTheFirstWrite) {
  TBVStream s(0);
  uint8_t b = 1;
  s.Write(&b, 1);
  EXPECT_FALSE(s.InMemory());
  EXPECT_EQ(Files().size(), 1u);
}

TEST_F(PageStream, TemporaryFileFailureRaisesFromWrite) {
  ::setenv("TMPDIR", (fDir / "missing").c_str(), 1);
  TBVStream s(10);
  auto a = Pattern(11);
  s.Write(a.data(), 5);
  // 5 + 6 = 11 bytes would pass the limit of 10, which forces the move that fails.
  EXPECT_THROW(s.Write(a.data() + 5, 6), EFOpenError);
  EXPECT_TRUE(s.InMemory());
  // The failed write left nothing of itself: a retry continues the stream.
  EXPECT_EQ(ReadAll(s), std::vector<uint8_t>(a.begin(), a.begin() + 5));
  ::setenv("TMPDIR", fDir.c_str(), 1);
  s.Write(a.data() + 5, 6);
  EXPECT_FALSE(s.InMemory());
  EXPECT_EQ(ReadAll(s), a);
}

// A limit of 5000 puts the 30000 bytes in a file. The copy delivers the whole content, and the
// source position stays at 30000, where the write left it.
TEST_F(PageStream, CopiesToAnotherStream) {
  TBVStream s(5000);
  auto a = Pattern(30000);  // three and a bit copy blocks, from a file
  s.Write(a.data(), static_cast<int64_t>(a.size()));
  TMemoryStream dest;
  s.CopyToStream(dest);
  EXPECT_EQ(dest.Data(), a);
  EXPECT_EQ(s.Position(), 30000);
}

TEST_F(PageStream, OpensAReportFileReadOnlyAndNeverDeletesIt) {
  fs::path file = fDir / "report.bvp";
  auto a = Pattern(300);
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(a.data()), 300);
  {
    // A stream opened this way reports limit 0 and an empty FileName(), so FileName() names only
    // spill files. IsFile compares against the opened path. Write and SetSize throw EStreamError,
    // and the file keeps its 300 bytes after the stream is gone.
    auto s = TBVStream::OpenOnFile(file.string());
    EXPECT_FALSE(s->InMemory());
    EXPECT_TRUE(s->ReadOnly());
    EXPECT_EQ(s->MemoryLimit(), 0);
    EXPECT_TRUE(s->FileName().empty());
    EXPECT_TRUE(s->IsFile(file.string()));
    EXPECT_EQ(ReadAll(*s), a);
    uint8_t b = 0;
    s->Seek(0, soBeginning);
    EXPECT_THROW(s->Write(&b, 1), EStreamError);
    EXPECT_THROW(s->SetSize(0), EStreamError);
  }
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(fs::file_size(file), 300u);
}

TEST_F(PageStream, OpeningAMissingFileRaisesAFileError) {
  try {
    TBVStream::OpenOnFile((fDir / "nothing.bvp").string());
    FAIL();
  } catch (const EFOpenError& e) {
    // The error text must carry the missing file's name. A directory passed as the path fails the
    // same way.
    EXPECT_NE(std::string(e.what()).find("nothing.bvp"), std::string::npos) << e.what();
  }
  EXPECT_THROW(TBVStream::OpenOnFile(fDir.string()), EFOpenError);
}

// The header size is told from where "EMF" and a 0 byte sit, probed at 173
// (124), 169 (128) and 145 (96), in that order; anything else is 128.
struct HeaderProbeCase {
  // Offset where the signature is written, or -1 to write none.
  int at;
  int expected;
};
class HeaderSizeProbe : public ::testing::TestWithParam<HeaderProbeCase> {};

TEST_P(HeaderSizeProbe, FindsTheSignature) {
  TBVStream s;
  // The filler is spaces, so no stray 0 byte or "EMF" can match at a probed offset. Offset 177 is
  // not one of the probes, so that case falls back to 128.
  std::vector<uint8_t> bytes(400, 0x20);
  if (GetParam().at >= 0) {
    const uint8_t sig[4] = {'E', 'M', 'F', 0};
    std::copy(sig, sig + 4, bytes.begin() + GetParam().at);
  }
  s.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  // The position is moved to 17 before probing to check that HeaderSize() puts it back afterwards.
  s.Seek(17, soBeginning);
  EXPECT_EQ(s.HeaderSize(), GetParam().expected);
  EXPECT_EQ(s.Position(), 17);  // restored
}

INSTANTIATE_TEST_SUITE_P(PageStream, HeaderSizeProbe,
                         ::testing::Values(HeaderProbeCase{173, 124}, HeaderProbeCase{169, 128},
                                           HeaderProbeCase{145, 96}, HeaderProbeCase{177, 128},
                                           HeaderProbeCase{-1, 128}));

TEST(PageStreamShort, HeaderSizeOfAShortStreamIs128) {
  TBVStream s;
  uint8_t b[10] = {};
  s.Write(b, 10);
  // Ten bytes end before every probed offset, so the fallback of 128 applies.
  EXPECT_EQ(s.HeaderSize(), 128);
}

// A process ended by SIGTERM or SIGINT with pages spilled removes its file.
TEST_F(TempDirTest, ASpillFileGoesWithAProcessEndedBySignal) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      // A limit of 16 and a 100-byte write make the child spill to a file. It sends the file name
      // through the pipe and then waits in pause() until the signal arrives.
      TBVStream stream(16);
      std::vector<uint8_t> bytes(100, 7);
      stream.Write(bytes.data(), 100);
      const std::string name = stream.FileName() + "\n";
      // If the name cannot be sent, the child exits and the parent then reads an empty name.
      if (::write(fds[1], name.data(), name.size()) < 0) ::_exit(3);
      for (;;) ::pause();
    }
    ::close(fds[1]);
    std::string name;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') name += c;
    ::close(fds[0]);
    // The read loop also stops at end of pipe, so an empty name means the child never reported a
    // file.
    ASSERT_FALSE(name.empty());
    EXPECT_TRUE(fs::exists(name));
    ::kill(child, sig);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Death by the signal itself shows the process did not exit normally, so the file's removal is
    // tied to the signal.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_FALSE(fs::exists(name)) << name;
  }
}

// Files left by processes that are gone are removed; those of running
// processes and anything else stay.
TEST_F(TempDirTest, StaleSpillFilesOfDeadProcessesAreRemoved) {
  // The child exits at once and is reaped, so its pid belongs to a process that no longer runs.
  const pid_t dead = ::fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  const std::string stale = "BVP" + std::to_string(dead) + "-a1B2c3";
  // The parent's pid and this process's pid both belong to running processes. Names without the
  // "BVP<pid>-" form are never touched, so only the stale name is removed.
  const std::string running = "BVP" + std::to_string(::getppid()) + "-a1B2c3";
  const std::string mine = "BVP" + std::to_string(::getpid()) + "-a1B2c3";
  for (const std::string& n : {stale, running, mine, std::string("BVPnotes.txt"), std::string("BVPabc123")})
    std::ofstream(fDir / n) << "x";
  TBVStream::RemoveStaleFiles();
  EXPECT_FALSE(fs::exists(fDir / stale));
  for (const std::string& n : {running, mine, std::string("BVPnotes.txt"), std::string("BVPabc123")})
    EXPECT_TRUE(fs::exists(fDir / n)) << n;
}

}  // namespace
