/*
 * Band classes that own a TBVController. TBVControllerBand links its controller to a master, which
 * is the report or another controller band. TBVSubDetail adds optional group header and footer
 * bands, which TBVSubDetailGroupBands makes or frees on request. Each change to the master, the
 * print order or the header and footer slots calls BandListChanged. ListOwnBands appends the
 * header chain, the band itself and the footer chain, in that order.
 */
#include <brevia/core/subdetail.h>

#include <brevia/core/brevia.h>

BV_IMPLEMENT_CLASS(TBVControllerBand, TBVCustomBand)

TBVControllerBand::TBVControllerBand(TComponent* owner)
    : TBVCustomBand(owner), fController(std::make_unique<TBVController>(this)) {
  // The controller treats this band as its detail band from the start.
  fController->SetDetailBand(this);
}

TBVControllerBand::~TBVControllerBand() {
  Destroying();
  // Leave the band lists while the controller still exists.
  if (TCustomBrevia* r = ListedIn()) r->RemoveBand(this);
  // After leaving the band lists, the band tells the report it is gone and clears its host. The
  // controller itself is freed only after this body, with the member that holds it.
  TCustomBrevia::BandGone(this);
  SetHostReport(nullptr);
}

void TBVControllerBand::SetMaster(TComponent* master) {
  // Walks the master chain through controller bands. Reaching this band means the link would close
  // a circle: that throws while designing and is ignored otherwise.
  if (master == this || master == fMaster) return;
  for (auto* b = dynamic_cast<TBVControllerBand*>(master); b; b = dynamic_cast<TBVControllerBand*>(b->fMaster)) {
    if (b == this) {
      if (HasState(csDesigning)) throw EComponentError("Circular linking not allowed");
      return;
    }
  }
  // The free notification moves from the old master to the new one, so Notification can clear a
  // master that gets freed.
  if (fMaster) RemoveFreeNotification(fMaster);
  fMaster = master;
  if (master) FreeNotification(master);
  // The controller follows only a null master, a report or a controller band. For any other
  // component, fMaster changes while the controller keeps its previous master.
  if (!master || dynamic_cast<TCustomBrevia*>(master) || dynamic_cast<TBVControllerBand*>(master))
    fController->SetMaster(master);
  BandListChanged();
}

void TBVControllerBand::SetPrintBefore(bool v) {
  if (v == fController->PrintBefore()) return;
  fController->SetPrintBefore(v);
  BandListChanged();
}

void TBVControllerBand::SetParent(TControl* parent) {
  TBVCustomBand::SetParent(parent);
  // A band placed on a report without a master takes that report as its master.
  if (TCustomBrevia* r = HostReport(); r && !fMaster) SetMaster(r);
}

void TBVControllerBand::Notification(TComponent* component, TOperation operation) {
  TBVCustomBand::Notification(component, operation);
  if (operation == opRemove && component == fMaster) {
    fMaster = nullptr;
    fController->SetMaster(nullptr);
  }
}

// ---------------------------------------------------------------------------

BV_IMPLEMENT_CLASS(TBVSubDetailGroupBands, TPersistent)

bool TBVSubDetailGroupBands::HasHeader() const { return fOwner->HeaderBand() != nullptr; }
bool TBVSubDetailGroupBands::HasFooter() const { return fOwner->FooterBand() != nullptr; }

namespace {
// Makes or frees the band a sub-detail holds in one of its slots.
template <class Get, class Set>
void ToggleBand(TBVSubDetail& sub, bool want, TBVBandType type, Get get, Set set) {
  TBVCustomBand* band = (sub.*get)();
  // Nothing happens when the slot already matches the request. Making a band needs a host report;
  // without one, the slot stays empty.
  if (want == (band != nullptr)) return;
  if (want) {
    if (TCustomBrevia* r = sub.HostReport()) (sub.*set)(r->MakeBand(type));
  } else {
    (sub.*set)(nullptr);
    delete band;
  }
}
}  // namespace

void TBVSubDetailGroupBands::SetHasHeader(bool v) {
  ToggleBand(*fOwner, v, rbGroupHeader, &TBVSubDetail::HeaderBand, &TBVSubDetail::SetHeaderBand);
}

void TBVSubDetailGroupBands::SetHasFooter(bool v) {
  ToggleBand(*fOwner, v, rbGroupFooter, &TBVSubDetail::FooterBand, &TBVSubDetail::SetFooterBand);
}

// ---------------------------------------------------------------------------

BV_IMPLEMENT_COMPONENT(TBVSubDetail, TBVControllerBand)

TBVSubDetail::TBVSubDetail(TComponent* owner)
    : TBVControllerBand(owner), fBands(std::make_unique<TBVSubDetailGroupBands>(this)) {
  StoreBandType(rbSubDetail);
}

TBVSubDetail::~TBVSubDetail() { Destroying(); }

namespace {
void Retype(TBVCustomBand* band, TBVBandType type) {
  // Only a TBVBand is retyped, and only when its type differs.
  if (auto* b = dynamic_cast<TBVBand*>(band); b && b->BandType() != type) b->SetBandType(type);
}
}  // namespace

void TBVSubDetail::SetHeaderBand(TBVCustomBand* band) {
  BandController()->SetHeaderBand(band);
  Retype(band, rbGroupHeader);
  BandListChanged();
}

void TBVSubDetail::SetFooterBand(TBVCustomBand* band) {
  BandController()->SetFooterBand(band);
  Retype(band, rbGroupFooter);
  BandListChanged();
}

void TBVSubDetail::ListOwnBands() {
  TCustomBrevia* r = HostReport();
  // Without a host report there is no list to append to.
  if (!r) return;
  r->AppendBandChain(HeaderBand());
  r->AppendBandChain(this);
  r->AppendBandChain(FooterBand());
}
