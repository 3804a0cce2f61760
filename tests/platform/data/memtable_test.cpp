// The memory table: every field type reads as the same column of an SQLite
// table does, values that do not suit their column are refused by name, and
// the table's rows follow its opens.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "data_test_util.h"
#include <brevia/data/memtable.h>
#include <brevia/data/query.h>
#include <brevia/sysutils/formatsettings.h>

namespace {

// One column of each kind, as SQL declares it, as a memory table defines it,
// and one value in each form.
struct TColumnCase {
  // Column name, used in the SQLite table and in the memory table alike.
  const char* Name;
  // The SQLite declared type whose column the memory field is compared with.
  const char* Decl;  // nullptr: no SQLite type gives this field class
  // Field type given to AddField, expected to be the type the SQLite column yields.
  TFieldType Type;
  // Passed to AddField and compared with the query field's size; 0 for every case but the string.
  int Size;
  // The SQL literal written into the SQLite row.
  const char* Sql;
  // The same value in the form AppendRow receives. It may differ in form from Sql: a date as a
  // number or as ISO text, an integer in a float column.
  TMemoryValue Value;
};

// Pairs of cases try one column type with its value in two forms. "d" and "dtext" give a date as a
// number and as text, "t" and "tnum" do the same for a time, and "dtiso" uses ISO's "T" where the
// SQL literal has a space.
std::vector<TColumnCase> Columns() {
  return {
      {"s", "VARCHAR(20)", ftString, 20, "'Grüße'", "Grüße"},
      {"si", "SMALLINT", ftSmallint, 0, "-3", -3},
      {"i", "INTEGER", ftInteger, 0, "42", 42},
      {"big", "BIGINT", ftLargeint, 0, "9000000000", int64_t{9000000000}},
      {"r", "REAL", ftFloat, 0, "1.5", 1.5},
      {"whole", "REAL", ftFloat, 0, "3", 3},  // an integer in a float column
      {"cur", "MONEY", ftCurrency, 0, "1234.567", 1234.567},
      {"bcd", "NUMERIC(10,2)", ftBCD, 0, "1234.5", 1234.5},
      {"bo", "BOOLEAN", ftBoolean, 0, "1", true},
      {"d", "DATE", ftDate, 0, "'2024-02-29'", EncodeDate(2024, 2, 29)},
      {"dtext", "DATE", ftDate, 0, "'2024-02-29'", "2024-02-29"},
      {"t", "TIME", ftTime, 0, "'13:45:30'", "13:45:30"},
      {"tnum", "TIME", ftTime, 0, "'13:45:30.250'", EncodeTime(13, 45, 30, 250)},
      {"dt", "DATETIME", ftDateTime, 0, "'2024-02-29 13:45:30'", EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 30, 0)},
      {"dtiso", "DATETIME", ftDateTime, 0, "'2024-02-29 01:02:03'", "2024-02-29T01:02:03"},
      {"me", "MEMO", ftMemo, 0, "'line one' || char(13, 10) || 'line two'", "line one\r\nline two"},
      {"bl", "BLOB", ftBlob, 0, "x'00ff10'", TMemoryValue::Blob(std::string("\0\xff\x10", 3))},
  };
}

// Each test runs under the C locale's format settings, with a temporary folder for the SQLite
// file.
class MemoryTableTest : public ::testing::Test {
 protected:
  TFormatSettingsGuard fLocale{TFormatSettings::CLocale()};
  TTempDir fDir;
};

