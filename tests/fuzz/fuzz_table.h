#pragma once
// The table readers: the input written as table T in a scratch folder and
// walked through a query, every field of every row read as text.
#include <stdexcept>

#include <brevia/data/dataset.h>
#include <brevia/data/query.h>
#include "tests/fuzz/fuzz_support.h"

inline void FuzzWalkTable() {
  try {
    TQuery q(nullptr);
    q.SetDatabaseName(FuzzScratch().string());
    q.SQL()->SetText("select * from T");
    q.Open();
    for (int rows = 0; !q.Eof() && rows < 10000; ++rows) {
      for (int i = 0; i < q.FieldCount(); ++i) {
        TField* f = q.Fields().Fields(i);
        f->AsString();
        f->DisplayText();
      }
      q.Next();
    }
    q.Close();
  } catch (const std::exception&) {
  }
}
