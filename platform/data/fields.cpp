/*
 * Implements the field classes through which callers read the current row of a dataset. Each
 * TField fetches its column's TFieldValue from its dataset by index on every call, so a field
 * keeps no row data of its own. The base class converts that value with the general helpers, and
 * each typed subclass adds its own rules for null text, rounding, booleans and display formats.
 * CreateFieldForType maps a TFieldType to the class that represents it.
 */
#include <cmath>

#include "platform/data/convert.h"
#include <brevia/data/dataset.h>
#include <brevia/sysutils/datetime.h>
#include <brevia/sysutils/formatfloat.h>
#include "platform/sysutils/strutils.h"

// The locale's text of a date, time or date-time value (also for parameters).
std::string DateTimeText(TDateTime v, TFieldType type) {
  // Date and time types use the locale's date or time form; every other type, not only ftDateTime,
  // gets the combined date-time form.
  switch (type) {
    case ftDate: return DateToStr(v);
    case ftTime: return TimeToStr(v);
    default: return DateTimeToStr(v);
  }
}

namespace {

// Null gives the empty string, so AsString on the base class cannot tell a null from an empty
// text.
std::string GeneralText(const TFieldValue& v) {
  switch (v.Kind) {
    case TFieldValue::vkInteger: return IntToStr(v.Int);
    case TFieldValue::vkFloat: return FloatToStr(v.Float);
    case TFieldValue::vkText:
    case TFieldValue::vkBlob: return std::string(v.Bytes);
    case TFieldValue::vkNull: break;
  }
  return {};
}

// Round half to even, as everywhere in the engine.
int64_t RoundToInt(double d) {
  // NaN has no integer, so it reads as 0 rather than reaching the cast.
  if (std::isnan(d)) return 0;
  // nearbyint follows the current rounding mode, which is round-half-to-even by default: 2.5 gives
  // 2 and 3.5 gives 4.
  double r = std::nearbyint(d);
  // Results at or beyond 2^63 in size would overflow the cast to int64_t, so they clamp to the
  // int64 limits.
  if (r >= 9.2233720368547758e18) return INT64_MAX;
  if (r <= -9.2233720368547758e18) return INT64_MIN;
  return static_cast<int64_t>(r);
}

}  // namespace

// Each field class is registered together with its direct base; the pairs mirror the inheritance
// used by the constructors below.
BV_IMPLEMENT_COMPONENT(TField, TComponent)
BV_IMPLEMENT_COMPONENT(TStringField, TField)
BV_IMPLEMENT_COMPONENT(TNumericField, TField)
BV_IMPLEMENT_COMPONENT(TIntegerField, TNumericField)
BV_IMPLEMENT_COMPONENT(TSmallintField, TIntegerField)
BV_IMPLEMENT_COMPONENT(TWordField, TIntegerField)
BV_IMPLEMENT_COMPONENT(TAutoIncField, TIntegerField)
BV_IMPLEMENT_COMPONENT(TLargeintField, TNumericField)
BV_IMPLEMENT_COMPONENT(TFloatField, TNumericField)
BV_IMPLEMENT_COMPONENT(TCurrencyField, TFloatField)
BV_IMPLEMENT_COMPONENT(TBCDField, TNumericField)
BV_IMPLEMENT_COMPONENT(TBooleanField, TField)
BV_IMPLEMENT_COMPONENT(TDateTimeField, TField)
BV_IMPLEMENT_COMPONENT(TDateField, TDateTimeField)
BV_IMPLEMENT_COMPONENT(TTimeField, TDateTimeField)
BV_IMPLEMENT_COMPONENT(TBlobField, TField)
BV_IMPLEMENT_COMPONENT(TMemoField, TBlobField)

TField::TField(TComponent* owner) : TComponent(owner) {}

// The value is read again from the dataset's current row each time; a field with no dataset throws
// instead of returning null.
TFieldValue TField::Value() const {
  if (!fDataSet) throw EDatabaseError("Field '" + fFieldName + "' belongs to no dataset");
  return fDataSet->ColumnValue(fIndex);
}

bool TField::IsNull() const { return Value().Kind == TFieldValue::vkNull; }
std::string TField::AsString() const { return GeneralText(Value()); }
int64_t TField::AsInteger() const { return ValueToInteger(Value()); }
double TField::AsFloat() const { return ValueToFloat(Value()); }
bool TField::AsBoolean() const { return ValueToBoolean(Value()); }
// A value that cannot be read as a date-time gives 0.0, which is the same result a real zero date
// would give.
TDateTime TField::AsDateTime() const { return ValueToDateTime(Value()).value_or(0.0); }
std::string TField::DisplayText() const { return AsString(); }

