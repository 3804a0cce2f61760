#pragma once
// One expression evaluated as a run sees it at its start: the command
// line's `eval` and the designer's expression builder give the same answer.
#include <string>
#include <vector>

#include <brevia/expr/evvalue.h>

class TBVEvEnvironment;
class TComponent;
class TDataSet;

// The report-level functions of the form's first report, found by the
// published property every report has; null when there is none.
TBVEvEnvironment* ReportFunctions(TComponent& form);

// Evaluates `expr` over `dataSets` at their current rows, with the report
// functions of `form` (when given; page and column 0) and the global ones.
// `walk`, when given, is run through first so that aggregates see its rows;
// with `onlyForAggregates`, only when the expression has any. `walked`, when
// given, gets the number of rows aggregated (-1 when the expression has no
// aggregate).
// A fault in the text comes back as an error value; what the evaluator
// throws (an overflow) is thrown.
TBVEvValue EvaluateAtStart(const std::string& expr, TComponent* form, const std::vector<TDataSet*>& dataSets,
                           TDataSet* walk = nullptr, bool onlyForAggregates = false, int* walked = nullptr);

// A value as `eval` prints it: the kind in lower case, then the text
// ("integer 3", "string abc", "error Cannot divide by 0").
std::string EvValueLine(const TBVEvValue& v);
