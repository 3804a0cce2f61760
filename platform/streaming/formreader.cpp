// Turns a parsed form into components.
#include <algorithm>
#include <fstream>
#include <sstream>

#include <brevia/component/control.h>
#include <brevia/streaming/formtext.h>
#include "platform/sysutils/scopeexit.h"

namespace {

// A defined property found by name while asking an object to define its own.
class TFindDefined : public TFiler {
 public:
  // Used as a filer with DefineProperties. The first defined property whose name matches the one
  // sought is kept, and its write callback is ignored.
  explicit TFindDefined(std::string_view name) : fName(name) {}
  void DefineProperty(const std::string& name, const std::function<void(TReader&)>& read,
                      const std::function<void(TWriter&)>&, bool) override {
    if (!fRead && SameText(name, fName)) fRead = read;
  }
  std::function<void(TReader&)> fRead;

 private:
  std::string_view fName;
};

// Reads one value tree on behalf of a defined property.
class TValueReader : public TReader {
 public:
  // Feeds one parsed value to a defined property's read callback. A top-level value can be taken
  // once. Each ReadListBegin pushes a list with a cursor, and the calls must mirror the value's
  // shape. For a value "(1 2)", ReadListBegin, ReadInteger, ReadInteger and ReadListEnd succeed,
  // while a third ReadInteger fails with "list too short".
  TValueReader(const TFormValue& v, std::function<void(int, const std::string&)> fail)
      : fFail(std::move(fail)), fTop(&v) {}

  void ReadListBegin() override {
    const TFormValue& v = Take();
    if (v.Kind != TFormValue::vList) fFail(v.Line, "Invalid property value: list expected");
    fStack.push_back({&v, 0});
  }
  // Fails unless every element of the innermost list has been read.
  void ReadListEnd() override {
    if (fStack.empty() || fStack.back().Index != fStack.back().List->List.size())
      fFail(fStack.empty() ? fTop->Line : fStack.back().List->Line, "Invalid property value: list too long");
    fStack.pop_back();
  }
  // At top level, outside any list, this always reports false.
  bool EndOfList() override { return !fStack.empty() && fStack.back().Index >= fStack.back().List->List.size(); }
  int64_t ReadInteger() override {
    const TFormValue& v = Take();
    if (v.Kind != TFormValue::vInteger) fFail(v.Line, "Invalid property value: integer expected");
    return v.Int;
  }
  long double ReadFloat() override {
    const TFormValue& v = Take();
    // An integer is accepted where a float is asked for.
    if (v.Kind == TFormValue::vInteger) return static_cast<long double>(v.Int);
    if (v.Kind != TFormValue::vFloat) fFail(v.Line, "Invalid property value: number expected");
    return v.Float;
  }
  std::string ReadString() override {
    const TFormValue& v = Take();
    if (v.Kind != TFormValue::vString) fFail(v.Line, "Invalid property value: string expected");
    return v.Str;
  }
  std::string ReadIdent() override {
    const TFormValue& v = Take();
    if (v.Kind != TFormValue::vIdent) fFail(v.Line, "Invalid property value: identifier expected");
    return v.Str;
  }
  bool ReadBoolean() override {
    const TFormValue& v = Take();
    if (v.Kind == TFormValue::vIdent && SameText(v.Str, "True")) return true;
    if (v.Kind == TFormValue::vIdent && SameText(v.Str, "False")) return false;
    fFail(v.Line, "Invalid property value: True or False expected");
    // Reached only if fFail returns; TFormReader's callback throws.
    return false;
  }
  std::vector<uint8_t> ReadBinary() override {
    const TFormValue& v = Take();
    if (v.Kind != TFormValue::vBinary) fFail(v.Line, "Invalid property value: binary data expected");
    return v.Binary;
  }

 private:
  struct TLevel {
    const TFormValue* List;
    size_t Index;
  };
  // Takes the next value: the top value the first time outside any list, otherwise the next
  // element of the innermost list.
  const TFormValue& Take() {
    if (fStack.empty()) {
      if (fTopTaken) fFail(fTop->Line, "Invalid property value: more values expected");
      fTopTaken = true;
      return *fTop;
    }
    TLevel& l = fStack.back();
    if (l.Index >= l.List->List.size()) fFail(l.List->Line, "Invalid property value: list too short");
    return l.List->List[l.Index++];
  }

