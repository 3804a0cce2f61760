#pragma once
// The form text format: parsing into a tree of objects and values, and the
// reader and writer that turn that tree into components and back.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <brevia/classes/stream.h>
#include <brevia/component/component.h>

struct TFormProp;

struct TFormValue {
  enum TKind : uint8_t { vInteger, vFloat, vString, vIdent, vSet, vList, vCollection, vBinary };
  TKind Kind = vInteger;
  int Line = 0;
  int64_t Int = 0;
  long double Float = 0;
  std::string Str;                              // vString (UTF-8), vIdent
  std::vector<std::string> Set;                 // vSet
  std::vector<TFormValue> List;                 // vList
  std::vector<std::vector<TFormProp>> Items;    // vCollection
  std::vector<uint8_t> Binary;                  // vBinary
};

struct TFormProp {
  std::string Name;  // may be dotted: Page.Values
  TFormValue Value;
  int Line = 0;
};

struct TFormObject {
  std::string Name;
  std::string ClassName;
  bool Inherited = false;
  int Line = 0;
  std::vector<TFormProp> Props;
  std::vector<TFormObject> Children;
};

// Parses form text; raises EReadError "FILE(LINE): message".
TFormObject ParseFormText(std::string_view text, const std::string& fileName);

// Reads a form into components. With `root` given the file's top object
// fills it; otherwise the root is made from its class (a plain TForm when the
// root's class is not registered) and owned by `owner`. On any error every
// component made so far is freed and EReadError names file, line and word.
class TFormReader {
 public:
  explicit TFormReader(std::string fileName) : fFileName(std::move(fileName)) {}
  TComponent* Read(const TFormObject& form, TComponent* root = nullptr, TComponent* owner = nullptr);
  // A form whose components answer the references the text's own do not
  // (objects pasted into it name its datasets).
  void SetReferenceFallback(TComponent* form) { fFallback = form; }
  // Applies one property (a dotted path) to a component of the loaded form `root`.
  void Apply(TComponent& root, TComponent& component, const TFormProp& prop);
  // Handlers the form did not have (a warning, not an error).
  const std::vector<std::string>& Warnings() const { return fWarnings; }

 private:
  // A reference or handler name, resolved once the whole form is read.
  struct TFixup {
    TPersistent* Target;
    const TPropInfo* Info;
    std::string Name;
    TComponent* Owner;
    int Line;
  };
  void ReadObject(const TFormObject& obj, TComponent* comp);
  void ApplyProp(TPersistent& target, const TFormProp& prop, TComponent* comp);
  void ApplyValue(TPersistent& target, const TPropInfo& info, const TFormValue& v, TComponent* comp, int line);
  void ResolveFixups(TComponent* root);
  [[noreturn]] void Fail(int line, const std::string& message) const;

  std::string fFileName;
  TComponent* fRoot = nullptr;
  std::vector<TComponent*> fCreated;
  std::vector<TFixup> fFixups;
  TComponent* fFallback = nullptr;
  std::vector<std::string> fWarnings;
};

TComponent* ReadComponentFile(const std::string& path, TComponent* root = nullptr, TComponent* owner = nullptr,
                              std::vector<std::string>* warnings = nullptr);
TComponent* ReadComponentText(std::string_view text, const std::string& fileName, TComponent* root = nullptr,
                              TComponent* owner = nullptr, std::vector<std::string>* warnings = nullptr);

// Sets one published property of a component of `root` from text, as a
// command line gives it: "Query1.DatabaseName" to "/data/shop.db",
// "Brevia1.Page.Orientation" to "poLandscape". A string property takes the
// text as it stands (or a quoted form string); any other takes form syntax
// (12, 1.5, True, clRed, [a, b], a component's name). EReadError names the
// component, the property and what is wrong, and the property keeps its value.
void SetPropertyText(TComponent& root, std::string_view path, std::string_view value);

// One published property's value as text, the way SetPropertyText takes it
// back: a string as it stands, anything else in form syntax; "(TFont)" for
// a nested object, "(3 items)" for a collection.
std::string PropertyText(const TPersistent& obj, const TPropInfo& info);

// Writes a component and everything it owns as form text.
std::string WriteComponentText(const TComponent& root);
void WriteComponentFile(const TComponent& root, const std::string& path);

// Float text as forms carry it: 18 significant digits, always with a point or exponent.
std::string FormFloatText(long double v);
// A string literal: printable ASCII quoted, everything else as #nnnn codes.
std::string FormStringLiteral(std::string_view utf8);
