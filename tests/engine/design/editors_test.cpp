// The designer's editors driven as a user drives them: the real dialogs,
// offscreen, over the sample template and its SQLite data.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <filesystem>
#include <functional>

#include <brevia/component/control.h>
#include <brevia/core/brevia.h>
#include <brevia/core/printable.h>
#include <brevia/data/dataset.h>
#include <brevia/data/query.h>
#include <brevia/design/designerwindow.h>
#include <brevia/design/document.h>
#include <brevia/design/editors.h>
#include <brevia/design/propertygrid.h>
#include <brevia/design/surface.h>
#include <brevia/expr/environment.h>
#include <brevia/streaming/formtext.h>
#include "designfixture.h"

namespace {

// exec() blocks: the dialog of type D is driven from the event loop once open.
template <class D>
void WhenOpen(std::function<void(D&)> drive) {
  QTimer::singleShot(0, [drive] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = dynamic_cast<D*>(w); d && d->isVisible()) return drive(*d);
    ADD_FAILURE() << "no dialog open";
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  });
}

std::string Caption(TComponent& c) { return PropertyText(c, *c.ClassInfo().FindProp("Caption")); }

// The built-in function's row of the builder's tree.
QTreeWidgetItem* FunctionRow(TBVExpressionBuilder& b, const QString& name) {
  QTreeWidgetItem* builtin = b.Functions().topLevelItem(0);
  for (int i = 0; i < builtin->childCount(); ++i)
    if (builtin->child(i)->text(0) == name) return builtin->child(i);
  return nullptr;
}

}  // namespace

TEST(Editors, ALabelsTextTakesSeveralLinesAsOneStepOfUndo) {
  TDesigner d;
  TBVDesignDocument& doc = d.Doc();
  auto& label = Find<TControl>(doc, "BVLabel1");
  const std::string original = doc.Text();
  d.window.Inspector().Show(&label);
  // Cancel changes nothing.
  WhenOpen<TBVTextEditor>([](TBVTextEditor& e) {
    e.SetText("ignored");
    e.reject();
  });
  EXPECT_FALSE(d.window.Inspector().EditText("Caption"));
  EXPECT_EQ(doc.Text(), original);
  EXPECT_FALSE(doc.CanUndo());
  // OK: a line break is stored as the CR LF a label breaks at, and quotes stay.
  WhenOpen<TBVTextEditor>([](TBVTextEditor& e) {
    EXPECT_EQ(e.Editor().toPlainText(), "TEST");
    e.Editor().setPlainText("Line one\n'Line two'");
    e.accept();
  });
  EXPECT_TRUE(d.window.Inspector().EditText("Caption"));
  EXPECT_EQ(Caption(label), "Line one\r\n'Line two'");
  EXPECT_NE(doc.Text().find("Caption = 'Line one'#13#10'''Line two'''"), std::string::npos) << doc.Text();
  doc.Undo();
  EXPECT_EQ(doc.Text(), original);
  EXPECT_FALSE(doc.CanUndo());

  // Any line break reads as one; the text editor is what a double-click on
  // a label opens.
  TBVTextEditor editor("a\r\nb\rc\nd");
  EXPECT_EQ(editor.Editor().toPlainText(), "a\nb\nc\nd");
  EXPECT_EQ(editor.Text(), "a\r\nb\r\nc\r\nd");
  const QRect r = d.window.Surface().RectOf(Find<TControl>(doc, "BVLabel1"));
  WhenOpen<TBVTextEditor>([](TBVTextEditor& e) {
    e.SetText("Clicked");
    e.accept();
  });
  QTest::mouseDClick(&d.window.Surface(), Qt::LeftButton, {}, r.center());
  EXPECT_EQ(Caption(Find<TControl>(doc, "BVLabel1")), "Clicked");
  doc.Undo();
  EXPECT_EQ(doc.Text(), original);
  // And the inspector row's "..." button.
  QApplication::processEvents();
  TBVInspector& inspector = d.window.Inspector();
  inspector.Show(&Find<TComponent>(doc, "BVLabel1"));
  inspector.editItem(inspector.Row("Caption"), 1);
  auto* button = inspector.viewport()->findChild<QToolButton*>();
  ASSERT_TRUE(button);
  button->click();
  WhenOpen<TBVTextEditor>([](TBVTextEditor& e) {
    e.SetText("From the row");
    e.accept();
  });
  QApplication::processEvents();
  EXPECT_EQ(Caption(Find<TControl>(doc, "BVLabel1")), "From the row");
  EXPECT_TRUE(d.messages.empty());
}

