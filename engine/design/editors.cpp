/*
 * Qt dialogs that edit one property of a component in a design document: a plain text editor for
 * label captions, an expression builder, a table of named functions and a table of chart series.
 * Each dialog's static Edit reads the property and runs the dialog modally. The text and
 * expression editors write back through the document only when OK is pressed and the text has
 * changed. The function and series editors write their whole table in accept through Apply, and
 * stay open if the document refuses it. The expression builder loads its own template from the
 * document's current text to list datasets and fields and to try an expression; the function and
 * series editors open it for one row at a time.
 */
#include <brevia/design/editors.h>

#include <QColor>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include <brevia/api/evaluate.h>
#include <brevia/api/template.h>
#include <brevia/charts/chart.h>
#include <brevia/classes/stream.h>
#include <brevia/component/component.h>
#include <brevia/component/control.h>
#include <brevia/controls/label.h>
#include <brevia/core/brevia.h>
#include <brevia/data/dataset.h>
#include <brevia/data/query.h>
#include <brevia/design/document.h>
#include <brevia/expr/environment.h>
#include <brevia/expr/functions.h>
#include <brevia/streaming/formtext.h>

namespace {

// What a row of the builder's trees holds: a field row is marked (an error
// row is not); a function row has its category digit and what it inserts.
enum TRole { kWhat = Qt::UserRole, kInsert };

// The index of a category in this list is compared with the digit that FillFunctions stores under
// kWhat for each built-in function. "All" at index 0 shows every row; "Statistical", at index 3,
// shows only rows whose digit is "3".
const char* const kCategories[] = {"All",     "Date & time", "Math & trig", "Statistical",
                                   "Database", "Logical",     "Information", "Other"};

// Each byte goes through unsigned char so toupper never gets a negative value. The dataset, field
// and function lookups use this for case-blind matching, and the function editor uses it to
// normalise names.
std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

// Only spaces and tabs are stripped, at both ends; "  ab\t" gives "ab", and an empty or all-blank
// string gives an empty one.
std::string Trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// A letter first, then only letters, digits and underscores: "Order_2" passes, while "2nd" and "My
// Field" fail.
bool IsName(const std::string& s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

// A string property's text; EReadError when the component has no such one.
std::string StringProperty(TComponent& component, const std::string& property) {
  // The property is looked up by name in the component's class info and must be of string kind;
  // the EReadError names it as "Component.property".
  const TPropInfo* p = component.ClassInfo().FindProp(property);
  if (!p || p->Kind != TPropKind::String)
    throw EReadError(component.Name() + "." + property + ": no text property of that name");
  return PropertyText(component, *p);
}

// Sets it exactly: as a form string, so that quotes in the text stay.
bool SetIfChanged(TBVDesignDocument& doc, TComponent& component, const std::string& property,
                  const std::string& old, const std::string& text) {
  // An unchanged text sets nothing, so the document records no step and the caller's Edit returns
  // false.
  if (text == old) return false;
  doc.SetProperty(component, property, FormStringLiteral(text));
  return true;
}

// Used as the window title, for example "Label1.Caption".
QString Title(const TComponent& component, const std::string& property) {
  return QString::fromStdString(component.Name() + "." + property);
}

// OK is wired to accept, which the builder and the table editors override to check or apply before
// closing; Cancel is wired to reject.
QDialogButtonBox* OkCancel(QDialog* dialog) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

QFont CodeFont() {
  // This is the system's fixed-pitch font. Sizes below 10 points are raised to 10, and larger
  // sizes are kept.
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setPointSizeF(std::max(10.0, f.pointSizeF()));
  return f;
}

// "Argument 1 - numeric value", one line for each letter of the argument kinds.
QString ArgumentPrompts(const std::string& kinds) {
  QStringList lines;
  // The loop starts at index 1 because the first letter of an argument spec is the category digit.
  // Example: "2NB" gives "Argument 1 - numeric value" and "Argument 2 - logical value"; a spec of
  // one letter or none gives an empty string.
  for (size_t i = 1; i < kinds.size(); ++i) {
    const char* kind = kinds[i] == 'B'   ? "logical value"
                       : kinds[i] == 'N' ? "numeric value"
                       : kinds[i] == 'S' ? "text Value"
                                           : "value";
    lines << QString("Argument %1 - %2").arg(i).arg(kind);
  }
  return lines.join('\n');
}

}  // namespace

// ----------------------------------------------------------------- text editor

TBVTextEditor::TBVTextEditor(const std::string& text, QWidget* parent) : QDialog(parent) {
  setWindowTitle("Text");
  fEdit = new QPlainTextEdit(this);
  // With wrapping off, each visible line is exactly one line of the stored text.
  fEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Each line prints as a line of the label:", this));
  layout->addWidget(fEdit, 1);
  layout->addWidget(OkCancel(this));
  resize(520, 320);
  // SetText turns the stored line breaks into the editor's \n.
  SetText(text);
}

// Each \n becomes \r\n, which is how the text is stored: "a\nb" comes back as "a\r\nb".
std::string TBVTextEditor::Text() const {
  const std::string plain = fEdit->toPlainText().toStdString();
  std::string out;
  for (char c : plain) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// A \r\n pair or a lone \r becomes one \n; a lone \n passes through as it is. Example: "a\r\nb\rc"
// gives "a\nb\nc", and Text turns that back into "a\r\nb\r\nc".
void TBVTextEditor::SetText(const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      plain += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      plain += text[i];
    }
  }
  fEdit->setPlainText(QString::fromStdString(plain));
}

