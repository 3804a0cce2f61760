// A dataset over the application's own rows, written against the public
// header alone: it fills a row writer a cell a column, and a source that
// fails leaves the dataset closed, ready to open again.

#include <gtest/gtest.h>

#include <stdexcept>

#include <brevia/data/dataset.h>

namespace {

// Rows k = 1..Rows, name "row k"; FailAt makes fetching that row throw, and
// FailClose makes closing throw too.
class TCountSource : public TDataSet {
 public:
  TCountSource() : TDataSet(nullptr) {}
  ~TCountSource() override {
    FailClose = false;
    Close();
  }
  int Rows = 3;
  int FailAt = 0;
  bool FailClose = false;
  int Opens = 0, Closes = 0;

 protected:
  void InternalOpen(std::vector<TFieldDef>& defs) override {
    ++Opens;
    fNext = 1;
    defs = {{"k", ftInteger, 0}, {"name", ftString, 20}};
  }
  bool InternalFetch(TRowWriter& row) override {
    if (fNext > Rows) return false;
    if (fNext == FailAt) throw std::runtime_error("row " + std::to_string(fNext) + " is gone");
    row.AddInteger(fNext);
    row.AddText("row " + std::to_string(fNext));
    ++fNext;
    return true;
  }
  void InternalClose() override {
    ++Closes;
    if (FailClose) throw std::runtime_error("close failed");
  }

 private:
  int fNext = 1;
};

std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(OwnSource, RowsComeThroughTheRowWriter) {
  TCountSource ds;
  ds.Open();
  std::vector<std::string> seen;
  for (; !ds.Eof(); ds.Next())
    seen.push_back(std::to_string(ds.FieldByName("k")->AsInteger()) + "=" + ds.FieldByName("name")->AsString());
  EXPECT_EQ(seen, (std::vector<std::string>{"1=row 1", "2=row 2", "3=row 3"}));
}

TEST(OwnSource, AFailureLeavesItClosedAndTheFirstErrorGoesOn) {
  struct TCase {
    const char* Name;
    int FailAt;
    bool FailClose;
    int NextsBeforeFailure;
  };
  for (const TCase& c : {TCase{"first row, while opening", 1, false, 0},
                         TCase{"first row, the close failing too", 1, true, 0},
                         TCase{"a later row, while walking", 3, false, 2},
                         TCase{"a later row, the close failing too", 3, true, 2}}) {
    SCOPED_TRACE(c.Name);
    TCountSource ds;
    ds.FailAt = c.FailAt;
    ds.FailClose = c.FailClose;
    EXPECT_EQ(Message([&] {
                ds.Open();
                for (int i = 0; i < c.NextsBeforeFailure; ++i) ds.Next();
              }),
              "row " + std::to_string(c.FailAt) + " is gone");
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(ds.Closes, 1);
    // Nothing is left half open: the next open starts afresh.
    ds.FailAt = 0;
    ds.FailClose = false;
    ds.Open();
    EXPECT_TRUE(ds.Active());
    EXPECT_EQ(ds.Opens, 2);
    EXPECT_EQ(ds.FieldByName("k")->AsInteger(), 1);
  }
}

}  // namespace
