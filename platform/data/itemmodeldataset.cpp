/*
 * Reads the rows of a Qt item model as a dataset. At open each model column becomes a field, named
 * from its horizontal header and typed by SetFieldType or by the first non-null value in the
 * column. Each fetch then reads one model row through the role fRole. Every value passes from
 * QVariant to TMemoryValue in ToMemoryValue, then through ToColumnCell, the same checks a memory
 * table applies, before WriteCell adds it to the row. The model is held by a pointer that can read
 * null after the model is destroyed, and CheckModel and InternalFetch report that case.
 */
#include <brevia/data/itemmodeldataset.h>

#include <QByteArray>
#include <cstdint>
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QVariant>

#include "platform/data/memcell.h"
#include <brevia/data/memtable.h>
#include "platform/data/rowstore.h"

namespace {

// True for an invalid or null variant and, for the three date and time types, for a value holding
// no valid date or time, so such a cell becomes a null field and is skipped when ColumnType
// guesses a type.
bool IsNullValue(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return true;
  // Qt 6 calls an invalid date "not null"; as a value it is no date at all.
  switch (v.typeId()) {
    case QMetaType::QDate: return !v.toDate().isValid();
    case QMetaType::QTime: return !v.toTime().isValid();
    case QMetaType::QDateTime: return !v.toDateTime().isValid();
    default: return false;
  }
}

// Integers of 32 bits or less become ftInteger, while UInt and the wider types become ftLargeint
// because their values can pass the 32-bit range; any type not listed, text included, reads as
// ftString.
TFieldType TypeOfValue(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::QDate: return ftDate;
    case QMetaType::QTime: return ftTime;
    case QMetaType::QDateTime: return ftDateTime;
    case QMetaType::Bool: return ftBoolean;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar: return ftInteger;
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return ftLargeint;
    case QMetaType::Double:
    case QMetaType::Float: return ftFloat;
    case QMetaType::QByteArray: return ftBlob;
    default: return ftString;
  }
}

bool IsTextType(TFieldType t) { return t == ftString || t == ftFixedChar || t == ftWideString || t == ftMemo || t == ftFmtMemo; }
bool IsNumberType(TFieldType t) {
  return t == ftSmallint || t == ftInteger || t == ftWord || t == ftAutoInc || t == ftLargeint || t == ftFloat ||
         t == ftCurrency || t == ftBCD;
}

// Milliseconds since midnight over MSecsPerDay, the time-of-day part of a TDateTime.
TDateTime TimeOf(const QTime& t) { return t.msecsSinceStartOfDay() / MSecsPerDay; }

// A date of QDate's wider range stays its ISO text, which the column then
// refuses by name.
TMemoryValue DateTimeOf(const QDate& d, const QTime& t = QTime(0, 0)) {
  TDateTime v;
  if (!TryEncodeDate(d.year(), d.month(), d.day(), v)) return d.toString(Qt::ISODate).toStdString();
  return v + TimeOf(t);
}

// The value as the application would hand it to a TMemoryTable.
TMemoryValue ToMemoryValue(const QVariant& v, TFieldType column) {
  if (IsNullValue(v)) return nullptr;
  // A text column shows whatever the model holds as Qt writes it.
  if (IsTextType(column)) return v.toString().toStdString();
  switch (v.typeId()) {
    case QMetaType::QDate: return DateTimeOf(v.toDate());
    case QMetaType::QTime: return TimeOf(v.toTime());
    case QMetaType::QDateTime: {
      // The wall-clock time the model shows, whatever its time zone.
      const QDateTime dt = v.toDateTime();
      return DateTimeOf(dt.date(), dt.time());
    }
    case QMetaType::Bool: return v.toBool();
    case QMetaType::ULongLong:
      // A value past INT64_MAX cannot be a long long and goes as a double; an integer column then
      // refuses it, since ToInteger only takes doubles below about 2^63.
      if (v.toULongLong() > static_cast<qulonglong>(INT64_MAX)) return v.toDouble();
      return v.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: return v.toDouble();
    case QMetaType::QByteArray: return TMemoryValue::Blob(v.toByteArray().toStdString());
    case QMetaType::QString:
      // Textual models are common; a number column set by SetFieldType reads their numbers.
      if (IsNumberType(column)) {
        const QString s = v.toString().trimmed();
        bool ok = false;
        // Integer parsing comes first, so "42" stays the integer 42, while " 3.5 " is trimmed,
        // fails it and reads as the double 3.5; text that is neither stays text for the column to
        // refuse.
        if (const qlonglong i = s.toLongLong(&ok); ok) return i;
        if (const double d = s.toDouble(&ok); ok) return d;
      }
      return v.toString().toStdString();
    default:
      if (TypeOfValue(v) != ftString) return v.toLongLong();  // the other integer types
      return v.toString().toStdString();
  }
}

}  // namespace