// StringProperty throws before any dialog opens when there is no such text property. The result is
// true only when OK was pressed and the text differs from the old one.
bool TBVTextEditor::Edit(TBVDesignDocument& doc, TComponent& component, const std::string& property, QWidget* parent) {
  const std::string old = StringProperty(component, property);
  TBVTextEditor editor(old, parent);
  editor.setWindowTitle(Title(component, property));
  return editor.exec() == QDialog::Accepted && SetIfChanged(doc, component, property, old, editor.Text());
}

// ---------------------------------------------------------- expression builder

TBVExpressionBuilder::TBVExpressionBuilder(TBVDesignDocument& doc, const std::string& text, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle("Expression");
  fEdit = new QPlainTextEdit(this);
  fEdit->setFont(CodeFont());
  fEdit->setPlaceholderText("Type an expression, or double-click a field or function below");
  // The edit is capped at 140 pixels in height so the field and function trees below get the room.
  fEdit->setMaximumHeight(140);

  // The operators, with the spaces AND and OR need around them.
  auto* operators = new QHBoxLayout;
  operators->setSpacing(2);
  const std::pair<const char*, const char*> ops[] = {
      {"+", " + "}, {"-", " - "},   {"*", " * "},   {"/", " / "}, {"=", " = "},   {"<>", " <> "},
      {"<", " < "}, {"<=", " <= "}, {">", " > "},   {">=", " >= "}, {"(", "("}, {")", ")"},
      {"AND", " AND "}, {"OR", " OR "}, {"' '", "''"}};
  for (const auto& [label, inserted] : ops) {
    auto* b = new QToolButton(this);
    b->setText(label);
    b->setToolTip(QString("Insert %1").arg(label));
    // Without focus the click leaves the keyboard focus in the edit; Insert also works from the
    // edit's own cursor and selection.
    b->setFocusPolicy(Qt::NoFocus);
    b->setMinimumWidth(34);
    // Each button's insertion text is captured by value, so every lambda inserts its own text.
    connect(b, &QToolButton::clicked, this, [this, s = QString(inserted)] { Insert(s); });
    operators->addWidget(b);
  }
  operators->addStretch(1);

  fFields = new QTreeWidget(this);
  fFields->setHeaderLabels({"Field", "Type"});
  fFields->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  fFields->setToolTip("Double-click a field to insert it");
  connect(fFields, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    // Only rows marked true under kWhat insert anything: field rows are marked, while dataset rows
    // have no parent and error rows carry no mark. InsertField looks the names up again and
    // decides on the brackets.
    if (item->parent() && item->data(0, kWhat).toBool())
      InsertField(item->parent()->text(0).toStdString(), item->text(0).toStdString());
  });

  fCategory = new QComboBox(this);
  for (const char* c : kCategories) fCategory->addItem(c);
  // Changing the category filters the Built-in rows.
  connect(fCategory, &QComboBox::currentTextChanged, this, [this](const QString& c) { ShowCategory(c); });
  fFunctions = new QTreeWidget(this);
  fFunctions->setHeaderLabels({"Function", "Arguments", "Description"});
  fFunctions->setRootIsDecorated(true);
  fFunctions->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  fFunctions->header()->setStretchLastSection(true);
  connect(fFunctions, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    // Top-level group rows have no parent and insert nothing; every child row inserts the text
    // stored under kInsert.
    if (item->parent()) Insert(item->data(0, kInsert).toString());
  });

  auto* fieldsPane = new QWidget(this);
  auto* fieldsLayout = new QVBoxLayout(fieldsPane);
  fieldsLayout->setContentsMargins(0, 0, 0, 0);
  fieldsLayout->addWidget(new QLabel("Fields", fieldsPane));
  fieldsLayout->addWidget(fFields);
  auto* functionsPane = new QWidget(this);
  auto* functionsLayout = new QGridLayout(functionsPane);
  functionsLayout->setContentsMargins(0, 0, 0, 0);
  functionsLayout->addWidget(new QLabel("Functions", functionsPane), 0, 0);
  functionsLayout->addWidget(fCategory, 0, 1);
  functionsLayout->addWidget(fFunctions, 1, 0, 1, 2);
  functionsLayout->setColumnStretch(0, 1);
  auto* split = new QSplitter(this);
  split->addWidget(fieldsPane);
  split->addWidget(functionsPane);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 2);

  auto* evaluate = new QPushButton("&Evaluate", this);
  // The button never becomes the default button, so Enter reaches OK, and OK's accept evaluates
  // anyway.
  evaluate->setAutoDefault(false);
  evaluate->setToolTip("The value over the first row of the data, as a run sees it at its start; an aggregate reads all the rows of the report's dataset");
  fResult = new QLineEdit(this);
  fResult->setReadOnly(true);
  fResult->setFont(CodeFont());
  fResult->setPlaceholderText("Press Evaluate to see the value");
  connect(evaluate, &QPushButton::clicked, this, [this] { Evaluate(); });
  auto* resultRow = new QHBoxLayout;
  resultRow->addWidget(evaluate);
  resultRow->addWidget(fResult, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(fEdit);
  layout->addLayout(operators);
  layout->addWidget(split, 1);
  layout->addLayout(resultRow);
  layout->addWidget(OkCancel(this));
  resize(860, 600);

  // Order matters here. OpenData creates fData, and SetReportFunctions writes into fData's form.
  // FillFunctions creates fReportItem, which SetReportFunctions refills. When the document's root
  // has no report environment, the Report group stays empty, with no PAGECOUNT row, until a caller
  // sets it.
  OpenData(doc);
  FillFunctions();
  if (TBVEvEnvironment* env = ReportFunctions(doc.Root())) {
    std::vector<std::pair<std::string, std::string>> own;
    for (int i = 0; i < env->Count(); ++i)
      own.emplace_back(env->Strings(i), env->Function(i) ? env->Function(i)->ExprText() : std::string());
    SetReportFunctions(own);
  }
  // This is set last so the cursor ends at the end of the text.
  SetText(text);
  fEdit->setFocus();
}

