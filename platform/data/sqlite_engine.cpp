// SQLite engines: an SQLite database file, and a directory of .dbf/.csv
// tables read in place through a virtual-table module (nothing is copied:
// each scan streams its file).

#include <dirent.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>

#include "platform/data/convert.h"
#include "platform/data/engine.h"
#include "platform/data/rowstore.h"
#include "platform/data/tablefiles.h"
#include "platform/sysutils/strutils.h"

namespace {

// True when s begins with p; substr clamps to s's length, so a shorter s simply compares unequal.
bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Wraps the name in double quotes and doubles each quote inside it, so a"b becomes "a""b" and
// SQLite reads any name as one identifier.
std::string QuoteIdent(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// The table files of one directory, attached as virtual tables when a
// statement first names them.
class TTableDirectory {
 public:
  explicit TTableDirectory(std::string dir) : fDir(std::move(dir)) {}
  const std::string& Dir() const { return fDir; }
  // The index is the one Attach wrote as the module argument; an index past the end gives null,
  // which VConnect turns into an error.
  TTableFile* Table(size_t i) const { return i < fTables.size() ? fTables[i].File.get() : nullptr; }
  // The table attached under `name` (SQLite's case rule: ASCII letters only); null when none is.
  TTableFile* Find(const std::string& name) const {
    for (const TNamedTable& t : fTables)
      if (SameText(t.Name, name)) return t.File.get();
    return nullptr;
  }
  // Finds NAME.dbf or NAME.csv (any letter case) and makes it a table of db;
  // false when the directory has no such file.
  bool Attach(sqlite3* db, const std::string& name);

 private:
  std::string fDir;
  // Each file sits behind a unique_ptr, so the raw pointers held by TVTab and returned by Table
  // and Find stay valid when the vector grows.
  struct TNamedTable {
    std::string Name;  // as attached
    std::unique_ptr<TTableFile> File;
  };
  std::vector<TNamedTable> fTables;
};

// ---- the virtual-table module -------------------------------------------

struct TVTab : sqlite3_vtab {
  // Borrowed from the directory; fDir is destroyed after the database, so the pointer outlives
  // every virtual table.
  TTableFile* Table = nullptr;
};

// Scan is created in VFilter; Eof starts true, so a cursor that was never filtered reports end of
// data.
struct TVCursor : sqlite3_vtab_cursor {
  std::unique_ptr<TTableScan> Scan;
  bool Eof = true;
};

// Frees any earlier message before setting the new one, as the virtual-table error protocol
// expects; returns SQLITE_ERROR so callers can return it directly.
int SetError(sqlite3_vtab* vt, const char* msg) {
  sqlite3_free(vt->zErrMsg);
  vt->zErrMsg = sqlite3_mprintf("%s", msg);
  return SQLITE_ERROR;
}

// argv[3] is the first module argument, the index Attach put in "USING brevia_table(N)". The
// declared schema quotes each column name and appends its DeclType, which sqlite3_column_decltype
// later hands to SqliteDeclaredType.
int VConnect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** err) {
  auto* dir = static_cast<TTableDirectory*>(aux);
  TTableFile* table = argc > 3 ? dir->Table(static_cast<size_t>(std::strtoull(argv[3], nullptr, 10))) : nullptr;
  if (!table) {
    *err = sqlite3_mprintf("table file not known to the directory");
    return SQLITE_ERROR;
  }
  std::string decl = "CREATE TABLE x(";
  for (size_t i = 0; i < table->Columns().size(); ++i) {
    if (i) decl += ", ";
    decl += QuoteIdent(table->Columns()[i].Name) + " " + table->Columns()[i].DeclType;
  }
  decl += ")";
  int rc = sqlite3_declare_vtab(db, decl.c_str());
  if (rc != SQLITE_OK) {
    *err = sqlite3_mprintf("%s", sqlite3_errmsg(db));
    return rc;
  }
  // Value-initialised, so the base's zErrMsg starts null, which SetError relies on when it frees
  // the old message.
  auto* vt = new TVTab();
  vt->Table = table;
  *out = vt;
  return SQLITE_OK;
}

// Also serves as xDestroy: the file belongs to the directory, so only the wrapper is freed.
int VDisconnect(sqlite3_vtab* vt) {
  delete static_cast<TVTab*>(vt);
  return SQLITE_OK;
}

// No constraint is marked used, so SQLite evaluates every WHERE term itself; cost equals rows,
// e.g. a 1000-row file costs 1000.
int VBestIndex(sqlite3_vtab* vt, sqlite3_index_info* info) {
  // Only full scans; the estimate keeps the planner's join order sensible.
  info->estimatedRows = static_cast<TVTab*>(vt)->Table->EstimatedRows();
  info->estimatedCost = static_cast<double>(info->estimatedRows);
  return SQLITE_OK;
}

// The scan is not started here but in VFilter, which SQLite calls before reading rows.
int VOpen(sqlite3_vtab* vt, sqlite3_vtab_cursor** out) {
  auto* c = new TVCursor();
  *out = c;
  (void)vt;
  return SQLITE_OK;
}

int VClose(sqlite3_vtab_cursor* cur) {
  delete static_cast<TVCursor*>(cur);
  return SQLITE_OK;
}

// Eof is set true before the error is returned, so SQLite's loop stops on a failing scan.
int VNext(sqlite3_vtab_cursor* cur) {
  auto* c = static_cast<TVCursor*>(cur);
  try {
    c->Eof = !c->Scan->Next();
  } catch (const std::exception& e) {
    c->Eof = true;
    return SetError(cur->pVtab, e.what());
  }
  return SQLITE_OK;
}

// Each call, including a rescan on the inner side of a join, replaces the old scan with a fresh
// one, then steps onto the first row so Eof is right before the first xColumn. The index arguments
// are ignored because VBestIndex took no constraints.
int VFilter(sqlite3_vtab_cursor* cur, int, const char*, int, sqlite3_value**) {
  auto* c = static_cast<TVCursor*>(cur);
  try {
    c->Scan = static_cast<TVTab*>(cur->pVtab)->Table->Scan();
  } catch (const std::exception& e) {
    c->Eof = true;
    return SetError(cur->pVtab, e.what());
  }
  return VNext(cur);
}

int VEof(sqlite3_vtab_cursor* cur) { return static_cast<TVCursor*>(cur)->Eof ? 1 : 0; }

// SQLITE_TRANSIENT makes SQLite copy the bytes, needed because v is local and the scan's text
// lasts only until the next Next.
int VColumn(sqlite3_vtab_cursor* cur, sqlite3_context* ctx, int i) {
  auto* c = static_cast<TVCursor*>(cur);
  try {
    TFieldValue v = c->Scan->Cell(i);
    switch (v.Kind) {
      case TFieldValue::vkNull: sqlite3_result_null(ctx); break;
      case TFieldValue::vkInteger: sqlite3_result_int64(ctx, v.Int); break;
      case TFieldValue::vkFloat: sqlite3_result_double(ctx, v.Float); break;
      case TFieldValue::vkText:
        sqlite3_result_text(ctx, v.Bytes.data(), static_cast<int>(v.Bytes.size()), SQLITE_TRANSIENT);
        break;
      case TFieldValue::vkBlob:
        sqlite3_result_blob(ctx, v.Bytes.data(), static_cast<int>(v.Bytes.size()), SQLITE_TRANSIENT);
        break;
    }
  } catch (const std::exception& e) {
    sqlite3_result_error(ctx, e.what(), -1);
    return SQLITE_ERROR;
  }
  return SQLITE_OK;
}

int VRowid(sqlite3_vtab_cursor* cur, sqlite3_int64* id) {
  *id = static_cast<TVCursor*>(cur)->Scan->RowId();
  return SQLITE_OK;
}

// Built once in a function-local static. xCreate and xConnect share VConnect, so CREATE VIRTUAL
// TABLE and later connects behave alike.
sqlite3_module& TableModule() {
  static sqlite3_module m = [] {
    sqlite3_module x{};
    x.iVersion = 1;
    x.xCreate = VConnect;
    x.xConnect = VConnect;
    x.xBestIndex = VBestIndex;
    x.xDisconnect = VDisconnect;
    x.xDestroy = VDisconnect;
    x.xOpen = VOpen;
    x.xClose = VClose;
    x.xFilter = VFilter;
    x.xNext = VNext;
    x.xEof = VEof;
    x.xColumn = VColumn;
    x.xRowid = VRowid;
    return x;
  }();
  return m;
}

// An entry matches when its name minus the last four characters equals name in any case: "orders"
// matches ORDERS.DBF and orders.csv, while orders.txt matches but is neither extension. Only
// regular files count; among entries of one extension differing in case, the one readdir returns
// last wins.
bool TTableDirectory::Attach(sqlite3* db, const std::string& name) {
  // Only names the directory lists can match, so no table name reaches
  // outside it ("../x" is simply not an entry).
  std::string dbf, csv;
  if (DIR* d = ::opendir(fDir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string_view f = e->d_name;
      if (f.size() <= 4 || !AnsiSameText(f.substr(0, f.size() - 4), name)) continue;
      std::string_view ext = f.substr(f.size() - 4);
      std::string full = fDir + "/" + e->d_name;
      struct stat st;
      if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (AnsiSameText(ext, ".dbf")) dbf = full;
      if (AnsiSameText(ext, ".csv")) csv = full;
    }
    ::closedir(d);
  }
  // Both extensions present is an error rather than a silent choice between them.
  if (dbf.empty() && csv.empty()) return false;
  if (!dbf.empty() && !csv.empty())
    throw EDatabaseError("Table '" + name + "' is ambiguous in database '" + fDir + "': both " + dbf + " and " + csv);
  // The new entry's index becomes the module argument that VConnect resolves through Table.
  fTables.push_back({name, dbf.empty() ? OpenCsvTable(csv) : OpenDbfTable(dbf)});
  std::string sql = "CREATE VIRTUAL TABLE " + QuoteIdent(name) + " USING brevia_table(" +
                    std::to_string(fTables.size() - 1) + ")";
  char* err = nullptr;
  // sqlite3_exec runs VConnect at once; on failure the entry is popped so indexes stay aligned
  // with the attached virtual tables.
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errmsg(db);
    sqlite3_free(err);
    fTables.pop_back();
    throw EDatabaseError("Table '" + name + "' in database '" + fDir + "' cannot be read: " + msg);
  }
  return true;
}

