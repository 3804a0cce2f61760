#pragma once
// The designer's dialogs for texts a row of the inspector cannot hold: a
// label's lines, an expression with the fields and functions it may use, and
// a report's function environment. Each applies on OK as one step of undo
// and changes nothing on Cancel. Their methods do what the buttons and
// double-clicks do, so that a test drives the real dialog without exec().
#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TBVDesignDocument;
class TComponent;
class TControl;
class TBVTemplate;

// Several lines of text for a string property (a label's Caption).
class TBVTextEditor : public QDialog {
 public:
  explicit TBVTextEditor(const std::string& text, QWidget* parent = nullptr);

  // As the property stores it: a line break is a carriage return and line
  // feed, since a label drops a lone line feed.
  std::string Text() const;
  // Any of CR LF, CR or LF breaks a line.
  void SetText(const std::string& text);
  QPlainTextEdit& Editor() const { return *fEdit; }

  // Opens the editor on COMPONENT.PROPERTY; OK sets it as one step of undo.
  // False when cancelled or unchanged; the form's refusal is thrown.
  static bool Edit(TBVDesignDocument& doc, TComponent& component, const std::string& property,
                   QWidget* parent = nullptr);

 private:
  QPlainTextEdit* fEdit;
};

// An expression: its text, the datasets' fields, the function library with
// each function's arguments, the report's and the global functions, the
// operators, and its value over the current row of the data.
class TBVExpressionBuilder : public QDialog {
 public:
  // The datasets are those of the document's form as it stands, opened in a
  // copy of it: the form itself is not touched.
  TBVExpressionBuilder(TBVDesignDocument& doc, const std::string& text, QWidget* parent = nullptr);
  ~TBVExpressionBuilder() override;

  std::string Text() const;
  void SetText(const std::string& text);
  // At the cursor, in place of the selection.
  void Insert(const QString& text);
  // What a double-click inserts: DATASET.FIELD (in brackets when a name
  // needs them); a built-in function with its argument list, the first
  // argument selected; a report or global function by name. False when
  // there is no such field or function.
  bool InsertField(const std::string& dataSet, const std::string& field);
  bool InsertFunction(const std::string& name);
  // Evaluate: the value's kind and text, or the error, as `brevia eval`
  // prints them; a dataset that cannot open gives its error.
  QString Evaluate();
  QString ResultText() const;
  // The report functions offered and used, in place of the form's own (the
  // function editor's list before it is applied).
  void SetReportFunctions(const std::vector<std::pair<std::string, std::string>>& functions);

  QPlainTextEdit& Editor() const { return *fEdit; }
  QTreeWidget& Fields() const { return *fFields; }
  QTreeWidget& Functions() const { return *fFunctions; }
  // Built-in functions of one category only ("Math & trig"); "All" shows every one.
  void ShowCategory(const QString& category);

  // Opens the builder on COMPONENT.PROPERTY; OK sets it as one step of undo.
  static bool Edit(TBVDesignDocument& doc, TComponent& component, const std::string& property,
                   QWidget* parent = nullptr);

  // OK: refused, with the parser's message in the result line, for text that
  // does not parse (it would print as it stands).
  void accept() override;

 private:
  void OpenData(TBVDesignDocument& doc);
  void FillFunctions();
  void FillReportFunctions();

  QPlainTextEdit* fEdit;
  QTreeWidget* fFields;
  QTreeWidget* fFunctions;
  QComboBox* fCategory;
  QLineEdit* fResult;
  QTreeWidgetItem* fReportItem = nullptr;
  std::unique_ptr<TBVTemplate> fData;  // the form's copy whose datasets are open
  std::string fDataError;              // the first dataset's that failed to open
};

// A report's function environment: names and expression texts. Names are
// upper case, not empty and unique.
class TBVFunctionEditor : public QDialog {
 public:
  TBVFunctionEditor(TBVDesignDocument& doc, TComponent& component, const std::string& property,
                    QWidget* parent = nullptr);

  int Count() const;
  std::string Name(int row) const;
  std::string Expression(int row) const;
  // Each false, after OnError with the reason, when the name is refused.
  bool Add(const std::string& name, const std::string& text);
  bool Rename(int row, const std::string& name);
  void SetExpression(int row, const std::string& text);
  void Remove(int row);
  // The expression builder on a row's text (a double-click on it); OK there
  // puts its text in the row.
  bool EditExpression(int row);
  // Writes the list to the form as one step of undo; false after OnError
  // when the form refuses it, and the dialog stays open.
  bool Apply();
  void accept() override;

  QTableWidget& Table() const { return *fTable; }
  // Where refusals go; by default the dialog's message line.
  std::function<void(const std::string& message)> OnError;
  QString Message() const;

  static bool Edit(TBVDesignDocument& doc, TComponent& component, const std::string& property,
                   QWidget* parent = nullptr);

 private:
  // Why the name cannot stand at that row (-1: a new one); empty when it can.
  std::string Refusal(const std::string& name, int row) const;
  void SetRow(int row, const std::string& name, const std::string& text);
  void Refuse(const std::string& message);

  TBVDesignDocument& fDoc;
  TComponent& fComponent;
  std::string fProperty;
  QTableWidget* fTable;
  QLabel* fMessage;
  bool fFilling = false;
};

// A chart's Series: one row a series with its title, value expression and
// colour (a colour name such as clRed, or clDefault for the palette's next).
class TBVSeriesEditor : public QDialog {
 public:
  TBVSeriesEditor(TBVDesignDocument& doc, TComponent& component, const std::string& property,
                  QWidget* parent = nullptr);

  int Count() const;
  std::string Title(int row) const;
  std::string ValueExpression(int row) const;
  std::string Color(int row) const;
  void Add(const std::string& title, const std::string& expression, const std::string& color = "clDefault");
  void SetRow(int row, const std::string& title, const std::string& expression, const std::string& color);
  void Remove(int row);
  // The expression builder on a row's value expression (a double-click on it).
  bool EditExpression(int row);
  // Writes the series to the form as one step of undo; false after OnError
  // when the form refuses them (an unknown colour), and the dialog stays open.
  bool Apply();
  void accept() override;

  QTableWidget& Table() const { return *fTable; }
  std::function<void(const std::string& message)> OnError;
  QString Message() const;

  static bool Edit(TBVDesignDocument& doc, TComponent& component, const std::string& property,
                   QWidget* parent = nullptr);

 private:
  std::string Cell(int row, int column) const;

  TBVDesignDocument& fDoc;
  TComponent& fComponent;
  std::string fProperty;
  QTableWidget* fTable;
  QLabel* fMessage;
};

// A control's own editor, as a double-click on the surface opens it: the
// expression builder for a control with an Expression, the text editor for
// a label's Caption. False when it has neither or the edit was cancelled.
bool EditControlText(TBVDesignDocument& doc, TControl& control, QWidget* parent = nullptr);