// The datasets of the builder's own copy are closed here; a destructor must not throw, so any
// exception is dropped. The unique_ptr then frees the copy.
TBVExpressionBuilder::~TBVExpressionBuilder() {
  if (!fData) return;
  try {
    fData->CloseDataSets();
  } catch (const std::exception&) {
    // A server gone away: the copy goes anyway.
  }
}

// The builder works on a separate TBVTemplate built from the document's current text, so opening
// datasets and evaluating act on that copy and not on the designed components. An unsaved document
// is named "untitled.dfm" for the copy. If building fails, fData stays null, the field tree stays
// empty and the message is kept for Evaluate.
void TBVExpressionBuilder::OpenData(TBVDesignDocument& doc) {
  try {
    const std::string base = TemplateFolder(doc.FileName());
    fData = std::make_unique<TBVTemplate>(
        TBVTemplate::FromText(doc.Text(), doc.FileName().empty() ? "untitled.dfm" : doc.FileName(), base));
  } catch (const std::exception& e) {
    fDataError = e.what();
    return;
  }
  // Each dataset becomes a top-level row holding its name and class, and its fields become child
  // rows marked under kWhat.
  for (TDataSet* ds : fData->DataSets()) {
    auto* item = new QTreeWidgetItem(fFields, {QString::fromStdString(ds->Name()), QString::fromStdString(ds->ClassName())});
    item->setExpanded(true);
    try {
      ds->Open();
      for (int i = 0; i < ds->FieldCount(); ++i) {
        const TField* f = ds->Fields().Fields(i);
        auto* field = new QTreeWidgetItem(item, {QString::fromStdString(f->FieldName()),
                                                 QString::fromStdString(FieldTypeNames().at(f->DataType()))});
        field->setData(0, kWhat, true);
      }
    } catch (const std::exception& e) {
      // Only the first error is kept. A non-empty fDataError makes Evaluate show that error
      // instead of evaluating anything.
      if (fDataError.empty()) fDataError = e.what();
      // The red error row carries no kWhat mark, so a double-click on it inserts nothing.
      auto* err = new QTreeWidgetItem(item, {QString::fromUtf8(e.what())});
      err->setForeground(0, QColor(0xb0, 0x20, 0x20));
      err->setToolTip(0, QString::fromUtf8(e.what()));
    }
  }
}

