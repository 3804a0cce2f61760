// Writes the table `mrast` (BOD: a code, CHAG: an amount) with any number of
// rows in each engine's format:
//
//   gen_tables --rows N --format dbf|csv|sqlite DIR_OR_FILE
//   gen_tables --rows N --format postgres postgresql://…
//   gen_tables --sample DIR        the program's bundled sample (mrast.dbf, 120 rows)
//
// Rows come from a fixed-seed generator, so every run writes the same table.

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Bod holds the longest code, seven characters such as "F9-0000", plus its terminator; amounts
// stay in integer cents so every format prints the same two decimals.
struct TRow {
  char Bod[9];
  int64_t ChagCents;
};

// Each writer makes its own TRows from the same seed and serial, so the dbf, csv, SQLite and
// PostgreSQL tables hold the same rows in the same order.
class TRows {
 public:
  // The serial is incremented before use: the first row gets 1001, and after 9999 the serial wraps
  // to 0000.
  TRow Next() {
    TRow r;
    uint64_t x = Mix();
    // Codes like "A3-1047": a section letter and digit, then a serial.
    std::snprintf(r.Bod, sizeof r.Bod, "%c%d-%04d", static_cast<char>('A' + x % 6), static_cast<int>(x / 6 % 9 + 1),
                  static_cast<int>(++fSerial % 10000));
    // Amounts mostly in the hundreds, some larger, a few credits.
    uint64_t y = Mix();
    // The base is 500 to 50499 cents (5.00 to 504.99). One y in 13 multiplies it by 20, up to
    // 10099.80. One in 29 turns it into a credit of a quarter: 2000 becomes -500, or -100.00 when
    // both tests hold (2000 → 40000 → -10000).
    int64_t cents = static_cast<int64_t>(y % 50000) + 500;
    if (y % 13 == 0) cents *= 20;
    if (y % 29 == 0) cents = -cents / 4;
    r.ChagCents = cents;
    return r;
  }

 private:
  // Adds a fixed step to the state, then mixes it with shifts and multiplies, so outputs are well
  // spread and repeat exactly from the same seed.
  uint64_t Mix() {
    uint64_t z = (fState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint64_t fState = 20240229;
  int fSerial = 1000;
};

// The sign is printed on its own and both parts come from llabs, so -250 prints "-2.50" and -5
// prints "-0.05".
std::string Amount(int64_t cents) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%lld.%02lld", cents < 0 ? "-" : "", static_cast<long long>(std::llabs(cents) / 100),
                static_cast<long long>(std::llabs(cents) % 100));
  return buf;
}

// The dBASE header stores its counts little-endian, whatever the host's byte order.
void Put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// dBASE III: BOD C(8), CHAG N(10,2).
void WriteDbf(const std::string& path, int64_t rows) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  std::string h;
  h += '\x03';
  h += static_cast<char>(124);
  h += static_cast<char>(12);
  h += static_cast<char>(16);
  Put32(h, static_cast<uint32_t>(rows));
  // The header holds 32 bytes, plus two 32-byte field descriptors, plus the terminating byte: 97
  // in all.
  Put16(h, 32 + 2 * 32 + 1);
  // A record is the deletion flag plus BOD's 8 bytes plus CHAG's 10: 19 bytes.
  Put16(h, 1 + 8 + 10);
  h.append(17, '\0');
  h += '\x57';  // ANSI
  h.append(2, '\0');
  // Each descriptor is 32 bytes: the name zero-padded to 11, the type, 4 reserved, the length, the
  // decimals and 14 reserved.
  auto field = [&](const char* name, char type, int len, int dec) {
    std::string n(name);
    n.resize(11, '\0');
    h += n;
    h += type;
    h.append(4, '\0');
    h += static_cast<char>(len);
    h += static_cast<char>(dec);
    h.append(14, '\0');
  };
  field("BOD", 'C', 8, 0);
  field("CHAG", 'N', 10, 2);
  h += '\r';
  std::fwrite(h.data(), 1, h.size(), f);
  TRows gen;
  char rec[20];
  for (int64_t i = 0; i < rows; ++i) {
    TRow r = gen.Next();
    // The leading space marks the record as not deleted. rec holds 19 characters plus the
    // terminator that snprintf adds, and only the 19 are written.
    std::snprintf(rec, sizeof rec, " %-8s%10s", r.Bod, Amount(r.ChagCents).c_str());
    std::fwrite(rec, 1, 19, f);
  }
  // The dBASE end-of-file marker follows the last record.
  std::fputc(0x1A, f);
  if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path);
}

