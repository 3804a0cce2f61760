// The built-in function library: registry, each function's results and
// errors, and the aggregates' state across accumulation passes.

#include <regex>
#include <string>
#include <vector>

#include "expr_test_util.h"
#include <brevia/expr/functions.h>
#include <brevia/sysutils/datetime.h>

namespace {

using FunctionsTest = ExprTest;

// The first 21 registry entries must appear in this order with exactly these names, summary
// strings and argument spec strings, and all must share the first entry's Supplier.
TEST_F(FunctionsTest, RegistryKeepsOrderSummariesAndSpecs) {
  struct {
    const char* name;
    const char* summary;
    const char* argSpec;
  } expected[] = {
      {"IF", "IF(<Exp>, <X>, <Y>)|Returns <X> or <Y> depending on the boolean expression <Exp>", "5BVV"},
      {"STR", "STR(<X>)|Convert a numeric <X> to a string", "7N"},
      {"UPPER", "UPPER(<X>)|Converts a string to upper case letters", "7S"},
      {"LOWER", "LOWER(<X>)|Converts a string to lower case letters", "7S"},
      {"PRETTY", "PRETTY(<X>)|Makes the first character upper case and the rest lower case", "7S"},
      {"TIME", "TIME|Return current time as a string", "1"},
      {"DATE", "DATE|Return current date as a string", "1"},
      {"COPY", "COPY(<X>, <St>,<Len>)|Returns a substring of string X", "7SNN"},
      {"SUM", "SUM(<X>)|Sums the numeric <X>", "3N"},
      {"COUNT", "COUNT|Increments for each iteration", "3"},
      {"MAX", "MAX(<X>)|Returns the highest <X>", "3V"},
      {"MIN", "MIN(<X>)|Returns the lowest <X>", "3V"},
      {"AVERAGE", "AVERAGE(<X>)|Returns the average of numeric <X>", "3N"},
      {"TRUE", "TRUE|boolean value", "5"},
      {"FALSE", "FALSE|boolean value", "5"},
      {"INT", "INT(<X>)|Returns the integer part of <X>", "2N"},
      {"FRAC", "FRAC(<X>)|Returns the fractional part of <X>", "2N"},
      {"SQRT", "SQRT(<X>)|Returns square root of <X>", "2N"},
      {"DIV", "DIV(<X>, <Y>) | Integer division of <X> by <Y>", "2NN"},
      {"TYPEOF", "TYPEOF(<Exp>)|Returns the data type of <Exp>", "6N"},
      {"FORMATNUMERIC", "FORMATNUMERIC(<F>,<N>)|Formats numeric <N> using the mask in <F>", "7SN"},
  };
  TBVFunctionLibrary& lib = BuiltinFunctions();
  // Only a lower bound on the count is checked, so entries added with RegisterFunction, as in the
  // test below, do not break it.
  ASSERT_GE(lib.Count(), 21);
  for (int i = 0; i < 21; ++i) {
    const TBVLibraryEntry* e = lib.EntryAt(i);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->FuncName, expected[i].name);
    EXPECT_EQ(e->Summary, expected[i].summary);
    EXPECT_EQ(e->ArgSpec, expected[i].argSpec);
    EXPECT_EQ(e->Supplier, lib.EntryAt(0)->Supplier);
  }
  // An index equal to Count or below zero gives nullptr rather than an exception.
  EXPECT_EQ(lib.EntryAt(lib.Count()), nullptr);
  EXPECT_EQ(lib.EntryAt(-1), nullptr);
}

// Lookup ignores letter case: "sum" and "SUM" both give a TBVEvSumFunction, and each call returns
// a new element. An unknown name gives a TBVEvElementError whose message keeps the name as spelled
// here, "Nope".
TEST_F(FunctionsTest, CreateFunctionMakesFreshElementsOrAnError) {
  TBVFunctionLibrary& lib = BuiltinFunctions();
  auto a = lib.CreateFunction("sum");
  auto b = lib.CreateFunction("SUM");
  ASSERT_TRUE(dynamic_cast<TBVEvSumFunction*>(a.get()));
  EXPECT_NE(a.get(), b.get());
  // IsAggregate tells SUM apart from plain functions such as IF.
  EXPECT_TRUE(a->IsAggregate());
  EXPECT_FALSE(lib.CreateFunction("IF")->IsAggregate());
  auto err = lib.CreateFunction("Nope");
  auto* e = dynamic_cast<TBVEvElementError*>(err.get());
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message(), "Unknown function : Nope");
}

