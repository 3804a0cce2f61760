// The table-directory engine over real .dbf/.dbt and .csv files, damaged
// files, and how database names find their folder.

#include <gtest/gtest.h>

#include <cstdlib>

#include "data_test_util.h"
#include <brevia/data/query.h>
#include <brevia/sysutils/formatsettings.h>

namespace {

class DirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"people.dbf", "people.dbt", "notes4.dbf", "notes4.dbt", "Orders.DBF", "lines.csv"})
      fDir.Copy(f);
  }

  // Opens sql on the folder; the query stays for the test to read.
  TQuery& Open(const std::string& sql) {
    fQuery = std::make_unique<TQuery>(nullptr);
    fQuery->SetDatabaseName(fDir.Path());
    fQuery->SQL()->SetText(sql);
    fQuery->Open();
    return *fQuery;
  }

  std::string OpenError(const std::string& sql) {
    try {
      Open(sql);
    } catch (const EDatabaseError& e) {
      EXPECT_FALSE(fQuery->Active());
      return e.what();
    }
    return "no error";
  }

  TFormatSettingsGuard fLocale{TFormatSettings::CLocale()};
  TTempDir fDir;
  std::unique_ptr<TQuery> fQuery;
};

TEST_F(DirectoryTest, DbaseIIITableWithMemo) {
  TQuery& q = Open("select * from PEOPLE");
  struct {
    const char* Name;
    const char* Class;
  } cls[] = {{"NAME", "TStringField"}, {"AGE", "TIntegerField"}, {"SALARY", "TFloatField"},
             {"RATE", "TFloatField"},  {"ACTIVE", "TBooleanField"}, {"BORN", "TDateField"},
             {"NOTES", "TMemoField"},  {"BIG", "TLargeintField"}};
  for (const auto& c : cls) EXPECT_EQ(q.FieldByName(c.Name)->ClassName(), c.Class) << c.Name;
  EXPECT_EQ(q.FieldByName("NAME")->Size(), 20);

  auto f = [&](const char* n) { return q.FieldByName(n); };
  EXPECT_EQ(f("NAME")->AsString(), "Alice");  // trailing blanks dropped
  EXPECT_EQ(f("AGE")->AsInteger(), 34);
  EXPECT_EQ(f("SALARY")->DisplayText(), "1234.5");
  EXPECT_EQ(f("RATE")->AsFloat(), 0.125);
  EXPECT_EQ(f("ACTIVE")->DisplayText(), "True");
  EXPECT_EQ(f("BORN")->DisplayText(), "1/31/1990");
  EXPECT_EQ(f("NOTES")->AsString(), "first line\r\nsecond line");
  EXPECT_EQ(f("BIG")->AsInteger(), 123456789012LL);

  q.Next();  // blanks everywhere: nulls
  EXPECT_EQ(f("NAME")->AsString(), "Bob");
  for (const char* n : {"AGE", "SALARY", "RATE", "ACTIVE", "BORN", "NOTES", "BIG"}) EXPECT_TRUE(f(n)->IsNull()) << n;

  q.Next();  // the deleted record is skipped
  EXPECT_EQ(f("NAME")->AsString(), "Zoë 陳");
  EXPECT_EQ(f("SALARY")->AsFloat(), -5.25);
  EXPECT_FALSE(f("ACTIVE")->AsBoolean());
  EXPECT_EQ(f("BORN")->AsDateTime(), EncodeDate(2024, 2, 29));
  EXPECT_EQ(f("NOTES")->AsString(), "ü memo");

  q.Next();
  EXPECT_TRUE(f("BORN")->IsNull());  // month 13: no date, the rest still reads
  EXPECT_TRUE(f("ACTIVE")->AsBoolean());
  q.Next();
  EXPECT_TRUE(q.Eof());
  EXPECT_EQ(q.RecordCount(), 4);
}