void WriteCsv(const std::string& path, int64_t rows) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  std::fputs("BOD,CHAG:float\n", f);
  TRows gen;
  for (int64_t i = 0; i < rows; ++i) {
    TRow r = gen.Next();
    std::fprintf(f, "%s,%s\n", r.Bod, Amount(r.ChagCents).c_str());
  }
  if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path);
}

void WriteSqlite(const std::string& path, int64_t rows) {
  // Any old file is removed first; otherwise CREATE TABLE would fail on an existing mrast.
  std::remove(path.c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot create " + path);
  auto exec = [&](const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string(sql) + ": " + sqlite3_errmsg(db));
  };
  // With no journal and no syncing the bulk load runs fast, but a crash mid-write can leave a
  // damaged file that must be generated again.
  exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;");
  exec("CREATE TABLE mrast(BOD VARCHAR(8), CHAG FLOAT)");
  exec("BEGIN");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO mrast VALUES (?, ?)", -1, &st, nullptr);
  TRows gen;
  for (int64_t i = 0; i < rows; ++i) {
    TRow r = gen.Next();
    sqlite3_bind_text(st, 1, r.Bod, -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(st, 2, static_cast<double>(r.ChagCents) / 100);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  exec("COMMIT");
  sqlite3_close(db);
}

void WritePostgres(const std::string& url, int64_t rows) {
  PGconn* c = PQconnectdb(url.c_str());
  if (PQstatus(c) != CONNECTION_OK) throw std::runtime_error(std::string("cannot connect: ") + PQerrorMessage(c));
  auto exec = [&](const char* sql, ExecStatusType want) {
    PGresult* r = PQexec(c, sql);
    bool ok = PQresultStatus(r) == want;
    PQclear(r);
    if (!ok) throw std::runtime_error(std::string(sql) + ": " + PQerrorMessage(c));
  };
  exec("DROP TABLE IF EXISTS mrast", PGRES_COMMAND_OK);
  exec("CREATE TABLE mrast(bod varchar(8), chag numeric(10,2))", PGRES_COMMAND_OK);
  // Rows go to the server as tab-separated text, sent in chunks of just over 1 MiB plus a last
  // partial chunk; with zero rows nothing is sent before the copy ends.
  exec("COPY mrast FROM STDIN", PGRES_COPY_IN);
  TRows gen;
  std::string buf;
  for (int64_t i = 0; i < rows; ++i) {
    TRow r = gen.Next();
    buf += r.Bod;
    buf += '\t';
    buf += Amount(r.ChagCents);
    buf += '\n';
    if (buf.size() > (1 << 20) || i + 1 == rows) {
      if (PQputCopyData(c, buf.data(), static_cast<int>(buf.size())) != 1)
        throw std::runtime_error(PQerrorMessage(c));
      buf.clear();
    }
  }
  PQputCopyEnd(c, nullptr);
  // After PQputCopyEnd, the next result tells whether the server accepted the copied rows.
  PGresult* r = PQgetResult(c);
  bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  PQclear(r);
  if (!ok) throw std::runtime_error(PQerrorMessage(c));
  // Refreshes the planner's statistics after the bulk load.
  exec("ANALYZE mrast", PGRES_COMMAND_OK);
  PQfinish(c);
}

int Usage() {
  std::fprintf(stderr,
               "usage: gen_tables --rows N --format dbf|csv|sqlite DIR_OR_FILE\n"
               "       gen_tables --rows N --format postgres URL\n"
               "       gen_tables --sample DIR\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int64_t rows = 1000;
  std::string format, target;
  bool sample = false;
  // Options may come in any order; an unknown "--" option prints usage, and the last bare argument
  // becomes the target. A non-numeric --rows value reads as 0.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--rows" && i + 1 < argc)
      rows = std::atoll(argv[++i]);
    else if (a == "--format" && i + 1 < argc)
      format = argv[++i];
    else if (a == "--sample")
      sample = true;
    else if (a.rfind("--", 0) == 0)
      return Usage();
    else
      target = a;
  }
  if (target.empty() || rows < 0) return Usage();
  try {
    if (sample) {
      // --sample ignores --rows and --format and always writes 120 rows as dbf.
      WriteDbf(target + "/mrast.dbf", 120);
    } else if (format == "dbf") {
      WriteDbf(target + "/mrast.dbf", rows);
    } else if (format == "csv") {
      WriteCsv(target + "/mrast.csv", rows);
    } else if (format == "sqlite") {
      // For sqlite and postgres the target is the database file or URL itself, not a folder.
      WriteSqlite(target, rows);
    } else if (format == "postgres") {
      WritePostgres(target, rows);
    } else {
      return Usage();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gen_tables: %s\n", e.what());
    return 1;
  }
  return 0;
}