void TBVExpressionBuilder::FillFunctions() {
  // The top-level groups are added in the order Built-in, Report, Global. ShowCategory relies on
  // Built-in being row 0.
  auto* builtin = new QTreeWidgetItem(fFunctions, {"Built-in"});
  const TBVFunctionLibrary& lib = BuiltinFunctions();
  for (int i = 0; i < lib.Count(); ++i) {
    const TBVLibraryEntry* e = lib.EntryAt(i);
    if (!e) continue;
    // A summary is split at its first '|': the signature on the left and the description on the
    // right. Example: "F(<x>) | Does y" gives signature "F(<x>)", arguments "(<x>)" and
    // description "Does y". Without a '|' the whole summary is the signature and the description
    // is empty.
    const size_t bar = e->Summary.find('|');
    const std::string signature = Trimmed(e->Summary.substr(0, bar));
    const std::string description = bar == std::string::npos ? std::string() : Trimmed(e->Summary.substr(bar + 1));
    const std::string args = signature.find('(') == std::string::npos ? std::string() : signature.substr(signature.find('('));
    auto* item = new QTreeWidgetItem(builtin, {QString::fromStdString(e->FuncName), QString::fromStdString(args),
                                               QString::fromStdString(description)});
    // The category is the first character of ArgSpec; an empty spec gives an empty category, which
    // only "All" shows.
    item->setData(0, kWhat, QString::fromStdString(e->ArgSpec.substr(0, 1)));
    // A function without parentheses inserts just its name; one with parentheses inserts the whole
    // signature, and Insert then selects its first placeholder.
    item->setData(0, kInsert, QString::fromStdString(args.empty() ? e->FuncName : signature));
    const QString prompts = ArgumentPrompts(e->ArgSpec);
    item->setToolTip(0, QString::fromStdString(signature) + (prompts.isEmpty() ? "" : "\n" + prompts));
    item->setToolTip(2, QString::fromStdString(description));
  }
  // The Report group is kept so SetReportFunctions can refill it later.
  fReportItem = new QTreeWidgetItem(fFunctions, {"Report"});
  auto* global = new QTreeWidgetItem(fFunctions, {"Global"});
  TBVEvEnvironment& env = GlobalDefines();
  for (int i = 0; i < env.Count(); ++i) {
    const QString name = QString::fromStdString(env.Strings(i));
    auto* item = new QTreeWidgetItem(global, {name, env.Function(i) ? QString::fromStdString(env.Function(i)->ExprText()) : QString()});
    // Global rows insert their name, and their second column shows the defining expression.
    item->setData(0, kInsert, name);
  }
  fFunctions->expandAll();
}

// The Report group's rows are replaced, and so are the definitions in the copy's report
// environment, so Evaluate uses exactly the list given here and not the saved one. The function
// editor passes its unsaved table this way.
void TBVExpressionBuilder::SetReportFunctions(const std::vector<std::pair<std::string, std::string>>& functions) {
  qDeleteAll(fReportItem->takeChildren());
  for (const auto& [name, text] : functions) {
    auto* item = new QTreeWidgetItem(fReportItem, {QString::fromStdString(name), QString::fromStdString(text)});
    item->setData(0, kInsert, QString::fromStdString(name));
  }
  // A run's own: the pages of the finished report, 0 before a run.
  const bool ownCount = std::none_of(functions.begin(), functions.end(),
                                     [](const auto& f) { return SameText(f.first, "PAGECOUNT"); });
  if (ownCount) {
    auto* item = new QTreeWidgetItem(fReportItem, {"PAGECOUNT", "pages of the finished report"});
    item->setData(0, kInsert, QString("PAGECOUNT"));
  }
  fReportItem->setExpanded(true);
  if (!fData) return;
  if (TBVEvEnvironment* env = ReportFunctions(fData->Form())) {
    // The environment is cleared first, so functions dropped from the list are no longer defined.
    env->Clear();
    for (const auto& [name, text] : functions) env->DefineFunction(name, text);
  }
}

// The index of the category in kCategories chooses the filter: index 0 shows every Built-in row,
// and any higher index hides rows whose digit differs. When this is called directly, the combo is
// moved to the same text; when the combo's signal calls it, the texts already match, so the signal
// does not fire again.
void TBVExpressionBuilder::ShowCategory(const QString& category) {
  const int index = static_cast<int>(std::find(std::begin(kCategories), std::end(kCategories), category.toStdString()) -
                                     std::begin(kCategories));
  if (fCategory->currentText() != category) fCategory->setCurrentText(category);
  QTreeWidgetItem* builtin = fFunctions->topLevelItem(0);
  for (int i = 0; i < builtin->childCount(); ++i) {
    QTreeWidgetItem* item = builtin->child(i);
    item->setHidden(index > 0 && item->data(0, kWhat).toString() != QString::number(index));
  }
}

std::string TBVExpressionBuilder::Text() const { return fEdit->toPlainText().toStdString(); }

void TBVExpressionBuilder::SetText(const std::string& text) {
  fEdit->setPlainText(QString::fromStdString(text));
  // The cursor moves to the end so the next insertion appends.
  fEdit->moveCursor(QTextCursor::End);
}

// insertText replaces any selection. start is read before the insertion, so it is where the
// inserted text begins.
void TBVExpressionBuilder::Insert(const QString& text) {
  QTextCursor cursor = fEdit->textCursor();
  const int start = cursor.selectionStart();
  cursor.insertText(text);
  // A function's first argument is selected, for typing over.
  const int open = text.indexOf('<'), close = text.indexOf('>', open);
  // Only text containing '(' qualifies, so operators such as " < " are never selected. Example:
  // inserting "F(<x>, <y>)" at position 5 gives open 2 and close 4, and positions 7 to 10 ("<x>")
  // are selected.
  if (text.contains('(') && open > 0 && close > open) {
    cursor.setPosition(start + open);
    cursor.setPosition(start + close + 1, QTextCursor::KeepAnchor);
  }
  fEdit->setTextCursor(cursor);
  fEdit->setFocus();
}

