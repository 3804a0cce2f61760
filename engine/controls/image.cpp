/*
 * Turns picture bytes into a drawable picture and shows it in a report control.
 * DetectPictureFormat sniffs the bytes, and TPicture::SetData decodes them once into a shared
 * TDecoded (a raster, an SVG renderer or a metafile) with a natural size in screen pixels; Draw
 * hands that to a canvas. TBVImage picks one of three sources: the current row's field bytes, a
 * file loaded at BeginRun, or its own stored Picture. Place fits the chosen picture into the
 * control's box. Print lays it out in tenths of a millimetre during a run, while Paint draws it at
 * the zoom on the design surface, loading the file lazily and ignoring load failures.
 */
#include <brevia/controls/image.h>

#include <QByteArray>
#include <QImage>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include <brevia/core/bvprinter.h>
#include <brevia/data/dataset.h>
#include <brevia/data/query.h>
#include <brevia/metafile/metafile.h>
#include <brevia/sysutils/units.h>

#include "engine/controls/vectorpaint.h"

namespace {

// What an EMF bitmap record may hold; a larger picture is scaled down to it.
constexpr int64_t kMaxPixels = 16 * 1024 * 1024;

// True when b holds at least as many bytes as head and begins with them; a shorter buffer is never
// read past its end.
bool StartsWith(const std::vector<uint8_t>& b, std::initializer_list<uint8_t> head) {
  return b.size() >= head.size() && std::equal(head.begin(), head.end(), b.begin());
}

// Reads four bytes at at as a little-endian value; the caller must keep at + 3 inside b. The top
// byte is widened to uint32_t before its shift into bit 24.
uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

// An XML text whose first element is <svg> (after any declaration, comments and doctype).
bool LooksLikeSvg(const std::vector<uint8_t>& b) {
  // Only the first 64 KiB are examined, so a prolog of comments longer than that is judged not to
  // be SVG.
  const std::string head(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(b.size(), 64 * 1024)));
  // rfind at position 0 only tests whether head starts with the three-byte prefix, which is then
  // skipped.
  size_t i = head.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  while (i < head.size()) {
    i = head.find_first_not_of(" \t\r\n", i);
    if (i == std::string::npos || head[i] != '<') return false;
    if (head.compare(i, 4, "<svg") == 0 || head.compare(i, 8, "<svg:svg") == 0) return true;
    // A comment ends at its first -->, so a > inside it does not end it early; a declaration or
    // doctype ends at the next >.
    const char* close = head.compare(i, 4, "<!--") == 0 ? "-->" : ">";
    // Any other element before <svg> means the text is not SVG.
    if (head.compare(i, 2, "<?") != 0 && head.compare(i, 2, "<!") != 0) return false;
    i = head.find(close, i);
    if (i == std::string::npos) return false;
    // Step past the closing marker and look for the next markup.
    i += std::string(close).size();
  }
  return false;
}

}  // namespace

// Used in error messages; pfNone yields an empty string.
std::string PictureFormatName(TPictureFormat f) {
  switch (f) {
    case pfPng: return "PNG";
    case pfJpeg: return "JPEG";
    case pfBmp: return "BMP";
    case pfSvg: return "SVG";
    case pfEmf: return "EMF";
    case pfNone: break;
  }
  return "";
}

