/*
 * Keeps run-time class metadata and copies published properties between objects. Each class info
 * holds its own properties and a parent pointer, so property lookups walk from the most derived
 * class up to the root. A process-wide registry maps class names to class infos, and every name
 * comparison ignores case. Assign uses these lookups to copy each property by name and kind.
 * Collections own their items and create each one through a factory.
 */
#include <brevia/component/persistent.h>

#include <algorithm>
#include <cctype>

// Compares byte by byte through std::tolower, so the lengths must match first: "Abc" equals "aBC",
// but "ab" never equals "abc".
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Linear search where the first case-insensitive match wins, so of two entries differing only in
// case the earlier one is returned.
std::optional<int64_t> IdentToInt(const TIdentMap& map, std::string_view ident) {
  for (const auto& [name, value] : map)
    if (SameText(name, ident)) return value;
  return std::nullopt;
}

// When several names share a value, the first one listed is returned.
std::optional<std::string> IntToIdent(const TIdentMap& map, int64_t value) {
  for (const auto& [name, v] : map)
    if (v == value) return name;
  return std::nullopt;
}

// The walk starts at this class, so a class counts as inheriting from itself; a null other ends
// the walk and gives false.
bool TClassInfo::InheritsFrom(const TClassInfo* other) const {
  for (const TClassInfo* c = this; c; c = c->fParent)
    if (c == other) return true;
  return false;
}

// Searching from the most derived class upward lets a derived property of the same name hide the
// base one.
const TPropInfo* TClassInfo::FindProp(std::string_view name) const {
  for (const TClassInfo* c = this; c; c = c->fParent)
    for (const TPropInfo& p : c->fProps)
      if (SameText(p.Name, name)) return &p;
  return nullptr;
}

std::vector<const TPropInfo*> TClassInfo::AllProps() const {
  std::vector<const TClassInfo*> chain;
  for (const TClassInfo* c = this; c; c = c->fParent) chain.push_back(c);
  std::vector<const TPropInfo*> out;
  // Root first, so inherited properties come before the class's own; FindProp resolves each name
  // to its most derived entry, and every other entry is skipped.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    for (const TPropInfo& p : (*it)->fProps) {
      // A property republished lower down replaces the base's entry in place.
      if (FindProp(p.Name) != &p) continue;
      out.push_back(&p);
    }
  return out;
}

// A property whose name is already present is overwritten in its existing position, so the order
// of AllProps stays stable.
TPropInfo& TClassInfo::Add(TPropInfo info) {
  for (TPropInfo& p : fProps)
    if (SameText(p.Name, info.Name)) return p = std::move(info);
  fProps.push_back(std::move(info));
  return fProps.back();
}

TClassRegistry& TClassRegistry::Instance() {
  static TClassRegistry registry;
  return registry;
}

// A second class of the same name takes over the first one's slot. Only the address is kept, so
// info must outlive the registry's use of it.
void TClassRegistry::Register(const TClassInfo& info) {
  for (const TClassInfo*& c : fClasses)
    if (SameText(c->Name(), info.Name())) {
      c = &info;
      return;
    }
  fClasses.push_back(&info);
}

const TClassInfo* TClassRegistry::Find(std::string_view name) const {
  for (const TClassInfo* c : fClasses)
    if (SameText(c->Name(), name)) return c;
  return nullptr;
}

void RegisterClass(const TClassInfo& info) { TClassRegistry::Instance().Register(info); }
const TClassInfo* FindClass(std::string_view name) { return TClassRegistry::Instance().Find(name); }

TClassInfo& TPersistent::StaticClassInfo() {
  static TClassInfo info("TPersistent", nullptr);
  return info;
}
const TClassInfo& TPersistent::ClassInfo() const { return StaticClassInfo(); }

void TPersistent::Assign(const TPersistent& source) {
  // Assigning an object to itself does nothing.
  if (&source == this) return;
  // Published values copy over when both sides share the property; nested
  // objects assign recursively. Derived classes with private state override.
  for (const TPropInfo* p : ClassInfo().AllProps()) {
    const TPropInfo* sp = source.ClassInfo().FindProp(p->Name);
    // The source may be of another class; a property it lacks, or has with another kind, is
    // skipped.
    if (!sp || sp->Kind != p->Kind) continue;
    switch (p->Kind) {
      case TPropKind::Integer:
      case TPropKind::Boolean:
      case TPropKind::Enum:
      case TPropKind::Set:
        p->SetOrd(*this, sp->GetOrd(source));
        break;
      case TPropKind::Float:
        p->SetFloat(*this, sp->GetFloat(source));
        break;
      case TPropKind::String:
        p->SetStr(*this, sp->GetStr(source));
        break;
      case TPropKind::Object:
      case TPropKind::Collection: {
        // Nested objects are not replaced: the source's contents are assigned into the object
        // already held, and nothing happens when either side has none.
        TPersistent* dst = p->GetObject(*this);
        TPersistent* src = sp->GetObject(const_cast<TPersistent&>(source));
        if (dst && src) dst->Assign(*src);
        break;
      }
      case TPropKind::Component:
        p->SetComp(*this, sp->GetComp(source));
        break;
      // Event handlers are never copied.
      case TPropKind::Event:
        break;
    }
  }
}

BV_IMPLEMENT_CLASS(TCollectionItem, TPersistent)
BV_IMPLEMENT_CLASS(TCollection, TPersistent)

int TCollectionItem::Index() const { return fCollection ? fCollection->IndexOf(this) : -1; }

TCollectionItem* TCollection::Add() {
  fItems.push_back(fFactory(this));
  return fItems.back().get();
}

// Destroys the item, and every later item's index drops by one.
void TCollection::Delete(int i) { fItems.erase(fItems.begin() + i); }

void TCollection::Clear() { fItems.clear(); }

// Matches by pointer identity, so Index costs a scan of the collection.
int TCollection::IndexOf(const TCollectionItem* item) const {
  for (size_t i = 0; i < fItems.size(); ++i)
    if (fItems[i].get() == item) return static_cast<int>(i);
  return -1;
}
