/*
 * Implements the component tree: a component may have an owner that lists it, and the owner and
 * every other component it owns are notified when one is inserted or removed. Destroying a
 * component first tells each component registered for free notification, then deletes what it
 * owns, then leaves its owner. Names are checked as identifiers and kept unique among an owner's
 * components, matched through SameText. RegisterComponentClasses describes the streamed properties
 * of components, fonts, controls and forms, running its body once.
 */
#include <brevia/component/component.h>

#include <algorithm>
#include <atomic>
#include <cctype>

#include <brevia/component/control.h>

// A letter or underscore first, then letters, digits or underscores: "_b2" passes, "2b" fails.
// Casting to unsigned char keeps bytes above 127 valid arguments to isalpha.
bool IsValidIdent(std::string_view name) {
  if (name.empty()) return false;
  auto alpha = [](unsigned char c) { return std::isalpha(c) || c == '_'; };
  if (!alpha(static_cast<unsigned char>(name[0]))) return false;
  return std::all_of(name.begin(), name.end(), [&](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return alpha(c) || std::isdigit(c);
  });
}

BV_IMPLEMENT_COMPONENT(TComponent, TPersistent)

TComponent::TComponent(TComponent* owner) {
  // The component is listed at once with an empty name, which passes the duplicate check.
  if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  // csDestroying is set before anyone is notified.
  Destroying();
  // Everyone who asked is told before anything is freed, so their references
  // are cleared while this object is still whole.
  while (!fFreeNotifies.empty()) {
    TComponent* c = fFreeNotifies.back();
    fFreeNotifies.pop_back();
    auto& back = c->fFreeNotifies;
    // The other side's entry is removed first, so that side's own destruction later does not reach
    // this object.
    back.erase(std::remove(back.begin(), back.end(), this), back.end());
    c->Notification(this, opRemove);
  }
  // Owned components go before this one leaves its owner.
  DestroyComponents();
  if (fOwner) fOwner->RemoveComponent(this);
}

void TComponent::Destroying() { fState |= csDestroying; }

void TComponent::SetState(TComponentStateFlag f, bool on) {
  if (on)
    fState |= f;
  else
    fState &= ~static_cast<uint32_t>(f);
}

void TComponent::SetDesigning(bool on) {
  SetState(csDesigning, on);
  // Recurses through owned components, not parented controls.
  for (TComponent* c : fComponents) c->SetDesigning(on);
}

void TComponent::SetName(const std::string& name) {
  // An unchanged name skips all checks, so renaming to the same name never throws.
  if (name == fName) return;
  // An empty name is always accepted and never counts as a duplicate.
  if (!name.empty() && !IsValidIdent(name))
    throw EComponentError("'" + name + "' is not a valid component name");
  if (!name.empty() && fOwner) {
    TComponent* other = fOwner->FindComponent(name);
    if (other && other != this) throw EComponentError("A component named " + name + " already exists");
  }
  fName = name;
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  if (name.empty()) return nullptr;
  for (TComponent* c : fComponents)
    if (SameText(c->fName, name)) return c;
  return nullptr;
}

