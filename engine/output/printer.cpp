/*
 * Sends a report's pages either to a printer device or into a store of page pictures, and
 * previews, reprints, loads and saves stored pages. A document runs BeginDoc from idle to busy,
 * NewPage before each page, and EndDoc or AbortDoc to ready; ResetDoc returns to idle and empties
 * the store. NewPage closes the previous page and StartPage opens the next, on the device canvas
 * for pages in range and on a picture otherwise. The X and Y factors turn 0.1 mm into pixels of
 * the current canvas.
 */
#include <brevia/output/printer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <brevia/output/pageexport.h>
#include "engine/output/storedpage.h"
#include <brevia/app/application.h>
#include <brevia/sysutils/units.h>
#include "engine/output/pagestream.h"
#include "platform/sysutils/scopeexit.h"

namespace {

// Pixels per 0.1 mm used when a device reports too low a resolution.
constexpr long double kFallbackFactor = 0.37795L;  // about 96 / 254

// E.g. 96 pixels per inch over 254 tenths of a mm gives about 0.378.
long double ScreenFactor() { return ScreenPixelsPerInch / kTenthsMmPerInch; }

TBVPreviewInterfaceClass& PreviewClass() {
  static TBVPreviewInterfaceClass factory;
  return factory;
}

TBVProgressWindowClass& ProgressClass() {
  static TBVProgressWindowClass factory;
  return factory;
}

}  // namespace

void SetBVPreviewInterfaceClass(TBVPreviewInterfaceClass factory) { PreviewClass() = std::move(factory); }
void SetBVProgressWindowClass(TBVProgressWindowClass factory) { ProgressClass() = std::move(factory); }

std::unique_ptr<TBVProgressWindow> MakeBVProgressWindow() {
  return ProgressClass() ? ProgressClass()() : nullptr;
}

// The report may be null. With UseStandardPrinter output goes to the global printer, otherwise to
// a TPrinter this object owns.
TBVPrinter::TBVPrinter(TBVPrinterReport* report, int) : fReport(report) {
  fPrinterAvailable = !Printer()->Printers().empty();
  fSettings = std::make_unique<TPrinterSettings>();
  if (fReport) {
    const TBVPrinterSettings& s = fReport->ReportPrinterSettings();
    fSettings->SetUseStandardPrinter(s.UseStandardPrinter());
    fSettings->SetMemoryLimit(s.MemoryLimit());
  }
  if (fSettings->UseStandardPrinter()) {
    fDevicePrinter = Printer();
  } else {
    fOwnPrinter = std::make_unique<TPrinter>();
    fDevicePrinter = fOwnPrinter.get();
  }
  if (fPrinterAvailable) {
    fSettings->SetPrinter(fDevicePrinter);
    Application->ProcessMessages();
    // An own printer takes the global printer's choice when that index exists in its list, and its
    // settings are read again.
    int global = Printer()->PrinterIndex();
    if (global >= 0 && global < static_cast<int>(fDevicePrinter->Printers().size()) &&
        fDevicePrinter->PrinterIndex() != global) {
      fDevicePrinter->SetPrinterIndex(global);
      fSettings->ReadFromDevice();
    }
  }
  fTopWaste = fSettings->TopOffset();
  fLeftWaste = fSettings->LeftOffset();
  fPageList = std::make_unique<TBVPageList>();
}

TBVPrinter::~TBVPrinter() {
  if (OnDestroy) OnDestroy(this);
  fPictureCanvas.reset();
  fCanvas = nullptr;
  if (fStatus != bvpIdle) ResetDoc();
  // The global printer outlives us; a job we left open on it must not.
  if (fDevicePrinter && fDevicePrinter->Printing()) fDevicePrinter->Abort();
}

// Landscape swaps the settings' sizes, e.g. A4 landscape gives 2970 rather than 2100 tenths of a
// mm.
int32_t TBVPrinter::PaperWidth() const {
  return fSettings->Orientation() == poLandscape ? fSettings->PaperLength() : fSettings->PaperWidth();
}

