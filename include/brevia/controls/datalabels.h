/*
 * Declares the two data-driven label kinds, both built on TBVCustomLabel and its run hooks.
 * BeginRun and EndRun bracket a report run, Print draws at a position, and PrintedValue fills a
 * page value describing what was printed. TBVDBText holds a dataset and a field name along with
 * the field, index and found flag that go with them. TBVExpr holds an expression, a mask and a
 * master component, and it is the sole owner of its evaluator.
 */
#pragma once
// Labels whose text comes from a field of the current record or from an
// expression, printed like any text label.

#include <memory>
#include <string>

#include <brevia/controls/label.h>

class TDataSet;
class TField;
class TBVEvaluator;

class TBVDBText : public TBVCustomLabel {
  BV_DECLARE_CLASS(TBVDBText)
 public:
  explicit TBVDBText(TComponent* owner);
  ~TBVDBText() override;

  TDataSet* DataSet() const { return fDataSet; }
  void SetDataSet(TDataSet* ds);
  const std::string& DataField() const { return fDataField; }
  void SetDataField(const std::string& name);
  const std::string& Mask() const { return fMask; }
  void SetMask(const std::string& m) { fMask = m; }
  TField* CurrentField() const { return fCurrentField; }
  bool FieldFound() const { return fFieldFound; }
  bool MemoMode() const { return fMemoMode; }

  // False in memo mode, so the base label prints SourceLines rather than OutputText.
  bool UsesCaption() const override { return !fMemoMode; }
  TAlignment DrawAlignment() const override;
  bool IsDataText() const override { return true; }
  void BeginRun() override;
  void EndRun() override;
  void BuildText(std::string& text) override;
  void ExpectedHeight(long double& height) override;
  void Print(int32_t x, int32_t y) override;
  void PrintedValue(TBVPageValue& value) const override;
  void Notification(TComponent* c, TOperation op) override;

 private:
  // The text for the current record; memo fields fill SourceLines instead.
  std::string FieldText();

  TDataSet* fDataSet = nullptr;
  std::string fDataField;
  std::string fMask;
  TField* fCurrentField = nullptr;
  int fFieldIndex = -1;
  bool fFieldFound = false;
  bool fMemoMode = false;
};

class TBVExpr : public TBVCustomLabel {
  BV_DECLARE_CLASS(TBVExpr)
 public:
  explicit TBVExpr(TComponent* owner);
  ~TBVExpr() override;

  const std::string& Expression() const { return fExpression; }
  void SetExpression(const std::string& text);
  const std::string& Mask() const { return fMask; }
  void SetMask(const std::string& m);
  TComponent* Master() const { return fMaster; }
  void SetMaster(TComponent* m);
  bool ResetAfterPrint() const { return fResetAfterPrint; }
  void SetResetAfterPrint(bool v) { fResetAfterPrint = v; }
  // The evaluator stays owned by the label through fEvaluator, so this pointer is valid only while
  // that object lives.
  TBVEvaluator* ExprEvaluator() const { return fEvaluator.get(); }

  void BeginRun() override;
  void EndRun() override;
  void ReportNotify(TObject* sender, int operation) override;
  void Print(int32_t x, int32_t y) override;
  void PrintedValue(TBVPageValue& value) const override;
  void Notification(TComponent* c, TOperation op) override;
  void Reset();

 private:
  // The printed kind starts as vkText, with an empty printed value.
  TBVValueKind fPrintedKind = vkText;
  std::string fPrintedValue;
  std::string fExpression;
  std::string fMask;
  TComponent* fMaster = nullptr;
  bool fResetAfterPrint = false;
  std::unique_ptr<TBVEvaluator> fEvaluator;
};

void RegisterDataLabelClasses();
