#pragma once
// Bands: TBVBasePanel (frame and zoom, base of bands and of the report
// object), TBVCustomBand (fit check, background, controls, stretch, frame,
// events, child band) and TBVBand, which publishes its type.

#include <functional>
#include <memory>
#include <string>

#include <brevia/core/frame.h>
#include <brevia/core/textexpr.h>
#include <brevia/core/units.h>
#include <brevia/component/control.h>

class TCustomBrevia;
class TBVCustomController;
class TBVCustomBand;
class TBVPrinter;
class TBVRun;

enum TBVBandType : uint8_t {
  rbTitle,
  rbPageHeader,
  rbDetail,
  rbPageFooter,
  rbSummary,
  rbGroupHeader,
  rbGroupFooter,
  rbSubDetail,
  rbColumnHeader,
  rbOverlay,
  rbChild
};
const std::vector<std::string>& BandTypeNames();
// "Page Header" and "PageHeaderBand" for rbPageHeader, and so on.
const std::string& BandTypeCaption(TBVBandType t);
const std::string& BandTypeNameStem(TBVBandType t);

using TBVBandBeforePrintEvent = std::function<void(TBVCustomBand* Sender, bool& PrintBand)>;
using TBVBandAfterPrintEvent = std::function<void(TBVCustomBand* Sender, bool BandPrinted)>;

class TBVBasePanel : public TControl {
  BV_DECLARE_CLASS(TBVBasePanel)
 public:
  explicit TBVBasePanel(TComponent* owner);
  ~TBVBasePanel() override;

  TBVFrame* Frame() const { return fFrame.get(); }
  void SetFrame(const TBVFrame& f) { fFrame->Assign(f); }
  int Zoom() const { return fZoom; }
  // 0 is ignored; the zoom goes on to every printable and nested panel.
  virtual void SetZoom(int z);

  // Design surface, the canvas's origin at the panel's top left and clipped
  // to it: the client area in its colour, silver when disabled. The report
  // paints its children after their parent, in z-order.
  virtual void Paint(TCanvas& canvas);
  virtual void PaintRuler(TCanvas& canvas) {}

  // BeginRun / EndRun on every printable control of this panel and of every
  // nested panel, in child order, depth first.
  void BeginRunControls();
  void EndRunControls();

 protected:
  std::unique_ptr<TBVFrame> fFrame;
  int fZoom = 100;
};

class TBVCustomBand : public TBVBasePanel {
  BV_DECLARE_CLASS(TBVCustomBand)
 public:
  explicit TBVCustomBand(TComponent* owner);
  ~TBVCustomBand() override;

  TBVBandType BandType() const { return fBandType; }
  TCustomBrevia* HostReport() const { return fHostReport; }
  // The report whose band list holds this band: the one it was placed on.
  // A group may be hosted by another report (its Master) all the same.
  TCustomBrevia* ListedIn() const { return fListedIn; }
  TBVCustomController* Controller() const { return fController; }
  void SetController(TBVCustomController* c) { fController = c; }
  TBVBandSize* Size() const { return fSize.get(); }
  void SetSize(const TBVBandSize& s) { fSize->Assign(s); }
  long double StretchHeight() const { return fStretchHeight; }
  long double ExpectedBottom() const { return fExpectedBottom; }
  const TRect& PrintRect() const { return fPrintRect; }
  int StreamedHeight() const { return fStreamedHeight; }
  bool Arranging() const { return fArranging; }
  void SetArranging(bool v) { fArranging = v; }

