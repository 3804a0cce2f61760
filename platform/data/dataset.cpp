/*
 * Runs a cursor over rows that an engine (Source()) delivers on demand. Opening gets the field
 * definitions from InternalOpen, builds fields, and fetches the first row into a row store. Next
 * fetches more rows only when it passes the last one, and Prior walks back through the stored
 * offsets. Each move gives the dataset a fresh stamp from a shared counter. Scope guards close the
 * dataset when an open or a move fails part-way. TDataSource links to one dataset and drops the
 * link when that dataset goes away.
 */
#include <brevia/data/dataset.h>

#include <climits>
#include <set>

#include "platform/data/rowstore.h"
#include "platform/sysutils/scopeexit.h"

namespace {
// One plain counter shared by all datasets, so stamps never repeat across them.
uint64_t gStamp = 0;

std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

// Two columns of one name (a join's two NAMEs, a model's two "Total"
// headers) would leave the second unreachable by name: it becomes NAME_1,
// the next NAME_2, skipping any name a column already has.
std::vector<std::string> DistinctFieldNames(const std::vector<TFieldDef>& defs) {
  // Every original name is reserved, so a generated name never clashes with a later real column:
  // A, A, A_1 becomes A, A_2, A_1.
  std::set<std::string> taken;
  for (const TFieldDef& d : defs) taken.insert(UpperAscii(d.Name));
  std::set<std::string> given;
  std::vector<std::string> names;
  for (const TFieldDef& d : defs) {
    std::string name = d.Name;
    // Names that differ only in ASCII case, such as "Total" and "TOTAL", count as duplicates.
    if (!given.insert(UpperAscii(name)).second) {
      for (int n = 1;; ++n) {
        const std::string candidate = d.Name + "_" + std::to_string(n);
        const std::string key = UpperAscii(candidate);
        if (taken.count(key) || given.count(key)) continue;
        given.insert(key);
        name = candidate;
        break;
      }
    }
    names.push_back(name);
  }
  return names;
}
}  // namespace

const std::vector<std::string>& FieldTypeNames() {
  static const std::vector<std::string> names = {
      "ftUnknown", "ftString",      "ftSmallint", "ftInteger",    "ftWord",     "ftBoolean",   "ftFloat",
      "ftCurrency", "ftBCD",        "ftDate",     "ftTime",       "ftDateTime", "ftBytes",     "ftVarBytes",
      "ftAutoInc", "ftBlob",        "ftMemo",     "ftGraphic",    "ftFmtMemo",  "ftParadoxOle", "ftDBaseOle",
      "ftTypedBinary", "ftCursor",  "ftFixedChar", "ftWideString", "ftLargeint"};
  return names;
}

TField* TFields::FindField(std::string_view name) const {
  for (const auto& f : fList)
    if (SameText(f->FieldName(), name)) return f.get();
  return nullptr;
}

BV_IMPLEMENT_CLASS(TDataSet, TComponent)

TDataSet::TDataSet(TComponent* owner) : TComponent(owner), fWriter(std::make_unique<TRowWriter>()) {}

void TDataSet::SetRowSource(TDataSet* source) {
  // A dataset named as its own row source is treated as having none.
  if (source == this) source = nullptr;
  if (source == fRowSource) return;
  // The open result came from the other source; its rows are not these.
  Close();
  fRowSource = source;
}

TDataSet::~TDataSet() {
  Destroying();
  // Engines are gone with the derived part; only our own state is left to free.
  fFields.fList.clear();
  fStore.reset();
}

std::string TDataSet::DescribeSource() const { return "dataset '" + Name() + "'"; }

void TDataSet::CheckActive(const char* operation) const {
  if (!fActive)
    throw EDatabaseError(std::string("Cannot ") + operation + " dataset '" + Name() + "': it is closed");
}

void TDataSet::SetActive(bool v) {
  // While loading or reading, the value is only remembered, and Loaded opens the dataset
  // afterwards.
  if (HasState(csLoading) || HasState(csReading)) {
    fStreamedActive = v;
    return;
  }
  if (v)
    Open();
  else
    Close();
}

void TDataSet::Loaded() {
  TComponent::Loaded();
  if (fStreamedActive) {
    fStreamedActive = false;
    Open();
  }
}

void TDataSet::Open() {
  if (fActive) return;
  // fOpening is set only while DoOpen runs, so an Open that comes back into this dataset during
  // that time throws instead of recursing.
  if (fOpening) throw EDatabaseError("Circular datalinks are not allowed (dataset '" + Name() + "')");
  DoOpen();
}

void TDataSet::Close() {
  if (!fActive) return;
  DoClose();
}

