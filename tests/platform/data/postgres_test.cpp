// The PostgreSQL engine against a real server that the suite starts on a
// socket in a temporary folder and stops afterwards.

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include "data_test_util.h"
#include "platform/data/engine.h"
#include <brevia/data/query.h>
#include <brevia/sysutils/formatsettings.h>

namespace {

// One PostgreSQL server and its tables are shared by every test in the suite through the static
// members, while each test gets its own fixture. fLocale is built from the C locale settings
// before each test body runs, and every expected display string below, such as "2/29/2024" or
// "$1,234.56", depends on that format. Open keeps its query in fQuery, so the returned reference
// lives until the next Open or the end of the test.
class PostgresTest : public ::testing::Test {
 protected:
  // A server that throws while starting leaves sServer null and its message in sError, and the
  // tables are then never created. Table t holds one row with a value of every type and a second
  // row, from DEFAULT VALUES, that is all NULL. Order 2 has no lines, which gives the
  // master-detail test an empty detail. The table many has 30000 rows, enough for the query to be
  // fetched in more than one batch.
  static void SetUpTestSuite() {
    try {
      sServer = new TPgServer();
    } catch (const std::exception& e) {
      sError = e.what();
      return;
    }
    Exec(R"(
      CREATE TABLE t(i2 int2, i4 int4, i8 int8, f4 float4, f8 float8, nu numeric(12,3), mo money, bo boolean,
        da date, ti time, ts timestamp, tz timestamptz, tx text, vc varchar(10), bp char(3), by bytea, js json);
      INSERT INTO t VALUES (-3, 42, 9000000000, 1.5, 0.1, 1234.5, 1234.56, true, '2024-02-29', '13:45:30',
        '2024-02-29 13:45:30.25', '2024-02-29 01:02:03+00', 'text', 'varchar', 'ab', '\x00ff10', '{"a":1}');
      INSERT INTO t DEFAULT VALUES;
      CREATE TABLE orders(id int PRIMARY KEY, customer text);
      INSERT INTO orders VALUES (1, 'Acme'), (2, 'Globex'), (3, 'Initech');
      CREATE TABLE lines(order_id int, item text);
      INSERT INTO lines VALUES (1, 'bolt'), (1, 'nut'), (3, 'gear');
      CREATE TABLE many AS SELECT g AS k, 'row ' || g AS s FROM generate_series(1, 30000) g;
    )");
  }
  static void TearDownTestSuite() {
    // sServer is null here when the start failed, and deleting a null pointer does nothing.
    delete sServer;
    sServer = nullptr;
  }
  void SetUp() override {
    // A server that cannot start fails the test with the reason, never skips it.
    ASSERT_NE(sServer, nullptr) << "PostgreSQL did not start: " << sError;
  }

  // Each call opens a fresh libpq connection and sends the whole text, several statements at once,
  // through PQexec. Only PGRES_COMMAND_OK counts as success, so this is meant for commands rather
  // than queries.
  static void Exec(const std::string& sql) {
    PGconn* c = PQconnectdb(sServer->Url().c_str());
    PGresult* r = PQexec(c, sql.c_str());
    // The message is copied before PQclear and PQfinish, because the string PQerrorMessage returns
    // belongs to the connection that PQfinish frees.
    std::string err = PQresultStatus(r) == PGRES_COMMAND_OK ? "" : PQerrorMessage(c);
    PQclear(r);
    PQfinish(c);
    if (!err.empty()) throw std::runtime_error(err);
  }

  TQuery& Open(const std::string& sql) {
    // Assigning a new query destroys the one the previous Open made.
    fQuery = std::make_unique<TQuery>(nullptr);
    fQuery->SetDatabaseName(sServer->Url());
    fQuery->SQL()->SetText(sql);
    fQuery->Open();
    return *fQuery;
  }