TEST_F(DirectoryTest, DbaseIVMemoBlocksAndCodePage) {
  TQuery& q = Open("select * from notes4 order by id");
  EXPECT_EQ(q.FieldByName("BODY")->AsString(), "dBASE IV memo");
  EXPECT_EQ(q.FieldByName("TITLE")->AsString(), "café");  // Windows-1252 per the language driver byte
  q.Next();
  EXPECT_EQ(q.FieldByName("BODY")->AsString(), std::string(1500, 'x'));
  q.Next();
  EXPECT_TRUE(q.FieldByName("BODY")->IsNull());
  EXPECT_EQ(q.FieldByName("TITLE")->AsString(), "");
}

TEST_F(DirectoryTest, TypedCsvTable) {
  TQuery& q = Open("select * from Lines");
  struct {
    const char* Name;
    const char* Class;
  } cls[] = {{"ORDER_ID", "TIntegerField"}, {"ITEM", "TStringField"},    {"QTY", "TFloatField"},
             {"PRICE", "TCurrencyField"},   {"SHIPPED", "TBooleanField"}, {"DAY", "TDateField"},
             {"AT", "TTimeField"},          {"STAMP", "TDateTimeField"},  {"MEMO", "TMemoField"}};
  for (const auto& c : cls) EXPECT_EQ(q.FieldByName(c.Name)->ClassName(), c.Class) << c.Name;
  auto f = [&](const char* n) { return q.FieldByName(n); };
  EXPECT_EQ(f("ORDER_ID")->AsInteger(), 1);
  EXPECT_EQ(f("PRICE")->DisplayText(), "$0.25");
  EXPECT_EQ(f("SHIPPED")->DisplayText(), "True");
  EXPECT_EQ(f("DAY")->DisplayText(), "1/31/2024");
  EXPECT_EQ(f("AT")->DisplayText(), "8:30:00 AM");
  EXPECT_EQ(f("STAMP")->DisplayText(), "1/31/2024 8:30:00 AM");
  q.Next();
  EXPECT_EQ(f("ITEM")->AsString(), "nut, hex");
  EXPECT_EQ(f("QTY")->AsFloat(), 20.5);
  EXPECT_EQ(f("MEMO")->AsString(), "two\nlines");
  EXPECT_EQ(f("STAMP")->AsDateTime(), EncodeDate(2024, 2, 1) + 0.5);
  q.Next();  // bad date, time and date-time: nulls; the rest reads
  EXPECT_EQ(f("ITEM")->AsString(), "say \"hi\"");
  EXPECT_TRUE(f("DAY")->IsNull());
  EXPECT_TRUE(f("AT")->IsNull());
  EXPECT_TRUE(f("STAMP")->IsNull());
  EXPECT_EQ(f("PRICE")->AsFloat(), 1000.0);
  EXPECT_EQ(f("MEMO")->AsString(), "");
  q.Next();  // a short row: the missing cells are null
  EXPECT_EQ(f("ITEM")->AsString(), "short");
  EXPECT_TRUE(f("QTY")->IsNull());
  q.Next();  // the blank line is no row; 'abc' in a float column reads as 0
  EXPECT_EQ(f("ITEM")->AsString(), "x");
  EXPECT_EQ(f("QTY")->AsFloat(), 0.0);
  EXPECT_TRUE(f("PRICE")->IsNull());
  EXPECT_FALSE(f("SHIPPED")->AsBoolean());
  q.Next();
  EXPECT_TRUE(q.Eof());
}

