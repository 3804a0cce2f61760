/*
 * Presents CUPS queues as print devices. CupsPrinters lists the scheduler's destinations, keeps
 * those Qt also reports, reads each one's media sources and builds a TCupsDevice. The device
 * answers device-mode questions (defaults, paper codes, page geometry) from QPrinterInfo, turning
 * Qt's sizes, duplex and colour into DM_ values. Submit turns a device mode into CUPS job options
 * through CupsJobOptions and prints a PDF file with cupsPrintFile2. Resolution and minimum margins
 * are probed with a QPrinter only when first asked and cached under one mutex.
 */
#include "platform/printing/cupsdevice.h"

#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>

#include <cups/cups.h>
#include <cups/pwg.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace {

// The DMBIN_ numbers of the IPP media-source keywords that have one.
const std::pair<const char*, int> kSourceKeywords[] = {
    {"auto", DMBIN_AUTO},          {"main", DMBIN_UPPER},         {"top", DMBIN_UPPER},
    {"upper", DMBIN_UPPER},        {"tray-1", DMBIN_UPPER},       {"bottom", DMBIN_LOWER},
    {"lower", DMBIN_LOWER},        {"tray-2", DMBIN_LOWER},       {"middle", DMBIN_MIDDLE},
    {"tray-3", DMBIN_MIDDLE},      {"manual", DMBIN_MANUAL},      {"by-pass-tray", DMBIN_MANUAL},
    {"envelope", DMBIN_ENVELOPE},  {"tractor", DMBIN_TRACTOR},    {"large-capacity", DMBIN_LARGECAPACITY},
    {"main-roll", DMBIN_LARGEFMT}, {"alternate", DMBIN_LOWER},
};

// Turns a length in a Qt layout unit into millimetres, e.g. 72 points gives 25.4 mm; an unlisted
// unit comes back unchanged.
double ToMillimetres(double v, QPageLayout::Unit unit) {
  switch (unit) {
    case QPageLayout::Millimeter: return v;
    case QPageLayout::Point: return v * 25.4 / 72.0;
    case QPageLayout::Inch: return v * 25.4;
    case QPageLayout::Pica: return v * 25.4 / 6.0;
    case QPageLayout::Didot: return v * 0.376;
    case QPageLayout::Cicero: return v * 4.512;
  }
  return v;
}

// Rounds to the nearest device pixel: A4's 210 mm at 300 dpi is 2480.3, so 2480.
int Px(double mm, int dpi) { return static_cast<int>(std::lround(mm / 25.4 * dpi)); }

class TCupsDevice : public TPrintDevice {
 public:
  TCupsDevice(const QPrinterInfo& info, std::string port, std::vector<TCupsSource> sources, int defaultSource)
      : fInfo(info), fPort(std::move(port)), fSources(std::move(sources)), fDefaultSource(defaultSource) {}

  std::string Name() const override { return fInfo.printerName().toStdString(); }
  std::string DriverName() const override {
    std::string model = fInfo.makeAndModel().toStdString();
    // At most 63 characters are kept; shorter names pass whole.
    return model.substr(0, 63);
  }
  std::string PortName() const override { return fPort; }
  bool IsDefault() const override { return fInfo.isDefault(); }

  TDeviceMode DefaultDeviceMode() const override {
    TDeviceMode dm;
    dm.DeviceName = Name();
    // Orientation, copies and collate are always flagged; every other field only when the queue
    // reports support for it.
    dm.Fields = DM_ORIENTATION | DM_COPIES | DM_COLLATE;
    if (!fInfo.supportedPageSizes().isEmpty()) dm.Fields |= DM_PAPERSIZE;
    if (fInfo.supportsCustomPageSizes()) dm.Fields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
    auto duplexModes = fInfo.supportedDuplexModes();
    if (duplexModes.contains(QPrinter::DuplexLongSide) || duplexModes.contains(QPrinter::DuplexShortSide))
      dm.Fields |= DM_DUPLEX;
    if (!fSources.empty()) dm.Fields |= DM_DEFAULTSOURCE;
    if (!fInfo.supportedResolutions().isEmpty()) dm.Fields |= DM_PRINTQUALITY;
    if (fInfo.supportedColorModes().contains(QPrinter::Color)) dm.Fields |= DM_COLOR;

    QPageSize ps = fInfo.defaultPageSize();
    // A queue without a valid default paper is treated as A4.
    if (!ps.isValid()) ps = QPageSize(QPageSize::A4);
    dm.PaperSize = ps.windowsId();
    QSizeF mm = ps.size(QPageSize::Millimeter);
    // Sizes are in tenths of a millimetre: A4 gives 2100 by 2970.
    dm.PaperWidth = static_cast<int>(std::lround(mm.width() * 10));
    dm.PaperLength = static_cast<int>(std::lround(mm.height() * 10));
    switch (fInfo.defaultDuplexMode()) {
      case QPrinter::DuplexLongSide: dm.Duplex = DMDUP_VERTICAL; break;
      case QPrinter::DuplexShortSide: dm.Duplex = DMDUP_HORIZONTAL; break;
      default: dm.Duplex = DMDUP_SIMPLEX; break;
    }
    dm.Color = fInfo.defaultColorMode() == QPrinter::Color ? DMCOLOR_COLOR : DMCOLOR_MONOCHROME;
    // Here PrintQuality holds the probed resolution in dots per inch.
    dm.PrintQuality = DefaultDpi();
    dm.DefaultSource = fDefaultSource;
    return dm;
  }

