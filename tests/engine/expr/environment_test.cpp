// Function environments: defining and removing, lookup order, recursion,
// constants overwritten in place, prepare counting and the stored "DATA" list.

#include <memory>
#include <string>

#include "expr_test_util.h"
#include <brevia/app/application.h>
#include <brevia/streaming/formtext.h>
#include <brevia/sysutils/datetime.h>

namespace {

using EnvironmentTest = ExprTest;

// Names compare without regard to case and are stored upper case, and a second define of a name
// already present keeps the first text: after "total" = 1 and "TOTAL" = 2 there is one entry,
// TOTAL, whose text is still "1".
TEST_F(EnvironmentTest, DefineFunctionKeepsAnExistingText) {
  TBVEvEnvironment env;
  env.DefineFunction("total", "1");
  env.DefineFunction("TOTAL", "2");
  ASSERT_EQ(env.Count(), 1);
  EXPECT_EQ(env[0], "TOTAL");
  EXPECT_EQ(env.Function(0)->ExprText(), "1");
  // Not prepared: nothing was prepared by defining.
  EXPECT_FALSE(env.Function(0)->InnerEvaluator()->Prepared());
  // Only after PrepareAll do the bare and the bracketed name reach the function; "[Total] + 1"
  // traces as 1 + 1 = 2.
  env.PrepareAll();
  ExpectCases({{"total", "INTEGER", "1"}, {"[Total] + 1", "INTEGER", "2"}}, &env);
  env.UnprepareAll();
}

// On an environment already prepared, a define prepares the new function's evaluator at once, so
// no second PrepareAll is needed; UnprepareAll then clears it as it does the others.
TEST_F(EnvironmentTest, DefineFunctionOnAPreparedEnvironmentIsUsableAtOnce) {
  TBVEvEnvironment env;
  env.PrepareAll();
  env.DefineFunction("LATE", "40 + 2");
  EXPECT_TRUE(env.Function(0)->InnerEvaluator()->Prepared());
  ExpectCases({{"LATE", "INTEGER", "42"}}, &env);
  EXPECT_EQ(env.EvaluateFunction("late").IntValue, 42);
  env.UnprepareAll();
  EXPECT_FALSE(env.Function(0)->InnerEvaluator()->Prepared());
}

// Direct self-reference and the cycle A, B, A both end in an error value instead of endless
// descent, and no function is left Busy afterwards, so a failed call does not block later ones.
TEST_F(EnvironmentTest, RecursionGivesAnErrorValue) {
  TBVEvEnvironment env;
  env.DefineFunction("SELF", "SELF + 1");
  env.DefineFunction("A", "B + 1");
  env.DefineFunction("B", "A * 2");
  // IF evaluates every argument, so the recursive C inside it becomes an error value, but IF
  // returns the 1 it picks.
  env.DefineFunction("C", "IF(TRUE, 1, C)");
  env.PrepareAll();
  ExpectCases(
      {
          {"SELF", "ERROR", "Recursive calls not allowed"},
          {"A", "ERROR", "Recursive calls not allowed"},
          {"B", "ERROR", "Recursive calls not allowed"},
          // The recursive branch is evaluated too, as an error value that IF does not pick.
          {"C", "INTEGER", "1"},
      },
      &env);
  for (int i = 0; i < env.Count(); ++i) EXPECT_FALSE(env.Function(i)->Busy());
  env.UnprepareAll();
}

// Library names come before local ones (SUM answers the library's 0, never 'never'), local before
// global (AppName gives 'local'), and globals not shadowed, such as AppStartDate, are still
// reached.
TEST_F(EnvironmentTest, LookupOrderIsLibraryFieldsLocalGlobal) {
  TBVEvEnvironment env;
  env.DefineFunction("AppName", "'local'");
  env.DefineFunction("SUM", "'never'");
  env.PrepareAll();
  ExpectCases(
      {
          {"AppName", "STRING", "local"},
          {"[APPNAME]", "STRING", "local"},
          {"SUM", "INTEGER", "0"},
          {"AppStartDate = AppStartDate", "BOOLEAN", "True"},
          {"Missing", "ERROR", "Unknown function : MISSING"},
      },
      &env);
  env.UnprepareAll();
  // Without a local environment, AppName falls through to the global definition, the application
  // title.
  ExpectCases({{"AppName", "STRING", Application->Title()}});
}

// The global environment is shared by every test, so this one only reads it; the start time is
// fixed once and comes back unchanged on a later evaluation.
TEST_F(EnvironmentTest, GlobalDefinesHoldStartTimeDateAndName) {
  TBVEvEnvironment& g = GlobalDefines();
  ASSERT_GE(g.IndexOfFunction("AppStartTime"), 0);
  ASSERT_GE(g.IndexOfFunction("AppStartDate"), 0);
  ASSERT_GE(g.IndexOfFunction("AppName"), 0);
  TBVEvTextResult time1 = EvaluateToText("AppStartTime");
  TBVEvTextResult date1 = EvaluateToText("AppStartDate");
  EXPECT_EQ(time1.Kind, "STRING");
  EXPECT_FALSE(time1.Text.empty());
  EXPECT_EQ(date1.Text, DateToStr(Date()));
  // Fixed at start: the same for every later run.
  EXPECT_EQ(EvaluateToText("AppStartTime").Text, time1.Text);
  // The literal keeps its quotes off: the text is the title itself.
  EXPECT_EQ(g.Function(g.IndexOfFunction("AppName"))->ExprText(), "'" + Application->Title() + "'");
}

// ConstantElement returns the root element of a prepared function's tree: a constant for an
// integer literal, a string element for a quoted one, an operator for an expression, and nullptr
// for unknown names or once unprepared.
TEST_F(EnvironmentTest, ConstantsAreOverwrittenInPlace) {
  TBVEvEnvironment env;
  env.DefineFunction("PAGENUMBER", "0");
  env.DefineFunction("REPORTTITLE", "''");
  env.DefineFunction("SUMMED", "1 + 1");
  env.PrepareAll();
  TBVEvElement* page = env.ConstantElement("PageNumber");
  TBVEvElement* title = env.ConstantElement("REPORTTITLE");
  TBVEvElement* summed = env.ConstantElement("SUMMED");
  ASSERT_TRUE(dynamic_cast<TBVEvElementConstant*>(page));
  ASSERT_TRUE(dynamic_cast<TBVEvElementString*>(title));
  ASSERT_TRUE(dynamic_cast<TBVEvElementOperator*>(summed));
  EXPECT_EQ(env.ConstantElement("NOPE"), nullptr);

  TBVEvaluator e;
  e.SetLocalEnvironment(&env);
  e.PrepareExpr("'Page ' + STR(PAGENUMBER) + ' of ' + REPORTTITLE");
  // Assign writes into that element, so an evaluator prepared on it sees the new value without
  // preparing again: PAGENUMBER 1 and REPORTTITLE Sales give "Page 1 of Sales".
  TBVEvEnvironment::AssignInteger(page, 1);
  TBVEvEnvironment::AssignString(title, "Sales");
  EXPECT_EQ(e.Evaluate().StringValue, "Page 1 of Sales");
  TBVEvEnvironment::AssignInteger(page, 2);
  EXPECT_EQ(e.Evaluate().StringValue, "Page 2 of Sales");

  // The assignments leave other classes alone.
  TBVEvEnvironment::AssignInteger(summed, 5);
  // Like the AssignInteger on the operator above, these mismatches and the null element change
  // nothing: SUMMED is still 2 and the text still "Page 2 of Sales".
  TBVEvEnvironment::AssignString(page, "x");
  TBVEvEnvironment::AssignConstant(title, TBVEvValue::Integer(3));
  TBVEvEnvironment::AssignInteger(nullptr, 1);
  EXPECT_EQ(env.EvaluateFunction("SUMMED").IntValue, 2);
  EXPECT_EQ(e.Evaluate().StringValue, "Page 2 of Sales");
  TBVEvEnvironment::AssignConstant(title, TBVEvValue::String("Stock"));
  // AssignConstant on a constant element takes a value of another kind: the float 2.5 replaces the
  // integer, and STR shows "2.5".
  TBVEvEnvironment::AssignConstant(page, TBVEvValue::Float(2.5));
  EXPECT_EQ(e.Evaluate().StringValue, "Page 2.5 of Stock");
  e.UnprepareExpr();
  env.UnprepareAll();
  EXPECT_EQ(env.ConstantElement("PAGENUMBER"), nullptr);
}

// Each PrepareAll adds one to the depth and each UnprepareAll takes one off; the functions stay
// prepared until the depth is back at 0, and while prepared the environment also holds the global
// one prepared.
TEST_F(EnvironmentTest, PrepareCountingIsBalanced) {
  TBVEvEnvironment& g = GlobalDefines();
  const int globalDepth = g.PrepareDepth();
  TBVEvEnvironment env;
  env.DefineFunction("F", "AppName");
  env.PrepareAll();
  env.PrepareAll();
  EXPECT_EQ(env.PrepareDepth(), 2);
  env.UnprepareAll();
  EXPECT_TRUE(env.IsPrepared());
  EXPECT_TRUE(env.Function(0)->InnerEvaluator()->Prepared());
  // The environment holds the global one prepared for its global names.
  EXPECT_GT(g.PrepareDepth(), globalDepth);
  EXPECT_EQ(env.EvaluateFunction("F").StringValue, Application->Title());
  env.UnprepareAll();
  EXPECT_FALSE(env.IsPrepared());
  EXPECT_FALSE(env.Function(0)->InnerEvaluator()->Prepared());
  // Below zero nothing happens, so the depths return exactly to where they started.
  env.UnprepareAll();  // unpaired: no effect
  EXPECT_EQ(env.PrepareDepth(), 0);
  EXPECT_EQ(g.PrepareDepth(), globalDepth);

  {
    // Preparing an evaluator alone raises the global depth by one, and its destructor gives that
    // back.
    TBVEvaluator e;
    e.PrepareExpr("1");
    EXPECT_EQ(g.PrepareDepth(), globalDepth + 1);
  }  // the destructor unprepares
  EXPECT_EQ(g.PrepareDepth(), globalDepth);

  // A function of an unprepared environment cannot be evaluated.
  EXPECT_THROW(env.EvaluateFunction("F"), EBVEvalError);
  // The failed evaluation leaves F not Busy, so it can run again once prepared.
  EXPECT_FALSE(env.Function(0)->Busy());
}

// MakeElement on an unknown name yields an error element whose message keeps the name as written,
// while EvaluateFunction on an unknown name gives an error kind with empty text.
TEST_F(EnvironmentTest, MissingNamesAndRemoval) {
  TBVEvEnvironment env;
  std::unique_ptr<TBVEvElement> e = env.MakeElement("lower Case");
  auto* err = dynamic_cast<TBVEvElementError*>(e.get());
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Message(), "Unknown function : lower Case");
  TBVEvValue v = env.EvaluateFunction("NONE");
  EXPECT_EQ(v.Kind, evkError);
  EXPECT_EQ(v.StringValue, "");

