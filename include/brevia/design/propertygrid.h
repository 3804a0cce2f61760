#pragma once
// The property inspector: every published property of one component, built
// from the class registry, so a new class or property needs no code here.
// Nested objects (Font, Frame, Size, Page) open as branches; an edit goes to
// the document as one step of undo, and a value the property refuses is
// reported with the property's own message while the old value stays.
// Several components show the properties they all have, a value where they
// agree and blank where they differ; an edit sets it on all as one step.
#include <QColor>
#include <QFont>
#include <QString>
#include <QTreeWidget>

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

class TBVDesignDocument;
class TComponent;

class TBVInspector : public QTreeWidget {
 public:
  explicit TBVInspector(TBVDesignDocument& doc, QWidget* parent = nullptr);

  // Shows a component's properties; null shows nothing.
  void Show(TComponent* component);
  // Several at once: what they have in common (one is as Show).
  void Show(const std::vector<TComponent*>& components);
  // The one component shown; null when none or several are.
  TComponent* Component() const { return fComponents.size() == 1 ? fComponents[0] : nullptr; }
  const std::vector<TComponent*>& Components() const { return fComponents; }
  // The shown component's name, which outlives the form being read again.
  const std::string& ComponentName() const { return fName; }
  // Only the rows whose dotted name holds `text` (any case), with the
  // branches that lead to them; empty shows all. Kept for what is shown next.
  void SetFilter(const QString& text);
  const QString& Filter() const { return fFilter; }
  // Reads the values again, keeping which branches are open; `component`
  // when given takes the place of the one shown (the form was read again).
  void Refresh(TComponent* component = nullptr);
  void Refresh(const std::vector<TComponent*>& components);

  // Sets PROPERTY (dotted for nested objects) from text, as the editor does
  // (a text property takes it exactly, quotes and all); false, after
  // OnError, when the property refuses it.
  bool Edit(const std::string& property, const std::string& text);
  // A list of lines (SQL, Lines) in a text dialog; a font in the font
  // dialog; a colour in the colour dialog.
  bool EditLines(const std::string& property);
  bool EditFont(const std::string& property);
  bool EditColor(const std::string& property);
  // A label's Caption in the text editor, an Expression in the expression
  // builder, a report's Functions in the function editor: the dialogs the
  // rows' "..." buttons open. False when cancelled or refused.
  bool EditText(const std::string& property);
  bool EditExpression(const std::string& property);
  bool EditFunctions(const std::string& property);
  // A chart's Series in the series editor.
  bool EditSeries(const std::string& property);
  // Whichever of those the row offers: "text", "expression", "functions" or "series".
  bool EditInDialog(const std::string& property, const std::string& dialog);
  // A font property (Font, or Frame... of a nested object) from a Qt font,
  // and a colour property from a Qt colour, each one step of undo. The
  // dialogs the rows open end here.
  bool SetFont(const std::string& property, const QFont& font);
  bool SetColor(const std::string& property, const QColor& color);
  // The value as the inspector shows it; empty when there is no such row.
  std::string ValueText(const std::string& property) const;
  QTreeWidgetItem* Row(const std::string& property) const;

  // Where refusals go; by default a message box.
  std::function<void(const std::string& message)> OnError;

 private:
  // Runs an edit; a refusal is reported and false.
  bool Try(const std::function<void()>& change);
  void Refused(const std::exception& e);
  // The components shown, found again by name when the form was read anew
  // since they were shown; false when none are shown or one has gone.
  bool Current();
  // The component the dialogs edit: the one shown, else none.
  TComponent* Single();

  TBVDesignDocument& fDoc;
  std::vector<TComponent*> fComponents;
  std::vector<std::string> fNames;
  uint64_t fGeneration = 0;
  std::string fName;
  QString fFilter;
};