int TComponent::ComponentIndex() const {
  // -1 without an owner or when the owner does not list this component.
  if (!fOwner) return -1;
  auto& list = fOwner->fComponents;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

namespace {
// Removals from any owner's list: a walk over a copy of a list looks its
// entries up again only once one may have gone.
std::atomic<uint64_t> gRemovals{0};
}  // namespace

// The owner hears first, then each other owned component; c itself is skipped.
void TComponent::NotifyOwnerTree(TComponent* c, TOperation op) {
  Notification(c, op);
  // Copy: a handler may free or insert components while we walk. Looking up
  // each entry again only once one has gone keeps reading a form linear per
  // component rather than quadratic.
  std::vector<TComponent*> list = fComponents;
  const uint64_t removals = gRemovals.load(std::memory_order_relaxed);
  for (TComponent* other : list) {
    if (other == c) continue;
    // The lookup runs only if some removal happened since the copy; e.g. when a handler deletes a
    // sibling, that sibling is found missing and skipped.
    if (gRemovals.load(std::memory_order_relaxed) != removals && std::find(fComponents.begin(), fComponents.end(), other) == fComponents.end())
      continue;
    other->Notification(c, op);
  }
}

void TComponent::InsertComponent(TComponent* c) {
  // Moving between owners: c first leaves its old owner, which sends opRemove notices.
  if (c->fOwner) c->fOwner->RemoveComponent(c);
  if (!c->fName.empty() && FindComponent(c->fName))
    throw EComponentError("A component named " + c->fName + " already exists");
  // Listed before notification so handlers see c among the components.
  fComponents.push_back(c);
  c->fOwner = this;
  NotifyOwnerTree(c, opInsert);
}

void TComponent::RemoveComponent(TComponent* c) {
  auto it = std::find(fComponents.begin(), fComponents.end(), c);
  if (it == fComponents.end()) return;
  NotifyOwnerTree(c, opRemove);
  // Searched again because a handler may have changed the list.
  it = std::find(fComponents.begin(), fComponents.end(), c);
  if (it != fComponents.end()) {
    fComponents.erase(it);
    // Counted so NotifyOwnerTree walks know entries may have gone.
    gRemovals.fetch_add(1, std::memory_order_relaxed);
  }
  c->fOwner = nullptr;
}

void TComponent::DestroyComponents() {
  while (!fComponents.empty()) {
    TComponent* c = fComponents.back();
    delete c;  // its destructor removes it from this list
    // Pops the entry itself only if the destructor left it at the back, so the loop never deletes
    // the same pointer twice.
    if (!fComponents.empty() && fComponents.back() == c) fComponents.pop_back();
  }
}

void TComponent::FreeNotification(TComponent* c) {
  if (!c || c == this) return;
  // Duplicates are ignored on both sides.
  if (std::find(fFreeNotifies.begin(), fFreeNotifies.end(), c) == fFreeNotifies.end()) fFreeNotifies.push_back(c);
  // Both sides know each other, so whichever goes first can unhook the other.
  if (std::find(c->fFreeNotifies.begin(), c->fFreeNotifies.end(), this) == c->fFreeNotifies.end())
    c->fFreeNotifies.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* c) {
  if (!c) return;
  fFreeNotifies.erase(std::remove(fFreeNotifies.begin(), fFreeNotifies.end(), c), fFreeNotifies.end());
  c->fFreeNotifies.erase(std::remove(c->fFreeNotifies.begin(), c->fFreeNotifies.end(), this), c->fFreeNotifies.end());
}

void TComponent::SetEventHandlerName(const std::string& event, const std::string& handler) {
  // An empty handler name removes the entry.
  if (handler.empty())
    fEventNames.erase(event);
  else
    fEventNames[event] = handler;
}

// The base class has no methods to find.
const std::any* TComponent::FindMethod(std::string_view) const { return nullptr; }

// Loading ends by clearing csLoading.
void TComponent::Loaded() { SetState(csLoading, false); }

void TComponent::Notification(TComponent*, TOperation) {}

const std::any* TMethodTable::Find(std::string_view name) const {
  for (const auto& [n, m] : fMethods)
    if (SameText(n, name)) return &m;
  return nullptr;
}

void RegisterComponentClasses() {
  static bool done = false;
  if (done) return;
  done = true;

  TClassInfo& comp = TComponent::StaticClassInfo();
  // The name is written in the object header, never as a property.
  comp.Str("Name", &TComponent::Name, &TComponent::SetName, std::nullopt).Stored = [](const TPersistent&) {
    return false;
  };
  comp.Int("Tag", &TComponent::Tag, &TComponent::SetTag, 0);
  // A non-visual component's place on the form at design time.
  comp.Int("Left", &TComponent::DesignLeft, &TComponent::SetDesignLeft, 0);
  comp.Int("Top", &TComponent::DesignTop, &TComponent::SetDesignTop, 0);
  RegisterClass(comp);

  TClassInfo& font = TFont::StaticClassInfo();
  font.Int("Charset", &TFont::Charset, &TFont::SetCharset, DEFAULT_CHARSET, &CharsetIdents());
  font.Int("Color", &TFont::Color, &TFont::SetColor, clWindowText, &ColorIdents());
  font.Int("Height", &TFont::Height, &TFont::SetHeight, std::nullopt);
  font.Str("Name", &TFont::Name, &TFont::SetName, std::nullopt);
  font.Enum("Pitch", {"fpDefault", "fpVariable", "fpFixed"}, &TFont::Pitch, &TFont::SetPitch,
            std::optional<TFontPitch>(fpDefault));
  font.Set("Style", {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"}, &TFont::Style, &TFont::SetStyle, 0);

  TClassInfo& ctl = TControl::StaticClassInfo();
  ctl.Int("Left", &TControl::Left, &TControl::SetLeft, std::nullopt);
  ctl.Int("Top", &TControl::Top, &TControl::SetTop, std::nullopt);
  ctl.Int("Width", &TControl::Width, &TControl::SetWidth, std::nullopt);
  ctl.Int("Height", &TControl::Height, &TControl::SetHeight, std::nullopt);
  ctl.Bool("Enabled", &TControl::Enabled, &TControl::SetEnabled, true);
  ctl.Bool("Visible", &TControl::Visible, &TControl::SetVisible, true);
  ctl.Int("Color", &TControl::Color, &TControl::SetColor, clBtnFace, &ColorIdents());
  // Font is stored only when the control does not take its parent's font.
  ctl.Object("Font", &TControl::Font).Stored = [](const TPersistent& o) {
    return !static_cast<const TControl&>(o).ParentFont();
  };
  ctl.Bool("ParentFont", &TControl::ParentFont, &TControl::SetParentFont, true);
  RegisterClass(ctl);

  TClassInfo& form = TForm::StaticClassInfo();
  form.Str("Caption", &TControl::Caption, &TControl::SetCaption);
  form.Int("ClientWidth", &TForm::ClientWidth, &TForm::SetClientWidth, 0);
  form.Int("ClientHeight", &TForm::ClientHeight, &TForm::SetClientHeight, 0);
  form.Enum("Position",
            {"poDesigned", "poDefault", "poDefaultPosOnly", "poDefaultSizeOnly", "poScreenCenter",
             "poDesktopCenter", "poMainFormCenter", "poOwnerFormCenter"},
            &TForm::Position, &TForm::SetPosition, std::optional<TForm::TPosition>(TForm::poDesigned));
  form.Bool("Scaled", &TForm::Scaled, &TForm::SetScaled, true);
  form.Bool("OldCreateOrder", &TForm::OldCreateOrder, &TForm::SetOldCreateOrder, std::nullopt);
  form.Int("PixelsPerInch", &TForm::PixelsPerInch, &TForm::SetPixelsPerInch, std::nullopt);
  form.Int("TextHeight", &TForm::TextHeight, &TForm::SetTextHeight, std::nullopt);
  RegisterClass(form);
}

// Tries stem1, stem2 and so on, returning the first that neither matches the owner's own name nor
// an owned component; with Button1 taken, "Button" gives Button2.
std::string UniqueComponentName(const TComponent& owner, std::string_view stem) {
  for (int n = 1;; ++n) {
    std::string name = std::string(stem) + std::to_string(n);
    if (!SameText(name, owner.Name()) && !owner.FindComponent(name)) return name;
  }
}