// Dataset and field rows are matched without regard to case, and the rows' own spelling is what
// gets inserted. Unmarked error rows are skipped, and the result is false when nothing matches.
bool TBVExpressionBuilder::InsertField(const std::string& dataSet, const std::string& field) {
  for (int i = 0; i < fFields->topLevelItemCount(); ++i) {
    QTreeWidgetItem* ds = fFields->topLevelItem(i);
    if (Upper(ds->text(0).toStdString()) != Upper(dataSet)) continue;
    for (int k = 0; k < ds->childCount(); ++k) {
      if (!ds->child(k)->data(0, kWhat).toBool() || Upper(ds->child(k)->text(0).toStdString()) != Upper(field)) continue;
      const std::string name = ds->text(0).toStdString() + "." + ds->child(k)->text(0).toStdString();
      // A bare name may be taken for a function; brackets hold any name.
      Insert(QString::fromStdString(IsName(ds->text(0).toStdString()) && IsName(ds->child(k)->text(0).toStdString())
                                        ? name
                                        : "[" + name + "]"));
      return true;
    }
  }
  return false;
}

// Groups are searched in order (Built-in, Report, Global), rows hidden by the category included.
// The first name that matches without regard to case wins.
bool TBVExpressionBuilder::InsertFunction(const std::string& name) {
  for (int t = 0; t < fFunctions->topLevelItemCount(); ++t) {
    QTreeWidgetItem* group = fFunctions->topLevelItem(t);
    for (int i = 0; i < group->childCount(); ++i)
      if (Upper(group->child(i)->text(0).toStdString()) == Upper(name)) {
        Insert(group->child(i)->data(0, kInsert).toString());
        return true;
      }
  }
  return false;
}

// The line is the data error if loading failed, otherwise the formatted value or the exception's
// message. It goes into the read-only field, with the cursor at 0 so the start shows and the whole
// text as the tooltip, and is also returned.
QString TBVExpressionBuilder::Evaluate() {
  std::string line;
  if (!fDataError.empty()) {
    line = fDataError;
  } else {
    try {
      // An aggregate reads the report's rows, as the run's summary sees them.
      TDataSet* walk = nullptr;
      if (fData)
        for (TComponent* c : fData->Form().ComponentList())
          if (auto* r = dynamic_cast<TBrevia*>(c); r && (walk = r->DataSet())) break;
      // It stays -1 unless EvaluateAtStart reports rows read, and only a value of 0 or more adds
      // the note about rows.
      int walked = -1;
      line = EvValueLine(EvaluateAtStart(Text(), fData ? &fData->Form() : nullptr,
                                         fData ? fData->DataSets() : std::vector<TDataSet*>{}, walk, true, &walked));
      if (walked >= 0 && walk)
        line += "  (over the " + std::to_string(walked) + (walked == 1 ? " row" : " rows") + " of " + walk->Name() + ")";
      else if (walked >= 0)
        line += "  (no rows read: the report has no DataSet)";
    } catch (const std::exception& e) {
      line = e.what();
    }
  }
  fResult->setText(QString::fromStdString(line));
  fResult->setCursorPosition(0);
  fResult->setToolTip(fResult->text());
  return fResult->text();
}

QString TBVExpressionBuilder::ResultText() const { return fResult->text(); }

void TBVExpressionBuilder::accept() {
  // The parser's own faults; a value's (a division by 0 on this row) are no reason to refuse.
  static const char* const kParseFaults[] = {"error Missing ", "error Error in expression", "error Illegal character",
                                             "error Unknown function", "error Expression nested too deeply"};
  // rfind at position 0 tests for a prefix. A parse error keeps the dialog open with focus on the
  // message; any other result, an error in the value included, lets the dialog close.
  const std::string line = Evaluate().toStdString();
  for (const char* fault : kParseFaults)
    if (line.rfind(fault, 0) == 0) {
      fResult->setFocus();
      return;
    }
  QDialog::accept();
}

bool TBVExpressionBuilder::Edit(TBVDesignDocument& doc, TComponent& component, const std::string& property,
                                QWidget* parent) {
  const std::string old = StringProperty(component, property);
  TBVExpressionBuilder builder(doc, old, parent);
  builder.setWindowTitle(Title(component, property));
  // The builder is destroyed when Edit returns, and its template's datasets are closed then.
  return builder.exec() == QDialog::Accepted && SetIfChanged(doc, component, property, old, builder.Text());
}

// ------------------------------------------------------------ function editor

