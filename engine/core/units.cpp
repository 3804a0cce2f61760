/*
 * Converts lengths between display units and native tenths of a millimetre, and keeps band,
 * printable and page sizes as native values. Each size class stores native numbers in fValues. Get
 * and Set convert through FromNative and ToNative in the current units, and CheckNative bounds
 * every stored value. After a change, the new bounds are pushed in screen pixels to the owning
 * control or report, with fOwnerUpdating set by TOwnerUpdate during the push. The values stream as
 * one float list under "Values". The page also holds paper size, orientation and columns, and asks
 * its report to rearrange and repaint.
 */
#include <brevia/core/units.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include <brevia/core/bands.h>
#include <brevia/core/brevia.h>
#include <brevia/core/printable.h>
#include <brevia/component/font.h>
#include <brevia/sysutils/formatsettings.h>
#include <brevia/expr/errors.h>
#include <brevia/sysutils/units.h>

const std::vector<std::string>& UnitNames() {
  static const std::vector<std::string> names{"MM", "Inches", "Pixels", "Characters", "Native"};
  return names;
}

namespace {
bool gDefaultRead = false;
TBVUnit gDefaultUnits = MM;

// Character cell in tenths of a millimetre per character at F points:
// the horizontal cell is 80/F/2.54 mm wide, the vertical 145.3/F/2.54 mm high.
long double CellNative(const TCustomBrevia* report, bool horizontal) {
  // The font size is taken as an absolute value. For example, at 10 points a cell is 80/10/2.54*10
  // ≈ 31.5 native wide and 145.3/10/2.54*10 ≈ 57.2 native high.
  long double f = 0;
  if (report) f = std::fabs(static_cast<long double>(report->Font()->Size()));
  // Without a report (or with a zero-size font) the report font's creation
  // size stands in, so the conversion stays finite.
  if (f == 0) f = 10;
  // The final factor of 10 turns millimetres into tenths of a millimetre.
  return (horizontal ? 80.0L : 145.3L) / f / 2.54L * 10;
}

std::string FormatLength(long double v) {
  char buf[64];
  // Up to ten significant digits, enough to show how far a rejected value lies beyond the limit.
  std::snprintf(buf, sizeof buf, "%.10Lg", v);
  return buf;
}
}  // namespace

void InitDefaultUnits() {
  // A US measurement system gives inches; every other system gives millimetres.
  gDefaultUnits = FormatSettings().MeasurementSystem == msUS ? Inches : MM;
  gDefaultRead = true;
}

TBVUnit DefaultUnits() {
  // The locale is read on the first call only; later calls return the stored choice.
  if (!gDefaultRead) InitDefaultUnits();
  return gDefaultUnits;
}

// ---------------------------------------------------------------------------

BV_IMPLEMENT_CLASS(TBVUnitBase, TPersistent)

TBVUnitBase::TBVUnitBase()
    : fScreenResolution(ScreenPixelsPerInch), fUnits(DefaultUnits()), fStashedUnits(fUnits) {}

long double TBVUnitBase::FromNative(TBVUnit unit, bool horizontal, long double n) const {
  switch (unit) {
    case MM:
      // Ten native units make a millimetre, so 254 native gives 25.4 mm.
      return n / 10;
    case Inches:
      return n / kTenthsMmPerInch;
    case Pixels:
      // Divides by the native length of one screen pixel, then scales by the zoom. At zoom 200 the
      // same length shows twice as many pixels as at 100.
      return n / (kTenthsMmPerInch / fScreenResolution) * fZoom / 100;
    case Characters:
      // Uses the report font's character cell, horizontal or vertical by direction.
      return n / CellNative(fHostReport, horizontal);
    case Native:
      break;
  }
  // Native, and any unit not listed above, returns the value unchanged.
  return n;
}

// The exact inverse of FromNative, so converting there and back returns the starting value.
long double TBVUnitBase::ToNative(TBVUnit unit, bool horizontal, long double v) const {
  switch (unit) {
    case MM:
      return v * 10;
    case Inches:
      return v * kTenthsMmPerInch;
    case Pixels:
      return v * (kTenthsMmPerInch / fScreenResolution) / fZoom * 100;
    case Characters:
      return v * CellNative(fHostReport, horizontal);
    case Native:
      break;
  }
  return v;
}