TEST_F(DirectoryTest, SqlRunsOverTablesOfBothKinds) {
  TQuery& q = Open(
      "select o.customer, count(l.item) as n, sum(l.qty) as q from orders o "
      "left join LINES l on l.order_id = o.id group by o.id order by o.id");
  std::string got;
  for (; !q.Eof(); q.Next())
    got += q.FieldByName("customer")->AsString() + ":" + q.FieldByName("n")->AsString() + ";";
  EXPECT_EQ(got, "Acme:2;Globex:1;Initech:2;Nobody:0;");

  // Parameters bind here as well, and the detail follows its master.
  TQuery master(nullptr);
  master.SetDatabaseName(fDir.Path());
  master.SQL()->SetText("select id from orders order by id");
  master.Open();
  TDataSource src(nullptr);
  src.SetDataSet(&master);
  TQuery detail(nullptr);
  detail.SetDatabaseName(fDir.Path());
  detail.SQL()->SetText("select item from lines where order_id = :Id and day > :after");
  detail.ParamByName("after")->SetAsDate(EncodeDate(2024, 1, 1));
  detail.SetDataSource(&src);
  detail.Open();
  EXPECT_EQ(detail.FieldByName("item")->AsString(), "bolt");
  master.Next();
  detail.First();
  EXPECT_TRUE(detail.Eof());  // order 2's line has no valid day
}

TEST_F(DirectoryTest, TableNamesCannotLeaveTheFolder) {
  TTempDir outside;
  WriteFile(outside / "secret.csv", "x\n1\n");
  std::string rel = "../" + outside.Path().substr(outside.Path().rfind('/') + 1) + "/secret";
  for (const std::string& name :
       {"\"" + rel + "\"", "\"" + outside.Path() + "/secret\"", std::string("\"secret.csv\""), std::string("\".\"")}) {
    SCOPED_TRACE(name);
    std::string e = OpenError("select * from " + name);
    EXPECT_NE(e.find("not found in database '" + fDir.Path() + "'"), std::string::npos) << e;
  }
}

TEST_F(DirectoryTest, MissingThingsAreNamed) {
  EXPECT_EQ(OpenError("select * from mrast"), "Table 'mrast' not found in database '" + fDir.Path() + "'");
  EXPECT_EQ(OpenError("select nope from orders"), "Column 'nope' not found in database '" + fDir.Path() + "'");
  EXPECT_NE(OpenError("select * from").find("SQL error in database '" + fDir.Path() + "'"), std::string::npos);
  std::filesystem::remove(fDir / "people.dbt");
  EXPECT_NE(OpenError("select * from people").find("Memo file of table 'people.dbf' not found"), std::string::npos);
  WriteFile(fDir / "both.dbf", ReadFile(FixturePath("data/Orders.DBF")));
  WriteFile(fDir / "BOTH.csv", "a\n1\n");
  EXPECT_NE(OpenError("select * from both").find("ambiguous"), std::string::npos);
}

