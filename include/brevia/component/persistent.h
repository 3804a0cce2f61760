#pragma once
// Persistent objects, class information and the published-property registry
// that form streaming reads and writes through.

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

class TPersistent;
class TComponent;
class TClassInfo;
class TReader;
class TWriter;
class TCollection;
class TObject;

// The event every component fires with nothing to say but who it is.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// Root of every object that can sit in a list with other objects.
class TObject {
 public:
  virtual ~TObject() = default;
};

// Case-insensitive comparison of identifiers (ASCII, as the form format's names are).
bool SameText(std::string_view a, std::string_view b);

enum class TPropKind : uint8_t {
  Integer,     // 64-bit ordinal; may carry identifier names (colours, charsets)
  Boolean,
  Float,       // kept as long double
  String,
  Enum,        // ordinal written by name
  Set,         // bit mask written as [a, b]
  Object,      // nested persistent, addressed as Outer.Inner
  Collection,  // < item ... end >
  Component,   // reference by name, resolved after the whole form is read
  Event,       // handler of the root form, by name
};

// Names for integer values that are written as identifiers (clBlack, ANSI_CHARSET).
using TIdentMap = std::vector<std::pair<std::string, int64_t>>;
std::optional<int64_t> IdentToInt(const TIdentMap& map, std::string_view ident);
std::optional<std::string> IntToIdent(const TIdentMap& map, int64_t value);

struct TPropInfo {
  std::string Name;
  TPropKind Kind = TPropKind::Integer;

  std::function<int64_t(const TPersistent&)> GetOrd;  // Integer, Boolean, Enum, Set
  std::function<void(TPersistent&, int64_t)> SetOrd;
  std::function<long double(const TPersistent&)> GetFloat;
  std::function<void(TPersistent&, long double)> SetFloat;
  std::function<std::string(const TPersistent&)> GetStr;
  std::function<void(TPersistent&, const std::string&)> SetStr;
  std::function<TPersistent*(TPersistent&)> GetObject;  // Object, Collection
  std::function<TComponent*(const TPersistent&)> GetComp;
  std::function<void(TPersistent&, TComponent*)> SetComp;
  const TClassInfo* CompClass = nullptr;  // a reference must be of this class
  // Event: binds the handler; false when the handler has the wrong signature.
  std::function<bool(TPersistent&, const std::any&)> SetEvent;

  std::vector<std::string> Names;       // Enum values, Set elements
  const TIdentMap* Idents = nullptr;    // Integer written as identifier when named
  std::optional<int64_t> OrdDefault;    // not written when equal
  std::optional<long double> FloatDefault;
  std::optional<std::string> StrDefault;
  std::function<bool(const TPersistent&)> Stored;  // written only when true
};

// Everything streaming needs to know about a class: its name, its base,
// its published properties and, for components, how to make one.
class TClassInfo {
 public:
  TClassInfo(std::string name, const TClassInfo* parent) : fName(std::move(name)), fParent(parent) {}
  TClassInfo(const TClassInfo&) = delete;
  TClassInfo& operator=(const TClassInfo&) = delete;

  const std::string& Name() const { return fName; }
  const TClassInfo* Parent() const { return fParent; }
  bool InheritsFrom(const TClassInfo* other) const;
  // Own properties first, then the base's: a class may republish a name.
  const TPropInfo* FindProp(std::string_view name) const;
  // Every property, base class first, without the ones a derived class hides.
  std::vector<const TPropInfo*> AllProps() const;
  const std::vector<TPropInfo>& OwnProps() const { return fProps; }

  using TFactory = std::function<TComponent*(TComponent* owner)>;
  void SetFactory(TFactory f) { fFactory = std::move(f); }
  TComponent* Create(TComponent* owner) const { return fFactory ? fFactory(owner) : nullptr; }
  bool CanCreate() const { return static_cast<bool>(fFactory); }

  TPropInfo& Add(TPropInfo info);

