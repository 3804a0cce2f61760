#pragma once
// An expression property whose value a run needs as text (a band's
// OutlineText, a control's URL). It is prepared against the report's data
// and functions when first evaluated in a run, and let go at the run's end,
// so no run sees fields of the one before.
#include <memory>
#include <string>

class TCustomBrevia;
class TBVEvaluator;

class TBVTextExpression {
 public:
  TBVTextExpression();
  ~TBVTextExpression();
  TBVTextExpression(const TBVTextExpression&) = delete;
  TBVTextExpression& operator=(const TBVTextExpression&) = delete;

  const std::string& Text() const { return fText; }
  void SetText(const std::string& text);
  bool Empty() const { return fText.empty(); }

  // The value as a label prints it; `failed` tells an error value (its text
  // is then the message). Raises what evaluating raises (overflow).
  std::string Evaluate(TCustomBrevia* report, bool& failed);
  void Unprepare();

 private:
  std::string fText;
  std::unique_ptr<TBVEvaluator> fEvaluator;
};