TStringField::TStringField(TComponent* owner) : TField(owner) { fDataType = ftString; }

TNumericField::TNumericField(TComponent* owner) : TField(owner) {}

TIntegerField::TIntegerField(TComponent* owner) : TNumericField(owner) { fDataType = ftInteger; }
// A null integer gives empty text, whereas the base AsString would go through the general
// conversion.
std::string TIntegerField::AsString() const { return IsNull() ? std::string() : IntToStr(AsInteger()); }
double TIntegerField::AsFloat() const { return static_cast<double>(AsInteger()); }
bool TIntegerField::AsBoolean() const { return AsInteger() != 0; }
std::string TIntegerField::DisplayText() const {
  if (IsNull()) return {};
  // With a display format, the integer is formatted as a double, so values above 2^53 may lose
  // their last digits.
  if (!fDisplayFormat.empty()) return FormatFloat(fDisplayFormat, static_cast<double>(AsInteger()));
  return AsString();
}

TSmallintField::TSmallintField(TComponent* owner) : TIntegerField(owner) { fDataType = ftSmallint; }
TWordField::TWordField(TComponent* owner) : TIntegerField(owner) { fDataType = ftWord; }
TAutoIncField::TAutoIncField(TComponent* owner) : TIntegerField(owner) { fDataType = ftAutoInc; }

TLargeintField::TLargeintField(TComponent* owner) : TNumericField(owner) { fDataType = ftLargeint; }
std::string TLargeintField::AsString() const { return IsNull() ? std::string() : IntToStr(AsInteger()); }
double TLargeintField::AsFloat() const { return static_cast<double>(AsInteger()); }
bool TLargeintField::AsBoolean() const { return AsInteger() != 0; }
std::string TLargeintField::DisplayText() const {
  if (IsNull()) return {};
  if (!fDisplayFormat.empty()) return FormatFloat(fDisplayFormat, static_cast<double>(AsInteger()));
  return AsString();
}

TFloatField::TFloatField(TComponent* owner) : TNumericField(owner) { fDataType = ftFloat; }
std::string TFloatField::AsString() const {
  return IsNull() ? std::string() : FloatToStrF(AsFloat(), ffGeneral, fPrecision, 0);
}
// Rounds half to even through RoundToInt, so 2.5 reads as 2 and -2.5 as -2.
int64_t TFloatField::AsInteger() const { return RoundToInt(AsFloat()); }
bool TFloatField::AsBoolean() const { return AsFloat() != 0; }
std::string TFloatField::DisplayText() const {
  if (IsNull()) return {};
  if (!fDisplayFormat.empty()) return FormatFloat(fDisplayFormat, AsFloat());
  // The currency form is used only when no display format is set, with the locale's count of
  // currency decimals.
  if (fCurrency) return FloatToStrF(AsFloat(), ffCurrency, fPrecision, FormatSettings().CurrencyDecimals);
  return AsString();
}

TCurrencyField::TCurrencyField(TComponent* owner) : TFloatField(owner) {
  fDataType = ftCurrency;
  // A currency field is a float field that shows money by default through the fCurrency branch of
  // TFloatField::DisplayText.
  fCurrency = true;
}

TBCDField::TBCDField(TComponent* owner) : TNumericField(owner) { fDataType = ftBCD; }
std::string TBCDField::AsString() const { return IsNull() ? std::string() : FloatToStr(AsFloat()); }
int64_t TBCDField::AsInteger() const { return RoundToInt(AsFloat()); }
bool TBCDField::AsBoolean() const { return AsFloat() != 0; }
std::string TBCDField::DisplayText() const {
  if (IsNull()) return {};
  if (!fDisplayFormat.empty()) return FormatFloat(fDisplayFormat, AsFloat());
  // BCD values are shown as doubles with a fixed precision of 15 digits when formatted as
  // currency.
  if (fCurrency) return FloatToStrF(AsFloat(), ffCurrency, 15, FormatSettings().CurrencyDecimals);
  return AsString();
}

TBooleanField::TBooleanField(TComponent* owner) : TField(owner) { fDataType = ftBoolean; }
std::string TBooleanField::AsString() const {
  if (IsNull()) return {};
  // These English words are fixed and do not depend on the locale.
  return AsBoolean() ? "True" : "False";
}
int64_t TBooleanField::AsInteger() const { return AsBoolean() ? 1 : 0; }
double TBooleanField::AsFloat() const { return AsBoolean() ? 1 : 0; }
std::string TBooleanField::DisplayText() const { return AsString(); }