int32_t TBVPrinter::PaperLength() const {
  return fSettings->Orientation() == poLandscape ? fSettings->PaperWidth() : fSettings->PaperLength();
}

// A bound of zero or less is open; with FirstPage 3 and LastPage 5, page 2 is out and page 4 in.
bool TBVPrinter::PageInRange() const {
  return (fFirstPage <= 0 || fPageTotal >= fFirstPage) && (fLastPage <= 0 || fPageTotal <= fLastPage);
}

// E.g. 600 dpi gives about 2.362. Below 0.1 a factor falls back to kFallbackFactor, except that Y
// becomes 1.0 at page start.
void TBVPrinter::ReadDeviceFactors(bool pageStart) {
  TPageGeometry g = fDevicePrinter->Geometry();
  fXFactor = g.DpiX / kTenthsMmPerInch;
  fYFactor = g.DpiY / kTenthsMmPerInch;
  if (fXFactor < 0.1L) fXFactor = kFallbackFactor;
  if (fYFactor < 0.1L) fYFactor = pageStart ? 1.0L : kFallbackFactor;
}

void TBVPrinter::StartPicture() {
  fXFactor = fYFactor = ScreenFactor();
  fPicture = std::make_unique<TMetafile>();
  fPicture->SetWidth(XSize(PaperWidth()));
  fPicture->SetHeight(YSize(PaperLength()));
  // The frame is the paper itself, so PDF and print place the page at its true size.
  auto hundredths = [](int32_t tenths) {
    // Widened so times ten cannot overflow, then clamped to int range; 2100 tenths become 21000
    // hundredths of a mm.
    return static_cast<int>(std::clamp<int64_t>(tenths * int64_t{10}, 0, INT32_MAX));
  };
  fPicture->SetMMWidth(hundredths(PaperWidth()));
  fPicture->SetMMHeight(hundredths(PaperLength()));
  fPictureCanvas = std::make_unique<TMetafileCanvas>(*fPicture);
  fCanvas = fPictureCanvas.get();
}

// Ending the canvas closes the picture before its bytes are read. fPicture is always null
// afterwards; only store keeps the bytes.
void TBVPrinter::FinishPicture(bool store) {
  if (!fPicture) return;
  fPictureCanvas.reset();  // completes the picture
  fCanvas = nullptr;
  std::unique_ptr<TMetafile> picture = std::move(fPicture);
  if (store) fPageList->AddPage(picture->Bytes());
}

void TBVPrinter::StartPage() {
  // Store pages, and device pages outside the range, are drawn into a picture; NewPage and EndDoc
  // drop the range-excluded ones.
  if (fTarget == bvtPageStore || !PageInRange()) {
    StartPicture();
    return;
  }
  // The device job opens at the first page in range, so a run with every page outside it starts
  // none.
  if (!fDevicePrinter->Printing()) {
    fDevicePrinter->SetTitle(fTitle);
    fDevicePrinter->BeginDoc();
  }
  fCanvas = &fDevicePrinter->Canvas();
  ReadDeviceFactors(true);
}

void TBVPrinter::BeginDoc() {
  // Checked first: a second BeginDoc must not touch the open document.
  if (fStatus != bvpIdle) throw EBVError("BVPrinter not ready");
  FinishPicture(false);
  fAvailablePages = 0;
  fCancelled = false;
  if (fTarget == bvtDevice) {
    fSettings->ApplySettings();
    TPageGeometry g = fDevicePrinter->Geometry();
    // E.g. an offset of 50 pixels at 600 dpi gives 50 * 254 / 600 = 21.2, rounded to 21; a zero
    // resolution gives 0.
    fLeftWaste = g.DpiX > 0 ? Round(g.OffsetX * kTenthsMmPerInch / g.DpiX) : 0;
    fTopWaste = g.DpiY > 0 ? Round(g.OffsetY * kTenthsMmPerInch / g.DpiY) : 0;
  } else {
    fLeftWaste = fTopWaste = 0;
  }
  fPageNumber = 0;
  fPageTotal = 0;
  if (fTarget == bvtPageStore) {
    fPageList->SetStream(std::make_unique<TBVStream>(fSettings->MemoryLimit()));
    fPageList->Clear();
    fXFactor = fYFactor = ScreenFactor();
  } else {
    ReadDeviceFactors(false);
  }
  fStatus = bvpBusy;
}