  std::optional<std::vector<int>> PaperCodes() const override {
    std::vector<int> codes;
    for (const QPageSize& ps : fInfo.supportedPageSizes()) {
      // Non-positive ids and DMPAPER_USER are skipped and duplicates dropped, so each code appears
      // once; DMPAPER_USER is added once, last, when custom sizes are allowed.
      int id = ps.windowsId();
      if (id > 0 && id != DMPAPER_USER && std::find(codes.begin(), codes.end(), id) == codes.end())
        codes.push_back(id);
    }
    if (fInfo.supportsCustomPageSizes()) codes.push_back(DMPAPER_USER);
    return codes;
  }

  TPageGeometry Geometry(const TDeviceMode& dm) const override {
    TPageGeometry g;
    // A PrintQuality of zero or less means the queue's default resolution.
    int dpi = dm.PrintQuality > 0 ? dm.PrintQuality : DefaultDpi();
    g.DpiX = g.DpiY = dpi;
    QPageSize ps = PageSizeOf(dm);
    QSizeF mm = ps.size(QPageSize::Millimeter);
    QMarginsF margins = MinimumMargins(ps);  // portrait, millimetres
    double w = mm.width(), h = mm.height();
    double left = margins.left(), top = margins.top(), right = margins.right(), bottom = margins.bottom();
    if (dm.Orientation == DMORIENT_LANDSCAPE) {
      // Turned a quarter to the left: the portrait's right edge is now the top.
      std::swap(w, h);
      double l = left, t = top, r = right, b = bottom;
      // E.g. portrait margins left 5, top 3, right 6, bottom 4 become left 3, top 6, right 4,
      // bottom 5.
      left = t; top = r; right = b; bottom = l;
    }
    g.PhysicalWidth = Px(w, dpi);
    g.PhysicalHeight = Px(h, dpi);
    g.OffsetX = Px(left, dpi);
    g.OffsetY = Px(top, dpi);
    // The printable area is the physical size less both margins, each rounded to pixels by itself.
    g.PageWidth = g.PhysicalWidth - g.OffsetX - Px(right, dpi);
    g.PageHeight = g.PhysicalHeight - g.OffsetY - Px(bottom, dpi);
    return g;
  }

  void Submit(const std::string& pdfFile, const std::string& title, const TDeviceMode& dm) override {
    cups_option_t* options = nullptr;
    int count = 0;
    TDeviceMode job = dm;
    // Unflagged fields are zeroed: a Duplex of 0 matches no DMDUP_ case and no source has code 0,
    // so CupsJobOptions then sends neither sides nor media-source.
    if (!(job.Fields & DM_DUPLEX)) job.Duplex = 0;
    if (!(job.Fields & DM_DEFAULTSOURCE)) job.DefaultSource = 0;
    for (const auto& [name, value] : CupsJobOptions(job, fSources))
      count = cupsAddOption(name.c_str(), value.c_str(), count, &options);
    int id = cupsPrintFile2(CUPS_HTTP_DEFAULT, Name().c_str(), pdfFile.c_str(), title.c_str(), count, options);
    cupsFreeOptions(count, options);
    // cupsPrintFile2 gives the job id, or 0 on failure; the options were already freed above.
    if (id <= 0)
      throw EPrinter("Printer \"" + Name() + "\" did not accept the job: " + cupsLastErrorString());
  }