TEST(Editors, TheExpressionBuilderInsertsFieldsAndFunctionsAndEvaluatesAsEvalDoes) {
  TDesigner d;
  TBVDesignDocument& doc = d.Doc();
  TBVExpressionBuilder b(doc, "");
  b.show();
  // The fields of the form's dataset, opened in a copy of the form.
  ASSERT_EQ(b.Fields().topLevelItemCount(), 1);
  EXPECT_EQ(b.Fields().topLevelItem(0)->text(0), "Query1");
  EXPECT_GT(b.Fields().topLevelItem(0)->childCount(), 1);
  EXPECT_FALSE(Find<TDataSet>(doc, "Query1").Active());
  ASSERT_TRUE(b.InsertField("Query1", "BOD"));
  EXPECT_EQ(b.Text(), "Query1.BOD");
  EXPECT_EQ(b.Evaluate(), "string A3-1001");  // the first row, as brevia eval gives it
  EXPECT_FALSE(b.InsertField("Query1", "NOSUCH"));

  // A function comes with its argument list, the first argument selected
  // for typing over.
  b.SetText("");
  ASSERT_TRUE(b.InsertFunction("copy"));
  EXPECT_EQ(b.Text(), "COPY(<X>, <St>,<Len>)");
  EXPECT_EQ(b.Editor().textCursor().selectedText(), "<X>");
  QTreeWidgetItem* copy = FunctionRow(b, "COPY");
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->text(1), "(<X>, <St>,<Len>)");
  EXPECT_NE(copy->toolTip(0).indexOf("Argument 2 - numeric value"), -1) << copy->toolTip(0).toStdString();
  // The report's functions include the page count a run gives, 0 before.
  b.SetText("");
  ASSERT_TRUE(b.InsertFunction("PAGECOUNT"));
  EXPECT_EQ(b.Evaluate(), "integer 0");
  // The categories filter the library.
  b.ShowCategory("Statistical");
  EXPECT_FALSE(FunctionRow(b, "SUM")->isHidden());
  EXPECT_TRUE(copy->isHidden());
  b.ShowCategory("All");
  EXPECT_FALSE(copy->isHidden());
  // The report's and the global functions are there by name.
  EXPECT_TRUE(b.InsertFunction("REPORTTITLE"));
  EXPECT_TRUE(b.InsertFunction("AppName"));

  const struct {
    const char* expr;
    const char* shown;
  } cases[] = {
      {"1+2", "integer 3"},
      {"'1'+'a'", "string 1a"},
      {"1<2", "boolean True"},
      {"1/0", "error Cannot divide by 0"},
      {"PAGENUMBER", "integer 0"},  // the report's function, as at the start of a run
      {"[BOD] + '!'", "string A3-1001!"},
      {"NOSUCH + 1", "error Unknown function : NOSUCH"},
      // An aggregate reads every row of the report's dataset, as `brevia eval --over` does.
      {"SUM(CHAG)", "float 47706.35  (over the 120 rows of Query1)"},
      {"COUNT", "integer 120  (over the 120 rows of Query1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expr);
    b.SetText(c.expr);
    EXPECT_EQ(b.Evaluate().toStdString(), c.shown);
    EXPECT_EQ(b.ResultText().toStdString(), c.shown);
  }
}