void TBVPrinter::NewPage() {
  if (fStatus != bvpBusy) throw EBVError("Illegal call to NewPage");
  // For a device page the next sheet starts only while the job is open and the page just ended was
  // not LastPage, so nothing is ejected after the last wanted page.
  if (fPageNumber > 0) {
    if (fTarget == bvtPageStore) {
      FinishPicture(true);
    } else if (fPicture) {
      FinishPicture(false);  // a page outside the range
    } else {
      fCanvas = nullptr;
      if (fDevicePrinter->Printing() && fPageTotal != fLastPage) fDevicePrinter->NewPage();
    }
    // Only finished pages are counted; the one now starting is not.
    SetAvailablePages(fAvailablePages + 1);
  }
  ++fPageTotal;
  ++fPageNumber;
  StartPage();
}

void TBVPrinter::EndDoc() {
  if (fStatus != bvpBusy) return;
  if (fTarget == bvtPageStore) {
    if (fPageTotal > 0) FinishPicture(true);
  } else {
    FinishPicture(false);
    fCanvas = nullptr;
    if (fDevicePrinter->Printing()) fDevicePrinter->EndDoc();
  }
  fStatus = bvpReady;
  // Announces the last page; a document without pages has none to announce.
  SetAvailablePages(fPageTotal > 0 ? fAvailablePages + 1 : 0);
  Application->ProcessMessages();
  if (fTarget == bvtPageStore) {
    if (fPageList->Stream()) fPageList->WriteHeader();
  } else if (AfterPrint) {
    AfterPrint(this);
  }
}

// Device output drops the page in progress; other targets keep it. Status becomes ready, not idle,
// so kept pages stay readable.
void TBVPrinter::AbortDoc() {
  if (fTarget == bvtDevice) {
    FinishPicture(false);
    fCanvas = nullptr;
    if (fDevicePrinter->Printing()) fDevicePrinter->Abort();
  } else if (fPicture) {
    FinishPicture(true);
  }
  // The header must count the pages kept, or a saved file would lose them.
  if (fTarget == bvtPageStore && fPageList->Stream() && fPageList->PageTotal() > 0) fPageList->WriteHeader();
  fStatus = bvpReady;
  // A preview learns that the document ended, with what it kept.
  if (fTarget == bvtPageStore) SetAvailablePages(fPageTotal);
}

void TBVPrinter::ResetDoc() {
  if (fStatus == bvpBusy) Cancel();
  FinishPicture(false);
  fCanvas = nullptr;
  if (fDevicePrinter && fDevicePrinter->Printing() && fTarget == bvtDevice) fDevicePrinter->Abort();
  fPageList->SetStream(nullptr);
  fPageList->Clear();
  fStatus = bvpIdle;
}

// Counts from 1; null unless the document is busy or ready, n is in range and the list yields
// bytes.
std::unique_ptr<TMetafile> TBVPrinter::GetPage(int n) {
  if (fStatus != bvpBusy && fStatus != bvpReady) return nullptr;
  if (n < 1 || n > fPageTotal) return nullptr;
  std::optional<std::vector<uint8_t>> bytes = fPageList->GetPage(n);
  if (!bytes) return nullptr;
  return std::make_unique<TMetafile>(PagePicture(std::move(*bytes), n));
}

// Posted, so the window sees it later; nothing goes out without a notify target.
void TBVPrinter::SetProgress(int percent) {
  fProgress = percent;
  if (fNotifyTarget) PostMessage(fNotifyTarget, WM_BVPROGRESS, static_cast<WPARAM>(percent), 0);
}