TEST_F(FunctionsTest, RegisteredFunctionsAreCallableAndTheFirstOfANameWins) {
  // Two registrations share one name. Calling it in lower case yields TRUE, the first
  // registration's element, so the later duplicate is not used.
  RegisterFunction(CreateElementOf<TBVEvTrue>, "TESTFIRSTWINS", "TESTFIRSTWINS|test", "5", "tests");
  RegisterFunction(CreateElementOf<TBVEvFalse>, "TESTFIRSTWINS", "TESTFIRSTWINS|test", "5", "tests");
  ExpectCases({{"testfirstwins", "BOOLEAN", "True"}});
}

// Each row checks a built-in function's result or error text. IF needs a boolean test and exactly
// three arguments, returns the chosen branch with its own kind, and passes an error in that branch
// through; TYPEOF instead reports ERROR as a kind name. STR rejects strings, errors and a missing
// argument alike with Conversion error. UPPER reports Missing argument both for no argument and
// for two.
TEST_F(FunctionsTest, ResultsAndErrors) {
  // INT truncates toward zero (-2.7 gives -2), and FRAC keeps the sign (-2.75 gives -0.75, always
  // FLOAT); results beyond 32 bits are errors. DIV truncates too (-7 / 2 gives -3), and DIV(1,
  // 0.4) reports Division by Zero, so a float divisor becomes an integer before the zero check.
  // COPY counts from 1: a start below 1 acts as 1, a start past the end or a negative length gives
  // an empty string, and a length past the end is cut.
  ExpectCases({
      {"TRUE", "BOOLEAN", "True"},
      {"FALSE()", "BOOLEAN", "False"},
      {"TRUE(1)", "ERROR", "Too many arguments"},
      {"COUNT(1)", "ERROR", "COUNT - Too many arguments"},
      {"IF(1 = 1, 'a', 2)", "STRING", "a"},
      {"IF(1 = 2, 'a', 2)", "INTEGER", "2"},
      {"IF(TRUE, 1 / 0, 2)", "ERROR", "Cannot divide by 0"},
      {"IF(1, 'a', 'b')", "ERROR", "Wrong arguments for IF"},
      {"IF(1 = 1, 'a')", "ERROR", "Wrong arguments for IF"},
      {"TYPEOF(1.5)", "STRING", "FLOAT"},
      {"TYPEOF(1)", "STRING", "INTEGER"},
      {"TYPEOF('x')", "STRING", "STRING"},
      {"TYPEOF(TRUE)", "STRING", "BOOLEAN"},
      {"TYPEOF('x' - 'y')", "STRING", "ERROR"},
      {"TYPEOF(1, 2)", "ERROR", "Wrong arguments for TypeOf"},
      {"INT(-2.7)", "INTEGER", "-2"},
      {"INT(7)", "INTEGER", "7"},
      {"INT('7')", "ERROR", "Wrong arguments for INT"},
      {"INT(1E10)", "ERROR", "Integer overflow in INT"},
      {"FRAC(-2.75)", "FLOAT", "-0.75"},
      {"FRAC(3)", "FLOAT", "0"},
      {"TYPEOF(FRAC(3))", "STRING", "FLOAT"},
      {"FRAC('a')", "ERROR", "Wrong arguments for FRAC"},
      {"SQRT(16)", "FLOAT", "4"},
      {"SQRT(2.25)", "FLOAT", "1.5"},
      {"SQRT(-1)", "ERROR", "Invalid argument to SQRT function"},
      {"SQRT('a')", "ERROR", "Invalid argument to SQRT function"},
      {"DIV(7, 2)", "INTEGER", "3"},
      {"DIV(-7, 2)", "INTEGER", "-3"},
      {"DIV(7.5, 2)", "INTEGER", "4"},
      {"DIV(6.5, 2)", "INTEGER", "3"},
      {"DIV(1, 0.4)", "ERROR", "Division by Zero"},
      {"DIV(1, 0)", "ERROR", "Division by Zero"},
      {"DIV(1)", "ERROR", "Wrong arguments for DIV"},
      {"DIV(-2147483647 - 1,-1)", "ERROR", "Integer overflow in DIV"},
      {"DIV(1E10, 2)", "ERROR", "Integer overflow in DIV"},
      {"STR(12)", "STRING", "12"},
      {"STR(-1.25)", "STRING", "-1.25"},
      {"STR(TRUE)", "STRING", "True"},
      {"STR('a')", "ERROR", "Conversion error"},
      {"STR(1 / 0)", "ERROR", "Conversion error"},
      {"STR()", "ERROR", "Conversion error"},
      {"UPPER('abc')", "STRING", "ABC"},
      {"UPPER(5)", "ERROR", "Wrong arguments for UPPER"},
      {"UPPER()", "ERROR", "Missing argument for UPPER"},
      {"UPPER('a', 'b')", "ERROR", "Missing argument for UPPER"},
      {"UPPER('x' - 'y')", "ERROR", "Cannot subtract string expressions"},
      {"LOWER('ABC')", "STRING", "abc"},
      {"LOWER()", "ERROR", "Missing argument for LOWER"},
      {"PRETTY('hELLO wORLD')", "STRING", "Hello world"},
      {"PRETTY('')", "STRING", ""},
      {"PRETTY()", "ERROR", "Missing argument for PRETTY"},
      {"COPY('abcdef', 2, 3)", "STRING", "bcd"},
      {"COPY('abcdef', 0, 2)", "STRING", "ab"},
      {"COPY('abcdef',-3, 2)", "STRING", "ab"},
      {"COPY('abc', 5, 1)", "STRING", ""},
      {"COPY('abc', 2, 10)", "STRING", "bc"},
      {"COPY('abc', 2,-1)", "STRING", ""},
      // An argument's text is not trimmed before the top-level scan, so " -1"
      // reads as a subtraction with nothing on its left.
      {"IF(TRUE, -1, 0)", "ERROR", "Error in expression :  "},
      {"COPY('abc', 1.0, 2)", "ERROR", "Wrong arguments for COPY"},
      {"FORMATNUMERIC('0.00', 3.14159)", "STRING", "3.14"},
      {"FORMATNUMERIC('#,##0', 1234567)", "STRING", "1,234,567"},
      {"FORMATNUMERIC(1, 2)", "ERROR", "Wrong arguments for FORMATNUMERIC"},
      {"TIME(1)", "ERROR", "Wrong arguments for TIME"},
      {"DATE(1)", "ERROR", "Wrong arguments for DATE"},
  });
}

