#pragma once
// Byte streams: an abstract position/size interface, in memory and on file.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <brevia/sysutils/errors.h>

class EStreamError : public Exception {
 public:
  using Exception::Exception;
};
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
// Bytes that did not reach their file. Reason() is the cause alone ("No space
// left on device"), for a message that names the file the user knows.
class EWriteError : public EStreamError {
 public:
  EWriteError(const std::string& message, std::string reason) : EStreamError(message), fReason(std::move(reason)) {}
  const std::string& Reason() const { return fReason; }

 private:
  std::string fReason;
};

class TStream;

// Every file the program writes (report files, the page store's spill, PDF,
// PNG) is written through the stream this returns for it: `file` itself, or
// what a test put around it with SetOutputStreamWrapper, the way SQLite's test
// VFS wraps the real file layer to fail the N-th call.
std::unique_ptr<TStream> OutputStream(std::unique_ptr<TStream> file, const std::string& path);
using TOutputStreamWrapper =
    std::function<std::unique_ptr<TStream>(std::unique_ptr<TStream> file, const std::string& path)>;
// Returns the wrapper it replaces; an empty one puts nothing around the files.
TOutputStreamWrapper SetOutputStreamWrapper(TOutputStreamWrapper wrapper);

// Files that no reader ever sees half-written: written under a name beside
// the target (same folder, so one rename moves it into place).
std::string TempPathBeside(const std::string& path);
// Renames `tmp` onto `path`; when that fails, removes `tmp` and raises
// EStreamError naming `path`.
void ReplaceFile(const std::string& tmp, const std::string& path);
// `write` fills the file beside `path`, which then replaces `path`. When
// `write` raises, the file beside is removed and `path` stays as it was.
void WriteFileBeside(const std::string& path, const std::function<void(const std::string& tmp)>& write);
// The same with the file beside as an output stream, flushed before the
// rename; a write that fails raises EWriteError naming `path`.
void WriteStreamBeside(const std::string& path, const std::function<void(TStream& out)>& write);
// Creates the file beside `path` and returns it as an output stream;
// EFOpenError names `path` when it cannot be created.
std::unique_ptr<TStream> CreateBeside(const std::string& path);

// Several files that appear together or not at all (a page each): each is
// written beside its target, and all are renamed into place by Commit. Until
// Commit has returned, the destructor removes what was written.
class TFilesBeside {
 public:
  TFilesBeside() = default;
  TFilesBeside(const TFilesBeside&) = delete;
  TFilesBeside& operator=(const TFilesBeside&) = delete;
  ~TFilesBeside();
  // A write that fails raises EWriteError naming `path`.
  void Write(const std::string& path, const char* data, size_t size);
  // The targets, in the order written.
  std::vector<std::string> Commit();

 private:
  std::vector<std::string> fPaths;
  size_t fPlaced = 0;  // renamed into place so far
  bool fDone = false;
};

enum TSeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  virtual ~TStream() = default;
  // Reads up to count bytes; returns how many were read.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t p) { Seek(p, soBeginning); }
  virtual int64_t Size();
  virtual void SetSize(int64_t size) = 0;
  // Hands what the stream still buffers to its file; EWriteError when that fails.
  virtual void Flush() {}

  // Raise EReadError / EStreamError when not everything moves.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies count bytes from source (0 = all of it from its start).
  int64_t CopyFrom(TStream& source, int64_t count);
};

class TMemoryStream : public TStream {
 public:
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(fData.size()); }
  void SetSize(int64_t size) override;
  void Clear();
  const std::vector<uint8_t>& Data() const { return fData; }
  std::vector<uint8_t>& Data() { return fData; }
  void LoadFromFile(const std::string& path);
  void SaveToFile(const std::string& path);

 private:
  std::vector<uint8_t> fData;
  int64_t fPos = 0;
};

enum TFileMode : uint8_t { fmOpenRead, fmOpenWrite, fmOpenReadWrite, fmCreate };

class TFileStream : public TStream {
 public:
  TFileStream(const std::string& path, TFileMode mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t size) override;
  void Flush() override;
  const std::string& FileName() const { return fPath; }

 private:
  std::string fPath;
  std::FILE* fFile = nullptr;
};

// An open file descriptor, owned and closed by the stream. Reads and writes
// go straight to the file at the stream's position (pread, pwrite): no
// buffer hides a failed write, and reads may follow writes at any place.
class THandleStream : public TStream {
 public:
  THandleStream(int fd, std::string path) : fFd(fd), fPath(std::move(path)) {}
  ~THandleStream() override;
  THandleStream(const THandleStream&) = delete;
  THandleStream& operator=(const THandleStream&) = delete;
  // Raises EReadError naming the file when the system refuses.
  int64_t Read(void* buffer, int64_t count) override;
  // Writes all or raises EWriteError naming the file.
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  void SetSize(int64_t size) override;
  int Handle() const { return fFd; }
  const std::string& FileName() const { return fPath; }

 private:
  int fFd;
  std::string fPath;
  int64_t fPos = 0;
};
