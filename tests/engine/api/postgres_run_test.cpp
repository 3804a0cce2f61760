// A run over a PostgreSQL cursor reads its rows as it prints them: nothing
// counts them first (that read every row before page 2), so a server that
// goes away is noticed at the next fetch and ends the run there.
#include <gtest/gtest.h>

#include <memory>

#include <brevia/api/template.h>
#include <brevia/core/brevia.h>
#include <brevia/output/printer.h>
#include <brevia/data/dataset.h>
#include "tests/platform/data/data_test_util.h"

TEST(PostgresRun, ServerStoppedAfterTheFirstPagesEndsTheRunWithinOneFetch) {
  std::unique_ptr<TPgServer> server;
  try {
    server = std::make_unique<TPgServer>();
  } catch (const std::exception& e) {
    GTEST_SKIP() << "no PostgreSQL server: " << e.what();
  }
  TBVTemplate t = TBVTemplate::FromText(PgNumbersTemplate(server->Url(), 200000));
  int pages = 0, rowsAtStop = 0;
  TBVRunOptions options;
  options.OnPage = [&](TBrevia& report) {
    if (++pages != 3) return;
    rowsAtStop = t.DataSets()[0]->RecNo();
    server->Stop();
  };
  EXPECT_THROW(t.Run(options), EDatabaseError);
  ASSERT_GT(rowsAtStop, 0);
  // 8192 rows a fetch, about 50 rows a page: the next fetch is at most a
  // batch's worth of pages away; the whole report would be some 3 700 pages.
  EXPECT_LT(pages, 3 + 8192 / 40) << "rows read before the stop went on printing";
  for (TDataSet* ds : t.DataSets()) EXPECT_FALSE(ds->Active());
}
