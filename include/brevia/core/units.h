#pragma once
// Measurement units and the size objects: every stored length is a long
// double in tenths of a millimetre ("Native") and is read and written
// through the properties in the object's current unit.

#include <array>
#include <cmath>
#include <cstdint>

#include <brevia/printing/printers.h>
#include <brevia/output/papers.h>
#include <brevia/component/persistent.h>

class TCustomBrevia;
class TBVCustomBand;
class TBVPrintable;

// The longest length a template may store, in tenths of a millimetre (100 m):
// far beyond any paper, and small enough that positions in whole pixels and
// tenths, and sums of a page's worth of them, stay inside 32 bits.
constexpr long double kMaxLengthNative = 1e6L;

enum TBVUnit : uint8_t { MM, Inches, Pixels, Characters, Native };
const std::vector<std::string>& UnitNames();

// The unit new size objects start in: inches under a U.S. measurement
// locale, millimetres otherwise. Read from the locale on first use.
TBVUnit DefaultUnits();
// Reads the locale again (tests switch locales).
void InitDefaultUnits();

class TBVUnitBase : public TPersistent {
  BV_DECLARE_CLASS(TBVUnitBase)
 public:
  TBVUnitBase();

  // n in tenths of a millimetre to the unit, and back. Nothing is rounded.
  virtual long double FromNative(TBVUnit unit, bool horizontal, long double n) const;
  virtual long double ToNative(TBVUnit unit, bool horizontal, long double v) const;
  virtual TBVUnit Units() const { return fUnits; }
  virtual void OwnerLoaded() { ApplyToOwner(); }
  virtual void ReadValueList(TReader& reader) {}
  // Pushes the lengths, as rounded screen pixels, into the owner's bounds.
  virtual void ApplyToOwner() {}
  virtual void SetUnits(TBVUnit u) { fUnits = u; }
  virtual void WriteValueList(TWriter& writer) {}

  void BeginPixelUnits();
  void EndPixelUnits();
  void ZoomChanged() { ApplyToOwner(); }

  int ScreenResolution() const { return fScreenResolution; }
  TBVUnit StashedUnits() const { return fStashedUnits; }
  TCustomBrevia* HostReport() const { return fHostReport; }
  void SetHostReport(TCustomBrevia* r) { fHostReport = r; }
  bool OwnerUpdating() const { return fOwnerUpdating; }
  int Zoom() const { return fZoom; }
  void SetZoom(int z) { fZoom = z; }

  void DefineProperties(TFiler& filer) override;

 protected:
  // Reads exactly `n` floats as a list into `out`; a list of another length
  // is an error that names the property.
  static void ReadFloats(TReader& reader, long double* out, size_t n);
  static void WriteFloats(TWriter& writer, const long double* v, size_t n);
  // `n` itself when it is a length a template may hold; otherwise
  // EBVLimitError "<what><value>, beyond the limit of …".
  static long double CheckNative(long double n, const char* what);

  int fScreenResolution;
  TBVUnit fUnits;
  TBVUnit fStashedUnits;
  TCustomBrevia* fHostReport = nullptr;
  bool fOwnerUpdating = false;
  int fZoom = 100;
};

class TBVBandSize : public TBVUnitBase {
  BV_DECLARE_CLASS(TBVBandSize)
 public:
  explicit TBVBandSize(TBVCustomBand* band);

  long double Height() const { return Get(0); }
  void SetHeight(long double v) { Set(0, v); }
  long double Width() const { return Get(1); }
  void SetWidth(long double v) { Set(1, v); }
  // The stored lengths in tenths of a millimetre, as the flow reads them.
  struct TNative {
    long double Height, Width;
  };
  TNative Native() const { return {fValues[0], fValues[1]}; }
  // Stores the height in tenths of a millimetre without touching the band's
  // bounds (the run restores its design height this way).
  void SetNativeHeight(long double v) { fValues[0] = v; }
  // The height in screen pixels as ApplyToOwner shows it (rounded, at the zoom).
  int ShownHeight() const;

