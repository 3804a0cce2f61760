/*
 * Runs the report's data loops: each controller walks its data set, or asks OnNeedData for rows,
 * and prints its header, its group headers, the detail band between nested controllers, the group
 * footers and its footer. CollectDependents builds the tree of nested controllers and groups whose
 * Master is this controller's home. PrepareData, UnprepareData, ListBands and ReprintGroupHeaders
 * then recurse through that tree. Groups are ordered outer to inner, so a break in one forces a
 * break in every group after it. Free notifications drop the links to any component that is
 * removed.
 */
#include <brevia/core/controller.h>

#include <algorithm>

#include <brevia/core/bands.h>
#include <brevia/core/brevia.h>
#include <brevia/core/pageflow.h>
#include <brevia/core/groups.h>
#include <brevia/core/printable.h>
#include <brevia/core/subdetail.h>
#include <brevia/expr/environment.h>
#include <brevia/output/printer.h>
#include <brevia/app/application.h>
#include <brevia/data/query.h>
#include <brevia/sysutils/datetime.h>
#include "engine/core/run.h"

BV_IMPLEMENT_CLASS(TBVCustomController, TComponent)

TBVCustomController::TBVCustomController(TComponent* home) : TComponent(nullptr), fHome(home) {}

// Destroying() comes first so that CollectDependents, if it runs during teardown, sees
// csDestroying and returns early.
TBVCustomController::~TBVCustomController() { Destroying(); }

void TBVCustomController::SetMaster(TComponent* master) {
  // A controller can't be its own master. Any component other than a report, a controller or a
  // controller band is ignored, and the old master stays.
  if (master == this) return;
  if (master && !dynamic_cast<TCustomBrevia*>(master) && !dynamic_cast<TBVCustomController*>(master) &&
      !dynamic_cast<TBVControllerBand*>(master))
    return;
  if (fMaster) RemoveFreeNotification(fMaster);
  fMaster = master;
  if (master) FreeNotification(master);
}

// Clears every pointer and list entry that refers to the removed component, so that no later walk
// reaches it.
void TBVCustomController::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == fMaster) fMaster = nullptr;
  auto drop = [component](auto& list) {
    list.erase(std::remove(list.begin(), list.end(), component), list.end());
  };
  drop(fLeading);
  drop(fTrailing);
  drop(fGroups);
}

// Rebuilds the lists from scratch. Components owned by home's owner are scanned before home's own,
// and that order is the print order within fLeading and fTrailing.
void TBVCustomController::CollectDependents() {
  if (HasState(csDestroying)) return;
  fLeading.clear();
  fTrailing.clear();
  fGroups.clear();
  auto visit = [this](const std::vector<TComponent*>& list) {
    // Walks a copy, so the calls below can't disturb the iteration if the list changes.
    for (TComponent* c : std::vector<TComponent*>(list)) {
      if (c->HasState(csDestroying)) continue;
      auto* ctl = dynamic_cast<TBVCustomController*>(c);
      // A controller band is taken through the controller it carries.
      if (auto* band = dynamic_cast<TBVControllerBand*>(c)) ctl = band->BandController();
      // Only controllers whose master is this controller's home are nested. Excluding this
      // controller keeps the recursion from looping on itself.
      if (ctl && ctl != this && ctl->Master() == fHome) {
        ctl->SetHostReport(fHostReport);
        (ctl->PrintBefore() ? fLeading : fTrailing).push_back(ctl);
        FreeNotification(ctl);
        ctl->CollectDependents();
      }
      if (auto* group = dynamic_cast<TBVGroup*>(c); group && group->Master() == fHome) {
        fGroups.push_back(group);
        FreeNotification(group);
        if (fHostReport && group->HostReport() != fHostReport) group->SetHostReport(fHostReport);
      }
    }
  };
  if (fHome && fHome->Owner()) visit(fHome->Owner()->ComponentList());
  if (fHome) visit(fHome->ComponentList());
  CollectDataSet();
}

// The base controller has no rows, so it prints only its nested controllers, and only when
// fPrintIfEmpty is set.
void TBVCustomController::Execute(TBVRun& run) {
  if (fPrintIfEmpty) PrintEmpty(run);
}

void TBVCustomController::PrepareData() {
  fDataClients.clear();
  for (TBVCustomController* c : fLeading) c->PrepareData();
  for (TBVCustomController* c : fTrailing) c->PrepareData();
  for (TBVGroup* g : fGroups) g->PrepareGroup();
}

