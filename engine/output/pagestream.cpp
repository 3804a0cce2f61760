#include "engine/output/pagestream.h"

#include "engine/output/pagefileformat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include "platform/sysutils/scopeexit.h"

namespace {

std::string Reason(int err) { return std::strerror(err); }

// Whatever stream is below, the message names the file and what it is.
EWriteError SpillError(const std::string& path, const EWriteError& e) {
  return EWriteError("Cannot write \"" + path + "\" (the page store's temporary file): " + e.Reason(), e.Reason());
}

// The signature test of HeaderSize: the end of an enhanced-metafile header's
// " EMF" signature and the first byte of its version, which an uncompressed
// first page puts at header size + 8 (record prefix) + 41.
constexpr uint8_t kSignatureTail[4] = {'E', 'M', 'F', 0};
struct SignatureProbe {
  int64_t position;
  int headerSize;
};
// In this order; 169 (not 177) answering 128 is how existing files were told
// apart, and everything else is taken as 128 too.
constexpr SignatureProbe kSignatureProbes[] = {{173, BVPageFile::LegacyHeaderSize124},
                                               {169, BVPageFile::HeaderSize},
                                               {145, BVPageFile::LegacyHeaderSize96}};

// The spill files of this process, kept where a signal handler can reach
// them without allocating: SIGTERM or SIGINT (a preview ended from outside)
// must not leave gigabytes of pages behind in the temporary directory.
constexpr int kSpillSlots = 64;
constexpr size_t kSpillPathMax = 1024;
char gSpillPaths[kSpillSlots][kSpillPathMax];
volatile std::sig_atomic_t gSpillUsed[kSpillSlots];
std::mutex gSpillLock;
struct sigaction gPreviousAction[2];
constexpr int kCleanedSignals[2] = {SIGTERM, SIGINT};

extern "C" void RemoveSpillFilesAndDie(int sig) {
  for (int i = 0; i < kSpillSlots; ++i)
    if (gSpillUsed[i]) ::unlink(gSpillPaths[i]);
  // Then as the signal would have ended the process anyway.
  for (int i = 0; i < 2; ++i)
    if (kCleanedSignals[i] == sig) ::sigaction(sig, &gPreviousAction[i], nullptr);
  ::raise(sig);
}

// Installed once, and only where the program left the signal at its default:
// a program's own handler stays its own.
void InstallSpillCleanup() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int i = 0; i < 2; ++i) {
    struct sigaction current {};
    if (::sigaction(kCleanedSignals[i], nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction act {};
    act.sa_handler = RemoveSpillFilesAndDie;
    sigemptyset(&act.sa_mask);
    gPreviousAction[i] = current;
    ::sigaction(kCleanedSignals[i], &act, nullptr);
  }
}

int RegisterSpillFile(const std::string& path) {
  if (path.size() >= kSpillPathMax) return -1;
  std::lock_guard guard(gSpillLock);
  InstallSpillCleanup();
  for (int i = 0; i < kSpillSlots; ++i)
    if (!gSpillUsed[i]) {
      std::memcpy(gSpillPaths[i], path.c_str(), path.size() + 1);
      gSpillUsed[i] = 1;
      return i;
    }
  return -1;
}

void ForgetSpillFile(int slot) {
  if (slot < 0) return;
  std::lock_guard guard(gSpillLock);
  gSpillUsed[slot] = 0;
}

}  // namespace

void TBVStream::RemoveStaleFiles() {
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) return;
  const std::string prefix = TempFilePrefix;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // BVP<pid>-XXXXXX, the process that made it gone, and the file ours.
    if (name.rfind(prefix, 0) != 0) continue;
    const size_t dash = name.find('-', prefix.size());
    if (dash == std::string::npos || dash == prefix.size() || name.size() != dash + 7) continue;
    const std::string digits = name.substr(prefix.size(), dash - prefix.size());
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        digits.size() > 9)
      continue;
    const pid_t pid = static_cast<pid_t>(std::stol(digits));
    if (pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    struct stat st;
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) continue;
    ::unlink(it->path().c_str());
  }
}