  // Typed helpers over member functions: a getter named as the property and a setter.
  template <class C, class D, class V, class S>
  TPropInfo& Int(const std::string& name, V (C::*get)() const, void (D::*set)(S), std::optional<int64_t> def = 0,
                 const TIdentMap* idents = nullptr) {
    TPropInfo p;
    p.Name = name;
    p.Kind = TPropKind::Integer;
    p.GetOrd = [get](const TPersistent& o) { return static_cast<int64_t>((dynamic_cast<const C&>(o).*get)()); };
    p.SetOrd = [set](TPersistent& o, int64_t v) { (dynamic_cast<D&>(o).*set)(static_cast<std::decay_t<S>>(v)); };
    p.OrdDefault = def;
    p.Idents = idents;
    return Add(std::move(p));
  }
  template <class C, class D>
  TPropInfo& Bool(const std::string& name, bool (C::*get)() const, void (D::*set)(bool),
                  std::optional<bool> def = false) {
    TPropInfo p;
    p.Name = name;
    p.Kind = TPropKind::Boolean;
    p.GetOrd = [get](const TPersistent& o) { return int64_t((dynamic_cast<const C&>(o).*get)()); };
    p.SetOrd = [set](TPersistent& o, int64_t v) { (dynamic_cast<D&>(o).*set)(v != 0); };
    if (def) p.OrdDefault = *def ? 1 : 0;
    return Add(std::move(p));
  }
  template <class C, class D, class V, class S>
  TPropInfo& Float(const std::string& name, V (C::*get)() const, void (D::*set)(S),
                   std::optional<long double> def = std::nullopt) {
    TPropInfo p;
    p.Name = name;
    p.Kind = TPropKind::Float;
    p.GetFloat = [get](const TPersistent& o) { return static_cast<long double>((dynamic_cast<const C&>(o).*get)()); };
    p.SetFloat = [set](TPersistent& o, long double v) { (dynamic_cast<D&>(o).*set)(static_cast<std::decay_t<S>>(v)); };
    p.FloatDefault = def;
    return Add(std::move(p));
  }
  template <class C, class D, class V, class S>
  TPropInfo& Str(const std::string& name, V (C::*get)() const, void (D::*set)(S),
                 std::optional<std::string> def = std::string()) {
    TPropInfo p;
    p.Name = name;
    p.Kind = TPropKind::String;
    p.GetStr = [get](const TPersistent& o) { return std::string((dynamic_cast<const C&>(o).*get)()); };
    p.SetStr = [set](TPersistent& o, const std::string& v) { (dynamic_cast<D&>(o).*set)(v); };
    p.StrDefault = std::move(def);
    return Add(std::move(p));
  }
  // Enumerations are stored by the position of their name in `names`.
  template <class C, class D, class E, class F>
  TPropInfo& Enum(const std::string& name, std::vector<std::string> names, E (C::*get)() const, void (D::*set)(F),
                  std::optional<E> def = std::nullopt) {
    TPropInfo p;
    p.Name = name;
    p.Kind = TPropKind::Enum;
    p.Names = std::move(names);
    p.GetOrd = [get](const TPersistent& o) { return static_cast<int64_t>((dynamic_cast<const C&>(o).*get)()); };
    p.SetOrd = [set](TPersistent& o, int64_t v) { (dynamic_cast<D&>(o).*set)(static_cast<E>(v)); };
    if (def) p.OrdDefault = static_cast<int64_t>(*def);
    return Add(std::move(p));
  }
  // Sets are bit masks: element i of `names` is bit i.
  template <class C, class D, class V, class S>
  TPropInfo& Set(const std::string& name, std::vector<std::string> names, V (C::*get)() const, void (D::*set)(S),
                 std::optional<int64_t> def = 0) {
    TPropInfo p;
    p.Name = name;
    p.Kind = TPropKind::Set;
    p.Names = std::move(names);
    p.GetOrd = [get](const TPersistent& o) { return static_cast<int64_t>((dynamic_cast<const C&>(o).*get)()); };
    p.SetOrd = [set](TPersistent& o, int64_t v) { (dynamic_cast<D&>(o).*set)(static_cast<std::decay_t<S>>(v)); };
    p.OrdDefault = def;
    return Add(std::move(p));
  }
  template <class C, class T>
  TPropInfo& Object(const std::string& name, T* (C::*get)() const) {
    TPropInfo p;
    p.Name = name;
    p.Kind = std::is_base_of_v<TCollection, T> ? TPropKind::Collection : TPropKind::Object;
    p.GetObject = [get](TPersistent& o) -> TPersistent* { return (dynamic_cast<C&>(o).*get)(); };
    return Add(std::move(p));
  }
  template <class C, class D, class T, class U>
  TPropInfo& Ref(const std::string& name, T* (C::*get)() const, void (D::*set)(U*)) {
    TPropInfo p;
    p.Name = name;
    p.Kind = TPropKind::Component;
    p.CompClass = &T::StaticClassInfo();
    p.GetComp = [get](const TPersistent& o) -> TComponent* { return (dynamic_cast<const C&>(o).*get)(); };
    p.SetComp = [set](TPersistent& o, TComponent* c) { (dynamic_cast<D&>(o).*set)(dynamic_cast<U*>(c)); };
    return Add(std::move(p));
  }
  // An event is a std::function member set through a setter; the form names its handler.
  template <class C, class Fn>
  TPropInfo& Event(const std::string& name, void (C::*set)(Fn)) {
    using F = std::decay_t<Fn>;
    TPropInfo p;
    p.Name = name;
    p.Kind = TPropKind::Event;
    p.SetEvent = [set](TPersistent& o, const std::any& h) {
      const F* f = std::any_cast<F>(&h);
      if (!f) return false;
      (dynamic_cast<C&>(o).*set)(*f);
      return true;
    };
    return Add(std::move(p));
  }