TEST_F(MemoryTableTest, EveryFieldTypeReadsAsTheSqliteColumnDoes) {
  const std::vector<TColumnCase> cases = Columns();
  // One pass builds the CREATE columns, the INSERT literals and the memory fields, so their order
  // always matches.
  std::string create, values, nulls;
  TMemoryTable t(nullptr);
  std::vector<TMemoryValue> row, nullRow;
  for (const TColumnCase& c : cases) {
    // Only the first item goes without a leading ", ".
    create += std::string(create.empty() ? "" : ", ") + c.Name + " " + c.Decl;
    values += std::string(values.empty() ? "" : ", ") + c.Sql;
    nulls += std::string(nulls.empty() ? "" : ", ") + "NULL";
    t.AddField(c.Name, c.Type, c.Size);
    row.push_back(c.Value);
    nullRow.push_back(nullptr);
  }
  // The SQLite table gets one row of the literals and one row of NULLs, matching the two memory
  // rows.
  MakeSqlite(fDir / "t.db", "CREATE TABLE t(" + create + "); INSERT INTO t VALUES (" + values +
                                "); INSERT INTO t VALUES (" + nulls + ");");
  t.AppendRow(row);
  t.AppendRow(nullRow);
  TQuery q(nullptr);
  q.SetDatabaseName(fDir / "t.db");
  q.SQL()->SetText("select * from t");
  q.Open();
  t.Open();
  // Equal counts make sure no column was dropped on either side.
  ASSERT_EQ(t.FieldCount(), q.FieldCount());
  for (int rowNo = 1; rowNo <= 2; ++rowNo) {
    for (const TColumnCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + " in row " + std::to_string(rowNo));
      TField* f = t.FieldByName(c.Name);
      EXPECT_EQ(f->DataType(), c.Type);
      // Sizes must match too; only the VARCHAR(20) case passes a size other than 0.
      EXPECT_EQ(f->Size(), q.FieldByName(c.Name)->Size());
      EXPECT_EQ(Readings(*f), Readings(*q.FieldByName(c.Name)));
      EXPECT_EQ(f->AsString(), q.FieldByName(c.Name)->AsString());  // the blob's bytes too
    }
    // Both cursors advance together.
    t.Next();
    q.Next();
  }
  // After two rows the memory table is at its end.
  EXPECT_TRUE(t.Eof());
}

TEST_F(MemoryTableTest, TypesNoSqliteDeclarationGives) {
  TMemoryTable t(nullptr);
  t.AddField("w", ftWord);
  t.AddField("a", ftAutoInc);
  t.AddField("fc", ftFixedChar, 4);
  t.AddField("by", ftBytes);
  // 65535 is a word's top value, 1 << 40 needs more than 32 bits in the auto-increment field,
  // "abcd" fills the fixed 4 characters, and ftBytes is expected to give a TBlobField.
  t.AppendRow({65535, int64_t{1} << 40, "abcd", TMemoryValue::Blob("\x01")});
  t.Open();
  EXPECT_EQ(t.FieldByName("w")->ClassName(), "TWordField");
  EXPECT_EQ(t.FieldByName("w")->DisplayText(), "65535");
  EXPECT_EQ(t.FieldByName("a")->ClassName(), "TAutoIncField");
  EXPECT_EQ(t.FieldByName("a")->AsInteger(), int64_t{1} << 40);
  EXPECT_EQ(t.FieldByName("fc")->DisplayText(), "abcd");
  EXPECT_EQ(t.FieldByName("fc")->Size(), 4);
  EXPECT_EQ(t.FieldByName("by")->ClassName(), "TBlobField");
  EXPECT_EQ(t.FieldByName("by")->AsString(), "\x01");
}

// A table of one column of each kind and one good row, named "Orders".
void Define(TMemoryTable& t) {
  // The name "Orders" appears in every error message below.
  t.SetName("Orders");
  t.AddField("S", ftString);
  t.AddField("Small", ftSmallint);
  t.AddField("W", ftWord);
  t.AddField("I", ftInteger);
  t.AddField("F", ftFloat);
  t.AddField("B", ftBoolean);
  t.AddField("D", ftDate);
  t.AddField("T", ftTime);
  t.AddField("DT", ftDateTime);
  t.AddField("Bl", ftBlob);
}
// One value per field in Define's order; the date and time are given as text and DT as a number.
std::vector<TMemoryValue> GoodRow() {
  return {"x", 1, 2, 3, 4.5, false, "2024-01-02", "10:00", 45000.25, TMemoryValue::Blob("b")};
}

