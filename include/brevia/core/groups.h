#pragma once
// Group bands, which print a header when an expression changes from one row
// to the next and their footer band after the last row of the old value,
// and child bands, which continue another band.

#include <memory>
#include <string>

#include <brevia/core/bands.h>
#include <brevia/expr/evvalue.h>

class TBVEvaluator;

class TBVGroup : public TBVCustomBand {
  BV_DECLARE_CLASS(TBVGroup)
 public:
  explicit TBVGroup(TComponent* owner);
  ~TBVGroup() override;

  const std::string& Expression() const { return fExpression; }
  void SetExpression(const std::string& e) { fExpression = e; }
  // Under the headings of the outer groups of the same master that have one.
  int OutlineLevel() const override;
  TBVBand* FooterBand() const { return fFooterBand; }
  // The band becomes a group footer.
  void SetFooterBand(TBVBand* band);
  TComponent* Master() const { return fMaster; }
  // A report object or a controller band; anything else is ignored.
  void SetMaster(TComponent* master);
  bool ReprintOnNewPage() const { return fReprintOnNewPage; }
  void SetReprintOnNewPage(bool v) { fReprintOnNewPage = v; }

  // Run state, read and forced by the driving controller.
  bool BreakFlag() const { return fBreakFlag; }
  void SetBreakFlag(bool v) { fBreakFlag = v; }
  bool HasValue() const { return fHasValue; }
  void SetHasValue(bool v) { fHasValue = v; }
  const TBVEvValue& LastValue() const { return fLastValue; }
  bool HeaderPrinted() const { return fHeaderPrinted; }
  int32_t HeaderPage() const { return fHeaderPage; }
  TBVEvaluator& GroupEvaluator() const { return *fEvaluator; }

  void PrepareGroup();
  void UnprepareGroup();
  void CheckBreak();
  // The header prints again, on page `pageNo`.
  void Reprint(int32_t pageNo);
  // Breaks without comparing, keeping the current value (a group inside a
  // breaking one).
  void ForceBreak();
  void PrintHeader(TBVRun& run);
  void PrintFooter(TBVRun& run);

  void SetParent(TControl* parent) override;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  std::string fExpression;
  TBVBand* fFooterBand = nullptr;
  TComponent* fMaster = nullptr;
  bool fReprintOnNewPage = false;
  std::unique_ptr<TBVEvaluator> fEvaluator;
  TBVEvValue fLastValue;
  bool fBreakFlag = false;
  bool fHasValue = false;
  bool fHeaderPrinted = false;
  int32_t fHeaderPage = 1;
};

class TBVChildBand : public TBVCustomBand {
  BV_DECLARE_CLASS(TBVChildBand)
 public:
  explicit TBVChildBand(TComponent* owner);
  ~TBVChildBand() override;

  TBVCustomBand* ParentBand() const override { return fParentBand; }
  // A parent reached again through the chain of child bands is refused.
  void SetParentBand(TBVCustomBand* band) override;

  void Notification(TComponent* component, TOperation operation) override;

 private:
  TBVCustomBand* fParentBand = nullptr;
};
