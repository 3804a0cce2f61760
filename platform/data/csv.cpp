// CSV tables: UTF-8, comma-separated, a header row whose names may carry a
// type ("CHAG:float"); quoted fields may hold commas, quotes and line breaks.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/data/convert.h"
#include "platform/data/tablefiles.h"
#include "platform/sysutils/strutils.h"

namespace {

enum TCsvType : uint8_t { ctString, ctMemo, ctInteger, ctFloat, ctCurrency, ctBoolean, ctDate, ctTime, ctDateTime };

struct TCsvTypeName {
  const char* Name;
  TCsvType Type;
  const char* Decl;
};
// Type suffixes are matched in lower case; Decl is the declared type reported for the column.
const TCsvTypeName kTypes[] = {
    {"string", ctString, "TEXT"},   {"memo", ctMemo, "MEMO"},       {"integer", ctInteger, "INTEGER"},
    {"float", ctFloat, "FLOAT"},    {"currency", ctCurrency, "MONEY"}, {"boolean", ctBoolean, "BOOLEAN"},
    {"date", ctDate, "DATE"},       {"time", ctTime, "TIME"},       {"datetime", ctDateTime, "DATETIME"},
};

// Reads records from a file through a small buffer, so a table of any size
// takes the same memory.
class TCsvReader {
 public:
  // The descriptor is closed on exec. A failed open throws, so the destructor only ever closes a
  // valid descriptor.
  explicit TCsvReader(const std::string& path) : fPath(path), fFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fFd < 0) throw EDatabaseError("Cannot open table file '" + path + "': " + std::strerror(errno));
    fBuf.resize(64 * 1024);
    // A byte-order mark is not part of the first name.
    if (Fill() && fLen >= 3 && std::memcmp(fBuf.data(), "\xEF\xBB\xBF", 3) == 0) fPos = 3;
  }
  ~TCsvReader() { ::close(fFd); }
  TCsvReader(const TCsvReader&) = delete;
  TCsvReader& operator=(const TCsvReader&) = delete;

  // The next record's cells into cells[0..count); false at the end. Blank
  // lines are skipped; an unterminated quote ends at the end of the file.
  bool ReadRecord(std::vector<std::string>& cells, size_t& count) {
    for (;;) {
      // Cells are reused from call to call, and entries at or beyond count keep stale text.
      count = 0;
      int c = Get();
      if (c < 0) return false;
      // LF, CRLF or a lone CR before any cell counts as a blank line.
      if (c == '\n') continue;
      if (c == '\r') {
        if (Peek() == '\n') Get();
        continue;
      }
      // The byte just read is put back so the cell loop sees it; Unget stays valid even after a
      // refill, because Get has just advanced fPos.
      Unget();
      for (;;) {
        // The cell vector only grows, so a long row leaves spare entries behind for the shorter
        // ones.
        if (count == cells.size()) cells.emplace_back();
        std::string& cur = cells[count++];
        cur.clear();
        int ch = Get();
        // A quote opens a quoted cell only as the cell's first character.
        if (ch == '"') {
          for (;;) {
            ch = Get();
            if (ch < 0) break;
            if (ch == '"') {
              // A doubled quote inside quotes is one literal quote.
              if (Peek() == '"') {
                Get();
                cur += '"';
                continue;
              }
              break;
            }
            cur += static_cast<char>(ch);
          }
          // After the closing quote, reading goes on to the separator, so "ab"cd gives abcd.
          ch = ch < 0 ? -1 : Get();
        }
        // Unquoted text, or what follows a closing quote, up to the next
        // separator; taken a buffer's run at a time.
        while (ch >= 0 && ch != ',' && ch != '\n' && ch != '\r') {
          cur += static_cast<char>(ch);
          // Copies the rest of the buffered run in one go; at the buffer's end Get refills and the
          // loop continues.
          size_t e = fPos;
          while (e < fLen && fBuf[e] != ',' && fBuf[e] != '\n' && fBuf[e] != '\r') ++e;
          cur.append(fBuf.data() + fPos, e - fPos);
          fPos = e;
          ch = Get();
        }
        // A trailing comma yields one more, empty cell.
        if (ch == ',') continue;
        // CRLF, a lone CR, a lone LF or the end of the file ends the record.
        if (ch == '\r' && Peek() == '\n') Get();
        return true;
      }
    }
  }

 private:
  bool Fill() {
    fPos = 0;
    fLen = 0;
    for (;;) {
      ssize_t n = ::read(fFd, fBuf.data(), fBuf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw EDatabaseError("Cannot read table file '" + fPath + "': " + std::strerror(errno));
      fLen = static_cast<size_t>(n);
      // At the end of the file fLen stays 0, so every later Get and Peek returns -1.
      return n > 0;
    }
  }
  int Get() {
    if (fPos >= fLen && !Fill()) return -1;
    return static_cast<unsigned char>(fBuf[fPos++]);
  }
  int Peek() {
    if (fPos >= fLen && !Fill()) return -1;
    return static_cast<unsigned char>(fBuf[fPos]);
  }
  void Unget() { --fPos; }  // only right after a Get that returned a byte

  std::string fPath;
  int fFd;
  std::vector<char> fBuf;
  size_t fPos = 0;
  size_t fLen = 0;
};

class TCsvTable;

class TCsvScan : public TTableScan {
 public:
  explicit TCsvScan(const TCsvTable& table);
  bool Next() override;
  TFieldValue Cell(int column) override;

 private:
  // Held by reference, so the table must outlive each of its scans.
  const TCsvTable& fTable;
  // Each scan opens the file itself, so scans read independently of each other.
  TCsvReader fReader;
  std::vector<std::string> fCells;
  size_t fCount = 0;
  std::string fText;
};

