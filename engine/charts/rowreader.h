#pragma once
// The rows a chart or cross-tab reads: those its band covers, streamed to it
// as the report prints them, or the rows of a dataset of its own, walked when
// the control prints. Each row gives one value an expression.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <brevia/expr/evaluator.h>
#include <brevia/expr/evvalue.h>

class TCustomBrevia;
class TDataSet;
class TBVPrintable;

class TBVRowReader {
 public:
  using TOnRow = std::function<void(const std::vector<TBVEvValue>&)>;

  // Prepares the expressions (an empty one gives an empty string) against the
  // report's data and, first, `own`. Without a dataset of its own (or with
  // the report's), `control` becomes a data client of the report and is told
  // of every row.
  void Begin(TBVPrintable& control, TCustomBrevia* report, TDataSet* own, const std::vector<std::string>& expressions,
             TOnRow onRow);
  void End();
  bool Streaming() const { return fStreaming; }
  bool Prepared() const { return fPrepared; }
  // One row of the report: every expression evaluated, handed to onRow.
  void Row();
  // Every row of the control's own dataset.
  void WalkOwnDataSet(TCustomBrevia* report);

 private:
  std::vector<std::unique_ptr<TBVEvaluator>> fEvaluators;
  std::vector<bool> fEmpty;
  std::vector<std::string> fExpressions;
  TBVDataSetList fList;
  TDataSet* fOwn = nullptr;
  bool fStreaming = false;
  bool fPrepared = false;
  TOnRow fOnRow;
};

// A value as a number; false when it is none (an error, an empty text).
bool ChartNumber(const TBVEvValue& v, double& out);
// A value as the text a label prints.
std::string ChartText(const TBVEvValue& v);
// A number as a chart's labels show it, or by `mask` when one is given.
std::string ChartFormat(double v, const std::string& mask = "");
