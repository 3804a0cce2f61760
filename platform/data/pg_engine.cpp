// PostgreSQL through libpq. The query runs as a server-side cursor declared
// by a statement prepared once, and rows come over in batches, so neither
// side ever holds the whole result.

#include <libpq-fe.h>

#include <charconv>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/data/convert.h"
#include "platform/data/engine.h"
#include "platform/data/rowstore.h"

namespace {

constexpr int kBatchRows = 8192;

// Type OIDs of the built-in types (pg_type.h).
enum : Oid {
  kBool = 16, kBytea = 17, kChar = 18, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kOid = 26,
  kFloat4 = 700, kFloat8 = 701, kMoney = 790, kBpchar = 1042, kVarchar = 1043, kDate = 1082, kTime = 1083,
  kTimestamp = 1114, kTimestamptz = 1184, kTimetz = 1266, kNumeric = 1700, kUnknown = 705,
};

TFieldType PgFieldType(Oid t) {
  switch (t) {
    case kBool: return ftBoolean;
    case kInt2: return ftSmallint;
    case kInt4: return ftInteger;
    case kInt8:
    case kOid: return ftLargeint;
    case kFloat4:
    case kFloat8: return ftFloat;
    case kNumeric: return ftBCD;
    case kMoney: return ftCurrency;
    case kDate: return ftDate;
    case kTime:
    case kTimetz: return ftTime;
    case kTimestamp:
    case kTimestamptz: return ftDateTime;
    case kBytea: return ftBlob;
    default: return ftString;
  }
}

std::string TrimMessage(const char* m) {
  std::string s = m ? m : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// Owns one PGresult.
struct TResult {
  PGresult* R = nullptr;
  explicit TResult(PGresult* r = nullptr) : R(r) {}
  ~TResult() { PQclear(R); }
  TResult(const TResult&) = delete;
  TResult& operator=(const TResult&) = delete;
  void Reset(PGresult* r) {
    PQclear(R);
    R = r;
  }
};

struct TPgFinish {
  void operator()(PGconn* c) const { PQfinish(c); }
};
using TPgConn = std::unique_ptr<PGconn, TPgFinish>;

double ParseDouble(std::string_view s) {
  if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (s == "Infinity") return std::numeric_limits<double>::infinity();
  if (s == "-Infinity") return -std::numeric_limits<double>::infinity();
  double d = 0;
  std::from_chars(s.data(), s.data() + s.size(), d);
  return d;
}

// "$1,234.56", "-$1,234.56" or "($1,234.56)" in the C monetary locale.
double ParseMoney(std::string_view s) {
  bool neg = s.find('-') != std::string_view::npos || s.find('(') != std::string_view::npos;
  std::string digits;
  for (char c : s)
    if ((c >= '0' && c <= '9') || c == '.') digits += c;
  double d = ParseDouble(digits);
  return neg ? -d : d;
}

std::string DecodeBytea(std::string_view s) {
  std::string out;
  if (s.size() >= 2 && s[0] == '\\' && s[1] == 'x') {
    auto hex = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (size_t i = 2; i + 1 < s.size(); i += 2) out += static_cast<char>(hex(s[i]) * 16 + hex(s[i + 1]));
    return out;
  }
  return std::string(s);
}

class TPgEngine : public TDataEngine {
 public:
  explicit TPgEngine(const std::string& url) {
    fWhere = RedactUrl(url);
    // A server that does not answer must not hang the program; a timeout in
    // the URL itself comes later and wins.
    const char* keys[] = {"connect_timeout", "fallback_application_name", "dbname", nullptr};
    const char* vals[] = {"10", "brevia", url.c_str(), nullptr};
    fConn.reset(PQconnectdbParams(keys, vals, 1));
    if (!fConn || PQstatus(fConn.get()) != CONNECTION_OK) {
      std::string msg = fConn ? TrimMessage(PQerrorMessage(fConn.get())) : "out of memory";
      throw EDatabaseError("Cannot connect to database '" + fWhere + "': " + msg);
    }
    PQsetClientEncoding(fConn.get(), "UTF8");
    Command("SET DateStyle = ISO, YMD", "setting up the session");
    Command("SET lc_monetary = 'C'", "setting up the session");
  }

  ~TPgEngine() override {
    try {
      Finish();
    } catch (...) {
    }
  }

  void Prepare(const std::string& sql) override {
    fNames = ScanParamNames(sql);
    fText = ReplaceParamMarkers(sql, fNames);
    while (!fText.empty() && (std::isspace(static_cast<unsigned char>(fText.back())) || fText.back() == ';'))
      fText.pop_back();
    if (fText.find_first_not_of(" \t\r\n") == std::string::npos)
      throw EDatabaseError("The SQL of the query on database '" + fWhere + "' is empty");
    Unprepare();
  }

  void Execute(const TParams& params, std::vector<TFieldDef>& defs) override {
    Finish();
    std::vector<std::string> texts(fNames.size());
    std::vector<const char*> values(fNames.size(), nullptr);
    std::vector<int> lengths(fNames.size(), 0), formats(fNames.size(), 0);
    for (size_t i = 0; i < fNames.size(); ++i) {
      const TParam* p = params.FindParam(fNames[i]);
      if (!p || p->IsNull()) continue;
      texts[i] = ParamText(*p, formats[i]);
      values[i] = texts[i].c_str();
      lengths[i] = static_cast<int>(texts[i].size());
    }
    // The server parses once for each set of parameter types; a detail
    // re-opening for its master's next row only executes.
    std::vector<Oid> types(fNames.size(), 0);
    for (size_t i = 0; i < fNames.size(); ++i)
      if (const TParam* p = params.FindParam(fNames[i])) types[i] = ParamType(*p);
    if (!fPrepared || types != fPreparedTypes) ServerPrepare(types);
    Command("BEGIN", "starting the query");
    fInTransaction = true;
    ++fExecutes;
    TResult r(PQexecPrepared(fConn.get(), "brevia_query", static_cast<int>(values.size()), values.data(),
                             lengths.data(), formats.data(), 0));
    if (PQresultStatus(r.R) != PGRES_COMMAND_OK) {
      EDatabaseError e = Translate(r.R, "running the query");
      Abandon();
      throw e;
    }
    NextBatch();
    // Even an empty batch describes the columns.
    defs.clear();
    fTypes.clear();
    int n = PQnfields(fBatch.R);
    for (int i = 0; i < n; ++i) {
      TFieldDef d;
      d.Name = PQfname(fBatch.R, i);
      Oid t = PQftype(fBatch.R, i);
      d.DataType = PgFieldType(t);
      int mod = PQfmod(fBatch.R, i);
      if ((t == kVarchar || t == kBpchar) && mod > 4) d.Size = mod - 4;
      fTypes.push_back(t);
      defs.push_back(std::move(d));
    }
  }

  bool Fetch(TRowWriter& row) override {
    if (!fInTransaction) return false;
    if (fRow >= PQntuples(fBatch.R)) {
      if (PQntuples(fBatch.R) < kBatchRows) return false;
      NextBatch();
      if (PQntuples(fBatch.R) == 0) return false;
    }
    PGresult* r = fBatch.R;
    for (int i = 0; i < static_cast<int>(fTypes.size()); ++i) {
      if (PQgetisnull(r, fRow, i)) {
        row.AddNull();
        continue;
      }
      std::string_view v(PQgetvalue(r, fRow, i), static_cast<size_t>(PQgetlength(r, fRow, i)));
      switch (fTypes[static_cast<size_t>(i)]) {
        case kInt2:
        case kInt4:
        case kInt8:
        case kOid: {
          int64_t x = 0;
          std::from_chars(v.data(), v.data() + v.size(), x);
          row.AddInteger(x);
          break;
        }
        case kFloat4:
        case kFloat8:
        case kNumeric: row.AddFloat(ParseDouble(v)); break;
        case kMoney: row.AddFloat(ParseMoney(v)); break;
        case kBool: row.AddInteger(v == "t" ? 1 : 0); break;
        case kBytea: row.AddBlob(DecodeBytea(v)); break;
        default: row.AddText(v); break;
      }
    }
    ++fRow;
    return true;
  }

  void Finish() override {
    fBatch.Reset(nullptr);
    fRow = 0;
    if (!fInTransaction) return;
    fInTransaction = false;
    // Ending the transaction closes the cursor with it.
    TResult r(PQexec(fConn.get(), "COMMIT"));
    if (PQresultStatus(r.R) != PGRES_COMMAND_OK) throw Translate(r.R, "ending the query");
  }

 private:
  void Unprepare() {
    if (fPrepared) Command("DEALLOCATE brevia_query", "preparing the query");
    fPrepared = false;
  }

  void ServerPrepare(const std::vector<Oid>& types) {
    Unprepare();
    ++fPrepares;
    TResult r(PQprepare(fConn.get(), "brevia_query", ("DECLARE brevia_cursor NO SCROLL CURSOR FOR " + fText).c_str(),
                        static_cast<int>(types.size()), types.data()));
    if (PQresultStatus(r.R) != PGRES_COMMAND_OK) throw Translate(r.R, "preparing the query");
    fPrepared = true;
    fPreparedTypes = types;
    // A parameter sent without a type takes the one its place implies; where
    // the place implies none (select :p) the cursor's plan would keep it
    // "unknown" and fail when run. Preparing once more with the types the
    // server settled on avoids both.
    TResult d(PQdescribePrepared(fConn.get(), "brevia_query"));
    if (PQresultStatus(d.R) != PGRES_COMMAND_OK) throw Translate(d.R, "preparing the query");
    std::vector<Oid> fixed = types;
    bool again = false;
    for (int i = 0; i < PQnparams(d.R) && i < static_cast<int>(fixed.size()); ++i) {
      if (fixed[static_cast<size_t>(i)] == 0) {
        Oid t = PQparamtype(d.R, i);
        fixed[static_cast<size_t>(i)] = t == 0 || t == kUnknown ? kText : t;
        again = true;
      }
    }
    if (again) {
      Command("DEALLOCATE brevia_query", "preparing the query");
      fPrepared = false;
      TResult r2(PQprepare(fConn.get(), "brevia_query", ("DECLARE brevia_cursor NO SCROLL CURSOR FOR " + fText).c_str(),
                           static_cast<int>(fixed.size()), fixed.data()));
      if (PQresultStatus(r2.R) != PGRES_COMMAND_OK) throw Translate(r2.R, "preparing the query");
      fPrepared = true;
    }
  }

  // The server type a parameter is sent as; 0 lets the server infer it from
  // where the marker stands, as it does for a quoted literal.
  static Oid ParamType(const TParam& p) {
    switch (p.DataType()) {
      case ftSmallint:
      case ftInteger:
      case ftWord:
      case ftAutoInc: {
        int64_t v = p.AsInteger();
        return v >= INT32_MIN && v <= INT32_MAX ? kInt4 : kInt8;
      }
      case ftLargeint: return kInt8;
      case ftBoolean: return kBool;
      case ftFloat: return kFloat8;
      case ftCurrency:
      case ftBCD: return kNumeric;
      case ftDate: return kDate;
      case ftTime: return kTime;
      case ftDateTime: return kTimestamp;
      case ftBlob:
      case ftBytes:
      case ftVarBytes:
      case ftGraphic:
      case ftTypedBinary: return kBytea;
      default: return 0;
    }
  }

  void Command(const char* sql, const char* doing) {
    TResult r(PQexec(fConn.get(), sql));
    if (PQresultStatus(r.R) != PGRES_COMMAND_OK) throw Translate(r.R, doing);
  }

  void Abandon() {
    fBatch.Reset(nullptr);
    if (fInTransaction) {
      TResult r(PQexec(fConn.get(), "ROLLBACK"));
      fInTransaction = false;
    }
  }

  void NextBatch() {
    fBatch.Reset(PQexec(fConn.get(), ("FETCH FORWARD " + std::to_string(kBatchRows) + " FROM brevia_cursor").c_str()));
    fRow = 0;
    if (PQresultStatus(fBatch.R) != PGRES_TUPLES_OK) {
      EDatabaseError e = Translate(fBatch.R, "reading rows");
      Abandon();
      throw e;
    }
  }

  EDatabaseError Translate(PGresult* r, const char* doing) const {
    std::string state = r ? (PQresultErrorField(r, PG_DIAG_SQLSTATE) ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : "") : "";
    std::string primary = r && PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY)
                              ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY)
                              : TrimMessage(PQerrorMessage(fConn.get()));
    auto quoted = [&]() {
      size_t a = primary.find('"');
      size_t b = a == std::string::npos ? a : primary.find('"', a + 1);
      return b == std::string::npos ? primary : primary.substr(a + 1, b - a - 1);
    };
    if (state == "42P01") return EDatabaseError("Table '" + quoted() + "' not found in database '" + fWhere + "'");
    if (state == "42703") return EDatabaseError("Column '" + quoted() + "' not found in database '" + fWhere + "'");
    // libpq's own errors carry no state; with the server's connection and
    // shutdown classes they mean the connection, not the SQL, failed.
    const bool lost = PQstatus(fConn.get()) != CONNECTION_OK || state.empty() || state.rfind("08", 0) == 0 ||
                      state.rfind("57P", 0) == 0;
    if (lost) return EDatabaseError("Connection to database '" + fWhere + "' lost while " + doing + ": " + primary);
    return EDatabaseError("SQL error in database '" + fWhere + "' while " + doing + ": " + primary);
  }