  void ReadValueList(TReader& reader) override;
  void ApplyToOwner() override;
  void WriteValueList(TWriter& writer) override;
  void Assign(const TPersistent& source) override;

 private:
  long double Get(int i) const;
  void Set(int i, long double v);
  TBVCustomBand* fBand;
  std::array<long double, 2> fValues{20, 40};
};

class TBVPrintableSize : public TBVUnitBase {
  BV_DECLARE_CLASS(TBVPrintableSize)
 public:
  explicit TBVPrintableSize(TBVPrintable* control);

  long double Height() const { return Get(0); }
  void SetHeight(long double v) { Set(0, v); }
  long double Left() const { return Get(1); }
  void SetLeft(long double v) { Set(1, v); }
  long double Top() const { return Get(2); }
  void SetTop(long double v) { Set(2, v); }
  long double Width() const { return Get(3); }
  void SetWidth(long double v) { Set(3, v); }
  // Height, Left, Top and Width (0 to 3) in screen pixels as ApplyToOwner
  // shows them (rounded, at the zoom).
  int Shown(int i) const;
  // The stored lengths in tenths of a millimetre.
  struct TNative {
    long double Height, Left, Top, Width;
  };
  TNative Native() const { return {fValues[0], fValues[1], fValues[2], fValues[3]}; }

  void ReadValueList(TReader& reader) override;
  void ApplyToOwner() override;
  void WriteValueList(TWriter& writer) override;
  void Assign(const TPersistent& source) override;

 private:
  long double Get(int i) const;
  void Set(int i, long double v);
  TBVPrintable* fControl;
  std::array<long double, 4> fValues{20, 20, 20, 20};
};

class TBVPage : public TBVUnitBase {
  BV_DECLARE_CLASS(TBVPage)
 public:
  explicit TBVPage(TCustomBrevia* report);

  long double BottomMargin() const { return Get(0); }
  void SetBottomMargin(long double v);
  long double Length() const { return Get(1); }
  void SetLength(long double v);
  long double TopMargin() const { return Get(2); }
  void SetTopMargin(long double v);
  long double Width() const { return Get(3); }
  void SetWidth(long double v);
  long double LeftMargin() const { return Get(4); }
  void SetLeftMargin(long double v);
  long double RightMargin() const { return Get(5); }
  void SetRightMargin(long double v);
  long double ColumnSpace() const { return Get(6); }
  void SetColumnSpace(long double v);
  // The stored lengths in tenths of a millimetre, as the flow reads them.
  struct TNative {
    long double BottomMargin, Length, TopMargin, Width, LeftMargin, RightMargin, ColumnSpace;
  };
  TNative Native() const {
    return {fValues[0], fValues[1], fValues[2], fValues[3], fValues[4], fValues[5], fValues[6]};
  }

  int Columns() const { return fColumns; }
  void SetColumns(int v);
  TPrinterOrientation Orientation() const { return fOrientation; }
  void SetOrientation(TPrinterOrientation v);
  TBVPaperSize PaperSize() const { return fPaperSize; }
  void SetPaperSize(TBVPaperSize v);
  bool Ruler() const { return fRuler; }
  void SetRuler(bool v);

  // The report object's own unit change: the page's unit and a repaint.
  void SetUnits(TBVUnit u) override;
  void ReadValueList(TReader& reader) override;
  void ApplyToOwner() override;
  void WriteValueList(TWriter& writer) override;
  void Assign(const TPersistent& source) override;

 private:
  long double Get(int i) const;
  void Store(int i, long double v);
  void Arrange();
  void Repaint();
  TCustomBrevia* fReport;
  std::array<long double, 7> fValues{};
  int fColumns = 1;
  TPrinterOrientation fOrientation = poPortrait;
  TBVPaperSize fPaperSize = TBVPaperSize::A4;
  bool fRuler = true;
};

// Round half to even, the rounding of every length in the engine. rint
// rounds exactly as nearbyint in the default mode without saving the
// floating-point environment, which made nearbyint a fifth of a run.
inline int32_t RoundLen(long double v) { return static_cast<int32_t>(std::rint(v)); }
