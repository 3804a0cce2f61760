// Datasets over an SQLite file: field classes, readings and display texts,
// navigation, default fields, parameters and master-detail.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "data_test_util.h"
#include "platform/data/engine.h"
#include <brevia/data/query.h>
#include <brevia/sysutils/formatsettings.h>

namespace {

class SqliteQueryTest : public ::testing::Test {
 protected:
  // Table t has one column per declared type and three rows: typical values, all nulls, then
  // values that do not fit their column. Tests reach the second and third rows with Next.
  void SetUp() override {
    fDb = fDir / "test.db";
    MakeSqlite(fDb, R"(
      CREATE TABLE t(
        i INTEGER, n INT, s SMALLINT, b BIGINT, r REAL, f FLOAT, d DOUBLE, num NUMERIC(10,2),
        dec DECIMAL, m MONEY, bo BOOLEAN, dt DATE, tm TIME, dtm DATETIME, ts TIMESTAMP,
        tx TEXT, vc VARCHAR(30), ch CHAR(4), cl CLOB, me MEMO, bl BLOB, odd GEOMETRY);
      INSERT INTO t VALUES (42, 7, -3, 9000000000, 1.5, 0.1, 1e20, 1234.5, 2.25, 1234.567, 1,
        '2024-02-29', '13:45:30', '2024-02-29 13:45:30', '2024-02-29T01:02:03', 'text', 'varchar', 'ch',
        'clob text', 'memo text', x'00ff10', 'g');
      INSERT INTO t VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
        NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
      -- values that do not fit their declared types
      INSERT INTO t VALUES ('12abc', 3.7, 'x', '5', 'abc', '2.5e1', NULL, 'n/a', NULL, NULL, 'yes',
        'garbage', 'later', 2460000.5, '2024-02-30', 12, 3.5, NULL, NULL, NULL, 'text in blob', NULL);
      CREATE TABLE orders(id INTEGER PRIMARY KEY, customer TEXT);
      INSERT INTO orders VALUES (1, 'Acme'), (2, 'Globex'), (3, 'Initech');
      CREATE TABLE lines(order_id INTEGER, item TEXT, qty INTEGER);
      INSERT INTO lines VALUES (1, 'bolt', 10), (1, 'nut', 20), (3, 'gear', 1);
      CREATE TABLE nums(k INTEGER);
      WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 5) INSERT INTO nums SELECT x FROM c;
    )");
    // Built after the file exists and held only by fQuery, so the member order above decides when
    // it is destroyed.
    fQuery = std::make_unique<TQuery>(nullptr);
    fQuery->SetDatabaseName(fDb);
  }

  TQuery& q() { return *fQuery; }
  // Closing first lets one fixture query run several statements in a test, and the SQL is only
  // ever changed while it is closed.
  TQuery& Open(const std::string& sql) {
    fQuery->Close();
    fQuery->SQL()->SetText(sql);
    fQuery->Open();
    return *fQuery;
  }

  // Declared first, so it is built before the query and destroyed after it; the expected texts
  // such as "2/29/2024" and "$1,234.57" are read under these C-locale format settings. Members are
  // destroyed in reverse order, so fQuery goes before fDir removes the database file.
  TFormatSettingsGuard fLocale{TFormatSettings::CLocale()};
  TTempDir fDir;
  std::string fDb;
  std::unique_ptr<TQuery> fQuery;
};

// Each declared column type must map to one field class and data type; an unknown type such as
// GEOMETRY falls back to TStringField.
TEST_F(SqliteQueryTest, DeclaredTypesChooseTheFieldClass) {
  TQuery& q = Open("select * from t");
  struct {
    const char* Field;
    const char* Class;
    TFieldType Type;
  } cases[] = {
      {"i", "TIntegerField", ftInteger},    {"n", "TIntegerField", ftInteger},
      {"s", "TSmallintField", ftSmallint},  {"b", "TLargeintField", ftLargeint},
      {"r", "TFloatField", ftFloat},        {"f", "TFloatField", ftFloat},
      {"d", "TFloatField", ftFloat},        {"num", "TBCDField", ftBCD},
      {"dec", "TBCDField", ftBCD},          {"m", "TCurrencyField", ftCurrency},
      {"bo", "TBooleanField", ftBoolean},   {"dt", "TDateField", ftDate},
      {"tm", "TTimeField", ftTime},         {"dtm", "TDateTimeField", ftDateTime},
      {"ts", "TDateTimeField", ftDateTime}, {"tx", "TStringField", ftString},
      {"vc", "TStringField", ftString},     {"ch", "TStringField", ftString},
      {"cl", "TMemoField", ftMemo},         {"me", "TMemoField", ftMemo},
      {"bl", "TBlobField", ftBlob},         {"odd", "TStringField", ftString},
  };
  ASSERT_EQ(q.FieldCount(), 22);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Field);
    TField* f = q.FieldByName(c.Field);
    EXPECT_EQ(f->ClassName(), c.Class);
    EXPECT_EQ(f->DataType(), c.Type);
    EXPECT_EQ(f->DataSet(), &q);
    // Index() is the field's own position in Fields(), so the two round-trip.
    EXPECT_EQ(q.Fields()[f->Index()], f);
  }
  // The size is taken from the declaration, VARCHAR(30).
  EXPECT_EQ(q.FieldByName("vc")->Size(), 30);
  EXPECT_TRUE(q.FieldByName("me")->IsBlob());
  // The class tree callers test with dynamic_cast.
  EXPECT_NE(dynamic_cast<TIntegerField*>(q.FieldByName("s")), nullptr);
  // MONEY's currency field is a float field, as the smallint, date and memo classes are integer,
  // date-time and blob fields.
  EXPECT_NE(dynamic_cast<TFloatField*>(q.FieldByName("m")), nullptr);
  EXPECT_NE(dynamic_cast<TDateTimeField*>(q.FieldByName("dt")), nullptr);
  EXPECT_NE(dynamic_cast<TBlobField*>(q.FieldByName("me")), nullptr);
}

