/*
 * TBVGroup is a group header band that decides group breaks by evaluating its Expression through
 * its own evaluator. PrepareGroup must run before CheckBreak or ForceBreak: it attaches the host
 * report's dataset list and functions, prepares the expression and resets the state.
 * UnprepareGroup detaches them again. CheckBreak raises the break flag when the value changes,
 * PrintHeader and PrintFooter track whether a header is printed and on which page, and Reprint
 * forces a new break for a header repeated on a later page. The footer band and master are held
 * through free notifications and cleared when they are destroyed; TBVChildBand links a band to a
 * parent band and refuses cycles.
 */
#include <brevia/core/groups.h>

#include <cmath>

#include <brevia/core/brevia.h>
#include <brevia/expr/environment.h>
#include <brevia/core/controller.h>
#include <brevia/core/subdetail.h>
#include <brevia/expr/evaluator.h>
#include "engine/core/run.h"

BV_IMPLEMENT_COMPONENT(TBVGroup, TBVCustomBand)

TBVGroup::TBVGroup(TComponent* owner) : TBVCustomBand(owner), fEvaluator(std::make_unique<TBVEvaluator>()) {
  StoreBandType(rbGroupHeader);
}

TBVGroup::~TBVGroup() { Destroying(); }

void TBVGroup::SetFooterBand(TBVBand* band) {
  // Returning early on the same band avoids dropping and re-adding its free notification.
  if (band == fFooterBand) return;
  if (fFooterBand) RemoveFreeNotification(fFooterBand);
  fFooterBand = band;
  if (band) {
    FreeNotification(band);
    // Any band made this group's footer is retyped as a group footer.
    if (band->BandType() != rbGroupFooter) band->SetBandType(rbGroupFooter);
  }
  BandListChanged();
}

void TBVGroup::SetMaster(TComponent* master) {
  // Only a report or a controller band can be master; anything else is ignored and the current
  // master stays.
  if (master && !dynamic_cast<TCustomBrevia*>(master) && !dynamic_cast<TBVControllerBand*>(master)) return;
  if (fMaster) RemoveFreeNotification(fMaster);
  fMaster = master;
  if (master) FreeNotification(master);
  BandListChanged();
}

void TBVGroup::SetParent(TControl* parent) {
  TBVCustomBand::SetParent(parent);
  // A group placed on a report with no master yet takes that report as master.
  if (TCustomBrevia* r = HostReport(); r && !fMaster) SetMaster(r);
}

void TBVGroup::Notification(TComponent* component, TOperation operation) {
  TBVCustomBand::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == fFooterBand) fFooterBand = nullptr;
  // The pointers are cleared directly: the component is going away, so no notification needs
  // removing.
  if (component == fMaster) fMaster = nullptr;
}

void TBVGroup::PrepareGroup() {
  TCustomBrevia* r = HostReport();
  fEvaluator->SetDataSetList(r ? r->DataSetList() : nullptr);
  fEvaluator->SetLocalEnvironment(r ? r->Functions() : nullptr);
  fEvaluator->PrepareExpr(fExpression);
  // With no value held, the next CheckBreak always breaks and records the first value.
  fHasValue = false;
  fHeaderPage = 1;
}

void TBVGroup::UnprepareGroup() {
  fEvaluator->UnprepareExpr();
  fEvaluator->SetDataSetList(nullptr);
  fEvaluator->SetLocalEnvironment(nullptr);
}

namespace {
// Values of different kinds always differ; kinds other than the four listed always compare equal.
bool Differs(const TBVEvValue& a, const TBVEvValue& b) {
  if (a.Kind != b.Kind) return true;
  switch (a.Kind) {
    case evkInteger:
      return a.IntValue != b.IntValue;
    case evkFloat:
      // An unordered pair (a NaN) counts as equal.
      return std::islessgreater(a.FloatValue, b.FloatValue);
    case evkString:
      return a.StringValue != b.StringValue;
    case evkBoolean:
      return a.BoolValue != b.BoolValue;
    default:
      return false;
  }
}
}  // namespace

// The flag is cleared first, so it only reflects this call. The stored value is replaced only when
// a break happens.
void TBVGroup::CheckBreak() {
  fBreakFlag = false;
  if (!fHasValue) {
    ForceBreak();
    return;
  }
  TBVEvValue v = fEvaluator->Evaluate();
  if (Differs(v, fLastValue)) {
    fBreakFlag = true;
    fLastValue = std::move(v);
  }
}

void TBVGroup::ForceBreak() {
  fLastValue = fEvaluator->Evaluate();
  fBreakFlag = true;
  fHasValue = true;
}

// Only the header page is set here; fLastValue and fHasValue stay as they are.
void TBVGroup::Reprint(int32_t pageNo) {
  fBreakFlag = true;
  fHeaderPage = pageNo;
}

void TBVGroup::PrintHeader(TBVRun& run) {
  run.PrintBand(this);
  fHeaderPrinted = true;
  // After printing: a header that moved to a new page records that page.
  fHeaderPage = run.Step.PageNo;
}

// The level is the number of groups before this one in the controller's list that have outline
// text: with groups A (text), B (no text) and then this one, the level is 1. No controller, or
// this group not in the list, gives 0.
int TBVGroup::OutlineLevel() const {
  TBVCustomController* c = nullptr;
  if (auto* r = dynamic_cast<TCustomBrevia*>(fMaster))
    c = r->Controller();
  else if (auto* band = dynamic_cast<TBVControllerBand*>(fMaster))
    c = band->BandController();
  if (!c) return 0;
  int level = 0;
  for (const TBVGroup* g : c->Groups()) {
    if (g == this) return level;
    if (!g->OutlineText().empty()) ++level;
  }
  return 0;
}

void TBVGroup::PrintFooter(TBVRun& run) {
  if (fFooterBand) run.PrintBand(fFooterBand);
  // The header counts as not printed after a footer, even when there is no footer band to print.
  fHeaderPrinted = false;
}

// ---------------------------------------------------------------------------

BV_IMPLEMENT_COMPONENT(TBVChildBand, TBVCustomBand)

TBVChildBand::TBVChildBand(TComponent* owner) : TBVCustomBand(owner) { StoreBandType(rbChild); }

TBVChildBand::~TBVChildBand() { Destroying(); }

void TBVChildBand::SetParentBand(TBVCustomBand* band) {
  if (band == fParentBand) return;
  // The walk follows ParentBand only through child bands and stops at the first other band. If B
  // is A's parent and A is then made B's parent, the walk from A reaches B itself: at design time
  // this throws, otherwise the call does nothing.
  for (TBVCustomBand* b = band; b; b = dynamic_cast<TBVChildBand*>(b) ? b->ParentBand() : nullptr) {
    if (b == this) {
      if (HasState(csDesigning)) throw EComponentError("Circular linking not allowed");
      return;
    }
  }
  if (fParentBand) RemoveFreeNotification(fParentBand);
  fParentBand = band;
  if (band) FreeNotification(band);
  BandListChanged();
}

void TBVChildBand::Notification(TComponent* component, TOperation operation) {
  TBVCustomBand::Notification(component, operation);
  // Going through SetParentBand also drops the notification and signals the band list change.
  if (operation == opRemove && component == fParentBand) SetParentBand(nullptr);
}
