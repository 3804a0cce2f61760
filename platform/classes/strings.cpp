/*
 * Implements string lists whose items pair a string with an optional object pointer; a list that
 * owns its objects deletes an item's object when that item is removed or its object replaced. Each
 * change to the strings calls Changed, which fires OnChange. In sorted mode AddObject inserts at
 * the ordered place, while Insert puts an item exactly where asked. IndexOf and Values match
 * through SameText, and DefineProperties streams the strings as a list.
 */
#include <brevia/classes/strings.h>

#include <algorithm>

BV_IMPLEMENT_CLASS(TStrings, TPersistent)
BV_IMPLEMENT_CLASS(TStringList, TStrings)

TStringList::~TStringList() {
  // Objects are deleted only when the list owns them.
  if (OwnsObjects())
    for (auto& it : fItems) delete it.Obj;
}

const std::string& TStrings::Strings(int i) const {
  if (i < 0 || i >= Count()) throw EStringListError("List index out of bounds (" + std::to_string(i) + ")");
  return fItems[static_cast<size_t>(i)].Str;
}

void TStrings::SetStrings(int i, const std::string& s) {
  if (i < 0 || i >= Count()) throw EStringListError("List index out of bounds (" + std::to_string(i) + ")");
  fItems[static_cast<size_t>(i)].Str = s;
  Changed();
}

TObject* TStrings::Objects(int i) const {
  if (i < 0 || i >= Count()) throw EStringListError("List index out of bounds (" + std::to_string(i) + ")");
  return fItems[static_cast<size_t>(i)].Obj;
}

void TStrings::SetObjects(int i, TObject* o) {
  if (i < 0 || i >= Count()) throw EStringListError("List index out of bounds (" + std::to_string(i) + ")");
  auto& item = fItems[static_cast<size_t>(i)];
  // The old object is deleted only if it differs, so setting the same pointer again keeps it
  // alive.
  if (fOwnsObjects && item.Obj != o) delete item.Obj;
  item.Obj = o;
}

int TStrings::AddObject(const std::string& s, TObject* o) {
  size_t at = fItems.size();
  if (fSorted) {
    // upper_bound places a string after any equal ones, so equal strings keep the order they were
    // added in; e.g. adding "b" to [a, b, c] returns 2.
    at = static_cast<size_t>(std::upper_bound(fItems.begin(), fItems.end(), s,
                                              [](const std::string& a, const TItem& b) { return a < b.Str; }) -
                             fItems.begin());
  }
  fItems.insert(fItems.begin() + static_cast<std::ptrdiff_t>(at), TItem{s, o});
  Changed();
  return static_cast<int>(at);
}

void TStrings::Insert(int i, const std::string& s) {
  // i may equal Count to append; Insert does not keep a sorted list in order.
  if (i < 0 || i > Count()) throw EStringListError("List index out of bounds (" + std::to_string(i) + ")");
  fItems.insert(fItems.begin() + i, TItem{s, nullptr});
  Changed();
}

void TStrings::Delete(int i) {
  if (i < 0 || i >= Count()) throw EStringListError("List index out of bounds (" + std::to_string(i) + ")");
  if (fOwnsObjects) delete fItems[static_cast<size_t>(i)].Obj;
  fItems.erase(fItems.begin() + i);
  Changed();
}

void TStrings::Clear() {
  if (fItems.empty()) return;
  if (fOwnsObjects)
    for (auto& it : fItems) delete it.Obj;
  fItems.clear();
  Changed();
}

void TStrings::AddStrings(const TStrings& other) {
  // Goes through AddObject, so a sorted list places each string in order; object pointers are
  // copied, not the objects.
  for (const auto& it : other.fItems) AddObject(it.Str, it.Obj);
}

int TStrings::IndexOf(std::string_view s) const {
  for (size_t i = 0; i < fItems.size(); ++i)
    if (SameText(fItems[i].Str, s)) return static_cast<int>(i);
  return -1;
}

int TStrings::IndexOfObject(const TObject* o) const {
  for (size_t i = 0; i < fItems.size(); ++i)
    if (fItems[i].Obj == o) return static_cast<int>(i);
  return -1;
}

// Every item, the last included, ends with '\n'; an empty list gives an empty string.
std::string TStrings::Text() const {
  std::string out;
  for (const auto& it : fItems) {
    out += it.Str;
    out += '\n';
  }
  return out;
}

// Accepts "\n", "\r\n" or a lone "\r" as a break, and a trailing break adds no empty item:
// "a\r\nb\n" gives [a, b].
void TStrings::SetText(std::string_view text) {
  Clear();
  size_t i = 0;
  while (i < text.size()) {
    size_t j = i;
    while (j < text.size() && text[j] != '\r' && text[j] != '\n') ++j;
    fItems.push_back(TItem{std::string(text.substr(i, j - i)), nullptr});
    if (j < text.size() && text[j] == '\r') ++j;
    if (j < text.size() && text[j] == '\n') ++j;
    i = j;
  }
  Changed();
}

std::string TStrings::Names(int i) const {
  const std::string& s = Strings(i);
  size_t eq = s.find('=');
  // A string without '=' has an empty name.
  return eq == std::string::npos ? std::string() : s.substr(0, eq);
}

std::string TStrings::Values(std::string_view name) const {
  for (const auto& it : fItems) {
    size_t eq = it.Str.find('=');
    // The first item whose name matches wins; with no match the result is empty.
    if (eq != std::string::npos && SameText(std::string_view(it.Str).substr(0, eq), name)) return it.Str.substr(eq + 1);
  }
  return {};
}

void TStrings::SetSorted(bool v) {
  if (v == fSorted) return;
  fSorted = v;
  if (fSorted) {
    // stable_sort keeps equal strings in their present order; switching sorting off keeps the
    // order and fires no change.
    std::stable_sort(fItems.begin(), fItems.end(), [](const TItem& a, const TItem& b) { return a.Str < b.Str; });
    Changed();
  }
}

void TStrings::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TStrings*>(&source);
  if (!s || s == this) return;
  Clear();
  // An owning list takes no objects, so the two lists never both delete the same object.
  for (const auto& it : s->fItems) fItems.push_back(TItem{it.Str, fOwnsObjects ? nullptr : it.Obj});
  Changed();
}

bool TStrings::Equals(const TStrings& other) const {
  // Only the strings are compared, with exact matching; objects are ignored.
  if (Count() != other.Count()) return false;
  for (size_t i = 0; i < fItems.size(); ++i)
    if (fItems[i].Str != other.fItems[i].Str) return false;
  return true;
}

void TStrings::DefineProperties(TFiler& filer) {
  filer.DefineProperty(
      "Strings",
      [this](TReader& r) {
        // Reading replaces the whole list.
        Clear();
        r.ReadListBegin();
        while (!r.EndOfList()) Add(r.ReadString());
        r.ReadListEnd();
      },
      [this](TWriter& w) {
        w.WriteListBegin();
        for (const auto& it : fItems) w.WriteString(it.Str);
        w.WriteListEnd();
      },
      Count() > 0);
}

void TStrings::Changed() {
  if (OnChange) OnChange(this);
}