  std::function<void(int, const std::string&)> fFail;
  const TFormValue* fTop;
  bool fTopTaken = false;
  std::vector<TLevel> fStack;
};

// Shows scalar values themselves and only the kind of compound values, for use in error messages.
std::string KindWord(const TFormValue& v) {
  switch (v.Kind) {
    case TFormValue::vInteger:
      return std::to_string(v.Int);
    case TFormValue::vFloat:
      return "float";
    case TFormValue::vString:
      return "'" + v.Str + "'";
    case TFormValue::vIdent:
      return v.Str;
    case TFormValue::vSet:
      return "set";
    case TFormValue::vList:
      return "list";
    case TFormValue::vCollection:
      return "collection";
    case TFormValue::vBinary:
      return "binary data";
  }
  return "value";
}

}  // namespace

// A line of 0 or less leaves out the "(n)" part, and SetPropertyText sets Line to 0.
void TFormReader::Fail(int line, const std::string& message) const {
  throw EReadError(fFileName + (line > 0 ? "(" + std::to_string(line) + ")" : std::string()) + ": " + message);
}

// Runs after every object exists, so references may point forward. A component name drops a
// "RootName." prefix and is looked up among root's components, then as root itself, then in
// fFallback when set. "nil" assigns null, and an object of the wrong class fails. A missing or
// mismatched event method is only a warning.
void TFormReader::ResolveFixups(TComponent* root) {
  for (const TFixup& f : fFixups) {
    if (f.Info->Kind == TPropKind::Component) {
      TComponent* c = nullptr;
      if (!SameText(f.Name, "nil")) {
        std::string name = f.Name;
        size_t dot = name.rfind('.');
        // Form-qualified references point into this form when they name it.
        if (dot != std::string::npos && SameText(name.substr(0, dot), root->Name())) name = name.substr(dot + 1);
        c = root->FindComponent(name);
        if (!c && SameText(name, root->Name())) c = root;
        if (!c && fFallback) c = fFallback->FindComponent(name);
        if (!c) Fail(f.Line, "Component '" + f.Name + "' not found");
        if (f.Info->CompClass && !c->ClassInfo().InheritsFrom(f.Info->CompClass))
          Fail(f.Line, "Invalid property value: " + f.Name + " is a " + c->ClassName() + ", not a " +
                           f.Info->CompClass->Name());
      }
      f.Info->SetComp(*f.Target, c);
    } else {
      const std::any* m = root->FindMethod(f.Name);
      // The handler's name is recorded on its owner before lookup, so it is kept even when the
      // method is missing.
      if (f.Owner) f.Owner->SetEventHandlerName(f.Info->Name, f.Name);
      if (!m) {
        fWarnings.push_back(fFileName + "(" + std::to_string(f.Line) + "): Method '" + f.Name + "' not found in " +
                            root->ClassName());
      } else if (!f.Info->SetEvent(*f.Target, *m)) {
        fWarnings.push_back(fFileName + "(" + std::to_string(f.Line) + "): Method '" + f.Name +
                            "' does not fit event " + f.Info->Name);
      }
    }
  }
  fFixups.clear();
}

