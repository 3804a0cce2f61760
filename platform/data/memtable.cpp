/*
 * Converts single values into the cells that the datasets over application data keep, and builds a
 * memory table on those rules. ToColumnCell maps a field type to a column kind and checks or
 * converts one TMemoryValue: integers are range-checked, floats must be finite, booleans become
 * 0/1, and dates and times become ISO text. WriteCell then passes a cell to a TRowWriter by its
 * kind. TMemoryTable collects fields with AddField and rows with AppendRow, converting each value
 * as it is appended, and fetches only the rows present at open.
 */
#include <brevia/data/memtable.h>

#include <cmath>
#include <limits>

#include "platform/data/convert.h"
#include "platform/data/memcell.h"
#include "platform/data/rowstore.h"
#include <brevia/sysutils/formatfloat.h>

namespace {

enum class TColumnKind { None, Text, Integer, Float, Boolean, Date, Time, DateTime, Blob };

TColumnKind KindOf(TFieldType type) {
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftMemo:
    case ftFmtMemo: return TColumnKind::Text;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint: return TColumnKind::Integer;
    case ftFloat:
    case ftCurrency:
    case ftBCD: return TColumnKind::Float;
    case ftBoolean: return TColumnKind::Boolean;
    case ftDate: return TColumnKind::Date;
    case ftTime: return TColumnKind::Time;
    case ftDateTime: return TColumnKind::DateTime;
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftGraphic:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary: return TColumnKind::Blob;
    case ftUnknown:
    case ftCursor: break;
  }
  return TColumnKind::None;
}

std::string Describe(const TMemoryValue& v) {
  switch (v.Kind()) {
    case TMemoryValue::mvNull: return "null";
    case TMemoryValue::mvInteger: return "the integer " + std::to_string(v.Int());
    case TMemoryValue::mvFloat: return "the number " + FloatToStr(v.Float());
    case TMemoryValue::mvBoolean: return v.Int() ? "true" : "false";
    case TMemoryValue::mvText: {
      // Enough of the text to recognise it, not a whole memo.
      const std::string& s = v.Bytes();
      // Long text is cut to its first 40 bytes, with an ellipsis added.
      return "the text '" + (s.size() > 40 ? s.substr(0, 40) + "…" : s) + "'";
    }
    case TMemoryValue::mvBlob: return "a blob of " + std::to_string(v.Bytes().size()) + " bytes";
  }
  return {};
}

// Fills the bounds for the narrow integer types: 16-bit signed, 16-bit unsigned and 32-bit signed.
// It returns false for ftAutoInc and ftLargeint, which keep any 64-bit value.
bool IntegerRange(TFieldType type, int64_t& lo, int64_t& hi, const char*& name) {
  switch (type) {
    case ftSmallint: lo = -32768, hi = 32767, name = "a small integer"; return true;
    case ftWord: lo = 0, hi = 65535, name = "a word"; return true;
    case ftInteger: lo = INT32_MIN, hi = INT32_MAX, name = "an integer"; return true;
    default: return false;  // the whole 64 bits
  }
}

bool ToInteger(TFieldType type, const TMemoryValue& v, TMemoryValue& cell, std::string& problem) {
  int64_t i = 0;
  if (v.Kind() == TMemoryValue::mvInteger) {
    i = v.Int();
  } else if (v.Kind() == TMemoryValue::mvFloat && std::trunc(v.Float()) == v.Float() &&
             std::fabs(v.Float()) < 9.2233720368547758e18) {
    i = static_cast<int64_t>(v.Float());  // a whole number that came as a double
  } else {
    problem = "expects a whole number, got " + Describe(v);
    return false;
  }
  int64_t lo, hi;
  const char* name;
  // E.g. 70000 into an ftWord column fails with "70000 is out of the range of a word (0 to
  // 65535)".
  if (IntegerRange(type, lo, hi, name) && (i < lo || i > hi)) {
    problem = std::to_string(i) + " is out of the range of " + name + " (" + std::to_string(lo) + " to " +
              std::to_string(hi) + ")";
    return false;
  }
  cell = TMemoryValue(static_cast<long long>(i));
  return true;
}