// Case mapping and COPY work on Unicode characters. ß upper-cases to SS, so the result grows from
// six characters to seven. COPY('日本語', 3, 5) yields the one character left from position 3.
TEST_F(FunctionsTest, TextFunctionsWorkOnCharactersNotBytes) {
  ExpectCases({
      {"UPPER('straße')", "STRING", "STRASSE"},
      {"LOWER('ÉCOLE')", "STRING", "école"},
      {"PRETTY('élan VITAL')", "STRING", "Élan vital"},
      {"PRETTY('日本')", "STRING", "日本"},
      {"COPY('日本語テキスト', 2, 3)", "STRING", "本語テ"},
      {"COPY('日本語', 3, 5)", "STRING", "語"},
      {"COPY('日本語', 4, 1)", "STRING", ""},
  });
}

// The guard installs a copy of the C locale with comma decimals and point grouping until the test
// ends. In the mask, ',' still means grouping and '.' the decimal place; only the output uses the
// locale's characters, so 1234567 becomes 1.234.567.
TEST_F(FunctionsTest, FormatNumericUsesTheLocaleSeparators) {
  TFormatSettings de = TFormatSettings::CLocale();
  de.DecimalSeparator = ",";
  de.ThousandSeparator = ".";
  TFormatSettingsGuard guard(de);
  ExpectCases({
      {"FORMATNUMERIC('#,##0', 1234567)", "STRING", "1.234.567"},
      {"FORMATNUMERIC('0.00', 3.14159)", "STRING", "3,14"},
      // Literals in expressions keep the point; the text of a float takes the locale's comma.
      {"STR(2.5)", "STRING", "2,5"},
      {"1.5 + 'x'", "STRING", "1,5x"},
  });
}

TEST_F(FunctionsTest, TimeAndDateFollowTheLocaleFormats) {
  // TIME is matched only against the shape of the C locale's long time, since its value changes
  // every second. DATE must equal the library's own text for today's date.
  TBVEvTextResult t = EvaluateToText("TIME");
  TBVEvTextResult d = EvaluateToText("DATE()");
  EXPECT_EQ(t.Kind, "STRING");
  // The C locale: long time "h:mm:ss AMPM", short date "M/d/yyyy".
  EXPECT_TRUE(std::regex_match(t.Text, std::regex(R"(\d{1,2}:\d\d:\d\d (AM|PM))"))) << t.Text;
  EXPECT_EQ(d.Text, DateToStr(Date()));
}

