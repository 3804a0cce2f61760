/*
 * Implements byte streams over memory, stdio files and file descriptors, plus helpers that write a
 * file by first writing a temporary beside it and renaming it over the target. CreateBeside opens
 * that temporary, named from the target and the process id, through OutputStream, which hands it
 * to an optional process-wide wrapper set with SetOutputStreamWrapper. WriteFileBeside removes its
 * temporary if writing throws; TFilesBeside renames its temporaries only in Commit, and its
 * destructor removes whatever an unfinished batch left. Failures throw EFOpenError, EReadError,
 * EWriteError or EStreamError, with messages naming the target path.
 */
#include <brevia/classes/stream.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/sysutils/scopeexit.h"

namespace {

// Empty until SetOutputStreamWrapper installs a wrapper.
TOutputStreamWrapper& Wrapper() {
  static TOutputStreamWrapper wrapper;
  return wrapper;
}

std::string Reason(int err) { return std::strerror(err); }

}  // namespace

std::unique_ptr<TStream> OutputStream(std::unique_ptr<TStream> file, const std::string& path) {
  // With no wrapper the file stream is returned unchanged.
  if (!Wrapper()) return file;
  return Wrapper()(std::move(file), path);
}

TOutputStreamWrapper SetOutputStreamWrapper(TOutputStreamWrapper wrapper) {
  // The previous wrapper is handed back so the caller can reinstall it.
  TOutputStreamWrapper old = std::move(Wrapper());
  Wrapper() = std::move(wrapper);
  return old;
}

// E.g. "a.txt" in process 1234 becomes "a.txt.part1234", so two processes writing one target use
// different temporaries.
std::string TempPathBeside(const std::string& path) { return path + ".part" + std::to_string(::getpid()); }

void ReplaceFile(const std::string& tmp, const std::string& path) {
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    // errno is saved first because std::remove below may overwrite it.
    const int err = errno;
    std::remove(tmp.c_str());
    throw EStreamError("Cannot write file \"" + path + "\": " + std::strerror(err));
  }
}

void WriteFileBeside(const std::string& path, const std::function<void(const std::string& tmp)>& write) {
  const std::string tmp = TempPathBeside(path);
  // If write throws, this guard removes the partial temporary.
  TScopeExit removeTmp([&] { std::remove(tmp.c_str()); });
  write(tmp);
  // Released before ReplaceFile, which removes the temporary itself when the rename fails.
  removeTmp.Release();
  ReplaceFile(tmp, path);
}

void WriteStreamBeside(const std::string& path, const std::function<void(TStream& out)>& write) {
  WriteFileBeside(path, [&](const std::string& tmp) {
    try {
      // CreateBeside derives the same temporary name from path that WriteFileBeside passed in as
      // tmp.
      std::unique_ptr<TStream> out = CreateBeside(path);
      write(*out);
      // Flushing here makes buffered write failures throw while the temporary can still be
      // discarded.
      out->Flush();
    } catch (const EWriteError& e) {
      // The file beside is ours to name; the user knows the target.
      throw EWriteError("Cannot write file \"" + path + "\": " + e.Reason(), e.Reason());
    }
  });
}

// Without Commit, paths before fPlaced were already renamed onto their targets, so the targets
// themselves are removed; the rest are still temporaries and those are removed.
TFilesBeside::~TFilesBeside() {
  if (fDone) return;
  for (size_t i = 0; i < fPaths.size(); ++i)
    std::remove(i < fPlaced ? fPaths[i].c_str() : TempPathBeside(fPaths[i]).c_str());
}

void TFilesBeside::Write(const std::string& path, const char* data, size_t size) {
  // Recorded before opening, so the destructor also handles a path whose write failed.
  fPaths.push_back(path);
  try {
    std::unique_ptr<TStream> out = CreateBeside(path);
    // E.g. 150000 bytes go out as 65536, 65536 and 18928.
    constexpr size_t kChunk = size_t{1} << 16;
    for (size_t at = 0; at < size; at += kChunk)
      out->WriteBuffer(data + at, static_cast<int64_t>(std::min(size - at, kChunk)));
    out->Flush();
  } catch (const EWriteError& e) {
    throw EWriteError("Cannot write file \"" + path + "\": " + e.Reason(), e.Reason());
  }
}

std::vector<std::string> TFilesBeside::Commit() {
  // fPlaced advances only after each rename succeeds, so if one throws the destructor knows which
  // paths are targets and which are still temporaries.
  for (; fPlaced < fPaths.size(); ++fPlaced) ReplaceFile(TempPathBeside(fPaths[fPlaced]), fPaths[fPlaced]);
  fDone = true;
  return fPaths;
}

std::unique_ptr<TStream> CreateBeside(const std::string& path) {
  const std::string tmp = TempPathBeside(path);
  try {
    // The wrapper is given the temporary's path, not the target's.
    return OutputStream(std::make_unique<TFileStream>(tmp, fmCreate), tmp);
  } catch (const EFOpenError& e) {
    // The user knows the target, not the name beside it.
    std::string message = e.what();
    // Only the first occurrence is replaced; e.g. "\"a.part7\"" in the message becomes "\"a\"".
    if (size_t at = message.find(tmp); at != std::string::npos) message.replace(at, tmp.size(), path);
    throw EFOpenError(message);
  }
}