// A date or time column keeps ISO text, as an SQLite DATE, TIME or DATETIME
// column holding text does, so the field reads it by the same rules.
bool ToDateTime(TColumnKind kind, const TMemoryValue& v, TMemoryValue& cell, std::string& problem) {
  const char* what = kind == TColumnKind::Date ? "a date" : kind == TColumnKind::Time ? "a time" : "a date and time";
  double d = 0;
  switch (v.Kind()) {
    // Numbers are taken as TDateTime serials; text must be ISO text that ParseIsoDateTime reads.
    case TMemoryValue::mvInteger: d = static_cast<double>(v.Int()); break;
    case TMemoryValue::mvFloat: d = v.Float(); break;
    case TMemoryValue::mvText: {
      std::optional<TDateTime> parsed = ParseIsoDateTime(v.Bytes());
      if (!parsed) {
        problem = "expects " + std::string(what) + ", got " + Describe(v) +
                  " (ISO text: YYYY-MM-DD, HH:MM:SS or both)";
        return false;
      }
      d = *parsed;
      break;
    }
    default: problem = "expects " + std::string(what) + ", got " + Describe(v); return false;
  }
  // Computed once: the first day of year 1 and the day after the last day of 9999, which makes the
  // upper test exclusive; NaN and infinities fail isfinite before either bound.
  static const double kFirst = EncodeDate(1, 1, 1), kAfterLast = EncodeDate(9999, 12, 31) + 1;
  if (!std::isfinite(d) || d < kFirst || d >= kAfterLast) {
    problem = FloatToStr(d) + " is no date between the years 1 and 9999";
    return false;
  }
  switch (kind) {
    case TColumnKind::Date:
      // Keeping only the day would lose the time without a word.
      if (TimeMillis(d) != 0) {
        problem = IsoDateTime(d) + " has a time of day; the column holds dates";
        return false;
      }
      cell = TMemoryValue(IsoDate(d));
      return true;
    case TColumnKind::Time:
      // A time of day is a serial in [0, 1), day zero plus a fraction; any value outside that
      // range carries a date and is refused.
      if (d < 0 || d >= 1) {
        problem = IsoDateTime(d) + " has a date; the column holds times of day";
        return false;
      }
      cell = TMemoryValue(IsoTime(d));
      return true;
    default: cell = TMemoryValue(IsoDateTime(d)); return true;
  }
}

}  // namespace

// Built as a text value and then retagged, so the bytes are stored the same way and only Kind
// tells a blob from text.
TMemoryValue TMemoryValue::Blob(std::string bytes) {
  TMemoryValue v(std::move(bytes));
  v.fKind = mvBlob;
  return v;
}

bool ColumnTypeSupported(TFieldType type, std::string& problem) {
  if (KindOf(type) != TColumnKind::None) return true;
  const std::vector<std::string>& names = FieldTypeNames();
  // The type's name comes from FieldTypeNames when the enum value indexes that list, otherwise its
  // number is used.
  problem = (type < names.size() ? names[type] : std::to_string(type)) + " is no type a field can hold";
  return false;
}

bool ToColumnCell(TFieldType type, const TMemoryValue& v, TMemoryValue& cell, std::string& problem) {
  // Null is accepted before the type is looked at, so every column takes it, even one of an
  // unsupported type.
  if (v.IsNull()) {
    cell = TMemoryValue();
    return true;
  }
  const TColumnKind kind = KindOf(type);
  switch (kind) {
    case TColumnKind::Text:
      // Text columns take only text: a number is refused, not turned into its digits.
      if (v.Kind() != TMemoryValue::mvText) {
        problem = "expects text, got " + Describe(v);
        return false;
      }
      cell = v;
      return true;
    case TColumnKind::Integer: return ToInteger(type, v, cell, problem);
    case TColumnKind::Float:
      // Integers widen to double for float columns; NaN and infinities are refused.
      if (v.Kind() == TMemoryValue::mvInteger) {
        cell = TMemoryValue(static_cast<double>(v.Int()));
        return true;
      }
      if (v.Kind() != TMemoryValue::mvFloat || !std::isfinite(v.Float())) {
        problem = "expects a finite number, got " + Describe(v);
        return false;
      }
      cell = v;
      return true;
    case TColumnKind::Boolean:
      // SQLite keeps a BOOLEAN as the integer 0 or 1.
      if (v.Kind() == TMemoryValue::mvBoolean || (v.Kind() == TMemoryValue::mvInteger && (v.Int() == 0 || v.Int() == 1))) {
        // A boolean and the integers 0 and 1 are all rebuilt from Int() as an int value; 2 or -1
        // is refused.
        cell = TMemoryValue(static_cast<int>(v.Int()));
        return true;
      }
      problem = "expects true or false, got " + Describe(v);
      return false;
    case TColumnKind::Date:
    case TColumnKind::Time:
    case TColumnKind::DateTime: return ToDateTime(kind, v, cell, problem);
    case TColumnKind::Blob:
      if (v.Kind() != TMemoryValue::mvBlob) {
        // Blob columns take only values made by TMemoryValue::Blob; plain text with the same bytes
        // is refused.
        problem = "expects bytes (TMemoryValue::Blob), got " + Describe(v);
        return false;
      }
      cell = v;
      return true;
    case TColumnKind::None: break;
  }
  return ColumnTypeSupported(type, problem);
}