class TCsvTable : public TTableFile {
 public:
  explicit TCsvTable(const std::string& path) : fPath(path) {
    struct stat st;
    // If stat fails, fSize stays 0; only the header row is read here.
    if (::stat(path.c_str(), &st) == 0) fSize = st.st_size;
    TCsvReader r(path);
    std::vector<std::string> head;
    size_t n = 0;
    if (!r.ReadRecord(head, n)) throw EDatabaseError("Table file '" + path + "' has no header row");
    for (size_t i = 0; i < n; ++i) {
      std::string name = Trim(head[i]);
      TCsvType type = ctString;
      const char* decl = "TEXT";
      // The last colon separates the type, so "a:b:float" is a float column named "a:b".
      size_t colon = name.rfind(':');
      if (colon != std::string::npos) {
        std::string suffix = AnsiLowerCase(Trim(name.substr(colon + 1)));
        // The suffix must consist of letters only, so "Start:10" keeps its full name as a text
        // column.
        bool word = !suffix.empty();
        for (char c : suffix) word = word && std::isalpha(static_cast<unsigned char>(c));
        if (word) {
          const TCsvTypeName* t = nullptr;
          for (const auto& k : kTypes)
            if (suffix == k.Name) t = &k;
          if (!t)
            throw EDatabaseError("Table file '" + path + "': column '" + name + "' has the unknown type '" + suffix +
                                 "' (integer, float, currency, boolean, date, time, datetime, string or memo)");
          type = t->Type;
          decl = t->Decl;
          name = Trim(name.substr(0, colon));
        }
      }
      // Empty names become FIELD plus their 1-based position, such as FIELD3.
      if (name.empty()) name = "FIELD" + std::to_string(i + 1);
      fTypes.push_back(type);
      fColumns.push_back({name, decl});
    }
  }
  // Assumes about 32 bytes per row; an empty or unreadable file still gives 1.
  int64_t EstimatedRows() const override { return fSize / 32 + 1; }
  std::unique_ptr<TTableScan> Scan() const override { return std::make_unique<TCsvScan>(*this); }

  std::string fPath;
  int64_t fSize = 0;
  std::vector<TCsvType> fTypes;
};

TCsvScan::TCsvScan(const TCsvTable& table) : fTable(table), fReader(table.fPath) {
  // Skips the header, so the first Next reads the first data row.
  fReader.ReadRecord(fCells, fCount);  // the header
}

bool TCsvScan::Next() {
  if (!fReader.ReadRecord(fCells, fCount)) return false;
  ++fRowId;
  return true;
}

TFieldValue TCsvScan::Cell(int column) {
  TFieldValue v;
  if (column < 0 || static_cast<size_t>(column) >= fTable.fTypes.size()) return v;
  // Also covers a column index outside the table.
  if (static_cast<size_t>(column) >= fCount) return v;  // a short row: the rest is null
  const std::string& s = fCells[static_cast<size_t>(column)];
  TCsvType type = fTable.fTypes[static_cast<size_t>(column)];
  // Text columns keep the cell exactly as read, spaces included.
  if (type == ctString || type == ctMemo) {
    v.Kind = TFieldValue::vkText;
    v.Bytes = s;
    return v;
  }
  std::string_view t = s;
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  // A blank cell of a typed column is a default value.
  if (t.empty()) return v;
  // Only a leading '+' is removed, because from_chars rejects it but accepts '-'.
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  const char* b = t.data();
  const char* e = b + t.size();
  switch (type) {
    case ctInteger: {
      int64_t i;
      auto r = std::from_chars(b, e, i);
      // The whole trimmed text must parse, so "12abc" or "1.5" in an integer column goes on as
      // text.
      if (r.ec == std::errc() && r.ptr == e) {
        v.Kind = TFieldValue::vkInteger;
        v.Int = i;
        return v;
      }
      break;
    }
    case ctFloat:
    case ctCurrency: {
      double d;
      auto r = std::from_chars(b, e, d);
      if (r.ec == std::errc() && r.ptr == e) {
        v.Kind = TFieldValue::vkFloat;
        v.Float = d;
        return v;
      }
      break;
    }
    case ctBoolean: {
      std::string low = AnsiLowerCase(t);
      if (low == "true" || low == "t" || low == "yes" || low == "y" || low == "1") {
        v.Kind = TFieldValue::vkInteger;
        v.Int = 1;
        return v;
      }
      if (low == "false" || low == "f" || low == "no" || low == "n" || low == "0") {
        v.Kind = TFieldValue::vkInteger;
        v.Int = 0;
        return v;
      }
      break;
    }
    case ctDate:
    case ctTime:
    case ctDateTime: {
      // A date that cannot be one reads as null; the other cells still read.
      std::optional<TDateTime> d = ParseIsoDateTime(t);
      if (!d) return v;
      // Rewritten in its column's ISO form: "12:30" in a time column reads "12:30:00", and a date
      // column drops any time part.
      fText = type == ctDate ? IsoDate(*d) : type == ctTime ? IsoTime(*d) : IsoDateTime(*d);
      v.Kind = TFieldValue::vkText;
      v.Bytes = fText;
      return v;
    }
    default: break;
  }
  // Not of its column's type: the text goes on, and the field reads it as its type does.
  v.Kind = TFieldValue::vkText;
  v.Bytes = s;
  return v;
}

}  // namespace

std::unique_ptr<TTableFile> OpenCsvTable(const std::string& path) { return std::make_unique<TCsvTable>(path); }