// Expression columns carry no declared type, so their class comes from the first non-null value. A
// column that is null in every row ('never') becomes TStringField.
TEST_F(SqliteQueryTest, UndeclaredColumnsTakeTheClassOfTheirFirstValue) {
  TQuery& q = Open(
      "select count(*) as c, 1.5 as r, 'x' as s, x'00' as b, "
      "nullif(1, 1) as never, "
      "case when k < 3 then null else k end as late "
      "from nums group by k order by k");
  // count(*) gives an integer, so its class is TIntegerField.
  EXPECT_EQ(q.FieldByName("c")->ClassName(), "TIntegerField");
  EXPECT_EQ(q.FieldByName("r")->ClassName(), "TFloatField");
  EXPECT_EQ(q.FieldByName("s")->ClassName(), "TStringField");
  EXPECT_EQ(q.FieldByName("b")->ClassName(), "TBlobField");
  EXPECT_EQ(q.FieldByName("never")->ClassName(), "TStringField");
  // Null in the first two rows: the class comes from row three, and the rows
  // read ahead to find it are all still there.
  EXPECT_EQ(q.FieldByName("late")->ClassName(), "TIntegerField");
  // Reading ahead to find the class of 'late' did not move the cursor off row one.
  EXPECT_EQ(q.RecNo(), 1);
  EXPECT_TRUE(q.FieldByName("late")->IsNull());
  q.Next();
  q.Next();
  EXPECT_EQ(q.FieldByName("late")->AsInteger(), 3);
  // Grouping by k over nums gives one row for each of k = 1..5.
  EXPECT_EQ(q.RecordCount(), 5);
}

