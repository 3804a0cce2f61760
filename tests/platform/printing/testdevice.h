/*
 * Stands in for a print device: a TTestDevice answers from public fields the test sets (a device
 * mode, a paper list, margins, whether it is the default) and derives page geometry from the
 * device mode it is given. Submit copies each PDF it receives into Jobs rather than printing it.
 * TTestPrinters hands its shared devices to SetPrinterListSource, and the list is rebuilt on each
 * call to the source for as long as the TTestPrinters lives.
 */
#pragma once
// A printer installed for a test: it answers with the capabilities the test
// gives it and keeps every job it is sent (the PDF and the device mode) in
// place of a queue. Install a list with TTestPrinters; the previous source
// comes back when it goes out of scope.

#include <QPageSize>
#include <QSizeF>

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <brevia/printing/printers.h>

struct TTestJob {
  std::string File;  // a copy of the PDF the device received
  std::string Title;
  TDeviceMode Mode;
};

class TTestDevice : public TPrintDevice {
 public:
  explicit TTestDevice(std::string name) : fName(std::move(name)) {
    // Every field a test may inspect or change is flagged as present. The defaults are an A4 sheet
    // in tenths of a millimetre at 300 dpi.
    Mode.Fields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH | DM_COPIES | DM_DEFAULTSOURCE |
                  DM_DUPLEX | DM_COLLATE | DM_PRINTQUALITY | DM_COLOR;
    Mode.PaperSize = 9;  // A4
    Mode.PaperWidth = 2100;
    Mode.PaperLength = 2970;
    Mode.PrintQuality = 300;
    Papers = std::vector<int>{1, 5, 9, 10, 11, 256};
  }

  std::string Name() const override { return fName; }
  std::string DriverName() const override { return "Test driver"; }
  std::string PortName() const override { return "test:/" + fName; }
  bool IsDefault() const override { return Default; }
  TDeviceMode DefaultDeviceMode() const override { return Mode; }
  std::optional<std::vector<int>> PaperCodes() const override { return Papers; }

  // Paper size in tenths of a millimetre comes from PaperWidth and PaperLength, unless PaperSize
  // maps through QPageSize::id to a known Qt size, whose millimetres then win. Worked example for
  // A4 at 300 dpi: 210 / 25.4 * 300 = 2480.3, which rounds to 2480, and 297 mm gives 3508.
  TPageGeometry Geometry(const TDeviceMode& dm) const override {
    TPageGeometry g;
    // A zero or negative PrintQuality falls back to 300 dpi.
    int dpi = dm.PrintQuality > 0 ? dm.PrintQuality : 300;
    g.DpiX = g.DpiY = dpi;
    double w = dm.PaperWidth / 10.0, h = dm.PaperLength / 10.0;
    if (dm.PaperSize > 0 && dm.PaperSize != DMPAPER_USER && QPageSize::id(dm.PaperSize) != QPageSize::Custom) {
      QSizeF mm = QPageSize(QPageSize::id(dm.PaperSize)).size(QPageSize::Millimeter);
      w = mm.width();
      h = mm.height();
    }
    double left = MarginLeftMM, top = MarginTopMM;
    // Only the paper is turned for landscape. The left and top margins keep their meaning.
    if (dm.Orientation == DMORIENT_LANDSCAPE) std::swap(w, h);
    auto px = [dpi](double mm) { return static_cast<int>(std::lround(mm / 25.4 * dpi)); };
    g.PhysicalWidth = px(w);
    g.PhysicalHeight = px(h);
    g.OffsetX = px(left);
    g.OffsetY = px(top);
    // The margin is taken from both sides, so the printable area is centred. Left 5 mm at 300 dpi
    // gives an offset of 59 px and removes 118 px.
    g.PageWidth = g.PhysicalWidth - 2 * g.OffsetX;
    g.PageHeight = g.PhysicalHeight - 2 * g.OffsetY;
    return g;
  }

  void Submit(const std::string& pdfFile, const std::string& title, const TDeviceMode& dm) override {
    // The copy outlives the caller's file, which may be deleted once Submit returns. A second job
    // from the same path overwrites the first copy, although both entries stay in Jobs.
    std::string copy = pdfFile + ".received.pdf";
    std::filesystem::copy_file(pdfFile, copy, std::filesystem::copy_options::overwrite_existing);
    Jobs.push_back({copy, title, dm});
  }

  void ClearJobs() {
    for (const auto& j : Jobs) std::filesystem::remove(j.File);
    Jobs.clear();
  }
  // Removing the copies here keeps received PDFs from piling up in the temp folder after each
  // test.
  ~TTestDevice() override { ClearJobs(); }

  TDeviceMode Mode;
  // Returned as is by PaperCodes; leaving it empty reports no paper list at all.
  std::optional<std::vector<int>> Papers;
  double MarginLeftMM = 0;
  double MarginTopMM = 0;
  bool Default = false;
  std::vector<TTestJob> Jobs;

 private:
  std::string fName;
};

class TTestPrinters {
 public:
  // The source lambda captures this, so the object must stay where it is. Copying is deleted for
  // that reason.
  explicit TTestPrinters(std::vector<std::shared_ptr<TTestDevice>> devices) : fDevices(std::move(devices)) {
    SetPrinterListSource([this] {
      TPrintDeviceList list(fDevices.begin(), fDevices.end());
      return list;
    });
  }
  ~TTestPrinters() { SetPrinterListSource(nullptr); }
  TTestPrinters(const TTestPrinters&) = delete;
  TTestPrinters& operator=(const TTestPrinters&) = delete;

 private:
  std::vector<std::shared_ptr<TTestDevice>> fDevices;
};