void TBVCustomController::UnprepareData() {
  for (TBVCustomController* c : fLeading) c->UnprepareData();
  for (TBVCustomController* c : fTrailing) c->UnprepareData();
  for (TBVGroup* g : fGroups) g->UnprepareGroup();
}

void TBVCustomController::RunTrailing(TBVRun& run) {
  // Walks a copy, because a nested Execute may run Notification and shrink fTrailing.
  for (TBVCustomController* c : std::vector<TBVCustomController*>(fTrailing)) c->Execute(run);
}

void TBVCustomController::RunLeading(TBVRun& run) {
  for (TBVCustomController* c : std::vector<TBVCustomController*>(fLeading)) c->Execute(run);
}

void TBVCustomController::PrintEmpty(TBVRun& run) {
  RunLeading(run);
  RunTrailing(run);
}

// Calls check on groups in order until one sets BreakFlag. Every later, inner group is then forced
// to break without being checked. For example, with groups A, B and C, if B breaks then C is
// forced, A stays unbroken, and the result is true.
template <class Check>
bool TBVCustomController::FlagGroups(Check check) {
  bool flagged = false;
  for (TBVGroup* g : fGroups) {
    if (flagged) {
      g->ForceBreak();
    } else {
      check(g);
      flagged = g->BreakFlag();
    }
  }
  return flagged;
}

void TBVCustomController::ReprintGroupHeaders(TBVRun& run) {
  // A break being printed right now opens its headers itself.
  for (TBVGroup* g : fGroups)
    if (g->BreakFlag()) return;
  // Leading controllers reprint before this level's groups, and trailing controllers reprint after
  // them.
  for (TBVCustomController* c : fLeading) c->ReprintGroupHeaders(run);
  std::vector<TBVGroupPlace> places;
  for (const TBVGroup* g : fGroups)
    places.push_back({.Breaking = g->BreakFlag(),
                      .ReprintOnNewPage = g->ReprintOnNewPage(),
                      .HeaderPrinted = g->HeaderPrinted() && g->HostReport(),
                      .HeaderPage = g->HeaderPage()});
  // The stepper picks the groups to reprint from their flags and header pages, given the current
  // page.
  const int32_t page = run.Step.PageNo;
  const std::vector<size_t> again = TBVFlowStepper::Reprints(places, page);
  for (size_t i : again) {
    // The first reprints on this page; the groups inside it break with it.
    if (i == again.front())
      fGroups[i]->Reprint(page);
    else
      fGroups[i]->ForceBreak();
  }
  // Headers are printed only when something was picked; PrintGroupHeaders prints each group whose
  // BreakFlag is set.
  if (!again.empty()) PrintGroupHeaders(run);
  for (TBVCustomController* c : fTrailing) c->ReprintGroupHeaders(run);
}

void TBVCustomController::AddDataClient(TBVPrintable* control) {
  if (control) fDataClients.push_back(control);
}

void TBVCustomController::NotifyDataClients(int operation) {
  for (TBVPrintable* c : fDataClients) c->ReportNotify(this, operation);
}

bool TBVCustomController::CheckGroups() {
  return FlagGroups([](TBVGroup* g) { g->CheckBreak(); });
}

// Headers go outer to inner, over a copy of the list.
void TBVCustomController::PrintGroupHeaders(TBVRun& run) {
  for (TBVGroup* g : std::vector<TBVGroup*>(fGroups))
    if (g->BreakFlag()) g->PrintHeader(run);
}

// Footers go inner to outer, so an inner group closes before the group that contains it.
void TBVCustomController::PrintGroupFooters(TBVRun& run) {
  const std::vector<TBVGroup*> groups(fGroups);
  for (auto it = groups.rbegin(); it != groups.rend(); ++it)
    if ((*it)->BreakFlag()) (*it)->PrintFooter(run);
}

// At the end of the data, this flips every group's flag. Groups whose footers the loop has just
// printed are cleared, and every other group is set, so the closing PrintGroupFooters prints each
// remaining footer once.
void TBVCustomController::InvertGroupBreaks() {
  for (TBVGroup* g : fGroups) g->SetBreakFlag(!g->BreakFlag());
}

// ---------------------------------------------------------------------------

BV_IMPLEMENT_CLASS(TBVController, TBVCustomController)

TBVController::TBVController(TComponent* home) : TBVCustomController(home) {}

TBVController::~TBVController() {
  Destroying();
  // The detail band keeps a pointer back to this controller; clearing it prevents a dangling link.
  if (fDetailBand && fDetailBand->Controller() == this) fDetailBand->SetController(nullptr);
}