// Reads the first row of t, then display formats, then the all-null second row.
TEST_F(SqliteQueryTest, ReadersAndDisplayTextOfEveryClass) {
  TQuery& q = Open("select * from t");
  auto f = [&](const char* n) { return q.FieldByName(n); };
  EXPECT_EQ(f("i")->AsInteger(), 42);
  EXPECT_EQ(f("i")->AsString(), "42");
  EXPECT_DOUBLE_EQ(f("i")->AsFloat(), 42.0);
  EXPECT_TRUE(f("i")->AsBoolean());
  EXPECT_EQ(f("s")->DisplayText(), "-3");
  EXPECT_EQ(f("b")->AsInteger(), 9000000000LL);
  EXPECT_EQ(f("b")->DisplayText(), "9000000000");
  EXPECT_EQ(f("r")->DisplayText(), "1.5");
  EXPECT_EQ(f("f")->DisplayText(), "0.1");
  // 1e20 displays in exponent form, "1E20".
  EXPECT_EQ(f("d")->DisplayText(), "1E20");
  EXPECT_EQ(f("r")->AsInteger(), 2);  // rounded, half to even
  EXPECT_EQ(f("num")->DisplayText(), "1234.5");
  EXPECT_EQ(f("dec")->AsFloat(), 2.25);
  // 1234.567 displays rounded to two decimals with the currency sign and thousands separator;
  // AsString on the next line keeps all three decimals.
  EXPECT_EQ(f("m")->DisplayText(), "$1,234.57");
  EXPECT_EQ(f("m")->AsString(), "1234.567");
  EXPECT_EQ(f("bo")->DisplayText(), "True");
  EXPECT_TRUE(f("bo")->AsBoolean());
  EXPECT_EQ(f("dt")->DisplayText(), "2/29/2024");
  EXPECT_EQ(f("dt")->AsDateTime(), EncodeDate(2024, 2, 29));
  EXPECT_EQ(f("tm")->DisplayText(), "1:45:30 PM");
  EXPECT_EQ(f("dtm")->DisplayText(), "2/29/2024 1:45:30 PM");
  EXPECT_EQ(f("ts")->DisplayText(), "2/29/2024 1:02:03 AM");
  EXPECT_EQ(f("tx")->DisplayText(), "text");
  EXPECT_EQ(f("me")->AsString(), "memo text");
  // A memo or blob holding a value displays in upper case, "(MEMO)"; a null one displays in mixed
  // case, "(Memo)", as checked at the end of this test.
  EXPECT_EQ(f("me")->DisplayText(), "(MEMO)");
  EXPECT_EQ(f("bl")->AsString(), std::string("\x00\xff\x10", 3));
  EXPECT_EQ(f("bl")->DisplayText(), "(BLOB)");

  // Display formats go through FormatFloat and FormatDateTime.
  f("i")->SetDisplayFormat("0000");
  // "0000" pads 42 to four digits.
  EXPECT_EQ(f("i")->DisplayText(), "0042");
  f("r")->SetDisplayFormat("#,##0.00");
  EXPECT_EQ(f("r")->DisplayText(), "1.50");
  EXPECT_EQ(f("r")->AsString(), "1.5");  // AsString ignores the display format
  f("dt")->SetDisplayFormat("yyyy-mm-dd");
  EXPECT_EQ(f("dt")->DisplayText(), "2024-02-29");
  f("m")->SetDisplayFormat("0.0");
  // 1234.567 under "0.0" rounds to 1234.6.
  EXPECT_EQ(f("m")->DisplayText(), "1234.6");

  // A null reads 0, 0.0, '' or false and displays as nothing.
  q.Next();
  // Row two is null in every column, so every field class is checked here.
  for (int i = 0; i < q.FieldCount(); ++i) {
    TField* n = q.Fields()[i];
    SCOPED_TRACE(n->FieldName());
    EXPECT_TRUE(n->IsNull());
    EXPECT_EQ(n->AsInteger(), 0);
    EXPECT_EQ(n->AsFloat(), 0.0);
    EXPECT_EQ(n->AsString(), "");
    EXPECT_FALSE(n->AsBoolean());
    EXPECT_EQ(n->AsDateTime(), 0.0);
    // Blob classes are skipped because a null one displays "(Memo)" or "(Blob)", not "".
    if (!n->IsBlob()) {
      EXPECT_EQ(n->DisplayText(), "");
    }
  }
  EXPECT_EQ(f("me")->DisplayText(), "(Memo)");
  EXPECT_EQ(f("bl")->DisplayText(), "(Blob)");
}

// Row three holds a value of the wrong kind for each column.
TEST_F(SqliteQueryTest, ValuesThatDoNotFitTheirTypeReadAsThatType) {
  TQuery& q = Open("select * from t");
  q.Next();
  q.Next();
  auto f = [&](const char* n) { return q.FieldByName(n); };
  EXPECT_EQ(f("i")->AsInteger(), 12);  // '12abc': the numeric prefix
  EXPECT_EQ(f("i")->DisplayText(), "12");
  EXPECT_EQ(f("n")->AsInteger(), 3);   // 3.7 truncated like CAST
  EXPECT_EQ(f("s")->AsInteger(), 0);   // 'x'
  EXPECT_EQ(f("b")->AsInteger(), 5);   // '5'
  EXPECT_EQ(f("r")->AsFloat(), 0.0);   // 'abc'
  // '2.5e1' in a FLOAT column reads as 25.
  EXPECT_EQ(f("f")->DisplayText(), "25");
  // 'n/a' in a NUMERIC column reads 0.
  EXPECT_EQ(f("num")->AsFloat(), 0.0);
  EXPECT_TRUE(f("bo")->AsBoolean());   // 'yes'
  EXPECT_TRUE(f("dt")->IsNull());      // 'garbage' is no date
  EXPECT_EQ(f("dt")->DisplayText(), "");
  EXPECT_TRUE(f("tm")->IsNull());
  EXPECT_EQ(f("dtm")->AsDateTime(), EncodeDate(2023, 2, 25));  // a Julian day number
  EXPECT_TRUE(f("ts")->IsNull());      // 30 February
  // A number stored in a text column reads back as its text: 12 becomes "12", 3.5 becomes "3.5".
  EXPECT_EQ(f("tx")->AsString(), "12");
  EXPECT_EQ(f("vc")->AsString(), "3.5");
  EXPECT_EQ(f("bl")->AsString(), "text in blob");
}