TDateTimeField::TDateTimeField(TComponent* owner) : TField(owner) { fDataType = ftDateTime; }
// A date-time field is null whenever its value does not convert to a date-time, not only when the
// stored kind is null.
bool TDateTimeField::IsNull() const { return !ValueToDateTime(Value()).has_value(); }
// std::trunc drops the time of day, giving the whole day count; for negative values it rounds
// toward zero.
int64_t TDateTimeField::AsInteger() const { return static_cast<int64_t>(std::trunc(AsDateTime())); }
double TDateTimeField::AsFloat() const { return AsDateTime(); }
bool TDateTimeField::AsBoolean() const { return AsDateTime() != 0; }
TDateTime TDateTimeField::AsDateTime() const { return ValueToDateTime(Value()).value_or(0.0); }
std::string TDateTimeField::AsString() const {
  std::optional<TDateTime> v = ValueToDateTime(Value());
  // Null gives empty text instead of the zero date that AsDateTime would return.
  return v ? Format(*v, false) : std::string();
}
std::string TDateTimeField::DisplayText() const {
  std::optional<TDateTime> v = ValueToDateTime(Value());
  return v ? Format(*v, true) : std::string();
}
// The display format applies only to DisplayText; AsString always uses the locale's default form.
// TDateField and TTimeField supply their own Format.
std::string TDateTimeField::Format(TDateTime v, bool display) const {
  if (display && !fDisplayFormat.empty()) return FormatDateTime(fDisplayFormat, v);
  return DateTimeToStr(v);
}

TDateField::TDateField(TComponent* owner) : TDateTimeField(owner) { fDataType = ftDate; }
std::string TDateField::Format(TDateTime v, bool display) const {
  if (display && !fDisplayFormat.empty()) return FormatDateTime(fDisplayFormat, v);
  return DateToStr(v);
}

TTimeField::TTimeField(TComponent* owner) : TDateTimeField(owner) { fDataType = ftTime; }
std::string TTimeField::Format(TDateTime v, bool display) const {
  if (display && !fDisplayFormat.empty()) return FormatDateTime(fDisplayFormat, v);
  return TimeToStr(v);
}

TBlobField::TBlobField(TComponent* owner) : TField(owner) { fDataType = ftBlob; }
// Blob contents are never shown: a null blob reads "(Blob)" and a non-null one reads "(BLOB)".
std::string TBlobField::DisplayText() const { return IsNull() ? "(Blob)" : "(BLOB)"; }

TMemoField::TMemoField(TComponent* owner) : TBlobField(owner) { fDataType = ftMemo; }
std::string TMemoField::DisplayText() const { return IsNull() ? "(Memo)" : "(MEMO)"; }

// Fields are made without an owner, and the caller holds the returned pointer.
std::unique_ptr<TField> CreateFieldForType(TFieldType type) {
  std::unique_ptr<TField> f;
  switch (type) {
    case ftSmallint: f = std::make_unique<TSmallintField>(nullptr); break;
    case ftInteger: f = std::make_unique<TIntegerField>(nullptr); break;
    case ftWord: f = std::make_unique<TWordField>(nullptr); break;
    case ftAutoInc: f = std::make_unique<TAutoIncField>(nullptr); break;
    case ftLargeint: f = std::make_unique<TLargeintField>(nullptr); break;
    case ftBoolean: f = std::make_unique<TBooleanField>(nullptr); break;
    case ftFloat: f = std::make_unique<TFloatField>(nullptr); break;
    case ftCurrency: f = std::make_unique<TCurrencyField>(nullptr); break;
    case ftBCD: f = std::make_unique<TBCDField>(nullptr); break;
    case ftDate: f = std::make_unique<TDateField>(nullptr); break;
    case ftTime: f = std::make_unique<TTimeField>(nullptr); break;
    case ftDateTime: f = std::make_unique<TDateTimeField>(nullptr); break;
    case ftMemo:
    case ftFmtMemo: f = std::make_unique<TMemoField>(nullptr); break;
    case ftBlob:
    case ftBytes:
    case ftVarBytes:
    case ftGraphic:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary: f = std::make_unique<TBlobField>(nullptr); break;
    // Any type not listed here, strings included, gets a string field.
    default: f = std::make_unique<TStringField>(nullptr); break;
  }
  return f;
}
