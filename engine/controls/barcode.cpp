#include <brevia/controls/barcode.h>

#include <algorithm>
#include <cmath>

#include "engine/controls/barcodesymbol.h"
#include "engine/controls/textwrap.h"
#include <brevia/core/brevia.h>
#include <brevia/expr/environment.h>
#include <brevia/expr/errors.h>
#include <brevia/expr/evaluator.h>
#include <brevia/expr/evvalue.h>
#include <brevia/data/dataset.h>
#include <brevia/output/printer.h>
#include <brevia/sysutils/formatfloat.h>
#include <brevia/sysutils/units.h>

const std::vector<std::string>& BarcodeSymbologyNames() {
  static const std::vector<std::string> names{"bcCode128", "bcCode39",     "bcEAN13",  "bcUPCA", "bcITF14",
                                              "bcQRCode",  "bcDataMatrix", "bcPDF417", "bcAztec"};
  return names;
}

const std::vector<std::string>& ErrorCorrectionNames() {
  static const std::vector<std::string> names{"ecLow", "ecMedium", "ecQuartile", "ecHigh"};
  return names;
}

BV_IMPLEMENT_COMPONENT(TBVBarcode, TBVPrintable)

namespace {

// The widest module a template may ask for: 10 mm.
constexpr long double kMaxModuleNative = 100;
constexpr double kScreenPxPerNative = ScreenPixelsPerInch / static_cast<double>(kTenthsMmPerInch);

// What the designer shows for data that only a run provides.
std::string SampleData(TBVBarcodeSymbology s) {
  switch (s) {
    case bcEAN13: return "5901234123457";
    case bcUPCA: return "036000291452";
    case bcITF14: return "1540014128876";
    default: return "0123456789";
  }
}

// The symbol's own frame (x right, y down, tenths of a millimetre, `w` by
// `h`) turned clockwise into the control's, its box at the control's top left.
TXForm Turn(int degrees, double w, double h) {
  switch (degrees) {
    case 90: return TXForm{0, 1, -1, 0, h, 0};
    case 180: return TXForm{-1, 0, 0, -1, w, h};
    case 270: return TXForm{0, -1, 1, 0, 0, w};
    default: return TXForm{};
  }
}

std::string Millimetres(long double native) { return FormatFloat("0.0", static_cast<double>(native / 10)); }

}  // namespace

TBVBarcode::TBVBarcode(TComponent* owner) : TBVPrintable(owner), fEvaluator(std::make_unique<TBVEvaluator>()) {
  // About 50 by 20 millimetres once placed.
  TControl::SetBounds(Left(), Top(), 190, 76);
}

TBVBarcode::~TBVBarcode() { SetDataSet(nullptr); }

void TBVBarcode::SetSymbology(TBVBarcodeSymbology v) {
  if (v == fSymbology) return;
  fSymbology = v;
  Invalidate();
}

void TBVBarcode::SetExpression(const std::string& v) {
  fExpression = v;
  Invalidate();
}

void TBVBarcode::SetDataSet(TDataSet* ds) {
  if (ds == fDataSet) return;
  if (fDataSet) fDataSet->RemoveFreeNotification(this);
  fDataSet = ds;
  if (fDataSet) fDataSet->FreeNotification(this);
}

void TBVBarcode::SetDataField(const std::string& v) {
  fDataField = v;
  Invalidate();
}

void TBVBarcode::SetText(const std::string& v) {
  fText = v;
  Invalidate();
}

long double TBVBarcode::ModuleWidth() const {
  if (fStreamedModule) return *fStreamedModule;
  return fSize->FromNative(fSize->Units(), true, fModuleNative);
}

void TBVBarcode::SetModuleWidth(long double v) {
  if (!std::isfinite(v) || v <= 0)
    throw EBVLimitError("ModuleWidth must be more than 0, not " + FormatFloat("", static_cast<double>(v)));
  // The bands of a form being read take the report's unit only once it is
  // loaded: the length waits for Loaded.
  if (HasState(csLoading)) {
    fStreamedModule = v;
    return;
  }
  const long double native = fSize->ToNative(fSize->Units(), true, v);
  if (native > kMaxModuleNative)
    throw EBVLimitError("ModuleWidth " + FormatFloat("", static_cast<double>(v)) + " is beyond the limit of " +
                        Millimetres(kMaxModuleNative) + " mm");
  fModuleNative = native;
  Invalidate();
}

