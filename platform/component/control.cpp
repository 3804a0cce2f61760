/*
 * Implements controls, which sit in a parent's child list and may take their font from that
 * parent, and forms as controls. A change to a control's font marks it as the control's own unless
 * ParentFontChanged is copying the parent's font, then passes down to every child.
 */
#include <brevia/component/control.h>

#include <algorithm>

BV_IMPLEMENT_COMPONENT(TControl, TComponent)
BV_IMPLEMENT_COMPONENT(TForm, TControl)

TControl::TControl(TComponent* owner) : TComponent(owner), fFont(std::make_unique<TFont>()) {
  fFont->OnChange = [this](TFont*) {
    // A font set by hand (or by the form reader) is this control's own from now on.
    if (!fApplyingParentFont) fParentFont = false;
    FontChanged();
    for (TControl* c : fControls) c->ParentFontChanged();
  };
}

TControl::~TControl() {
  Destroying();
  // Children that outlive us (owned elsewhere) lose their parent, not their memory.
  for (TControl* c : std::vector<TControl*>(fControls)) c->SetParent(nullptr);
  SetParent(nullptr);
}

void TControl::SetParent(TControl* parent) {
  if (parent == fParent) return;
  // Walks up from the new parent, so making any descendant the parent is refused.
  for (TControl* p = parent; p; p = p->fParent)
    if (p == this) throw EComponentError("A control cannot be its own parent");
  if (fParent) {
    auto& list = fParent->fControls;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  fParent = parent;
  if (fParent) {
    fParent->fControls.push_back(this);
    // Joining a parent takes its font at once when ParentFont is set.
    if (fParentFont) ParentFontChanged();
  }
}

void TControl::BringToFront() {
  if (!fParent) return;
  auto& list = fParent->fControls;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  list.push_back(this);
}

void TControl::SendToBack() {
  if (!fParent) return;
  auto& list = fParent->fControls;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  list.insert(list.begin(), this);
}

void TControl::SetBounds(int left, int top, int width, int height) {
  fLeft = left;
  fTop = top;
  fWidth = width;
  fHeight = height;
  Invalidate();
}

void TControl::SetColor(TColor v) {
  if (v == fColor) return;
  fColor = v;
  Invalidate();
}

void TControl::SetParentFont(bool v) {
  fParentFont = v;
  if (v) ParentFontChanged();
}

void TControl::ParentFontChanged() {
  if (!fParentFont || !fParent) return;
  // The flag stops the font's OnChange from clearing fParentFont during the copy.
  fApplyingParentFont = true;
  fFont->Assign(*fParent->fFont);
  fApplyingParentFont = false;
}

TForm::TForm(TComponent* owner) : TControl(owner) {}