  static TPgServer* sServer;
  static std::string sError;
  TFormatSettingsGuard fLocale{TFormatSettings::CLocale()};
  std::unique_ptr<TQuery> fQuery;
};

TPgServer* PostgresTest::sServer = nullptr;
std::string PostgresTest::sError;

TEST_F(PostgresTest, ColumnTypesChooseTheFieldClass) {
  TQuery& q = Open("select * from t");
  struct {
    const char* Name;
    const char* Class;
    const char* Display;
  } cases[] = {
      {"i2", "TSmallintField", "-3"},       {"i4", "TIntegerField", "42"},
      {"i8", "TLargeintField", "9000000000"}, {"f4", "TFloatField", "1.5"},
      {"f8", "TFloatField", "0.1"},         {"nu", "TBCDField", "1234.5"},
      {"mo", "TCurrencyField", "$1,234.56"}, {"bo", "TBooleanField", "True"},
      {"da", "TDateField", "2/29/2024"},    {"ti", "TTimeField", "1:45:30 PM"},
      {"ts", "TDateTimeField", "2/29/2024 1:45:30 PM"}, {"tz", "TDateTimeField", "2/29/2024 1:02:03 AM"},
      {"tx", "TStringField", "text"},       {"vc", "TStringField", "varchar"},
      {"bp", "TStringField", "ab "},        {"by", "TBlobField", "(BLOB)"},
      {"js", "TStringField", "{\"a\":1}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TField* f = q.FieldByName(c.Name);
    EXPECT_EQ(f->ClassName(), c.Class);
    EXPECT_EQ(f->DisplayText(), c.Display);
  }
  // The varchar(10) declaration carries its length into the field's Size.
  EXPECT_EQ(q.FieldByName("vc")->Size(), 10);
  // The bytea field shows "(BLOB)" but AsString gives the raw bytes, including the NUL, so the
  // expected string is built with an explicit length of 3.
  EXPECT_EQ(q.FieldByName("by")->AsString(), std::string("\x00\xff\x10", 3));
  // The .25 seconds of the timestamp arrive as 250 milliseconds.
  EXPECT_EQ(q.FieldByName("ts")->AsDateTime(), EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 30, 250));
  EXPECT_EQ(q.FieldByName("mo")->AsFloat(), 1234.56);
  // The second row comes from DEFAULT VALUES, so every column is NULL, and AsInteger reads each
  // NULL as 0.
  q.Next();
  for (int i = 0; i < q.FieldCount(); ++i) {
    SCOPED_TRACE(q.Fields()[i]->FieldName());
    EXPECT_TRUE(q.Fields()[i]->IsNull());
    EXPECT_EQ(q.Fields()[i]->AsInteger(), 0);
  }
}

// The statement names :p twice but must yield a single parameter. The ':p' inside quotes must stay
// a literal, and the ::int cast must not be read as a parameter marker. For each case, pg_typeof
// reports the type the server was sent, and the second column shows how that value comes back.
// ftSmallint is still reported as integer, and 1 << 40 does not fit in 32 bits, so it goes as
// bigint. SetNull after SetAsInteger keeps the integer type and displays as empty.
TEST_F(PostgresTest, ParametersOfEveryTypeAreBound) {
  struct TCase {
    const char* Name;
    std::function<void(TParam&)> Set;
    const char* Type;  // pg_typeof
    const char* Text;
  };
  std::vector<TCase> cases = {
      {"string", [](TParam& p) { p.SetAsString("it's; --"); }, "text", "it's; --"},
      {"smallint", [](TParam& p) { p.SetAsInteger(-7); p.SetDataType(ftSmallint); }, "integer", "-7"},
      {"integer", [](TParam& p) { p.SetAsInteger(42); }, "integer", "42"},
      {"large integer", [](TParam& p) { p.SetAsInteger(1LL << 40); }, "bigint", "1099511627776"},
      {"largeint", [](TParam& p) { p.SetAsInteger(5); p.SetDataType(ftLargeint); }, "bigint", "5"},
      {"boolean", [](TParam& p) { p.SetAsBoolean(false); }, "boolean", "False"},
      {"float", [](TParam& p) { p.SetAsFloat(2.5); }, "double precision", "2.5"},
      {"currency", [](TParam& p) { p.SetAsFloat(9.75); p.SetDataType(ftCurrency); }, "numeric", "9.75"},
      {"date", [](TParam& p) { p.SetAsDate(EncodeDate(2024, 2, 29)); }, "date", "2/29/2024"},
      {"time", [](TParam& p) { p.SetAsTime(EncodeTime(13, 5, 9, 0)); }, "time without time zone", "1:05:09 PM"},
      {"datetime", [](TParam& p) { p.SetAsDateTime(EncodeDate(2024, 1, 2) + EncodeTime(3, 4, 5, 0)); },
       "timestamp without time zone", "1/2/2024 3:04:05 AM"},
      {"null", [](TParam& p) { p.SetAsInteger(1); p.SetNull(); }, "integer", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TQuery q(nullptr);
    q.SetDatabaseName(sServer->Url());
    q.SQL()->SetText("select pg_typeof(:p)::text as t, :p as v, ':p' as lit, 1::int as cast");
    ASSERT_EQ(q.ParamCount(), 1);
    c.Set(*q.ParamByName("p"));
    q.Open();
    EXPECT_EQ(q.FieldByName("t")->AsString(), c.Type);
    EXPECT_EQ(q.FieldByName("v")->DisplayText(), c.Text);
    EXPECT_EQ(q.FieldByName("lit")->AsString(), ":p");
  }
  // The text that would widen the WHERE clause is bound as a value, so no customer matches and the
  // count is 0.
  TQuery& q = Open("select count(*) as n from orders where customer = :c");
  q.Close();
  q.ParamByName("c")->SetAsString("x' or '1'='1");
  q.Open();
  EXPECT_EQ(q.FieldByName("n")->AsInteger(), 0);
}

TEST_F(PostgresTest, RowsArriveInBatchesAndPriorGoesBack) {
  TQuery& q = Open("select k, s from many order by k");
  // Before the rows are walked, the count is not known and reads as -1.
  EXPECT_EQ(q.KnownRecordCount(), -1);  // the server would have to run the query twice
  int64_t n = 0, sum = 0;
  for (q.First(); !q.Eof(); q.Next()) {
    ++n;
    sum += q.FieldByName("k")->AsInteger();
  }
  EXPECT_EQ(n, 30000);
  // The sum of 1 to 30000 is 30000 * 30001 / 2 = 450015000, so every row arrived once.
  EXPECT_EQ(sum, 30000LL * 30001 / 2);
  EXPECT_EQ(q.FieldByName("s")->AsString(), "row 30000");
  // After Eof the dataset still sits on the last row, and Prior reaches 29999 from rows fetched
  // earlier.
  q.Prior();
  EXPECT_EQ(q.FieldByName("k")->AsInteger(), 29999);
  q.First();
  EXPECT_EQ(q.FieldByName("k")->AsInteger(), 1);
  q.Prior();
  EXPECT_TRUE(q.Bof());
  // After the full walk the count is known: 30000.
  EXPECT_EQ(q.RecordCount(), 30000);
  // Open again from the start.
  q.Close();
  q.Open();
  EXPECT_EQ(q.FieldByName("k")->AsInteger(), 1);
}

// The detail's :ID parameter takes the master's id field through src, although the names differ in
// case. Each move of the master reruns the detail with the new value. The detail is prepared once
// and executed once for each of the three orders. Order 2 has no lines, so "2:" is followed
// directly by "3:".
TEST_F(PostgresTest, DetailReopensWithoutParsingAgain) {
  TQuery& master = Open("select id from orders order by id");
  TDataSource src(nullptr);
  src.SetDataSet(&master);
  TQuery detail(nullptr);
  detail.SetDatabaseName(sServer->Url());
  detail.SQL()->SetText("select item from lines where order_id = :ID order by item");
  detail.SetDataSource(&src);
  detail.Open();
  std::string got;
  for (master.First(); !master.Eof(); master.Next()) {
    got += master.FieldByName("id")->AsString() + ":";
    for (detail.First(); !detail.Eof(); detail.Next()) got += detail.FieldByName("item")->AsString() + ",";
  }
  EXPECT_EQ(got, "1:bolt,nut,2:3:gear,");
  ASSERT_NE(detail.Engine(), nullptr);
  EXPECT_EQ(detail.Engine()->PrepareCount(), 1);
  EXPECT_EQ(detail.Engine()->ExecuteCount(), 3);
}

// Each message is checked as a substring of the error. The password in the connection string must
// never appear in it, and the URL is shown with *** in its place. A host folder that does not
// exist makes the connection fail. Division by zero is raised by the server only when the query
// runs.
TEST_F(PostgresTest, ErrorsNameTheDatabaseAndWhatIsMissing) {
  std::string url = sServer->Url();
  struct {
    std::string Database, Sql, Message;
  } cases[] = {
      {url, "select * from mrast", "Table 'mrast' not found in database '" + url + "'"},
      {url, "select nope from orders", "Column 'nope' not found in database '" + url + "'"},
      {url, "selec 1", "SQL error in database '" + url + "' while preparing the query: syntax error"},
      {url, "select 1/0", "division by zero"},
      {"postgresql://brevia:secret@/postgres?host=" + sServer->Dir() + "/nowhere&port=5432",
       "select 1", "Cannot connect to database 'postgresql://brevia:***@/postgres?host="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Sql);
    TQuery q(nullptr);
    q.SetDatabaseName(c.Database);
    q.SQL()->SetText(c.Sql);
    try {
      q.Open();
      ADD_FAILURE() << "no exception";
    } catch (const EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos);
    }
    EXPECT_FALSE(q.Active());
  }
  // Closed after the error, and it opens once the table is there.
  TQuery q(nullptr);
  q.SetDatabaseName(url);
  q.SQL()->SetText("select * from later");
  // The failed Open leaves nothing behind. Once Exec creates the table, the same query opens
  // without being set up again.
  EXPECT_THROW(q.Open(), EDatabaseError);
  Exec("CREATE TABLE later AS SELECT 1 AS x");
  q.Open();
  EXPECT_EQ(q.FieldByName("x")->AsInteger(), 1);
}

}  // namespace