void TBVBarcode::SetShowText(bool v) {
  fShowText = v;
  Invalidate();
}

void TBVBarcode::SetErrorCorrection(TBVErrorCorrection v) {
  fErrorCorrection = v;
  Invalidate();
}

void TBVBarcode::SetRotation(int v) {
  if (v != 0 && v != 90 && v != 180 && v != 270)
    throw EBVTemplateError("Rotation takes 0, 90, 180 or 270, not " + std::to_string(v));
  fRotation = v;
  Invalidate();
}

void TBVBarcode::Loaded() {
  TBVPrintable::Loaded();
  if (fStreamedModule) {
    const long double v = *fStreamedModule;
    fStreamedModule.reset();
    SetModuleWidth(v);
  }
}

void TBVBarcode::Notification(TComponent* c, TOperation op) {
  TBVPrintable::Notification(c, op);
  if (op == opRemove && c == fDataSet) fDataSet = nullptr;
}

void TBVBarcode::BeginRun() {
  TBVPrintable::BeginRun();
  fFailedPrints = 0;
  fLastError.clear();
  TCustomBrevia* report = HostReport();
  fEvaluator->SetDataSetList(report ? report->DataSetList() : nullptr);
  fEvaluator->SetLocalEnvironment(report ? report->Functions() : nullptr);
  if (!fExpression.empty()) {
    fEvaluator->PrepareExpr(fExpression);
    if (report && fEvaluator->HasAggregates()) report->AddDataClient(this);
    fEvaluator->ResetAggregates();
  }
}

void TBVBarcode::EndRun() {
  fEvaluator->SetDataSetList(nullptr);
  fEvaluator->UnprepareExpr();
  TBVPrintable::EndRun();
}

void TBVBarcode::ReportNotify(TObject* sender, int operation) {
  TBVPrintable::ReportNotify(sender, operation);
  if (operation == 0 && fEvaluator->Prepared()) fEvaluator->RunAggregation();
}

bool TBVBarcode::CurrentData(std::string& data, std::string& error) {
  if (!fExpression.empty()) {
    if (!fEvaluator->Prepared()) fEvaluator->PrepareExpr(fExpression);
    const TBVEvValue v = fEvaluator->Evaluate();
    switch (v.Kind) {
      case evkInteger:
        data = std::to_string(v.IntValue);
        return true;
      case evkFloat:
        data = FormatFloat("", v.FloatValue);
        return true;
      case evkString:
        data = v.StringValue;
        return true;
      case evkBoolean:
        data = v.BoolValue ? "True" : "False";
        return true;
      case evkError:
        error = v.StringValue.empty() ? "Expression '" + fExpression + "' has no value" : v.StringValue;
        return false;
    }
  }
  if (fDataSet && !fDataField.empty()) {
    TField* f = fDataSet->FindField(fDataField);
    if (!f) {
      error = "Field '" + fDataField + "' not found in " + fDataSet->Name();
      return false;
    }
    data = f->AsString();
    return true;
  }
  data = fText;
  return true;
}

void TBVBarcode::Print(int32_t x, int32_t y) {
  if (!ShouldPrint()) return;
  if (!fReportPrinter) BeginRun();
  TBVPrinter* p = fReportPrinter;
  if (!p || !p->Canvas()) return;
  const long double left = x + fSize->Native().Left - p->LeftWaste();
  const long double top = y + fSize->Native().Top - p->TopWaste();
  std::string data, error;
  const bool haveData = CurrentData(data, error);
  if (!Draw(*p->Canvas(), static_cast<double>(left * p->XFactor()), static_cast<double>(top * p->YFactor()),
            static_cast<double>(p->XFactor()), static_cast<double>(p->YFactor()), data, haveData, error)) {
    ++fFailedPrints;
    fLastError = error;
  }
  TBVPrintable::Print(x, y);  // the frame
}

