// Writes components as form text that the reader reads back to the same objects.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <brevia/component/control.h>
#include <brevia/streaming/formtext.h>

namespace {

// Decodes one UTF-8 sequence; malformed bytes come out as U+FFFD.
uint32_t NextCodePoint(std::string_view s, size_t& i) {
  // Classifies the lead byte: below 0x80 is one byte, 110xxxxx two, 1110xxxx three and 11110xxx
  // four. Anything else, a stray continuation byte or 0xF8 and up, gets length 0.
  auto b = static_cast<unsigned char>(s[i]);
  int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  // An invalid lead byte, or a sequence cut off by the end of the text, consumes only that one
  // byte, so decoding resumes at the very next byte.
  if (len == 0 || i + static_cast<size_t>(len) > s.size()) {
    ++i;
    return 0xFFFD;
  }
  // Keeps the lead byte's payload bits: all 7 for ASCII, then 5, 4 and 3 bits for two-, three- and
  // four-byte sequences.
  uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k < len; ++k) {
    auto c = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
    // A continuation byte not of the form 10xxxxxx also advances past the lead byte only, so the
    // offending byte is then decoded as the start of the next sequence.
    if ((c & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  i += static_cast<size_t>(len);
  return cp;
}

// Accumulates the form text line by line, indenting two spaces per level; Take moves the finished
// buffer out to the caller.
class TTextWriter {
 public:
  void Line(int indent, const std::string& s) {
    fOut.append(static_cast<size_t>(indent) * 2, ' ');
    fOut += s;
    fOut += '\n';
  }
  std::string Take() { return std::move(fOut); }

 private:
  std::string fOut;
};

// Collects what a defined property writes as a value tree, rendered afterwards.
class TValueBuilder : public TWriter {
 public:
  // Opens a list on fStack. Values written until the matching WriteListEnd go into it, and the end
  // hands the finished list to whatever encloses it.
  void WriteListBegin() override {
    TFormValue v;
    v.Kind = TFormValue::vList;
    fStack.push_back(std::move(v));
  }
  void WriteListEnd() override {
    TFormValue v = std::move(fStack.back());
    fStack.pop_back();
    Put(std::move(v));
  }
  void WriteInteger(int64_t i) override {
    TFormValue v;
    v.Int = i;
    Put(std::move(v));
  }
  void WriteFloat(long double f) override {
    TFormValue v;
    v.Kind = TFormValue::vFloat;
    v.Float = f;
    Put(std::move(v));
  }
  void WriteString(const std::string& s) override {
    TFormValue v;
    v.Kind = TFormValue::vString;
    v.Str = s;
    Put(std::move(v));
  }
  void WriteIdent(const std::string& s) override {
    TFormValue v;
    v.Kind = TFormValue::vIdent;
    v.Str = s;
    Put(std::move(v));
  }
  // Booleans are stored as the bare identifiers True and False, the same words OrdText writes for
  // Boolean properties.
  void WriteBoolean(bool b) override { WriteIdent(b ? "True" : "False"); }
  void WriteBinary(const std::vector<uint8_t>& bytes) override {
    TFormValue v;
    v.Kind = TFormValue::vBinary;
    v.Binary = bytes;
    Put(std::move(v));
  }

  // Top-level values in write order; each one is rendered as its own 'name = value' entry.
  std::vector<TFormValue> fValues;

 private:
  // Goes into the innermost open list, or to fValues when no list is open.
  void Put(TFormValue v) {
    if (fStack.empty())
      fValues.push_back(std::move(v));
    else
      fStack.back().List.push_back(std::move(v));
  }
  std::vector<TFormValue> fStack;
};

// Text of a non-list value. Identifiers, and any kind that is not numeric or string, are written
// bare from Str.
std::string ScalarText(const TFormValue& v) {
  switch (v.Kind) {
    case TFormValue::vInteger:
      return std::to_string(v.Int);
    case TFormValue::vFloat:
      return FormFloatText(v.Float);
    case TFormValue::vString:
      return FormStringLiteral(v.Str);
    default:
      return v.Str;
  }
}

// Lists put one element a line, closing bracket on the last element's line.
// Binary data as the platform's forms have it: 64 hex digits a line, the
// closing brace on the last.
void RenderBinary(TTextWriter& w, const TFormValue& v, int indent, const std::string& head) {
  // An empty blob is written as {} on the head's own line.
  if (v.Binary.empty()) {
    w.Line(indent, head + "{}");
    return;
  }
  w.Line(indent, head + "{");
  static const char kHex[] = "0123456789ABCDEF";
  // 32 bytes give the 64 hex digits per line. For example, 40 bytes render as one line of 64
  // digits and one of 16 digits followed by the closing brace.
  constexpr size_t kPerLine = 32;
  for (size_t at = 0; at < v.Binary.size(); at += kPerLine) {
    std::string line;
    for (size_t i = at; i < std::min(at + kPerLine, v.Binary.size()); ++i) {
      line += kHex[v.Binary[i] >> 4];
      line += kHex[v.Binary[i] & 15];
    }
    // True only on the final chunk, so the brace closes the last data line.
    if (at + kPerLine >= v.Binary.size()) line += '}';
    w.Line(indent + 1, line);
  }
}

// Binary and scalar values are dispatched first, so DefineProperty can pass any top-level value
// here.
void RenderList(TTextWriter& w, const TFormValue& v, int indent, const std::string& head) {
  if (v.Kind == TFormValue::vBinary) {
    RenderBinary(w, v, indent, head);
    return;
  }
  if (v.Kind != TFormValue::vList) {
    w.Line(indent, head + ScalarText(v));
    return;
  }
  if (v.List.empty()) {
    w.Line(indent, head + "()");
    return;
  }
  w.Line(indent, head + "(");
  for (size_t i = 0; i < v.List.size(); ++i) {
    const TFormValue& e = v.List[i];
    // Only the last element carries the closing parenthesis: elements 1 and 2 under head X give
    // the lines 'X = (', '1' and '2)'.
    std::string close = i + 1 == v.List.size() ? ")" : "";
    if (e.Kind == TFormValue::vList) {
      // A nested list starts on its own line with an empty head. When it is the last element, the
      // outer ')' goes on a line of its own after it.
      RenderList(w, e, indent + 1, "");
      if (!close.empty()) w.Line(indent + 1, close);
    } else {
      w.Line(indent + 1, ScalarText(e) + close);
    }
  }
}

// Filer handed to DefineProperties. Each defined property that has data is captured through a
// TValueBuilder and written at the current indent and dotted prefix.
class TDefinedWriter : public TFiler {
 public:
  TDefinedWriter(TTextWriter& w, int indent, std::string prefix) : fW(w), fIndent(indent), fPrefix(std::move(prefix)) {}
  void DefineProperty(const std::string& name, const std::function<void(TReader&)>&,
                      const std::function<void(TWriter&)>& write, bool hasData) override {
    // Properties that report no data, or that have no write callback, produce no line.
    if (!hasData || !write) return;
    TValueBuilder b;
    write(b);
    for (const TFormValue& v : b.fValues) RenderList(fW, v, fIndent, fPrefix + name + " = ");
  }

 private:
  TTextWriter& fW;
  int fIndent;
  std::string fPrefix;
};

void WriteProps(TTextWriter& w, TPersistent& obj, int indent, const std::string& prefix, const TComponent* comp);

// Textual value of an ordinal property. Sets list the names of their set bits in bit order, so 5
// with names a, b, c gives [a, c]. Enum values outside the name table fall back to the number, and
// other ordinals use the property's identifier map when it has one.
std::string OrdText(const TPropInfo& p, int64_t v) {
  switch (p.Kind) {
    case TPropKind::Boolean:
      return v ? "True" : "False";
    case TPropKind::Enum:
      return v >= 0 && static_cast<size_t>(v) < p.Names.size() ? p.Names[static_cast<size_t>(v)] : std::to_string(v);
    case TPropKind::Set: {
      std::string s = "[";
      for (size_t i = 0; i < p.Names.size(); ++i)
        if (v & (int64_t(1) << i)) {
          if (s.size() > 1) s += ", ";
          s += p.Names[i];
        }
      return s + "]";
    }
    default:
      if (p.Idents)
        if (auto id = IntToIdent(*p.Idents, v)) return *id;
      return std::to_string(v);
  }
}

// Writes one published property as form text. It is skipped when its Stored predicate says no, or
// when it equals its declared default.
void WriteProp(TTextWriter& w, TPersistent& obj, const TPropInfo& p, int indent, const std::string& prefix,
               const TComponent* comp) {
  if (p.Stored && !p.Stored(obj)) return;
  const std::string head = prefix + p.Name;
  switch (p.Kind) {
    case TPropKind::Integer:
    case TPropKind::Boolean:
    case TPropKind::Enum:
    case TPropKind::Set: {
      int64_t v = p.GetOrd(obj);
      // The default comparison applies only when a default is declared; without one the value is
      // always written.
      if (p.OrdDefault && *p.OrdDefault == v) return;
      w.Line(indent, head + " = " + OrdText(p, v));
      break;
    }
    case TPropKind::Float: {
      long double v = p.GetFloat(obj);
      if (p.FloatDefault && *p.FloatDefault == v) return;
      w.Line(indent, head + " = " + FormFloatText(v));
      break;
    }
    case TPropKind::String: {
      std::string v = p.GetStr(obj);
      if (p.StrDefault && *p.StrDefault == v) return;
      w.Line(indent, head + " = " + FormStringLiteral(v));
      break;
    }
    case TPropKind::Object:
      // Nested objects are flattened with a dotted prefix, so a Font object's Size writes as
      // Font.Size = ... A null object writes nothing.
      if (TPersistent* inner = p.GetObject(obj)) WriteProps(w, *inner, indent, head + ".", comp);
      break;
    case TPropKind::Collection: {
      auto* coll = dynamic_cast<TCollection*>(p.GetObject(obj));
      if (!coll || coll->Count() == 0) return;
      // A collection is written as '= <', then for each item a line 'item', its properties and
      // 'end', with the last 'end' carrying the closing angle bracket. An empty or missing
      // collection writes nothing.
      w.Line(indent, head + " = <");
      for (int i = 0; i < coll->Count(); ++i) {
        w.Line(indent + 1, "item");
        // Item properties start with no prefix, two levels deeper than the property line.
        WriteProps(w, *coll->Item(i), indent + 2, "", comp);
        w.Line(indent + 1, i + 1 == coll->Count() ? "end>" : "end");
      }
      break;
    }
    case TPropKind::Component: {
      TComponent* c = p.GetComp(obj);
      // References are written by name only, so a null or unnamed component is omitted.
      if (!c || c->Name().empty()) return;
      w.Line(indent, head + " = " + c->Name());
      break;
    }
    case TPropKind::Event: {
      // Events are written only for the component itself, not for objects nested in it. comp is
      // passed down unchanged through WriteProps, so this identity check is what tells them apart.
      if (!comp || &obj != static_cast<const TPersistent*>(comp)) return;
      auto it = comp->EventHandlerNames().find(p.Name);
      if (it != comp->EventHandlerNames().end()) w.Line(indent, head + " = " + it->second);
      break;
    }
  }
}

void WriteProps(TTextWriter& w, TPersistent& obj, int indent, const std::string& prefix, const TComponent* comp) {
  // Published properties come first, then whatever the object adds through DefineProperties, at
  // the same indent and prefix.
  for (const TPropInfo* p : obj.ClassInfo().AllProps()) WriteProp(w, obj, *p, indent, prefix, comp);
  TDefinedWriter defined(w, indent, prefix);
  obj.DefineProperties(defined);
}

// Decides where c nests. A control owned by root whose Parent is a non-root component nests under
// that parent; anything else nests directly under root.
bool IsChildOf(const TComponent* c, const TComponent* parent, const TComponent* root) {
  const auto* ctl = dynamic_cast<const TControl*>(c);
  const TComponent* p = ctl ? ctl->Parent() : nullptr;
  if (!p || p == root || c->Owner() != root) return parent == root;
  return p == parent;
}

void WriteObject(TTextWriter& w, const TComponent& comp, const TComponent& root, int indent) {
  // The header is 'object Name: Class', or 'object Class' for an unnamed component.
  w.Line(indent, "object " + (comp.Name().empty() ? std::string() : comp.Name() + ": ") + comp.ClassName());
  WriteProps(w, const_cast<TComponent&>(comp), indent + 1, "", &comp);
  // Children are searched in root's component list for every object. The output therefore nests by
  // parent, while siblings keep root's list order.
  for (const TComponent* c : root.ComponentList())
    if (c != &comp && IsChildOf(c, &comp, &root)) WriteObject(w, *c, root, indent + 1);
  w.Line(indent, "end");
}

}  // namespace

std::string FormFloatText(long double v) {
  // Infinities and NaN are written as 0.0.
  if (!std::isfinite(v)) return "0.0";
  char buf[64];
  // Prints 18 significant digits. A result with no point or exponent gets .0 appended, so 3
  // becomes 3.0 and reads back as a float rather than an integer.
  std::snprintf(buf, sizeof buf, "%.18Lg", v);
  std::string s = buf;
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

// Runs of printable ASCII are quoted with embedded quotes doubled, and every other code point
// becomes #decimal. For example, it's followed by a newline becomes 'it''s'#10.
std::string FormStringLiteral(std::string_view utf8) {
  std::string out;
  bool inQuote = false;
  size_t i = 0;
  while (i < utf8.size()) {
    uint32_t cp = NextCodePoint(utf8, i);
    if (cp >= 32 && cp < 127) {
      if (!inQuote) {
        out += '\'';
        inQuote = true;
      }
      if (cp == '\'') out += '\'';
      out += static_cast<char>(cp);
    } else {
      if (inQuote) {
        out += '\'';
        inQuote = false;
      }
      if (cp >= 0x10000) {  // as a surrogate pair, as UTF-16 forms carry it
        uint32_t u = cp - 0x10000;
        // For example, U+1F600 gives u = 0xF600 and is written as #55357#56832.
        out += "#" + std::to_string(0xD800 + (u >> 10)) + "#" + std::to_string(0xDC00 + (u & 0x3FF));
      } else {
        out += "#" + std::to_string(cp);
      }
    }
  }
  if (inQuote) out += '\'';
  // An empty input gives the empty literal ''.
  if (out.empty()) out = "''";
  return out;
}

// Display text of a property, unlike the form-writing path. Strings come back raw, objects as
// their class name in parentheses, and collections as an item count such as (3 items).
std::string PropertyText(const TPersistent& obj, const TPropInfo& p) {
  auto& o = const_cast<TPersistent&>(obj);
  switch (p.Kind) {
    case TPropKind::Integer:
    case TPropKind::Boolean:
    case TPropKind::Enum:
    case TPropKind::Set:
      return OrdText(p, p.GetOrd(obj));
    case TPropKind::Float: {
      // Shortest text that reads back as the same value.
      char buf[64];
      // Tries 6 to 21 significant digits and keeps the first text that parses back to an equal
      // value. If none does, buf holds the 21-digit text.
      for (int digits = 6; digits <= 21; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*Lg", digits, p.GetFloat(obj));
        if (std::strtold(buf, nullptr) == p.GetFloat(obj)) break;
      }
      return buf;
    }
    case TPropKind::String:
      return p.GetStr(obj);
    case TPropKind::Object: {
      TPersistent* inner = p.GetObject(o);
      return inner ? "(" + inner->ClassInfo().Name() + ")" : std::string();
    }
    case TPropKind::Collection: {
      auto* coll = dynamic_cast<TCollection*>(p.GetObject(o));
      return "(" + std::to_string(coll ? coll->Count() : 0) + " items)";
    }
    case TPropKind::Component: {
      TComponent* c = p.GetComp(obj);
      return c ? c->Name() : std::string();
    }
    case TPropKind::Event: {
      auto* comp = dynamic_cast<const TComponent*>(&obj);
      if (!comp) return {};
      auto it = comp->EventHandlerNames().find(p.Name);
      return it != comp->EventHandlerNames().end() ? it->second : std::string();
    }
  }
  return {};
}

// The root is written as the outermost object, and its component list also supplies every nested
// object.
std::string WriteComponentText(const TComponent& root) {
  TTextWriter w;
  WriteObject(w, root, root, 0);
  return w.Take();
}

void WriteComponentFile(const TComponent& root, const std::string& path) {
  const std::string text = WriteComponentText(root);
  // A failed write leaves the old file.
  WriteStreamBeside(path, [&](TStream& out) { out.WriteBuffer(text.data(), static_cast<int64_t>(text.size())); });
}
