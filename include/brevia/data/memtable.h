#pragma once
// A dataset over rows the application hands over itself, for reports on data
// that lives in the program rather than in a database.
//
//   TMemoryTable t(nullptr);
//   t.AddField("Name", ftString, 30);
//   t.AddField("Born", ftDate);
//   t.AppendRow({"Anna", "1990-04-01"});
//   t.Open();
//
// Each value is checked against its column when the row is appended and kept
// the way the SQLite engine delivers such a column, so a field prints the
// same whichever of the two the report runs over.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <brevia/data/dataset.h>

// One value of a row before its column reads it.
class TMemoryValue {
 public:
  enum TKind : uint8_t { mvNull, mvInteger, mvFloat, mvBoolean, mvText, mvBlob };

  TMemoryValue() = default;
  TMemoryValue(std::nullptr_t) {}
  TMemoryValue(int v) : fKind(mvInteger), fInt(v) {}
  TMemoryValue(long v) : fKind(mvInteger), fInt(v) {}
  TMemoryValue(long long v) : fKind(mvInteger), fInt(v) {}
  TMemoryValue(double v) : fKind(mvFloat), fFloat(v) {}
  TMemoryValue(bool v) : fKind(mvBoolean), fInt(v ? 1 : 0) {}
  // A null pointer is a null value, not an empty text.
  TMemoryValue(const char* v) : fKind(v ? mvText : mvNull), fBytes(v ? v : "") {}
  TMemoryValue(std::string v) : fKind(mvText), fBytes(std::move(v)) {}
  // Bytes for a blob column; a plain string is text.
  static TMemoryValue Blob(std::string bytes);

  TKind Kind() const { return fKind; }
  bool IsNull() const { return fKind == mvNull; }
  int64_t Int() const { return fInt; }  // integer, or 0/1 for a boolean
  double Float() const { return fFloat; }
  const std::string& Bytes() const { return fBytes; }

 private:
  TKind fKind = mvNull;
  int64_t fInt = 0;
  double fFloat = 0;
  std::string fBytes;
};

class TMemoryTable : public TDataSet {
  BV_DECLARE_CLASS(TMemoryTable)
 public:
  explicit TMemoryTable(TComponent* owner);
  ~TMemoryTable() override;

  // Defines the next column. Raises EDatabaseError for an empty or repeated
  // name, a type no field holds (ftUnknown, ftCursor), or once rows exist.
  // size is the characters of a string column, as in VARCHAR(size).
  void AddField(const std::string& name, TFieldType type, int size = 0);
  int FieldDefCount() const { return static_cast<int>(fDefs.size()); }
  const TFieldDef& FieldDef(int i) const { return fDefs.at(static_cast<size_t>(i)); }

  // Appends one value per column, or raises EDatabaseError naming the table,
  // the row, the field and what is wrong; a refused row leaves the table as
  // it was. Integers take whole numbers in their type's range, floats any
  // finite number, booleans true/false (or 0/1), dates and times a TDateTime
  // or ISO text ("YYYY-MM-DD", "HH:MM:SS", both), strings and memos text,
  // blobs TMemoryValue::Blob. Rows appended while the table is open are seen
  // after the next open.
  void AppendRow(const std::vector<TMemoryValue>& values);
  int RowCount() const { return static_cast<int>(fRows.size()); }
  // Removes every row; an open table is closed first, since the rows it was
  // still to read are gone.
  void ClearRows();

 protected:
  void InternalOpen(std::vector<TFieldDef>& defs) override;
  bool InternalFetch(TRowWriter& row) override;
  void InternalClose() override {}
  int64_t InternalRecordCount() override { return static_cast<int64_t>(fOpenRows); }
  std::string DescribeSource() const override;

 private:
  std::vector<TFieldDef> fDefs;
  std::vector<std::vector<TMemoryValue>> fRows;  // as the columns keep them
  size_t fOpenRows = 0;                          // rows the open result holds
  size_t fNext = 0;                              // next row to deliver
};