void TBVPrinter::SetAvailablePages(int n) {
  fAvailablePages = n;
  if (fNotifyTarget) PostMessage(fNotifyTarget, WM_BVPAGEAVAILABLE, static_cast<WPARAM>(n), 0);
}

// OnPreview, when set, replaces the built-in preview; with neither it nor a factory nothing
// happens.
void TBVPrinter::Preview() {
  if (OnPreview) {
    OnPreview(this);
    return;
  }
  if (!PreviewClass()) return;
  std::unique_ptr<TBVPreviewInterface> preview = PreviewClass()();
  fPreviewForm = preview->Show(*this);
}

void TBVPrinter::PrintStoredPages() {
  // A preview report is asked by message to print again itself, unless the pages are marked kept
  // or metafiles are printed.
  if (fPreviewReport && !fKeepStoredPages && !fSettings->PrintMetaFile() && fStatus == bvpReady) {
    PostMessage(fPreviewReport->ReportHandle(), WM_BVPRINTREQUEST, 0, 0);
    return;
  }
  if (fStatus != bvpReady) return;
  // An output file name makes this a PDF export of the same range, without the device.
  if (!fOutputFileName.empty()) {
    ExportPagesToPdf(*fPageList, fOutputFileName, fFirstPage, fLastPage, fTitle);
    if (fReport) fReport->ReportAfterPrint();
    return;
  }
  if (!fPrinterAvailable) return;

  // Stored pages of a loaded file have no report to ask: they show progress
  // (and its Cancel), as a long job needs.
  const bool showProgress = fReport ? fReport->ReportShowProgress() : true;
  // A cancel left over from the preview run must not stop this job.
  fCancelled = false;
  fDevicePrinter->SetTitle(fTitle);
  if (fDevicePrinter->Printing()) fDevicePrinter->Abort();
  fSettings->ApplySettings();
  fDevicePrinter->BeginDoc();

  std::unique_ptr<TBVProgressWindow> progress;
  // The preview showing these pages hears from the printer again afterwards.
  const HWND shownTo = fNotifyTarget;
  // A job that failed part way is dropped, never sent half printed.
  auto finish = [&](bool failed) {
    if (progress) {
      progress->Hide();
      progress->SetPrinter(nullptr);
      fNotifyTarget = shownTo;
    }
    if (fReport) fReport->ReportAfterPrint();
    if (!fDevicePrinter->Printing()) return;
    if (failed)
      fDevicePrinter->Abort();
    else
      fDevicePrinter->EndDoc();
  };
  // If anything below throws, the guard finishes the job as failed; Release disarms it so the
  // normal path finishes once.
  TScopeUndo failed([&] { finish(true); });
  {
    // Zero bounds mean the whole document, e.g. 0 and 0 over 5 stored pages print 1 to 5.
    const int first = fFirstPage != 0 ? fFirstPage : 1;
    const int last = fLastPage != 0 ? fLastPage : fPageTotal;
    if (showProgress && ProgressClass()) {
      progress = ProgressClass()();
      progress->SetPrinter(this);
      progress->Show();
      fNotifyTarget = progress->Handle();
    }
    // Pages keep their true size: their picture's extent in 0.1 mm, placed
    // so that the device's unprintable margins are cut from it, not added.
    const TPageGeometry g = fDevicePrinter->Geometry();
    const long double px = g.DpiX / kTenthsMmPerInch, py = g.DpiY / kTenthsMmPerInch;
    const long double leftOffset = g.DpiX > 0 ? g.OffsetX * kTenthsMmPerInch / g.DpiX : 0;
    const long double topOffset = g.DpiY > 0 ? g.OffsetY * kTenthsMmPerInch / g.DpiY : 0;
    for (int i = first; i <= last; ++i) {
      Application->ProcessMessages();
      // E.g. page 3 of 1 to 5 gives 60.
      if (showProgress) SetProgress(Round(static_cast<long double>(i - first + 1) / (last - first + 1) * 100));
      if (fPageNumber >= 1 && fPageNumber <= fPageTotal) fPageNumber = i;
      if (std::unique_ptr<TMetafile> page = GetPage(i)) {
        const long double width = PictureWidth(*page), length = PictureLength(*page);
        // At 600 dpi with a 50-pixel left offset the left edge is -50, so the page's own origin
        // lands off the printable area by exactly the margin.
        TRect r{-Round(leftOffset * px), -Round(topOffset * py), Round((width - leftOffset) * px),
                Round((length - topOffset) * py)};
        DrawStoredPage(*page, i, fDevicePrinter->Canvas(), r);
      }
      // Cancel is seen only after the page is drawn and ejected; the abort leaves finish nothing
      // to end.
      if (i < last) fDevicePrinter->NewPage();
      if (fCancelled) {
        fDevicePrinter->Abort();
        break;
      }
    }
  }
  failed.Release();
  finish(false);
}