 private:
  // Asked when first needed: the list of printers is read often, this seldom.
  int DefaultDpi() const {
    // A cached 0 means not asked yet; a probe reporting no resolution falls back to 300.
    std::lock_guard lock(fMutex);
    if (fDefaultDpi == 0) {
      QPrinter probe(fInfo, QPrinter::HighResolution);
      fDefaultDpi = probe.resolution() > 0 ? probe.resolution() : 300;
    }
    return fDefaultDpi;
  }

  // The queue's unprintable margins for a paper; asked once per paper.
  QMarginsF MinimumMargins(const QPageSize& ps) const {
    std::lock_guard lock(fMutex);
    // The key holds the size in millimetres too, so custom papers sharing one key but differing in
    // size are cached apart.
    QString key = ps.key() + QString::number(ps.size(QPageSize::Millimeter).width()) + "x" +
                  QString::number(ps.size(QPageSize::Millimeter).height());
    auto it = fMargins.find(key);
    if (it != fMargins.end()) return it->second;
    QPrinter probe(fInfo, QPrinter::HighResolution);
    probe.setPageSize(ps);
    QPageLayout layout = probe.pageLayout();
    QMarginsF m = layout.minimumMargins();
    QPageLayout::Unit u = layout.units();
    // The layout's units can vary, while Geometry works in millimetres.
    QMarginsF mm(ToMillimetres(m.left(), u), ToMillimetres(m.top(), u), ToMillimetres(m.right(), u),
                 ToMillimetres(m.bottom(), u));
    fMargins.emplace(key, mm);
    return mm;
  }

  QPrinterInfo fInfo;
  std::string fPort;
  std::vector<TCupsSource> fSources;
  int fDefaultSource;
  // Guards both caches below; they are mutable so the const getters can fill them.
  mutable std::mutex fMutex;
  mutable int fDefaultDpi = 0;
  mutable std::map<QString, QMarginsF> fMargins;
};

// The queue's paper sources and its default one, from the scheduler.
void ReadSources(cups_dest_t* dest, std::vector<TCupsSource>& sources, int& defaultSource) {
  // Stays DMBIN_AUTO when the scheduler gives no info or its default keyword matches no read
  // source.
  defaultSource = DMBIN_AUTO;
  cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
  if (!info) return;
  ipp_attribute_t* supported = cupsFindDestSupported(CUPS_HTTP_DEFAULT, dest, info, "media-source");
  // Unknown keywords and repeated codes get 257, 258 and so on: main, tray-1, photo become
  // DMBIN_UPPER, 257 (tray-1 is also DMBIN_UPPER) and 258.
  int nextUserCode = 257;  // codes above the user-defined one for sources without a DMBIN_ number
  for (int i = 0, n = supported ? ippGetCount(supported) : 0; i < n; ++i) {
    const char* kw = ippGetString(supported, i, nullptr);
    if (!kw) continue;
    int code = CupsSourceCode(kw);
    bool taken = std::any_of(sources.begin(), sources.end(), [&](const TCupsSource& s) { return s.Code == code; });
    if (code == 0 || taken) code = nextUserCode++;
    sources.push_back({code, kw});
  }
  // The default is found by keyword among the sources just read, so it carries the same code,
  // renumbered ones included.
  if (ipp_attribute_t* def = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, "media-source")) {
    if (const char* kw = ippGetString(def, 0, nullptr))
      for (const auto& s : sources)
        if (s.Keyword == kw) defaultSource = s.Code;
  }
  cupsFreeDestInfo(info);
}

}  // namespace

// A known paper code wins; otherwise a custom size from tenths of a millimetre, e.g. 1000 by 1500
// gives 100 by 150 mm, with ExactMatch keeping it from snapping to a nearby standard size;
// otherwise A4.
QPageSize PageSizeOf(const TDeviceMode& dm) {
  if (dm.PaperSize > 0 && dm.PaperSize != DMPAPER_USER) {
    QPageSize::PageSizeId id = QPageSize::id(dm.PaperSize);
    if (id != QPageSize::Custom) return QPageSize(id);
  }
  if (dm.PaperWidth > 0 && dm.PaperLength > 0)
    return QPageSize(QSizeF(dm.PaperWidth / 10.0, dm.PaperLength / 10.0), QPageSize::Millimeter, QString(),
                     QPageSize::ExactMatch);
  return QPageSize(QPageSize::A4);
}

