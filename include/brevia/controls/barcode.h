#pragma once
// TBVBarcode: a linear or 2-D barcode drawn as filled rectangles from
// libzint's symbol geometry, its data from an expression, a field or a
// fixed text. Data the symbology cannot encode prints libzint's message in
// red inside the control, and the run goes on.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <brevia/core/printable.h>
#include <brevia/graphics/graphics.h>

class TDataSet;
class TBVEvaluator;

enum TBVBarcodeSymbology : uint8_t {
  bcCode128,
  bcCode39,
  bcEAN13,
  bcUPCA,
  bcITF14,
  bcQRCode,
  bcDataMatrix,
  bcPDF417,
  bcAztec
};
const std::vector<std::string>& BarcodeSymbologyNames();

// For QR and Aztec the four levels of the code; PDF417 takes security levels
// 2 to 5; Data Matrix has one fixed level and ignores it.
enum TBVErrorCorrection : uint8_t { ecLow, ecMedium, ecQuartile, ecHigh };
const std::vector<std::string>& ErrorCorrectionNames();

// The module width a new barcode starts with, in tenths of a millimetre.
constexpr long double kDefaultModuleNative = 3.3L;

class TBVBarcode : public TBVPrintable {
  BV_DECLARE_CLASS(TBVBarcode)
 public:
  explicit TBVBarcode(TComponent* owner);
  ~TBVBarcode() override;

  TBVBarcodeSymbology Symbology() const { return fSymbology; }
  void SetSymbology(TBVBarcodeSymbology v);
  // Evaluated with the report's functions and fields; wins over DataField.
  const std::string& Expression() const { return fExpression; }
  void SetExpression(const std::string& v);
  TDataSet* DataSet() const { return fDataSet; }
  void SetDataSet(TDataSet* ds);
  const std::string& DataField() const { return fDataField; }
  void SetDataField(const std::string& v);
  // The data when there is neither expression nor field.
  const std::string& Text() const { return fText; }
  void SetText(const std::string& v);
  // The narrowest bar, or a 2-D code's module, in the control's units.
  long double ModuleWidth() const;
  void SetModuleWidth(long double v);
  long double ModuleWidthNative() const { return fModuleNative; }
  // The human-readable line under a linear code.
  bool ShowText() const { return fShowText; }
  void SetShowText(bool v);
  TBVErrorCorrection ErrorCorrection() const { return fErrorCorrection; }
  void SetErrorCorrection(TBVErrorCorrection v);
  // Clockwise, in degrees: 0, 90, 180 or 270.
  int Rotation() const { return fRotation; }
  void SetRotation(int v);

  // Prints of this run whose code could not be drawn, and the last reason.
  int FailedPrints() const { return fFailedPrints; }
  const std::string& LastError() const { return fLastError; }

  void BeginRun() override;
  void EndRun() override;
  void ReportNotify(TObject* sender, int operation) override;
  void Print(int32_t x, int32_t y) override;
  // The code for Text (or a sample of the symbology) at the zoom.
  void Paint(TCanvas& canvas) override;
  void Notification(TComponent* c, TOperation op) override;
  void Loaded() override;

 protected:
  bool Opaque() const override { return true; }

 private:
  // The data of the current record; false with `error` set when there is none.
  bool CurrentData(std::string& data, std::string& error);
  // Draws the code (or the reason it cannot be drawn) in the control's
  // rectangle, whose top left is at (originX, originY) device pixels on a
  // canvas with `pxPerNative` pixels to a tenth of a millimetre; false with
  // `error` set when the code could not be drawn.
  bool Draw(TCanvas& canvas, double originX, double originY, double pxPerNativeX, double pxPerNativeY,
            const std::string& data, bool haveData, std::string& error);
  void DrawMessage(TCanvas& canvas, const TRect& box, const std::string& message);

  TBVBarcodeSymbology fSymbology = bcCode128;
  std::string fExpression;
  TDataSet* fDataSet = nullptr;
  std::string fDataField;
  std::string fText;
  long double fModuleNative = kDefaultModuleNative;
  // A module width read with the form, in the unit the report has once loaded.
  std::optional<long double> fStreamedModule;
  bool fShowText = true;
  TBVErrorCorrection fErrorCorrection = ecMedium;
  int fRotation = 0;
  std::unique_ptr<TBVEvaluator> fEvaluator;
  int fFailedPrints = 0;
  std::string fLastError;
};

// Publishes TBVBarcode's properties.
void RegisterBarcodeClasses();
