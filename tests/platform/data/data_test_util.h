#pragma once
// Helpers of the data tests: temporary folders, SQLite files made from SQL,
// and a PostgreSQL server of their own.

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures.h"
#include <brevia/data/dataset.h>

// A fresh folder, removed with everything in it.
class TTempDir {
 public:
  TTempDir() {
    std::string t = (std::filesystem::temp_directory_path() / "brevia-data-XXXXXX").string();
    if (!::mkdtemp(t.data())) throw std::runtime_error("mkdtemp failed");
    fPath = t;
  }
  ~TTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(fPath, ec);
  }
  const std::string& Path() const { return fPath; }
  std::string operator/(const std::string& name) const { return fPath + "/" + name; }
  // Copies fixtures/data/<name> in, under another name when given.
  std::string Copy(const std::string& name, const std::string& as = "") const {
    std::string to = fPath + "/" + (as.empty() ? name : as);
    std::filesystem::copy_file(FixturePath("data/" + name), to, std::filesystem::copy_options::overwrite_existing);
    return to;
  }

 private:
  std::string fPath;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// An SQLite database file made by running sql.
inline void MakeSqlite(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot create " + path);
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string m = err ? err : "?";
    sqlite3_free(err);
    sqlite3_close(db);
    throw std::runtime_error("setup SQL failed: " + m);
  }
  sqlite3_close(db);
}

// A PostgreSQL server on a Unix socket in a temporary folder, started by the
// fixture itself and stopped with it. As root, the server runs as `nobody`.
class TPgServer {
 public:
  TPgServer() {
    fBin = FindBin();
    std::string t = "/tmp/brevia-pg-XXXXXX";
    if (!::mkdtemp(t.data())) throw std::runtime_error("mkdtemp failed");
    fDir = t;
    if (::getuid() == 0) {
      passwd* pw = ::getpwnam("nobody");
      if (!pw) throw std::runtime_error("running as root and there is no user 'nobody' to run PostgreSQL as");
      fUid = pw->pw_uid;
      fGid = pw->pw_gid;
      if (::chown(fDir.c_str(), fUid, fGid) != 0) throw std::runtime_error("cannot chown " + fDir);
    }
    ::chmod(fDir.c_str(), 0700);
    Run({fBin + "/initdb", "-D", fDir + "/data", "-U", "brevia", "--auth=trust", "-E", "UTF8", "--locale=C", "-N"},
        "initdb");
    Start();
  }
  ~TPgServer() {
    try {
      Stop();
    } catch (...) {
    }
    std::error_code ec;
    std::filesystem::remove_all(fDir, ec);
  }
  TPgServer(const TPgServer&) = delete;
  TPgServer& operator=(const TPgServer&) = delete;

  std::string Url() const { return "postgresql://brevia@/postgres?host=" + fDir + "&port=5432"; }
  const std::string& Dir() const { return fDir; }

  // Stopping is immediate, as when a server goes away: its clients' next
  // call fails.
  void Stop() {
    if (!fStarted) return;
    fStarted = false;
    Run({fBin + "/pg_ctl", "-D", fDir + "/data", "-m", "immediate", "-w", "stop"}, "pg_ctl stop");
  }
  void Start() {
    if (fStarted) return;
    Run({fBin + "/pg_ctl", "-D", fDir + "/data", "-l", fDir + "/server.log", "-w", "-t", "60", "-o",
         "-k " + fDir + " -c listen_addresses='' -p 5432 -c fsync=off -c full_page_writes=off", "start"},
        "pg_ctl start");
    fStarted = true;
  }

 private:
  static std::string FindBin() {
    std::string best;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
      std::string b = e.path().string() + "/bin";
      if (std::filesystem::exists(b + "/initdb") && b > best) best = b;
    }
    if (best.empty())
      throw std::runtime_error("PostgreSQL server binaries not found under /usr/lib/postgresql (install 'postgresql')");
    return best;
  }

  void Run(const std::vector<std::string>& args, const std::string& what) {
    std::string log = fDir + "/" + what.substr(0, what.find(' ')) + ".out";
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed for " + what);
    if (pid == 0) {
      int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
      }
      if (::getuid() == 0) {
        if (fd >= 0 && ::fchown(fd, fUid, fGid) != 0) _exit(126);
        if (::setgid(fGid) != 0 || ::setuid(fUid) != 0) _exit(126);
      }
      ::chdir(fDir.c_str());
      std::vector<char*> argv;
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::ifstream f(log);
      std::stringstream s;
      s << f.rdbuf();
      std::ifstream sl(fDir + "/server.log");
      std::stringstream s2;
      s2 << sl.rdbuf();
      throw std::runtime_error(what + " failed (status " + std::to_string(status) + "): " + s.str() + s2.str());
    }
  }

  std::string fBin;
  std::string fDir;
  uid_t fUid = 0;
  gid_t fGid = 0;
  bool fStarted = false;
};

// Everything a field reads of its current value, on one line, so two
// datasets holding the same data can be compared field by field.
inline std::string Readings(const TField& f) {
  char num[64];
  std::snprintf(num, sizeof num, " float=%.17g dt=%.17g", f.AsFloat(), f.AsDateTime());
  return f.ClassName() + " null=" + std::to_string(f.IsNull()) +
         " str='" + f.AsString() + "' text='" + f.DisplayText() + "' int=" + std::to_string(f.AsInteger()) +
         " bool=" + std::to_string(f.AsBoolean()) + num;
}

// A report of one number N a row from `sql` on the server at `url`.
inline std::string PgNumbersTemplate(const std::string& url, const std::string& sql) {
  return "object F: TForm\n"
         "  object Brevia1: TBrevia\n"
         "    DataSet = Query1\n"
         "    object DetailBand1: TBVBand\n"
         "      Size.Values = (50.0 1900.0)\n"
         "      BandType = rbDetail\n"
         "      object T1: TBVDBText\n"
         "        Size.Values = (45.0 0.0 0.0 500.0)\n"
         "        DataSet = Query1\n"
         "        DataField = 'N'\n"
         "      end\n"
         "    end\n"
         "  end\n"
         "  object Query1: TQuery\n"
         "    DatabaseName = '" +
         url + "'\n    SQL.Strings = ('" + sql + "')\n"
         "  end\n"
         "end\n";
}

// Over `rows` rows of generate_series: long runs for the tests of a server
// that goes away.
inline std::string PgNumbersTemplate(const std::string& url, int rows) {
  return PgNumbersTemplate(url, "select n from generate_series(1, " + std::to_string(rows) + ") n");
}
