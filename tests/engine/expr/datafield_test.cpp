// Field references: resolution against the dataset list, the kind each field
// class reads as, the current record, re-opened datasets and aggregation
// over records. Real queries over CSV tables in a temporary folder.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "expr_test_util.h"
#include <brevia/data/query.h>

namespace {

class DataFieldTest : public ExprTest {
 protected:
  void SetUp() override {
    std::string t = (std::filesystem::temp_directory_path() / "brevia-expr-XXXXXX").string();
    ASSERT_NE(::mkdtemp(t.data()), nullptr);
    fDir = t;
    Write("t.csv",
          "ID:integer,NAME,PRICE:float,OK:boolean,DAY:date,MEMO:memo,NOTE,ORDER-NO,BIG:integer\n"
          "1,apple,1.5,true,2024-01-31,long text,n1,A-1,1\n"
          "2,Birne,2.25,false,2024-02-29,x,n2,A-2,3000000000\n"
          "3,cherry,,true,2024-03-01,y,n3,A-3,2\n");
    Write("u.csv", "NAME,EXTRA:integer\nsecond,7\n");
    fQ1 = Query("Q1", "select * from t order by ID");
    fQ2 = Query("Q2", "select * from u");
    fList = {fQ1.get(), fQ2.get()};
  }
  void TearDown() override {
    fQ1.reset();
    fQ2.reset();
    std::error_code ec;
    std::filesystem::remove_all(fDir, ec);
  }
  void Write(const std::string& name, const std::string& text) { std::ofstream(fDir + "/" + name) << text; }
  std::unique_ptr<TQuery> Query(const std::string& name, const std::string& sql) {
    auto q = std::make_unique<TQuery>(nullptr);
    q->SetName(name);
    q->SetDatabaseName(fDir);
    q->SQL()->SetText(sql);
    q->Open();
    return q;
  }
  std::string Eval(TBVEvaluator& e) {
    TBVEvValue v = e.Evaluate();
    return std::string(EvKindName(v.Kind)) + " " + EvValueToText(v);
  }

  std::string fDir;
  std::unique_ptr<TQuery> fQ1, fQ2;
  TBVDataSetList fList;
};

TEST_F(DataFieldTest, FieldClassesReadAsTheirKinds) {
  ExpectCases(
      {
          {"ID", "INTEGER", "1"},
          {"NAME", "STRING", "apple"},
          {"PRICE", "FLOAT", "1.5"},
          {"OK", "BOOLEAN", "True"},
          {"DAY", "STRING", "1/31/2024"},
          {"MEMO", "ERROR", "Field MEMO is of unknown type"},
          {"ID * 2 + PRICE", "FLOAT", "3.5"},
          {"name + '!'", "STRING", "apple!"},
      },
      nullptr, &fList);
}

TEST_F(DataFieldTest, NamesResolveByDatasetAndListOrder) {
  ExpectCases(
      {
          {"[Q1.NAME]", "STRING", "apple"},
          {"Q1.NAME", "STRING", "apple"},
          {"q2.name", "STRING", "second"},
          {"[Q2.NAME] + [Q1.NAME]", "STRING", "secondapple"},
          {"EXTRA", "INTEGER", "7"},
          // The first dataset in list order that has the field supplies it.
          {"NAME", "STRING", "apple"},
          // A table part matching no dataset goes to the environments whole.
          {"NOPE.NAME", "ERROR", "Unknown function : NOPE.NAME"},
          {"[Q2.ID]", "ERROR", "Unknown function : Q2.ID"},
          // A field named NOTE must be bracketed: bare, it is NOT E.
          {"[NOTE]", "STRING", "n1"},
          {"NOTE", "ERROR", "Invalid use of NOT"},
          {"[ORDER-NO]", "STRING", "A-1"},
          {"10 - [ORDER-NO]", "ERROR", "Cannot subtract string expressions"},
          {"COPY([ORDER-NO], 1, 1)", "STRING", "A"},
      },
      nullptr, &fList);
  // Without a list no name is a field.
  ExpectCases({{"NAME", "ERROR", "Unknown function : NAME"}});
}

TEST_F(DataFieldTest, EvaluationReadsTheCurrentRecord) {
  TBVEvaluator e;
  e.SetDataSetList(&fList);
  e.PrepareExpr("STR(ID) + ':' + NAME");
  EXPECT_EQ(Eval(e), "STRING 1:apple");
  fQ1->Next();
  EXPECT_EQ(Eval(e), "STRING 2:Birne");
  // Default fields are made anew when the dataset opens again.
  fQ1->Close();
  EXPECT_THROW(e.Evaluate(), std::exception);
  fQ1->Open();
  EXPECT_EQ(Eval(e), "STRING 1:apple");
  fQ1->Next();
  fQ1->Next();
  EXPECT_EQ(Eval(e), "STRING 3:cherry");
  // A null reads as the accessor gives it.
  e.PrepareExpr("PRICE");
  EXPECT_EQ(Eval(e), "FLOAT 0");
}

TEST_F(DataFieldTest, IntegerFieldBeyond32BitsIsAnErrorNotAWrappedNumber) {
  TBVEvaluator e;
  e.SetDataSetList(&fList);
  e.PrepareExpr("BIG");
  EXPECT_EQ(Eval(e), "INTEGER 1");
  fQ1->Next();
  EXPECT_EQ(Eval(e), "ERROR Field BIG holds 3000000000, outside the integer range");
}

TEST_F(DataFieldTest, AggregatesOverRecords) {
  struct {
    const char* text;
    const char* result;
  } cases[] = {
      {"SUM(ID)", "INTEGER 6"},     {"AVERAGE(ID)", "FLOAT 2"},   {"MAX(ID)", "INTEGER 3"},
      {"MIN(ID)", "INTEGER 1"},     {"COUNT", "INTEGER 3"},       {"SUM(NAME)", "ERROR Wrong arguments for SUM"},
      {"MAX(NAME)", "STRING cherry"}, {"MIN(NAME)", "STRING Birne"}, {"MIN(OK)", "BOOLEAN False"},
      {"MAX(OK)", "BOOLEAN True"},  {"SUM(PRICE)", "FLOAT 3.75"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TBVEvaluator e;
    e.SetDataSetList(&fList);
    e.PrepareExpr(c.text);
    e.ResetAggregates();
    for (fQ1->First(); !fQ1->Eof(); fQ1->Next()) e.RunAggregation();
    EXPECT_EQ(Eval(e), c.result);
    e.ResetAggregates();
    if (std::string(c.text) == "SUM(ID)") {
      EXPECT_EQ(Eval(e), "INTEGER 0");
    }
  }
}

TEST_F(DataFieldTest, EnvironmentFunctionsSeeTheEnvironmentsDatasets) {
  TBVEvEnvironment env;
  env.SetDataSetList(&fList);
  env.DefineFunction("LABEL", "UPPER(NAME)");
  env.PrepareAll();
  TBVEvaluator e;
  e.SetLocalEnvironment(&env);
  e.PrepareExpr("LABEL + '/' + STR(ID)");  // ID is no field of this evaluator
  EXPECT_EQ(Eval(e), "ERROR Conversion error");
  e.PrepareExpr("LABEL");
  EXPECT_EQ(Eval(e), "STRING APPLE");
  fQ1->Next();
  EXPECT_EQ(Eval(e), "STRING BIRNE");
  e.UnprepareExpr();
  env.UnprepareAll();
}

}  // namespace
