/*
 * Two printable labels: TBVDBText prints a dataset field through an optional mask, and TBVExpr
 * prints the value of an expression. Each resolves its source in BeginRun. Before the label base
 * prints, each writes the text into fOutputText and clears fWrapped. Each restores its design
 * caption in EndRun. PrintedValue reports the printed value with a kind (number, currency, date,
 * boolean or text) beside the text. RegisterDataLabelClasses adds their stored properties once.
 */
#include <brevia/controls/datalabels.h>

#include <charconv>

#include <brevia/core/brevia.h>
#include <brevia/core/subdetail.h>
#include <brevia/expr/environment.h>
#include <brevia/expr/errors.h>
#include <brevia/expr/evaluator.h>
#include <brevia/expr/evvalue.h>
#include <brevia/data/dataset.h>
#include <brevia/sysutils/datetime.h>
#include <brevia/sysutils/formatfloat.h>

BV_IMPLEMENT_COMPONENT(TBVDBText, TBVCustomLabel)
BV_IMPLEMENT_COMPONENT(TBVExpr, TBVCustomLabel)

TBVDBText::TBVDBText(TComponent* owner) : TBVCustomLabel(owner) {}

TBVDBText::~TBVDBText() { SetDataSet(nullptr); }

// Free notification lets Notification clear the pointer when the dataset is destroyed; the
// destructor detaches through here.
void TBVDBText::SetDataSet(TDataSet* ds) {
  if (ds == fDataSet) return;
  if (fDataSet) fDataSet->RemoveFreeNotification(this);
  fDataSet = ds;
  if (fDataSet) fDataSet->FreeNotification(this);
}

void TBVDBText::Notification(TComponent* c, TOperation op) {
  TBVCustomLabel::Notification(c, op);
  // The cached field belongs to the freed dataset, so it goes too.
  if (op == opRemove && c == fDataSet) {
    fDataSet = nullptr;
    fCurrentField = nullptr;
    fFieldFound = false;
  }
}

void TBVDBText::SetDataField(const std::string& name) {
  fDataField = name;
  SetCaption(name);
}

TAlignment TBVDBText::DrawAlignment() const {
  if (BiDiMode() != bdRightToLeft) return Alignment();
  // Numbers, dates and times keep their alignment when read right to left.
  if (fCurrentField) {
    TFieldType t = fCurrentField->DataType();
    // The range test relies on the order of TFieldType between ftBoolean and ftDateTime.
    bool keeps = (t > ftBoolean && t <= ftDateTime) || t == ftSmallint || t == ftInteger || t == ftWord ||
                 t == ftAutoInc || t == ftLargeint;
    if (keeps) return Alignment();
  }
  return TBVCustomLabel::DrawAlignment();
}

void TBVDBText::BeginRun() {
  TBVCustomLabel::BeginRun();
  // The field is looked up once per run, and its index is kept for FieldText.
  fCurrentField = fDataSet ? fDataSet->FindField(fDataField) : nullptr;
  // A misspelt field would print an empty column and look like a success.
  if (!fCurrentField && fDataSet && fDataSet->Active() && !fDataField.empty())
    throw EBVTemplateError((Name().empty() ? ClassName() : Name()) + ": field '" + fDataField + "' not found in " +
                           (fDataSet->Name().empty() ? fDataSet->ClassName() : fDataSet->Name()));
  fFieldFound = fCurrentField != nullptr;
  fFieldIndex = fCurrentField ? fCurrentField->Index() : -1;
  fMemoMode = fCurrentField && fCurrentField->IsBlob();
  // A blob field is read into fSourceLines by FieldText, and fOutputText starts empty for the run.
  if (fMemoMode) fOutputText.clear();
}

void TBVDBText::EndRun() {
  fCurrentField = nullptr;
  TBVCustomLabel::EndRun();
  // The caption shows the component's name when there is no field, but the
  // field stays unset: a saved template must not gain a field of that name.
  const bool noField = fDataField.empty();
  // Example: with no field and the name "Label1", this sets the caption to "Label1", then the next
  // line empties fDataField again.
  SetDataField(noField ? Name() : fDataField);
  if (noField) fDataField.clear();
}