// Aggregates fed through a constant of an environment, overwritten before each pass.
class AggregateTest : public ExprTest {
 protected:
  // X is defined as the constant 0 and the environment is prepared, so ConstantElement can hand
  // out its element; a null element stops the test here.
  void SetUp() override {
    fEnv.DefineFunction("X", "0");
    fEnv.PrepareAll();
    fX = fEnv.ConstantElement("X");
    ASSERT_NE(fX, nullptr);
  }
  void TearDown() override { fEnv.UnprepareAll(); }

  // Prepares the expression and runs one pass per value.
  void Run(TBVEvaluator& e, const std::string& text, const std::vector<TBVEvValue>& values) {
    // The local environment is set before PrepareExpr so that X resolves to the environment's
    // constant.
    e.SetLocalEnvironment(&fEnv);
    e.PrepareExpr(text);
    Feed(e, values);
  }
  void Feed(TBVEvaluator& e, const std::vector<TBVEvValue>& values) {
    // Each value is written into the constant X, then one aggregation pass runs, so the aggregates
    // see the values in order.
    for (const TBVEvValue& v : values) {
      TBVEvEnvironment::AssignConstant(fX, v);
      e.RunAggregation();
    }
  }
  std::string Text(TBVEvaluator& e) {
    // Text joins the kind name and the value's text with a blank, as in "INTEGER 6".
    TBVEvValue v = e.Evaluate();
    return std::string(EvKindName(v.Kind)) + " " + EvValueToText(v);
  }

  TBVEvEnvironment fEnv;
  // The element for X, obtained in SetUp; AssignConstant writes through it before each pass.
  TBVEvElement* fX = nullptr;
};

// Short builders for the four value kinds used in the tables.
TBVEvValue I(int v) { return TBVEvValue::Integer(v); }
TBVEvValue F(double v) { return TBVEvValue::Float(v); }
TBVEvValue S(const char* v) { return TBVEvValue::String(v); }
TBVEvValue B(bool v) { return TBVEvValue::Boolean(v); }