BV_IMPLEMENT_COMPONENT(TItemModelDataSet, TDataSet)

TItemModelDataSet::TItemModelDataSet(TComponent* owner) : TDataSet(owner) {}

TItemModelDataSet::~TItemModelDataSet() {
  Destroying();
  Close();
}

std::string TItemModelDataSet::DescribeSource() const { return "item model dataset '" + Name() + "'"; }

void TItemModelDataSet::SetModel(const QAbstractItemModel* model) {
  // Returns early for the same live model, and for null when none was ever set; a null call after
  // the model was destroyed goes on and clears fModelSet, so CheckModel asks for SetModel again.
  if (model == fModel.data() && (model || !fModelSet)) return;
  Close();  // the open result's rows are the old model's
  fModel = model;
  fModelSet = model != nullptr;
}

void TItemModelDataSet::SetFieldType(int column, TFieldType type) {
  std::string problem;
  // An unsupported type throws before fTypes changes, naming the column by its 0-based index;
  // ftUnknown instead drops the override, so the type is guessed again at the next open.
  if (type != ftUnknown && !ColumnTypeSupported(type, problem))
    throw EDatabaseError("Item model dataset '" + Name() + "', column " + std::to_string(column) + ": " + problem);
  if (type == ftUnknown)
    fTypes.erase(column);
  else
    fTypes[column] = type;
}

const QAbstractItemModel& TItemModelDataSet::CheckModel() const {
  if (fModel) return *fModel;
  throw EDatabaseError("Item model dataset '" + Name() + "' has no model" +
                       (fModelSet ? ": it was destroyed" : " (SetModel)"));
}

TFieldType TItemModelDataSet::ColumnType(const QAbstractItemModel& model, int column) const {
  if (auto it = fTypes.find(column); it != fTypes.end()) return it->second;
  // Without an override, the first non-null value in fRole decides, so a column that is empty in
  // every row scans all rows and falls back to text.
  for (int r = 0, n = model.rowCount(); r < n; ++r) {
    const QVariant v = model.data(model.index(r, column), fRole);
    if (!IsNullValue(v)) return TypeOfValue(v);
  }
  return ftString;  // never a value: text is the harmless reading
}

void TItemModelDataSet::InternalOpen(std::vector<TFieldDef>& defs) {
  const QAbstractItemModel& model = CheckModel();
  fDefs.clear();
  for (int c = 0, n = model.columnCount(); c < n; ++c) {
    std::string name = model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().trimmed().toStdString();
    // A column without header text is named by its 1-based position, so column 0 becomes Column1.
    if (name.empty()) name = "Column" + std::to_string(c + 1);
    fDefs.push_back({name, ColumnType(model, c), 0});
  }
  defs = fDefs;
  fOpenRows = model.rowCount();
  fNext = 0;
}

bool TItemModelDataSet::InternalFetch(TRowWriter& row) {
  if (!fModel)
    throw EDatabaseError("The model of item model dataset '" + Name() + "' was destroyed while it was open");
  const QAbstractItemModel& model = *fModel;
  // Rows the model lost since the open are simply not there any more.
  if (fNext >= fOpenRows || fNext >= model.rowCount()) return false;
  std::string problem;
  TMemoryValue cell;
  for (size_t c = 0; c < fDefs.size(); ++c) {
    const QVariant v = model.data(model.index(fNext, static_cast<int>(c)), fRole);
    // The cell is converted by the column's type fixed at open, then checked by ToColumnCell; a
    // refusal names the 1-based row and the field.
    if (!ToColumnCell(fDefs[c].DataType, ToMemoryValue(v, fDefs[c].DataType), cell, problem))
      throw EDatabaseError("Item model dataset '" + Name() + "', row " + std::to_string(fNext + 1) + ", field '" +
                           fDefs[c].Name + "': " + problem);
    WriteCell(row, cell);
  }
  ++fNext;
  return true;
}