// Returns 0 for a keyword with no DMBIN_ number; ReadSources renumbers those.
int CupsSourceCode(const std::string& keyword) {
  for (const auto& [kw, code] : kSourceKeywords)
    if (keyword == kw) return code;
  return 0;
}

std::vector<std::pair<std::string, std::string>> CupsJobOptions(const TDeviceMode& dm,
                                                               const std::vector<TCupsSource>& sources) {
  std::vector<std::pair<std::string, std::string>> o;
  // Copies below 1 become 1; collation is only sent when there is more than one copy, both as an
  // IPP attribute and as a Collate option.
  int copies = dm.Copies < 1 ? 1 : dm.Copies;
  o.emplace_back("copies", std::to_string(copies));
  if (copies > 1) {
    bool collate = dm.Collate != DMCOLLATE_FALSE;
    o.emplace_back("multiple-document-handling",
                   collate ? "separate-documents-collated-copies" : "separate-documents-uncollated-copies");
    o.emplace_back("Collate", collate ? "True" : "False");
  }
  // Any other Duplex value sends no sides, leaving the queue's own default.
  switch (dm.Duplex) {
    case DMDUP_SIMPLEX: o.emplace_back("sides", "one-sided"); break;
    case DMDUP_VERTICAL: o.emplace_back("sides", "two-sided-long-edge"); break;
    case DMDUP_HORIZONTAL: o.emplace_back("sides", "two-sided-short-edge"); break;
    default: break;
  }
  // The paper by its size, in the scheduler's own names.
  int width = 0, length = 0;  // hundredths of a millimetre
  // PWG sizes are in hundredths of a millimetre: a code's size is scaled by 100, a custom size in
  // tenths by 10, e.g. 1000 becomes 10000.
  if (dm.PaperSize > 0 && dm.PaperSize != DMPAPER_USER && QPageSize::id(dm.PaperSize) != QPageSize::Custom) {
    QSizeF mm = QPageSize(QPageSize::id(dm.PaperSize)).size(QPageSize::Millimeter);
    width = static_cast<int>(std::lround(mm.width() * 100));
    length = static_cast<int>(std::lround(mm.height() * 100));
  } else if (dm.PaperWidth > 0 && dm.PaperLength > 0) {
    width = dm.PaperWidth * 10;
    length = dm.PaperLength * 10;
  }
  if (width > 0 && length > 0) {
    // Without a named PWG medium the size goes as Custom.WxHmm in whole millimetres, truncated:
    // 10050 becomes 100.
    pwg_media_t* media = pwgMediaForSize(width, length);
    if (media && media->pwg)
      o.emplace_back("media", media->pwg);
    else
      o.emplace_back("media", "Custom." + std::to_string(width / 100) + "x" + std::to_string(length / 100) + "mm");
  }
  // The first source with the mode's code is sent; with none, no media-source is sent.
  for (const auto& s : sources)
    if (s.Code == dm.DefaultSource) {
      o.emplace_back("media-source", s.Keyword);
      break;
    }
  return o;
}

TPrintDeviceList CupsPrinters() {
  TPrintDeviceList list;
  cups_dest_t* dests = nullptr;
  // The returned count sizes the dests array, freed below.
  int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  const QList<QPrinterInfo> infos = QPrinterInfo::availablePrinters();
  for (int i = 0; i < n; ++i) {
    // Instances are skipped, so each queue is listed once.
    if (dests[i].instance) continue;
    QString name = QString::fromUtf8(dests[i].name);
    auto it = std::find_if(infos.begin(), infos.end(), [&](const QPrinterInfo& p) { return p.printerName() == name; });
    // Queues Qt does not report are skipped, since the device answers from QPrinterInfo.
    if (it == infos.end()) continue;
    // The device URI becomes the port name, empty when the queue has none.
    const char* uri = cupsGetOption("device-uri", dests[i].num_options, dests[i].options);
    std::vector<TCupsSource> sources;
    int defaultSource = DMBIN_AUTO;
    ReadSources(&dests[i], sources, defaultSource);
    list.push_back(std::make_shared<TCupsDevice>(*it, uri ? uri : "", std::move(sources), defaultSource));
  }
  cupsFreeDests(n, dests);
  return list;
}
