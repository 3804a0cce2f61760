#pragma once
// The engines behind TQuery. Not part of the public API.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <brevia/data/dataset.h>

class TRowWriter;

// One query's session with its database: a connection and the statement
// prepared from the query's SQL, kept while SQL and DatabaseName stay.
class TDataEngine {
 public:
  virtual ~TDataEngine() = default;
  // Parses the SQL; raises EDatabaseError naming the database and what is missing.
  virtual void Prepare(const std::string& sql) = 0;
  // Binds the parameters by name and starts a fresh result.
  virtual void Execute(const TParams& params, std::vector<TFieldDef>& defs) = 0;
  virtual bool Fetch(TRowWriter& row) = 0;
  // Ends the result; the prepared statement stays for the next Execute.
  virtual void Finish() = 0;
  // The rows of the current result when the engine can tell without
  // producing them; -1 otherwise.
  virtual int64_t RowCount() { return -1; }
  // How the database is named in messages.
  const std::string& Where() const { return fWhere; }

  // Counts of parses and executions, for tests and benchmarks.
  int PrepareCount() const { return fPrepares; }
  int ExecuteCount() const { return fExecutes; }

 protected:
  std::string fWhere;
  int fPrepares = 0;
  int fExecutes = 0;
};

std::unique_ptr<TDataEngine> CreateSqliteFileEngine(const std::string& path);
std::unique_ptr<TDataEngine> CreateTableDirectoryEngine(const std::string& dir);
std::unique_ptr<TDataEngine> CreatePostgresEngine(const std::string& url);
// Chooses by the form of the name (see query.h).
std::unique_ptr<TDataEngine> CreateDataEngine(const std::string& databaseName);

// The `:name` markers of an SQL text in order of first appearance, outside
// quotes, comments and `::` casts.
std::vector<std::string> ScanParamNames(const std::string& sql);
// The same text with each `:name` replaced by `$n`, n being the position of
// the name in `names` (as ScanParamNames gives them) plus one.
std::string ReplaceParamMarkers(const std::string& sql, const std::vector<std::string>& names);

// The table of an SQL text of the form `SELECT * | name, … FROM name [;]`,
// which gives every row of that table; empty for any other text.
std::string PlainSelectTable(const std::string& sql);

// The field type of an SQLite declared column type; ftUnknown when there is none.
TFieldType SqliteDeclaredType(const char* decl, int* size);

// A PostgreSQL URL without its password, for messages.
std::string RedactUrl(const std::string& url);
