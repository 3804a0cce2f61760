#pragma once
// Components: named, owned, notified when others go away.

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <brevia/component/persistent.h>
#include <brevia/sysutils/errors.h>

enum TOperation : uint8_t { opInsert, opRemove };

// Component state flags.
enum TComponentStateFlag : uint32_t {
  csLoading = 1u << 0,
  csReading = 1u << 1,
  csDesigning = 1u << 2,
  csDestroying = 1u << 3,
};
using TComponentState = uint32_t;

class EComponentError : public Exception {
 public:
  using Exception::Exception;
};

bool IsValidIdent(std::string_view name);

class TComponent : public TPersistent {
  BV_DECLARE_CLASS(TComponent)
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  const std::string& Name() const { return fName; }
  // Raises EComponentError for a bad identifier or a name taken in the owner.
  virtual void SetName(const std::string& name);
  TComponent* Owner() const { return fOwner; }
  int ComponentCount() const { return static_cast<int>(fComponents.size()); }
  TComponent* Components(int i) const { return fComponents.at(static_cast<size_t>(i)); }
  const std::vector<TComponent*>& ComponentList() const { return fComponents; }
  TComponent* FindComponent(std::string_view name) const;
  int ComponentIndex() const;

  int64_t Tag() const { return fTag; }
  void SetTag(int64_t v) { fTag = v; }
  // Design position of a non-visual component (kept only to write it back).
  int DesignLeft() const { return fDesignLeft; }
  void SetDesignLeft(int v) { fDesignLeft = v; }
  int DesignTop() const { return fDesignTop; }
  void SetDesignTop(int v) { fDesignTop = v; }

  TComponentState ComponentState() const { return fState; }
  bool HasState(TComponentStateFlag f) const { return (fState & f) != 0; }
  void SetState(TComponentStateFlag f, bool on);
  void SetDesigning(bool on);

  void InsertComponent(TComponent* c);
  void RemoveComponent(TComponent* c);
  // Frees every owned component, last created first.
  void DestroyComponents();

  // Asks `c` to be told (Notification opRemove) when this component is destroyed.
  void FreeNotification(TComponent* c);
  void RemoveFreeNotification(TComponent* c);

  // Handler names of the events read from a form, kept so a writer can write them back.
  const std::map<std::string, std::string>& EventHandlerNames() const { return fEventNames; }
  void SetEventHandlerName(const std::string& event, const std::string& handler);

  // A root form answers the handlers its event properties may name.
  virtual const std::any* FindMethod(std::string_view name) const;

  // Called by the form reader for every component once the whole form is read.
  virtual void Loaded();
  // Told about components inserted into or removed from the owner, and about
  // components this one asked free notification of.
  virtual void Notification(TComponent* component, TOperation operation);

 protected:
  // Called first thing in the destructor chain by derived classes that need
  // notifications to go out while they are still whole.
  void Destroying();

 private:
  void NotifyOwnerTree(TComponent* c, TOperation op);

  std::string fName;
  TComponent* fOwner = nullptr;
  std::vector<TComponent*> fComponents;  // owned, in creation order
  std::vector<TComponent*> fFreeNotifies;
  std::map<std::string, std::string> fEventNames;
  int64_t fTag = 0;
  int fDesignLeft = 0;
  int fDesignTop = 0;
  TComponentState fState = 0;
};

// Root component that offers named handlers to the event properties of a form.
class TMethodTable {
 public:
  template <class Fn>
  void Add(const std::string& name, Fn fn) {
    fMethods.emplace_back(name, std::any(std::move(fn)));
  }
  const std::any* Find(std::string_view name) const;

 private:
  std::vector<std::pair<std::string, std::any>> fMethods;
};

void RegisterComponentClasses();

// Names a component made at design time: `stem` and the smallest positive
// number that neither the owner nor any component it owns is named yet
// ("ChildBand1").
std::string UniqueComponentName(const TComponent& owner, std::string_view stem);
