/*
 * Turns a database name into either a PostgreSQL URL or a filesystem path and picks the engine
 * that serves it, and finds the `:name` parameter markers in SQL while skipping quotes, comments,
 * casts and dollar quotes. TQuery owns the SQL list, its parameters and one engine. Each change to
 * the SQL rescans the parameters and drops the engine. Opening creates and prepares the engine if
 * there is none, fills unbound parameters from a master dataset's current record, then executes.
 * Fetching goes row by row through the engine, and closing either keeps the connection for the
 * next open or lets it go.
 */
#include <brevia/data/query.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <map>

#include "platform/data/engine.h"
#include "platform/data/rowstore.h"
#include "platform/sysutils/scopeexit.h"

namespace {

// Maps a drive letter, always stored upper-case, to the folder that stands in for it. The map is a
// function-local static, so it exists from its first use.
std::map<char, std::string>& DriveRoots() {
  static std::map<char, std::string> roots;
  return roots;
}

// Folder against which relative database names are resolved. When it is empty, the working
// directory at the time of resolving is used.
std::string& BaseDir() {
  static std::string dir;
  return dir;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

bool IsUrl(std::string_view s) { return StartsWithNoCase(s, "postgresql://") || StartsWithNoCase(s, "postgres://"); }

bool IsDir(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True for an entry of any kind, whether file, directory or other, as long as stat succeeds.
bool Exists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

// The entry of dir whose name equals name ignoring case, or name itself.
std::string MatchEntry(const std::string& dir, const std::string& name) {
  // The exact spelling is tried first with one stat, so the directory is scanned only when that
  // fails. If nothing matches, or the directory cannot be opened, the name comes back unchanged,
  // and the later existence check reports the path as written.
  if (Exists(dir + "/" + name)) return name;
  std::string found = name;
  // An empty dir is the root, since the path being built starts empty under an empty root.
  if (DIR* d = ::opendir(dir.empty() ? "/" : dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (SameText(e->d_name, name)) {
        found = e->d_name;
        break;
      }
    }
    ::closedir(d);
  }
  return found;
}

// Bytes of 0x80 and above count as identifier characters, so a UTF-8 name such as `:größe` is
// taken whole.
bool IsIdentStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool IsIdentChar(unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; }

// Walks an SQL text, calling marker(begin, end) for every `:name` outside
// quotes, comments and casts.
template <class F>
void ScanMarkers(const std::string& s, F&& marker) {
  // skipQuoted starts on the opening quote. A doubled quote inside stands for the quote itself,
  // and in backslash mode a backslash skips the next character. An unterminated quote runs to the
  // end of the text.
  size_t n = s.size(), i = 0;
  auto skipQuoted = [&](char q, bool backslash) {
    ++i;
    while (i < n) {
      if (backslash && s[i] == '\\') {
        i += 2;
        continue;
      }
      if (s[i] == q) {
        if (i + 1 < n && s[i + 1] == q) {
          i += 2;
          continue;
        }
        ++i;
        return;
      }
      ++i;
    }
  };
  while (i < n) {
    char c = s[i];
    unsigned char prev = i ? static_cast<unsigned char>(s[i - 1]) : ' ';
    if (c == '\'') {
      // An E or e before the quote starts an escape string only when it stands alone. In E'a\'b'
      // the whole literal is skipped, while in name'…' the e ends a word and backslashes stay
      // ordinary.
      bool escapes = (prev == 'E' || prev == 'e') && (i < 2 || !IsIdentChar(static_cast<unsigned char>(s[i - 2])));
      skipQuoted('\'', escapes);
    } else if (c == '"' || c == '`') {
      // Double quotes and backticks enclose identifiers, so a colon inside them is never a marker.
      skipQuoted(c, false);
    } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
      while (i < n && s[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      size_t e = s.find("*/", i + 2);
      // An unterminated block comment swallows the rest of the text.
      i = e == std::string::npos ? n : e + 2;
    } else if (c == '$' && !IsIdentChar(prev)) {
      // A dollar-quoted string $tag$ … $tag$ (PostgreSQL).
      size_t j = i + 1;
      // A $ followed by a digit never opens a tag, so a positional `$1` is left alone. The `$`
      // branch is also skipped after an identifier character, as in `a$b`.
      while (j < n && IsIdentChar(static_cast<unsigned char>(s[j])) && !std::isdigit(static_cast<unsigned char>(s[i + 1])))
        ++j;
      // With a tag such as `$body$`, everything up to the next `$body$` is skipped, markers
      // included. Without a closing `$` only the dollar sign itself is passed.
      if (j < n && s[j] == '$') {
        std::string tag = s.substr(i, j - i + 1);
        size_t e = s.find(tag, j + 1);
        i = e == std::string::npos ? n : e + tag.size();
      } else {
        ++i;
      }
    } else if (c == ':') {
      // A `::` cast and any longer run of colons is stepped over whole, so in `x::int` the `int`
      // is not taken as a marker.
      if (i + 1 < n && s[i + 1] == ':') {
        i += 2;
        while (i < n && s[i] == ':') ++i;
      } else if (i + 1 < n && IsIdentStart(static_cast<unsigned char>(s[i + 1])) && !IsIdentChar(prev)) {
        size_t j = i + 1;
        while (j < n && IsIdentChar(static_cast<unsigned char>(s[j]))) ++j;
        // The callback gets the colon's position and the position just past the name.
        marker(i, j);
        i = j;
      } else {
        ++i;
      }
    } else {
      ++i;
    }
  }
}

}  // namespace

// Names come in order of first appearance, which fixes the $n numbering. Repeats that differ only
// in letter case collapse into one entry that keeps the first spelling.
std::vector<std::string> ScanParamNames(const std::string& sql) {
  std::vector<std::string> names;
  ScanMarkers(sql, [&](size_t b, size_t e) {
    std::string name = sql.substr(b + 1, e - b - 1);
    for (const auto& n : names)
      if (SameText(n, name)) return;
    names.push_back(name);
  });
  return names;
}

// Each marker becomes $k, where k is the 1-based index of its name matched ignoring case. With
// names {id}, "a = :id or b = :ID" turns into "a = $1 or b = $1". A marker matching no name is
// copied as written, as is all text between markers.
std::string ReplaceParamMarkers(const std::string& sql, const std::vector<std::string>& names) {
  std::string out;
  size_t last = 0;
  ScanMarkers(sql, [&](size_t b, size_t e) {
    std::string_view name(sql.data() + b + 1, e - b - 1);
    for (size_t k = 0; k < names.size(); ++k) {
      if (SameText(names[k], name)) {
        out.append(sql, last, b - last);
        out += '$';
        out += std::to_string(k + 1);
        last = e;
        return;
      }
    }
  });
  out.append(sql, last, std::string::npos);
  return out;
}

// Returns the table name for the one accepted form and an empty string for anything else. So
// "select a, b from t;" gives "t", while "select * from t where x = 1" gives "".
std::string PlainSelectTable(const std::string& sql) {
  // Tokens of the one form accepted: SELECT (* | name, …) FROM name [;].
  // Anything else (a clause, an expression, a comment, a join) is not plain.
  size_t i = 0;
  const size_t n = sql.size();
  auto space = [&] {
    while (i < n && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
  };
  auto name = [&](std::string* out) {
    space();
    // A quoted name may contain doubled quotes, which stand for one quote. An empty or
    // unterminated quoted name is rejected.
    if (i < n && sql[i] == '"') {
      std::string v;
      for (++i; i < n; ++i) {
        if (sql[i] == '"') {
          if (i + 1 < n && sql[i + 1] == '"') {
            v += '"';
            ++i;
            continue;
          }
          ++i;
          if (out) *out = v;
          return !v.empty();
        }
        v += sql[i];
      }
      return false;
    }
    if (i >= n || !IsIdentStart(static_cast<unsigned char>(sql[i]))) return false;
    size_t b = i;
    while (i < n && IsIdentChar(static_cast<unsigned char>(sql[i]))) ++i;
    if (out) *out = sql.substr(b, i - b);
    return true;
  };
  // keyword refuses quoted text, so "SELECT" in double quotes is not the keyword. On a mismatch it
  // moves the position back so the caller can try something else at the same place.
  auto keyword = [&](std::string_view k) {
    std::string w;
    size_t at = i;
    space();
    if (i < n && sql[i] != '"' && name(&w) && SameText(w, k)) return true;
    i = at;
    return false;
  };
  if (!keyword("SELECT")) return {};
  space();
  if (i < n && sql[i] == '*') {
    ++i;
  } else {
    std::string column;
    do {
      // A first word of DISTINCT or ALL, or a missing column list before FROM, makes the query not
      // plain.
      if (!name(&column) || SameText(column, "DISTINCT") || SameText(column, "ALL") || SameText(column, "FROM"))
        return {};
      space();
    } while (i < n && sql[i] == ',' && ++i);
  }
  if (!keyword("FROM")) return {};
  std::string table;
  if (!name(&table)) return {};
  space();
  // At most one trailing semicolon is allowed, followed only by whitespace.
  if (i < n && sql[i] == ';') ++i;
  space();
  return i == n ? table : std::string();
}

void SetDefaultDriveRoot(char drive, const std::string& path) {
  // The letter is stored upper-case so that "c:" and "C:" find the same root.
  DriveRoots()[static_cast<char>(std::toupper(static_cast<unsigned char>(drive)))] = path;
}

void SetDatabaseBaseDir(const std::string& dir) { BaseDir() = dir; }
const std::string& DatabaseBaseDir() { return BaseDir(); }

// Trims the name and returns a URL unchanged. Network paths are rejected. A drive letter is mapped
// first through the drive's environment variable, then through the registered roots. Such drive
// paths get `..` clamped at the drive root and folder names matched ignoring case. Other relative
// names are rooted at the base directory or the working directory, and absolute ones are taken as
// they are.
std::string ResolveDatabasePath(const std::string& databaseName) {
  std::string name = databaseName;
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.erase(0, 1);
  if (name.empty()) throw EDatabaseError("No database given: DatabaseName is empty");
  if (IsUrl(name)) return name;
  if (name.size() >= 2 && name[0] == '\\' && name[1] == '\\')
    throw EDatabaseError("Database '" + databaseName + "': network paths are not supported");
  std::string root;
  std::string rest;
  bool windows = false;
  if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') {
    char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    const char* env = std::getenv((std::string("BREVIA_DRIVE_") + drive).c_str());
    if (env && *env) {
      root = env;
    } else {
      auto it = DriveRoots().find(drive);
      if (it == DriveRoots().end())
        throw EDatabaseError("Database '" + databaseName + "': drive " + drive + ": has no folder (set BREVIA_DRIVE_" +
                             drive + ")");
      root = it->second;
    }
    rest = name.substr(2);
    windows = true;
  } else {
    rest = name;
    // rest cannot be empty here, because an empty name has already thrown.
    if (rest[0] != '/' && rest[0] != '\\') {
      root = BaseDir();
      if (root.empty()) {
        char buf[4096];
        // If getcwd fails the root stays empty, and the components are joined from "/" below.
        if (::getcwd(buf, sizeof buf)) root = buf;
      }
    }
  }
  for (char& c : rest)
    if (c == '\\') c = '/';
  // Walk the components; a Windows path cannot climb above its drive's root
  // and, like Windows, finds its folders whatever their letter case.
  std::string path = root;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t depth = 0;
  size_t p = 0;
  // Using `<=` lets the part after the last slash be handled too. Empty and "." parts, from
  // doubled or trailing slashes, are skipped.
  while (p <= rest.size()) {
    size_t q = rest.find('/', p);
    if (q == std::string::npos) q = rest.size();
    std::string part = rest.substr(p, q - p);
    p = q + 1;
    if (part.empty() || part == ".") continue;
    // `..` is collapsed only in drive paths and never below depth 0. With root /srv/c,
    // "C:\a\..\..\b" gives /srv/c/b. In other paths `..` is left for the filesystem to resolve.
    if (part == ".." && windows) {
      if (depth) {
        // depth > 0 means a component was appended, so rfind finds the slash before it.
        path.erase(path.rfind('/'));
        --depth;
      }
      continue;
    }
    std::string dir = path.empty() ? "/" : path;
    if (windows) part = MatchEntry(dir, part);
    // Clearing a bare "/" keeps the joined path from starting with "//".
    if (path == "/") path.clear();
    path += '/';
    path += part;
    ++depth;
  }
  // A path with no components at all resolves to the root.
  if (path.empty()) path.push_back('/');
  return path;
}

// The order of checks matters: URL, then existing directory, then file by extension. A missing
// path gets a file or directory message according to its extension.
std::unique_ptr<TDataEngine> CreateDataEngine(const std::string& databaseName) {
  std::string path = ResolveDatabasePath(databaseName);
  if (IsUrl(path)) return CreatePostgresEngine(path);
  if (IsDir(path)) return CreateTableDirectoryEngine(path);
  auto ext = [&](std::string_view e) {
    // The path must be longer than the extension, so a bare ".db" is not taken as an SQLite name.
    return path.size() > e.size() && SameText(std::string_view(path).substr(path.size() - e.size()), e);
  };
  bool sqliteName = ext(".sqlite") || ext(".sqlite3") || ext(".db");
  if (!Exists(path)) {
    if (sqliteName) throw EDatabaseError("Database file '" + path + "' not found (database '" + databaseName + "')");
    throw EDatabaseError("Database directory '" + path + "' not found (database '" + databaseName + "')");
  }
  if (!sqliteName)
    throw EDatabaseError("Database '" + databaseName + "' (" + path +
                         ") is neither a directory of tables nor an SQLite file (.sqlite, .sqlite3, .db)");
  return CreateSqliteFileEngine(path);
}

// ---------------------------------------------------------------------------

BV_IMPLEMENT_COMPONENT(TQuery, TDataSet)

TQuery::TQuery(TComponent* owner)
    : TDataSet(owner),
      fSQL(std::make_unique<TStringList>()),
      fParams(std::make_unique<TParams>()),
      fRetired(std::make_unique<TParams>()) {
  // Every edit of the SQL list goes through SQLChanged, so parameters and engine always follow the
  // current text.
  fSQL->OnChange = [this](TStrings*) { SQLChanged(); };
}

TQuery::~TQuery() {
  Destroying();
  // Close errors are swallowed because a destructor must not throw.
  try {
    Close();
  } catch (...) {
    // Nothing sensible to do about a failing close while being freed.
  }
  fEngine.reset();
  SetDataSource(nullptr);
  // The handler is cleared because fSQL outlives this body, and a change during its destruction
  // would otherwise call SQLChanged on this query.
  fSQL->OnChange = nullptr;
}

void TQuery::Unprepare() {
  // fKeep is cleared before Close so that InternalClose lets the engine go instead of keeping it.
  // fKept is cleared so the next open does not treat the new engine as a kept connection.
  fKeep = false;
  if (Active()) Close();
  fEngine.reset();
  fKept = false;
}

void TQuery::SetDatabaseName(const std::string& name) {
  // An unchanged name leaves the engine and connection in place.
  if (name == fDatabaseName) return;
  Unprepare();
  fDatabaseName = name;
}

void TQuery::SQLChanged() {
  Unprepare();
  // Keep what parameters of the same names hold (a template reads its
  // parameter types before or after the SQL text).
  std::vector<std::string> names = ScanParamNames(fSQL->Text());
  TParams fresh;
  for (const std::string& n : names) {
    TParam* p = fresh.AddParam(n, ftUnknown, ptInput);
    TParam* old = fParams->FindParam(n);
    if (!old) old = fRetired->FindParam(n);
    if (old) {
      p->Assign(*old);
      // Assign also copies the old name, so the spelling used in the new SQL is restored
      // afterwards.
      p->SetName(n);
    }
  }
  for (int i = 0; i < fParams->Count(); ++i) {
    TParam* p = fParams->Items(i);
    if (fresh.FindParam(p->Name())) continue;
    TParam* r = fRetired->FindParam(p->Name());
    (r ? r : fRetired->AddParam(""))->Assign(*p);
  }
  fParams->Clear();
  // fParams is rebuilt in the order of ScanParamNames, so parameter i matches marker $i+1.
  for (int i = 0; i < fresh.Count(); ++i) fParams->AddParam("")->Assign(*fresh.Items(i));
}

TDataSet* TQuery::Master() const { return fDataSource ? fDataSource->DataSet() : nullptr; }

void TQuery::SetDataSource(TDataSource* ds) {
  if (ds == fDataSource) return;
  // Only a data source over this very query is caught here. Longer cycles are caught when the
  // query opens.
  if (ds && ds->DataSet() == this) throw EDatabaseError("Circular datalinks are not allowed (query '" + Name() + "')");
  if (fDataSource) fDataSource->RemoveFreeNotification(this);
  fDataSource = ds;
  // The free notification lets Notification clear fDataSource if the data source is freed first.
  if (ds) ds->FreeNotification(this);
}

void TQuery::Notification(TComponent* component, TOperation operation) {
  TDataSet::Notification(component, operation);
  if (operation == opRemove && component == fDataSource) fDataSource = nullptr;
}

std::string TQuery::DescribeSource() const {
  if (fEngine) return "database '" + fEngine->Where() + "'";
  return "database '" + (IsUrl(fDatabaseName) ? RedactUrl(fDatabaseName) : fDatabaseName) + "'";
}

void TQuery::InternalOpen(std::vector<TFieldDef>& defs) {
  TDataSet* m = Master();
  // Follows the master chain through queries, up to 64 levels, to catch a cycle that leads back
  // here. A master that is not a TQuery ends the walk.
  for (int depth = 0; m && depth < 64; ++depth) {
    if (m == this) throw EDatabaseError("Circular datalinks are not allowed (query '" + Name() + "')");
    TQuery* q = dynamic_cast<TQuery*>(m);
    m = q ? q->Master() : nullptr;
  }
  // A connection kept from the last run that the server has dropped since
  // (restarted, timed out) is replaced once, as a fresh run would connect.
  const bool kept = fKept;
  // fKept is cleared before the attempt, so a kept engine is tried only once per open.
  fKept = false;
  if (kept) {
    try {
      OpenEngine(defs);
      return;
    } catch (...) {
      // Connect afresh below; that attempt's error is the one reported.
      fEngine.reset();
    }
  }
  // If the fresh open throws, the half-opened engine is dropped, so the next open creates a new
  // one. Release keeps it on success.
  TScopeExit drop([this] { fEngine.reset(); });
  OpenEngine(defs);
  drop.Release();
}

void TQuery::OpenEngine(std::vector<TFieldDef>& defs) {
  // The engine is stored in fEngine only after Prepare succeeds, so a failing Prepare leaves no
  // engine behind.
  if (!fEngine) {
    std::unique_ptr<TDataEngine> e = CreateDataEngine(fDatabaseName);
    e->Prepare(fSQL->Text());
    fEngine = std::move(e);
  }
  if (TDataSet* master = Master()) {
    for (int i = 0; i < fParams->Count(); ++i) {
      TParam* p = fParams->Items(i);
      if (p->Bound()) continue;
      // A parameter not bound by hand takes the master's current field of the same name. When the
      // master is closed or has no such field, it becomes null.
      TField* f = master->Active() ? master->FindField(p->Name()) : nullptr;
      if (f)
        p->AssignField(*f);
      else
        p->SetNull();
      p->SetBound(false);  // the master's value, not one of its own
    }
    // Records the master's record stamp, which RefreshFromMaster compares to tell whether the
    // master has moved on.
    fMasterStamp = master->RecordStamp();
  }
  fEngine->Execute(*fParams, defs);
}

bool TQuery::InternalFetch(TRowWriter& row) { return fEngine->Fetch(row); }

// -1 means no count is known because no engine is open.
int64_t TQuery::InternalRecordCount() { return fEngine ? fEngine->RowCount() : -1; }

void TQuery::InternalClose() {
  if (!fEngine) return;
  // A refresh only finishes the run and keeps the engine for the reopen that follows. With fKeep
  // set, fKept marks the engine for reuse at the next open, but if Finish throws the engine is
  // dropped instead.
  if (Refreshing()) {
    fEngine->Finish();
  } else if (fKeep) {
    TScopeExit drop([this] { fEngine.reset(); });
    fEngine->Finish();
    drop.Release();
    fKept = true;
  } else {
    // Closing by hand lets go of the connection; an error in between does too.
    std::unique_ptr<TDataEngine> e = std::move(fEngine);
    e->Finish();
  }
}

bool TQuery::RefreshFromMaster() {
  TDataSet* m = Master();
  // Reopens only when there is a master, this query is open and the master's stamp differs from
  // the one recorded at the last open. The result tells whether a reopen happened.
  if (!m || !Active() || m->RecordStamp() == fMasterStamp) return false;
  Reopen();
  return true;
}
