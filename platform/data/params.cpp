/*
 * Implements query parameters and their collection. A TParam holds one value tagged by fKind and
 * stored in fStr, fInt or fFloat, alongside a declared field type fDataType and a bound flag. Each
 * typed setter stores its value, records the matching field type and marks the parameter bound.
 * The As readers convert from whichever kind is stored, and null reads as empty, zero or false.
 * TParams creates parameters and finds them by case-insensitive name.
 */
#include <cmath>

#include "platform/data/convert.h"
#include <brevia/data/dataset.h>
#include <brevia/sysutils/formatfloat.h>
#include "platform/sysutils/strutils.h"

std::string DateTimeText(TDateTime v, TFieldType type);  // fields.cpp

BV_IMPLEMENT_CLASS(TParam, TCollectionItem)
BV_IMPLEMENT_CLASS(TParams, TCollection)

TParam::TParam(TCollection* collection) : TCollectionItem(collection) {}

// Sets the type and also marks the parameter bound; every typed setter ends here.
void TParam::SetValueType(TFieldType t) {
  fDataType = t;
  fBound = true;
}

// Returns to an unbound null with the stored values zeroed; name, data type and parameter type
// stay.
void TParam::Clear() {
  fKind = vNull;
  fStr.clear();
  fInt = 0;
  fFloat = 0;
  fBound = false;
}

// Unlike Clear, this null is bound, a value given on purpose.
void TParam::SetNull() {
  fKind = vNull;
  fStr.clear();
  fBound = true;
}

void TParam::SetAsString(const std::string& v) {
  fKind = vString;
  fStr = v;
  SetValueType(ftString);
}

void TParam::SetAsInteger(int64_t v) {
  fKind = vInteger;
  fInt = v;
  SetValueType(ftInteger);
}

void TParam::SetAsFloat(double v) {
  fKind = vFloat;
  fFloat = v;
  SetValueType(ftFloat);
}

void TParam::SetAsBoolean(bool v) {
  fKind = vBoolean;
  fInt = v ? 1 : 0;
  SetValueType(ftBoolean);
}

void TParam::SetAsDate(TDateTime v) {
  fKind = vDateTime;
  // Only the day is kept: 45000.75 becomes 45000.
  fFloat = std::trunc(v);
  SetValueType(ftDate);
}

void TParam::SetAsTime(TDateTime v) {
  fKind = vDateTime;
  // Only the time is kept, made positive for serials before day zero: -1.25 truncates to -1,
  // leaving -0.25 and so 0.25.
  fFloat = std::fabs(v - std::trunc(v));
  SetValueType(ftTime);
}

void TParam::SetAsDateTime(TDateTime v) {
  fKind = vDateTime;
  fFloat = v;
  SetValueType(ftDateTime);
}

std::string TParam::AsString() const {
  switch (fKind) {
    case vNull: return {};
    case vInteger: return IntToStr(fInt);
    case vFloat: return FloatToStr(fFloat);
    case vString: return fStr;
    case vBoolean: return fInt ? "True" : "False";
    // Formatted by DateTimeText according to fDataType, so the text is a date, a time or both.
    case vDateTime: return DateTimeText(fFloat, fDataType);
  }
  return {};
}

int64_t TParam::AsInteger() const {
  switch (fKind) {
    case vInteger:
    case vBoolean: return fInt;
    case vFloat:
    // Floats and date-times convert through ValueToInteger as a float field value; strings go
    // through it as text.
    case vDateTime: return ValueToInteger(TFieldValue{TFieldValue::vkFloat, 0, fFloat, {}});
    case vString: return ValueToInteger(TFieldValue{TFieldValue::vkText, 0, 0, fStr});
    case vNull: break;
  }
  return 0;
}

double TParam::AsFloat() const {
  switch (fKind) {
    case vInteger:
    case vBoolean: return static_cast<double>(fInt);
    case vFloat:
    case vDateTime: return fFloat;
    case vString: return ValueToFloat(TFieldValue{TFieldValue::vkText, 0, 0, fStr});
    case vNull: break;
  }
  return 0;
}

bool TParam::AsBoolean() const {
  switch (fKind) {
    case vInteger:
    case vBoolean: return fInt != 0;
    case vFloat:
    case vDateTime: return fFloat != 0;
    case vString: return ValueToBoolean(TFieldValue{TFieldValue::vkText, 0, 0, fStr});
    case vNull: break;
  }
  return false;
}

TDateTime TParam::AsDateTime() const {
  switch (fKind) {
    case vInteger:
    case vBoolean: return static_cast<double>(fInt);
    case vFloat:
    case vDateTime: return fFloat;
    // Text that ParseIsoDateTime cannot read as ISO gives 0.
    case vString: return ParseIsoDateTime(fStr).value_or(0.0);
    case vNull: break;
  }
  return 0;
}

void TParam::AssignField(const TField& field) {
  // A type already declared is kept; only an unknown one takes the field's type.
  if (fDataType == ftUnknown) fDataType = field.DataType();
  if (field.IsNull()) {
    SetNull();
    return;
  }
  // The field's own type picks which slot holds the value, whatever fDataType says; unlisted
  // types, blobs among them, are kept as AsString text.
  switch (field.DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
      fKind = vInteger;
      fInt = field.AsInteger();
      break;
    case ftBoolean:
      fKind = vBoolean;
      fInt = field.AsBoolean();
      break;
    case ftFloat:
    case ftCurrency:
    case ftBCD:
      fKind = vFloat;
      fFloat = field.AsFloat();
      break;
    case ftDate:
    case ftTime:
    case ftDateTime:
      fKind = vDateTime;
      fFloat = field.AsDateTime();
      break;
    default:
      fKind = vString;
      fStr = field.AsString();
      break;
  }
  fBound = true;
}

void TParam::Assign(const TPersistent& source) {
  // A source other than a TParam goes to the base class; a TParam is copied whole, name included.
  const TParam* p = dynamic_cast<const TParam*>(&source);
  if (!p) {
    TCollectionItem::Assign(source);
    return;
  }
  fName = p->fName;
  fDataType = p->fDataType;
  fParamType = p->fParamType;
  fBound = p->fBound;
  fKind = p->fKind;
  fInt = p->fInt;
  fFloat = p->fFloat;
  fStr = p->fStr;
}

// The factory makes Add create TParam items, which the static_cast in AddParam relies on.
TParams::TParams() : TCollection([](TCollection* c) { return std::make_unique<TParam>(c); }) {}

TParam* TParams::AddParam(const std::string& name, TFieldType type, TParamType paramType) {
  TParam* p = static_cast<TParam*>(Add());
  p->SetName(name);
  p->SetDataType(type);
  p->SetParamType(paramType);
  return p;
}

TParam* TParams::FindParam(std::string_view name) const {
  // Returns the first parameter whose name matches ignoring case, or null; ParamByName throws
  // instead.
  for (int i = 0; i < Count(); ++i)
    if (SameText(Items(i)->Name(), name)) return Items(i);
  return nullptr;
}

TParam* TParams::ParamByName(std::string_view name) const {
  TParam* p = FindParam(name);
  if (!p) throw EDatabaseError("Parameter '" + std::string(name) + "' not found");
  return p;
}