void WriteCell(TRowWriter& row, const TMemoryValue& cell) {
  switch (cell.Kind()) {
    // Booleans go to the row as integers, the way SQLite gives them.
    case TMemoryValue::mvNull: row.AddNull(); break;
    case TMemoryValue::mvInteger:
    case TMemoryValue::mvBoolean: row.AddInteger(cell.Int()); break;
    case TMemoryValue::mvFloat: row.AddFloat(cell.Float()); break;
    case TMemoryValue::mvText: row.AddText(cell.Bytes()); break;
    case TMemoryValue::mvBlob: row.AddBlob(cell.Bytes()); break;
  }
}

// ---------------------------------------------------------------------------

BV_IMPLEMENT_COMPONENT(TMemoryTable, TDataSet)

TMemoryTable::TMemoryTable(TComponent* owner) : TDataSet(owner) {}

TMemoryTable::~TMemoryTable() {
  Destroying();
  Close();  // nothing of ours can fail to close
}

std::string TMemoryTable::DescribeSource() const { return "memory table '" + Name() + "'"; }

void TMemoryTable::AddField(const std::string& name, TFieldType type, int size) {
  // Checks run in this order: a name, a name not already taken ignoring case, a supported type, a
  // non-negative size, and no rows yet.
  const std::string where = "Memory table '" + Name() + "', field '" + name + "': ";
  if (name.empty()) throw EDatabaseError("Memory table '" + Name() + "': a field needs a name");
  for (const TFieldDef& d : fDefs)
    if (SameText(d.Name, name)) throw EDatabaseError(where + "a field of that name exists already");
  std::string problem;
  if (!ColumnTypeSupported(type, problem)) throw EDatabaseError(where + problem);
  if (size < 0) throw EDatabaseError(where + "the size " + std::to_string(size) + " is negative");
  // The rows have no value for it.
  if (!fRows.empty())
    throw EDatabaseError(where + "fields cannot be added once the table has rows (ClearRows first)");
  fDefs.push_back({name, type, size});
}

void TMemoryTable::AppendRow(const std::vector<TMemoryValue>& values) {
  // The row is named by the 1-based number it would get.
  const std::string row = "Memory table '" + Name() + "', row " + std::to_string(fRows.size() + 1);
  if (values.size() != fDefs.size())
    throw EDatabaseError(row + ": " + std::to_string(values.size()) + (values.size() == 1 ? " value" : " values") +
                         " for " + std::to_string(fDefs.size()) + " fields");
  std::vector<TMemoryValue> cells(values.size());
  std::string problem;
  // Every value is converted into a separate vector first, so a refused value throws before fRows
  // changes and the table keeps its old rows.
  for (size_t i = 0; i < values.size(); ++i)
    if (!ToColumnCell(fDefs[i].DataType, values[i], cells[i], problem))
      throw EDatabaseError(row + ", field '" + fDefs[i].Name + "': " + problem);
  fRows.push_back(std::move(cells));
}

void TMemoryTable::ClearRows() {
  // Closing first matters because an open result fetches from fRows by index up to fOpenRows.
  Close();
  fRows.clear();
}

void TMemoryTable::InternalOpen(std::vector<TFieldDef>& defs) {
  defs = fDefs;
  // Rows appended from here on wait for the next open, as a query's result
  // does not see rows inserted after it started.
  fOpenRows = fRows.size();
  fNext = 0;
}

bool TMemoryTable::InternalFetch(TRowWriter& row) {
  if (fNext >= fOpenRows) return false;
  for (const TMemoryValue& cell : fRows[fNext]) WriteCell(row, cell);
  ++fNext;
  return true;
}
