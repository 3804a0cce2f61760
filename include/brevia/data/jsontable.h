#pragma once
// A dataset over rows kept as JSON: an array of objects, one a row, in a file
// or in text the program holds. A template can be designed and previewed over
// a sample file and later served with the rows of a request.
//
//   object Items: TJSONTable
//     FileName = 'sample/statement.json'
//     RowsPath = '/statement/items'
//   end
//
// The columns are the rows' keys in the order they first appear; a key a row
// lacks is null there. Each column's type comes from its values: whole
// numbers ftLargeint, any other number ftFloat (with whole numbers among
// them too), true/false ftBoolean, text ftString, unless every text of the
// column is an ISO date ("2026-12-17": ftDate) or date and time
// ("2026-12-17T14:30:00": ftDateTime). A column of nulls only is text.

#include <memory>
#include <string>
#include <vector>

#include <brevia/data/memtable.h>

class TJSONTable : public TDataSet {
  BV_DECLARE_CLASS(TJSONTable)
 public:
  explicit TJSONTable(TComponent* owner);
  ~TJSONTable() override;

  // Relative names resolve against the template's folder, as database names do.
  const std::string& FileName() const { return fFileName; }
  void SetFileName(const std::string& name);
  // A JSON pointer (RFC 6901) to the array of rows; empty: the whole document.
  const std::string& RowsPath() const { return fRowsPath; }
  void SetRowsPath(const std::string& path);
  // Rows from this text instead of the file, until SetFileName; RowsPath
  // applies as for a file.
  void SetJSONText(std::string text);

 protected:
  void InternalOpen(std::vector<TFieldDef>& defs) override;
  bool InternalFetch(TRowWriter& row) override;
  void InternalClose() override;
  int64_t InternalRecordCount() override { return static_cast<int64_t>(fRows.size()); }
  std::string DescribeSource() const override;

 private:
  std::string fFileName;
  std::string fPath;  // FileName resolved when it was set
  std::string fRowsPath;
  std::string fText;
  bool fHasText = false;
  bool fParsed = false;  // fRows hold fText's rows
  std::vector<TFieldDef> fDefs;
  std::vector<std::vector<TMemoryValue>> fRows;  // as the columns keep them
  size_t fNext = 0;
};