// Bof is true on the first row after opening; Eof is set only when Next finds no further row, and
// the cursor stays on the last row.
TEST_F(SqliteQueryTest, NavigationAtBothEnds) {
  TQuery& q = Open("select k from nums order by k");
  // "K" finds the column named k, so name lookup ignores case.
  TField* k = q.FieldByName("K");
  EXPECT_TRUE(q.Bof());
  EXPECT_FALSE(q.Eof());
  EXPECT_EQ(k->AsInteger(), 1);
  q.Prior();  // before the first row: stays, Bof
  EXPECT_TRUE(q.Bof());
  EXPECT_EQ(k->AsInteger(), 1);
  for (int i = 2; i <= 5; ++i) {
    q.Next();
    EXPECT_FALSE(q.Bof());
    EXPECT_FALSE(q.Eof());
    EXPECT_EQ(k->AsInteger(), i);
  }
  q.Next();  // past the last row: stays on it, Eof
  EXPECT_TRUE(q.Eof());
  EXPECT_EQ(k->AsInteger(), 5);
  EXPECT_EQ(q.RecNo(), 5);
  q.Next();
  EXPECT_TRUE(q.Eof());
  q.Prior();
  EXPECT_FALSE(q.Eof());
  EXPECT_EQ(k->AsInteger(), 4);
  for (int i = 3; i >= 1; --i) {
    q.Prior();
    EXPECT_EQ(k->AsInteger(), i);
  }
  // Prior from row 2 lands on row 1 with Bof still false; only a further Prior that finds nothing
  // sets it.
  EXPECT_FALSE(q.Bof());
  q.Prior();
  EXPECT_TRUE(q.Bof());
  q.Next();
  q.Next();
  q.First();
  EXPECT_TRUE(q.Bof());
  EXPECT_EQ(k->AsInteger(), 1);
  EXPECT_EQ(q.RecordCount(), 5);
  EXPECT_EQ(k->AsInteger(), 1);  // counting does not move

  // An empty result is at both Bof and Eof, and Next, Prior and First on it leave it there without
  // throwing.
  Open("select k from nums where k > 99");
  EXPECT_TRUE(q.Eof());
  EXPECT_TRUE(q.Bof());
  EXPECT_TRUE(q.IsEmpty());
  EXPECT_EQ(q.RecordCount(), 0);
  // With no current row, a field reads as null.
  EXPECT_TRUE(q.FieldByName("k")->IsNull());
  q.Next();
  q.Prior();
  q.First();
  EXPECT_TRUE(q.Eof());
}

TEST_F(SqliteQueryTest, PriorWalksBackThroughRowsKeptOnDisk) {
  // About 12 MB of rows: most of them leave memory for the temporary file.
  MakeSqlite(fDb,
             "CREATE TABLE big(k INTEGER, pad TEXT);"
             "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 3000) "
             "INSERT INTO big SELECT x, printf('%04d', x) || zeroblob(4000) FROM c;");
  // Each pad is four digits followed by 4000 zero bytes, about 4 KB a row, so 3000 rows come to
  // about 12 MB.
  TQuery& q = Open("select k, cast(pad as text) as pad from big order by k");
  int n = 1;
  // n stops at 3000 because Next past the last row sets Eof but leaves the cursor on row 3000.
  while (!q.Eof()) {
    ASSERT_EQ(q.FieldByName("k")->AsInteger(), n);
    q.Next();
    if (!q.Eof()) ++n;
  }
  EXPECT_EQ(n, 3000);
  // Walks back from row 2999 to row 1, checking both columns on rows that were read long before.
  for (int i = 2999; i >= 1; --i) {
    q.Prior();
    ASSERT_EQ(q.FieldByName("k")->AsInteger(), i);
    // The pad starts with the key zero-filled to four digits; for i = 7 that is "0007".
    ASSERT_EQ(q.FieldByName("pad")->AsString().substr(0, 4), std::string(4 - std::to_string(i).size(), '0') + std::to_string(i));
  }
  q.Prior();
  EXPECT_TRUE(q.Bof());
}

TEST_F(SqliteQueryTest, ColumnsOfOneNameAreNamedApart) {
  // The second NAME would be unreachable by name; an existing id_1 keeps its own.
  TQuery& q = Open("select o.id, l.order_id as id_1, o.id as ID, o.customer, o.customer from orders o "
                   "join lines l on l.order_id = o.id order by l.item");
  std::vector<std::string> names;
  for (int i = 0; i < q.FieldCount(); ++i) names.push_back(q.Fields()[i]->FieldName());
  // "ID" clashes with "id" regardless of case, and "id_1" is already taken, so it becomes ID_2.
  // The second customer becomes customer_1.
  EXPECT_EQ(names, (std::vector<std::string>{"id", "id_1", "ID_2", "customer", "customer_1"}));
  // Ordered by item, the first row is bolt, from order 1, Acme.
  EXPECT_EQ(q.FieldByName("customer_1")->AsString(), "Acme");
}