void TBVBarcode::Paint(TCanvas& canvas) {
  if (Running()) return;
  // The data of a run is not there yet: a sample shows the code's size.
  const bool fromRun = !fExpression.empty() || (fDataSet && !fDataField.empty()) || fText.empty();
  const double px = kScreenPxPerNative * Zoom() / 100.0;
  std::string error;
  Draw(canvas, 0, 0, px, px, fromRun ? SampleData(fSymbology) : fText, true, error);
  PaintMarksAndFrame(canvas);
}

bool TBVBarcode::Draw(TCanvas& canvas, double originX, double originY, double pxPerNativeX, double pxPerNativeY,
                      const std::string& data, bool haveData, std::string& error) {
  const auto size = fSize->Native();
  const double width = static_cast<double>(size.Width), height = static_cast<double>(size.Height);
  const bool sideways = fRotation == 90 || fRotation == 270;
  // The symbol's frame is the control's, turned: across it is down the page when sideways.
  const double across = sideways ? height : width, down = sideways ? width : height;
  const double module = static_cast<double>(fModuleNative);

  TBarcodeSymbol symbol;
  bool ok = haveData;
  if (ok) {
    TBarcodeOptions options;
    options.Symbology = fSymbology;
    options.Correction = fErrorCorrection;
    options.ShowText = fShowText;
    options.Height = down / module;
    ok = EncodeBarcode(data, options, symbol, error);
  }
  // A code cut off at the edge would not scan, and one drawn past it would
  // cover its neighbours: either way it does not print.
  constexpr double kSlack = 1e-6;
  if (ok && (symbol.Width * module > across * (1 + kSlack) || symbol.Height * module > down * (1 + kSlack))) {
    const double w = symbol.Width * module, h = symbol.Height * module;
    error = "The code needs " + Millimetres(sideways ? h : w) + " x " + Millimetres(sideways ? w : h) +
            " mm; the control has " + Millimetres(width) + " x " + Millimetres(height) + " mm";
    ok = false;
  }

  const TXForm outer = canvas.WorldTransform();
  const int saved = canvas.SaveDC();
  const TRect box{static_cast<int>(std::floor(originX)), static_cast<int>(std::floor(originY)),
                  static_cast<int>(std::ceil(originX + width * pxPerNativeX)),
                  static_cast<int>(std::ceil(originY + height * pxPerNativeY))};
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(Color());
  canvas.FillRect(box);
  if (!ok) {
    DrawMessage(canvas, box, error);
    canvas.RestoreDC(saved);
    return false;
  }

  const TXForm place{pxPerNativeX, 0, 0, pxPerNativeY, originX, originY};
  const TXForm turn = Turn(fRotation, symbol.Width * module, symbol.Height * module);
  // Whole numbers on the canvas, a thousandth of a module each: the bars
  // keep their exact widths at every resolution the page is played at.
  constexpr double kFine = 1000;
  const TXForm fine{module / kFine, 0, 0, module / kFine, 0, 0};
  canvas.SetWorldTransform(fine.Then(turn).Then(place).Then(outer));
  canvas.Brush().SetColor(clBlack);
  auto fineUnits = [&](double v) { return static_cast<int>(std::lround(v * kFine)); };
  for (const TBarcodeRect& r : symbol.Rects)
    canvas.FillRect(TRect{fineUnits(r.X), fineUnits(r.Y), fineUnits(r.X + r.Width), fineUnits(r.Y + r.Height)});

  if (!symbol.Texts.empty()) {
    TFont font;
    font.Assign(*Font());
    canvas.SetBkMode(TRANSPARENT);
    // Text in device pixels, turned with the code. Upside down it stays
    // upright in the same place, as a reader of the page wants it.
    const TXForm pixels{1 / pxPerNativeX, 0, 0, 1 / pxPerNativeY, 0, 0};
    if (fRotation != 180) canvas.SetWorldTransform(pixels.Then(turn).Then(place).Then(outer));
    else canvas.SetWorldTransform(outer);
    for (const TBarcodeText& t : symbol.Texts) {
      font.SetHeight(-std::max(1, static_cast<int>(std::lround(t.Size * module * pxPerNativeY))));
      canvas.SetFont(font);
      double x = t.X * module * pxPerNativeX, y = t.Y * module * pxPerNativeY;
      uint32_t align = t.HAlign == 1 ? TA_LEFT : t.HAlign == 2 ? TA_RIGHT : TA_CENTER;
      if (fRotation == 180) {
        const TXForm toPage = turn.Then(place);
        const double nx = t.X * module, ny = t.Y * module;
        // The line's baseline turned is the top of its box less the descent.
        constexpr double kDescent = 0.22;  // of the em height, for common sans fonts
        x = toPage.MapX(nx, ny);
        y = toPage.MapY(nx, ny) - kDescent * t.Size * module * pxPerNativeY;
        align = align == TA_LEFT ? TA_RIGHT : align == TA_RIGHT ? TA_LEFT : TA_CENTER;
        canvas.SetTextAlign(align | TA_TOP);
      } else {
        canvas.SetTextAlign(align | TA_BASELINE);
      }
      canvas.ExtTextOut(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)), 0, nullptr, t.Text);
    }
  }
  canvas.RestoreDC(saved);
  return true;
}

