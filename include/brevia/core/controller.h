#pragma once
// Data controllers: walk one source of rows (a dataset or the OnNeedData
// event) and print the bands that belong to it, with their dependents.

#include <functional>
#include <vector>

#include <brevia/component/component.h>

class TCustomBrevia;
class TBVCustomBand;
class TBVPrintable;
class TBVGroup;
class TDataSet;
class TBVRun;

using TBVOnNeedDataEvent = std::function<void(TObject* Sender, bool& MoreData)>;

class TBVCustomController : public TComponent {
  BV_DECLARE_CLASS(TBVCustomController)
 public:
  // Made without an owner component; freed by whoever made it.
  explicit TBVCustomController(TComponent* home);
  ~TBVCustomController() override;

  TComponent* Home() const { return fHome; }
  TCustomBrevia* HostReport() const { return fHostReport; }
  void SetHostReport(TCustomBrevia* r) { fHostReport = r; }
  TComponent* Master() const { return fMaster; }
  // Only a report object, a controller (never this one) or a controller band
  // is accepted.
  void SetMaster(TComponent* master);
  const std::vector<TBVCustomController*>& LeadingControllers() const { return fLeading; }
  const std::vector<TBVCustomController*>& TrailingControllers() const { return fTrailing; }
  // Group bands whose master is Home, outermost first.
  const std::vector<TBVGroup*>& Groups() const { return fGroups; }
  const std::vector<TBVPrintable*>& DataClients() const { return fDataClients; }
  bool PrintIfEmpty() const { return fPrintIfEmpty; }
  void SetPrintIfEmpty(bool v) { fPrintIfEmpty = v; }
  bool PrintBefore() const { return fPrintBefore; }
  virtual void SetPrintBefore(bool v) { fPrintBefore = v; }

  virtual void CollectDependents();
  // Walks the rows, printing into the run.
  virtual void Execute(TBVRun& run);
  virtual void PrepareData();
  virtual void UnprepareData();
  virtual void RunTrailing(TBVRun& run);
  virtual void RunLeading(TBVRun& run);
  virtual void PrintEmpty(TBVRun& run);
  // Appends this controller's bands to the band list being built.
  virtual void ListBands() {}
  virtual void CollectDataSet() {}

  void ReprintGroupHeaders(TBVRun& run);
  void AddDataClient(TBVPrintable* control);
  // ReportNotify(this, op) on every client; op 0 for every printed row.
  void NotifyDataClients(int operation);

  void Notification(TComponent* component, TOperation operation) override;

 protected:
  // True when a group breaks on this row; every group inside it breaks too.
  bool CheckGroups();
  // `check` on each group until one raises its flag; every group after that
  // one is forced. True when one did.
  template <class Check>
  bool FlagGroups(Check check);
  void PrintGroupHeaders(TBVRun& run);
  // Innermost first.
  void PrintGroupFooters(TBVRun& run);
  void InvertGroupBreaks();

  TComponent* fHome;
  TCustomBrevia* fHostReport = nullptr;
  TComponent* fMaster = nullptr;
  std::vector<TBVCustomController*> fLeading;
  std::vector<TBVCustomController*> fTrailing;
  std::vector<TBVGroup*> fGroups;
  std::vector<TBVPrintable*> fDataClients;
  bool fPrintIfEmpty = true;
  bool fPrintBefore = false;
};

class TBVController : public TBVCustomController {
  BV_DECLARE_CLASS(TBVController)
 public:
  explicit TBVController(TComponent* home);
  ~TBVController() override;

  TDataSet* DataSet() const { return fDataSet; }
  void SetDataSet(TDataSet* ds);
  TBVCustomBand* HeaderBand() const { return fHeaderBand; }
  void SetHeaderBand(TBVCustomBand* b) { SetBand(fHeaderBand, b); }
  TBVCustomBand* DetailBand() const { return fDetailBand; }
  void SetDetailBand(TBVCustomBand* b) { SetBand(fDetailBand, b); }
  TBVCustomBand* FooterBand() const { return fFooterBand; }
  void SetFooterBand(TBVCustomBand* b) { SetBand(fFooterBand, b); }
  int32_t RowNumber() const { return fRowNumber; }
  bool SyncParams() const { return fSyncParams; }

  TBVOnNeedDataEvent OnNeedData;

  void Execute(TBVRun& run) override;
  void PrepareData() override;
  void PrintEmpty(TBVRun& run) override;
  void ListBands() override;
  void CollectDataSet() override;
  // Sets the query's parameters that are named like a report function from
  // that function's value, closing and reopening the query.
  void CopyParamsFromFunctions();

  void Notification(TComponent* component, TOperation operation) override;

 private:
  void SetBand(TBVCustomBand*& field, TBVCustomBand* band);
  TDataSet* fDataSet = nullptr;
  TBVCustomBand* fHeaderBand = nullptr;
  TBVCustomBand* fDetailBand = nullptr;
  TBVCustomBand* fFooterBand = nullptr;
  int32_t fRowNumber = 0;
  bool fSyncParams = false;
};
