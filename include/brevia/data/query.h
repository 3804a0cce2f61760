#pragma once
// The query component of templates and how its DatabaseName finds an engine:
//   postgresql://… or postgres://…   a PostgreSQL server (libpq, cursor in batches)
//   NAME.sqlite / .sqlite3 / .db      an SQLite database file
//   a directory                       its NAME.dbf and NAME.csv files as tables
// "X:\dir" maps to <root of drive X>/dir (BREVIA_DRIVE_X, else the default
// root the program set); a relative path is relative to DatabaseBaseDir().

#include <memory>
#include <string>

#include <brevia/classes/strings.h>
#include <brevia/data/dataset.h>

class TDataEngine;

class TQuery : public TDataSet {
  BV_DECLARE_CLASS(TQuery)
 public:
  explicit TQuery(TComponent* owner);
  ~TQuery() override;

  const std::string& DatabaseName() const { return fDatabaseName; }
  void SetDatabaseName(const std::string& name);
  // Changing the text closes the query and rebuilds Params from the `:name`
  // markers, keeping what existing parameters of those names hold.
  TStringList* SQL() const { return fSQL.get(); }
  // Always bound by the engine, never pasted into the SQL text.
  TParams* Params() const { return fParams.get(); }
  int ParamCount() const { return fParams->Count(); }
  TParam* ParamByName(std::string_view name) const { return fParams->ParamByName(name); }
  // The master of a detail query: unbound parameters take the value of the
  // master's field of the same name, and the query re-opens on its first row
  // whenever the master's record has changed since it last opened.
  TDataSource* DataSource() const { return fDataSource; }
  void SetDataSource(TDataSource* ds);

  void Notification(TComponent* component, TOperation operation) override;

  // The engine session prepared from SQL, while there is one (for diagnostics).
  const TDataEngine* Engine() const { return fEngine.get(); }

  // A prepared query keeps its connection and prepared statement when it
  // closes, so that a batch of runs opens it again without connecting or
  // parsing; changing SQL or DatabaseName, or Unprepare, lets them go.
  void Prepare() { fKeep = true; }
  void Unprepare();
  bool Prepared() const { return fKeep; }

 protected:
  void InternalOpen(std::vector<TFieldDef>& defs) override;
  bool InternalFetch(TRowWriter& row) override;
  void InternalClose() override;
  int64_t InternalRecordCount() override;
  bool RefreshFromMaster() override;
  std::string DescribeSource() const override;

 private:
  void SQLChanged();
  TDataSet* Master() const;
  void OpenEngine(std::vector<TFieldDef>& defs);

  std::string fDatabaseName;
  std::unique_ptr<TStringList> fSQL;
  std::unique_ptr<TParams> fParams;
  // Parameters the SQL text no longer names, kept by name: a text is often
  // changed in steps (cleared, then refilled) and should not lose them.
  std::unique_ptr<TParams> fRetired;
  TDataSource* fDataSource = nullptr;
  // Kept from one open to the next while SQL and DatabaseName stay, so a
  // detail re-opening for its master's next row does not parse again.
  std::unique_ptr<TDataEngine> fEngine;
  bool fKeep = false;
  bool fKept = false;  // fEngine was kept from a closed run
  uint64_t fMasterStamp = 0;  // the master's RecordStamp when this last opened
};

// Sets the root of a drive letter unless BREVIA_DRIVE_<X> names one.
void SetDefaultDriveRoot(char drive, const std::string& path);
// Folder that relative database names are resolved against (the template's).
void SetDatabaseBaseDir(const std::string& dir);
const std::string& DatabaseBaseDir();
// Local path of a DatabaseName as described above; a PostgreSQL URL is
// returned unchanged. Raises EDatabaseError for a drive without a root.
std::string ResolveDatabasePath(const std::string& databaseName);