void TBVPrinter::LoadReportFile(const std::string& name) {
  if (fStatus != bvpIdle) ResetDoc();
  fPageList->LoadReportFile(name);
  fPageTotal = fPageList->PageTotal();
  fXFactor = fYFactor = ScreenFactor();
  if (fPageTotal >= 1) {
    if (std::optional<std::vector<uint8_t>> bytes = fPageList->GetPage(1)) {
      TMetafile first;
      first.SetBytes(std::move(*bytes));
      // The page's size in whole units of 4 mm, compared with the table's.
      const int w = static_cast<int>(first.Width() / fXFactor / 40);
      const int h = static_cast<int>(first.Height() / fXFactor / 40);
      // Letter to ESheet are tried both ways round, and each match overwrites the last request: an
      // 8 1/2 x 11 page, 53 x 69 units, matches Letter, LetterSmall and Note and ends requested as
      // Note.
      for (int i = static_cast<int>(TBVPaperSize::Letter); i <= static_cast<int>(TBVPaperSize::ESheet); ++i) {
        const auto paper = static_cast<TBVPaperSize>(i);
        const TBVPaperDimensions d = PaperSizeDimensions(paper);
        const int tw = static_cast<int>(d.width_mm / 4), tl = static_cast<int>(d.length_mm / 4);
        if (w == tw && h == tl) {
          fSettings->RequestPaperSize(paper);
          fSettings->RequestOrientation(poPortrait);
        }
        if (h == tw && w == tl) {
          fSettings->RequestPaperSize(paper);
          fSettings->RequestOrientation(poLandscape);
        }
      }
    }
  }
  // Marked kept, so PrintStoredPages prints loaded pages itself rather than asking a report.
  fStatus = bvpReady;
  fKeepStoredPages = true;
}

void TBVPrinter::SaveReportFile(const std::string& name) {
  if (fStatus != bvpReady) return;
  fPageList->SaveReportFile(name);
}

void TBVPrinter::ClosePreview() {
  fShowingPreview = false;
  // Sent, not posted: the report handles it before this returns, with this printer as lParam.
  if (fPreviewReport)
    SendMessage(fPreviewReport->ReportHandle(), WM_BVPREVIEWCLOSED, 0, reinterpret_cast<LPARAM>(this));
}

void TBVPrinter::SetShowingPreview(bool v) {
  const bool was = fShowingPreview;
  fShowingPreview = v;
  // Only going from shown to hidden acts: a busy document is cancelled and AfterPreview runs.
  if (was && !v) {
    if (fStatus == bvpBusy) Cancel();
    if (AfterPreview) AfterPreview(this);
  }
}

void TBVPrinter::SetPrinterIndex(int i) {
  // Ignored without printers or with the global printer in use.
  if (!fPrinterAvailable || fSettings->UseStandardPrinter()) return;
  // An index saved on another machine may name no printer here; it is ignored.
  if (i < -1 || i >= static_cast<int>(fDevicePrinter->Printers().size())) return;
  fDevicePrinter->SetPrinterIndex(i);
  fSettings->ReadFromDevice();
}