TBVFunctionEditor::TBVFunctionEditor(TBVDesignDocument& doc, TComponent& component, const std::string& property,
                                     QWidget* parent)
    : QDialog(parent), fDoc(doc), fComponent(component), fProperty(property) {
  setWindowTitle(Title(component, property));
  fTable = new QTableWidget(0, 2, this);
  fTable->setHorizontalHeaderLabels({"Name", "Expression"});
  fTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  fTable->horizontalHeader()->setStretchLastSection(true);
  fTable->verticalHeader()->hide();
  fTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  fTable->setSelectionMode(QAbstractItemView::SingleSelection);
  fTable->setAlternatingRowColors(true);
  fTable->setFont(CodeFont());
  // A double-click on a text opens the builder; typing edits in place.
  fTable->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed |
                          QAbstractItemView::SelectedClicked);
  fTable->horizontalHeaderItem(1)->setToolTip("Double-click an expression for the expression builder");
  connect(fTable, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
    // The expression column opens the builder; the name column starts editing in place.
    if (column == 1)
      EditExpression(row);
    else
      fTable->editItem(fTable->item(row, column));
  });
  connect(fTable, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    // fFilling is set while the code itself fills cells, so only the user's edits of the name
    // column get this far. Qt::UserRole holds the last accepted name.
    if (fFilling || item->column() != 0) return;
    const std::string typed = item->text().toStdString();
    const std::string old = item->data(Qt::UserRole).toString().toStdString();
    if (typed == old) return;
    // Shown as it was until the new name is taken.
    fFilling = true;
    // The old text is restored with fFilling set, so this handler is not re-entered. Rename then
    // sets the new name only if Refusal allows it; otherwise the old name stays and the reason
    // shows in red.
    item->setText(QString::fromStdString(old));
    fFilling = false;
    Rename(item->row(), typed);
  });

  auto* add = new QPushButton("&Add", this);
  auto* remove = new QPushButton("&Remove", this);
  auto* build = new QPushButton("Expression &Builder...", this);
  for (QPushButton* b : {add, remove, build}) b->setAutoDefault(false);
  connect(add, &QPushButton::clicked, this, [this] {
    std::string name;
    // The first free name is taken: with FUNCTION1 already present, the new row gets FUNCTION2.
    for (int n = 1; name.empty() || !Refusal(name, -1).empty(); ++n) name = "FUNCTION" + std::to_string(n);
    if (!Add(name, "")) return;
    fTable->setCurrentCell(Count() - 1, 0);
    // The new name cell opens for typing, and the rename path checks what is typed.
    fTable->editItem(fTable->item(Count() - 1, 0));
  });
  connect(remove, &QPushButton::clicked, this, [this] {
    if (fTable->currentRow() >= 0) Remove(fTable->currentRow());
  });
  connect(build, &QPushButton::clicked, this, [this] {
    if (fTable->currentRow() >= 0) EditExpression(fTable->currentRow());
  });
  auto* side = new QVBoxLayout;
  side->addWidget(add);
  side->addWidget(remove);
  side->addSpacing(12);
  side->addWidget(build);
  side->addStretch(1);

  fMessage = new QLabel(this);
  fMessage->setStyleSheet("color: #b02020");
  fMessage->setWordWrap(true);
  // OnError routes every refusal to the red label; Refuse only calls it when it is set.
  OnError = [this](const std::string& m) { fMessage->setText(QString::fromStdString(m)); };

  auto* body = new QHBoxLayout;
  body->addWidget(fTable, 1);
  body->addLayout(side);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Named expressions the report's expressions use by name:", this));
  layout->addLayout(body, 1);
  layout->addWidget(fMessage);
  layout->addWidget(OkCancel(this));
  resize(640, 400);

  // Stored rows go straight into the table without Refusal or upper-casing, so they keep their
  // spelling.
  for (const auto& [name, text] : fDoc.Functions(fComponent, fProperty)) {
    fTable->insertRow(Count());
    SetRow(Count() - 1, name, text);
  }
}

int TBVFunctionEditor::Count() const { return fTable->rowCount(); }

std::string TBVFunctionEditor::Name(int row) const {
  // A missing cell gives an empty string.
  const QTableWidgetItem* item = fTable->item(row, 0);
  return item ? item->text().toStdString() : std::string();
}

std::string TBVFunctionEditor::Expression(int row) const {
  const QTableWidgetItem* item = fTable->item(row, 1);
  return item ? item->text().toStdString() : std::string();
}

void TBVFunctionEditor::SetRow(int row, const std::string& name, const std::string& text) {
  // fFilling keeps itemChanged from treating these cells as a user edit; UserRole records the name
  // the revert goes back to.
  fFilling = true;
  auto* nameItem = new QTableWidgetItem(QString::fromStdString(name));
  nameItem->setData(Qt::UserRole, QString::fromStdString(name));
  fTable->setItem(row, 0, nameItem);
  fTable->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(text)));
  fFilling = false;
}

// An empty result means the name is allowed. row is excluded, so a row may keep its own name; -1
// checks every row. Names are compared exactly, and callers pass upper-cased names.
std::string TBVFunctionEditor::Refusal(const std::string& name, int row) const {
  if (name.empty()) return "A function needs a name";
  if (!IsName(name))
    return "'" + name + "' cannot name a function: use letters, digits and _, beginning with a letter";
  for (int i = 0; i < Count(); ++i)
    if (i != row && Name(i) == name) return "There is already a function named " + name;
  return {};
}

void TBVFunctionEditor::Refuse(const std::string& message) {
  if (OnError) OnError(message);
}

bool TBVFunctionEditor::Add(const std::string& name, const std::string& text) {
  const std::string upper = Upper(Trimmed(name));
  // The comma expression reports the refusal and then yields false. A name is trimmed and
  // upper-cased first, so " total " is added as "TOTAL".
  if (const std::string why = Refusal(upper, -1); !why.empty()) return Refuse(why), false;
  fTable->insertRow(Count());
  SetRow(Count() - 1, upper, text);
  fMessage->clear();
  return true;
}