void TBVUnitBase::BeginPixelUnits() {
  // There is one stash slot, so a second BeginPixelUnits before EndPixelUnits overwrites the units
  // to return to.
  fStashedUnits = Units();
  SetUnits(Pixels);
}

void TBVUnitBase::EndPixelUnits() { SetUnits(fStashedUnits); }

void TBVUnitBase::DefineProperties(TFiler& filer) {
  filer.DefineProperty(
      "Values", [this](TReader& r) { ReadValueList(r); }, [this](TWriter& w) { WriteValueList(w); }, true);
}

// Reads into a scratch list first. The read throws as soon as a number beyond n appears, or after
// the list if fewer than n came. Every number is checked before any is copied, so a failed read
// leaves out unchanged.
void TBVUnitBase::ReadFloats(TReader& reader, long double* out, size_t n) {
  reader.ReadListBegin();
  std::vector<long double> got;
  while (!reader.EndOfList()) {
    if (got.size() == n)
      throw EBVTemplateError("Values holds more than " + std::to_string(n) + " numbers");
    got.push_back(reader.ReadFloat());
  }
  reader.ReadListEnd();
  if (got.size() != n)
    throw EBVTemplateError("Values holds " + std::to_string(got.size()) + " numbers, " + std::to_string(n) +
                             " expected");
  for (size_t i = 0; i < n; ++i) CheckNative(got[i], "Values holds ");
  for (size_t i = 0; i < n; ++i) out[i] = got[i];
}

long double TBVUnitBase::CheckNative(long double n, const char* what) {
  // NaN and infinities are rejected before the range check.
  if (!std::isfinite(n)) throw EBVLimitError(std::string(what) + "a length that is not finite");
  // The bound applies to the magnitude, so negative lengths share the same limit.
  if (std::fabs(n) > kMaxLengthNative)
    throw EBVLimitError(std::string(what) + FormatLength(n) + ", beyond the limit of " +
                           FormatLength(kMaxLengthNative) + " tenths of a millimetre");
  return n;
}

void TBVUnitBase::WriteFloats(TWriter& writer, const long double* v, size_t n) {
  writer.WriteListBegin();
  for (size_t i = 0; i < n; ++i) writer.WriteFloat(v[i]);
  writer.WriteListEnd();
}

namespace {
// Sets OwnerUpdating for the duration of a push into the owner's bounds.
class TOwnerUpdate {
 public:
  // The previous value is restored on exit, so a nested push leaves the flag set until the outer
  // one ends.
  explicit TOwnerUpdate(bool& flag) : fFlag(flag), fOld(flag) { fFlag = true; }
  ~TOwnerUpdate() { fFlag = fOld; }

 private:
  bool& fFlag;
  bool fOld;
};
}  // namespace

// ---------------------------------------------------------------------------

BV_IMPLEMENT_CLASS(TBVBandSize, TBVUnitBase)

TBVBandSize::TBVBandSize(TBVCustomBand* band) : fBand(band) {}

long double TBVBandSize::Get(int i) const {
  // Height is vertical, Width horizontal.
  return FromNative(fUnits, i == 1, fValues[static_cast<size_t>(i)]);
}

void TBVBandSize::Set(int i, long double v) {
  // The value is checked after conversion. A rejected value throws before the store, leaving the
  // old length and the owner untouched.
  fValues[static_cast<size_t>(i)] = CheckNative(ToNative(fUnits, i == 1, v), "Size set to ");
  ApplyToOwner();
}

void TBVBandSize::ApplyToOwner() {
  if (!fBand) return;
  TOwnerUpdate upd(fOwnerUpdating);
  // The band keeps its left and top. Index 1 becomes the pixel width and index 0 the pixel height.
  fBand->SetBounds(fBand->Left(), fBand->Top(), RoundLen(FromNative(Pixels, true, fValues[1])),
                   RoundLen(FromNative(Pixels, false, fValues[0])));
}

int TBVBandSize::ShownHeight() const { return RoundLen(FromNative(Pixels, false, fValues[0])); }

void TBVBandSize::ReadValueList(TReader& reader) { ReadFloats(reader, fValues.data(), fValues.size()); }
void TBVBandSize::WriteValueList(TWriter& writer) { WriteFloats(writer, fValues.data(), fValues.size()); }