TBVStream::TBVStream(int64_t memoryLimit) : fMemoryLimit(memoryLimit) {}

TBVStream::TBVStream(int fd, std::string path)
    : fInMemory(false),
      fMemoryLimit(0),
      fReadOnly(true),
      fFd(fd),
      fFile(std::make_unique<THandleStream>(fd, path)),
      fPath(std::move(path)) {}

std::unique_ptr<TBVStream> TBVStream::OpenOnFile(const std::string& name) {
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EFOpenError("Cannot open report file \"" + name + "\": " + Reason(errno));
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw EFOpenError("Cannot open report file \"" + name + "\": " + Reason(EISDIR));
  }
  return std::unique_ptr<TBVStream>(new TBVStream(fd, name));
}

TBVStream::~TBVStream() {
  std::lock_guard guard(fLock);
  fFile.reset();
  if (!fFileName.empty()) ::unlink(fFileName.c_str());
  ForgetSpillFile(fSpillSlot);
}

int64_t TBVStream::SizeLocked() const {
  if (fInMemory) return static_cast<int64_t>(fMemory.size());
  if (!fReadOnly) return fFileSize;
  // Other programs may write a report file we read.
  struct stat st;
  if (::fstat(fFd, &st) != 0) throw EStreamError("Cannot read \"" + fPath + "\": " + Reason(errno));
  return st.st_size;
}

int64_t TBVStream::Size() {
  std::lock_guard guard(fLock);
  return SizeLocked();
}

int64_t TBVStream::Seek(int64_t offset, TSeekOrigin origin) {
  std::lock_guard guard(fLock);
  int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? fPosition : SizeLocked();
  int64_t target = base + offset;
  if (target < 0) throw EStreamError("Seek before the start of the page stream");
  fPosition = target;
  return fPosition;
}

void TBVStream::SetSize(int64_t size) {
  std::lock_guard guard(fLock);
  if (size < 0) size = 0;
  if (fInMemory) {
    fMemory.resize(static_cast<size_t>(size));
  } else {
    if (fReadOnly) throw EStreamError("Cannot resize report file \"" + fPath + "\": opened for reading");
    fFile->SetSize(size);
    fFileSize = size;
  }
  fPosition = std::min(fPosition, size);
}

size_t TBVStream::ReadAt(int64_t pos, void* buffer, size_t count) {
  if (fInMemory) {
    int64_t size = static_cast<int64_t>(fMemory.size());
    if (pos >= size) return 0;
    size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), size - pos));
    std::memcpy(buffer, fMemory.data() + pos, n);
    return n;
  }
  // A write that failed part way may have left bytes past the size we keep.
  if (!fReadOnly) {
    if (pos >= fFileSize) return 0;
    count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), fFileSize - pos));
  }
  fFile->Seek(pos, soBeginning);
  return static_cast<size_t>(fFile->Read(buffer, static_cast<int64_t>(count)));
}

void TBVStream::WriteAt(int64_t pos, const void* buffer, size_t count) {
  if (fInMemory) {
    size_t end = static_cast<size_t>(pos) + count;
    if (end > fMemory.size()) fMemory.resize(end);
    std::memcpy(fMemory.data() + pos, buffer, count);
    return;
  }
  if (fReadOnly) throw EStreamError("Cannot write to report file \"" + fPath + "\": opened for reading");
  fFile->Seek(pos, soBeginning);
  fFile->WriteBuffer(buffer, static_cast<int64_t>(count));
  fFileSize = std::max(fFileSize, pos + static_cast<int64_t>(count));
}

int64_t TBVStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  std::lock_guard guard(fLock);
  size_t n = ReadAt(fPosition, buffer, static_cast<size_t>(count));
  fPosition += static_cast<int64_t>(n);
  return static_cast<int64_t>(n);
}