bool TBVFunctionEditor::Rename(int row, const std::string& name) {
  if (row < 0 || row >= Count()) return false;
  const std::string upper = Upper(Trimmed(name));
  // The same checks apply as for Add. Example: retyping "TOTAL" as "total" upper-cases back to
  // "TOTAL", and its own row is excluded, so it is accepted.
  if (const std::string why = Refusal(upper, row); !why.empty()) return Refuse(why), false;
  fFilling = true;
  fTable->item(row, 0)->setText(QString::fromStdString(upper));
  fTable->item(row, 0)->setData(Qt::UserRole, QString::fromStdString(upper));
  fFilling = false;
  fMessage->clear();
  return true;
}

void TBVFunctionEditor::SetExpression(int row, const std::string& text) {
  if (row < 0 || row >= Count()) return;
  // The expression is taken as given; nothing checks it here.
  fTable->item(row, 1)->setText(QString::fromStdString(text));
}

void TBVFunctionEditor::Remove(int row) {
  if (row >= 0 && row < Count()) fTable->removeRow(row);
}

bool TBVFunctionEditor::EditExpression(int row) {
  if (row < 0 || row >= Count()) return false;
  // The builder gets this editor's current rows as its report functions, unsaved names included,
  // so they are listed and can be evaluated. The cell changes only when the builder is accepted.
  TBVExpressionBuilder builder(fDoc, Expression(row), this);
  builder.setWindowTitle(QString::fromStdString(Name(row)));
  TBVDesignDocument::TFunctionList list;
  for (int i = 0; i < Count(); ++i) list.emplace_back(Name(i), Expression(i));
  builder.SetReportFunctions(list);
  if (builder.exec() != QDialog::Accepted) return false;
  SetExpression(row, builder.Text());
  return true;
}

bool TBVFunctionEditor::Apply() {
  TBVDesignDocument::TFunctionList list;
  for (int i = 0; i < Count(); ++i) list.emplace_back(Name(i), Expression(i));
  try {
    // Unchanged: no step of undo, and a stored name without a text keeps none.
    if (list != fDoc.Functions(fComponent, fProperty)) fDoc.SetFunctions(fComponent, fProperty, list);
  } catch (const std::exception& e) {
    Refuse(e.what());
    return false;
  }
  return true;
}

void TBVFunctionEditor::accept() {
  if (Apply()) QDialog::accept();
}

QString TBVFunctionEditor::Message() const { return fMessage->text(); }

bool TBVFunctionEditor::Edit(TBVDesignDocument& doc, TComponent& component, const std::string& property,
                             QWidget* parent) {
  TBVFunctionEditor editor(doc, component, property, parent);
  // The result is true on OK even when Apply found nothing to change.
  return editor.exec() == QDialog::Accepted;
}

// -------------------------------------------------------------- series editor

namespace {

// A text as the form writes a string: in quotes, a quote doubled.
std::string FormString(const std::string& s) {
  // Example: it's becomes 'it''s'.
  std::string out = "'";
  for (char ch : s) out += ch == '\'' ? std::string("''") : std::string(1, ch);
  return out + "'";
}

}  // namespace

TBVSeriesEditor::TBVSeriesEditor(TBVDesignDocument& doc, TComponent& component, const std::string& property,
                                 QWidget* parent)
    : QDialog(parent), fDoc(doc), fComponent(component), fProperty(property) {
  // The scope operator reaches the namespace-level Title, which the class's own Title(int) would
  // otherwise hide.
  setWindowTitle(::Title(component, property));
  fTable = new QTableWidget(0, 3, this);
  fTable->setHorizontalHeaderLabels({"Title", "ValueExpression", "Color"});
  fTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  fTable->verticalHeader()->hide();
  fTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  fTable->setSelectionMode(QAbstractItemView::SingleSelection);
  fTable->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed |
                          QAbstractItemView::SelectedClicked);
  fTable->horizontalHeaderItem(1)->setToolTip("Double-click an expression for the expression builder");
  connect(fTable, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
    if (column == 1) EditExpression(row);
    else fTable->editItem(fTable->item(row, column));
  });
  auto* add = new QPushButton("&Add", this);
  auto* remove = new QPushButton("&Remove", this);
  auto* build = new QPushButton("Expression &Builder...", this);
  for (QPushButton* b : {add, remove, build}) b->setAutoDefault(false);
  connect(add, &QPushButton::clicked, this, [this] {
    // The new row is titled "Series" plus the new row count, and nothing checks the title for
    // uniqueness; the expression cell is then made current.
    Add("Series " + std::to_string(Count() + 1), "");
    fTable->setCurrentCell(Count() - 1, 1);
  });
  connect(remove, &QPushButton::clicked, this, [this] {
    if (fTable->currentRow() >= 0) Remove(fTable->currentRow());
  });
  connect(build, &QPushButton::clicked, this, [this] {
    if (fTable->currentRow() >= 0) EditExpression(fTable->currentRow());
  });
  auto* side = new QVBoxLayout;
  side->addWidget(add);
  side->addWidget(remove);
  side->addSpacing(12);
  side->addWidget(build);
  side->addStretch(1);
  fMessage = new QLabel(this);
  fMessage->setStyleSheet("color: #b02020");
  fMessage->setWordWrap(true);
  OnError = [this](const std::string& m) { fMessage->setText(QString::fromStdString(m)); };
  auto* body = new QHBoxLayout;
  body->addWidget(fTable, 1);
  body->addLayout(side);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body, 1);
  layout->addWidget(fMessage);
  layout->addWidget(OkCancel(this));
  resize(640, 320);

  // If the property is missing or its object is not a series list, the table starts empty.
  if (auto* list = dynamic_cast<TBVChartSeriesList*>(
          component.ClassInfo().FindProp(property) ? component.ClassInfo().FindProp(property)->GetObject(component)
                                                   : nullptr)) {
    for (int i = 0; i < list->Count(); ++i) {
      const TBVChartSeries& item = *list->Items(i);
      std::string color;
      const TPropInfo* c = item.ClassInfo().FindProp("Color");
      // A series without a Color property shows clDefault.
      color = c ? PropertyText(item, *c) : "clDefault";
      Add(item.Title(), item.ValueExpression(), color);
    }
  }
}