// Builds or fills root from a parsed form. Any exception undoes everything made so far.
TComponent* TFormReader::Read(const TFormObject& form, TComponent* root, TComponent* owner) {
  fCreated.clear();
  fFixups.clear();
  fWarnings.clear();
  bool ownRoot = root == nullptr;
  // Deletes, newest first, each created component that root still lists as one of its components.
  // A root made here is deleted too. A root the caller supplied survives, with its reading and
  // loading states cleared.
  TScopeUndo unmake([&] {
    // Nothing half-built stays behind: what we made goes, newest first.
    std::vector<TComponent*> made = fCreated;
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
      if (root && std::find(root->ComponentList().begin(), root->ComponentList().end(), *it) !=
                      root->ComponentList().end())
        delete *it;
    }
    if (ownRoot) {
      delete root;
    } else if (root) {
      root->SetState(csReading, false);
      root->SetState(csLoading, false);
    }
    fCreated.clear();
  });
  {
    // A registered class must be creatable. An unknown class becomes a plain TForm.
    if (!root) {
      const TClassInfo* ci = FindClass(form.ClassName);
      if (ci && ci->CanCreate()) {
        root = ci->Create(owner);
      } else if (ci) {
        Fail(form.Line, "Class " + form.ClassName + " cannot be created");
      } else {
        root = new TForm(owner);  // a template's own form class needs no code of its own
      }
      if (!form.Name.empty()) root->SetName(form.Name);
    }
    fRoot = root;
    // csLoading and csReading are set before any property is applied. Fixups resolve while
    // csReading is still set. Then csReading is cleared everywhere, Loaded runs on root and then
    // on children in creation order, and csLoading is cleared last.
    root->SetState(csLoading, true);
    root->SetState(csReading, true);
    ReadObject(form, root);

    ResolveFixups(root);

    root->SetState(csReading, false);
    for (TComponent* c : fCreated) c->SetState(csReading, false);
    root->Loaded();
    for (TComponent* c : fCreated) c->Loaded();
    root->SetState(csLoading, false);
    for (TComponent* c : fCreated) c->SetState(csLoading, false);
  }
  // Keeps everything once the whole read has succeeded.
  unmake.Release();
  return root;
}

// Applies properties before creating children. Every child is owned by the root, not by the object
// it is nested in, which is why names are checked against the root. A parent is set only when both
// sides are controls.
void TFormReader::ReadObject(const TFormObject& obj, TComponent* comp) {
  for (const TFormProp& p : obj.Props) ApplyProp(*comp, p, comp);
  for (const TFormObject& child : obj.Children) {
    const TClassInfo* ci = FindClass(child.ClassName);
    if (!ci) Fail(child.Line, "Class " + child.ClassName + " not found");
    if (!ci->CanCreate()) Fail(child.Line, "Class " + child.ClassName + " cannot be created");
    if (!child.Name.empty() && fRoot->FindComponent(child.Name))
      Fail(child.Line, "A component named " + child.Name + " already exists");
    TComponent* c = ci->Create(fRoot);
    fCreated.push_back(c);
    c->SetState(csLoading, true);
    c->SetState(csReading, true);
    try {
      if (!child.Name.empty()) c->SetName(child.Name);
    } catch (const EComponentError& e) {
      // A naming error becomes an EReadError carrying the child's line.
      Fail(child.Line, e.what());
    }
    auto* ctl = dynamic_cast<TControl*>(c);
    auto* parent = dynamic_cast<TControl*>(comp);
    if (ctl && parent) ctl->SetParent(parent);
    ReadObject(child, c);
  }
}

// Walks a dotted name: "Font.Style" fetches the Font object, then sets Style on it. The last part
// may be a published property or a defined property; anything else fails as unknown. Each middle
// part must be an object-kind property holding a non-null object.
void TFormReader::ApplyProp(TPersistent& target, const TFormProp& prop, TComponent* comp) {
  TPersistent* obj = &target;
  std::string_view path = prop.Name;
  while (true) {
    size_t dot = path.find('.');
    std::string_view part = path.substr(0, dot);
    if (dot == std::string_view::npos) {
      if (const TPropInfo* info = obj->ClassInfo().FindProp(part)) {
        if (info->Kind == TPropKind::Object && prop.Value.Kind != TFormValue::vIdent)
          Fail(prop.Line, "Invalid property value for " + prop.Name);
        ApplyValue(*obj, *info, prop.Value, comp, prop.Line);
        return;
      }
      TFindDefined finder(part);
      obj->DefineProperties(finder);
      if (finder.fRead) {
        // Errors from the value reader keep the value's own line. Other exceptions from the read
        // callback become EReadError with the property's line.
        TValueReader reader(prop.Value, [this](int line, const std::string& m) { Fail(line, m); });
        try {
          finder.fRead(reader);
        } catch (const EReadError&) {
          throw;
        } catch (const std::exception& e) {
          Fail(prop.Line, "Invalid property value for " + prop.Name + ": " + e.what());
        }
        return;
      }
      Fail(prop.Line, "Unknown property '" + std::string(part) + "' of class " + obj->ClassName());
    }
    const TPropInfo* info = obj->ClassInfo().FindProp(part);
    if (!info) Fail(prop.Line, "Unknown property '" + std::string(part) + "' of class " + obj->ClassName());
    if (info->Kind != TPropKind::Object) Fail(prop.Line, "Property '" + std::string(part) + "' has no parts");
    TPersistent* inner = info->GetObject(*obj);
    if (!inner) Fail(prop.Line, "Property '" + std::string(part) + "' of class " + obj->ClassName() + " is empty");
    obj = inner;
    path = path.substr(dot + 1);
  }
}