// Each damaged variant of a good file either reads the rows it can or names
// the fault; the query is closed after an error and opens again once mended.
TEST_F(DirectoryTest, DamagedFiles) {
  const std::string good = ReadFile(FixturePath("data/people.dbf"));
  auto patched = [&](size_t at, std::string bytes) {
    std::string s = good;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  struct TCase {
    const char* Name;
    std::string Bytes;
    const char* Error;  // empty: opens and reads `Rows` rows
    int Rows;
  } cases[] = {
      {"empty file", "", "too short for a dBASE header", 0},
      {"truncated header", good.substr(0, 100), "header length 289 does not fit a file of 100 bytes", 0},
      {"truncated records", good.substr(0, 289 + 76 * 2 + 30), "", 2},
      {"no records", good.substr(0, 289), "", 0},
      {"record count too large", patched(4, std::string("\xff\xff\xff\x7f", 4)), "", 4},
      {"header length too small", patched(8, std::string("\x20\x00", 2)), "header length 32", 0},
      {"descriptors without end", patched(288, " "), "do not end within the header length", 0},
      {"record length too short", patched(10, std::string("\x10\x00", 2)), "record length 16 in the header, but its fields need 76", 0},
      {"unknown version", patched(0, "\x42"), "not a dBASE III or IV table", 0},
      {"unknown field type", patched(32 + 11, "Q"), "unsupported type 'Q'", 0},
      {"bad dates", patched(289 + 1 + 20 + 3 + 10 + 8 + 1, "2023XX01"), "", 4},
      {"end mark where a record starts", patched(289 + 76 * 2, "\x1a"), "", 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFile(fDir / "people.dbf", c.Bytes);
    if (*c.Error) {
      std::string e = OpenError("select * from people");
      EXPECT_NE(e.find(c.Error), std::string::npos) << e;
      EXPECT_NE(e.find("people.dbf"), std::string::npos) << e;
    } else {
      TQuery& q = Open("select * from people");
      EXPECT_EQ(q.KnownRecordCount(), c.Rows);  // from the records' flags, before any is read
      EXPECT_EQ(q.RecordCount(), c.Rows);
    }
  }
  // A memo block beyond the end of the .dbt: a clear error while reading.
  WriteFile(fDir / "people.dbf", patched(289 + 1 + 20 + 3 + 10 + 8 + 1 + 8, "      9999"));
  std::string e = OpenError("select * from people");
  EXPECT_NE(e.find("Memo file '" + (fDir / "people.dbt") + "' is damaged: block 9999"), std::string::npos) << e;
  WriteFile(fDir / "people.dbf", good);
  fQuery->Open();
  EXPECT_EQ(fQuery->RecordCount(), 4);

  // A block number so large that block times block size leaves 64 bits is
  // refused before it is multiplied: a table with one 20-digit memo field.
  std::string hdr(32, '\0');
  hdr[0] = '\x83';
  hdr[4] = 1;
  hdr[8] = 65;
  hdr[10] = 21;
  std::string field(32, '\0');
  field.replace(0, 4, "MEMO");
  field[11] = 'M';
  field[16] = 20;
  WriteFile(fDir / "huge.dbf", hdr + field + "\x0d" + " " + "   18014398509481985" + "\x1a");
  WriteFile(fDir / "huge.dbt", ReadFile(FixturePath("data/people.dbt")));
  e = OpenError("select * from huge");
  EXPECT_NE(e.find("huge.dbt' is damaged: block 18014398509481985 lies beyond its end"), std::string::npos) << e;

  // A truncated .dbt gives what is left of the text.
  WriteFile(fDir / "people.dbt", ReadFile(FixturePath("data/people.dbt")).substr(0, 512 + 5));
  EXPECT_EQ(Open("select notes from people").FieldByName("notes")->AsString(), "first");

  // CSV faults.
  WriteFile(fDir / "bad.csv", "A:integer,B:decimal\n1,2\n");
  EXPECT_NE(OpenError("select * from bad").find("column 'B:decimal' has the unknown type 'decimal'"), std::string::npos);
  WriteFile(fDir / "bad.csv", "");
  EXPECT_NE(OpenError("select * from bad").find("has no header row"), std::string::npos);
  WriteFile(fDir / "bad.csv", "A,B\n1,\"open quote\n2,x\n");
  TQuery& q = Open("select * from bad");
  EXPECT_EQ(q.FieldByName("B")->AsString(), "open quote\n2,x\n");  // runs to the end of the file
  EXPECT_EQ(q.RecordCount(), 1);
}

TEST_F(DirectoryTest, KnownRecordCountOfPlainQueries) {
  // people.dbf holds five records, one of them deleted.
  EXPECT_EQ(Open("select * from people").KnownRecordCount(), 4);
  EXPECT_EQ(Open("select name, age from PEOPLE;").KnownRecordCount(), 4);
  EXPECT_EQ(fQuery->RecNo(), 1);
  EXPECT_EQ(Open("select * from people where age > 1").KnownRecordCount(), -1);
  EXPECT_EQ(Open("select * from lines").KnownRecordCount(), -1);  // CSV rows are only known by parsing them
  EXPECT_EQ(fQuery->RecordCount(), 5);
  EXPECT_EQ(fQuery->KnownRecordCount(), 5);
}

TEST_F(DirectoryTest, WalksAGeneratedTableOfManyRows) {
  // 20 000 rows written as CSV: every row arrives once, in order, and Prior
  // reaches back to the first.
  std::string csv = "K:integer,S\n";
  for (int i = 1; i <= 20000; ++i) csv += std::to_string(i) + ",row " + std::to_string(i) + "\n";
  WriteFile(fDir / "many.csv", csv);
  TQuery& q = Open("select * from many");
  int64_t sum = 0, n = 0;
  for (q.First(); !q.Eof(); q.Next()) {
    sum += q.FieldByName("K")->AsInteger();
    ++n;
  }
  EXPECT_EQ(n, 20000);
  EXPECT_EQ(sum, 20000LL * 20001 / 2);
  while (!q.Bof()) q.Prior();
  EXPECT_EQ(q.FieldByName("S")->AsString(), "row 1");
}

// ---------------------------------------------------------------------------

class DatabasePathTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ::unsetenv("BREVIA_DRIVE_D");
    SetDatabaseBaseDir("");
  }
  TTempDir fRoot;
};

