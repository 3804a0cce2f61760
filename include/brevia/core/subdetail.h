#pragma once
// Controller bands: bands that carry a data controller of their own. A
// sub-detail band prints the rows of a second data source inside every row
// of its master, before or after the master's detail band.

#include <memory>

#include <brevia/core/bands.h>
#include <brevia/core/controller.h>

class TBVControllerBand : public TBVCustomBand {
  BV_DECLARE_CLASS(TBVControllerBand)
 public:
  explicit TBVControllerBand(TComponent* owner);
  ~TBVControllerBand() override;

  TBVController* BandController() const { return fController.get(); }
  TComponent* Master() const { return fMaster; }
  // Refuses the band itself and a master that depends on this band.
  virtual void SetMaster(TComponent* master);
  bool PrintBefore() const { return fController->PrintBefore(); }
  void SetPrintBefore(bool v);
  bool PrintIfEmpty() const { return fController->PrintIfEmpty(); }
  void SetPrintIfEmpty(bool v) { fController->SetPrintIfEmpty(v); }
  void AddDataClient(TBVPrintable* control) { fController->AddDataClient(control); }

  // This band's bands, for a band list being built.
  virtual void ListOwnBands() {}

  void SetParent(TControl* parent) override;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  std::unique_ptr<TBVController> fController;
  TComponent* fMaster = nullptr;
};

class TBVSubDetail;

// Design aid of a sub-detail: making and freeing its header and footer.
class TBVSubDetailGroupBands : public TPersistent {
  BV_DECLARE_CLASS(TBVSubDetailGroupBands)
 public:
  explicit TBVSubDetailGroupBands(TBVSubDetail* owner) : fOwner(owner) {}
  bool HasHeader() const;
  void SetHasHeader(bool v);
  bool HasFooter() const;
  void SetHasFooter(bool v);

 private:
  TBVSubDetail* fOwner;
};

class TBVSubDetail : public TBVControllerBand {
  BV_DECLARE_CLASS(TBVSubDetail)
 public:
  explicit TBVSubDetail(TComponent* owner);
  ~TBVSubDetail() override;

  TBVSubDetailGroupBands* Bands() const { return fBands.get(); }
  TDataSet* DataSet() const { return BandController()->DataSet(); }
  void SetDataSet(TDataSet* ds) { BandController()->SetDataSet(ds); }
  TBVCustomBand* HeaderBand() const { return BandController()->HeaderBand(); }
  // The band becomes a group header.
  void SetHeaderBand(TBVCustomBand* band);
  TBVCustomBand* FooterBand() const { return BandController()->FooterBand(); }
  // The band becomes a group footer.
  void SetFooterBand(TBVCustomBand* band);
  void SetOnNeedData(TBVOnNeedDataEvent e) { BandController()->OnNeedData = std::move(e); }

  void ListOwnBands() override;

 private:
  std::unique_ptr<TBVSubDetailGroupBands> fBands;
};
