#pragma once
// TBVStream: where the bytes of a page store live. A new stream keeps them in
// memory up to MemoryLimit bytes and then moves them to a temporary file
// ("BVP…" in the temporary directory, created exclusively and readable by the
// owner only), which is deleted when the stream is destroyed. A stream opened
// on a saved report file reads that file and never writes or deletes it.
//
// Every operation holds the stream's re-entrant lock.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

#include <brevia/classes/stream.h>

class TBVStream : public TStream {
 public:
  // The report's PrinterSettings.MemoryLimit when it is not set.
  static constexpr int64_t DefaultMemoryLimit = 250000;
  // Block size of CopyToStream.
  static constexpr size_t CopyBlockSize = 10240;
  // Prefix of temporary file names.
  static constexpr const char* TempFilePrefix = "BVP";

  // An empty stream in memory.
  explicit TBVStream(int64_t memoryLimit = DefaultMemoryLimit);
  // Opens an existing file for reading; throws EFOpenError naming the file
  // when it cannot be opened.
  static std::unique_ptr<TBVStream> OpenOnFile(const std::string& name);
  // Removes the temporary files (BVP<pid>-XXXXXX) of processes that ended
  // without removing them; done once at a process's first spill.
  static void RemoveStaleFiles();
  ~TBVStream() override;
  TBVStream(const TBVStream&) = delete;
  TBVStream& operator=(const TBVStream&) = delete;

  // Reads up to `count` bytes at the position and advances it; returns the
  // number read (0 at the end).
  int64_t Read(void* buffer, int64_t count) override;
  // Writes at the position (growing the stream; a gap left by a seek past
  // the end reads as zeros), advances it and returns `count`. Moves the
  // bytes to a temporary file before the size would pass MemoryLimit. Throws
  // EFOpenError when the temporary file cannot be created, EWriteError when
  // it cannot be written, EStreamError when the stream is read-only; the
  // size and position are then as before the call.
  int64_t Write(const void* buffer, int64_t count) override;
  // Returns the new position; throws EStreamError for a negative one.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  // Throws EStreamError on a read-only stream.
  void SetSize(int64_t size) override;
  // Copies the whole stream from position 0 to `dest`, leaving the position
  // at the end.
  void CopyToStream(TStream& dest);
  // Size of the header at the start of the stream, 128 or a legacy 124 or
  // 96, told from where the first page's picture signature sits.
  int HeaderSize();
  // Whether an uncompressed first page's picture starts after the header;
  // none when the stream ends before its signature.
  std::optional<bool> FirstPageIsPicture();
  // True when `name` is the file this stream was opened on.
  bool IsFile(const std::string& name) const;

  bool InMemory() const { return fInMemory; }
  int64_t MemoryLimit() const { return fMemoryLimit; }
  // The temporary file's name once the bytes moved there; empty in memory
  // and for a stream opened on a report file.
  const std::string& FileName() const { return fFileName; }
  bool ReadOnly() const { return fReadOnly; }

 private:
  TBVStream(int fd, std::string path);
  void MoveToFile();
  size_t ReadAt(int64_t pos, void* buffer, size_t count);
  void WriteAt(int64_t pos, const void* buffer, size_t count);
  int64_t SizeLocked() const;

  mutable std::recursive_mutex fLock;
  bool fInMemory = true;
  int64_t fMemoryLimit = 0;
  bool fReadOnly = false;
  std::vector<uint8_t> fMemory;
  int fFd = -1;                    // the file's, owned by fFile
  std::unique_ptr<TStream> fFile;  // the report file, or the temporary file as OutputStream gave it
  std::string fFileName;           // temporary file, deleted on destruction
  std::string fPath;               // the file behind fFd, for messages
  int fSpillSlot = -1;             // where a fatal signal's handler finds fFileName
  int64_t fPosition = 0;
  int64_t fFileSize = 0;  // size of a file we write; a read-only file is asked
};