// Signatures are tried in order PNG, JPEG, BMP, EMF, then SVG text, and the first match wins. BMP
// needs at least 26 bytes and EMF 88, so a shorter header of those kinds falls through to the SVG
// test.
TPictureFormat DetectPictureFormat(const std::vector<uint8_t>& b) {
  if (StartsWith(b, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return pfPng;
  if (StartsWith(b, {0xFF, 0xD8, 0xFF})) return pfJpeg;
  if (StartsWith(b, {'B', 'M'}) && b.size() >= 26) return pfBmp;
  constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"
  // Record type 1 at offset 0 and the signature at offset 40; the size check keeps both reads in
  // bounds.
  if (b.size() >= 88 && U32At(b, 0) == 1 && U32At(b, 40) == kEmfSignature) return pfEmf;
  if (LooksLikeSvg(b)) return pfSvg;
  return pfNone;
}

// ---------------------------------------------------------------- TPicture

struct TPicture::TDecoded {
  // Decoded pixels for PNG, JPEG and BMP, possibly scaled down to kMaxPixels.
  QImage Raster;
  TImageCoding Coding = icNone;  // Raster is the whole of the bytes in this coding
  TMetafile Emf;
  mutable std::unique_ptr<QSvgRenderer> Svg;  // rendering is not const in Qt
  // Natural size in screen pixels; it keeps the full size even when Raster was scaled down, so
  // layout uses the full size.
  double Width = 0, Height = 0;
};

BV_IMPLEMENT_CLASS(TPicture, TPersistent)

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

// Everything is decoded into a fresh TDecoded before any member changes, so a throw keeps the old
// data, format and decoded picture and fires no OnChange. Empty bytes clear the picture instead of
// failing.
void TPicture::SetData(std::vector<uint8_t> bytes, const std::string& where) {
  if (bytes.empty()) return Clear();
  const TPictureFormat format = DetectPictureFormat(bytes);
  // where prefixes every message so the error names its source; fail always throws.
  auto fail = [&](const std::string& what) { throw EPictureError(where + ": " + what); };
  if (format == pfNone) fail("not a PNG, JPEG, BMP, SVG or EMF picture");
  auto d = std::make_shared<TDecoded>();
  const std::string name = PictureFormatName(format);
  switch (format) {
    case pfPng: case pfJpeg: case pfBmp: {
      const char* qtFormat = format == pfPng ? "png" : format == pfJpeg ? "jpeg" : "bmp";
      // Qt takes an int length, so the size is capped at INT32_MAX.
      d->Raster = QImage::fromData(bytes.data(), static_cast<int>(std::min<size_t>(bytes.size(), INT32_MAX)), qtFormat);
      if (d->Raster.isNull()) fail("the " + name + " picture cannot be decoded");
      d->Width = d->Raster.width();
      d->Height = d->Raster.height();
      // Example: 8000 x 4000 is 32,000,000 pixels, so s = sqrt(16,777,216 / 32,000,000) ≈ 0.724
      // and the raster becomes about 5792 x 2896; Width and Height stay 8000 x 4000.
      if (int64_t(d->Raster.width()) * d->Raster.height() > kMaxPixels) {
        const double s = std::sqrt(double(kMaxPixels) / (double(d->Raster.width()) * d->Raster.height()));
        d->Raster = d->Raster.scaled(std::max(1, int(d->Raster.width() * s)), std::max(1, int(d->Raster.height() * s)),
                                     Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      } else if (format != pfBmp) {
        d->Coding = format == pfJpeg ? icJpeg : icPng;
      }
      break;
    }
    case pfSvg: {
      d->Svg = std::make_unique<QSvgRenderer>(
          QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
      if (!d->Svg->isValid()) fail("the SVG picture cannot be read");
      // The SVG's own width and height win; a missing or zero one falls back to the viewBox size.
      const QSizeF size = d->Svg->viewBoxF().size();
      const QSize own = d->Svg->defaultSize();
      d->Width = own.width() > 0 ? own.width() : size.width();
      d->Height = own.height() > 0 ? own.height() : size.height();
      break;
    }
    case pfEmf: {
      try {
        // Metafile errors are rethrown as EPictureError with the same source prefix.
        d->Emf.SetBytes(bytes);
      } catch (const EMetafileError& e) {
        fail(std::string("the EMF picture cannot be read: ") + e.what());
      }
      // A metafile that parsed but reports damage is refused as well.
      const std::string damage = d->Emf.Damage();
      if (!damage.empty()) fail("the EMF picture cannot be read: " + damage);
      // The physical size counts 2540 units per inch, so 5080 units give twice ScreenPixelsPerInch
      // pixels; with no physical size the metafile's own Width is used.
      d->Width = d->Emf.MMWidth() > 0 ? d->Emf.MMWidth() * ScreenPixelsPerInch / 2540.0 : d->Emf.Width();
      d->Height = d->Emf.MMHeight() > 0 ? d->Emf.MMHeight() * ScreenPixelsPerInch / 2540.0 : d->Emf.Height();
      break;
    }
    case pfNone: break;
  }
  // Committed only after decoding succeeded.
  fData = std::move(bytes);
  fFormat = format;
  fDecoded = std::move(d);
  if (OnChange) OnChange(this);
}

void TPicture::LoadFromFile(const std::string& path, const std::string& where) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EPictureError(where + ": the file cannot be opened");
  // Reads the whole file as bytes; the extra parentheses keep the declaration from parsing as a
  // function.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw EPictureError(where + ": the file cannot be read");
  // An empty file is an error here, whereas SetData with no bytes would quietly clear.
  if (bytes.empty()) throw EPictureError(where + ": the file is empty");
  SetData(std::move(bytes), where);
}

void TPicture::Clear() {
  // Already empty: nothing changes and OnChange does not fire.
  if (fData.empty()) return;
  fData.clear();
  fFormat = pfNone;
  fDecoded.reset();
  if (OnChange) OnChange(this);
}

double TPicture::Width() const { return fDecoded ? fDecoded->Width : 0; }
double TPicture::Height() const { return fDecoded ? fDecoded->Height : 0; }

// Draws nothing when there is no picture or dest is empty; the picture is scaled to fill dest, and
// placement is the caller's job.
void TPicture::Draw(TCanvas& canvas, const TRect& dest) const {
  if (!fDecoded || dest.IsEmpty()) return;
  const TDecoded& d = *fDecoded;
  switch (fFormat) {
    case pfPng: case pfJpeg: case pfBmp:
      // The original bytes go along only when Coding names them; otherwise their size is 0.
      canvas.DrawImage(dest, d.Raster, TCodedImage{d.Coding, fData.data(), d.Coding == icNone ? 0 : fData.size()});
      break;
    case pfSvg:
      // The renderer is mutable in TDecoded, so it can render from this const method.
      DrawSvgOnCanvas(*d.Svg, canvas, dest);
      break;
    case pfEmf:
      d.Emf.Draw(canvas, dest);
      break;
    case pfNone: break;
  }
}

// A source that is not a TPicture goes to the base class; assigning a picture to itself does
// nothing and fires no OnChange.
void TPicture::Assign(const TPersistent& source) {
  const auto* p = dynamic_cast<const TPicture*>(&source);
  if (!p) return TPersistent::Assign(source);
  if (p == this) return;
  // The decoded picture is shared: nothing changes it once made.
  fData = p->fData;
  fFormat = p->fFormat;
  fDecoded = p->fDecoded;
  if (OnChange) OnChange(this);
}

// Streams the raw bytes as the Data property, writing it only when there are bytes. Reading
// decodes through SetData, so a bad stored picture throws while loading.
void TPicture::DefineProperties(TFiler& filer) {
  filer.DefineProperty(
      "Data", [this](TReader& r) { SetData(r.ReadBinary()); }, [this](TWriter& w) { w.WriteBinary(fData); },
      !fData.empty());
}

// ---------------------------------------------------------------- TBVImage

BV_IMPLEMENT_COMPONENT(TBVImage, TBVPrintable)

TBVImage::TBVImage(TComponent* owner) : TBVPrintable(owner), fPicture(std::make_unique<TPicture>()) {
  // Any change to the stored picture invalidates the control.
  fPicture->OnChange = [this](TPicture*) { Invalidate(); };
  // Starts at 105 x 105, the same defaults registered for Width and Height.
  TControl::SetBounds(Left(), Top(), 105, 105);
}

// Drops the free notification from the dataset before the control goes away.
TBVImage::~TBVImage() { SetDataSet(nullptr); }

// Moves the free notification to the new dataset so Notification can clear the pointer if that
// dataset is destroyed.
void TBVImage::SetDataSet(TDataSet* ds) {
  if (ds == fDataSet) return;
  if (fDataSet) fDataSet->RemoveFreeNotification(this);
  fDataSet = ds;
  if (fDataSet) fDataSet->FreeNotification(this);
  Invalidate();
}

void TBVImage::Notification(TComponent* c, TOperation op) {
  TBVPrintable::Notification(c, op);
  if (op == opRemove && c == fDataSet) {
    fDataSet = nullptr;
    // fField belongs to the removed dataset, so it is dropped as well.
    fField = nullptr;
  }
}

void TBVImage::SetDataField(const std::string& name) {
  fDataField = name;
  Invalidate();
}

void TBVImage::SetFileName(const std::string& name) {
  if (name == fFileName) return;
  fFileName = name;
  // A new name lets DesignPicture try loading again.
  fDesignFileTried = false;
  Invalidate();
}

void TBVImage::SetStretch(bool v) {
  if (v == fStretch) return;
  fStretch = v;
  Invalidate();
}

void TBVImage::SetProportional(bool v) {
  if (v == fProportional) return;
  fProportional = v;
  Invalidate();
}

void TBVImage::SetCenter(bool v) {
  if (v == fCenter) return;
  fCenter = v;
  Invalidate();
}

// Fits a pw x ph picture into the box. Proportional wins over Stretch and scales by the tighter
// side: 200 x 100 in a 100 x 100 box gives s = 0.5, so 100 x 50, and Center puts its top at 25.
// Stretch fills the box; otherwise the natural size is kept and may overflow, which both callers
// clip. Without Center the picture starts at the box's top-left corner.
void TBVImage::Place(double boxL, double boxT, double boxW, double boxH, double pw, double ph, double& l, double& t,
                     double& w, double& h) const {
  w = pw;
  h = ph;
  if (fProportional && pw > 0 && ph > 0) {
    const double s = std::min(boxW / pw, boxH / ph);
    w = pw * s;
    h = ph * s;
  } else if (fStretch) {
    w = boxW;
    h = boxH;
  }
  l = fCenter ? boxL + (boxW - w) / 2 : boxL;
  t = fCenter ? boxT + (boxH - h) / 2 : boxT;
}

std::string TBVImage::FileSource() const { return Name() + ": file '" + fFileName + "'"; }

// On failure, only the part of the resolver's message from ": drive " on is kept after this
// control's source, or the whole message when that text is absent.
void TBVImage::LoadFile(TPicture& into) const {
  std::string path;
  try {
    path = ResolveDatabasePath(fFileName);
  } catch (const std::exception& e) {
    // The resolver speaks of databases; the drive is what matters here.
    std::string why = e.what();
    const size_t drive = why.find(": drive ");
    throw EPictureError(FileSource() + (drive == std::string::npos ? ": " + why : why.substr(drive)));
  }
  // The resolved path is added to the error source only when it differs from the name as given.
  into.LoadFromFile(path, path == fFileName ? FileSource() : FileSource() + " (" + path + ")");
}

// Clears the per-run caches, then looks up the field and loads the file once for the whole run. A
// missing field on an active dataset, or an unreadable file, stops the run before anything prints;
// a missing field on an inactive dataset leaves fField null.
void TBVImage::BeginRun() {
  TBVPrintable::BeginRun();
  fField = nullptr;
  fRowPicture.reset();
  fRowBytesSeen.clear();
  fFilePicture.reset();
  if (fDataSet && !fDataField.empty()) {
    fField = fDataSet->FindField(fDataField);
    if (!fField && fDataSet->Active())
      throw EPictureError(Name() + ": field '" + fDataField + "' not found in " + fDataSet->Name());
  }
  if (!fFileName.empty()) {
    auto pic = std::make_unique<TPicture>();
    LoadFile(*pic);
    // Assigned only after loading succeeds, so a throw leaves fFilePicture empty.
    fFilePicture = std::move(pic);
  }
}

// Releases the row and file pictures before the base class ends the run.
void TBVImage::EndRun() {
  fField = nullptr;
  fRowPicture.reset();
  fRowBytesSeen.clear();
  fFilePicture.reset();
  TBVPrintable::EndRun();
}

// Tries the current row's field bytes first, then the run's file picture, then the stored Picture,
// and returns null when none has content. A null or empty field falls through to the file or
// stored picture.
const TPicture* TBVImage::CurrentPicture() {
  if (fField && fDataSet && fDataSet->Active()) {
    const TFieldValue v = fField->Value();
    if (v.Kind != TFieldValue::vkNull && !v.Bytes.empty()) {
      // Decodes only when the row's bytes differ from those last decoded, so repeated prints of
      // one row reuse the picture.
      if (!fRowPicture || v.Bytes != fRowBytesSeen) {
        auto pic = std::make_unique<TPicture>();
        // Cleared before decoding, so a failed decode never leaves its bytes marked as seen and
        // the next call tries again.
        fRowBytesSeen.clear();
        pic->SetData(std::vector<uint8_t>(v.Bytes.begin(), v.Bytes.end()),
                     Name() + ": field " + fDataField + ", row " + std::to_string(fDataSet->RecNo()));
        fRowPicture = std::move(pic);
        fRowBytesSeen.assign(v.Bytes);
      }
      return fRowPicture.get();
    }
  }
  if (fFilePicture) return fFilePicture.get();
  return fPicture->Empty() ? nullptr : fPicture.get();
}

void TBVImage::StretchDrawPicture(TCanvas& canvas, const TRect& dest) {
  if (const TPicture* pic = CurrentPicture()) pic->Draw(canvas, dest);
}

// Positions are tenths of a millimetre offset by the band's x and y, turned into device
// coordinates through the printer.
void TBVImage::Print(int32_t x, int32_t y) {
  if (!ShouldPrint() || !fReportPrinter) return;
  if (const TPicture* pic = CurrentPicture()) {
    TBVPrinter& p = *fReportPrinter;
    TCanvas& c = *p.Canvas();
    const long double left = x + fSize->Native().Left, top = y + fSize->Native().Top;
    const long double width = fSize->Native().Width, height = fSize->Native().Height;
    // The picture's own size in tenths of a millimetre: its pixels are the screen's.
    const double perPixel = static_cast<double>(kTenthsMmPerInch) / ScreenPixelsPerInch;
    double l, t, w, h;
    Place(double(left), double(top), double(width), double(height), pic->Width() * perPixel,
          pic->Height() * perPixel, l, t, w, h);
    // SaveDC and RestoreDC keep the clip to this picture alone.
    const int level = c.SaveDC();
    c.IntersectClipRect(Rect(p.XPos(left), p.YPos(top), p.XPos(left + width), p.YPos(top + height)));
    pic->Draw(c, Rect(p.XPos(l), p.YPos(t), p.XPos(l + w), p.YPos(t + h)));
    c.RestoreDC(level);
    // The link covers the whole control box, not only the drawn picture.
    PrintLink(Rect(p.XPos(left), p.YPos(top), p.XPos(left + width), p.YPos(top + height)));
  }
  // The base print runs whether or not there was a picture.
  TBVPrintable::Print(x, y);
}

// Loads the file once per name. fDesignFileTried remembers a failure, so a repaint does not retry
// until SetFileName or a different name resets it.
const TPicture* TBVImage::DesignPicture() {
  if (!fFileName.empty()) {
    if (!fDesignFileTried || fDesignFileName != fFileName) {
      fDesignFileTried = true;
      fDesignFileName = fFileName;
      fDesignFile.reset();
      try {
        auto pic = std::make_unique<TPicture>();
        LoadFile(*pic);
        fDesignFile = std::move(pic);
      } catch (const std::exception&) {
        // The surface shows an empty control; a run reports the file.
      }
    }
    if (fDesignFile) return fDesignFile.get();
  }
  return fPicture->Empty() ? nullptr : fPicture.get();
}

// Draws only at design time, since runs go through Print. Sizes are screen pixels times the Zoom
// percentage, rounded only at the end.
void TBVImage::Paint(TCanvas& canvas) {
  if (Running()) return;
  TBVPrintable::Paint(canvas);
  if (const TPicture* pic = DesignPicture()) {
    const double zoom = Zoom() / 100.0;
    double l, t, w, h;
    Place(0, 0, Width(), Height(), pic->Width() * zoom, pic->Height() * zoom, l, t, w, h);
    const int level = canvas.SaveDC();
    canvas.IntersectClipRect(Rect(0, 0, Width(), Height()));
    auto px = [](double v) { return static_cast<int>(std::lround(v)); };
    pic->Draw(canvas, Rect(px(l), px(t), px(l + w), px(t + h)));
    canvas.RestoreDC(level);
  }
  PaintMarksAndFrame(canvas);
}

void RegisterImageClasses() {
  TClassInfo& i = TBVImage::StaticClassInfo();
  i.Ref("DataSet", &TBVImage::DataSet, &TBVImage::SetDataSet);
  i.Str("DataField", &TBVImage::DataField, &TBVImage::SetDataField);
  i.Str("FileName", &TBVImage::FileName, &TBVImage::SetFileName);
  i.Object("Picture", &TBVImage::Picture);
  i.Bool("Stretch", &TBVImage::Stretch, &TBVImage::SetStretch);
  i.Bool("Proportional", &TBVImage::Proportional, &TBVImage::SetProportional);
  i.Bool("Center", &TBVImage::Center, &TBVImage::SetCenter);
  RegisterURLProperty(i);
  // Width and Height default to 105 to match the constructor.
  i.Int("Width", &TControl::Width, &TControl::SetWidth, 105);
  i.Int("Height", &TControl::Height, &TControl::SetHeight, 105);
  RegisterClass(i);
}