void TDataSet::Reopen() {
  fRefreshing = true;
  // The flag covers both the close and the open, and is cleared even when one of them throws.
  TScopeExit done([this] { fRefreshing = false; });
  if (fActive) DoClose();
  DoOpen();
}

void TDataSet::DoOpen() {
  fOpening = true;
  fStore = std::make_unique<TRowStore>();
  fFetched = 0;
  // -2 means the engine has not yet been asked; KnownRecordCount asks once and keeps the answer.
  fKnownCount = -2;
  fRecNo = 0;
  fRow.clear();
  fColOffsetsValid = false;
  bool engineOpen = false;
  // An open that fails leaves the dataset closed; the first error is the
  // one worth reporting, not the close's.
  TScopeUndo undo([&] {
    fOpening = false;
    fFields.fList.clear();
    fStore.reset();
    fCursorDone = true;
    // The engine is closed only if InternalOpen succeeded.
    if (engineOpen) Source().InternalClose();
  });
  std::vector<TFieldDef> defs;
  Source().InternalOpen(defs);
  engineOpen = true;
  fCursorDone = false;
  fFields.fList.clear();
  MakeFields(defs);  // names known now; types may still wait for the first value
  ResolveUnknownTypes(defs);
  // ResolveUnknownTypes may already have fetched rows; otherwise one row is fetched now, so an
  // empty result is at Eof at once.
  if (fFetched == 0) FetchOne();
  if (fFetched > 0) LoadRow(0);
  undo.Release();
  fOpening = false;
  fActive = true;
  fBof = true;
  fEof = fFetched == 0;
  fDefaultFields = true;
  Moved();
}

void TDataSet::DoClose() {
  // State is cleared before InternalClose, so an engine error there still leaves the dataset
  // closed.
  fActive = false;
  fEof = fBof = true;
  fFields.fList.clear();
  fStore.reset();
  fRow.clear();
  fFetched = 0;
  fRecNo = 0;
  fCursorDone = true;
  Moved();
  Source().InternalClose();
}

void TDataSet::MakeFields(const std::vector<TFieldDef>& defs) {
  fFields.fList.clear();
  const std::vector<std::string> names = DistinctFieldNames(defs);
  for (size_t i = 0; i < defs.size(); ++i) {
    // Unknown types become string fields until ResolveUnknownTypes has seen values.
    std::unique_ptr<TField> f = CreateFieldForType(defs[i].DataType == ftUnknown ? ftString : defs[i].DataType);
    f->fFieldName = names[i];
    f->fDataType = defs[i].DataType == ftUnknown ? ftString : defs[i].DataType;
    f->fSize = defs[i].Size;
    f->fIndex = static_cast<int>(i);
    f->fDataSet = this;
    fFields.fList.push_back(std::move(f));
  }
}

void TDataSet::ResolveUnknownTypes(std::vector<TFieldDef>& defs) {
  std::vector<size_t> open;
  for (size_t i = 0; i < defs.size(); ++i)
    if (defs[i].DataType == ftUnknown) open.push_back(i);
  if (open.empty()) return;
  // Read ahead (the rows stay in the store) until every such column has shown
  // a value, so its field class can follow it.
  std::vector<uint32_t> offsets;
  // Each fetched row stays in the store for normal reading. Nulls settle nothing, so reading stops
  // only when every open column is typed or the rows run out.
  while (!open.empty() && FetchOne()) {
    const std::vector<char>& row = fWriter->Bytes();
    CellOffsets(row.data(), row.size(), offsets);
    for (auto it = open.begin(); it != open.end();) {
      TFieldValue v = DecodeCell(row.data(), row.size(), offsets[*it]);
      TFieldType t = ftUnknown;
      switch (v.Kind) {
        case TFieldValue::vkInteger: t = ftInteger; break;
        case TFieldValue::vkFloat: t = ftFloat; break;
        case TFieldValue::vkText: t = ftString; break;
        case TFieldValue::vkBlob: t = ftBlob; break;
        case TFieldValue::vkNull: break;
      }
      if (t == ftUnknown) {
        ++it;
      } else {
        defs[*it].DataType = t;
        it = open.erase(it);
      }
    }
  }
  for (size_t i : open) defs[i].DataType = ftString;  // never a value: text is the harmless reading
  // Rebuilds every field with the resolved types.
  MakeFields(defs);
}

bool TDataSet::FetchOne() {
  if (fCursorDone) return false;
  fWriter->Reset();
  if (!Source().InternalFetch(*fWriter)) {
    fCursorDone = true;
    return false;
  }
  // A row whose cell count differs from the field count throws; during an open, the undo guard
  // then closes the engine.
  if (fWriter->Cells() != FieldCount())
    throw EDatabaseError("The engine of " + DescribeSource() + " delivered a row of " +
                         std::to_string(fWriter->Cells()) + " values for " + std::to_string(FieldCount()) +
                         " fields");
  fStore->Append(fWriter->Bytes());
  ++fFetched;
  return true;
}