 private:
  std::string fName;
  const TClassInfo* fParent;
  std::vector<TPropInfo> fProps;
  TFactory fFactory;
};

// Process-wide name -> class table used to make components from a form file.
class TClassRegistry {
 public:
  static TClassRegistry& Instance();
  void Register(const TClassInfo& info);
  const TClassInfo* Find(std::string_view name) const;
  // In the order they were first registered.
  const std::vector<const TClassInfo*>& Classes() const { return fClasses; }

 private:
  std::vector<const TClassInfo*> fClasses;
};
void RegisterClass(const TClassInfo& info);
const TClassInfo* FindClass(std::string_view name);

// Declares the class-information accessors of a persistent class.
#define BV_DECLARE_CLASS(Class)                 \
 public:                                        \
  static TClassInfo& StaticClassInfo();         \
  const TClassInfo& ClassInfo() const override; \
                                                \
 private:

// Defines them; Parent is the base class (or TPersistent). A component class
// also gets a factory so the form reader can make it by name.
#define BV_IMPLEMENT_CLASS(Class, Parent)                                       \
  TClassInfo& Class::StaticClassInfo() {                                        \
    static TClassInfo info(#Class, &Parent::StaticClassInfo());                 \
    return info;                                                                \
  }                                                                             \
  const TClassInfo& Class::ClassInfo() const { return Class::StaticClassInfo(); }

#define BV_IMPLEMENT_COMPONENT(Class, Parent)                                                 \
  TClassInfo& Class::StaticClassInfo() {                                                      \
    static TClassInfo& info = [] () -> TClassInfo& {                                          \
      static TClassInfo i(#Class, &Parent::StaticClassInfo());                                \
      i.SetFactory([](TComponent* owner) -> TComponent* { return new Class(owner); });        \
      return i;                                                                               \
    }();                                                                                      \
    return info;                                                                              \
  }                                                                                           \
  const TClassInfo& Class::ClassInfo() const { return Class::StaticClassInfo(); }

// Collects the properties a class defines beyond its published ones ("Values", "DATA").
class TFiler {
 public:
  virtual ~TFiler() = default;
  virtual void DefineProperty(const std::string& name, const std::function<void(TReader&)>& read,
                              const std::function<void(TWriter&)>& write, bool hasData) = 0;
};

// The value side of the form reader, as defined properties see it.
class TReader {
 public:
  virtual ~TReader() = default;
  virtual void ReadListBegin() = 0;
  virtual void ReadListEnd() = 0;
  virtual bool EndOfList() = 0;
  virtual int64_t ReadInteger() = 0;
  virtual long double ReadFloat() = 0;  // an integer reads as a float too
  virtual std::string ReadString() = 0;
  virtual std::string ReadIdent() = 0;
  virtual bool ReadBoolean() = 0;
  // Binary data, written { hex } in form text.
  virtual std::vector<uint8_t> ReadBinary() = 0;
};

class TWriter {
 public:
  virtual ~TWriter() = default;
  virtual void WriteListBegin() = 0;
  virtual void WriteListEnd() = 0;
  virtual void WriteInteger(int64_t v) = 0;
  virtual void WriteFloat(long double v) = 0;
  virtual void WriteString(const std::string& v) = 0;
  virtual void WriteIdent(const std::string& v) = 0;
  virtual void WriteBoolean(bool v) = 0;
  virtual void WriteBinary(const std::vector<uint8_t>& v) = 0;
};

class TPersistent : public TObject {
 public:
  static TClassInfo& StaticClassInfo();
  virtual const TClassInfo& ClassInfo() const;
  const std::string& ClassName() const { return ClassInfo().Name(); }
  // Adds defined properties to the filer; the base adds none.
  virtual void DefineProperties(TFiler& filer) {}
  // Copies the published state of another object of a compatible class.
  virtual void Assign(const TPersistent& source);
};

// An owned list of persistent items, streamed as < item ... end >.
class TCollectionItem : public TPersistent {
  BV_DECLARE_CLASS(TCollectionItem)
 public:
  explicit TCollectionItem(TCollection* collection) : fCollection(collection) {}
  TCollection* Collection() const { return fCollection; }
  int Index() const;

 private:
  TCollection* fCollection;
};

class TCollection : public TPersistent {
  BV_DECLARE_CLASS(TCollection)
 public:
  using TItemFactory = std::function<std::unique_ptr<TCollectionItem>(TCollection*)>;
  explicit TCollection(TItemFactory factory) : fFactory(std::move(factory)) {}
  int Count() const { return static_cast<int>(fItems.size()); }
  TCollectionItem* Item(int i) const { return fItems.at(static_cast<size_t>(i)).get(); }
  TCollectionItem* Add();
  void Delete(int i);
  virtual void Clear();
  int IndexOf(const TCollectionItem* item) const;

 private:
  TItemFactory fFactory;
  std::vector<std::unique_ptr<TCollectionItem>> fItems;
};