TEST_F(DatabasePathTest, WindowsAndRelativeNamesResolve) {
  std::filesystem::create_directories(fRoot / "Data/Sub");
  SetDefaultDriveRoot('d', fRoot.Path());
  EXPECT_EQ(ResolveDatabasePath("d:\\data\\sub"), fRoot / "Data/Sub");   // folders in any case
  EXPECT_EQ(ResolveDatabasePath("D:/DATA/"), fRoot / "Data");
  EXPECT_EQ(ResolveDatabasePath("d:\\..\\..\\data"), fRoot / "Data");    // never above the drive's root
  EXPECT_EQ(ResolveDatabasePath("d:\\data\\new"), fRoot / "Data/new");   // not there: kept as written
  ::setenv("BREVIA_DRIVE_D", (fRoot / "Data").c_str(), 1);
  EXPECT_EQ(ResolveDatabasePath("d:\\sub"), fRoot / "Data/Sub");         // the variable wins
  SetDatabaseBaseDir(fRoot / "Data");
  EXPECT_EQ(ResolveDatabasePath("Sub"), fRoot / "Data/Sub");
  EXPECT_EQ(ResolveDatabasePath("..\\x"), fRoot / "Data/../x");
  EXPECT_EQ(ResolveDatabasePath("/abs/path"), "/abs/path");
  EXPECT_EQ(ResolveDatabasePath("postgresql://u@h/db"), "postgresql://u@h/db");
  try {
    ResolveDatabasePath("q:\\t");
    FAIL() << "no exception";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Database 'q:\\t': drive Q: has no folder (set BREVIA_DRIVE_Q)");
  }
  EXPECT_THROW(ResolveDatabasePath("\\\\server\\share"), EDatabaseError);
}

TEST_F(DatabasePathTest, TheProgramsSampleTable) {
  // What the program does at start: c:\t is the bundled sample folder.
  ::unsetenv("BREVIA_DRIVE_C");
  SetDefaultDriveRoot('C', SourcePath("app/data/c"));
  TQuery q(nullptr);
  q.SetDatabaseName("c:\\t");
  q.SQL()->SetText("select * from mrast");
  q.Open();
  ASSERT_NE(q.FindField("BOD"), nullptr);
  ASSERT_NE(q.FindField("CHAG"), nullptr);
  EXPECT_EQ(q.FieldByName("BOD")->ClassName(), "TStringField");
  EXPECT_GE(q.RecordCount(), 100);
  EXPECT_LE(q.RecordCount(), 140);
  for (q.First(); !q.Eof(); q.Next()) {
    EXPECT_FALSE(q.FieldByName("BOD")->AsString().empty());
    EXPECT_FALSE(q.FieldByName("CHAG")->DisplayText().empty());
  }
}

}  // namespace