// Another band size copies the native values and pushes them to this band. Any other source goes
// to the base class.
void TBVBandSize::Assign(const TPersistent& source) {
  if (auto* s = dynamic_cast<const TBVBandSize*>(&source)) {
    fValues = s->fValues;
    ApplyToOwner();
    return;
  }
  TBVUnitBase::Assign(source);
}

// ---------------------------------------------------------------------------

BV_IMPLEMENT_CLASS(TBVPrintableSize, TBVUnitBase)

TBVPrintableSize::TBVPrintableSize(TBVPrintable* control) : fControl(control) {}

// Index 0 is height, 1 left, 2 top and 3 width, as the SetBounds call below shows.
long double TBVPrintableSize::Get(int i) const {
  // Height and Top are vertical, Left and Width horizontal.
  long double v = FromNative(fUnits, i == 1 || i == 3, fValues[static_cast<size_t>(i)]);
  // In pixels, a control on a TBVBasePanel is scaled a second time by that panel's zoom.
  if (fUnits == Pixels && fControl) {
    if (auto* holder = dynamic_cast<TBVBasePanel*>(fControl->Parent())) v = v * holder->Zoom() / 100;
  }
  return v;
}

void TBVPrintableSize::Set(int i, long double v) {
  fValues[static_cast<size_t>(i)] = CheckNative(ToNative(fUnits, i == 1 || i == 3, v), "Size set to ");
  ApplyToOwner();
}

void TBVPrintableSize::ApplyToOwner() {
  if (!fControl) return;
  TOwnerUpdate upd(fOwnerUpdating);
  // Left comes from index 1, top from 2, width from 3 and height from 0.
  fControl->SetBounds(RoundLen(FromNative(Pixels, true, fValues[1])), RoundLen(FromNative(Pixels, false, fValues[2])),
                      RoundLen(FromNative(Pixels, true, fValues[3])), RoundLen(FromNative(Pixels, false, fValues[0])));
}

int TBVPrintableSize::Shown(int i) const {
  return RoundLen(FromNative(Pixels, i == 1 || i == 3, fValues[static_cast<size_t>(i)]));
}

void TBVPrintableSize::ReadValueList(TReader& reader) { ReadFloats(reader, fValues.data(), fValues.size()); }
void TBVPrintableSize::WriteValueList(TWriter& writer) { WriteFloats(writer, fValues.data(), fValues.size()); }

void TBVPrintableSize::Assign(const TPersistent& source) {
  if (auto* s = dynamic_cast<const TBVPrintableSize*>(&source)) {
    fValues = s->fValues;
    ApplyToOwner();
    return;
  }
  TBVUnitBase::Assign(source);
}

// ---------------------------------------------------------------------------

BV_IMPLEMENT_CLASS(TBVPage, TBVUnitBase)

namespace {
// Index -> direction of the page's lengths.
constexpr bool kPageHorizontal[7] = {false, false, false, true, true, true, true};
}  // namespace

// Index 0 is the bottom margin, 1 the length, 2 the top margin, 3 the width, 4 the left margin, 5
// the right margin and 6 the column space.
TBVPage::TBVPage(TCustomBrevia* report) : fReport(report) {
  fHostReport = report;
  const bool us = DefaultUnits() == Inches;
  fUnits = fStashedUnits = us ? Inches : MM;
  // The default margins are 127 native (12.7 mm) with inches and 100 native (10 mm) otherwise.
  const long double margin = us ? 127 : 100;
  fValues[0] = fValues[2] = fValues[4] = fValues[5] = margin;
  SetPaperSize(us ? TBVPaperSize::Letter : TBVPaperSize::A4);
}

long double TBVPage::Get(int i) const {
  return FromNative(fUnits, kPageHorizontal[i], fValues[static_cast<size_t>(i)]);
}

void TBVPage::Store(int i, long double v) {
  fValues[static_cast<size_t>(i)] = CheckNative(ToNative(fUnits, kPageHorizontal[i], v), "Page set to ");
}

void TBVPage::Arrange() {
  if (fReport) fReport->ArrangeBands();
}

void TBVPage::Repaint() {
  if (fReport) fReport->Invalidate();
}