// Checks the value's kind against the property's kind and converts it. Component and event
// references are queued as fixups. Any non-EReadError exception from a setter is rewrapped with
// the line.
void TFormReader::ApplyValue(TPersistent& target, const TPropInfo& info, const TFormValue& v, TComponent* comp,
                             int line) {
  auto bad = [&]() {
    Fail(line, "Invalid property value " + KindWord(v) + " for " + info.Name + " of class " + target.ClassName());
  };
  try {
    switch (info.Kind) {
      case TPropKind::Integer:
        if (v.Kind == TFormValue::vInteger) {
          info.SetOrd(target, v.Int);
        } else if (v.Kind == TFormValue::vIdent && info.Idents) {
          // An Integer property with an ident table also accepts named constants.
          auto i = IdentToInt(*info.Idents, v.Str);
          if (!i) bad();
          info.SetOrd(target, *i);
        } else {
          bad();
        }
        break;
      case TPropKind::Boolean:
        if (v.Kind != TFormValue::vIdent) bad();
        if (SameText(v.Str, "True"))
          info.SetOrd(target, 1);
        else if (SameText(v.Str, "False"))
          info.SetOrd(target, 0);
        else
          bad();
        break;
      case TPropKind::Float:
        if (v.Kind == TFormValue::vFloat)
          info.SetFloat(target, v.Float);
        else if (v.Kind == TFormValue::vInteger)
          info.SetFloat(target, static_cast<long double>(v.Int));
        else
          bad();
        break;
      case TPropKind::String:
        if (v.Kind != TFormValue::vString) bad();
        info.SetStr(target, v.Str);
        break;
      case TPropKind::Enum: {
        if (v.Kind != TFormValue::vIdent) bad();
        auto it = std::find_if(info.Names.begin(), info.Names.end(), [&](const std::string& n) { return SameText(n, v.Str); });
        if (it == info.Names.end()) bad();
        // An enum is stored as the index of its name in Names.
        info.SetOrd(target, it - info.Names.begin());
        break;
      }
      case TPropKind::Set: {
        if (v.Kind != TFormValue::vSet) bad();
        int64_t mask = 0;
        for (const std::string& e : v.Set) {
          auto it = std::find_if(info.Names.begin(), info.Names.end(), [&](const std::string& n) { return SameText(n, e); });
          if (it == info.Names.end())
            Fail(line, "Invalid property value " + e + " for " + info.Name + " of class " + target.ClassName());
          // A set becomes a bitmask over Names: [b, c] with Names {a, b, c} gives 0b110, which is
          // 6.
          mask |= int64_t(1) << (it - info.Names.begin());
        }
        info.SetOrd(target, mask);
        break;
      }
      case TPropKind::Object:
        // Assigning a whole object by name is only meaningful for references; nothing to do.
        bad();
        break;
      case TPropKind::Collection: {
        if (v.Kind != TFormValue::vCollection) bad();
        auto* coll = dynamic_cast<TCollection*>(info.GetObject(target));
        if (!coll) bad();
        // The collection is cleared first, so the form's items replace any existing ones.
        coll->Clear();
        for (const auto& item : v.Items) {
          TCollectionItem* it = coll->Add();
          for (const TFormProp& p : item) ApplyProp(*it, p, comp);
        }
        break;
      }
      case TPropKind::Component:
      case TPropKind::Event:
        if (v.Kind != TFormValue::vIdent) bad();
        // Only the name is stored now; ResolveFixups assigns the reference once all objects exist.
        fFixups.push_back({&target, &info, v.Str, comp, line});
        break;
    }
  } catch (const EReadError&) {
    throw;
  } catch (const std::exception& e) {
    Fail(line, "Invalid property value for " + info.Name + ": " + e.what());
  }
}

