/*
 * Evaluates a text expression against a report's datasets and functions and returns the result as
 * text. It sets failed when the evaluator yields an error. The evaluator is made on first use and
 * prepared again after SetText or Unprepare.
 */
#include <brevia/core/textexpr.h>

#include <brevia/core/brevia.h>
#include <brevia/expr/environment.h>
#include <brevia/expr/evaluator.h>
#include <brevia/expr/evvalue.h>
#include <brevia/sysutils/formatfloat.h>

TBVTextExpression::TBVTextExpression() = default;
TBVTextExpression::~TBVTextExpression() = default;

void TBVTextExpression::SetText(const std::string& text) {
  fText = text;
  Unprepare();
}

std::string TBVTextExpression::Evaluate(TCustomBrevia* report, bool& failed) {
  failed = false;
  if (fText.empty()) return {};
  // Preparing binds the report passed on this call. Later calls reuse that binding, whatever
  // report they pass, until Unprepare.
  if (!fEvaluator || !fEvaluator->Prepared()) {
    if (!fEvaluator) fEvaluator = std::make_unique<TBVEvaluator>();
    fEvaluator->SetDataSetList(report ? report->DataSetList() : nullptr);
    fEvaluator->SetLocalEnvironment(report ? report->Functions() : nullptr);
    fEvaluator->PrepareExpr(fText);
  }
  const TBVEvValue v = fEvaluator->Evaluate();
  switch (v.Kind) {
    case evkInteger:
      return std::to_string(v.IntValue);
    case evkFloat:
      return FormatFloat("", v.FloatValue);
    case evkBoolean:
      return v.BoolValue ? "True" : "False";
    case evkString:
      return v.StringValue;
    case evkError:
      break;
  }
  // An error value also returns its string, with failed set.
  failed = true;
  return v.StringValue;
}

void TBVTextExpression::Unprepare() {
  if (!fEvaluator) return;
  fEvaluator->UnprepareExpr();
  fEvaluator->SetDataSetList(nullptr);
  fEvaluator->SetLocalEnvironment(nullptr);
}
