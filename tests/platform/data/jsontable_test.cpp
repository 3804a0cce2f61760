// The JSON table: columns typed from the rows' values, a RowsPath into the
// document, errors naming the row and field, and the rows of one dataset
// handed to another (the report service's `data`).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <brevia/data/jsontable.h>
#include <brevia/data/memtable.h>
#include <brevia/data/query.h>

namespace {

// Joins "name:type" pairs with single spaces, e.g. "NAME:ftString QTY:ftLargeint". The type name
// comes from FieldTypeNames() through at(), which throws for a type missing from that map.
std::string Types(TDataSet& ds) {
  std::string out;
  for (int i = 0; i < ds.FieldCount(); ++i)
    out += (i ? " " : "") + ds.Fields()[i]->FieldName() + ":" + FieldTypeNames().at(ds.Fields()[i]->DataType());
  return out;
}

// Returns the open error's text, or "opened" when Open succeeds, and checks that a failed Open
// leaves the table closed.
std::string Error(TJSONTable& t) {
  try {
    t.Open();
  } catch (const EDatabaseError& e) {
    EXPECT_FALSE(t.Active());
    return e.what();
  }
  return "opened";
}

}  // namespace

TEST(JSONTable, TypesColumnsFromTheirValues) {
  TJSONTable t(nullptr);
  t.SetName("Items");
  // QTY's 2 and 3 become ftLargeint. PRICE mixes the whole 1 with 2.25 and becomes ftFloat. AT
  // mixes a date-time text with a date-only text and becomes ftDateTime.
  t.SetJSONText(R"([
    {"NAME": "Paper", "QTY": 2, "PRICE": 1, "PAID": true, "DUE": "2026-12-17", "AT": "2026-12-17T14:30:00", "NOTE": null},
    {"NAME": "Ink", "QTY": 3, "PRICE": 2.25, "PAID": false, "DUE": "2026-12-31", "AT": "2026-12-18", "EXTRA": "x"}
  ])");
  t.Open();
  // A key of the second row only is a column too; a column of nulls is text.
  EXPECT_EQ(Types(t), "NAME:ftString QTY:ftLargeint PRICE:ftFloat PAID:ftBoolean DUE:ftDate AT:ftDateTime "
                      "NOTE:ftString EXTRA:ftString");
  // One record per array element.
  EXPECT_EQ(t.RecordCount(), 2);
  EXPECT_EQ(t.FieldByName("NAME")->AsString(), "Paper");
  EXPECT_EQ(t.FieldByName("PRICE")->AsFloat(), 1.0);
  EXPECT_TRUE(t.FieldByName("PAID")->AsBoolean());
  EXPECT_EQ(t.FieldByName("DUE")->AsDateTime(), EncodeDate(2026, 12, 17));
  EXPECT_TRUE(t.FieldByName("NOTE")->IsNull());
  // A key that is absent from a row reads as null.
  EXPECT_TRUE(t.FieldByName("EXTRA")->IsNull());
  t.Next();
  EXPECT_EQ(t.FieldByName("QTY")->AsInteger(), 3);
  // The date-only text reads as midnight of that day.
  EXPECT_EQ(t.FieldByName("AT")->AsDateTime(), EncodeDate(2026, 12, 18));  // a date among date-times
  EXPECT_EQ(t.FieldByName("EXTRA")->AsString(), "x");
}

TEST(JSONTable, ReadsItsFileAtRowsPath) {
  // The folder name carries the process id, so parallel runs do not share it.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("jsontable-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "sample.json") << R"({"statement": {"items": [{"NAME": "A"}, {"NAME": "B"}]}})";
  // The relative file name below is resolved against this base folder.
  SetDatabaseBaseDir(dir.string());
  TJSONTable t(nullptr);
  t.SetName("Items");
  t.SetFileName("sample.json");
  // The slash-separated path walks the keys of the document down to the rows' array.
  t.SetRowsPath("/statement/items");
  t.Open();
  EXPECT_EQ(t.RecordCount(), 2);
  t.Close();
  // The table is closed before the path changes, and the error names the path that finds nothing.
  t.SetRowsPath("/statement/nothing");
  EXPECT_NE(Error(t).find("RowsPath '/statement/nothing'"), std::string::npos);
  // This path ends at an object, not at an array.
  t.SetRowsPath("/statement");
  EXPECT_NE(Error(t).find("not an array of rows"), std::string::npos);
  // A missing file is reported under its name.
  t.SetFileName("missing.json");
  EXPECT_NE(Error(t).find("missing.json"), std::string::npos);
  std::filesystem::remove_all(dir);
}

TEST(JSONTable, BadRowsAreNamed) {
  const struct {
    const char* Json;
    const char* Says;
  } cases[] = {
      {"[{\"A\": 1}, ", "no valid JSON"},
      {"{\"A\": 1}", "not an array of rows"},
      {"[{\"A\": 1}, 5]", "row 2: number, not an object"},
      {"[{\"A\": 1}, {\"A\": \"x\"}]", "row 2, field 'A': expects a number"},
      {"[{\"A\": {\"B\": 1}}]", "row 1, field 'A': object"},
      {"[{\"A\": 1, \"a\": 2}]", "differ only in case"},
  };
  // Each case gets a fresh table, and every message starts with the table's name.
  for (const auto& c : cases) {
    TJSONTable t(nullptr);
    t.SetName("Items");
    t.SetJSONText(c.Json);
    const std::string e = Error(t);
    EXPECT_NE(e.find("JSON table 'Items'"), std::string::npos) << e;
    // The JSON is printed with the message if the expected phrase is missing.
    EXPECT_NE(e.find(c.Says), std::string::npos) << c.Json << ": " << e;
  }
}

TEST(JSONTable, RowsHandedToAnotherDataset) {
  // A query whose database does not exist reads the rows it is given instead.
  TQuery q(nullptr);
  q.SetName("Orders");
  // On its own this database cannot be opened, as the last check shows.
  q.SetDatabaseName("/nonexistent/shop.db");
  q.SQL()->SetText("select * from orders");
  TJSONTable rows(nullptr);
  rows.SetJSONText(R"([{"NO": 1}, {"NO": 2}, {"NO": 3}])");
  // The row source is set before Open; the query's fields and rows then come from the JSON table.
  q.SetRowSource(&rows);
  q.Open();
  EXPECT_EQ(q.RecordCount(), 3);
  // Two Next calls reach the third row.
  q.Next();
  q.Next();
  EXPECT_EQ(q.FieldByName("NO")->AsInteger(), 3);
  q.SetRowSource(nullptr);  // closes; its own rows again
  EXPECT_FALSE(q.Active());
  // Without the row source the query tries its own database and fails.
  EXPECT_THROW(q.Open(), EDatabaseError);
}
