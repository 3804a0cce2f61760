// classes: the template format's reference, from the property registry itself.
#include <algorithm>
#include <iostream>
#include <memory>
#include <set>

#include <brevia/controls/controls.h>
#include <brevia/component/component.h>
#include <brevia/streaming/formtext.h>
#include "commands.h"

namespace {

// Gives the type word for the Type column. An integer that has an identifier table is shown as
// "integer or name", since such a value may also be written as a name. A component reference names
// its class when the property records one.
std::string KindText(const TPropInfo& p) {
  switch (p.Kind) {
    case TPropKind::Integer: return p.Idents ? "integer or name" : "integer";
    case TPropKind::Boolean: return "boolean";
    case TPropKind::Float: return "number";
    case TPropKind::String: return "string";
    case TPropKind::Enum: return "enumeration";
    case TPropKind::Set: return "set";
    case TPropKind::Object: return "object";
    case TPropKind::Collection: return "collection";
    case TPropKind::Component: return p.CompClass ? "reference to " + p.CompClass->Name() : "reference";
    case TPropKind::Event: return "event";
  }
  // Reached only for a Kind value outside the cases listed above.
  return "";
}

// Checks run in order and the first match wins, so booleans, enumerations and sets get names
// before the generic ordinal branch below. For example, a set default of 5 with Names {a, b, c}
// has bits 0 and 2 set, which gives "[a, c]".
std::string DefaultText(const TPropInfo& p) {
  if (p.Kind == TPropKind::Boolean && p.OrdDefault) return *p.OrdDefault ? "True" : "False";
  // An enumeration ordinal that is negative or past the end of Names falls through to the ordinal
  // branch and is printed as a number.
  if (p.Kind == TPropKind::Enum && p.OrdDefault && *p.OrdDefault >= 0 &&
      static_cast<size_t>(*p.OrdDefault) < p.Names.size())
    return p.Names[static_cast<size_t>(*p.OrdDefault)];
  // A set default with no matching bits still prints as "[]".
  if (p.Kind == TPropKind::Set && p.OrdDefault) {
    std::string s;
    for (size_t i = 0; i < p.Names.size(); ++i)
      if (*p.OrdDefault & (int64_t(1) << i)) s += (s.empty() ? "" : ", ") + p.Names[i];
    return "[" + s + "]";
  }
  if (p.OrdDefault) {
    // Prints the identifier when the table has one for the value, and otherwise the plain number.
    if (p.Idents)
      if (auto name = IntToIdent(*p.Idents, *p.OrdDefault)) return *name;
    return std::to_string(*p.OrdDefault);
  }
  // A property with no ordinal, float or string default gets an empty Default cell.
  if (p.FloatDefault) return FormFloatText(*p.FloatDefault);
  if (p.StrDefault) return FormStringLiteral(*p.StrDefault);
  return "";
}

// Joins the names with ", "; the cell is empty for kinds that have no names.
std::string ValuesText(const TPropInfo& p) {
  std::string s;
  for (const std::string& n : p.Names) s += (s.empty() ? "" : ", ") + n;
  return s;
}

// Rows for the properties of `info`; an object property's parts follow it as
// Outer.Inner, a collection's item properties as Items[].Inner.
void Rows(const TClassInfo& info, TPersistent* instance, const std::string& prefix, std::string& out, int depth) {
  // Nesting stops at depth 3, and it also stops when there is no instance to read, so classes that
  // cannot be created list only their own properties.
  for (const TPropInfo* p : info.AllProps()) {
    out += "| `" + prefix + p->Name + "` | " + KindText(*p) + " | " + DefaultText(*p) + " | " + ValuesText(*p) +
           " |\n";
    if (p->Kind == TPropKind::Object && instance && depth < 3)
      if (TPersistent* inner = p->GetObject(*instance))
        Rows(inner->ClassInfo(), inner, prefix + p->Name + ".", out, depth + 1);
    if (p->Kind == TPropKind::Collection && instance && depth < 3)
      if (auto* coll = dynamic_cast<TCollection*>(p->GetObject(*instance))) {
        // An item of the throwaway instance shows what each item holds.
        TCollectionItem* item = coll->Add();
        Rows(item->ClassInfo(), item, prefix + p->Name + "[].", out, depth + 1);
        coll->Delete(coll->Count() - 1);
      }
  }
}

}  // namespace

// Registration runs first so the registry is filled. Sorting by name keeps the page in a stable
// order whatever the registration order.
std::string ClassReference() {
  RegisterBreviaClasses();
  std::vector<const TClassInfo*> classes = TClassRegistry::Instance().Classes();
  std::sort(classes.begin(), classes.end(),
            [](const TClassInfo* a, const TClassInfo* b) { return a->Name() < b->Name(); });
  std::string out =
      "# Template classes\n\n"
      "Every class a template may hold, with its published properties: how a value is written\n"
      "(`brevia classes` writes this page from the property registry). Lengths are in the report's\n"
      "`Units`; a default is what a property holds when the template leaves it out.\n";
  for (const TClassInfo* c : classes) {
    out += "\n## " + c->Name() + "\n\n";
    if (c->Parent()) out += "Derives from " + c->Parent()->Name() + ".\n\n";
    // A throwaway instance shows what the object properties hold.
    std::unique_ptr<TComponent> instance(c->CanCreate() ? c->Create(nullptr) : nullptr);
    std::string rows;
    Rows(*c, instance.get(), "", rows, 0);
    // A class whose property list is empty gets a sentence instead of an empty table.
    if (rows.empty()) {
      out += "No published properties.\n";
      continue;
    }
    out += "| Property | Type | Default | Values |\n|---|---|---|---|\n" + rows;
  }
  return out;
}

int CmdClasses(const TArgs& args) {
  // The command takes no arguments, so any argument gets the usage text.
  if (!args.empty()) return Usage("classes");
  std::cout << ClassReference();
  return 0;
}
