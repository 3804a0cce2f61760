/*
 * Shows the published properties of one or more selected components as a two-column tree and turns
 * what is typed or chosen there into property edits on the design document. Show builds the rows
 * with AddRows, each row holding its dotted path and editor hints in item data roles; with several
 * components KeepCommon keeps only the rows all of them share and blanks values that differ.
 * TValueDelegate picks an editor from those roles, either queuing one of the inspector's dialogs
 * or, on commit, passing the text to Edit, which makes one TPropertyEdit per shown component for
 * SetProperties. Every edit first calls Current (directly or through Single), which finds the
 * shown components again by name whenever the document's generation has changed. Exceptions from
 * the document are caught in Try, which refreshes the rows and reports through OnError.
 */
#include <brevia/design/propertygrid.h>

#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QInputDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyledItemDelegate>
#include <QToolButton>

#include <cctype>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>
#include <algorithm>
#include <set>
#include <vector>

#include <brevia/charts/chart.h>
#include <brevia/classes/strings.h>
#include <brevia/component/component.h>
#include <brevia/component/font.h>
#include <brevia/graphics/fonts.h>
#include <brevia/controls/label.h>
#include <brevia/design/document.h>
#include <brevia/design/editors.h>
#include <brevia/expr/environment.h>
#include <brevia/streaming/formtext.h>