int64_t TBVStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  std::lock_guard guard(fLock);
  // Moved before the write, so that a failed move leaves the bytes in memory
  // exactly as they were.
  if (fInMemory && std::max(static_cast<int64_t>(fMemory.size()), fPosition + count) > fMemoryLimit) MoveToFile();
  try {
    WriteAt(fPosition, buffer, static_cast<size_t>(count));
  } catch (const EWriteError& e) {
    throw SpillError(fPath, e);
  }
  fPosition += count;
  return count;
}

// mkstemp creates the file with O_EXCL and mode 0600, so no other user can
// open it or plant a file or link under the name first.
void TBVStream::MoveToFile() {
  std::error_code noTempDir;
  std::filesystem::path dir = std::filesystem::temp_directory_path(noTempDir);
  if (noTempDir)
    throw EFOpenError("Cannot create a temporary page store file: no temporary directory (" + noTempDir.message() + ")");
  // Files of processes that died without removing theirs go at the first spill.
  static std::once_flag staleRemoved;
  std::call_once(staleRemoved, [] { RemoveStaleFiles(); });
  std::string pattern =
      (dir / (std::string(TempFilePrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) throw EFOpenError("Cannot create file \"" + pattern + "\": " + Reason(errno));
  const int handle = fd;
  {
    // Stay in memory, without the file.
    TScopeExit unspill([&] {
      if (fd >= 0) ::close(fd);
      ::unlink(pattern.c_str());
    });
    try {
      auto owner = std::make_unique<THandleStream>(fd, pattern);
      fd = -1;  // the stream owns it now
      std::unique_ptr<TStream> file = OutputStream(std::move(owner), pattern);
      file->WriteBuffer(fMemory.data(), static_cast<int64_t>(fMemory.size()));
      fFile = std::move(file);
    } catch (const EWriteError& e) {
      throw SpillError(pattern, e);
    }
    unspill.Release();
  }
  fFd = handle;
  fSpillSlot = RegisterSpillFile(pattern);
  fFileName = pattern;
  fPath = pattern;
  fFileSize = static_cast<int64_t>(fMemory.size());
  fInMemory = false;
  std::vector<uint8_t>().swap(fMemory);
}

void TBVStream::CopyToStream(TStream& dest) {
  std::lock_guard guard(fLock);
  fPosition = 0;
  std::vector<uint8_t> block(CopyBlockSize);
  for (;;) {
    int64_t n = Read(block.data(), static_cast<int64_t>(block.size()));
    if (n == 0) break;
    dest.WriteBuffer(block.data(), n);
  }
}

int TBVStream::HeaderSize() {
  std::lock_guard guard(fLock);
  // A stream with pictures may have one right after its header, which the
  // signature test would read as a page; only the current layout has them.
  uint8_t version[4];
  if (ReadAt(0, version, 4) == 4 && version[0] == (BVPageFile::Version & 0xFF) && version[1] == 0 &&
      version[2] == BVPageFile::PicturesVersion2 && version[3] == 0)
    return BVPageFile::HeaderSize;
  for (const SignatureProbe& probe : kSignatureProbes) {
    uint8_t bytes[4];
    if (ReadAt(probe.position, bytes, 4) == 4 && std::memcmp(bytes, kSignatureTail, 4) == 0) return probe.headerSize;
  }
  return BVPageFile::HeaderSize;
}

std::optional<bool> TBVStream::FirstPageIsPicture() {
  std::lock_guard guard(fLock);
  uint8_t bytes[4];
  const int64_t at = HeaderSize() + BVPageFile::RecordPrefixSize + 40;  // an EMF header's signature
  if (ReadAt(at, bytes, 4) != 4) return std::nullopt;
  return std::memcmp(bytes, " EMF", 4) == 0;
}

bool TBVStream::IsFile(const std::string& name) const {
  std::lock_guard guard(fLock);
  if (fFd < 0) return false;
  struct stat mine, theirs;
  return ::fstat(fFd, &mine) == 0 && ::stat(name.c_str(), &theirs) == 0 && mine.st_dev == theirs.st_dev &&
         mine.st_ino == theirs.st_ino;
}
