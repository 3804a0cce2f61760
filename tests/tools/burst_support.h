#pragma once
// A shop database of customers and orders for the burst tests, and reading
// back what a burst wrote: its manifests and its statements.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fixtures.h"
#include "tool_support.h"

// Customer c has 1 + (c * 7) % 110 orders: one to three pages of a statement.
inline int OrderCount(int customer) { return 1 + (customer * 7) % 110; }
inline int OrderCents(int customer, int k) { return (customer * 3701 + k * 1301) % 100000 + 5; }

// statement.dfm and its shop.db of `customers` customers in `dir`; returns the template's path.
inline std::string MakeShop(const std::filesystem::path& dir, int customers) {
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(FixturePath("burst/statement.dfm"), dir / "statement.dfm",
                             std::filesystem::copy_options::overwrite_existing);
  const std::string db = (dir / "shop.db").string();
  std::filesystem::remove(db);
  sqlite3* h = nullptr;
  EXPECT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  std::string sql =
      "create table customers (ID integer primary key, NAME text);"
      "create table orders (ORDER_NO integer primary key, CUSTOMER integer, AMOUNT real);"
      "create index orders_customer on orders (CUSTOMER);"
      "begin;";
  int order = 1000;
  for (int c = 1; c <= customers; ++c) {
    sql += "insert into customers values (" + std::to_string(c) + ", 'Customer " + std::to_string(c) + " Ltd');";
    for (int k = 0; k < OrderCount(c); ++k)
      sql += "insert into orders values (" + std::to_string(order++) + ", " + std::to_string(c) + ", " +
             std::to_string(OrderCents(c, k)) + " / 100.0);";
  }
  sql += "commit;";
  char* err = nullptr;
  EXPECT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  sqlite3_free(err);
  sqlite3_close(h);
  return (dir / "statement.dfm").string();
}

// The lines of a manifest, parsed; a line that is no JSON fails the test.
inline std::vector<nlohmann::json> ReadManifest(const std::filesystem::path& path) {
  std::vector<nlohmann::json> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << path << ": " << line;
    out.push_back(j);
  }
  return out;
}

// Whole lines of a manifest being written, for polling.
inline size_t ManifestLines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return static_cast<size_t>(std::count(all.begin(), all.end(), '\n'));
}

// The text of a PDF, pages separated by form feeds.
inline std::string PdfText(const std::string& pdf) {
  return RunShell("pdftotext -layout " + ShellQuote(pdf) + " - 2>&1").Out;
}

// Customer c's name, total as the statement prints it, and number of
// orders, from the database itself.
struct TShopCustomer {
  std::string Name, Total;
  int Orders = 0;
};
inline std::map<int, TShopCustomer> ShopCustomers(const std::filesystem::path& db) {
  std::map<int, TShopCustomer> out;
  sqlite3* h = nullptr;
  EXPECT_EQ(sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(h,
                               "select c.ID, c.NAME, printf('%.2f', sum(o.AMOUNT)), count(*) from customers c "
                               "join orders o on o.CUSTOMER = c.ID group by c.ID",
                               -1, &st, nullptr),
            SQLITE_OK);
  while (sqlite3_step(st) == SQLITE_ROW)
    out[sqlite3_column_int(st, 0)] = {reinterpret_cast<const char*>(sqlite3_column_text(st, 1)),
                                      reinterpret_cast<const char*>(sqlite3_column_text(st, 2)),
                                      sqlite3_column_int(st, 3)};
  sqlite3_finalize(st);
  sqlite3_close(h);
  return out;
}
