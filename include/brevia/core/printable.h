#pragma once
// TBVPrintable: the base of every control that a band (or the report object
// itself) prints: stored size, frame, alignment in the band and the print
// protocol BeginRun / Print / PrintDone / EndRun.

#include <memory>
#include <string>

#include <brevia/core/alignment.h>
#include <brevia/core/frame.h>
#include <brevia/core/textexpr.h>
#include <brevia/core/units.h>
#include <brevia/component/control.h>

class TCustomBrevia;
class TBVPrinter;

class TBVPrintable : public TControl {
  BV_DECLARE_CLASS(TBVPrintable)
 public:
  explicit TBVPrintable(TComponent* owner);
  ~TBVPrintable() override;

  TBVFrame* Frame() const { return fFrame.get(); }
  void SetFrame(const TBVFrame& f) { fFrame->Assign(f); }
  TBVPrintableSize* Size() const { return fSize.get(); }
  void SetSize(const TBVPrintableSize& s) { fSize->Assign(s); }

  TAlignment Alignment() const { return fAlignment; }
  virtual void SetAlignment(TAlignment v);
  bool AlignToBand() const { return fAlignToBand; }
  void SetAlignToBand(bool v);
  bool Aligning() const { return fAligning; }
  TCustomBrevia* HostReport() const { return fHostReport; }
  void SetHostReport(TCustomBrevia* r);
  TBVPrinter* ReportPrinter() const { return fReportPrinter; }
  bool Running() const { return fRunning; }
  // False while the control still has content for the next column or page.
  bool PrintDone() const { return fPrintDone; }
  void SetPrintDone(bool v) { fPrintDone = v; }
  int StreamedLeft() const { return fStreamedLeft; }
  int StreamedTop() const { return fStreamedTop; }
  int StreamedWidth() const { return fStreamedWidth; }
  int StreamedHeight() const { return fStreamedHeight; }

  int Zoom() const { return fSize->Zoom(); }
  void SetZoom(int z);
  // An expression giving the address that a click on the printed control
  // opens (preview, PDF); published by the controls that offer it.
  const std::string& URL() const { return fURL.Text(); }
  void SetURL(const std::string& v) { fURL.SetText(v); }

  // The design view, the canvas's origin at the control's top left: a
  // white ground when opaque, the corner marks and the frame. Controls paint
  // their content after this; nothing while a run is under way.
  virtual void Paint(TCanvas& canvas);
  virtual bool ShouldPrint() const { return Enabled(); }
  virtual void Realign();
  virtual void BeginRun();
  // Prints at the stored position shifted by (x, y), tenths of a millimetre.
  virtual void Print(int32_t x, int32_t y);
  // Operation 2: the band changed its size.
  virtual void ReportNotify(TObject* sender, int operation);
  virtual void EndRun();
  virtual void ExpectedHeight(long double& height) {}
  virtual void BuildText(std::string& text) {}
  // Data texts take part in a band's expected height; nothing else does.
  virtual bool IsDataText() const { return false; }
  // True for a vertical line the band draws again over its whole printed
  // height (a column separator), with the pen width to draw it with.
  virtual bool FullHeightLine(int& penWidth) const { return false; }
  // A picture control can be the report's background picture, which the
  // report stretches over `dest` of the page's canvas.
  virtual bool HasPicture() const { return false; }
  virtual void StretchDrawPicture(TCanvas& canvas, const TRect& dest) {}

  void SetParent(TControl* parent) override;
  void SetBounds(int left, int top, int width, int height) override;
  void Loaded() override;

 protected:
  // Whether the control covers what lies under it in the design view.
  virtual bool Opaque() const { return false; }
  // The corner marks and the frame, drawn again over a control's content.
  void PaintMarksAndFrame(TCanvas& canvas) const;
  // Marks `area` (pixels of the printer's canvas) as a link to what URL
  // gives now; nothing when URL is empty or evaluates to an error or "".
  void PrintLink(const TRect& area);

  std::unique_ptr<TBVFrame> fFrame;
  std::unique_ptr<TBVPrintableSize> fSize;
  TAlignment fAlignment = taLeftJustify;
  bool fAlignToBand = false;
  bool fAligning = false;
  TCustomBrevia* fHostReport = nullptr;
  TBVPrinter* fReportPrinter = nullptr;
  bool fRunning = false;
  bool fPrintDone = true;
  int fStreamedLeft = 0, fStreamedTop = 0, fStreamedWidth = 0, fStreamedHeight = 0;
  TBVTextExpression fURL;

 private:
  void JoinReport(TCustomBrevia* report);
};

// Publishes URL on a control class that calls PrintLink.
void RegisterURLProperty(TClassInfo& info);