// An unsaved report lists its fields and sums them; one without a dataset
// says why an aggregate read no rows.
TEST(Editors, TheBuilderOnAnUnsavedReportListsFieldsAndSaysWhyNoRowsWereRead) {
  auto blank = TBVDesignDocument::New();
  TBVDesignDocument& doc = *blank;
  ASSERT_TRUE(doc.FileName().empty());
  auto& query = Find<TComponent>(doc, "Query1");
  doc.SetProperty(query, "DatabaseName", FormStringLiteral(SourcePath("app/data/c/t")));
  doc.SetLines(query, "SQL", "select * from mrast");
  {
    TBVExpressionBuilder b(doc, "SUM(CHAG)");
    ASSERT_EQ(b.Fields().topLevelItemCount(), 1);
    EXPECT_GT(b.Fields().topLevelItem(0)->childCount(), 1);
    EXPECT_EQ(b.Evaluate(), "float 47706.35  (over the 120 rows of Query1)");
  }
  doc.SetProperty(*doc.Report(), "DataSet", "");
  TBVExpressionBuilder b(doc, "SUM(CHAG)");
  EXPECT_EQ(b.Evaluate(), "integer 0  (no rows read: the report has no DataSet)");
}

TEST(Editors, ADatasetThatCannotOpenShowsItsErrorAndTheBuilderGoesOn) {
  TDesigner d;
  TBVDesignDocument& doc = d.Doc();
  doc.SetProperty(Find<TComponent>(doc, "Query1"), "DatabaseName", "/nonexistent/folder/x.db");
  TBVExpressionBuilder b(doc, "1+2");
  b.show();
  const QString error = b.Evaluate();
  EXPECT_NE(error.indexOf("/nonexistent/folder"), -1) << error.toStdString();
  // The field list says the same, and editing goes on.
  ASSERT_EQ(b.Fields().topLevelItemCount(), 1);
  ASSERT_EQ(b.Fields().topLevelItem(0)->childCount(), 1);
  EXPECT_EQ(b.Fields().topLevelItem(0)->child(0)->text(0), error);
  EXPECT_TRUE(b.InsertFunction("UPPER"));
  EXPECT_EQ(b.Text(), "1+2UPPER(<X>)");
}

TEST(Editors, ExpressionPropertiesOpenTheBuilderAndKeepTheTextExactly) {
  TDesigner d;
  TBVDesignDocument& doc = d.Doc();
  TBVPrintable* expr = doc.AddControl("TBVExpr", Find<TBVCustomBand>(doc, "DetailBand1"), 300, 2);
  TBVCustomBand* group = doc.AddGroup(false);
  QApplication::processEvents();  // the inspector follows the selection first
  const std::string before = doc.Text();
  const std::string exprName = expr->Name();
  TBVInspector& inspector = d.window.Inspector();
  // Found by the property's name, whatever the class.
  for (TComponent* c : {static_cast<TComponent*>(expr), static_cast<TComponent*>(group)}) {
    inspector.Show(c);
    ASSERT_TRUE(inspector.Row("Expression"));
    EXPECT_EQ(inspector.Row("Expression")->data(1, Qt::UserRole + 6).toString(), "expression");
  }
  inspector.Show(expr);
  WhenOpen<TBVExpressionBuilder>([](TBVExpressionBuilder& b) {
    b.SetText("'Code: ' + Query1.BOD");
    EXPECT_EQ(b.Evaluate(), "string Code: A3-1001");
    b.accept();
  });
  EXPECT_TRUE(inspector.EditExpression("Expression"));
  QApplication::processEvents();
  EXPECT_EQ(inspector.ValueText("Expression"), "'Code: ' + Query1.BOD");
  // A quoted text typed in the row stays quoted too.
  EXPECT_TRUE(inspector.Edit("Expression", "'abc'"));
  QApplication::processEvents();
  EXPECT_EQ(inspector.ValueText("Expression"), "'abc'");
  doc.Undo();
  doc.Undo();
  EXPECT_EQ(doc.Text(), before);
  // A double-click on the control opens the builder too.
  QApplication::processEvents();
  WhenOpen<TBVExpressionBuilder>([](TBVExpressionBuilder& b) {
    b.SetText("COUNT");
    b.accept();
  });
  // Undo read the form again: the control is found anew.
  auto& again = Find<TControl>(doc, exprName);
  QTest::mouseDClick(&d.window.Surface(), Qt::LeftButton, {}, d.window.Surface().RectOf(again).center());
  inspector.Show(&Find<TComponent>(doc, exprName));
  EXPECT_EQ(inspector.ValueText("Expression"), "COUNT");
  EXPECT_TRUE(d.messages.empty());
}