std::string TBVDBText::FieldText() {
  // With default fields, the field is fetched again by its index on each call, replacing the
  // pointer cached in BeginRun.
  if (fFieldFound && fDataSet && fDataSet->DefaultFields() && fFieldIndex >= 0 && fFieldIndex < fDataSet->FieldCount())
    fCurrentField = fDataSet->Fields().Fields(fFieldIndex);
  if (!fFieldFound) fCurrentField = nullptr;
  TField* f = fCurrentField;
  if (!f) return {};
  try {
    if (f->IsBlob()) {
      fSourceLines->SetText(f->AsString());
      return fOutputText;
    }
    // Text fields ignore the mask, and so does any field when no mask is set.
    if (fMask.empty() || f->DataType() == ftString || f->DataType() == ftFixedChar || f->DataType() == ftWideString)
      return f->DisplayText();
    switch (f->DataType()) {
      case ftSmallint:
      case ftInteger:
      case ftWord:
      case ftAutoInc:
      case ftLargeint:  // formatted like an integer field
        return FormatFloat(fMask, static_cast<double>(f->AsInteger()));
      case ftFloat:
      case ftCurrency:
      case ftBCD:
        return FormatFloat(fMask, f->AsFloat());
      case ftDate:
      case ftTime:
      case ftDateTime:
        // A missing date is no date, not day zero (30 Dec 1899).
        return f->IsNull() ? std::string() : FormatDateTime(fMask, f->AsDateTime());
      default:  // booleans and the rest print their display text
        return f->DisplayText();
    }
  } catch (const std::exception&) {
    // A field that cannot be read prints empty rather than stopping the print.
    return {};
  }
}

void TBVDBText::BuildText(std::string& text) {
  if (ShouldPrint()) text = FieldText();
}

void TBVDBText::ExpectedHeight(long double& height) {
  BuildText(fOutputText);
  fWrapped = false;
  WrapLines();
  int lineH = HostReport() ? HostReport()->FontTextHeight(*Font(), "A") : 0;
  // Height is the number of wrapped lines times the zoomed line height: 3 lines of 16 px at zoom
  // 150 give 3 × 24 = 72. Without a host report the line height is 0.
  height = fWrappedLines->Count() * std::nearbyint(static_cast<double>(lineH) * Zoom() / 100.0);
}

void TBVDBText::Print(int32_t x, int32_t y) {
  if (!ShouldPrint()) return;
  std::string text = FieldText();
  // In memo mode FieldText returned fOutputText itself, so it is kept as is.
  if (!fMemoMode) fOutputText = text;
  fWrapped = false;
  TBVCustomLabel::Print(x, y);
}

namespace {
// Gives the shortest locale-free form that reads back as the same double, or an empty string if
// the conversion fails.
std::string NumberText(double v) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::string();
}
}  // namespace

void TBVDBText::PrintedValue(TBVPageValue& value) const {
  TBVCustomLabel::PrintedValue(value);
  TField* f = fCurrentField;
  value.Mask = fMask;
  // Null, memo and unhandled types keep the kind and value the base label set; only the mask is
  // added.
  if (!f || fMemoMode) return;
  try {
    if (f->IsNull()) return;
    switch (f->DataType()) {
      case ftSmallint:
      case ftInteger:
      case ftWord:
      case ftAutoInc:
      case ftLargeint:
        value.Kind = vkNumber;
        value.Value = std::to_string(f->AsInteger());
        break;
      case ftFloat:
      case ftBCD:
        value.Kind = vkNumber;
        value.Value = NumberText(f->AsFloat());
        break;
      case ftCurrency:
        value.Kind = vkCurrency;
        value.Value = NumberText(f->AsFloat());
        break;
      case ftDate:
      case ftDateTime:
        value.Kind = vkDate;
        // Dates and times are given as the floating number that AsDateTime returns.
        value.Value = NumberText(f->AsDateTime());
        break;
      case ftTime:
        value.Kind = vkTime;
        value.Value = NumberText(f->AsDateTime());
        break;
      case ftBoolean:
        value.Kind = vkBoolean;
        value.Value = f->AsBoolean() ? "1" : "0";
        break;
      default:
        return;
    }
    value.Text = fOutputText;
  } catch (const std::exception&) {
    // A read failure falls back to plain text holding the printed string.
    value.Kind = vkText;
    value.Value = fOutputText;
  }
}

void TBVExpr::PrintedValue(TBVPageValue& value) const {
  value.Kind = fPrintedKind;
  value.Mask = fMask;
  // Text kinds carry the printed string as Value; typed kinds carry the raw value, with the
  // printed string in Text.
  if (fPrintedKind == vkText) {
    value.Value = fOutputText;
  } else {
    value.Value = fPrintedValue;
    value.Text = fOutputText;
  }
}

TBVExpr::TBVExpr(TComponent* owner) : TBVCustomLabel(owner), fEvaluator(std::make_unique<TBVEvaluator>()) {
  SetExpression("");
}

TBVExpr::~TBVExpr() { SetMaster(nullptr); }

void TBVExpr::SetExpression(const std::string& text) {
  fExpression = text;
  SetCaption(text.empty() ? "(none)" : text);
}

void TBVExpr::SetMask(const std::string& m) {
  fMask = m;
  // Rewriting the expression refreshes the design caption.
  SetExpression(fExpression);
}