  static std::string ParamText(const TParam& p, int& format) {
    char buf[64];
    switch (p.DataType()) {
      case ftSmallint:
      case ftInteger:
      case ftWord:
      case ftAutoInc:
      case ftLargeint: return std::to_string(p.AsInteger());
      case ftBoolean: return p.AsBoolean() ? "true" : "false";
      case ftFloat:
      case ftCurrency:
      case ftBCD: {
        double d = p.AsFloat();
        if (std::isnan(d)) return "NaN";
        if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
        auto r = std::to_chars(buf, buf + sizeof buf, d);
        return std::string(buf, r.ptr);
      }
      case ftDate: return IsoDate(p.AsDateTime());
      case ftTime: return IsoTime(p.AsDateTime());
      case ftDateTime: return IsoDateTime(p.AsDateTime());
      case ftBlob:
      case ftBytes:
      case ftVarBytes:
      case ftGraphic:
      case ftTypedBinary: format = 1; return p.AsString();
      default: return p.AsString();
    }
  }

  TPgConn fConn;
  std::string fText;                // the SQL with $n markers
  std::vector<std::string> fNames;  // parameter names, $1 first
  std::vector<Oid> fPreparedTypes;
  std::vector<Oid> fTypes;
  TResult fBatch;
  int fRow = 0;
  bool fPrepared = false;
  bool fInTransaction = false;
};

}  // namespace

std::string RedactUrl(const std::string& url) {
  std::string out = url;
  size_t scheme = out.find("://");
  if (scheme != std::string::npos) {
    size_t start = scheme + 3;
    size_t at = out.find('@', start);
    size_t slash = out.find('/', start);
    if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
      size_t colon = out.find(':', start);
      if (colon != std::string::npos && colon < at) out.replace(colon + 1, at - colon - 1, "***");
    }
  }
  for (size_t p = out.find("password="); p != std::string::npos; p = out.find("password=", p + 1)) {
    size_t e = out.find_first_of("&", p);
    out.replace(p + 9, (e == std::string::npos ? out.size() : e) - p - 9, "***");
  }
  return out;
}

std::unique_ptr<TDataEngine> CreatePostgresEngine(const std::string& url) { return std::make_unique<TPgEngine>(url); }