TEST_F(SqliteQueryTest, FieldsAreMadeAnewAtEveryOpen) {
  TQuery& q = Open("select id, customer from orders order by id");
  EXPECT_TRUE(q.DefaultFields());
  // FindField ignores case and returns null for an unknown name; FieldByName throws EDatabaseError
  // instead.
  EXPECT_EQ(q.FindField("CUSTOMER"), q.Fields()[1]);
  EXPECT_EQ(q.FindField("nothing"), nullptr);
  try {
    q.FieldByName("Nothing");
    FAIL() << "no exception";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'Nothing' not found");
  }
  q.Close();
  EXPECT_FALSE(q.Active());
  EXPECT_EQ(q.FieldCount(), 0);
  EXPECT_EQ(q.FindField("id"), nullptr);
  // Moving a closed query throws rather than doing nothing.
  EXPECT_THROW(q.First(), EDatabaseError);
  q.Open();
  EXPECT_TRUE(q.DefaultFields());
  ASSERT_EQ(q.FieldCount(), 2);
  // A caller that kept the index finds the new field object there.
  EXPECT_EQ(q.Fields()[1]->FieldName(), "customer");
  EXPECT_EQ(q.Fields()[1]->AsString(), "Acme");
  // SetActive(false) and SetActive(true) close and reopen just as Close and Open do.
  q.SetActive(false);
  q.SetActive(true);
  EXPECT_EQ(q.FieldByName("id")->AsInteger(), 1);
}

