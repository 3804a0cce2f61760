#pragma once
// Text labels: wrapping, automatic width, printing with alignment, and
// stretching a band line by line with continuation on the next page.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <brevia/core/printable.h>
#include <brevia/classes/strings.h>
#include <brevia/output/pagemarks.h>

enum TBiDiMode : uint8_t { bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign, bdRightToLeftReadingOnly };

class TBVCustomLabel;
using TBVLabelOnPrintEvent = std::function<void(TBVCustomLabel* sender, std::string& Value)>;

class TBVCustomLabel : public TBVPrintable {
  BV_DECLARE_CLASS(TBVCustomLabel)
 public:
  explicit TBVCustomLabel(TComponent* owner);
  ~TBVCustomLabel() override;

  const std::string& Caption() const { return fCaption; }
  void SetCaption(const std::string& v) override;
  const std::string& OutputText() const { return fOutputText; }
  void SetOutputText(const std::string& v) { fOutputText = v; fWrapped = false; }
  TStringList* SourceLines() const { return fSourceLines.get(); }
  TStringList* WrappedLines() const { return fWrappedLines.get(); }
  int NextLine() const { return fNextLine; }
  bool AutoSize() const { return fAutoSize; }
  void SetAutoSize(bool v);
  bool AutoStretch() const { return fAutoStretch; }
  void SetAutoStretch(bool v) { fAutoStretch = v; }
  bool WordWrap() const { return fWordWrap; }
  void SetWordWrap(bool v) { fWordWrap = v; }
  bool Wrapped() const { return fWrapped; }
  bool Transparent() const { return fTransparent; }
  void SetTransparent(bool v) { fTransparent = v; }
  int FontSize() const { return fFontSize; }
  TBiDiMode BiDiMode() const { return fBiDiMode; }
  void SetBiDiMode(TBiDiMode v);
  bool ParentBiDiMode() const { return fParentBiDiMode; }
  void SetParentBiDiMode(bool v) { fParentBiDiMode = v; }
  // Right-to-left reading (any mode but left-to-right).
  bool UseRightToLeftReading() const { return fBiDiMode != bdLeftToRight; }
  // The alignment as printed: mirrored when the mode mirrors alignment.
  virtual TAlignment DrawAlignment() const;

  void SetName(const std::string& name) override;
  void SetParent(TControl* parent) override;
  void BeginRun() override;
  void Print(int32_t x, int32_t y) override;
  // The wrapped lines in the label's font at the zoom, as they print.
  void Paint(TCanvas& canvas) override;
  void Loaded() override;
  void DefineProperties(TFiler& filer) override;

  // True when the text is OutputText; memo data texts print SourceLines.
  virtual bool UsesCaption() const { return true; }
  virtual void WrapLines();

  // What the print just made shows as data (recorded on the page beside its
  // text): the kind, the value and the mask. Labels show text.
  virtual void PrintedValue(TBVPageValue& value) const;

  TBVLabelOnPrintEvent OnPrint;
  void SetOnPrint(TBVLabelOnPrintEvent e) { OnPrint = std::move(e); }

 protected:
  bool Opaque() const override { return !fTransparent; }
  void FontChanged() override;
  // Width in screen pixels of a text in the label's font, at its zoom.
  int MeasureWidth(std::string_view text) const;
  // Height in screen pixels of one line, at the zoom, remainder dropped.
  int LineHeightPx() const;

  std::string fCaption;
  std::string fOutputText;
  std::unique_ptr<TStringList> fSourceLines;
  std::unique_ptr<TStringList> fWrappedLines;
  int fNextLine = 0;
  bool fAutoSize = true;
  bool fAutoStretch = false;
  bool fWordWrap = true;
  bool fWrapped = false;
  bool fResizing = false;
  bool fTransparent = false;
  int fFontSize = 0;
  TBiDiMode fBiDiMode = bdLeftToRight;
  bool fParentBiDiMode = true;
  long double fLastStretch = 0;  // band stretch last reported to this label
};

class TBVLabel : public TBVCustomLabel {
  BV_DECLARE_CLASS(TBVLabel)
 public:
  explicit TBVLabel(TComponent* owner) : TBVCustomLabel(owner) {}
};

void RegisterLabelClasses();
// Published properties every label class shares (all but Caption).
void RegisterLabelProperties(TClassInfo& info);