// Column offsets are found again, lazily, by the next ColumnValue.
void TDataSet::LoadRow(uint64_t offset) {
  fStore->Read(offset, fRow);
  fRowOffset = offset;
  fColOffsetsValid = false;
}

void TDataSet::Moved() { fStamp = ++gStamp; }

template <class F>
void TDataSet::Guarded(F&& step) {
  // A dataset that failed half-way is closed, so it can simply be opened again.
  TScopeUndo close([this] {
    if (fActive) DoClose();
  });
  step();
  close.Release();
}

void TDataSet::First() {
  CheckActive("move in");
  if (RefreshFromMaster()) return;
  Guarded([&] {
    // Only reloads when the cursor is not already on the first row; Bof and Eof are set either
    // way.
    if (fFetched > 0 && fRecNo != 0) {
      fRecNo = 0;
      LoadRow(0);
      Moved();
    }
    fBof = true;
    fEof = fFetched == 0;
  });
}

void TDataSet::Next() {
  CheckActive("move in");
  if (RefreshFromMaster()) return;
  if (fEof) return;
  Guarded([&] {
    if (fRecNo + 1 < fFetched) {
      // The stored row that follows sits 8 bytes plus the current row's length further on.
      uint64_t next = fRowOffset + 8 + fRow.size();
      ++fRecNo;
      LoadRow(next);
    } else {
      // The store's end, taken before fetching, is where the new row lands.
      uint64_t end = fStore->End();
      if (!FetchOne()) {
        fEof = true;
        // Leaves only the lambda, so Guarded still releases its close and the dataset stays open
        // at Eof.
        return;
      }
      ++fRecNo;
      LoadRow(end);
    }
    fBof = false;
    Moved();
  });
}

void TDataSet::Prior() {
  CheckActive("move in");
  if (RefreshFromMaster()) return;
  // On the first row Prior only sets Bof and leaves Eof unchanged.
  if (fRecNo == 0) {
    fBof = true;
    return;
  }
  Guarded([&] {
    LoadRow(fStore->PriorOffset(fRowOffset));
    --fRecNo;
    fEof = false;
    fBof = false;
    Moved();
  });
}

int TDataSet::RecordCount() {
  if (!fActive) return -1;
  RefreshFromMaster();
  Guarded([&] {
    // Fetches every remaining row into the store, and the count is clamped to INT_MAX.
    while (FetchOne()) {
    }
  });
  return fFetched > INT_MAX ? INT_MAX : static_cast<int>(fFetched);
}

int TDataSet::KnownRecordCount() {
  if (!fActive) return -1;
  RefreshFromMaster();
  // RefreshFromMaster may have closed the dataset.
  if (!fActive) return -1;
  if (fCursorDone) return fFetched > INT_MAX ? INT_MAX : static_cast<int>(fFetched);
  if (fKnownCount == -2) fKnownCount = Source().InternalRecordCount();
  // A negative engine count means unknown.
  if (fKnownCount < 0) return -1;
  return fKnownCount > INT_MAX ? INT_MAX : static_cast<int>(fKnownCount);
}

TField* TDataSet::FieldByName(std::string_view name) const {
  TField* f = FindField(name);
  if (!f) throw EDatabaseError("Field '" + std::string(name) + "' not found");
  return f;
}

TFieldValue TDataSet::ColumnValue(int index) const {
  CheckActive("read a field of");
  // Throws when closed; an empty result or an out-of-range index gives a default value.
  if (fFetched == 0 || index < 0 || index >= FieldCount()) return {};
  // Offsets are computed once per loaded row.
  if (!fColOffsetsValid) {
    CellOffsets(fRow.data(), fRow.size(), fColOffsets);
    fColOffsetsValid = true;
  }
  if (static_cast<size_t>(index) >= fColOffsets.size()) return {};
  return DecodeCell(fRow.data(), fRow.size(), fColOffsets[static_cast<size_t>(index)]);
}

// ---------------------------------------------------------------------------

BV_IMPLEMENT_COMPONENT(TDataSource, TComponent)

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() { Destroying(); }

void TDataSource::SetDataSet(TDataSet* ds) {
  if (ds == fDataSet) return;
  // The dataset notifies this source when it is freed, so Notification can drop the dangling
  // pointer.
  if (fDataSet) fDataSet->RemoveFreeNotification(this);
  fDataSet = ds;
  if (ds) ds->FreeNotification(this);
}

void TDataSource::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && component == fDataSet) fDataSet = nullptr;
}