  bool AlignToBottom() const { return fAlignToBottom; }
  void SetAlignToBottom(bool v) { fAlignToBottom = v; }
  bool TransparentBand() const { return fTransparentBand; }
  void SetTransparentBand(bool v) { fTransparentBand = v; }
  // An expression: each print of the band adds its value to the outline.
  const std::string& OutlineText() const { return fOutlineText.Text(); }
  void SetOutlineText(const std::string& v) { fOutlineText.SetText(v); }
  // Depth of the band's outline headings: 0 but for group headers.
  virtual int OutlineLevel() const { return 0; }
  bool ForceNewColumn() const { return fForceNewColumn; }
  void SetForceNewColumn(bool v) { fForceNewColumn = v; }
  bool ForceNewPage() const { return fForceNewPage; }
  void SetForceNewPage(bool v) { fForceNewPage = v; }
  bool PreCaluculateBandHeight() const { return fPreCaluculateBandHeight; }
  void SetPreCaluculateBandHeight(bool v) { fPreCaluculateBandHeight = v; }
  bool KeepOnOnePage() const { return fKeepOnOnePage; }
  void SetKeepOnOnePage(bool v) { fKeepOnOnePage = v; }
  TBVCustomBand* LinkBand() const { return fLinkBand; }
  // A link that would close a circle is refused.
  void SetLinkBand(TBVCustomBand* band);
  bool HasChild() const { return ChildBand() != nullptr; }
  void SetHasChild(bool v);
  void SetEnabled(bool v) override;

  TBVBandBeforePrintEvent BeforePrint;
  TBVBandAfterPrintEvent AfterPrint;
  void SetBeforePrint(TBVBandBeforePrintEvent e) { BeforePrint = std::move(e); }
  void SetAfterPrint(TBVBandAfterPrintEvent e) { AfterPrint = std::move(e); }

  virtual std::string TypeCaption() const { return BandTypeCaption(fBandType); }
  virtual std::string TypeNameStem() const { return BandTypeNameStem(fBandType); }
  virtual void SetHostReport(TCustomBrevia* report);
  // The band a child band follows; none for every other band.
  virtual TBVCustomBand* ParentBand() const { return nullptr; }
  virtual void SetParentBand(TBVCustomBand* band) {}

  // Prints the band, its stretch and its child bands where the run stands.
  void Print(TBVRun& run);
  long double HeightWithLinks(bool follow) const;
  long double CalculateExpectedHeight();
  bool CanExpand(long double delta) const;
  bool Expand(long double delta, long double& newStretch, bool& expanded);
  TBVCustomBand* ChildBand() const;
  // The report's unit change: this band's size and its controls' sizes.
  void ApplyUnits(TBVUnit u);

  void SetZoom(int z) override;
  void SetParent(TControl* parent) override;
  void SetBounds(int left, int top, int width, int height) override;
  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;
  // Background, ruled lines, dotted outline, frame and the type caption.
  void Paint(TCanvas& canvas) override;
  // Faint lines one line of the report's font apart.
  void PaintRuler(TCanvas& canvas) override;

 protected:
  // The type without the side effects of TBVBand's setter.
  void StoreBandType(TBVBandType t) { fBandType = t; }
  // The host report re-derives its band order and places its bands again.
  void BandListChanged();

  TBVBandType fBandType = rbTitle;

 private:
  void MakeRoom(TBVRun& run);
  void PaintFrameAndLines(const TBVPrinter& printer, int32_t x, int32_t y);
  // The run this band is printing in: its controls grow it meanwhile.
  TBVRun* fRun = nullptr;

  friend class TCustomBrevia;  // keeps fListedIn as it lists and unlists the band
  friend class TBVBasePanel;   // lets the outline expression go between runs
  std::unique_ptr<TBVBandSize> fSize;
  TCustomBrevia* fHostReport = nullptr;
  TCustomBrevia* fListedIn = nullptr;
  TBVCustomController* fController = nullptr;
  TBVTextExpression fOutlineText;
  long double fStretchHeight = 0;
  long double fExpectedBottom = 0;
  TRect fPrintRect;
  int fStreamedHeight = 40;
  bool fArranging = false;
  bool fAlignToBottom = false;
  bool fTransparentBand = false;
  bool fForceNewColumn = false;
  bool fForceNewPage = false;
  bool fPreCaluculateBandHeight = false;
  bool fKeepOnOnePage = false;
  TBVCustomBand* fLinkBand = nullptr;
};

class TBVBand : public TBVCustomBand {
  BV_DECLARE_CLASS(TBVBand)
 public:
  explicit TBVBand(TComponent* owner);
  TBVBandType BandType() const { return fBandType; }
  // Re-orders the report's band list when the band stands on one.
  void SetBandType(TBVBandType t);
};
