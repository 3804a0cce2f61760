// eval: one expression, alone or over a template's data as a run would see it.
#include <algorithm>
#include <cctype>
#include <iostream>
#include <optional>

#include <brevia/expr/environment.h>
#include <brevia/expr/evaluator.h>
#include <brevia/expr/evvalue.h>
#include <brevia/data/dataset.h>
#include "commands.h"
#include "template.h"

namespace {

const char* kUsage = "eval EXPRESSION [--template FILE.dfm] [--over DATASET]";

// The report-level functions of the form's first report, found by the
// published property every report has.
TBVEvEnvironment* ReportFunctions(TComponent& form) {
  for (TComponent* c : form.ComponentList()) {
    const TPropInfo* p = c->ClassInfo().FindProp("Functions");
    if (p && p->Kind == TPropKind::Object)
      if (auto* env = dynamic_cast<TBVEvEnvironment*>(p->GetObject(*c))) return env;
  }
  return nullptr;
}

void PrintValue(const TBVEvValue& v) {
  std::string kind = EvKindName(v.Kind);
  std::transform(kind.begin(), kind.end(), kind.begin(), [](unsigned char c) { return std::tolower(c); });
  std::string text = EvValueToText(v);
  std::cout << kind << (text.empty() && v.Kind == evkError ? "" : " " + text) << "\n";
}

}  // namespace

int CmdEval(const TArgs& args) {
  std::string expr, templ, over;
  bool haveExpr = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--template" && i + 1 < args.size())
      templ = args[++i];
    else if (args[i] == "--over" && i + 1 < args.size())
      over = args[++i];
    else if (!haveExpr) {
      expr = args[i];
      haveExpr = true;
    } else
      return Usage(kUsage);
  }
  if (!haveExpr || (!over.empty() && templ.empty())) return Usage(kUsage);

  std::optional<TBVTemplate> t;
  TBVDataSetList dataSets;
  TBVEvEnvironment* functions = nullptr;
  TDataSet* walk = nullptr;
  if (!templ.empty()) {
    try {
      t.emplace(LoadTemplate(templ));
      t->OpenDataSets();
    } catch (const std::exception& e) {
      return Fail(templ, e.what());
    }
    dataSets.assign(t->DataSets().begin(), t->DataSets().end());
    functions = ReportFunctions(t->Form());
    if (!over.empty()) {
      for (TDataSet* ds : t->DataSets())
        if (SameText(ds->Name(), over)) walk = ds;
      if (!walk) return Fail(templ, "Dataset '" + over + "' not found");
    }
  }

  GlobalDefines().PrepareAll();
  if (functions) {
    functions->SetDataSetList(&dataSets);
    functions->PrepareAll();
    // As at the start of a run: page and column 0, the report's title.
    TBVEvEnvironment::AssignInteger(functions->ConstantElement("PAGENUMBER"), 0);
    TBVEvEnvironment::AssignInteger(functions->ConstantElement("COLUMNNUMBER"), 0);
  }
  TBVEvaluator ev;
  ev.SetDataSetList(&dataSets);
  ev.SetLocalEnvironment(functions);
  int status = 0;
  try {
    ev.PrepareExpr(expr);
    if (walk) {
      walk->First();
      while (!walk->Eof()) {
        ev.RunAggregation();
        walk->Next();
      }
    }
    const TBVEvValue value = ev.Evaluate();
    PrintValue(value);
    // A script sees an error value in the status too, not only in the text.
    if (value.Kind == evkError) status = 1;
  } catch (const std::exception& e) {
    status = Fail(templ, e.what());
  }
  ev.UnprepareExpr();
  if (functions) {
    functions->UnprepareAll();
    functions->SetDataSetList(nullptr);
  }
  GlobalDefines().UnprepareAll();
  if (t) t->CloseDataSets();
  return status;
}