void TBVController::SetDataSet(TDataSet* ds) {
  if (fDataSet) RemoveFreeNotification(fDataSet);
  fDataSet = ds;
  if (ds) FreeNotification(ds);
}

void TBVController::SetBand(TBVCustomBand*& field, TBVCustomBand* band) {
  if (field == band) return;
  TBVCustomBand* old = field;
  field = band;
  // The field already holds the new band here. The old band stays linked while any of the three
  // slots still holds it. For example, one band set as both header and detail keeps its
  // notification when the header is cleared.
  if (old && old != fHeaderBand && old != fDetailBand && old != fFooterBand) {
    if (old->Controller() == this) old->SetController(nullptr);
    RemoveFreeNotification(old);
  }
  if (band) FreeNotification(band);
}

void TBVController::Notification(TComponent* component, TOperation operation) {
  TBVCustomController::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == fDataSet) fDataSet = nullptr;
  if (component == fHeaderBand) fHeaderBand = nullptr;
  if (component == fDetailBand) fDetailBand = nullptr;
  if (component == fFooterBand) fFooterBand = nullptr;
}

// Only an active data set is added to the host report's list.
void TBVController::CollectDataSet() {
  if (fDataSet && fDataSet->Active() && fHostReport && fHostReport->DataSetList())
    fHostReport->DataSetList()->push_back(fDataSet);
}

void TBVController::PrepareData() {
  TBVCustomController::PrepareData();
  fSyncParams = false;
  auto* query = dynamic_cast<TQuery*>(fDataSet);
  if (!query || !fHostReport) return;
  TBVEvEnvironment* functions = fHostReport->Functions();
  // Stops at the first parameter whose upper-cased name is a function in the report's environment.
  // One match is enough to sync parameters on each Execute.
  for (int i = 0; i < query->ParamCount() && !fSyncParams; ++i) {
    std::string name = query->Params()->Items(i)->Name();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    if (functions->IndexOfFunction(name) >= 0) fSyncParams = true;
  }
}

// The query is closed while parameters change and reopened after. A parameter with no function, or
// whose function returns a kind that doesn't fit its type, keeps its value. Dates and times are
// parsed from string results.
void TBVController::CopyParamsFromFunctions() {
  auto* query = dynamic_cast<TQuery*>(fDataSet);
  if (!query || !fHostReport) return;
  query->SetActive(false);
  TBVEvEnvironment* functions = fHostReport->Functions();
  for (int i = 0; i < query->ParamCount(); ++i) {
    TParam* p = query->Params()->Items(i);
    if (functions->IndexOfFunction(p->Name()) < 0) continue;
    const TBVEvValue v = functions->EvaluateFunction(p->Name());
    switch (p->DataType()) {
      case ftString:
        if (v.Kind == evkString) p->SetAsString(v.StringValue);
        break;
      case ftSmallint:
      case ftInteger:
      case ftWord:
        if (v.Kind == evkInteger) p->SetAsInteger(v.IntValue);
        break;
      case ftBoolean:
        if (v.Kind == evkBoolean) p->SetAsBoolean(v.BoolValue);
        break;
      case ftFloat:
      case ftCurrency:
      case ftBCD:
        if (v.Kind == evkFloat) p->SetAsFloat(v.FloatValue);
        break;
      case ftDate:
        if (v.Kind == evkString) p->SetAsDate(StrToDate(v.StringValue));
        break;
      case ftTime:
        if (v.Kind == evkString) p->SetAsTime(StrToTime(v.StringValue));
        break;
      case ftDateTime:
        if (v.Kind == evkString) p->SetAsDateTime(StrToDateTime(v.StringValue));
        break;
      default:
        break;
    }
  }
  query->SetActive(true);
}

// Prints the same layout as one row, without groups.
void TBVController::PrintEmpty(TBVRun& run) {
  if (fHeaderBand) run.PrintBand(fHeaderBand);
  RunLeading(run);
  if (fDetailBand) run.PrintBand(fDetailBand);
  RunTrailing(run);
  if (fFooterBand) run.PrintBand(fFooterBand);
}