// Over 1, 2 and 3, SUM gives 6, AVERAGE gives 6 / 3 = 2 as FLOAT, and COUNT gives 3. SUM(X) +
// SUM(X * 2) is 6 + 12 = 18 because each SUM keeps its own total. Aggregates inside STR and IF are
// driven as well.
TEST_F(AggregateTest, OverIntegers) {
  struct {
    const char* text;
    const char* result;
  } cases[] = {
      {"SUM(X)", "INTEGER 6"},      {"AVERAGE(X)", "FLOAT 2"},         {"MAX(X)", "INTEGER 3"},
      {"MIN(X)", "INTEGER 1"},      {"COUNT", "INTEGER 3"},            {"SUM(X) + SUM(X * 2)", "INTEGER 18"},
      {"STR(SUM(X))", "STRING 6"},  {"IF(COUNT = 3, MAX(X), 0)", "INTEGER 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TBVEvaluator e;
    Run(e, c.text, {I(1), I(2), I(3)});
    EXPECT_TRUE(e.HasAggregates());
    EXPECT_EQ(Text(e), c.result);
    // Evaluating outside a pass leaves the state alone.
    EXPECT_EQ(Text(e), c.result);
  }
}

// After each evaluator has run over 1, 2 and 3, ResetAggregates brings SUM, MAX and COUNT back to
// the integer 0, and later passes start from there. SUM over 10 gives 10, and AVERAGE over 10 and
// 20 gives (10 + 20) / 2 = 15.
TEST_F(AggregateTest, ResetStartsOver) {
  TBVEvaluator sum, avg, max, count;
  Run(sum, "SUM(X)", {I(1), I(2), I(3)});
  Run(max, "MAX(X)", {I(1), I(2), I(3)});
  Run(count, "COUNT", {I(1), I(2), I(3)});
  // A new AVERAGE answers the integer 0 until its first reset, then the float 0.
  avg.SetLocalEnvironment(&fEnv);
  avg.PrepareExpr("AVERAGE(X)");
  EXPECT_EQ(Text(avg), "INTEGER 0");
  avg.ResetAggregates();
  EXPECT_EQ(Text(avg), "FLOAT 0");
  for (TBVEvaluator* e : {&sum, &max, &count}) e->ResetAggregates();
  EXPECT_EQ(Text(sum), "INTEGER 0");
  EXPECT_EQ(Text(max), "INTEGER 0");
  EXPECT_EQ(Text(count), "INTEGER 0");
  Feed(sum, {I(10)});
  Feed(avg, {I(10), I(20)});
  EXPECT_EQ(Text(sum), "INTEGER 10");
  EXPECT_EQ(Text(avg), "FLOAT 15");
}

// SUM fails on any string but skips a boolean, so 1, TRUE, 2 gives 3. A float anywhere makes the
// total FLOAT: 1 + 0.5 + 2 = 3.5. MAX and MIN compare strings by bytes, so é is highest, and they
// put FALSE below TRUE. With mixed numbers the winning value keeps its kind, FLOAT 2.5 or INTEGER
// 1.
TEST_F(AggregateTest, OverOtherKinds) {
  struct {
    const char* text;
    std::vector<TBVEvValue> values;
    const char* result;
  } cases[] = {
      {"SUM(X)", {S("a"), S("b")}, "ERROR Wrong arguments for SUM"},
      {"SUM(X)", {I(1), S("b"), I(2)}, "ERROR Wrong arguments for SUM"},
      {"SUM(X)", {F(1.5), F(2.25)}, "FLOAT 3.75"},
      // A float joining integer totals (and the other way round) is not dropped.
      {"SUM(X)", {I(1), F(0.5), I(2)}, "FLOAT 3.5"},
      {"SUM(X)", {F(1.5), I(2)}, "FLOAT 3.5"},
      {"SUM(X)", {I(1), B(true), I(2)}, "INTEGER 3"},
      // A failed value fails the total rather than going unseen.
      {"SUM(1 / X)", {I(1), I(0), I(1)}, "ERROR Cannot divide by 0"},
      {"AVERAGE(X)", {S("a")}, "ERROR Wrong arguments for AVERAGE"},
      {"AVERAGE(X)", {F(1), F(2)}, "FLOAT 1.5"},
      {"MAX(X)", {S("b"), S("é"), S("a")}, "STRING é"},
      {"MIN(X)", {S("b"), S("é"), S("a")}, "STRING a"},
      {"MIN(X)", {B(true), B(false), B(true)}, "BOOLEAN False"},
      {"MAX(X)", {B(true), B(false), B(true)}, "BOOLEAN True"},
      {"MAX(X)", {B(false), B(false)}, "BOOLEAN False"},
      {"MAX(X)", {I(1), F(2.5), I(2)}, "FLOAT 2.5"},
      {"MIN(X)", {F(1.5), I(1), F(1.25)}, "INTEGER 1"},
      {"MAX(X)", {I(1), S("a")}, "ERROR Wrong arguments for MAX"},
      {"MAX(1 / X)", {I(0), I(1)}, "ERROR Cannot divide by 0"},
      {"MAX(X)", {S("a"), S("b")}, "STRING b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh evaluator per case, so no aggregate state carries over.
    TBVEvaluator e;
    Run(e, c.text, c.values);
    EXPECT_EQ(Text(e), c.result);
  }
}

// Over 1 and 2, SUM(X) is 3, SUM(X + 1) is 2 + 3 = 5 and COUNT is 2, so the two SUMs keep separate
// totals.
TEST_F(AggregateTest, TwoUsesKeepTheirOwnState) {
  TBVEvaluator e;
  Run(e, "STR(SUM(X)) + '/' + STR(SUM(X + 1)) + '/' + STR(COUNT)", {I(1), I(2)});
  EXPECT_EQ(Text(e), "STRING 3/5/2");
}

TEST_F(AggregateTest, SumOverflowRaises) {
  TBVEvaluator e;
  // The first pass sets the total to 2147483647, so adding the next value, 1, would pass the
  // 32-bit top.
  Run(e, "SUM(X)", {I(2147483647)});
  TBVEvEnvironment::AssignConstant(fX, I(1));
  EXPECT_THROW(e.RunAggregation(), EIntOverflow);
  // The total is not left half-changed.
  EXPECT_EQ(Text(e), "INTEGER 2147483647");
}

TEST_F(AggregateTest, AggregatesInsideEnvironmentFunctionsAreNotDriven) {
  // RUNNING enters the queue as an environment function, so its inner SUM is not among the
  // evaluator's elements. HasAggregates is false, and the passes leave its total at 0.
  fEnv.DefineFunction("RUNNING", "SUM(X)");
  TBVEvaluator e;
  Run(e, "RUNNING", {I(1), I(2)});
  EXPECT_FALSE(e.HasAggregates());
  EXPECT_EQ(Text(e), "INTEGER 0");
}

}  // namespace
