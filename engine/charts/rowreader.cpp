/*
 * Evaluates a list of expressions once per data row and hands each row's values to a callback.
 * Begin makes one evaluator per expression and picks the mode: streaming prepares them at once and
 * makes the control a data client of the report; otherwise WalkOwnDataSet prepares them and walks
 * the control's own dataset. Row does nothing unless fPrepared is set. The free functions turn
 * values into numbers and label text.
 */
#include "engine/charts/rowreader.h"

#include <cmath>

#include <brevia/core/brevia.h>
#include <brevia/expr/environment.h>
#include <brevia/data/dataset.h>
#include <brevia/sysutils/formatfloat.h>

void TBVRowReader::Begin(TBVPrintable& control, TCustomBrevia* report, TDataSet* own,
                         const std::vector<std::string>& expressions, TOnRow onRow) {
  // Ends any earlier run first, so the old evaluators are unprepared before they are cleared.
  End();
  fOnRow = std::move(onRow);
  auto* brevia = dynamic_cast<TBrevia*>(report);
  // An own dataset that is the report's main dataset is dropped, so such a control streams
  // instead.
  fOwn = own && (!brevia || own != brevia->DataSet()) ? own : nullptr;
  fEmpty.clear();
  fEvaluators.clear();
  for (const std::string& e : expressions) {
    fEmpty.push_back(e.empty());
    auto ev = std::make_unique<TBVEvaluator>();
    ev->SetLocalEnvironment(report ? report->Functions() : nullptr);
    fEvaluators.push_back(std::move(ev));
  }
  fExpressions = expressions;
  fStreaming = !fOwn && report;
  if (!fStreaming) return;
  // The report's rows come one at a time; the expressions see its data.
  for (size_t i = 0; i < expressions.size(); ++i) {
    fEvaluators[i]->SetDataSetList(report->DataSetList());
    if (!fEmpty[i]) fEvaluators[i]->PrepareExpr(expressions[i]);
  }
  fPrepared = true;
  report->AddDataClient(&control);
}

void TBVRowReader::End() {
  for (auto& ev : fEvaluators) {
    ev->UnprepareExpr();
    ev->SetDataSetList(nullptr);
  }
  fPrepared = false;
  fStreaming = false;
}

void TBVRowReader::Row() {
  if (!fPrepared) return;
  std::vector<TBVEvValue> values;
  values.reserve(fEvaluators.size());
  for (size_t i = 0; i < fEvaluators.size(); ++i)
    values.push_back(fEmpty[i] ? TBVEvValue::String("") : fEvaluators[i]->Evaluate());
  fOnRow(values);
}

void TBVRowReader::WalkOwnDataSet(TCustomBrevia* report) {
  if (!fOwn) return;
  if (!fOwn->Active()) fOwn->SetActive(true);
  // Prepared anew each time: a detail query opens again for each master row.
  fList.assign(1, fOwn);
  if (report && report->DataSetList())
    for (TDataSet* d : *report->DataSetList())
      if (d != fOwn) fList.push_back(d);
  for (size_t i = 0; i < fEvaluators.size(); ++i) {
    fEvaluators[i]->UnprepareExpr();
    fEvaluators[i]->SetDataSetList(&fList);
    if (!fEmpty[i]) fEvaluators[i]->PrepareExpr(fExpressions[i]);
  }
  fPrepared = true;
  for (fOwn->First(); !fOwn->Eof(); fOwn->Next()) Row();
  fOwn->First();
  // Cleared again so that stray Row calls after the walk evaluate nothing.
  fPrepared = false;
}

bool ChartNumber(const TBVEvValue& v, double& out) {
  switch (v.Kind) {
    case evkInteger:
      out = v.IntValue;
      return true;
    case evkFloat:
      out = v.FloatValue;
      return std::isfinite(out);
    case evkBoolean:
      out = v.BoolValue ? 1 : 0;
      return true;
    case evkString: {
      if (v.StringValue.empty()) return false;
      char* end = nullptr;
      out = std::strtod(v.StringValue.c_str(), &end);
      // The whole text must parse: "3.5" gives 3.5 and true, while "12abc" stops at 'a' and gives
      // false.
      return end && *end == 0 && std::isfinite(out);
    }
    case evkError:
      break;
  }
  return false;
}

std::string ChartText(const TBVEvValue& v) {
  switch (v.Kind) {
    case evkInteger:
      return std::to_string(v.IntValue);
    case evkFloat:
      return FormatFloat("", v.FloatValue);
    case evkBoolean:
      return v.BoolValue ? "True" : "False";
    default:
      return v.StringValue;
  }
}

std::string ChartFormat(double v, const std::string& mask) {
  if (!mask.empty()) return FormatFloat(mask, v);
  // Whole numbers print bare, so 4.0 prints as "4"; others, such as 2.5, take up to two decimals.
  if (v == std::floor(v) && std::fabs(v) < 1e15) return FormatFloat("0", v);
  return FormatFloat("0.##", v);
}
