#pragma once
// Visual components: a parent, children in z-order, bounds in pixels, and
// the font and colour children may take from their parent.

#include <memory>
#include <vector>

#include <brevia/component/component.h>
#include <brevia/component/font.h>

class TControl : public TComponent {
  BV_DECLARE_CLASS(TControl)
 public:
  explicit TControl(TComponent* owner);
  ~TControl() override;

  TControl* Parent() const { return fParent; }
  virtual void SetParent(TControl* parent);
  int ControlCount() const { return static_cast<int>(fControls.size()); }
  TControl* Controls(int i) const { return fControls.at(static_cast<size_t>(i)); }
  const std::vector<TControl*>& ControlList() const { return fControls; }
  void BringToFront();
  void SendToBack();

  int Left() const { return fLeft; }
  int Top() const { return fTop; }
  int Width() const { return fWidth; }
  int Height() const { return fHeight; }
  void SetLeft(int v) { SetBounds(v, fTop, fWidth, fHeight); }
  void SetTop(int v) { SetBounds(fLeft, v, fWidth, fHeight); }
  void SetWidth(int v) { SetBounds(fLeft, fTop, v, fHeight); }
  void SetHeight(int v) { SetBounds(fLeft, fTop, fWidth, v); }
  virtual void SetBounds(int left, int top, int width, int height);

  bool Visible() const { return fVisible; }
  virtual void SetVisible(bool v) { fVisible = v; }
  bool Enabled() const { return fEnabled; }
  virtual void SetEnabled(bool v) { fEnabled = v; }
  TColor Color() const { return fColor; }
  virtual void SetColor(TColor v);
  TFont* Font() const { return fFont.get(); }
  void SetFont(const TFont& f) { fFont->Assign(f); }
  bool ParentFont() const { return fParentFont; }
  void SetParentFont(bool v);
  const std::string& Caption() const { return fCaption; }
  virtual void SetCaption(const std::string& v) { fCaption = v; }

  // Repaint request; widgets override, the engine's controls need none.
  virtual void Invalidate() {}

 protected:
  // Called after the font changed, whether by hand or from the parent.
  virtual void FontChanged() { Invalidate(); }

 private:
  void ParentFontChanged();

  TControl* fParent = nullptr;
  std::vector<TControl*> fControls;  // not owned; z-order, back first
  int fLeft = 0, fTop = 0, fWidth = 0, fHeight = 0;
  bool fVisible = true;
  bool fEnabled = true;
  TColor fColor = clBtnFace;
  std::unique_ptr<TFont> fFont;
  bool fParentFont = true;
  bool fApplyingParentFont = false;
  std::string fCaption;
};

// A form: the root of a template. Keeps the window settings a form file
// carries so they read and write back unchanged.
class TForm : public TControl {
  BV_DECLARE_CLASS(TForm)
 public:
  explicit TForm(TComponent* owner);
  int ClientWidth() const { return fClientWidth; }
  void SetClientWidth(int v) { fClientWidth = v; }
  int ClientHeight() const { return fClientHeight; }
  void SetClientHeight(int v) { fClientHeight = v; }
  int PixelsPerInch() const { return fPixelsPerInch; }
  void SetPixelsPerInch(int v) { fPixelsPerInch = v; }
  int TextHeight() const { return fTextHeight; }
  void SetTextHeight(int v) { fTextHeight = v; }
  bool Scaled() const { return fScaled; }
  void SetScaled(bool v) { fScaled = v; }
  bool OldCreateOrder() const { return fOldCreateOrder; }
  void SetOldCreateOrder(bool v) { fOldCreateOrder = v; }
  enum TPosition : uint8_t { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter,
                             poDesktopCenter, poMainFormCenter, poOwnerFormCenter };
  TPosition Position() const { return fPosition; }
  void SetPosition(TPosition v) { fPosition = v; }

  // Handlers the form's event properties may name.
  TMethodTable& Methods() { return fMethods; }
  const std::any* FindMethod(std::string_view name) const override { return fMethods.Find(name); }

 private:
  int fClientWidth = 0, fClientHeight = 0;
  int fPixelsPerInch = 96;
  int fTextHeight = 13;
  bool fScaled = true;
  bool fOldCreateOrder = false;
  TPosition fPosition = poDesigned;
  TMethodTable fMethods;
};