void TBVPage::SetBottomMargin(long double v) {
  Store(0, v);
  ApplyToOwner();
  Arrange();
}

void TBVPage::SetLength(long double v) {
  // Length and width take writes only while the paper size is Custom, so a named paper keeps its
  // own dimensions.
  if (fPaperSize != TBVPaperSize::Custom) return;
  Store(1, v);
  ApplyToOwner();
  Arrange();
}

void TBVPage::SetWidth(long double v) {
  if (fPaperSize != TBVPaperSize::Custom) return;
  Store(3, v);
  ApplyToOwner();
  Arrange();
}

void TBVPage::SetTopMargin(long double v) {
  Store(2, v);
  Arrange();
  Repaint();
}

void TBVPage::SetLeftMargin(long double v) {
  Store(4, v);
  Arrange();
  Repaint();
}

void TBVPage::SetRightMargin(long double v) {
  Store(5, v);
  Arrange();
  Repaint();
}

void TBVPage::SetColumnSpace(long double v) {
  Store(6, v);
  Arrange();
  Repaint();
}

void TBVPage::SetColumns(int v) {
  // Zero, negative and unchanged counts are ignored.
  if (v <= 0 || v == fColumns) return;
  fColumns = v;
  if (fReport) {
    fReport->ArrangeBands();
    fReport->Invalidate();
  }
}

void TBVPage::SetOrientation(TPrinterOrientation v) {
  fOrientation = v;
  // Reapplying the paper size swaps width and length to match the new orientation.
  SetPaperSize(fPaperSize);
}

void TBVPage::SetPaperSize(TBVPaperSize v) {
  // Default, Custom and sizes without dimensions are stored as they are, leaving the current
  // lengths alone.
  if (v == TBVPaperSize::Default || v == TBVPaperSize::Custom || !PaperSizeHasDimensions(v)) {
    fPaperSize = v;
    return;
  }
  // The current units are stashed, and MM is set because the paper dimensions come in millimetres.
  BeginPixelUnits();
  SetUnits(MM);
  fPaperSize = TBVPaperSize::Custom;  // so that Width and Length take the writes
  TBVPaperDimensions d = PaperSizeDimensions(v);
  // Portrait uses the dimensions as given; landscape swaps them.
  if (fOrientation == poPortrait) {
    SetWidth(d.width_mm);
    SetLength(d.length_mm);
  } else {
    SetWidth(d.length_mm);
    SetLength(d.width_mm);
  }
  EndPixelUnits();
  Arrange();
  // The real size is stored last, after the writes that needed Custom.
  fPaperSize = v;
}

void TBVPage::SetRuler(bool v) {
  if (v == fRuler) return;
  fRuler = v;
  if (fReport) {
    fReport->Invalidate();
    // The report reapplies its units, so the ruler follows the report's current units.
    fReport->ApplyUnits(fReport->Units());
  }
}

void TBVPage::SetUnits(TBVUnit u) {
  TBVUnitBase::SetUnits(u);
  Repaint();
}

void TBVPage::ApplyToOwner() {
  // Returns at once while fOwnerUpdating is set, so a call reached during its own push does
  // nothing.
  if (!fReport || fOwnerUpdating) return;
  TOwnerUpdate upd(fOwnerUpdating);
  fReport->SetWidth(RoundLen(FromNative(Pixels, true, fValues[3])));
  fReport->SetHeight(RoundLen(FromNative(Pixels, false, fValues[1])));
}

void TBVPage::ReadValueList(TReader& reader) {
  ReadFloats(reader, fValues.data(), fValues.size());
  // The report is resized to the page just read.
  ApplyToOwner();
}

void TBVPage::WriteValueList(TWriter& writer) { WriteFloats(writer, fValues.data(), fValues.size()); }

// Copies every page setting, not only the lengths, then resizes the report and rearranges its
// bands.
void TBVPage::Assign(const TPersistent& source) {
  if (auto* s = dynamic_cast<const TBVPage*>(&source)) {
    fValues = s->fValues;
    fColumns = s->fColumns;
    fOrientation = s->fOrientation;
    fPaperSize = s->fPaperSize;
    fRuler = s->fRuler;
    ApplyToOwner();
    Arrange();
    return;
  }
  TBVUnitBase::Assign(source);
}
