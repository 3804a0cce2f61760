#pragma once
// Shared helpers of the expression engine tests.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <brevia/expr/environment.h>
#include <brevia/expr/evaluator.h>
#include <brevia/sysutils/formatsettings.h>

// One expression and the kind and text it must evaluate to.
struct TExprCase {
  const char* Expression;
  const char* Kind;
  std::string Text;
};

inline std::ostream& operator<<(std::ostream& os, const TExprCase& c) {
  return os << "[" << c.Expression << "] -> " << c.Kind << " " << c.Text;
}

// Checks a table of cases, naming the failing expression.
inline void ExpectCases(std::initializer_list<TExprCase> cases, TBVEvEnvironment* local = nullptr,
                        TBVDataSetList* dataSets = nullptr) {
  for (const TExprCase& c : cases) {
    SCOPED_TRACE(c.Expression);
    TBVEvTextResult r = EvaluateToText(c.Expression, dataSets, local);
    EXPECT_EQ(r.Kind, c.Kind);
    EXPECT_EQ(r.Text, c.Text);
  }
}

// The C locale's number and date formats for the duration of a test.
class ExprTest : public ::testing::Test {
 protected:
  TFormatSettingsGuard fLocale{TFormatSettings::CLocale()};
};