namespace {

// What a row carries for its editor.
enum TRole { kPath = Qt::UserRole, kChoices, kFixed, kLines, kFont, kString, kDialog, kSetOf };

// The elements of a set's text, "[fsBold, fsItalic]".
std::vector<std::string> SetElements(const std::string& text) {
  std::vector<std::string> out;
  std::string current;
  for (char ch : text) {
    // Brackets and spaces are dropped wherever they appear, so "[fsBold, fsItalic]" gives fsBold
    // and fsItalic, while "[]" or ",," give nothing.
    if (ch == '[' || ch == ']' || ch == ' ') continue;
    if (ch == ',') {
      if (!current.empty()) out.push_back(std::move(current));
      current.clear();
    } else {
      current += ch;
    }
  }
  // The last element has no comma after it, so it is added here.
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

// The dialogs a row's "..." button opens.
const char* kTextDialog = "text";
const char* kExpressionDialog = "expression";
const char* kFunctionsDialog = "functions";
const char* kSeriesDialog = "series";

// The last entry of a colour's list opens the colour dialog.
const char* kCustomColor = "Custom...";

// The names a reference property may take: the form's components of its class.
QStringList References(const TComponent& root, const TPropInfo& p) {
  // The empty first entry lets the reference be cleared; unnamed components are skipped, and a
  // property with no CompClass accepts components of any class.
  QStringList names{QString()};
  for (const TComponent* c : root.ComponentList())
    if (!c->Name().empty() && (!p.CompClass || c->ClassInfo().InheritsFrom(p.CompClass)))
      names << QString::fromStdString(c->Name());
  return names;
}

// A value as a person reads it: a colour without a name as $00BBGGRR (as
// forms write it), a fraction to ten digits (0.33, not 0.3299999...).
QString ShownText(const TPersistent& obj, const TPropInfo& p) {
  const std::string text = PropertyText(obj, p);
  if (p.Kind == TPropKind::Float) {
    char buf[64];
    // The text from PropertyText is not used for floats; %.10Lg keeps at most ten significant
    // digits and drops trailing zeros, so 1e20 shows as 1e+20.
    std::snprintf(buf, sizeof buf, "%.10Lg", p.GetFloat(obj));
    return buf;
  }
  // Only an ident-list integer whose text starts like a number is reformatted; a value with a
  // name, such as clRed, keeps that name.
  if (p.Kind == TPropKind::Integer && p.Idents && !text.empty() &&
      (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-')) {
    bool colour = false;
    // An ident list counts as a colour list when it holds clBlack.
    for (const auto& ident : *p.Idents) colour = colour || ident.first == "clBlack";
    if (colour) {
      char buf[16];
      // The ordinal is printed as eight hex digits, e.g. 255 becomes $000000FF; through the
      // unsigned cast, -1 becomes $FFFFFFFF.
      std::snprintf(buf, sizeof buf, "$%08X", static_cast<unsigned>(p.GetOrd(obj)));
      return buf;
    }
  }
  return QString::fromStdString(text);
}

// Adds one row per property of obj, recursing into nested objects with the prefix extended, e.g.
// "Font." gives the path "Font.Height"; column 0 holds the path, column 1 the editor hints.
void AddRows(QTreeWidgetItem* parent, QTreeWidget* tree, const TComponent& root, TPersistent& obj,
             const std::string& prefix, int depth) {
  // A name that already has a row is skipped, so only the first property of that name in AllProps
  // gets one.
  std::set<std::string> seen;
  for (const TPropInfo* p : obj.ClassInfo().AllProps()) {
    if (!seen.insert(p->Name).second) continue;
    const std::string path = prefix + p->Name;
    // With no parent the row is added at the top level of the tree.
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    item->setText(0, QString::fromStdString(p->Name));
    item->setText(1, ShownText(obj, *p));
    item->setData(0, kPath, QString::fromStdString(path));
    QStringList choices;
    bool fixed = true;  // choose from the list only
    switch (p->Kind) {
      case TPropKind::String:
        // Tells Edit to turn the typed text into a form string literal rather than pass it as is.
        item->setData(1, kString, true);
        // Found by name, so that any class's expression gets the builder
        // (Expression, CategoryExpression, ValueExpression ...).
        if (p->Name.ends_with("Expression"))
          item->setData(1, kDialog, kExpressionDialog);
        else if (p->Name == "Caption" && dynamic_cast<TBVLabel*>(&obj))
          item->setData(1, kDialog, kTextDialog);
        break;
      case TPropKind::Boolean:
        // Booleans are chosen from a fixed list.
        choices = {"False", "True"};
        break;
      case TPropKind::Enum:
        for (const std::string& n : p->Names) choices << QString::fromStdString(n);
        break;
      case TPropKind::Integer:
        if (p->Idents) {
          for (const auto& [name, value] : *p->Idents) choices << QString::fromStdString(name);
          fixed = false;  // colours also take numbers
          // Only colour lists get the extra entry; picking it opens the colour dialog instead of
          // writing the text.
          if (choices.contains("clBlack")) choices << kCustomColor;
        }
        break;
      case TPropKind::Component:
        choices = References(root, *p);
        break;
      case TPropKind::Set: {
        // Each element a row of its own, in or out.
        const std::vector<std::string> in = SetElements(PropertyText(obj, *p));
        // Each child row's path is "Style.fsBold" style, and kSetOf holds the set's own path so
        // Edit, OtherText and KeepCommon work on the whole set.
        for (const std::string& n : p->Names) {
          auto* element = new QTreeWidgetItem(item);
          element->setText(0, QString::fromStdString(n));
          element->setText(1, std::count(in.begin(), in.end(), n) ? "True" : "False");
          element->setData(0, kPath, QString::fromStdString(path + "." + n));
          element->setData(0, kSetOf, QString::fromStdString(path));
          element->setData(1, kChoices, QStringList{"False", "True"});
          element->setData(1, kFixed, true);
          element->setFlags(element->flags() | Qt::ItemIsEditable);
        }
        fixed = false;  // the whole may also be typed
        break;
      }
      case TPropKind::Object:
        // The object is tested in turn for a font, a function environment, a string list, or
        // anything else.
        if (auto* font = dynamic_cast<TFont*>(p->GetObject(obj))) {
          // Its parts as rows, and the whole in the font dialog.
          item->setData(1, kFont, true);
          item->setFlags(item->flags() | Qt::ItemIsEditable);
          // The parts become child rows, while the parent row's kFont flag makes the delegate open
          // the font dialog.
          if (depth < 4) AddRows(item, tree, root, *font, path + ".", depth + 1);
        } else if (auto* env = dynamic_cast<TBVEvEnvironment*>(p->GetObject(obj))) {
          // Shows a count instead of the functions, which are edited only in their dialog.
          item->setText(1, QString("(%1 functions)").arg(env->Count()));
          item->setData(1, kDialog, kFunctionsDialog);
          item->setFlags(item->flags() | Qt::ItemIsEditable);
        } else if (auto* lines = dynamic_cast<TStrings*>(p->GetObject(obj))) {
          // Edited as text, one line a line.
          item->setText(1, QString("(%1 lines)").arg(lines->Count()));
          item->setData(1, kLines, true);
          item->setFlags(item->flags() | Qt::ItemIsEditable);
        } else if (TPersistent* inner = p->GetObject(obj); inner && depth < 4) {
          // depth < 4 bounds the recursion, so rows nest at most five levels including the top; a
          // null object gets no children.
          AddRows(item, tree, root, *inner, path + ".", depth + 1);
        }
        break;
      case TPropKind::Collection:
        // Only a chart series list gets a dialog; other collections get no editor at all.
        if (dynamic_cast<TBVChartSeriesList*>(p->GetObject(obj))) {
          item->setData(1, kDialog, kSeriesDialog);
          item->setFlags(item->flags() | Qt::ItemIsEditable);
        }
        break;
      default:
        break;
    }
    // Written for every row; an empty list makes createEditor use a plain line edit.
    item->setData(1, kChoices, choices);
    item->setData(1, kFixed, fixed);
    // Object, Collection and Event rows are not made editable here, but flags are only ever added,
    // so the object and collection rows flagged above stay editable.
    const bool editable = p->Kind != TPropKind::Object && p->Kind != TPropKind::Collection &&
                          p->Kind != TPropKind::Event;
    if (editable) item->setFlags(item->flags() | Qt::ItemIsEditable);
  }
}

// The object and property a dotted path names; null when there is none.
std::pair<TPersistent*, const TPropInfo*> Resolve(TPersistent& obj, std::string_view path) {
  // E.g. "Font.Height" finds Font on obj, takes its object and resolves "Height" there; each
  // segment before the last must be a non-null Object property, or both results are null.
  const size_t dot = path.find('.');
  const TPropInfo* p = obj.ClassInfo().FindProp(std::string(path.substr(0, dot)));
  if (!p) return {nullptr, nullptr};
  if (dot == std::string_view::npos) return {&obj, p};
  TPersistent* inner = p->Kind == TPropKind::Object ? p->GetObject(obj) : nullptr;
  return inner ? Resolve(*inner, path.substr(dot + 1)) : std::pair<TPersistent*, const TPropInfo*>{nullptr, nullptr};
}

// What another component shows in a row: empty when it lacks the property
// or has one of another kind there.
std::optional<QString> OtherText(TComponent& other, const QTreeWidgetItem& row) {
  // For a set element the set's path is resolved and the element's name looked up in its text; for
  // any other row its own path is resolved.
  const std::string set = row.data(0, kSetOf).toString().toStdString();
  const std::string path = set.empty() ? row.data(0, kPath).toString().toStdString() : set;
  const auto [obj, p] = Resolve(other, path);
  // Only a missing property gives nullopt; whether the kinds match is checked by the caller with
  // SameKind.
  if (!p) return std::nullopt;
  if (!set.empty()) {
    const std::vector<std::string> in = SetElements(PropertyText(*obj, *p));
    return std::count(in.begin(), in.end(), row.text(0).toStdString()) ? "True" : "False";
  }
  if (p->Kind == TPropKind::Object) return row.text(1);  // its rows below say what differs
  return ShownText(*obj, *p);
}

bool SameKind(const TPropInfo& a, const TPropInfo& b) {
  // Idents is compared as a pointer, so both must use the same ident table; the name lists must
  // match entry for entry.
  return a.Kind == b.Kind && a.Names == b.Names && a.CompClass == b.CompClass && a.Idents == b.Idents;
}

// Keeps the rows every component has alike, blank where their values differ.
// Names are each one's own, and the dialogs edit one component: those go.
void KeepCommon(QTreeWidget* tree, const std::vector<TComponent*>& components) {
  // A std::function so the lambda can call itself on child rows.
  std::function<void(QTreeWidgetItem*)> keep = [&](QTreeWidgetItem* row) {
    const QString dialog = row->data(1, kDialog).toString();
    const QString set = row->data(0, kSetOf).toString();
    const std::string path = (set.isEmpty() ? row->data(0, kPath).toString() : set).toStdString();
    // The rows were built from the first component, so its property is the reference.
    const TPropInfo* first = Resolve(*components[0], path).second;
    // Name rows, string-list rows and function or series dialog rows are removed outright.
    bool common = first && path != "Name" && !row->data(1, kLines).toBool() && dialog != kFunctionsDialog &&
                  dialog != kSeriesDialog;
    bool same = true;
    // Once one value differs, values are no longer compared, but every component's kind is still
    // checked.
    for (size_t i = 1; common && i < components.size(); ++i) {
      const TPropInfo* p = Resolve(*components[i], path).second;
      common = p && SameKind(*first, *p);
      if (!common || !same) continue;
      const std::optional<QString> text = OtherText(*components[i], *row);
      same = text && *text == row->text(1);
    }
    if (!common) {
      // Deleting an item also removes its children; walking children backwards keeps the indices
      // of unvisited siblings valid.
      delete row;
      return;
    }
    // A blank value shows that the components differ.
    if (!same) row->setText(1, QString());
    // Every kept row loses its dialog, text and expression builders included, since a dialog edits
    // one component.
    row->setData(1, kDialog, QVariant());
    for (int i = row->childCount() - 1; i >= 0; --i) keep(row->child(i));
  };
  for (int i = tree->topLevelItemCount() - 1; i >= 0; --i) keep(tree->topLevelItem(i));
}

// A row's text in place, with a "..." button for the whole in its dialog.
class TDialogEdit : public QWidget {
 public:
  explicit TDialogEdit(QWidget* parent) : QWidget(parent), fLine(new QLineEdit(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(fLine, 1);
    fButton = new QToolButton(this);
    fButton->setText("...");
    // The button never takes focus, so focus stays in the line edit that setFocusProxy sends it
    // to.
    fButton->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(fButton);
    setFocusProxy(fLine);
  }
  QLineEdit* Line() const { return fLine; }
  QToolButton* Button() const { return fButton; }

 private:
  QLineEdit* fLine;
  QToolButton* fButton = nullptr;
};

class TValueDelegate : public QStyledItemDelegate {
 public:
  TValueDelegate(TBVInspector* inspector) : QStyledItemDelegate(inspector), fInspector(inspector) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Only the value column is edited.
    if (index.column() != 1) return nullptr;
    if (index.data(kLines).toBool()) {
      // A dialog rather than an editor in the row: lists run to many lines.
      const std::string path = index.sibling(index.row(), 0).data(kPath).toString().toStdString();
      // Returning no editor leaves the row unchanged; the queued call opens the dialog once the
      // view's edit handling has returned, with the path copied so it outlives the index.
      QMetaObject::invokeMethod(fInspector, [i = fInspector, path] { i->EditLines(path); }, Qt::QueuedConnection);
      return nullptr;
    }
    if (const QString dialog = index.data(kDialog).toString(); !dialog.isEmpty()) {
      const std::string path = index.sibling(index.row(), 0).data(kPath).toString().toStdString();
      // Both the immediate case and the button queue the dialog the same way.
      auto open = [i = fInspector, path, dialog] {
        QMetaObject::invokeMethod(i, [i, path, dialog] { i->EditInDialog(path, dialog.toStdString()); },
                                  Qt::QueuedConnection);
      };
      // Several lines would not survive a one-line editor.
      const QString value = index.data(Qt::DisplayRole).toString();
      // Functions and series have no one-line text, so they always go straight to their dialog.
      if (dialog == kFunctionsDialog || dialog == kSeriesDialog || value.contains('\r') || value.contains('\n')) {
        open();
        return nullptr;
      }
      auto* edit = new TDialogEdit(parent);
      connect(edit->Button(), &QToolButton::clicked, edit, [this, edit, open] {
        // The row's editor closes untaken; the dialog starts from the value.
        emit const_cast<TValueDelegate*>(this)->closeEditor(edit, QAbstractItemDelegate::NoHint);
        open();
      });
      return edit;
    }
    // The font row opens the font dialog instead of an in-row editor.
    if (index.data(kFont).toBool()) {
      const std::string path = index.sibling(index.row(), 0).data(kPath).toString().toStdString();
      QMetaObject::invokeMethod(fInspector, [i = fInspector, path] { i->EditFont(path); }, Qt::QueuedConnection);
      return nullptr;
    }
    const QStringList choices = index.data(kChoices).toStringList();
    // Rows with no choices get a plain line edit.
    if (choices.isEmpty()) return new QLineEdit(parent);
    auto* box = new QComboBox(parent);
    box->addItems(choices);
    // Fixed lists cannot be typed into; colour and whole-set rows take typed text as well.
    box->setEditable(!index.data(kFixed).toBool());
    return box;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    const QString text = index.data(Qt::DisplayRole).toString();
    // The editor is filled from the shown text, whichever of the three kinds it is.
    if (auto* box = qobject_cast<QComboBox*>(editor))
      box->setCurrentText(text);
    else if (auto* line = qobject_cast<QLineEdit*>(editor))
      line->setText(text);
    else if (auto* edit = dynamic_cast<TDialogEdit*>(editor))
      edit->Line()->setText(text);
  }
  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
    QString text;
    if (auto* box = qobject_cast<QComboBox*>(editor))
      text = box->currentText();
    else if (auto* line = qobject_cast<QLineEdit*>(editor))
      text = line->text();
    else if (auto* edit = dynamic_cast<TDialogEdit*>(editor))
      text = edit->Line()->text();
    const std::string path = index.sibling(index.row(), 0).data(kPath).toString().toStdString();
    // The entry is never written; the colour dialog is queued and writes the chosen colour itself.
    if (text == kCustomColor) {
      QMetaObject::invokeMethod(fInspector, [i = fInspector, path] { i->EditColor(path); }, Qt::QueuedConnection);
      return;
    }
    // Unchanged text makes no edit: a blanked row for differing components, committed still empty,
    // leaves every component as it was.
    if (text == index.data(Qt::DisplayRole).toString()) return;
    // The document tells the inspector to refresh; the model is not written here.
    fInspector->Edit(path, text.toStdString());
  }

 private:
  TBVInspector* fInspector;
};

}  // namespace

TBVInspector::TBVInspector(TBVDesignDocument& doc, QWidget* parent) : QTreeWidget(parent), fDoc(doc) {
  setColumnCount(2);
  setHeaderLabels({"Property", "Value"});
  setAlternatingRowColors(true);
  setRootIsDecorated(true);
  setUniformRowHeights(true);
  // AnyKeyPressed lets typing on a selected row start editing.
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                  QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
  header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  header()->setStretchLastSection(true);
  // The delegate serves the value column only.
  setItemDelegateForColumn(1, new TValueDelegate(this));
  // The default report is a warning box; OnError can be replaced.
  OnError = [this](const std::string& message) {
    QMessageBox::warning(this, "Property", QString::fromStdString(message));
  };
}

void TBVInspector::Show(TComponent* component) {
  Show(component ? std::vector<TComponent*>{component} : std::vector<TComponent*>{});
}

// Null pointers are dropped; fNames lets Current find the components again after the document
// changes, and fGeneration records which generation the pointers belong to.
void TBVInspector::Show(const std::vector<TComponent*>& components) {
  std::vector<TComponent*> shown;
  for (TComponent* c : components)
    if (c) shown.push_back(c);
  fComponents = std::move(shown);
  fName = Component() ? Component()->Name() : std::string();
  fNames.clear();
  for (TComponent* c : fComponents) fNames.push_back(c->Name());
  fGeneration = fDoc.Generation();
  // Cleared before the empty check, so an empty selection leaves no rows.
  clear();
  if (fComponents.empty()) return;
  // Rows come from the first component only; KeepCommon then prunes them against the rest.
  AddRows(nullptr, this, fDoc.Root(), *fComponents[0], "", 0);
  if (fComponents.size() > 1) KeepCommon(this, fComponents);
  // The previous filter is applied again to the new rows.
  SetFilter(fFilter);
}

void TBVInspector::SetFilter(const QString& text) {
  fFilter = text.trimmed();
  // A row shows when its dotted name holds the text, with the branches that
  // lead to it and what it holds.
  std::function<bool(QTreeWidgetItem*, bool)> apply = [&](QTreeWidgetItem* item, bool shown) {
    // shown is true below a matching row, so all of its descendants stay visible; e.g. "height"
    // matches the path "Font.Height" case-insensitively and keeps the Font row shown and expanded.
    const bool match = shown || fFilter.isEmpty() || item->data(0, kPath).toString().contains(fFilter, Qt::CaseInsensitive);
    bool below = false;
    for (int i = 0; i < item->childCount(); ++i) below = apply(item->child(i), match) || below;
    item->setHidden(!match && !below);
    // Rows are expanded only while filtering; clearing the filter collapses nothing.
    if (below && !fFilter.isEmpty()) item->setExpanded(true);
    return match || below;
  };
  for (int i = 0; i < topLevelItemCount(); ++i) apply(topLevelItem(i), false);
}

void TBVInspector::Refresh(TComponent* component) {
  // With no argument the shown components are first checked again; if any is gone the copy is
  // empty and the tree is cleared.
  if (!component) Current();
  Refresh(component ? std::vector<TComponent*>{component} : std::vector<TComponent*>(fComponents));
}

bool TBVInspector::Current() {
  // The pointers are trusted only while the document's generation is unchanged.
  if (fGeneration != fDoc.Generation()) {
    // The rows stay as they are: an editor of one may be closing. The
    // window shows the form anew from its event loop.
    fGeneration = fDoc.Generation();
    std::vector<TComponent*> found;
    for (const std::string& name : fNames) {
      TComponent& root = fDoc.Root();
      // An empty name finds nothing; the root's own name gives the root, any other name is looked
      // up among its components.
      TComponent* c = name.empty() ? nullptr : name == root.Name() ? &root : root.FindComponent(name);
      if (!c) {
        // All or nothing: if one shown component is gone, none is shown.
        found.clear();
        break;
      }
      found.push_back(c);
    }
    fComponents = std::move(found);
    if (fComponents.empty()) fNames.clear();
  }
  return !fComponents.empty();
}

// Gives Component() only after the shown components were checked again.
TComponent* TBVInspector::Single() { return Current() ? Component() : nullptr; }

// Expanded rows and the current row are remembered by path and restored after the rebuild; paths
// with no row any more are dropped.
void TBVInspector::Refresh(const std::vector<TComponent*>& components) {
  std::set<QString> open;
  for (QTreeWidgetItemIterator it(this); *it; ++it)
    if ((*it)->isExpanded()) open.insert((*it)->data(0, kPath).toString());
  const QString current = currentItem() ? currentItem()->data(0, kPath).toString() : QString();
  Show(components);
  for (QTreeWidgetItemIterator it(this); *it; ++it) {
    const QString path = (*it)->data(0, kPath).toString();
    if (open.count(path)) (*it)->setExpanded(true);
    if (path == current) setCurrentItem(*it);
  }
}

bool TBVInspector::EditLines(const std::string& property) {
  std::string old;
  TComponent* c = Single();
  // The old lines are read under Try, so a failure reports and returns false before the dialog
  // opens.
  if (!c || !Try([&] { old = fDoc.Lines(*c, property); })) return false;
  bool ok = false;
  const QString text = QInputDialog::getMultiLineText(this, QString::fromStdString(fName + "." + property),
                                                      QString::fromStdString(property), QString::fromStdString(old), &ok);
  // The dialog runs an event loop, in which the form may be read anew.
  if (!ok || !(c = Single())) return false;
  // c was found again after the dialog, so it is not a stale pointer.
  return Try([&] { fDoc.SetLines(*c, property, text.toStdString()); });
}

bool TBVInspector::EditText(const std::string& property) {
  bool done = false;
  TComponent* c = Single();
  // True only when the editor reports a change and nothing threw.
  return c && Try([&] { done = TBVTextEditor::Edit(fDoc, *c, property, this); }) && done;
}

bool TBVInspector::EditExpression(const std::string& property) {
  bool done = false;
  TComponent* c = Single();
  return c && Try([&] { done = TBVExpressionBuilder::Edit(fDoc, *c, property, this); }) && done;
}

bool TBVInspector::EditFunctions(const std::string& property) {
  bool done = false;
  TComponent* c = Single();
  return c && Try([&] { done = TBVFunctionEditor::Edit(fDoc, *c, property, this); }) && done;
}

bool TBVInspector::EditSeries(const std::string& property) {
  bool done = false;
  TComponent* c = Single();
  return c && Try([&] { done = TBVSeriesEditor::Edit(fDoc, *c, property, this); }) && done;
}

// The names match the constants stored in AddRows; any other name does nothing and gives false.
bool TBVInspector::EditInDialog(const std::string& property, const std::string& dialog) {
  if (dialog == kTextDialog) return EditText(property);
  if (dialog == kExpressionDialog) return EditExpression(property);
  if (dialog == kFunctionsDialog) return EditFunctions(property);
  if (dialog == kSeriesDialog) return EditSeries(property);
  return false;
}

bool TBVInspector::EditFont(const std::string& property) {
  if (!Current()) return false;
  TFont current;
  // Name and height come from the child rows' shown text, so a blank row for differing components
  // gives an empty name or, through atoi, a height of 0.
  current.SetName(ValueText(property + ".Name"));
  current.SetHeight(std::atoi(ValueText(property + ".Height").c_str()));
  bool ok = false;
  const QFont initial = ToQFont(current);
  QFont chosen = QFontDialog::getFont(&ok, initial, this, QString::fromStdString(fName + "." + property));
  // The dialog knows the face that stands in for the template's (Arial as
  // Liberation Sans): unless another was chosen, the template keeps its name.
  if (ok && chosen.family() == initial.family()) chosen.setFamily(QString::fromStdString(current.Name()));
  return ok && SetFont(property, chosen);
}

bool TBVInspector::EditColor(const std::string& property) {
  if (!Current()) return false;
  // The dialog always starts from white; cancelling gives an invalid colour and returns false.
  const QColor chosen = QColorDialog::getColor(Qt::white, this, QString::fromStdString(fName + "." + property));
  return chosen.isValid() && SetColor(property, chosen);
}

bool TBVInspector::SetFont(const std::string& property, const QFont& font) {
  if (!Current()) return false;
  // E.g. bold and italic give "[fsBold, fsItalic]", no style gives "[]".
  std::string style = "[";
  auto add = [&](bool on, const char* name) {
    if (!on) return;
    if (style.size() > 1) style += ", ";
    style += name;
  };
  add(font.bold(), "fsBold");
  add(font.italic(), "fsItalic");
  add(font.underline(), "fsUnderline");
  add(font.strikeOut(), "fsStrikeOut");
  style += "]";
  // Character height in pixels at 96 per inch, negative as forms store it.
  const double points = font.pointSizeF() > 0 ? font.pointSizeF() : 10;
  // E.g. 12 points gives 12 * 96 / 72 = 16, stored as -16; 10 points gives 13.33 + 0.5, truncated
  // to 13, stored as -13.
  const int height = -static_cast<int>(points * 96 / 72 + 0.5);
  std::vector<TBVDesignDocument::TPropertyEdit> edits;
  // Three edits per component, all given to the document in one SetProperties call.
  for (TComponent* c : fComponents) {
    edits.push_back({c, property + ".Name", font.family().toStdString()});
    edits.push_back({c, property + ".Height", std::to_string(height)});
    edits.push_back({c, property + ".Style", style});
  }
  return Try([&] { fDoc.SetProperties(edits); });
}

bool TBVInspector::SetColor(const std::string& property, const QColor& color) {
  // Stored as $00BBGGRR.
  char text[16];
  // E.g. pure red (255, 0, 0) gives "$000000FF".
  std::snprintf(text, sizeof text, "$00%02X%02X%02X", color.blue(), color.green(), color.red());
  // Through Edit, so the colour goes to every shown component as typed text.
  return Edit(property, text);
}

bool TBVInspector::Edit(const std::string& property, const std::string& text) {
  if (!Current()) return false;
  // The row is looked up in the current tree; with no row, the text is passed as is.
  const QTreeWidgetItem* row = Row(property);
  std::vector<TBVDesignDocument::TPropertyEdit> edits;
  if (row && row->parent() && !row->data(0, kSetOf).toString().isEmpty()) {
    // One element of a set, in or out: each component's set is written whole.
    if (text != "True" && text != "False") {
      if (OnError) OnError("'" + text + "' is not True or False");
      return false;
    }
    const std::string set = row->data(0, kSetOf).toString().toStdString();
    const std::string element = row->text(0).toStdString();
    for (TComponent* c : fComponents) {
      const auto [obj, p] = Resolve(*c, set);
      // A component without the set is left out of the edit.
      if (!p) continue;
      const std::vector<std::string> in = SetElements(PropertyText(*obj, *p));
      std::string value;
      // The set is rebuilt in the order of p->Names: with names fsBold, fsItalic, fsUnderline, a
      // value of "[fsItalic]" and fsBold set True gives "[fsBold, fsItalic]".
      for (const std::string& n : p->Names)
        if (n == element ? text == "True" : std::count(in.begin(), in.end(), n) > 0)
          value += (value.empty() ? "" : ", ") + n;
      edits.push_back({c, set, "[" + value + "]"});
    }
  } else {
    // A text property takes the text exactly: typed 'abc' keeps its quotes.
    const bool exact = row && row->data(1, kString).toBool();
    // Each component gets the same text.
    for (TComponent* c : fComponents) edits.push_back({c, property, exact ? FormStringLiteral(text) : text});
  }
  return Try([&] { fDoc.SetProperties(edits); });
}

bool TBVInspector::Try(const std::function<void()>& change) {
  try {
    // Only exceptions derived from std::exception are caught here; any other propagates.
    change();
  } catch (const std::exception& e) {
    Refused(e);
    return false;
  }
  return true;
}

void TBVInspector::Refused(const std::exception& e) {
  // The document kept the old value: show it again, then say why.
  Refresh();
  // The report comes after the refresh, so the restored value is already shown.
  if (OnError) OnError(e.what());
}

QTreeWidgetItem* TBVInspector::Row(const std::string& property) const {
  const QString path = QString::fromStdString(property);
  // A linear walk in tree order that returns the first row with that path; the const_cast is there
  // because the iterator needs a non-const tree.
  for (QTreeWidgetItemIterator it(const_cast<TBVInspector*>(this)); *it; ++it)
    if ((*it)->data(0, kPath).toString() == path) return *it;
  return nullptr;
}

std::string TBVInspector::ValueText(const std::string& property) const {
  QTreeWidgetItem* row = Row(property);
  // The shown text, which is blank where the components differ, and empty when no row has that
  // path.
  return row ? row->text(1).toStdString() : std::string();
}
