#pragma once
// String lists: ordered strings, each with an optional object, streamed as
// the defined property "Strings".

#include <string>
#include <string_view>
#include <vector>

#include <brevia/component/persistent.h>
#include <brevia/sysutils/errors.h>

class EStringListError : public Exception {
 public:
  using Exception::Exception;
};

class TStrings : public TPersistent {
  BV_DECLARE_CLASS(TStrings)
 public:
  ~TStrings() override = default;

  int Count() const { return static_cast<int>(fItems.size()); }
  const std::string& Strings(int i) const;
  void SetStrings(int i, const std::string& s);
  const std::string& operator[](int i) const { return Strings(i); }
  TObject* Objects(int i) const;
  void SetObjects(int i, TObject* o);

  virtual int Add(const std::string& s) { return AddObject(s, nullptr); }
  virtual int AddObject(const std::string& s, TObject* o);
  virtual void Insert(int i, const std::string& s);
  virtual void Delete(int i);
  virtual void Clear();
  void AddStrings(const TStrings& other);

  // Case-insensitive, as names in templates are.
  int IndexOf(std::string_view s) const;
  int IndexOfObject(const TObject* o) const;

  // Lines joined with "\n"; SetText splits at CR, LF or CR LF.
  std::string Text() const;
  void SetText(std::string_view text);
  // name=value pairs
  std::string Values(std::string_view name) const;
  std::string Names(int i) const;

  bool Sorted() const { return fSorted; }
  void SetSorted(bool v);
  // Whether Clear and Delete free the objects.
  bool OwnsObjects() const { return fOwnsObjects; }
  void SetOwnsObjects(bool v) { fOwnsObjects = v; }

  void Assign(const TPersistent& source) override;
  void DefineProperties(TFiler& filer) override;
  bool Equals(const TStrings& other) const;

  // Told after every change.
  std::function<void(TStrings*)> OnChange;

 protected:
  void Changed();
  struct TItem {
    std::string Str;
    TObject* Obj = nullptr;
  };
  std::vector<TItem> fItems;

 private:
  bool fSorted = false;
  bool fOwnsObjects = false;
};

class TStringList : public TStrings {
  BV_DECLARE_CLASS(TStringList)
 public:
  TStringList() = default;
  ~TStringList() override;
  TStringList(const TStringList&) = delete;
  TStringList& operator=(const TStringList&) = delete;
};
