// dBASE III/IV tables: a 32-byte header, 32-byte field descriptors ended by
// 0x0D, then fixed-length records each led by a deletion flag. Memo fields
// hold a block number into the .dbt file.

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/data/tablefiles.h"
#include "platform/sysutils/bytereader.h"
#include "platform/sysutils/strutils.h"

namespace {

// Version bytes: dBASE III without and with memo, dBASE IV without and with
// memo, dBASE IV with SQL table.
bool KnownVersion(uint8_t v) { return v == 0x03 || v == 0x83 || v == 0x04 || v == 0x8B || v == 0xCB || v == 0x8E; }

// Code page of the language driver byte; text that is not UTF-8 is read in it.
const char* CodePage(uint8_t ldid) {
  switch (ldid) {
    case 0x01: return "CP437";
    case 0x02: return "CP850";
    case 0x64: return "CP852";
    case 0x65: return "CP866";
    case 0x66: return "CP865";
    case 0x67: return "CP861";
    case 0x6A: return "CP737";
    case 0x6B: return "CP857";
    case 0x4D:
    case 0x7A: return "CP936";
    case 0x4E:
    case 0x79: return "CP949";
    case 0x4F:
    case 0x78: return "CP950";
    case 0x50:
    case 0x7C: return "CP874";
    case 0x7B: return "CP932";
    case 0xC8: return "CP1250";
    case 0xC9: return "CP1251";
    case 0xCA: return "CP1254";
    case 0xCB: return "CP1253";
    // Any driver byte not listed here, zero included, falls back to CP1252.
    default: return "CP1252";
  }
}

// Walks the bytes one sequence at a time: ASCII takes one byte, and a lead byte sets how many
// continuation bytes of the form 10xxxxxx must follow.
bool ValidUtf8(const char* p, size_t n) {
  size_t i = 0;
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    // Lead bytes from 0x80 to 0xC1 get length 0 and are rejected, which covers stray continuation
    // bytes and the C0 and C1 overlong leads.
    size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    // A sequence cut off by the end of the field also fails; for example, a lone 0xC3 as the last
    // byte gives i + 2 > n.
    if (!len || i + len > n) return false;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(p[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

// Only '/' separates directories here, so with no slash the whole path is the name.
std::string BaseName(const std::string& path) {
  size_t s = path.rfind('/');
  return s == std::string::npos ? path : path.substr(s + 1);
}

// A file opened for positioned reads, closed with its owner.
class TFileHandle {
 public:
  TFileHandle() = default;
  explicit TFileHandle(const std::string& path) { Open(path); }
  // Reopening closes the previous descriptor first, so a handle never holds two. On failure fFd is
  // -1 and errno is left for the caller's message.
  void Open(const std::string& path) {
    if (fFd >= 0) ::close(fFd);
    fFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  ~TFileHandle() {
    if (fFd >= 0) ::close(fFd);
  }
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;
  bool Ok() const { return fFd >= 0; }
  // Gives -1 when fstat fails, for example on a handle that never opened.
  int64_t Size() const {
    struct stat st;
    return ::fstat(fFd, &st) == 0 ? st.st_size : -1;
  }
  // Bytes read (fewer at the end of the file); -1 on an error.
  int64_t ReadAt(int64_t offset, void* buf, size_t n) const {
    size_t done = 0;
    while (done < n) {
      ssize_t r = ::pread(fFd, static_cast<char*>(buf) + done, n - done, offset + static_cast<int64_t>(done));
      // A read interrupted by a signal is retried instead of being reported as an error.
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return -1;
      // Zero bytes means end of file, so the count read so far is returned as a short read.
      if (r == 0) break;
      done += static_cast<size_t>(r);
    }
    return static_cast<int64_t>(done);
  }

 private:
  int fFd = -1;
};

// One column of the record as laid out in the header's field descriptors.
struct TDbfField {
  std::string Name;
  char Type = 'C';
  uint32_t Length = 0;
  uint32_t Decimals = 0;
  uint32_t Offset = 0;  // within the record, after the deletion flag
};

class TDbfTable;

// A forward-only cursor over one table. Each scan opens its own handles on the table and memo
// files, so scans of the same table do not share file positions or buffers.
class TDbfScan : public TTableScan {
 public:
  explicit TDbfScan(const TDbfTable& table);
  // The iconv converter is opened lazily in Text, so it is closed only if it was ever opened.
  ~TDbfScan() override {
    if (fConv != reinterpret_cast<iconv_t>(-1)) iconv_close(fConv);
  }
  bool Next() override;
  TFieldValue Cell(int column) override;

 private:
  std::string_view Text(const char* p, size_t n);
  std::string_view Memo(std::string_view ref);

  const TDbfTable& fTable;
  TFileHandle fFile;
  TFileHandle fMemo;
  std::vector<char> fBuf;     // a block of whole records
  int64_t fBufFirst = 0;      // record number of fBuf's first record
  int64_t fBufCount = 0;
  int64_t fRecord = -1;       // current record number
  // Points into fBuf at the current record's deletion flag; it stays valid until the next block is
  // read.
  const char* fRec = nullptr;
  // Views returned by Cell may point here, so a cell's text lasts only until the next Cell call
  // that converts text or formats a date.
  std::string fText;          // storage behind the text of the last cell
  std::string fMemoBytes;
  iconv_t fConv = reinterpret_cast<iconv_t>(-1);
};

class TDbfTable : public TTableFile {
 public:
  explicit TDbfTable(const std::string& path);
  int64_t EstimatedRows() const override { return fRecords; }
  int64_t ExactRows() const override;
  std::unique_ptr<TTableScan> Scan() const override { return std::make_unique<TDbfScan>(*this); }

  std::string fPath;
  std::string fMemoPath;
  std::vector<TDbfField> fFields;
  uint32_t fHeaderLen = 0;
  uint32_t fRecordLen = 0;
  // Computed from the file size so that reads never go past the last whole record.
  int64_t fRecords = 0;  // complete records present, at most the header's count
  uint32_t fMemoBlock = 512;
  // True for the dBASE IV versions, whose memo blocks carry an 8-byte header and a configurable
  // block size.
  bool fMemoIV = false;
  const char* fCodePage = "CP1252";
};

// Reads and checks the header and descriptors once; scans then reuse the layout kept here. Damage
// is reported by throwing, never by giving a partial table.
TDbfTable::TDbfTable(const std::string& path) : fPath(path) {
  const std::string name = BaseName(path);
  TFileHandle f(path);
  if (!f.Ok()) throw EDatabaseError("Cannot open table file '" + path + "': " + std::strerror(errno));
  int64_t size = f.Size();
  uint8_t h[32];
  if (size < 32 || f.ReadAt(0, h, 32) != 32)
    throw EDatabaseError("Table file '" + path + "' is too short for a dBASE header");
  if (!KnownVersion(h[0]))
    throw EDatabaseError("Table file '" + path + "' is not a dBASE III or IV table (version byte " +
                         std::to_string(h[0]) + ")");
  TByteReader header(h, sizeof h);
  uint32_t headerCount = header.U32At(4);
  fHeaderLen = header.U16At(8);
  fRecordLen = header.U16At(10);
  fCodePage = CodePage(header.U8At(29));
  // At least 33 bytes: the 32-byte header plus the 0x0D terminator.
  if (fHeaderLen < 33 || fHeaderLen > size)
    throw EDatabaseError("Table file '" + path + "' is damaged: header length " + std::to_string(fHeaderLen) +
                         " does not fit a file of " + std::to_string(size) + " bytes");
  std::vector<uint8_t> desc(fHeaderLen - 32);
  if (f.ReadAt(32, desc.data(), desc.size()) != static_cast<int64_t>(desc.size()))
    throw EDatabaseError("Table file '" + path + "' is damaged: cannot read its field descriptors");
  uint32_t offset = 0;
  size_t p = 0;
  bool terminated = false;
  bool hasMemo = false;
  // A slot needs only one byte to hold the terminator, but a full 32 bytes to be a descriptor.
  for (; p + 1 <= desc.size(); p += 32) {
    if (desc[p] == 0x0D) {
      terminated = true;
      break;
    }
    if (p + 32 > desc.size()) break;
    TDbfField fd;
    const char* nm = reinterpret_cast<const char*>(&desc[p]);
    // The name occupies at most 11 bytes, NUL-padded; a blank name becomes FIELD followed by the
    // column's 1-based number.
    fd.Name = std::string(nm, strnlen(nm, 11));
    fd.Name = Trim(fd.Name);
    if (fd.Name.empty()) fd.Name = "FIELD" + std::to_string(fFields.size() + 1);
    fd.Type = static_cast<char>(std::toupper(desc[p + 11]));
    fd.Length = desc[p + 16];
    fd.Decimals = desc[p + 17];
    // Clipper and FoxPro keep long character lengths in the decimals byte.
    if (fd.Type == 'C' && fd.Decimals) {
      // For example, length byte 16 and decimals byte 1 give a 272-byte character field.
      fd.Length += fd.Decimals * 256u;
      fd.Decimals = 0;
    }
    if (std::string_view("CNFLDM").find(fd.Type) == std::string_view::npos)
      throw EDatabaseError("Table file '" + path + "': field '" + fd.Name + "' has the unsupported type '" +
                           std::string(1, fd.Type) + "'");
    if (fd.Length == 0)
      throw EDatabaseError("Table file '" + path + "' is damaged: field '" + fd.Name + "' has length 0");
    if (fd.Type == 'D' && fd.Length != 8)
      throw EDatabaseError("Table file '" + path + "' is damaged: date field '" + fd.Name + "' has length " +
                           std::to_string(fd.Length) + " instead of 8");
    if (fd.Type == 'M') hasMemo = true;
    // Offsets accumulate in descriptor order, so the first field starts at offset 0, just past the
    // deletion flag.
    fd.Offset = offset;
    offset += fd.Length;
    fFields.push_back(fd);
  }
  if (!terminated)
    throw EDatabaseError("Table file '" + path + "' is damaged: the field descriptors do not end within the header length " +
                         std::to_string(fHeaderLen));
  if (fFields.empty()) throw EDatabaseError("Table file '" + path + "' has no fields");
  // The record must hold the deletion flag plus every field; for example, fields of 10 and 8 bytes
  // need a length of at least 19.
  if (fRecordLen < offset + 1)
    throw EDatabaseError("Table file '" + path + "' is damaged: record length " + std::to_string(fRecordLen) +
                         " in the header, but its fields need " + std::to_string(offset + 1));
  // For example, a 1000-byte file with a 65-byte header and 19-byte records holds 935 / 19 = 49
  // whole records; a partial last record is dropped.
  int64_t present = (size - fHeaderLen) / fRecordLen;
  fRecords = std::min<int64_t>(headerCount, present);  // a truncated file gives the records it has

  if (hasMemo) {
    fMemoPath = FindMemoFile(path);
    if (fMemoPath.empty())
      throw EDatabaseError("Memo file of table '" + name + "' not found (" + path.substr(0, path.size() - 4) +
                           ".dbt)");
    TFileHandle m(fMemoPath);
    uint8_t mh[24];
    const int64_t got = m.Ok() ? m.ReadAt(0, mh, sizeof mh) : -1;
    TByteReader memoHeader(mh, got > 0 ? static_cast<size_t>(got) : 0);
    if (!memoHeader.Has(0, 22, 1))
      throw EDatabaseError("Memo file '" + fMemoPath + "' is damaged: too short for its header");
    // Memo format follows the table's version byte, not anything in the memo file.
    fMemoIV = h[0] == 0x8B || h[0] == 0xCB || h[0] == 0x8E;
    if (fMemoIV) {
      uint16_t bs = memoHeader.U16At(20);
      // A block size that is not a positive multiple of 64 falls back to 512: 1024 is kept, while
      // 100 or 0 gives 512.
      fMemoBlock = bs >= 64 && bs % 64 == 0 ? bs : 512;
    }
  }
  for (const TDbfField& fd : fFields) {
    TTableColumn c;
    c.Name = fd.Name;
    switch (fd.Type) {
      case 'C': c.DeclType = "VARCHAR(" + std::to_string(fd.Length) + ")"; break;
      case 'N':
        // Whole numbers that fit 32 bits are integers; longer ones 64 bits.
        c.DeclType = fd.Decimals ? "FLOAT" : fd.Length <= 9 ? "INTEGER" : fd.Length <= 18 ? "BIGINT" : "FLOAT";
        break;
      case 'F': c.DeclType = "FLOAT"; break;
      case 'L': c.DeclType = "BOOLEAN"; break;
      case 'D': c.DeclType = "DATE"; break;
      case 'M': c.DeclType = "MEMO"; break;
    }
    fColumns.push_back(c);
  }
}

// Both files are opened up front, so a missing memo file fails when the scan starts rather than at
// the first memo cell.
TDbfScan::TDbfScan(const TDbfTable& table) : fTable(table), fFile(table.fPath) {
  if (!fFile.Ok()) throw EDatabaseError("Cannot open table file '" + table.fPath + "': " + std::strerror(errno));
  if (!table.fMemoPath.empty()) {
    fMemo.Open(table.fMemoPath);
    if (!fMemo.Ok())
      throw EDatabaseError("Cannot open memo file '" + table.fMemoPath + "': " + std::strerror(errno));
  }
}

int64_t TDbfTable::ExactRows() const {
  // The header's count includes deleted records and may overstate a file
  // cut short, so the records' first bytes are read, as Next reads them.
  TFileHandle f(fPath);
  if (!f.Ok()) return -1;
  const int64_t len = fRecordLen;
  // Records are read in chunks of about 1 MiB; for example, 100-byte records give 10485 per read,
  // and at least one record is read even if a record is longer than that.
  const int64_t per = std::max<int64_t>(1, (1024 * 1024) / len);
  std::vector<char> buf;
  int64_t rows = 0;
  for (int64_t first = 0; first < fRecords; first += per) {
    const int64_t n = std::min(per, fRecords - first);
    buf.resize(static_cast<size_t>(n * len));
    const int64_t got = f.ReadAt(fHeaderLen + first * len, buf.data(), buf.size());
    if (got < 0) return -1;
    // Only whole records in the bytes read are counted.
    for (int64_t i = 0; i < got / len; ++i) {
      const char flag = buf[static_cast<size_t>(i * len)];
      if (flag == 0x1A) return rows;
      if (flag != '*') ++rows;
    }
    // A short read means the file ended early, so no later chunk can hold records.
    if (got / len < n) break;
  }
  return rows;
}

// Advances to the next record that is neither deleted nor past the end. Records are read in blocks
// of about 64 KiB and served from fBuf until fRecord leaves the block.
bool TDbfScan::Next() {
  const int64_t len = fTable.fRecordLen;
  for (;;) {
    ++fRecord;
    if (fRecord >= fTable.fRecords) return false;
    if (fRecord >= fBufFirst + fBufCount) {
      int64_t per = std::max<int64_t>(1, (64 * 1024) / len);
      int64_t n = std::min(per, fTable.fRecords - fRecord);
      fBuf.resize(static_cast<size_t>(n * len));
      int64_t got = fFile.ReadAt(fTable.fHeaderLen + fRecord * len, fBuf.data(), fBuf.size());
      if (got < 0) throw EDatabaseError("Cannot read table file '" + fTable.fPath + "': " + std::strerror(errno));
      fBufFirst = fRecord;
      // A partial record at the end of the read is not counted, so fRec never points at incomplete
      // bytes.
      fBufCount = got / len;  // the file may have shrunk since its header was read
      if (fBufCount == 0) return false;
    }
    fRec = fBuf.data() + (fRecord - fBufFirst) * len;
    if (*fRec == 0x1A) return false;  // end-of-file mark where a record should start
    if (*fRec == '*') continue;       // deleted
    // The row id is the 1-based physical record number, so deleted records leave gaps in it.
    fRowId = fRecord + 1;
    return true;
  }
}

// Text that is already valid UTF-8 is returned as a view of the caller's bytes without copying;
// anything else is converted into fText.
std::string_view TDbfScan::Text(const char* p, size_t n) {
  if (ValidUtf8(p, n)) return std::string_view(p, n);
  if (fConv == reinterpret_cast<iconv_t>(-1)) {
    // If the table's code page is not known to iconv, CP1252 is tried; if that also fails, the
    // bytes are passed through unconverted.
    fConv = iconv_open("UTF-8", fTable.fCodePage);
    if (fConv == reinterpret_cast<iconv_t>(-1)) fConv = iconv_open("UTF-8", "CP1252");
  }
  fText.clear();
  if (fConv == reinterpret_cast<iconv_t>(-1)) {
    fText.assign(p, n);
    return fText;
  }
  // Resets the converter's shift state so that no state carries over from the previous cell.
  iconv(fConv, nullptr, nullptr, nullptr, nullptr);
  // iconv takes a non-const input pointer, but it only reads through it.
  char* in = const_cast<char*>(p);
  size_t inLeft = n;
  char out[1024];
  while (inLeft) {
    char* o = out;
    size_t outLeft = sizeof out;
    size_t r = iconv(fConv, &in, &inLeft, &o, &outLeft);
    fText.append(out, static_cast<size_t>(o - out));
    // E2BIG only means the 1 KiB output buffer is full; the loop flushes it and continues. Any
    // other error skips one input byte.
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      // A byte the code page does not know becomes U+FFFD.
      fText += "\xEF\xBF\xBD";
      ++in;
      --inLeft;
    }
  }
  return fText;
}

// Parses a memo reference as a decimal block number and reads the memo text from that block. A
// blank, zero or non-numeric reference gives a view with a null data pointer, which Cell reads as
// null.
std::string_view TDbfScan::Memo(std::string_view ref) {
  std::string_view digits = ref;
  while (!digits.empty() && (digits.front() == ' ' || digits.front() == 0)) digits.remove_prefix(1);
  while (!digits.empty() && (digits.back() == ' ' || digits.back() == 0)) digits.remove_suffix(1);
  uint64_t block = 0;
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), block);
  if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size() || block == 0)
    return {};
  const int64_t memoSize = fMemo.Size();
  // The block number is the file's word: range-check it before multiplying.
  if (memoSize <= 0 || block >= static_cast<uint64_t>(memoSize) / fTable.fMemoBlock + 1 ||
      static_cast<int64_t>(block) * fTable.fMemoBlock >= memoSize)
    throw EDatabaseError("Memo file '" + fTable.fMemoPath + "' is damaged: block " + std::to_string(block) +
                         " lies beyond its end (record " + std::to_string(fRecord + 1) + ")");
  const int64_t start = static_cast<int64_t>(block) * fTable.fMemoBlock;
  fMemoBytes.clear();
  uint8_t head[8];
  // The dBASE IV block header is used only when its marker bytes are present; otherwise the block
  // is read as dBASE III text up to 0x1A.
  if (fTable.fMemoIV && fMemo.ReadAt(start, head, 8) == 8 && head[0] == 0xFF && head[1] == 0xFF && head[2] == 0x08 &&
      head[3] == 0x00) {
    // dBASE IV: the block says how long the text is, its 8 header bytes included.
    int64_t len = TByteReader(head, sizeof head).U32At(4);
    // For example, a stored length of 20 gives 12 bytes of text, clipped to what the file holds
    // after the block header.
    len = std::min<int64_t>(len < 8 ? 0 : len - 8, memoSize - start - 8);
    fMemoBytes.resize(static_cast<size_t>(len));
    // A short read leaves the remaining bytes zero-filled, because resize value-initializes them.
    if (fMemo.ReadAt(start + 8, fMemoBytes.data(), fMemoBytes.size()) < 0)
      throw EDatabaseError("Cannot read memo file '" + fTable.fMemoPath + "'");
  } else {
    // dBASE III: the text runs to the first 0x1A (or the end of the file).
    char chunk[512];
    int64_t pos = start;
    for (;;) {
      int64_t got = fMemo.ReadAt(pos, chunk, sizeof chunk);
      if (got < 0) throw EDatabaseError("Cannot read memo file '" + fTable.fMemoPath + "'");
      if (got == 0) break;
      const char* end = static_cast<const char*>(std::memchr(chunk, 0x1A, static_cast<size_t>(got)));
      fMemoBytes.append(chunk, end ? static_cast<size_t>(end - chunk) : static_cast<size_t>(got));
      if (end) break;
      pos += got;
    }
  }
  return Text(fMemoBytes.data(), fMemoBytes.size());
}

// Decodes one column of the current record by field type. A value that is blank or cannot be
// parsed is returned as null instead of raising an error.
TFieldValue TDbfScan::Cell(int column) {
  TFieldValue v;
  // Calling before the first successful Next, or with a column out of range, gives null.
  if (!fRec || column < 0 || static_cast<size_t>(column) >= fTable.fFields.size()) return v;
  const TDbfField& fd = fTable.fFields[static_cast<size_t>(column)];
  // The + 1 skips the record's deletion flag.
  const char* p = fRec + 1 + fd.Offset;
  size_t n = fd.Length;
  switch (fd.Type) {
    case 'C': {
      while (n && (p[n - 1] == ' ' || p[n - 1] == 0)) --n;
      v.Kind = TFieldValue::vkText;
      v.Bytes = Text(p, n);
      break;
    }
    case 'N':
    case 'F': {
      std::string_view s(p, n);
      while (!s.empty() && (s.front() == ' ' || s.front() == 0)) s.remove_prefix(1);
      while (!s.empty() && (s.back() == ' ' || s.back() == 0)) s.remove_suffix(1);
      if (s.empty()) break;
      // std::from_chars does not accept a leading '+', so the sign is removed before parsing.
      bool plus = s.front() == '+';
      if (plus) s.remove_prefix(1);
      // Up to 18 digits always fit int64_t; "-5" and "+5" parse here, while a value like "1.0"
      // falls through to the floating-point parse.
      if (fd.Decimals == 0 && fd.Type == 'N' && fd.Length <= 18) {
        int64_t i;
        auto r = std::from_chars(s.data(), s.data() + s.size(), i);
        if (r.ec == std::errc() && r.ptr == s.data() + s.size()) {
          v.Kind = TFieldValue::vkInteger;
          v.Int = i;
          break;
        }
      }
      double d;
      auto r = std::from_chars(s.data(), s.data() + s.size(), d);
      // Anything else ("***" for an overflowed value, stray bytes) reads as null.
      if (r.ec == std::errc() && r.ptr == s.data() + s.size()) {
        v.Kind = TFieldValue::vkFloat;
        v.Float = d;
      }
      break;
    }
    case 'L': {
      // T or Y reads as 1 and F or N as 0; anything else, such as '?' or a blank, stays null.
      char c = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
      if (c == 'T' || c == 'Y') {
        v.Kind = TFieldValue::vkInteger;
        v.Int = 1;
      } else if (c == 'F' || c == 'N') {
        v.Kind = TFieldValue::vkInteger;
        v.Int = 0;
      }
      break;
    }
    case 'D': {
      int y = 0, m = 0, d = 0;
      bool digits = true;
      for (int k = 0; k < 8; ++k)
        if (p[k] < '0' || p[k] > '9') digits = false;
      if (!digits) break;  // blank or damaged: no date
      y = (p[0] - '0') * 1000 + (p[1] - '0') * 100 + (p[2] - '0') * 10 + (p[3] - '0');
      m = (p[4] - '0') * 10 + (p[5] - '0');
      d = (p[6] - '0') * 10 + (p[7] - '0');
      TDateTime dt;
      // All-digit text that is not a real calendar date, such as a month of 13, stays null.
      if (!TryEncodeDate(y, m, d, dt)) break;
      // The date is returned as YYYY-MM-DD text, copied from the record's digits.
      fText.assign(p, 4);
      fText += '-';
      fText.append(p + 4, 2);
      fText += '-';
      fText.append(p + 6, 2);
      v.Kind = TFieldValue::vkText;
      v.Bytes = fText;
      break;
    }
    case 'M': {
      std::string_view memo;
      // A 4-byte memo field holds the block number in binary; it is written out as decimal text so
      // that Memo can parse it the same way as the text form.
      if (fd.Length == 4) {
        // Binary block number, as some writers keep it.
        uint32_t block = TByteReader(reinterpret_cast<const uint8_t*>(p), n).U32At(0);
        if (block) memo = Memo(std::to_string(block));
        else break;
      } else {
        memo = Memo(std::string_view(p, n));
      }
      if (memo.data() == nullptr) break;
      v.Kind = TFieldValue::vkText;
      v.Bytes = memo;
      break;
    }
  }
  return v;
}

}  // namespace

// Looks for a .dbt file with the table's base name in the same directory, matching the name
// without regard to case. An exact-case match stops the search, while a case-only match is kept in
// case an exact one follows; no match gives an empty string.
std::string FindMemoFile(const std::string& dbfPath) {
  size_t slash = dbfPath.rfind('/');
  std::string dir = slash == std::string::npos ? "." : dbfPath.substr(0, slash);
  std::string file = slash == std::string::npos ? dbfPath : dbfPath.substr(slash + 1);
  size_t dot = file.rfind('.');
  // Only the last extension is replaced, so "a.b.dbf" looks for "a.b.dbt".
  std::string want = (dot == std::string::npos ? file : file.substr(0, dot)) + ".dbt";
  std::string found;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (AnsiSameText(e->d_name, want)) {
        found = dir + "/" + e->d_name;
        if (want == e->d_name) break;
      }
    }
    ::closedir(d);
  }
  return found;
}

std::unique_ptr<TTableFile> OpenDbfTable(const std::string& path) { return std::make_unique<TDbfTable>(path); }