// Parses the text and reads it with a fresh reader, copying its warnings out when asked.
TComponent* ReadComponentText(std::string_view text, const std::string& fileName, TComponent* root,
                              TComponent* owner, std::vector<std::string>* warnings) {
  TFormObject form = ParseFormText(text, fileName);
  TFormReader reader(fileName);
  TComponent* c = reader.Read(form, root, owner);
  if (warnings) *warnings = reader.Warnings();
  return c;
}

TComponent* ReadComponentFile(const std::string& path, TComponent* root, TComponent* owner,
                              std::vector<std::string>* warnings) {
  // Reads in binary mode, so the bytes reach the parser unchanged.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EFOpenError("Cannot open file \"" + path + "\"");
  std::ostringstream ss;
  ss << in.rdbuf();
  return ReadComponentText(ss.str(), path, root, owner, warnings);
}

// Applies one property to an existing component and resolves its references at once against root.
void TFormReader::Apply(TComponent& root, TComponent& component, const TFormProp& prop) {
  fRoot = &root;
  fFixups.clear();
  ApplyProp(component, prop, &component);
  ResolveFixups(&root);
}

namespace {

// The property a dotted path ends at, or null when some part is not there.
const TPropInfo* FindPropPath(TPersistent* obj, std::string_view path) {
  while (obj) {
    const size_t dot = path.find('.');
    const TPropInfo* info = obj->ClassInfo().FindProp(path.substr(0, dot));
    if (!info || dot == std::string_view::npos) return info;
    if (info->Kind != TPropKind::Object) return nullptr;
    obj = info->GetObject(*obj);
    path = path.substr(dot + 1);
  }
  return nullptr;
}

}  // namespace

// Takes a path such as "Button1.Caption" or "Form1.Font.Size", where the first part names root or
// one of its components. The value is parsed as form text inside a one-property object. For a
// String property, text that does not parse to a string is taken literally, so Hello becomes
// "Hello".
void SetPropertyText(TComponent& root, std::string_view path, std::string_view value) {
  const std::string where(path);
  const size_t dot = path.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == path.size())
    throw EReadError(where + ": give COMPONENT.PROPERTY");
  const std::string name(path.substr(0, dot));
  TComponent* comp = SameText(name, root.Name()) ? &root : root.FindComponent(name);
  if (!comp) throw EReadError(where + ": Component '" + name + "' not found");

  TFormProp prop;
  prop.Name = std::string(path.substr(dot + 1));
  const TPropInfo* info = FindPropPath(comp, prop.Name);
  // An empty reference is no component.
  if (info && info->Kind == TPropKind::Component && value.empty()) value = "nil";
  TFormValue parsed;
  bool isForm = false;
  try {
    // Parse errors are swallowed; they only mean the text is not a form value.
    TFormObject o = ParseFormText("object A: T\n" + prop.Name + " = " + std::string(value) + "\nend\n", where);
    if (o.Props.size() == 1) parsed = o.Props[0].Value, isForm = true;
  } catch (const EReadError&) {
  }
  if (info && info->Kind == TPropKind::String && !(isForm && parsed.Kind == TFormValue::vString)) {
    parsed = TFormValue{};
    parsed.Kind = TFormValue::vString;
    parsed.Str = std::string(value);
    isForm = true;
  }
  if (!isForm) throw EReadError(where + ": '" + std::string(value) + "' is not a value");
  parsed.Line = 0;
  prop.Value = parsed;
  TFormReader(where).Apply(root, *comp, prop);
}