TEST(Editors, TheFunctionEditorAddsRenamesRefusesAndRemovesInOneStep) {
  TDesigner d;
  TBVDesignDocument& doc = d.Doc();
  auto& report = Find<TComponent>(doc, "Brevia1");
  const std::string original = doc.Text();
  TBVFunctionEditor e(doc, report, "Functions");
  e.show();
  ASSERT_EQ(e.Count(), 3);
  EXPECT_EQ(e.Name(0), "PAGENUMBER");
  EXPECT_EQ(e.Expression(2), "''");

  EXPECT_TRUE(e.Add("total", "SUM(CHAG)"));
  EXPECT_EQ(e.Name(3), "TOTAL");  // names are upper case
  // Refused names, each with its reason; the list stays as it was.
  const struct {
    const char* name;
    const char* message;
  } refused[] = {
      {"Total", "There is already a function named TOTAL"},
      {"  ", "A function needs a name"},
      {"2ND", "'2ND' cannot name a function: use letters, digits and _, beginning with a letter"},
      {"A B", "'A B' cannot name a function: use letters, digits and _, beginning with a letter"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    EXPECT_FALSE(e.Add(r.name, "1"));
    EXPECT_EQ(e.Message().toStdString(), r.message);
  }
  EXPECT_EQ(e.Count(), 4);
  EXPECT_TRUE(e.Rename(3, "grand"));
  EXPECT_EQ(e.Name(3), "GRAND");
  EXPECT_FALSE(e.Rename(3, "pagenumber"));
  EXPECT_EQ(e.Message(), "There is already a function named PAGENUMBER");
  // Typed into the table: refused and put back.
  e.Table().item(0, 0)->setText("columnnumber");
  EXPECT_EQ(e.Name(0), "PAGENUMBER");
  EXPECT_EQ(e.Message(), "There is already a function named COLUMNNUMBER");
  e.Table().item(0, 0)->setText("page");
  EXPECT_EQ(e.Name(0), "PAGE");
  e.Table().item(0, 0)->setText("PAGENUMBER");
  e.SetExpression(3, "SUM(CHAG) * 2");
  e.Remove(2);  // REPORTTITLE

  // A double-click on the text opens the builder, which knows the unapplied list.
  WhenOpen<TBVExpressionBuilder>([](TBVExpressionBuilder& b) {
    EXPECT_EQ(b.Text(), "SUM(CHAG) * 2");
    b.SetText("GRAND + 1");
    b.accept();
  });
  emit e.Table().cellDoubleClicked(2, 1);
  EXPECT_EQ(e.Expression(2), "GRAND + 1");
  e.SetExpression(2, "SUM(CHAG) * 2");

  e.accept();
  EXPECT_EQ(e.result(), QDialog::Accepted);
  const TBVDesignDocument::TFunctionList expected{
      {"PAGENUMBER", "0"}, {"COLUMNNUMBER", "0"}, {"GRAND", "SUM(CHAG) * 2"}};
  EXPECT_EQ(doc.Functions(report, "Functions"), expected);
  const std::string changed = doc.Text();
  doc.Undo();
  EXPECT_EQ(doc.Text(), original);
  EXPECT_FALSE(doc.CanUndo());
  doc.Redo();
  EXPECT_EQ(doc.Text(), changed);
  // The form refuses what the editor would: nothing changes. (Undo read the
  // form again: the report is a new object.)
  EXPECT_THROW(doc.SetFunctions(Find<TComponent>(doc, "Brevia1"), "Functions", {{"A", "1"}, {"a", "2"}}),
               std::exception);
  EXPECT_EQ(doc.Text(), changed);
}

TEST(Editors, TheInspectorsFunctionsRowOpensTheFunctionEditor) {
  TDesigner d;
  TBVDesignDocument& doc = d.Doc();
  TBVInspector& inspector = d.window.Inspector();
  inspector.Show(&Find<TComponent>(doc, "Brevia1"));
  EXPECT_EQ(inspector.ValueText("Functions"), "(3 functions)");
  const std::string original = doc.Text();
  WhenOpen<TBVFunctionEditor>([](TBVFunctionEditor& e) {
    e.Add("X", "1");
    e.reject();
  });
  EXPECT_FALSE(inspector.EditFunctions("Functions"));
  EXPECT_EQ(doc.Text(), original);
  WhenOpen<TBVFunctionEditor>([](TBVFunctionEditor& e) {
    e.Add("X", "1");
    e.accept();
  });
  EXPECT_TRUE(inspector.EditFunctions("Functions"));
  QApplication::processEvents();
  EXPECT_EQ(inspector.ValueText("Functions"), "(4 functions)");
  doc.Undo();
  EXPECT_EQ(doc.Text(), original);
  EXPECT_TRUE(d.messages.empty());
}

TEST(Editors, TheInspectorOffersOutlineTextOnBandsAndUrlOnTextControls) {
  TDesigner d;
  TBVDesignDocument& doc = d.Doc();
  auto* band = &Find<TBVCustomBand>(doc, "DetailBand1");
  TBVInspector& inspector = d.window.Inspector();
  inspector.Show(band);
  ASSERT_TRUE(inspector.Row("OutlineText"));
  EXPECT_TRUE(inspector.Edit("OutlineText", "'Customer ' + NAME"));
  QApplication::processEvents();
  EXPECT_NE(doc.Text().find("OutlineText = '''Customer '' + NAME'"), std::string::npos);
  for (const char* cls : {"TBVLabel", "TBVDBText", "TBVExpr"}) {
    TBVPrintable* c = doc.AddControl(cls, Find<TBVCustomBand>(doc, "DetailBand1"), 300, 2);
    QApplication::processEvents();
    inspector.Show(c);
    ASSERT_TRUE(inspector.Row("URL")) << cls;
    EXPECT_TRUE(inspector.Edit("URL", "'https://example.com'")) << cls;
    EXPECT_EQ(c->URL(), "'https://example.com'") << cls;
  }
  EXPECT_TRUE(d.messages.empty());
}

// OK refuses text that does not parse, showing the parser's message; text
// that parses is taken.
TEST(Editors, TheExpressionBuildersOkRefusesTextThatDoesNotParse) {
  TDesigner d;
  TBVExpressionBuilder b(d.Doc(), "");
  b.show();
  b.SetText("SUM(Query1.CHAG * ");
  QPushButton* ok = nullptr;
  for (QPushButton* button : b.findChildren<QPushButton*>())
    if (button->text().remove('&') == "OK") ok = button;
  ASSERT_TRUE(ok);
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_TRUE(b.isVisible());
  EXPECT_EQ(b.result(), QDialog::Rejected);
  EXPECT_EQ(b.ResultText().toStdString().rfind("error ", 0), 0u) << b.ResultText().toStdString();
  b.SetText("Query1.CHAG * 2");
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_EQ(b.result(), QDialog::Accepted);
}
