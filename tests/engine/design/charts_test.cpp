// Charts and cross-tabs in the designer: offered by the palette, painted on
// the surface as a sample chart and a table outline, their expressions in the
// builder and a chart's series in the series editor, each change one step of undo.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <functional>

#include <brevia/charts/chart.h>
#include <brevia/charts/crosstab.h>
#include <brevia/core/bands.h>
#include <brevia/design/designerwindow.h>
#include <brevia/design/document.h>
#include <brevia/design/editors.h>
#include <brevia/design/propertygrid.h>
#include <brevia/design/surface.h>
#include "designfixture.h"

namespace {

template <class D>
void WhenOpen(std::function<void(D&)> drive) {
  QTimer::singleShot(0, [drive] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = dynamic_cast<D*>(w); d && d->isVisible()) return drive(*d);
    ADD_FAILURE() << "no dialog open";
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  });
}

int CountNear(const QImage& img, const QRect& area, QColor c) {
  int n = 0;
  for (int y = std::max(0, area.top()); y <= std::min(img.height() - 1, area.bottom()); ++y)
    for (int x = std::max(0, area.left()); x <= std::min(img.width() - 1, area.right()); ++x) {
      const QColor p = img.pixelColor(x, y);
      n += std::abs(p.red() - c.red()) < 8 && std::abs(p.green() - c.green()) < 8 && std::abs(p.blue() - c.blue()) < 8;
    }
  return n;
}

}  // namespace

TEST(ChartsDesign, ThePaletteOffersBothAndTheSurfaceShowsASampleAndAnOutline) {
  TDesigner d;
  TBVDesignDocument& doc = d.Doc();
  const auto classes = TBVDesignDocument::ControlClasses();
  for (const char* cls : {"TBVChart", "TBVCrossTab"})
    EXPECT_NE(std::find(classes.begin(), classes.end(), cls), classes.end()) << cls;
  bool chartButton = false;
  for (QToolButton* b : d.window.findChildren<QToolButton*>()) chartButton |= b->text() == "Chart";
  EXPECT_TRUE(chartButton);

  auto& band = Find<TBVCustomBand>(doc, "DetailBand1");
  // Tall enough to show them whole: the surface shows a band's controls inside it.
  doc.SetProperty(band, "Height", "240");
  TBVPrintable* chart = doc.AddControl("TBVChart", band, 10, 2);
  TBVPrintable* table = doc.AddControl("TBVCrossTab", band, 420, 2);
  QApplication::processEvents();
  const QImage img = d.window.Surface().grab().toImage();
  // The sample's first series in the palette's first colour; the table's header ground.
  EXPECT_GT(CountNear(img, d.window.Surface().RectOf(*chart), QColor(0x4E, 0x79, 0xA7)), 2000);
  EXPECT_GT(CountNear(img, d.window.Surface().RectOf(*table), QColor(0xE8, 0xEC, 0xF2)), 1000);
  EXPECT_TRUE(d.messages.empty());
}

TEST(ChartsDesign, TheInspectorEditsSeriesAndExpressionsInOneStepOfUndo) {
  TDesigner d;
  TBVDesignDocument& doc = d.Doc();
  TBVPrintable* chart = doc.AddControl("TBVChart", Find<TBVCustomBand>(doc, "DetailBand1"), 10, 2);
  const std::string name = chart->Name();
  QApplication::processEvents();
  const std::string before = doc.Text();
  TBVInspector& inspector = d.window.Inspector();
  inspector.Show(chart);
  for (const char* p : {"CategoryExpression"}) {
    ASSERT_TRUE(inspector.Row(p));
    EXPECT_EQ(inspector.Row(p)->data(1, Qt::UserRole + 6).toString(), "expression");
  }
  ASSERT_TRUE(inspector.Row("Series"));
  EXPECT_EQ(inspector.Row("Series")->data(1, Qt::UserRole + 6).toString(), "series");
  EXPECT_EQ(inspector.ValueText("Series"), "(0 items)");

  WhenOpen<TBVSeriesEditor>([](TBVSeriesEditor& e) {
    for (QPushButton* b : e.findChildren<QPushButton*>())
      if (b->text() == "&Add") b->click();
    ASSERT_EQ(e.Count(), 1);
    // The builder on the value expression, as a double-click opens it.
    WhenOpen<TBVExpressionBuilder>([](TBVExpressionBuilder& b) {
      b.SetText("Query1.CHAG * 2");
      b.accept();
    });
    emit e.Table().cellDoubleClicked(0, 1);
    e.SetRow(0, "Charges", e.ValueExpression(0), "clRed");
    e.Add("It's", "1");
    e.accept();
  });
  EXPECT_TRUE(inspector.EditInDialog("Series", "series"));
  QApplication::processEvents();
  auto& edited = Find<TBVChart>(doc, name);
  ASSERT_EQ(edited.Series()->Count(), 2);
  EXPECT_EQ(edited.Series()->Items(0)->Title(), "Charges");
  EXPECT_EQ(edited.Series()->Items(0)->ValueExpression(), "Query1.CHAG * 2");
  EXPECT_EQ(edited.Series()->Items(0)->Color(), clRed);
  EXPECT_EQ(edited.Series()->Items(1)->Title(), "It's");
  EXPECT_EQ(edited.Series()->Items(1)->Color(), clDefault);
  EXPECT_NE(doc.Text().find("Series = <"), std::string::npos);

  // A colour the form does not know is refused in the dialog, which stays open.
  WhenOpen<TBVSeriesEditor>([](TBVSeriesEditor& e) {
    e.SetRow(0, "Charges", "1", "clNoSuchColour");
    EXPECT_FALSE(e.Apply());
    EXPECT_FALSE(e.Message().isEmpty());
    e.reject();
  });
  inspector.Show(&edited);
  EXPECT_FALSE(inspector.EditInDialog("Series", "series"));
  doc.Undo();
  EXPECT_EQ(doc.Text(), before);
  EXPECT_TRUE(d.messages.empty());
}