int64_t TStream::Size() {
  // Seeks to the end to learn the size, then back, leaving the position as it was.
  int64_t pos = Seek(0, soCurrent);
  int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  // A short read throws; a count of zero or less does nothing.
  if (count > 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count > 0 && Write(buffer, count) != count) throw EWriteError("Stream write error", "the write was cut short");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  // A count of zero means the whole source, copied from its start.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  // The buffer holds at most 64 KiB and less for short copies.
  std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(count, 1 << 16)));
  int64_t left = count;
  while (left > 0) {
    int64_t n = std::min<int64_t>(left, static_cast<int64_t>(buf.size()));
    source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    left -= n;
  }
  return count;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  // Reading at or past the end returns 0; ReadBuffer turns that short count into EReadError.
  if (count <= 0 || fPos >= Size()) return 0;
  int64_t n = std::min(count, Size() - fPos);
  std::memcpy(buffer, fData.data() + fPos, static_cast<size_t>(n));
  fPos += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // Writing past the end grows the buffer; resize zero-fills any gap left by seeking beyond the
  // end.
  if (fPos + count > Size()) fData.resize(static_cast<size_t>(fPos + count));
  std::memcpy(fData.data() + fPos, buffer, static_cast<size_t>(count));
  fPos += count;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? fPos : Size();
  int64_t p = base + offset;
  // Positions beyond the end are allowed; only a negative one is rejected.
  if (p < 0) throw EStreamError("Seek before the start of a memory stream");
  fPos = p;
  return fPos;
}

void TMemoryStream::SetSize(int64_t size) {
  fData.resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
  // Shrinking pulls the position back to the new end.
  fPos = std::min(fPos, Size());
}

void TMemoryStream::Clear() {
  fData.clear();
  fPos = 0;
}

void TMemoryStream::LoadFromFile(const std::string& path) {
  TFileStream f(path, fmOpenRead);
  Clear();
  // The buffer is sized first so the whole file arrives in one ReadBuffer call, which throws if it
  // comes up short.
  SetSize(f.Size());
  f.ReadBuffer(fData.data(), Size());
  fPos = 0;
}

void TMemoryStream::SaveToFile(const std::string& path) {
  // fmCreate truncates an existing file; this writes the target directly, not beside it.
  TFileStream f(path, fmCreate);
  f.WriteBuffer(fData.data(), Size());
  f.Flush();
}

TFileStream::TFileStream(const std::string& path, TFileMode mode) : fPath(path) {
  // Any mode other than fmOpenRead and fmCreate opens an existing file for reading and writing.
  const char* m = mode == fmOpenRead ? "rb" : mode == fmCreate ? "w+b" : "r+b";
  fFile = std::fopen(path.c_str(), m);
  if (!fFile) {
    // The reason is taken at once, before building the message can change errno.
    std::string why = std::strerror(errno);
    throw EFOpenError((mode == fmCreate ? "Cannot create file \"" : "Cannot open file \"") + path + "\": " + why);
  }
}

TFileStream::~TFileStream() {
  if (fFile) std::fclose(fFile);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // fread may return fewer bytes at end of file; the short count goes back to the caller.
  return static_cast<int64_t>(std::fread(buffer, 1, static_cast<size_t>(count), fFile));
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // Unlike Read, a short write throws rather than returning a short count.
  if (std::fwrite(buffer, 1, static_cast<size_t>(count), fFile) != static_cast<size_t>(count)) {
    const int err = errno;
    throw EWriteError("Cannot write \"" + fPath + "\": " + Reason(err), Reason(err));
  }
  return count;
}

void TFileStream::Flush() {
  if (std::fflush(fFile) != 0) {
    const int err = errno;
    throw EWriteError("Cannot write \"" + fPath + "\": " + Reason(err), Reason(err));
  }
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  if (fseeko(fFile, offset, whence) != 0) throw EStreamError("Seek error in \"" + fPath + "\"");
  return ftello(fFile);
}

void TFileStream::SetSize(int64_t size) {
  // Buffered data is flushed first so it is not written out after the truncation.
  std::fflush(fFile);
  if (ftruncate(fileno(fFile), size) != 0) throw EStreamError("Cannot resize \"" + fPath + "\"");
}

THandleStream::~THandleStream() {
  if (fFd >= 0) ::close(fFd);
}

int64_t THandleStream::Read(void* buffer, int64_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    // pread at fPos plus what is already done, so the descriptor's own offset is neither used nor
    // moved.
    ssize_t r = ::pread(fFd, out + done, static_cast<size_t>(count - done), fPos + done);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw EReadError("Cannot read \"" + fPath + "\": " + Reason(errno));
    }
    // End of file stops the loop and the short total is returned.
    if (r == 0) break;
    done += r;
  }
  fPos += done;
  return done;
}

int64_t THandleStream::Write(const void* buffer, int64_t count) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    ssize_t r = ::pwrite(fFd, in + done, static_cast<size_t>(count - done), fPos + done);
    if (r < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      throw EWriteError("Cannot write \"" + fPath + "\": " + Reason(err), Reason(err));
    }
    done += r;
  }
  fPos += done;
  return done;
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
  // soEnd takes the file's current length from fstat on every call.
  int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? fPos : Size();
  if (base + offset < 0) throw EStreamError("Seek before the start of \"" + fPath + "\"");
  fPos = base + offset;
  return fPos;
}

int64_t THandleStream::Size() {
  struct stat st;
  if (::fstat(fFd, &st) != 0) throw EStreamError("Cannot read \"" + fPath + "\": " + Reason(errno));
  return st.st_size;
}

void THandleStream::SetSize(int64_t size) {
  if (::ftruncate(fFd, size) != 0) {
    const int err = errno;
    throw EWriteError("Cannot resize \"" + fPath + "\": " + Reason(err), Reason(err));
  }
}