  env.DefineFunction("GONE", "7");
  env.PrepareAll();
  TBVEvaluator user;
  user.SetLocalEnvironment(&env);
  user.PrepareExpr("GONE + 1");
  EXPECT_EQ(user.Evaluate().IntValue, 8);
  // Removal matches without regard to case; removing a name no longer present does nothing.
  env.RemoveFunction("gone");
  EXPECT_EQ(env.Count(), 0);
  env.RemoveFunction("gone");  // nothing left to remove
  // An expression prepared before the removal no longer reaches the freed function.
  TBVEvValue after = user.Evaluate();
  // The evaluator prepared earlier now reports the name as unknown rather than reaching the
  // removed function.
  EXPECT_EQ(after.Kind, evkError);
  EXPECT_EQ(after.StringValue, "Unknown function : GONE");
  user.UnprepareExpr();
  env.UnprepareAll();
}

// A component that publishes an environment, as the report object does.
class TEnvHolder : public TComponent {
  BV_DECLARE_CLASS(TEnvHolder)
 public:
  explicit TEnvHolder(TComponent* owner) : TComponent(owner) {}
  // The holder owns the environment; callers get a pointer that lives as long as the holder.
  TBVEvEnvironment* Functions() const { return fFunctions.get(); }

 private:
  std::unique_ptr<TBVEvEnvironment> fFunctions = std::make_unique<TBVEvEnvironment>();
};
BV_IMPLEMENT_COMPONENT(TEnvHolder, TComponent)