TEST_F(MemoryTableTest, RefusesWhatDoesNotSuitItsColumnAndStaysUsable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct TErrorCase {
    const char* Name;
    std::function<void(TMemoryTable&)> Act;
    const char* Message;
  };
  // Returns an action that appends a good row with the value at the 0-based column replaced by v.
  auto put = [](int column, TMemoryValue v) {
    return [column, v](TMemoryTable& t) {
      std::vector<TMemoryValue> row = GoodRow();
      row[static_cast<size_t>(column)] = v;
      t.AppendRow(row);
    };
  };
  // The messages say row 2 because each table already holds one good row. Each is matched as a
  // substring of the full message.
  const std::vector<TErrorCase> cases = {
      {"number for text", put(0, 5), "Memory table 'Orders', row 2, field 'S': expects text, got the integer 5"},
      {"text for integer", put(3, "12"), "row 2, field 'I': expects a whole number, got the text '12'"},
      {"fraction for integer", put(3, 2.5), "field 'I': expects a whole number, got the number 2.5"},
      {"smallint range", put(1, 40000), "field 'Small': 40000 is out of the range of a small integer (-32768 to 32767)"},
      {"word range", put(2, -1), "field 'W': -1 is out of the range of a word (0 to 65535)"},
      {"integer range", put(3, int64_t{1} << 31), "field 'I': 2147483648 is out of the range of an integer"},
      {"nan for float", put(4, nan), "field 'F': expects a finite number"},
      {"bool for float", put(4, true), "field 'F': expects a finite number, got true"},
      {"2 for boolean", put(5, 2), "field 'B': expects true or false, got the integer 2"},
      {"impossible date", put(6, "2024-02-30"), "field 'D': expects a date, got the text '2024-02-30' (ISO text"},
      {"local date text", put(6, "1/2/2024"), "field 'D': expects a date, got the text '1/2/2024'"},
      {"time in a date", put(6, 45000.5), "field 'D': 2023-03-15 12:00:00 has a time of day; the column holds dates"},
      {"date in a time", put(7, "2024-01-02 10:00"), "field 'T': 2024-01-02 10:00:00 has a date"},
      {"year 10000", put(8, 3e6), "field 'DT': 3000000 is no date between the years 1 and 9999"},
      {"text for blob", put(9, "b"), "field 'Bl': expects bytes (TMemoryValue::Blob), got the text 'b'"},
      {"too few values", [](TMemoryTable& t) { t.AppendRow({"x"}); }, "Memory table 'Orders', row 2: 1 value for 10 fields"},
      {"duplicate field", [](TMemoryTable& t) { t.AddField("s", ftInteger); },
       "Memory table 'Orders', field 's': a field of that name exists already"},
      {"empty field name", [](TMemoryTable& t) { t.AddField("", ftInteger); }, "Memory table 'Orders': a field needs a name"},
      {"field after rows", [](TMemoryTable& t) { t.AddField("New", ftInteger); },
       "field 'New': fields cannot be added once the table has rows"},
      {"no type", [](TMemoryTable& t) { t.AddField("New", ftUnknown); }, "field 'New': ftUnknown is no type a field can hold"},
  };
  // Each case gets a fresh table with one good row, so one failure cannot affect the next case.
  for (const TErrorCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TMemoryTable t(nullptr);
    Define(t);
    t.AppendRow(GoodRow());
    try {
      c.Act(t);
      ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
    // Nothing half-done: the next good row is row 2 and all of it reads back.
    EXPECT_EQ(t.RowCount(), 1);
    // A refused AddField also leaves the field list at 10.
    EXPECT_EQ(t.FieldDefCount(), 10);
    // After the error the table still takes a good row, as row 2.
    t.AppendRow(GoodRow());
    t.Open();
    // Open sees both good rows and none from the failed act.
    EXPECT_EQ(t.RecordCount(), 2);
  }
}

TEST_F(MemoryTableTest, RowsAppendedWhileOpenWaitForTheNextOpen) {
  TMemoryTable t(nullptr);
  t.AddField("n", ftInteger);
  // Opening with no rows gives an empty dataset.
  t.Open();
  EXPECT_TRUE(t.IsEmpty());
  // Rows appended while open are not visible to the open table.
  for (int i = 1; i <= 3; ++i) t.AppendRow({i});
  EXPECT_EQ(t.KnownRecordCount(), 0);
  t.Close();
  // Reopening takes up the three rows, and their count is known at once.
  t.Open();
  EXPECT_EQ(t.KnownRecordCount(), 3);  // known without reading the rows
  t.AppendRow({4});
  // Row 4 was appended while open, so this open still counts 3.
  EXPECT_EQ(t.RecordCount(), 3);
  std::vector<int64_t> seen;
  for (t.First(); !t.Eof(); t.Next()) seen.push_back(t.FieldByName("n")->AsInteger());
  EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 3}));
  // At Eof the cursor stays on row 3, so one Prior lands on row 2.
  t.Prior();
  EXPECT_EQ(t.FieldByName("n")->AsInteger(), 2);

  // Clearing closes: the rows the open table was still to read are gone.
  t.ClearRows();
  // Clearing also removes row 4, which no open had yet read.
  EXPECT_FALSE(t.Active());
  EXPECT_EQ(t.RowCount(), 0);
  t.AddField("later", ftString);  // allowed again with no rows
  // The new row needs a value for both fields, "n" and "later".
  t.AppendRow({5, "five"});
  t.Open();
  EXPECT_EQ(t.FieldByName("later")->AsString(), "five");
}

}  // namespace
