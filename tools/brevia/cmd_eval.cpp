// eval: one expression, alone or over a template's data as a run would see it.
#include <iostream>
#include <optional>

#include <brevia/api/evaluate.h>
#include <brevia/data/dataset.h>
#include "commands.h"
#include "loadtemplate.h"

namespace {

const char* kUsage = "eval EXPRESSION [--template FILE.dfm] [--over DATASET]";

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
  TDataSet* walk = nullptr;
  if (!templ.empty()) {
    try {
      t.emplace(LoadTemplate(templ));
      t->OpenDataSets();
    } catch (const std::exception& e) {
      return Fail(templ, e.what());
    }
    if (!over.empty()) {
      for (TDataSet* ds : t->DataSets())
        if (SameText(ds->Name(), over)) walk = ds;
      if (!walk) return Fail(templ, "Dataset '" + over + "' not found");
    }
  }

  int status = 0;
  try {
    const TBVEvValue value =
        EvaluateAtStart(expr, t ? &t->Form() : nullptr, t ? t->DataSets() : std::vector<TDataSet*>{}, walk);
    std::cout << EvValueLine(value) << "\n";
    // A script sees an error value in the status too, not only in the text.
    if (value.Kind == evkError) status = 1;
  } catch (const std::exception& e) {
    status = Fail(templ, e.what());
  }
  if (t) t->CloseDataSets();
  return status;
}
