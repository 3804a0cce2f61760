/*
 * Reads a dataset field's current value as an evaluator value, and finds fields by name. The
 * constructor stores the field, its dataset, index and name. EvaluateFrom looks the field up again
 * by index when the dataset uses default fields, then picks how to read it from its class. That
 * choice is kept until the field object or its data type changes. FindDataField resolves "field"
 * or "table.field" over a dataset list, upper-casing both parts before the lookup.
 */
#include <limits>

#include <brevia/expr/evaluator.h>
#include "engine/expr/evlocale.h"
#include "engine/expr/evmessages.h"
#include <brevia/data/dataset.h>
#include "platform/sysutils/strutils.h"

using namespace bvexpr_msg;

TBVEvElementDataField::TBVEvElementDataField(TField* field)
    : fDataSet(field->DataSet()), fFieldIndex(field->Index()), fField(field), fFieldName(field->FieldName()) {}

namespace {

// The first class in this order decides, descendants included.
TBVEvElementDataField::TReading ReadingOf(const TField* f) {
  using R = TBVEvElementDataField;
  if (dynamic_cast<const TStringField*>(f)) return R::frString;
  if (dynamic_cast<const TIntegerField*>(f)) return R::frInteger;
  // BCD fields join the float reading, so their values reach the evaluator as doubles.
  if (dynamic_cast<const TFloatField*>(f) || dynamic_cast<const TBCDField*>(f)) return R::frFloat;
  if (dynamic_cast<const TBooleanField*>(f)) return R::frBoolean;
  if (dynamic_cast<const TDateTimeField*>(f)) return R::frString;  // dates and times as the locale shows them
  return R::frUnknown;
}

}  // namespace

TBVEvValue TBVEvElementDataField::EvaluateFrom(TBVFiFo&) {
  TField* field = fField;
  // With default fields the stored pointer may be stale, so the field is fetched by its index on
  // every evaluation. An index beyond the current field count raises EDatabaseError naming the
  // field and dataset instead of returning an error value.
  if (fDataSet && fDataSet->DefaultFields()) {
    // The stored object may be gone with the fields of an earlier open.
    if (fFieldIndex < 0 || fFieldIndex >= fDataSet->FieldCount())
      throw EDatabaseError(EvFormat(FieldNotAvailable, {fFieldName, fDataSet->Name()}));
    field = fDataSet->Fields().Fields(fFieldIndex);
  }
  // The dynamic_cast chain runs again only when the field object or its DataType differs from the
  // last reading, not on every row.
  if (field != fReadField || field->DataType() != fReadType) {
    fReading = ReadingOf(field);
    fReadField = field;
    fReadType = field->DataType();
  }
  switch (fReading) {
    case frString: return TBVEvValue::String(field->AsString());
    case frInteger: {
      // Read as 64 bits so that values outside int32 become an error value instead of wrapping;
      // e.g. 3000000000 gives FieldOutOfRange with "3000000000" in the message.
      int64_t v = field->AsInteger();
      if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        return TBVEvValue::Error(EvFormat(FieldOutOfRange, {field->FieldName(), std::to_string(v)}));
      return TBVEvValue::Integer(static_cast<int32_t>(v));
    }
    case frFloat: return TBVEvValue::Float(field->AsFloat());
    case frBoolean: return TBVEvValue::Boolean(field->AsBoolean());
    case frUnknown: break;
  }
  // Fields of no listed class give an error value, not an exception.
  return TBVEvValue::Error(EvFormat(UnknownFieldType, {field->FieldName()}));
}

TField* FindDataField(const TBVDataSetList& list, const std::string& name) {
  size_t dot = name.find('.');
  // Without a dot the first dataset in list order that has the field wins, and null entries are
  // skipped.
  if (dot == std::string::npos) {
    std::string fieldPart = EvUpperCase(name);
    for (TDataSet* ds : list)
      if (ds)
        if (TField* f = ds->FindField(fieldPart)) return f;
    return nullptr;
  }
  // Split at the first dot, so "a.b.c" looks for field "B.C" in table "A". The first dataset whose
  // upper-cased name matches decides, and its FindField result is returned even when null; later
  // datasets of the same name are not tried.
  std::string tablePart = EvUpperCase(std::string_view(name).substr(0, dot));
  std::string fieldPart = EvUpperCase(std::string_view(name).substr(dot + 1));
  for (TDataSet* ds : list)
    if (ds && EvUpperCase(ds->Name()) == tablePart) return ds->FindField(fieldPart);
  return nullptr;
}