// ---- the engine ----------------------------------------------------------

struct TSqliteClose {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct TSqliteFinalize {
  void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using TSqliteDb = std::unique_ptr<sqlite3, TSqliteClose>;
using TSqliteStmt = std::unique_ptr<sqlite3_stmt, TSqliteFinalize>;

// Used as Prepare, then Execute, then Fetch until it returns false, then Finish; the prepared
// statement is kept in fStmt for re-execution.
class TSqliteEngine : public TDataEngine {
 public:
  // A file is opened read-write without CREATE, so a missing path fails instead of making an empty
  // database; a directory gets an in-memory database holding only virtual tables.
  TSqliteEngine(const std::string& where, bool directory) {
    fWhere = where;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    const char* name = where.c_str();
    if (directory) {
      fDir = std::make_unique<TTableDirectory>(where);
      name = ":memory:";
      flags |= SQLITE_OPEN_MEMORY | SQLITE_OPEN_CREATE;
    }
    sqlite3* db = nullptr;
    const int opened = sqlite3_open_v2(name, &db, flags, nullptr);
    // Owned even on failure, since sqlite3_open_v2 may still return a handle that must be closed.
    fDb.reset(db);
    if (opened != SQLITE_OK) {
      std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
      throw EDatabaseError("Cannot open database '" + where + "': " + msg);
    }
    // A locked database is retried for up to 5000 ms before SQLITE_BUSY is returned.
    sqlite3_busy_timeout(fDb.get(), 5000);
    if (fDir) {
      // fDir is passed as the module's aux pointer, which VConnect receives.
      sqlite3_create_module(fDb.get(), "brevia_table", &TableModule(), fDir.get());
    } else {
      // Opening is lazy; reading the schema tells a database from another file.
      char* err = nullptr;
      if (sqlite3_exec(fDb.get(), "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errmsg(fDb.get());
        sqlite3_free(err);
        throw EDatabaseError("Database '" + where + "' cannot be opened as an SQLite database: " + msg);
      }
    }
  }

  // Each "no such table" attaches one file and retries, so a query naming three table files
  // prepares four times; the 256-attempt cap ends the loop. A file Attach cannot find falls
  // through to Translate.
  void Prepare(const std::string& sql) override {
    fStmt.reset();
    fPlainTable.clear();
    ++fPrepares;
    for (int attempt = 0;; ++attempt) {
      const char* tail = nullptr;
      sqlite3_stmt* st = nullptr;
      int rc = sqlite3_prepare_v3(fDb.get(), sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                  &st, &tail);
      fStmt.reset(st);
      if (rc == SQLITE_OK) {
        // SQLITE_OK with no statement happens for SQL that is empty or only whitespace and
        // comments.
        if (!fStmt) throw EDatabaseError("The SQL of the query on database '" + fWhere + "' is empty");
        CheckNoMore(tail);
        fPlainTable = PlainSelectTable(sql);
        return;
      }
      std::string msg = sqlite3_errmsg(fDb.get());
      fStmt.reset();
      if (fDir && StartsWith(msg, "no such table: ") && attempt < 256) {
        std::string name = msg.substr(15);
        // SQLite may report the name qualified with the schema; Attach needs the bare name.
        if (StartsWith(name, "main.")) name = name.substr(5);
        if (fDir->Attach(fDb.get(), name)) continue;
      }
      throw Translate(msg);
    }
  }

  // Reset and clear_bindings make each execution start with every parameter NULL. Only ":name"
  // parameters are bound, name + 1 dropping the prefix; "?", "@x" and "$x" parameters stay NULL.
  // Expression columns have no decltype and come out ftUnknown.
  void Execute(const TParams& params, std::vector<TFieldDef>& defs) override {
    sqlite3_reset(fStmt.get());
    sqlite3_clear_bindings(fStmt.get());
    int n = sqlite3_bind_parameter_count(fStmt.get());
    for (int i = 1; i <= n; ++i) {
      const char* name = sqlite3_bind_parameter_name(fStmt.get(), i);
      const TParam* p = name && name[0] == ':' ? params.FindParam(name + 1) : nullptr;
      if (p) Bind(i, *p);
    }
    ++fExecutes;
    int cols = sqlite3_column_count(fStmt.get());
    defs.clear();
    for (int i = 0; i < cols; ++i) {
      TFieldDef d;
      const char* nm = sqlite3_column_name(fStmt.get(), i);
      d.Name = nm ? nm : "";
      d.DataType = SqliteDeclaredType(sqlite3_column_decltype(fStmt.get(), i), &d.Size);
      defs.push_back(std::move(d));
    }
  }

  // Cells are appended in column order per step. On an error the message is read before the reset,
  // which would change it.
  bool Fetch(TRowWriter& row) override {
    int rc = sqlite3_step(fStmt.get());
    if (rc == SQLITE_DONE) return false;
    if (rc != SQLITE_ROW) {
      std::string msg = sqlite3_errmsg(fDb.get());
      sqlite3_reset(fStmt.get());
      throw EDatabaseError("Error reading from database '" + fWhere + "': " + msg);
    }
    int cols = sqlite3_column_count(fStmt.get());
    for (int i = 0; i < cols; ++i) {
      switch (sqlite3_column_type(fStmt.get(), i)) {
        case SQLITE_INTEGER: row.AddInteger(sqlite3_column_int64(fStmt.get(), i)); break;
        case SQLITE_FLOAT: row.AddFloat(sqlite3_column_double(fStmt.get(), i)); break;
        case SQLITE_TEXT: {
          const char* t = reinterpret_cast<const char*>(sqlite3_column_text(fStmt.get(), i));
          row.AddText(std::string_view(t, static_cast<size_t>(sqlite3_column_bytes(fStmt.get(), i))));
          break;
        }
        case SQLITE_BLOB: {
          const char* b = static_cast<const char*>(sqlite3_column_blob(fStmt.get(), i));
          // A zero-length blob can come back as a null pointer, so an empty literal stands in to
          // build the view.
          row.AddBlob(std::string_view(b ? b : "", static_cast<size_t>(sqlite3_column_bytes(fStmt.get(), i))));
          break;
        }
        default: row.AddNull(); break;
      }
    }
    return true;
  }

  // Resetting ends the statement's run so it stops holding its read of the database; fStmt is kept
  // for the next Execute.
  void Finish() override {
    if (fStmt) sqlite3_reset(fStmt.get());
  }

  // -1 means unknown: not a plain single-table SELECT, or a table file whose count needs a full
  // scan.
  int64_t RowCount() override {
    if (fPlainTable.empty()) return -1;
    if (fDir) {
      const TTableFile* t = fDir->Find(fPlainTable);
      return t ? t->ExactRows() : -1;
    }
    // SQLite counts an ordinary table from its b-tree pages without reading
    // the rows; a view or a virtual table would run its whole query.
    sqlite3_stmt* raw = nullptr;
    int64_t n = -1;
    // ?1 is matched with NOCASE, as SQLite matches identifiers; type = 'table' excludes views and
    // the LIKE excludes virtual tables. kind is finalised before the count is prepared.
    if (sqlite3_prepare_v2(fDb.get(),
                           "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1 COLLATE NOCASE "
                           "AND sql NOT LIKE 'CREATE VIRTUAL%'",
                           -1, &raw, nullptr) == SQLITE_OK) {
      TSqliteStmt kind(raw);
      sqlite3_bind_text(raw, 1, fPlainTable.c_str(), -1, SQLITE_TRANSIENT);
      const bool ordinary = sqlite3_step(raw) == SQLITE_ROW;
      kind.reset();
      const std::string count = "SELECT count(*) FROM " + QuoteIdent(fPlainTable);
      raw = nullptr;
      const bool prepared = ordinary && sqlite3_prepare_v2(fDb.get(), count.c_str(), -1, &raw, nullptr) == SQLITE_OK;
      TSqliteStmt counting(raw);
      if (prepared && sqlite3_step(raw) == SQLITE_ROW) n = sqlite3_column_int64(raw, 0);
    }
    return n;
  }

 private:
  // Prepares the remaining SQL: "SELECT 1; SELECT 2" yields a second statement and is rejected,
  // "SELECT 1; -- done" yields none and passes; a tail that fails to prepare is rejected too.
  void CheckNoMore(const char* tail) {
    if (!tail || !*tail) return;
    sqlite3_stmt* more = nullptr;
    int rc = sqlite3_prepare_v2(fDb.get(), tail, -1, &more, nullptr);
    TSqliteStmt owned(more);
    if (rc != SQLITE_OK || more) {
      fStmt.reset();
      throw EDatabaseError("The SQL of the query on database '" + fWhere +
                           "' holds more than one statement; a query runs one");
    }
  }

  // 15 and 16 are the lengths of the "no such table: " and "no such column: " prefixes.
  EDatabaseError Translate(const std::string& msg) const {
    if (StartsWith(msg, "no such table: "))
      return EDatabaseError("Table '" + msg.substr(15) + "' not found in database '" + fWhere + "'");
    if (StartsWith(msg, "no such column: "))
      return EDatabaseError("Column '" + msg.substr(16) + "' not found in database '" + fWhere + "'");
    return EDatabaseError("SQL error in database '" + fWhere + "': " + msg);
  }

  // Integer kinds widen to int64, booleans bind 0 or 1, currency and BCD as double, dates and
  // times as ISO text, binary kinds as blobs, and anything else as text.
  void Bind(int i, const TParam& p) {
    if (p.IsNull()) {
      sqlite3_bind_null(fStmt.get(), i);
      return;
    }
    switch (p.DataType()) {
      case ftSmallint:
      case ftInteger:
      case ftWord:
      case ftAutoInc:
      case ftLargeint: sqlite3_bind_int64(fStmt.get(), i, p.AsInteger()); break;
      case ftBoolean: sqlite3_bind_int(fStmt.get(), i, p.AsBoolean() ? 1 : 0); break;
      case ftFloat:
      case ftCurrency:
      case ftBCD: sqlite3_bind_double(fStmt.get(), i, p.AsFloat()); break;
      case ftDate: BindText(i, IsoDate(p.AsDateTime())); break;
      case ftTime: BindText(i, IsoTime(p.AsDateTime())); break;
      case ftDateTime: BindText(i, IsoDateTime(p.AsDateTime())); break;
      case ftBlob:
      case ftBytes:
      case ftVarBytes:
      case ftGraphic:
      case ftTypedBinary: {
        std::string s = p.AsString();
        sqlite3_bind_blob64(fStmt.get(), i, s.data(), s.size(), SQLITE_TRANSIENT);
        break;
      }
      default: BindText(i, p.AsString()); break;
    }
  }

  // SQLITE_TRANSIENT copies the bytes because callers pass temporaries.
  void BindText(int i, const std::string& s) {
    sqlite3_bind_text64(fStmt.get(), i, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }

  // Declared in the order they must outlive each other: the tables the
  // database reads, the database, its statement.
  std::unique_ptr<TTableDirectory> fDir;
  // Members are destroyed in reverse: the statement is finalised, then the database closed, then
  // the directory and its files freed.
  TSqliteDb fDb;
  TSqliteStmt fStmt;
  std::string fPlainTable;  // the table a plain `SELECT … FROM table` reads, else empty
};

}  // namespace

// "varchar(40)" becomes base VARCHAR, size 40, ftString; "DECIMAL(10,2)" reads size 10, then exact
// match ftBCD zeroes it; "UNSIGNED BIG INT" has no exact match and falls to the INT rule.
TFieldType SqliteDeclaredType(const char* decl, int* size) {
  if (size) *size = 0;
  if (!decl || !*decl) return ftUnknown;
  std::string t = AnsiUpperCase(decl);
  size_t paren = t.find('(');
  std::string base = Trim(paren == std::string::npos ? t : t.substr(0, paren));
  if (paren != std::string::npos && size) *size = std::atoi(t.c_str() + paren + 1);
  // Collapse inner runs of spaces ("DOUBLE  PRECISION").
  std::string b;
  // Keeps a space only after a non-space, so "DOUBLE  PRECISION" matches the exact entry "DOUBLE
  // PRECISION".
  for (char c : base)
    if (c != ' ' || (!b.empty() && b.back() != ' ')) b += c;
  struct TMap {
    const char* Name;
    TFieldType Type;
  };
  static const TMap kExact[] = {
      {"INTEGER", ftInteger},   {"INT", ftInteger},         {"INT4", ftInteger},    {"MEDIUMINT", ftInteger},
      {"SMALLINT", ftSmallint}, {"TINYINT", ftSmallint},    {"INT2", ftSmallint},   {"BIGINT", ftLargeint},
      {"INT8", ftLargeint},     {"REAL", ftFloat},          {"FLOAT", ftFloat},     {"DOUBLE", ftFloat},
      {"DOUBLE PRECISION", ftFloat}, {"NUMERIC", ftBCD},    {"DECIMAL", ftBCD},     {"MONEY", ftCurrency},
      {"CURRENCY", ftCurrency}, {"BOOLEAN", ftBoolean},     {"BOOL", ftBoolean},    {"LOGICAL", ftBoolean},
      {"DATE", ftDate},         {"TIME", ftTime},           {"DATETIME", ftDateTime}, {"TIMESTAMP", ftDateTime},
      {"TEXT", ftString},       {"VARCHAR", ftString},      {"CHAR", ftString},     {"CHARACTER", ftString},
      {"NCHAR", ftString},      {"NVARCHAR", ftString},     {"STRING", ftString},   {"CHARACTER VARYING", ftString},
      {"VARYING CHARACTER", ftString}, {"NATIVE CHARACTER", ftString}, {"CLOB", ftMemo}, {"MEMO", ftMemo},
      {"BLOB", ftBlob},         {"BINARY", ftBlob},         {"VARBINARY", ftBlob},
  };
  for (const TMap& m : kExact)
    if (b == m.Name) {
      if (m.Type != ftString && size) *size = 0;
      return m.Type;
    }
  // Other names by SQLite's own affinity rules; a name that says nothing
  // leaves the class to the first value.
  if (b.find("INT") != std::string::npos) return ftInteger;
  if (b.find("CHAR") != std::string::npos || b.find("TEXT") != std::string::npos) return ftString;
  if (b.find("CLOB") != std::string::npos) return ftMemo;
  if (b.find("BLOB") != std::string::npos) return ftBlob;
  if (b.find("REAL") != std::string::npos || b.find("FLOA") != std::string::npos ||
      b.find("DOUB") != std::string::npos)
    return ftFloat;
  // An unknown type reports no size even when a parenthesis gave one.
  if (size) *size = 0;
  return ftUnknown;
}

std::unique_ptr<TDataEngine> CreateSqliteFileEngine(const std::string& path) {
  return std::make_unique<TSqliteEngine>(path, false);
}

// Checking the directory here makes a bad path fail at creation with the system's error text, not
// as "table not found" at the first query.
std::unique_ptr<TDataEngine> CreateTableDirectoryEngine(const std::string& dir) {
  if (DIR* d = ::opendir(dir.c_str())) {
    ::closedir(d);
  } else {
    throw EDatabaseError("Database directory '" + dir + "' cannot be read: " + std::strerror(errno));
  }
  return std::make_unique<TSqliteEngine>(dir, true);
}
