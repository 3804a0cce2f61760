// Parsing and evaluation: precedence, the operator swaps, literals, names,
// coercion, operators by kind, errors and the evaluator's life cycle.

#include <cmath>
#include <string>

#include "expr_test_util.h"
#include <brevia/expr/functions.h>

namespace {

using EvaluatorTest = ExprTest;

// Each row gives an expression, the kind name it must yield and its text. Subtraction chains read
// left to right, so "10 - 4 - 3" is 6 - 3 = 3 and not 10 - 1 = 9. Division always gives FLOAT,
// even for "6 / 3". On integers OR and AND work bit by bit: 5 OR 2 is 101 | 010 = 111 = 7, and 6
// AND 3 is 110 & 011 = 010 = 2. In "5 - 3 OR 1" the OR goes first (3 OR 1 = 3), then 5 - 3 = 2.
TEST_F(EvaluatorTest, ArithmeticAndPrecedence) {
  // Keywords match in any letter case ("or", "not("), blanks around the whole expression are
  // ignored ("  7  "), and a unary sign may open an expression or a parenthesis.
  ExpectCases({
      {"", "STRING", " "},
      {"1 + 2 * 3", "INTEGER", "7"},
      {"(1 + 2) * 3", "INTEGER", "9"},
      {"10 - 4 - 3", "INTEGER", "3"},
      {"10 - 4 + 3", "INTEGER", "9"},
      {"10-4-3+2-1", "INTEGER", "4"},
      {"8 / 2 * 4", "FLOAT", "16"},
      {"6 / 3", "FLOAT", "2"},
      {"100 / 5 / 2 * 3", "FLOAT", "30"},
      {"1.5 + 1", "FLOAT", "2.5"},
      {"-3 * 2", "INTEGER", "-6"},
      {"-(2 + 3)", "INTEGER", "-5"},
      {"+4", "INTEGER", "4"},
      {"  7  ", "INTEGER", "7"},
      // OR sits with +, AND with *: a OR b AND c is a OR (b AND c).
      {"TRUE OR FALSE AND FALSE", "BOOLEAN", "True"},
      {"TRUE or FALSE and FALSE", "BOOLEAN", "True"},
      // OR is not swapped: a - b OR c is a - (b OR c).
      {"5 - 3 OR 1", "INTEGER", "2"},
      {"5 OR 2", "INTEGER", "7"},
      {"6 AND 3", "INTEGER", "2"},
      {"TRUE AND FALSE", "BOOLEAN", "False"},
      {"NOT TRUE", "BOOLEAN", "False"},
      {"NOT (1 = 2)", "BOOLEAN", "True"},
      {"not(1 = 1)", "BOOLEAN", "False"},
      // NOT a = b is (NOT a) = b.
      {"NOT TRUE = FALSE", "BOOLEAN", "True"},
  });
}

// Literals that fit a signed 32-bit integer stay INTEGER, while 99999999999 is above 2147483647
// and becomes FLOAT. Any literal with a point or an exponent is FLOAT too, and "2.50" reads back
// without its trailing zero. Stray letters or a second point give an ERROR value that quotes the
// text read.
TEST_F(EvaluatorTest, NumberLiterals) {
  ExpectCases({
      {"1E5", "FLOAT", "100000"},
      {"2.50", "FLOAT", "2.5"},
      {"2147483647", "INTEGER", "2147483647"},
      {"99999999999", "FLOAT", "99999999999"},
      {"1E20", "FLOAT", "1E20"},
      // The signed exponent is split at the sum level first.
      {"1E-5", "ERROR", "Illegal character in numeric contant \"1E\""},
      {"12AB", "ERROR", "Illegal character in numeric contant \"12AB\""},
      {"1.2.3", "ERROR", "Illegal character in numeric contant \"1.2.3\""},
  });
}

// When either side of + is a string, the other side is turned to text and joined, so 1 + 'a' gives
// "1a". Equality compares across kinds, so 2 = '2' and TRUE = 'True' hold. String comparison is
// case-sensitive, and a prefix sorts first ("ab" < "abc").
TEST_F(EvaluatorTest, CoercionAndComparison) {
  ExpectCases({
      {"1 + 'a'", "STRING", "1a"},
      {"'a' + 1.5", "STRING", "a1.5"},
      {"2 = '2'", "BOOLEAN", "True"},
      {"TRUE = 'True'", "BOOLEAN", "True"},
      {"1 = 1.0", "BOOLEAN", "True"},
      {"'abc' < 'abd'", "BOOLEAN", "True"},
      {"'ab' < 'abc'", "BOOLEAN", "True"},
      {"'a' = 'A'", "BOOLEAN", "False"},
      {"'a' <> 'A'", "BOOLEAN", "True"},
      {"'b' >= 'b'", "BOOLEAN", "True"},
      // Byte order: every multi-byte character sorts after ASCII.
      {"'é' > 'z'", "BOOLEAN", "True"},
      {"2 <= 1", "BOOLEAN", "False"},
      {"2.5 > 2", "BOOLEAN", "True"},
      {"TRUE <> FALSE", "BOOLEAN", "True"},
      {"'It''s'", "STRING", "It''s"},
      {"'a' + 'b' + 'c'", "STRING", "abc"},
  });
}

// Type and division failures come back as ERROR values carrying a message, not as exceptions. The
// message names the operator and the kind of the operands. Integer and float division by zero
// share one message. NOT takes only booleans, and for an error operand it reports its own message
// instead of the operand's.
TEST_F(EvaluatorTest, OperatorErrors) {
  ExpectCases({
      {"'x' - 'y'", "ERROR", "Cannot subtract string expressions"},
      {"'x' * 'y'", "ERROR", "Cannot multiply string expressions"},
      {"'x' / 'y'", "ERROR", "Cannot divide string expressions"},
      {"TRUE + FALSE", "ERROR", "Cannot add boolean expressions"},
      {"TRUE - FALSE", "ERROR", "Cannot subtract boolean expressions"},
      {"TRUE * FALSE", "ERROR", "Cannot multiply boolean expressions"},
      {"TRUE / FALSE", "ERROR", "Cannot divide boolean expressions"},
      {"1.5 OR 2.5", "ERROR", "Operator OR is not compatible with numeric expressions"},
      {"1.5 AND 2", "ERROR", "Operator AND is not compatible with numeric expressions"},
      {"'a' OR 'b'", "ERROR", "Operator OR is not compatible with string expressions"},
      {"TRUE < FALSE", "ERROR", "Operator < is not compatible with boolean expressions"},
      {"TRUE >= FALSE", "ERROR", "Operator >= is not compatible with boolean expressions"},
      {"1 / 0", "ERROR", "Cannot divide by 0"},
      {"1.5 / 0.0", "ERROR", "Cannot divide by 0"},
      {"NOT 5", "ERROR", "Invalid use of NOT"},
      {"NOT (1 / 0)", "ERROR", "Invalid use of NOT"},
      // An error passes through every operator; the left one wins.
      {"(1 / 0) = ('x' - 'y')", "ERROR", "Cannot divide by 0"},
      {"1 + ('x' - 'y')", "ERROR", "Cannot subtract string expressions"},
  });
}

// Unclosed quotes, parentheses and brackets each give their own Missing message. A bare or called
// unknown name is reported in upper case ("foo()" gives FOO), while a bracketed name keeps its
// case. A blank between a name and its parenthesis stays part of the name, as "IF " shows. Quotes
// and brackets keep their commas and operator characters out of the splitting, so 'a,b' stays one
// argument and 'a - b' one string.
TEST_F(EvaluatorTest, ParseErrors) {
  ExpectCases({
      {"'abc", "ERROR", "Missing '"},
      {"'", "ERROR", "Missing '"},
      {"(1 + 2", "ERROR", "Missing )"},
      {"[Query1.BOD", "ERROR", "Missing ]"},
      {"#5", "ERROR", "Error in expression : #5"},
      {"()", "ERROR", "Error in expression : "},
      // The minus is a binary operator and "2 * " has no right operand.
      {"2 * -3", "ERROR", "Error in expression :  "},
      // Relations do not chain.
      {"1 = 1 = 1", "ERROR", "Illegal character in numeric contant \"1 = 1\""},
      {"FOO(1)", "ERROR", "Unknown function : FOO"},
      {"FOO", "ERROR", "Unknown function : FOO"},
      {"foo()", "ERROR", "Unknown function : FOO"},
      {"foo(1", "ERROR", "Unknown function : "},
      {"IF (TRUE, 1, 2)", "ERROR", "Unknown function : IF "},
      // Without a field NOTE, the name reads as NOT E.
      {"NOTE", "ERROR", "Invalid use of NOT"},
      {"[NOTE]", "ERROR", "Unknown function : NOTE"},
      {"[note]", "ERROR", "Unknown function : note"},
      // Brackets are read whole, also where the operator swaps run.
      {"[ORDER-NO]", "ERROR", "Unknown function : ORDER-NO"},
      {"1 - [A-B+C]", "ERROR", "Unknown function : A-B+C"},
      {"8 / [A*B/C]", "ERROR", "Unknown function : A*B/C"},
      {"UPPER([A,B])", "ERROR", "Unknown function : A,B"},
      {"UPPER('a,b')", "STRING", "A,B"},
      {"'a - b' + 'c - d'", "STRING", "a - bc - d"},
      {"'1-2' - 1", "ERROR", "Cannot subtract string expressions"},
  });
}

// String results hold at most 255 characters. A 300-character literal is cut to 255, and so is the
// 400-character result of joining two 200-character literals, so the cut applies to operator
// results as well as literals.
TEST_F(EvaluatorTest, StringsAreCutTo255Characters) {
  std::string a300(300, 'a');
  TBVEvTextResult r = EvaluateToText("'" + a300 + "'");
  EXPECT_EQ(r.Text, std::string(255, 'a'));

  std::string a200(200, 'a');
  r = EvaluateToText("'" + a200 + "' + '" + a200 + "'");
  EXPECT_EQ(r.Text, std::string(255, 'a'));

  // Characters, not bytes, and never half a character.
  std::string e300;
  // Each é takes two bytes in UTF-8, so 300 of them are 600 bytes. Cut to 255 characters they
  // leave 510 bytes; after the one-byte x only 254 fit, which is 508 bytes.
  for (int i = 0; i < 300; ++i) e300 += "é";
  r = EvaluateToText("'" + e300 + "'");
  EXPECT_EQ(r.Text.size(), 510u);
  EXPECT_EQ(r.Text, e300.substr(0, 510));
  r = EvaluateToText("'x' + '" + e300 + "'");
  EXPECT_EQ(r.Text, "x" + e300.substr(0, 508));
}

TEST_F(EvaluatorTest, SubtractionAndDivisionChainsReadLeftToRight) {
  // The operator swaps must make long chains agree with left-to-right evaluation.
  unsigned seed = 12345;
  // A linear congruential generator with a fixed seed, so every run builds the same 200
  // expressions. The comma operator first stores the new seed, then yields bits 16 and up reduced
  // to 0..99.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) % 100; };
  for (int round = 0; round < 200; ++round) {
    std::string text = std::to_string(next());
    int expected = std::stoi(text);
    double product = expected;
    std::string term = text;
    // One to twelve more operands follow the first, each drawn from 0..99.
    int n = 1 + static_cast<int>(next() % 12);
    for (int k = 0; k < n; ++k) {
      int v = static_cast<int>(next());
      bool minus = next() % 2;
      // Both a spaced " - " and a bare "+" are used. The expected value adds each operand in turn,
      // which is the left-to-right reading. Its widest range is 99 + 12 × 99 = 1287 down to -12 ×
      // 99 = -1188, far inside 32 bits.
      text += minus ? " - " : "+";
      text += std::to_string(v);
      expected += minus ? -v : v;
      // Divisors run 1..4, so the quotient chain never divides by zero, and product follows it
      // step by step in double.
      int d = 1 + static_cast<int>(next() % 4);
      bool divide = next() % 2;
      term += divide ? " / " : "*";
      term += std::to_string(d);
      product = divide ? product / d : product * d;
    }
    SCOPED_TRACE(text + "   " + term);
    TBVEvaluator e;
    e.PrepareExpr(text);
    TBVEvValue v = e.Evaluate();
    // Only + and - over integers appear, so the result must stay INTEGER.
    ASSERT_EQ(v.Kind, evkInteger);
    EXPECT_EQ(v.IntValue, expected);
    // The same evaluator is prepared again with the second chain, replacing the first.
    e.PrepareExpr(term);
    v = e.Evaluate();
    // A chain with no / may stay INTEGER while any / makes it FLOAT, so both kinds are read. The
    // tolerance scales with the size of the product, and the added one gives small results an
    // absolute margin.
    double got = v.Kind == evkInteger ? v.IntValue : v.FloatValue;
    EXPECT_NEAR(got, product, 1e-9 * (1 + std::abs(product)));
  }
}

TEST_F(EvaluatorTest, MixedChainsFollowUsualPrecedence) {
  // Sums of products and quotients, some in parentheses, against a plain
  // left-to-right reading with * and / binding tighter.
  unsigned seed = 777;
  auto next = [&](unsigned mod) { return seed = seed * 1103515245u + 12345u, (seed >> 16) % mod; };
  for (int round = 0; round < 300; ++round) {
    std::string text;
    double total = 0;
    // One to six terms, each a digit 1..9 followed by zero to three factors 1..4, so no divisor is
    // zero.
    int terms = 1 + static_cast<int>(next(6));
    for (int t = 0; t < terms; ++t) {
      // Only terms after the first get a sign, since a sign right after * or / is rejected ("2 *
      // -3" above). Spaced and bare spellings are picked at random.
      bool minus = t > 0 && next(2);
      if (t > 0) text += minus ? (next(2) ? " - " : "-") : (next(2) ? " + " : "+");
      double term = 1 + next(9);
      std::string termText = std::to_string(static_cast<int>(term));
      int factors = static_cast<int>(next(4));
      for (int f = 0; f < factors; ++f) {
        double d = 1 + next(4);
        bool divide = next(2);
        termText += divide ? " / " : "*";
        termText += std::to_string(static_cast<int>(d));
        term = divide ? term / d : term * d;
      }
      // One term in four is put in parentheses. Its value is unchanged, so the total needs no
      // adjustment.
      if (next(4) == 0) termText = "(" + termText + ")";
      text += termText;
      total += minus ? -term : term;
    }
    SCOPED_TRACE(text);
    TBVEvaluator e;
    e.PrepareExpr(text);
    TBVEvValue v = e.Evaluate();
    // On a non-numeric result the streamed StringValue shows the error text.
    ASSERT_TRUE(v.Kind == evkInteger || v.Kind == evkFloat) << v.StringValue;
    double got = v.Kind == evkInteger ? v.IntValue : v.FloatValue;
    EXPECT_NEAR(got, total, 1e-9 * (1 + std::abs(total)));
  }
}

// A and B are defined as environment functions, and the environment is prepared before the
// evaluator takes it as its local environment.
TEST_F(EvaluatorTest, QueueHoldsElementsInPrefixOrder) {
  TBVEvEnvironment env;
  env.DefineFunction("A", "1");
  env.DefineFunction("B", "2");
  env.PrepareAll();
  TBVEvaluator e;
  e.SetLocalEnvironment(&env);
  // The queue holds A + 2 * SUM(B) in prefix order, seven items in all: the +, A as a wrapper, the
  // *, the constant 2, the SUM element, B as a wrapper, and an argument-end marker closing SUM's
  // list.
  e.PrepareExpr("A + 2 * SUM(B)");
  TBVFiFo* q = e.Queue();
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(q->Count(), 7);
  auto op = [&](int i) { return dynamic_cast<TBVEvElementOperator*>(q->Items(i)); };
  ASSERT_TRUE(op(0));
  EXPECT_EQ(op(0)->Operation(), evoAdd);
  EXPECT_TRUE(dynamic_cast<TBVEvElementWrapper*>(q->Items(1)));
  ASSERT_TRUE(op(2));
  EXPECT_EQ(op(2)->Operation(), evoMultiply);
  EXPECT_TRUE(dynamic_cast<TBVEvElementConstant*>(q->Items(3)));
  EXPECT_TRUE(dynamic_cast<TBVEvSumFunction*>(q->Items(4)));
  EXPECT_TRUE(dynamic_cast<TBVEvElementWrapper*>(q->Items(5)));
  EXPECT_TRUE(q->Items(6)->IsArgumentEnd());
  // A SUM element in the queue makes HasAggregates true.
  EXPECT_TRUE(e.HasAggregates());
  // The evaluator is unprepared before the environment it uses.
  e.UnprepareExpr();
  env.UnprepareAll();
}

// Without PrepareExpr, Evaluate and RunAggregation throw EBVEvalError, HasAggregates is false and
// ResetAggregates does nothing.
TEST_F(EvaluatorTest, NotPreparedRaises) {
  TBVEvaluator e;
  EXPECT_THROW(
      {
        try {
          e.Evaluate();
        } catch (const EBVEvalError& x) {
          EXPECT_STREQ(x.what(), "Evaluator not prepared");
          throw;
        }
      },
      EBVEvalError);
  EXPECT_THROW(e.RunAggregation(), EBVEvalError);
  EXPECT_FALSE(e.HasAggregates());
  e.ResetAggregates();  // nothing to do, no failure
  // Preparing and then unpreparing returns the evaluator to the unprepared state.
  e.PrepareExpr("1");
  e.UnprepareExpr();
  EXPECT_THROW(e.Evaluate(), EBVEvalError);
  // An unpaired unprepare changes nothing.
  e.UnprepareExpr();
  EXPECT_FALSE(e.Prepared());
}

// Unlike type errors, overflow is thrown: EIntOverflow for 32-bit integers and EOverflow for
// doubles. 2147483647 + 1 passes the top, 0 - 2147483647 - 2 = -2147483649 passes the bottom, and
// 65536 × 65536 = 2^32. 1E308 × 10 passes the largest double, about 1.8E308.
TEST_F(EvaluatorTest, ArithmeticOverflowRaisesAndLeavesTheEvaluatorUsable) {
  struct {
    const char* text;
    bool integer;
  } cases[] = {
      {"2147483647 + 1", true},   {"0 - 2147483647 - 2", true}, {"65536 * 65536", true},
      {"1E308 * 10", false},      {"1E308 + 1E308", false},     {"1E308 / 0.5", false},
      {"0 - 1E308 - 1E308", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TBVEvaluator e;
    e.PrepareExpr(c.text);
    if (c.integer)
      EXPECT_THROW(e.Evaluate(), EIntOverflow);
    else
      EXPECT_THROW(e.Evaluate(), EOverflow);
    // The exception leaves the expression prepared, so a second Evaluate fails the same way.
    EXPECT_TRUE(e.Prepared());
    if (c.integer)
      EXPECT_THROW(e.Evaluate(), EIntOverflow);
    else
      EXPECT_THROW(e.Evaluate(), EOverflow);
  }
  // Results that land exactly on or just inside the limits still succeed; 46340 × 46340 =
  // 2147395600 is below 2147483647.
  ExpectCases({
      {"2147483646 + 1", "INTEGER", "2147483647"},
      {"-2147483647 - 1", "INTEGER", "-2147483648"},
      {"46340 * 46340", "INTEGER", "2147395600"},
  });
}

TEST_F(EvaluatorTest, OverflowInsideAnAggregationPassClearsAccumulating) {
  TBVEvaluator e;
  e.PrepareExpr("SUM(2147483647 + 1)");
  EXPECT_THROW(e.RunAggregation(), EIntOverflow);
  // The queue's Accumulating flag is cleared even when the pass ends in an exception.
  EXPECT_FALSE(e.Queue()->Accumulating());
  // Evaluating outside a pass does not accumulate.
  EXPECT_THROW(e.Evaluate(), EIntOverflow);
}

// Two passes bring COUNT to 2. Preparing the same text again builds a new queue whose COUNT starts
// at 0. EvaluateOnce evaluates its own text and leaves the evaluator unprepared.
TEST_F(EvaluatorTest, PreparingAgainReplacesTheQueue) {
  TBVEvaluator e;
  e.PrepareExpr("COUNT");
  e.RunAggregation();
  e.RunAggregation();
  EXPECT_EQ(e.Evaluate().IntValue, 2);
  e.PrepareExpr("COUNT");
  EXPECT_EQ(e.Evaluate().IntValue, 0);
  EXPECT_EQ(e.EvaluateOnce("1 + 1").IntValue, 2);
  EXPECT_FALSE(e.Prepared());
}

// DataSetList creates a list on the first call and returns the same pointer afterwards. A list set
// from outside with SetDataSetList takes its place. Setting nullptr makes the getter answer with a
// list other than the outside one.
TEST_F(EvaluatorTest, DataSetListMadeOnDemandIsOwned) {
  TBVEvaluator e;
  TBVDataSetList* own = e.DataSetList();
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(e.DataSetList(), own);
  TBVDataSetList other;
  e.SetDataSetList(&other);
  EXPECT_EQ(e.DataSetList(), &other);
  e.SetDataSetList(nullptr);
  EXPECT_NE(e.DataSetList(), &other);
}

TEST_F(EvaluatorTest, DeepNestingGivesAnErrorNotACrash) {
  // 20000 nested parentheses give an ERROR value whose text starts with the nesting message. The
  // rfind at position 0 is a starts-with test. A 200001-operand subtraction chain is also
  // rejected.
  std::string nested = std::string(20000, '(') + "1" + std::string(20000, ')');
  TBVEvTextResult r = EvaluateToText(nested);
  EXPECT_EQ(r.Kind, "ERROR");
  EXPECT_EQ(r.Text.rfind("Expression nested too deeply : ", 0), 0u) << r.Text;

  std::string chain = "1";
  for (int i = 0; i < 200000; ++i) chain += "-1";
  r = EvaluateToText(chain);
  EXPECT_EQ(r.Kind, "ERROR");

  // 200 parentheses and a 501-operand sum are still evaluated, so the limits lie above these
  // sizes.
  std::string ok = std::string(200, '(') + "1" + std::string(200, ')');
  EXPECT_EQ(EvaluateToText(ok).Text, "1");
  std::string sum = "0";
  for (int i = 0; i < 500; ++i) sum += "+1";
  EXPECT_EQ(EvaluateToText(sum).Text, "500");
}

}  // namespace
