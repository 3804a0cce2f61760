// "Page N of M": PAGECOUNT in a page footer prints what typing the count in
// by hand would, on every page, for a short and a long report.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "testfolder.h"
#include "tool_support.h"

namespace fs = std::filesystem;

namespace {

// A table of `rows` codes in a new SQLite file.
void MakeTable(const fs::path& file, int rows) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  std::string sql = "create table items(CODE text); begin;";
  for (int i = 1; i <= rows; ++i) sql += "insert into items values('Item " + std::to_string(i) + "');";
  sql += "commit;";
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

// A list of the codes, and a right-aligned footer of `footer` (an expression).
std::string Template(const fs::path& db, const std::string& footer) {
  return "object Form1: TForm\n"
         "  object Query1: TQuery\n"
         "    DatabaseName = '" + db.string() + "'\n"
         "    SQL.Strings = (\n      'select * from items')\n"
         "  end\n"
         "  object Brevia1: TBrevia\n"
         "    DataSet = Query1\n"
         "    Units = MM\n"
         "    object Detail: TBVBand\n"
         "      BandType = rbDetail\n"
         "      Size.Values = (\n        50.0\n        1900.0)\n"
         "      object Code: TBVDBText\n"
         "        DataSet = Query1\n"
         "        DataField = 'CODE'\n"
         "        Size.Values = (\n          45.0\n          0.0\n          0.0\n          500.0)\n"
         "      end\n"
         "    end\n"
         "    object Footer: TBVBand\n"
         "      BandType = rbPageFooter\n"
         "      Size.Values = (\n        80.0\n        1900.0)\n"
         "      object PageOf: TBVExpr\n"
         "        Alignment = taRightJustify\n"
         "        AutoSize = False\n"
         "        Expression = '" + footer + "'\n"
         "        Size.Values = (\n          45.0\n          1000.0\n          20.0\n          900.0)\n"
         "      end\n"
         "    end\n"
         "  end\n"
         "end\n";
}

// `brevia pages` of the template rendered to a report file.
std::string Listing(const TTestFolder& dir, const std::string& name, const std::string& text) {
  const fs::path dfm = dir.Dir() / (name + ".dfm"), bvp = dir.Dir() / (name + ".bvp");
  std::ofstream(dfm) << text;
  const TToolResult render = RunTool("render " + ShellQuote(dfm.string()) + " -o " + ShellQuote(bvp.string()), true);
  EXPECT_EQ(render.Status, 0) << render.Out;
  return RunTool("pages " + ShellQuote(bvp.string())).Out;
}

}  // namespace

TEST(PageCount, PageNOfMIsRightOnEveryPageAndLaysOutAsTheTypedCount) {
  // 53 rows a page: 3 pages, and 250.
  for (auto [rows, pages] : {std::pair{120, 3}, std::pair{249 * 53 + 10, 250}}) {
    SCOPED_TRACE(std::to_string(pages) + " pages");
    TTestFolder dir;
    const fs::path db = dir.Dir() / "items.db";
    MakeTable(db, rows);
    const std::string counted =
        Listing(dir, "counted", Template(db, "''Page '' + STR(PAGENUMBER) + '' of '' + STR(PAGECOUNT)"));
    const std::string typed = Listing(
        dir, "typed", Template(db, "''Page '' + STR(PAGENUMBER) + '' of " + std::to_string(pages) + "''"));
    ASSERT_EQ(counted.rfind("pages: " + std::to_string(pages) + "\n", 0), 0u) << counted.substr(0, 200);
    EXPECT_EQ(counted, typed);
    // And each page names itself.
    const std::regex footer("\"Page (\\d+) of " + std::to_string(pages) + "\"");
    int seen = 0;
    for (std::sregex_iterator it(counted.begin(), counted.end(), footer), end; it != end; ++it)
      EXPECT_EQ(std::stoi((*it)[1]), ++seen);
    EXPECT_EQ(seen, pages);
  }
}