void RegisterEnvHolder() {
  // The flag keeps registration to one time although several tests call this.
  static bool done = false;
  if (done) return;
  done = true;
  // Registering Functions as an object property lets the reader route "Functions.Strings" and
  // "Functions.DATA" to the holder's environment.
  TEnvHolder::StaticClassInfo().Object("Functions", &TEnvHolder::Functions);
  RegisterClass(TEnvHolder::StaticClassInfo());
}

TEST_F(EnvironmentTest, StoredAsStringsAndData) {
  RegisterEnvHolder();
  const char* stored =
      "object Brevia1: TEnvHolder\n"
      "  Functions.Strings = (\n"
      "    'PAGENUMBER'\n"
      "    'COLUMNNUMBER'\n"
      "    'REPORTTITLE')\n"
      "  Functions.DATA = (\n"
      "    '0'\n"
      "    '0'\n"
      "    #39#39)\n"
      "end\n";
  // Reading replaces what the list held.
  TEnvHolder holder(nullptr);
  // This entry is gone after reading: the count below is 3, not 4.
  holder.Functions()->DefineFunction("OLD", "1");
  ReadComponentText(stored, "stored.dfm", &holder);
  TBVEvEnvironment* env = holder.Functions();
  ASSERT_EQ(env->Count(), 3);
  EXPECT_EQ((*env)[0], "PAGENUMBER");
  EXPECT_EQ((*env)[2], "REPORTTITLE");
  EXPECT_EQ(env->Function(0)->ExprText(), "0");
  EXPECT_EQ(env->Function(2)->ExprText(), "''");
  env->PrepareAll();
  ExpectCases({{"REPORTTITLE", "STRING", ""}, {"PAGENUMBER + COLUMNNUMBER", "INTEGER", "0"}}, env);
  env->UnprepareAll();

  // Written and read again, names and texts come back in order.
  std::string text = WriteComponentText(holder);
  EXPECT_NE(text.find("Functions.Strings = ("), std::string::npos) << text;
  // Strings is written before DATA, names first, texts at the same index after.
  EXPECT_LT(text.find("Functions.Strings"), text.find("Functions.DATA")) << text;
  TEnvHolder back(nullptr);
  ReadComponentText(text, "written.dfm", &back);
  ASSERT_EQ(back.Functions()->Count(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ((*back.Functions())[i], (*env)[i]);
    EXPECT_EQ(back.Functions()->Function(i)->ExprText(), env->Function(i)->ExprText());
  }

  // An empty list still writes "DATA".
  TEnvHolder empty(nullptr);
  // Even with no functions the DATA property is written.
  EXPECT_NE(WriteComponentText(empty).find("Functions.DATA"), std::string::npos);
}

TEST_F(EnvironmentTest, StoredListsOfUnequalLengthAreTolerated) {
  RegisterEnvHolder();
  TEnvHolder holder(nullptr);
  ReadComponentText(
      "object H: TEnvHolder\n"
      "  Functions.Strings = ('A' 'B' 'C')\n"
      "  Functions.DATA = ('1' '2')\n"
      "end\n",
      "short.dfm", &holder);
  TBVEvEnvironment* env = holder.Functions();
  // Three names and two texts: the third name has a slot but no function, so it evaluates as
  // unknown and has no constant element.
  ASSERT_EQ(env->Count(), 3);
  EXPECT_EQ(env->Function(2), nullptr);
  env->PrepareAll();
  ExpectCases({{"A + B", "INTEGER", "3"}, {"C", "ERROR", "Unknown function : C"}}, env);
  EXPECT_EQ(env->ConstantElement("C"), nullptr);
  EXPECT_EQ(env->EvaluateFunction("C").Kind, evkError);
  // Defining the name later gives it its function.
  env->DefineFunction("C", "3");
  // Defining C fills the empty slot in place, so the DATA written below lists '3' third, after '1'
  // and '2'.
  ExpectCases({{"C", "INTEGER", "3"}}, env);
  env->UnprepareAll();
  // Written back, the names keep their places.
  std::string text = WriteComponentText(holder);
  EXPECT_NE(text.find("Functions.DATA = (\n    '1'\n    '2'\n    '3')"), std::string::npos) << text;

  TEnvHolder longer(nullptr);
  ReadComponentText(
      "object H: TEnvHolder\n"
      "  Functions.Strings = ('A')\n"
      "  Functions.DATA = ('1' '2' '3')\n"
      "end\n",
      "long.dfm", &longer);
  // Texts beyond the last name are dropped: one name keeps one function, with the first text.
  ASSERT_EQ(longer.Functions()->Count(), 1);
  EXPECT_EQ(longer.Functions()->Function(0)->ExprText(), "1");
}

}  // namespace