TEST_F(SqliteQueryTest, ParametersOfEveryTypeAreBound) {
  MakeSqlite(fDb, "CREATE TABLE echo(x);");
  struct TCase {
    const char* Name;
    std::function<void(TParam&)> Set;
    const char* Type;  // typeof() in SQLite
    const char* Text;
  };
  // Each case sets the parameter in its own way; typeof() then shows the SQLite storage class it
  // was bound as, and v shows the bound text. The date case drops its half-day, and 600 ms appears
  // as ".600".
  std::vector<TCase> cases = {
      {"string", [](TParam& p) { p.SetAsString("it's ; drop table t"); }, "text", "it's ; drop table t"},
      {"smallint", [](TParam& p) { p.SetAsInteger(-7); p.SetDataType(ftSmallint); }, "integer", "-7"},
      {"integer", [](TParam& p) { p.SetAsInteger(42); }, "integer", "42"},
      {"word", [](TParam& p) { p.SetAsInteger(65535); p.SetDataType(ftWord); }, "integer", "65535"},
      {"largeint", [](TParam& p) { p.SetAsInteger(1LL << 40); p.SetDataType(ftLargeint); }, "integer", "1099511627776"},
      {"boolean", [](TParam& p) { p.SetAsBoolean(true); }, "integer", "1"},
      {"float", [](TParam& p) { p.SetAsFloat(2.5); }, "real", "2.5"},
      {"currency", [](TParam& p) { p.SetAsFloat(9.75); p.SetDataType(ftCurrency); }, "real", "9.75"},
      {"bcd", [](TParam& p) { p.SetAsFloat(0.5); p.SetDataType(ftBCD); }, "real", "0.5"},
      {"date", [](TParam& p) { p.SetAsDate(EncodeDate(2024, 2, 29) + 0.5); }, "text", "2024-02-29"},
      {"time", [](TParam& p) { p.SetAsTime(EncodeTime(13, 5, 9, 0)); }, "text", "13:05:09"},
      {"datetime", [](TParam& p) { p.SetAsDateTime(EncodeDate(2024, 1, 2) + EncodeTime(3, 4, 5, 600)); }, "text",
       "2024-01-02 03:04:05.600"},
      {"string as integer", [](TParam& p) { p.SetAsString("12"); p.SetDataType(ftInteger); }, "integer", "12"},
      {"null", [](TParam& p) { p.SetDataType(ftInteger); p.SetNull(); }, "null", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    q().Close();
    // :p appears twice and :P once, yet ParamCount is 1: markers that differ only in case share
    // one parameter.
    q().SQL()->SetText("select typeof(:p) as t, :p as v, :P = :p as same");
    ASSERT_EQ(q().ParamCount(), 1);
    c.Set(*q().ParamByName("p"));
    q().Open();
    EXPECT_EQ(q().FieldByName("t")->AsString(), c.Type);
    EXPECT_EQ(q().FieldByName("v")->AsString(), c.Text);
  }
  // A value never changes the statement: a quote in it is just a character.
  Open("select count(*) as n from orders where customer = :c");
  q().Close();
  q().ParamByName("c")->SetAsString("x' or '1'='1");
  q().Open();
  // The whole text, quotes included, is compared as one customer name, which no row has.
  EXPECT_EQ(q().FieldByName("n")->AsInteger(), 0);
}

// ScanParamNames skips single- and double-quoted text, :: casts, and line and block comments. :A
// and :a count as one name, kept with the spelling seen first.
TEST_F(SqliteQueryTest, ParameterMarkersAreFoundOutsideQuotesCommentsAndCasts) {
  EXPECT_EQ(ScanParamNames("select ':no', \":no\", x::int, a -- :no\n from t /* :no */ where a = :A and b = :b2 or c = :a"),
            (std::vector<std::string>{"A", "b2"}));
  // Markers become $n in the order of the given names, so both :x and :X become $1. Text inside $$
  // quotes and e'' strings, where \' does not end the string, is left alone.
  EXPECT_EQ(ReplaceParamMarkers("select $$ :no $$, :x, e'\\' :no', :y, :X", {"x", "y"}),
            "select $$ :no $$, $1, e'\\' :no', $2, $1");
  // Changing the SQL keeps what parameters of the same name hold.
  q().SQL()->SetText("select :a, :b");
  q().ParamByName("a")->SetAsInteger(5);
  q().SQL()->SetText("select :b, :a, :c");
  ASSERT_EQ(q().ParamCount(), 3);
  EXPECT_EQ(q().Params()->Items(0)->Name(), "b");
  EXPECT_EQ(q().ParamByName("A")->AsInteger(), 5);
  // SetAsInteger also set the type to ftInteger.
  EXPECT_EQ(q().ParamByName("a")->DataType(), ftInteger);
  EXPECT_EQ(q().Params()->FindParam("zz"), nullptr);
  EXPECT_THROW(q().ParamByName("zz"), EDatabaseError);
}

// Only * or bare column names from one table, with nothing after it but spaces or a semicolon,
// give the table name; a quoted name comes back with "" turned into ". Anything else returns "".
TEST(PlainSelectTable, OnlyAWholeTableInRowOrderIsPlain) {
  struct {
    const char* Sql;
    const char* Table;
  } cases[] = {
      {"select * from mrast", "mrast"},
      {"  SELECT *\n  FROM Mrast ;  ", "Mrast"},
      {"select a, b,c from t", "t"},
      {"select \"a b\", x from \"odd \"\"name\"\"\"", "odd \"name\""},
      {"select * from t where a > 1", ""},
      {"select * from t order by a", ""},
      {"select * from t limit 5", ""},
      {"select * from t, u", ""},
      {"select * from t join u on 1", ""},
      {"select distinct a from t", ""},
      {"select all a from t", ""},
      {"select count(*) from t", ""},
      {"select a + 1 from t", ""},
      {"select a x from t", ""},
      {"select * from t -- note", ""},
      {"select * from main.t", ""},
      {"select * from t; select 1", ""},
      {"select * from (select * from t)", ""},
      {"select a, from t", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PlainSelectTable(c.Sql), c.Table) << c.Sql;
}

// The count is had without reading rows: the table's b-tree for a plain
// query, nothing for any other, and the rows themselves once all are read.
TEST_F(SqliteQueryTest, KnownRecordCountWithoutReadingRows) {
  // Adds a view and a WITHOUT ROWID table: the table is counted without reading rows, the view is
  // not.
  MakeSqlite(fDb, "CREATE VIEW v AS SELECT * FROM nums; CREATE TABLE w(k INTEGER PRIMARY KEY, s TEXT) WITHOUT ROWID;"
                  "INSERT INTO w VALUES (1, 'a'), (2, 'b');");
  struct {
    const char* Sql;
    int Known;
  } cases[] = {
      {"select * from nums", 5}, {"select k from NUMS;", 5}, {"select * from w", 2},
      {"select * from v", -1},   {"select * from nums where k > 2", -1}, {"select * from nums limit 2", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Sql);
    Open(c.Sql);
    EXPECT_EQ(q().KnownRecordCount(), c.Known);
    // Working out the count did not move the cursor.
    EXPECT_EQ(q().RecNo(), 1);
    q().RecordCount();
    // Once RecordCount has read every row, the known count equals it for every case, including
    // those that started at -1.
    EXPECT_EQ(q().KnownRecordCount(), q().RecordCount());
  }
  Open("select * from nums where k > 9");  // no row: the engine said so already
  EXPECT_EQ(q().KnownRecordCount(), 0);
  q().Close();
  // A closed query knows no count.
  EXPECT_EQ(q().KnownRecordCount(), -1);
}

// The detail's :ID is filled from the master's field of that name through the data source, so the
// detail holds only lines of the master's current order.
TEST_F(SqliteQueryTest, DetailFollowsItsMaster) {
  TQuery& master = Open("select id, customer from orders order by id");
  TDataSource src(nullptr);
  src.SetDataSet(&master);
  TQuery detail(nullptr);
  detail.SetDatabaseName(fDb);
  detail.SQL()->SetText("select item, qty from lines where order_id = :ID order by item");
  detail.SetDataSource(&src);
  detail.Open();
  auto items = [&] {
    std::string s;
    for (detail.First(); !detail.Eof(); detail.Next()) s += detail.FieldByName("item")->AsString() + ",";
    return s;
  };
  EXPECT_EQ(items(), "bolt,nut,");
  EXPECT_EQ(detail.ParamByName("id")->AsInteger(), 1);
  // Bound is false because the value came from the master, not from the caller.
  EXPECT_FALSE(detail.ParamByName("id")->Bound());
  master.Next();
  // Order 2, Globex, has no lines.
  EXPECT_EQ(items(), "");
  EXPECT_TRUE(detail.Eof());
  master.Next();
  // Next on a detail whose master moved re-opens it on its first row.
  detail.Next();
  EXPECT_EQ(detail.FieldByName("item")->AsString(), "gear");
  EXPECT_EQ(items(), "gear,");
  master.First();
  EXPECT_EQ(items(), "bolt,nut,");
  // Every re-open ran the statement prepared once.
  const TDataEngine* e = detail.Engine();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->PrepareCount(), 1);
  // The four runs are the opening for order 1 and the re-opens for orders 2, 3 and, after
  // master.First, 1 again; items() on an unmoved master ran nothing.
  EXPECT_EQ(e->ExecuteCount(), 4);
  // Unmoved master: First stays with the rows it has.
  detail.First();
  EXPECT_EQ(e->ExecuteCount(), 4);

  // A parameter with a value of its own keeps it.
  detail.Close();
  // Setting the value marks the parameter as the caller's own, so the master no longer overrides
  // it.
  detail.ParamByName("id")->SetAsInteger(3);
  detail.Open();
  EXPECT_EQ(items(), "gear,");
  master.Next();
  EXPECT_EQ(items(), "gear,");

  // A master that is closed gives null to the parameters.
  detail.Close();
  // Clear gives the parameter back to the master; a closed master makes it null, and order_id =
  // null matches no row.
  detail.ParamByName("id")->Clear();
  master.Close();
  detail.Open();
  EXPECT_TRUE(detail.Eof());

  // The master going away clears the link.
  { TDataSource* s2 = new TDataSource(nullptr); detail.SetDataSource(s2); delete s2; }
  // Deleting the data source left no dangling pointer in the detail.
  EXPECT_EQ(detail.DataSource(), nullptr);
}

// A query linked to its own source is refused at once. A loop through a second query is found only
// at Open, which throws and leaves a closed.
TEST_F(SqliteQueryTest, CircularMasterLinksAreRefused) {
  TQuery& a = Open("select :id as id");
  TDataSource self(nullptr);
  self.SetDataSet(&a);
  EXPECT_THROW(a.SetDataSource(&self), EDatabaseError);
  TQuery b(nullptr);
  b.SetDatabaseName(fDb);
  b.SQL()->SetText("select :id as id");
  TDataSource sb(nullptr);
  sb.SetDataSet(&b);
  a.Close();
  a.SetDataSource(&sb);
  b.SetDataSource(&self);
  try {
    a.Open();
    FAIL() << "no exception";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("Circular"), std::string::npos);
  }
  EXPECT_FALSE(a.Active());
}