void TBVBarcode::DrawMessage(TCanvas& canvas, const TRect& box, const std::string& message) {
  // Kept inside the box by wrapping, not by a clip: a clip played back
  // resets the target canvas and would lose the text settings made before.
  TFont font;
  font.Assign(*Font());
  font.SetColor(clRed);
  canvas.SetFont(font);
  canvas.SetBkMode(TRANSPARENT);
  canvas.SetTextAlign(TA_TOP | TA_LEFT);
  std::vector<std::string> lines;
  TWrapOptions wrap;
  wrap.Width = box.Width();
  WrapText(message, wrap, [&](std::string_view s) { return canvas.TextWidth(std::string(s)); }, lines);
  const int lineHeight = canvas.TextHeight("W");
  int top = box.Top;
  for (size_t i = 0; i < lines.size(); ++i, top += lineHeight) {
    // The first line shows even in a box lower than a line.
    if (i > 0 && top + lineHeight > box.Bottom) break;
    canvas.ExtTextOut(box.Left, top, 0, nullptr, lines[i]);
  }
}

void RegisterBarcodeClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  TClassInfo& b = TBVBarcode::StaticClassInfo();
  b.Enum("Symbology", BarcodeSymbologyNames(), &TBVBarcode::Symbology, &TBVBarcode::SetSymbology,
         std::optional<TBVBarcodeSymbology>(bcCode128));
  b.Str("Expression", &TBVBarcode::Expression, &TBVBarcode::SetExpression);
  b.Ref("DataSet", &TBVBarcode::DataSet, &TBVBarcode::SetDataSet);
  b.Str("DataField", &TBVBarcode::DataField, &TBVBarcode::SetDataField);
  b.Str("Text", &TBVBarcode::Text, &TBVBarcode::SetText);
  // In the report's unit, so it is written whenever it is not the default length.
  b.Float("ModuleWidth", &TBVBarcode::ModuleWidth, &TBVBarcode::SetModuleWidth).Stored = [](const TPersistent& o) {
    return dynamic_cast<const TBVBarcode&>(o).ModuleWidthNative() != kDefaultModuleNative;
  };
  b.Bool("ShowText", &TBVBarcode::ShowText, &TBVBarcode::SetShowText, true);
  b.Enum("ErrorCorrection", ErrorCorrectionNames(), &TBVBarcode::ErrorCorrection, &TBVBarcode::SetErrorCorrection,
         std::optional<TBVErrorCorrection>(ecMedium));
  b.Int("Rotation", &TBVBarcode::Rotation, &TBVBarcode::SetRotation, 0);
  RegisterClass(b);
}
