#include <brevia/api/evaluate.h>

#include <algorithm>
#include <cctype>

#include <brevia/component/component.h>
#include <brevia/data/dataset.h>
#include <brevia/expr/environment.h>
#include <brevia/expr/evaluator.h>
#include "platform/sysutils/scopeexit.h"

TBVEvEnvironment* ReportFunctions(TComponent& form) {
  for (TComponent* c : form.ComponentList()) {
    const TPropInfo* p = c->ClassInfo().FindProp("Functions");
    if (p && p->Kind == TPropKind::Object)
      if (auto* env = dynamic_cast<TBVEvEnvironment*>(p->GetObject(*c))) return env;
  }
  return nullptr;
}

TBVEvValue EvaluateAtStart(const std::string& expr, TComponent* form, const std::vector<TDataSet*>& dataSets,
                           TDataSet* walk, bool onlyForAggregates, int* walked) {
  if (walked) *walked = -1;
  TBVDataSetList list(dataSets.begin(), dataSets.end());
  TBVEvEnvironment* functions = form ? ReportFunctions(*form) : nullptr;
  // A run's own PAGECOUNT, 0 before the run, as the template does not store it.
  const TBVScopedFunction pageCount(functions, "PAGECOUNT", "0");
  GlobalDefines().PrepareAll();
  if (functions) {
    functions->SetDataSetList(&list);
    functions->PrepareAll();
    // As at the start of a run: page and column 0.
    TBVEvEnvironment::AssignInteger(functions->ConstantElement("PAGENUMBER"), 0);
    TBVEvEnvironment::AssignInteger(functions->ConstantElement("COLUMNNUMBER"), 0);
  }
  TBVEvaluator ev;
  ev.SetDataSetList(&list);
  ev.SetLocalEnvironment(functions);
  // The list lives on this stack: nothing may keep it past the return.
  TScopeExit done([&] {
    ev.UnprepareExpr();
    if (functions) {
      functions->UnprepareAll();
      functions->SetDataSetList(nullptr);
    }
    GlobalDefines().UnprepareAll();
  });
  ev.PrepareExpr(expr);
  const bool aggregates = ev.HasAggregates();
  if (walked && aggregates) *walked = 0;
  if (walk && (!onlyForAggregates || aggregates)) {
    int rows = 0;
    walk->First();
    while (!walk->Eof()) {
      ev.RunAggregation();
      walk->Next();
      ++rows;
    }
    if (walked && aggregates) *walked = rows;
  }
  return ev.Evaluate();
}

std::string EvValueLine(const TBVEvValue& v) {
  std::string kind = EvKindName(v.Kind);
  std::transform(kind.begin(), kind.end(), kind.begin(), [](unsigned char c) { return std::tolower(c); });
  const std::string text = EvValueToText(v);
  return kind + (text.empty() && v.Kind == evkError ? "" : " " + text);
}