void TBVExpr::SetMaster(TComponent* m) {
  if (m == fMaster) return;
  if (fMaster) fMaster->RemoveFreeNotification(this);
  fMaster = m;
  if (fMaster) fMaster->FreeNotification(this);
}

void TBVExpr::Notification(TComponent* c, TOperation op) {
  TBVCustomLabel::Notification(c, op);
  if (op == opRemove && c == fMaster) fMaster = nullptr;
}

void TBVExpr::BeginRun() {
  TBVCustomLabel::BeginRun();
  TCustomBrevia* report = HostReport();
  fEvaluator->SetDataSetList(report ? report->DataSetList() : nullptr);
  fEvaluator->SetLocalEnvironment(report ? report->Functions() : nullptr);
  fEvaluator->PrepareExpr(fExpression);
  // With a master, the label is a data client of that report or controller band and aggregates
  // over its rows. Without one, it joins the report only when the expression aggregates.
  if (fMaster) {
    if (auto* r = dynamic_cast<TCustomBrevia*>(fMaster))
      r->AddDataClient(this);
    else if (auto* host = dynamic_cast<TBVControllerBand*>(fMaster))
      host->AddDataClient(this);
  } else if (report && fEvaluator->HasAggregates()) {
    report->AddDataClient(this);
  }
  // Aggregates start from zero each run.
  Reset();
}

void TBVExpr::EndRun() {
  fEvaluator->SetDataSetList(nullptr);
  fEvaluator->UnprepareExpr();
  TBVCustomLabel::EndRun();
  SetExpression(fExpression);
}

void TBVExpr::Reset() { fEvaluator->ResetAggregates(); }

void TBVExpr::ReportNotify(TObject* sender, int operation) {
  TBVCustomLabel::ReportNotify(sender, operation);
  // Only operation 0 advances the aggregates.
  if (operation == 0 && fEvaluator->Prepared()) fEvaluator->RunAggregation();
}

void TBVExpr::Print(int32_t x, int32_t y) {
  if (!ShouldPrint()) return;
  // When printed outside a run, the label prepares itself first.
  if (!fEvaluator->Prepared()) BeginRun();
  TBVEvValue v = fEvaluator->Evaluate();
  std::string text;
  fPrintedKind = vkText;
  switch (v.Kind) {
    case evkInteger:
      text = FormatFloat(fMask, static_cast<double>(v.IntValue));
      fPrintedKind = vkNumber;
      fPrintedValue = std::to_string(v.IntValue);
      break;
    case evkFloat:
      // A mask containing %m goes through Format and marks the value as currency; other masks,
      // such as "0.00", use FormatFloat and mark a number.
      text = fMask.find("%m") != std::string::npos ? Format(fMask, {TFormatArg(v.FloatValue)})
                                                    : FormatFloat(fMask, v.FloatValue);
      fPrintedKind = fMask.find("%m") != std::string::npos ? vkCurrency : vkNumber;
      fPrintedValue = NumberText(v.FloatValue);
      break;
    case evkString:
    // Strings and error messages print as given, with the text kind.
    case evkError:
      text = v.StringValue;
      break;
    case evkBoolean:
      text = v.BoolValue ? "True" : "False";
      fPrintedKind = vkBoolean;
      fPrintedValue = v.BoolValue ? "1" : "0";
      break;
  }
  fOutputText = text;
  fWrapped = false;
  TBVCustomLabel::Print(x, y);
  // With ResetAfterPrint each print restarts the aggregates, so a sum covers only the rows since
  // the last print.
  if (fResetAfterPrint) Reset();
}

void RegisterDataLabelClasses() {
  // The static flag makes repeated calls register only once, and the label base classes are
  // registered first.
  static bool done = false;
  if (done) return;
  done = true;
  RegisterLabelClasses();
  TClassInfo& db = TBVDBText::StaticClassInfo();
  db.Ref("DataSet", &TBVDBText::DataSet, &TBVDBText::SetDataSet);
  db.Str("DataField", &TBVDBText::DataField, &TBVDBText::SetDataField);
  db.Str("Mask", &TBVDBText::Mask, &TBVDBText::SetMask);
  RegisterClass(db);
  TClassInfo& ex = TBVExpr::StaticClassInfo();
  ex.Str("Expression", &TBVExpr::Expression, &TBVExpr::SetExpression);
  ex.Str("Mask", &TBVExpr::Mask, &TBVExpr::SetMask);
  ex.Ref("Master", &TBVExpr::Master, &TBVExpr::SetMaster);
  ex.Bool("ResetAfterPrint", &TBVExpr::ResetAfterPrint, &TBVExpr::SetResetAfterPrint, false);
  RegisterClass(ex);
}