int TBVSeriesEditor::Count() const { return fTable->rowCount(); }

std::string TBVSeriesEditor::Cell(int row, int column) const {
  const QTableWidgetItem* item = fTable->item(row, column);
  return item ? item->text().toStdString() : std::string();
}

std::string TBVSeriesEditor::Title(int row) const { return Cell(row, 0); }
std::string TBVSeriesEditor::ValueExpression(int row) const { return Cell(row, 1); }
std::string TBVSeriesEditor::Color(int row) const { return Cell(row, 2); }

void TBVSeriesEditor::Add(const std::string& title, const std::string& expression, const std::string& color) {
  fTable->insertRow(Count());
  SetRow(Count() - 1, title, expression, color);
}

void TBVSeriesEditor::SetRow(int row, const std::string& title, const std::string& expression,
                             const std::string& color) {
  // Rows outside the table are ignored.
  if (row < 0 || row >= Count()) return;
  fTable->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(title)));
  auto* e = new QTableWidgetItem(QString::fromStdString(expression));
  e->setFont(CodeFont());
  fTable->setItem(row, 1, e);
  fTable->setItem(row, 2, new QTableWidgetItem(QString::fromStdString(color)));
}

void TBVSeriesEditor::Remove(int row) {
  if (row >= 0 && row < Count()) fTable->removeRow(row);
}

bool TBVSeriesEditor::EditExpression(int row) {
  if (row < 0 || row >= Count()) return false;
  TBVExpressionBuilder builder(fDoc, ValueExpression(row), this);
  builder.setWindowTitle(QString::fromStdString(Title(row)));
  if (builder.exec() != QDialog::Accepted) return false;
  // All three cells are rebuilt, and the title and colour keep their current text.
  SetRow(row, Title(row), builder.Text(), Color(row));
  return true;
}

// The rows become one collection text, for example "< item Title = 'A' ValueExpression = 'x' Color
// = clRed end>". Titles and expressions are quoted, the colour is written as typed, and a blank
// colour is left out; with no rows the text is "<>". The whole property is set in one call.
bool TBVSeriesEditor::Apply() {
  std::string text = "<";
  for (int i = 0; i < Count(); ++i) {
    text += " item Title = " + FormString(Title(i)) + " ValueExpression = " + FormString(ValueExpression(i));
    const std::string color = Trimmed(Color(i));
    if (!color.empty()) text += " Color = " + color;
    text += " end";
  }
  text += ">";
  try {
    fDoc.SetProperty(fComponent, fProperty, text);
  } catch (const std::exception& e) {
    if (OnError) OnError(e.what());
    return false;
  }
  return true;
}

void TBVSeriesEditor::accept() {
  if (Apply()) QDialog::accept();
}

QString TBVSeriesEditor::Message() const { return fMessage->text(); }

bool TBVSeriesEditor::Edit(TBVDesignDocument& doc, TComponent& component, const std::string& property,
                           QWidget* parent) {
  TBVSeriesEditor editor(doc, component, property, parent);
  return editor.exec() == QDialog::Accepted;
}

bool EditControlText(TBVDesignDocument& doc, TControl& control, QWidget* parent) {
  // A component with a string Expression property gets the expression builder. A label gets the
  // text editor for its Caption. Anything else returns false without opening a dialog.
  const TPropInfo* p = control.ClassInfo().FindProp("Expression");
  if (p && p->Kind == TPropKind::String) return TBVExpressionBuilder::Edit(doc, control, "Expression", parent);
  if (dynamic_cast<TBVLabel*>(&control)) return TBVTextEditor::Edit(doc, control, "Caption", parent);
  return false;
}