// Each case uses a fresh query that must throw EDatabaseError, matched by substring, and stay
// closed with no fields. A missing path ending in .db is reported as a file and one without as a
// directory.
TEST_F(SqliteQueryTest, ErrorsNameWhatIsMissingAndLeaveTheQueryClosed) {
  struct {
    std::string Database, Sql, Message;
  } cases[] = {
      {fDb, "select * from mrast", "Table 'mrast' not found in database '" + fDb + "'"},
      {fDb, "select nope from orders", "Column 'nope' not found in database '" + fDb + "'"},
      {fDb, "selec * from orders", "SQL error in database '" + fDb + "': near \"selec\": syntax error"},
      {fDb, "  ", "The SQL of the query on database '" + fDb + "' is empty"},
      {fDb, "select 1; select 2", "holds more than one statement"},
      {fDir / "missing.db", "select 1", "Database file '" + (fDir / "missing.db") + "' not found"},
      {fDir / "missing", "select 1", "Database directory '" + (fDir / "missing") + "' not found"},
      {fDir / "plain.txt", "select 1", "is neither a directory of tables nor an SQLite file"},
      {fDir / "junk.db", "select 1", "cannot be opened as an SQLite database"},
      {"", "select 1", "DatabaseName is empty"},
  };
  // Written before the loop because the plain.txt and junk.db cases open them.
  WriteFile(fDir / "plain.txt", "hello");
  WriteFile(fDir / "junk.db", std::string(4096, 'x'));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Sql + " @ " + c.Database);
    TQuery q(nullptr);
    q.SetDatabaseName(c.Database);
    q.SQL()->SetText(c.Sql);
    try {
      q.Open();
      ADD_FAILURE() << "no exception";
    } catch (const EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
    EXPECT_FALSE(q.Active());
    EXPECT_EQ(q.FieldCount(), 0);
  }
  // The same query opens once the fault is mended.
  TQuery q(nullptr);
  q.SetDatabaseName(fDb);
  q.SQL()->SetText("select * from later");
  EXPECT_THROW(q.Open(), EDatabaseError);
  // The failed Open kept nothing, so the same query opens once the table exists.
  MakeSqlite(fDb, "CREATE TABLE later(x); INSERT INTO later VALUES (1);");
  q.Open();
  EXPECT_EQ(q.FieldByName("x")->AsInteger(), 1);
}