// Lists the band chains in print order: header, group headers, leading controllers, detail,
// trailing controllers, group footers from inner to outer, and footer.
void TBVController::ListBands() {
  if (!fHostReport) return;
  TCustomBrevia& r = *fHostReport;
  r.AppendBandChain(fHeaderBand);
  for (TBVGroup* g : fGroups) r.AppendBandChain(g);
  for (TBVCustomController* c : fLeading) c->ListBands();
  r.AppendBandChain(fDetailBand);
  for (TBVCustomController* c : fTrailing) c->ListBands();
  for (auto it = fGroups.rbegin(); it != fGroups.rend(); ++it) r.AppendBandChain((*it)->FooterBand());
  r.AppendBandChain(fFooterBand);
}

void TBVController::Execute(TBVRun& run) {
  TCustomBrevia& r = run.Report;
  const bool homeIsReport = fHome == &r;
  int total = 1;
  // A nested Execute runs once per master row, so each group starts every pass without a stored
  // value.
  for (TBVGroup* g : fGroups) g->SetHasValue(false);
  // With no active data and no OnNeedData, only the empty layout can print.
  if ((!fDataSet || !fDataSet->Active()) && !OnNeedData) {
    if (fPrintIfEmpty) PrintEmpty(run);
    return;
  }
  bool more = true;
  const bool byData = fDataSet && fDataSet->Active();
  if (byData) {
    // Parameters are copied before First, because copying them closes and reopens the query.
    if (fSyncParams) CopyParamsFromFunctions();
    fDataSet->First();
    more = !fDataSet->Eof();
    // Only the report's own loop reports progress.
    if (auto* b = dynamic_cast<TBrevia*>(&r); b && homeIsReport) total = b->DataRowCount(false);
    if (!more && fPrintIfEmpty) PrintEmpty(run);
  } else {
    // The callback sets more, with the home as sender.
    OnNeedData(fHome, more);
  }
  fRowNumber = 0;
  // The detail band is bound to this controller even when there are no rows.
  if (fDetailBand) fDetailBand->SetController(this);
  if (!more) return;

  Application->ProcessMessages();
  if (r.CancelRequested()) return;
  if (fHeaderBand) {
    run.PrintBand(fHeaderBand);
    if (homeIsReport) run.Step.SkipNextPageBreak = true;
  }
  // The column header prints only on the first page, and only for the report's own loop.
  if (homeIsReport && run.Step.PageNo <= 1) {
    TBVCustomBand* columnHeader = r.FindBand(rbColumnHeader);
    if (columnHeader && columnHeader->Enabled()) {
      run.PrintBand(columnHeader);
      run.Step.SkipNextPageBreak = true;
    }
  }
  // Sets the group flags for the first row, so the loop prints its group headers.
  CheckGroups();

  auto* report = dynamic_cast<TBrevia*>(&r);
  const bool reportsProgress = report && homeIsReport && byData && report->DataSet() == fDataSet && total != 0;
  int lastProgress = -1;
  while (more) {
    Application->ProcessMessages();
    // A program that is ending takes its runs with it.
    if (Application->Terminated()) r.CancelRun();
    // A cancelled run stops here, and no footers are printed.
    if (run.Printer->Cancelled()) return;
    ++fRowNumber;
    PrintGroupHeaders(run);
    RunLeading(run);
    run.PrintBand(fDetailBand);
    RunTrailing(run);
    if (byData) {
      fDataSet->Next();
      more = !fDataSet->Eof();
    } else {
      more = false;
      OnNeedData(fHome, more);
    }
    // When a group breaks on the new row, the cursor steps back, so the footers see the last row
    // of the group that is ending. It then returns to the new row.
    if (CheckGroups()) {
      if (byData) fDataSet->Prior();
      PrintGroupFooters(run);
      if (byData) fDataSet->Next();
    }
    // Only a count the engine has cheaply: counting a cursor would read and
    // keep every row before page 2, and a server gone after that read would
    // go unnoticed. Without one, the progress is the pages themselves.
    if (reportsProgress && total > 0) {
      // Posting the same percentage again tells nobody anything new.
      const int progress = static_cast<int>(static_cast<int64_t>(fRowNumber) * 100 / total);
      if (progress != lastProgress) {
        run.ReportProgress(progress);
        lastProgress = progress;
      }
    }
  }
  InvertGroupBreaks();
  PrintGroupFooters(run);
  if (fFooterBand) {
    // Page 0 means nothing has been printed yet, so a page is opened for the footer.
    if (run.Step.PageNo == 0) run.NewPage();
    // A footer that doesn't fit the space left in the column moves to a new column.
    if (!run.Flow().Fits(fFooterBand->Size()->Native().Height)) run.NewColumn();
    run.PrintBand(fFooterBand);
  }
}
