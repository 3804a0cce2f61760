#pragma once
// Readers of the table files of a table directory: dBASE III/IV (.dbf with
// its .dbt memo file) and UTF-8 CSV with a header row. Not part of the
// public API.
//
// Neither reader trusts a length, count or offset it reads: a damaged file
// gives an EDatabaseError naming the file and the fault, or the rows that can
// be read; never a crash or a loop.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <brevia/data/dataset.h>

struct TTableColumn {
  std::string Name;
  std::string DeclType;  // SQL declared type, read back by SqliteDeclaredType
};

// One pass over the rows of a table file.
class TTableScan {
 public:
  virtual ~TTableScan() = default;
  // Moves to the next row; false after the last.
  virtual bool Next() = 0;
  // Cell of the current row; text stays valid until the next Next.
  virtual TFieldValue Cell(int column) = 0;
  int64_t RowId() const { return fRowId; }

 protected:
  int64_t fRowId = 0;
};

class TTableFile {
 public:
  virtual ~TTableFile() = default;
  const std::vector<TTableColumn>& Columns() const { return fColumns; }
  // Rough row count for the planner.
  virtual int64_t EstimatedRows() const = 0;
  // The rows a full scan gives, when that can be had without decoding them;
  // -1 when only the scan itself can tell.
  virtual int64_t ExactRows() const { return -1; }
  virtual std::unique_ptr<TTableScan> Scan() const = 0;

 protected:
  std::vector<TTableColumn> fColumns;
};

// Reads the header (and checks the memo file); raises EDatabaseError.
std::unique_ptr<TTableFile> OpenDbfTable(const std::string& path);
std::unique_ptr<TTableFile> OpenCsvTable(const std::string& path);

// The memo file belonging to a .dbf: same name, extension .dbt in any case.
std::string FindMemoFile(const std::string& dbfPath);