// Heap objects are used so each can be deleted while the others live: deleting the master clears
// the source's DataSet, then deleting the source clears fQuery's DataSource.
TEST_F(SqliteQueryTest, FreeNotificationClearsReferences) {
  auto* src = new TDataSource(nullptr);
  auto* master = new TQuery(nullptr);
  src->SetDataSet(master);
  fQuery->SetDataSource(src);
  delete master;
  EXPECT_EQ(src->DataSet(), nullptr);
  delete src;
  EXPECT_EQ(fQuery->DataSource(), nullptr);
}

}  // namespace

namespace {

// What the form reader relies on: classes found by name, published
// properties of the right kinds, and Active held back until Loaded.
TEST(DataClassesTest, PublishedForTemplates) {
  // Registration is what lets FindClass find TQuery and TDataSource by name.
  RegisterDataClasses();
  TComponent form(nullptr);
  const TClassInfo* qc = FindClass("TQuery");
  ASSERT_NE(qc, nullptr);
  ASSERT_NE(FindClass("TDataSource"), nullptr);
  // Made through its class info, as the form reader does, with form passed in; the dynamic_cast
  // confirms a TQuery came back.
  TComponent* made = qc->Create(&form);
  auto* q = dynamic_cast<TQuery*>(made);
  ASSERT_NE(q, nullptr);

  // csLoading stands for a form being read, so property setters must defer work such as opening.
  q->SetState(csLoading, true);
  qc->FindProp("DatabaseName")->SetStr(*q, "c:\\t");
  const TPropInfo* sql = qc->FindProp("SQL");
  ASSERT_EQ(sql->Kind, TPropKind::Object);
  // Setting the SQL through the property's object also creates parameter a.
  static_cast<TStrings*>(sql->GetObject(*q))->SetText("select :a as x");
  for (const char* name : {"ParamData", "Params"}) {
    const TPropInfo* pd = qc->FindProp(name);
    ASSERT_NE(pd, nullptr) << name;
    EXPECT_EQ(pd->Kind, TPropKind::Collection);
    // Both names give the same collection; only ParamData is stored (checked below), so the
    // parameters are written once.
    EXPECT_EQ(pd->GetObject(*q), q->Params());
  }
  EXPECT_TRUE(qc->FindProp("ParamData")->Stored(*q));
  EXPECT_FALSE(qc->FindProp("Params")->Stored(*q));
  const TClassInfo& pc = TParam::StaticClassInfo();
  // DataType is set as an enum ordinal, and Names maps that ordinal back to its identifier.
  pc.FindProp("DataType")->SetOrd(*q->Params()->Items(0), ftInteger);
  EXPECT_EQ(pc.FindProp("DataType")->Names[ftInteger], "ftInteger");
  EXPECT_EQ(q->ParamByName("a")->DataType(), ftInteger);
  // CompClass names the class a reference property must point to.
  EXPECT_EQ(qc->FindProp("DataSource")->CompClass, &TDataSource::StaticClassInfo());
  EXPECT_EQ(TDataSource::StaticClassInfo().FindProp("DataSet")->CompClass, &TDataSet::StaticClassInfo());

  const TPropInfo* active = qc->FindProp("Active");
  // Active is not stored, yet setting it while loading is remembered rather than lost.
  EXPECT_FALSE(active->Stored(*q));
  active->SetOrd(*q, 1);
  EXPECT_FALSE(q->Active());  // not while the form is being read
  TTempDir dir;
  // The file only has to exist: the query selects :a and does not read t.
  MakeSqlite(dir / "x.db", "CREATE TABLE t(x);");
  q->SetDatabaseName(dir / "x.db");
  q->ParamByName("a")->SetAsInteger(7);
  // Loaded applies the deferred Active, opening with the real path and a = 7, so x reads 7.
  q->Loaded();
  EXPECT_TRUE(q->Active());
  EXPECT_EQ(q->FieldByName("x")->AsInteger(), 7);
}

}  // namespace
