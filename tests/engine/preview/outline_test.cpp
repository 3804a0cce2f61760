// The outline tab and the links of the preview, over the invoice whose
// groups carry OutlineText and whose labels carry URL, loaded from a report
// file as a user would open it.
#include <brevia/preview/standardpreview.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTabWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <filesystem>

#include <brevia/api/template.h>
#include "fixtures.h"
#include "tests/engine/preview/previewfixture.h"

namespace {

// Renders the fixture template once per process, on the first call, into a temporary report file;
// every later call returns the same path. The process id in the name keeps two test processes
// running at once from writing the same file.
const std::string& OutlineReportFile() {
  static const std::string path = [] {
    const std::string p =
        (std::filesystem::temp_directory_path() / ("bv-outline-" + std::to_string(getpid()) + ".bvp")).string();
    TBVTemplate::FromFile(FixturePath("invoice/outline.dfm")).Render(p);
    return p;
  }();
  return path;
}

// Sends a synthetic left-button mouse event synchronously, with the global position derived from
// the widget-local point. A move carries no button at all. A press names the left button and holds
// it. A release names the left button but holds none, matching what a real release reports.
void Mouse(QWidget* w, QEvent::Type type, QPoint at) {
  QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                type == QEvent::MouseButtonRelease || type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

class PreviewOutline : public ::testing::Test {
 protected:
  // Each test starts with the report file loaded into its own printer and a shown, sized preview
  // window bound to it. PumpAll lets the window's posted setup events run before the test looks at
  // it.
  PreviewOutline() {
    Application->Initialize();
    fPrinter.LoadReportFile(OutlineReportFile());
    fWindow = new TBVStandardPreview(&fPrinter);
    fWindow->resize(833, 601);
    fWindow->show();
    PumpAll();
  }
  ~PreviewOutline() override {
    // fWindow is a QPointer, so if the window has already been deleted it reads null and close is
    // skipped. The PumpAll that follows delivers any deferred deletion.
    if (fWindow) fWindow->close();
    PumpAll();
  }

  TBVPrinter fPrinter{nullptr};
  QPointer<TBVStandardPreview> fWindow;
};

// Flattens the tree depth-first into lines indented two spaces per level, so a customer under "DE"
// at depth 1 becomes "  Customer Anna".
void ListItems(QTreeWidgetItem* item, int depth, std::vector<std::string>& out) {
  out.push_back(std::string(2 * depth, ' ') + item->text(0).toStdString());
  for (int i = 0; i < item->childCount(); ++i) ListItems(item->child(i), depth + 1, out);
}

TEST_F(PreviewOutline, TabShowsTheHeadingsNestedAndAClickGoesToOne) {
  ASSERT_EQ(fWindow->Tabs->count(), 3);
  EXPECT_EQ(fWindow->Tabs->tabText(2).toStdString(), "Outline");
  QTreeWidget* tree = fWindow->OutlineTree;
  std::vector<std::string> items;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) ListItems(tree->topLevelItem(i), 0, items);
  const std::vector<std::string> expected = {
      "DE", "  Customer Anna", "  Customer Bert", "  Customer Carl", "FR", "  Customer Dora", "  Customer Emil",
      "IT", "  Customer Fay", "  Customer Gus",
      "Grand total of all invoices in this report, every country and customer"};
  EXPECT_EQ(items, expected);

  // A real click on the last heading: page 2, scrolled down to it.
  fWindow->Tabs->setCurrentIndex(2);
  // At 200 percent the page is taller than the viewport, so jumping to the last heading must
  // scroll, which is what the VertPosition check below relies on.
  fWindow->BVPreview->ApplyZoom(200);
  PumpAll();
  QTreeWidgetItem* last = tree->topLevelItem(tree->topLevelItemCount() - 1);
  // visualItemRect is in viewport coordinates, which is why the events go to tree->viewport() and
  // not to the tree itself.
  const QPoint at = tree->visualItemRect(last).center();
  Mouse(tree->viewport(), QEvent::MouseButtonPress, at);
  Mouse(tree->viewport(), QEvent::MouseButtonRelease, at);
  PumpAll();
  EXPECT_EQ(fWindow->BVPreview->PageNumber(), 2);
  EXPECT_GT(fWindow->BVPreview->VertPosition(), 0);
  EXPECT_EQ(fWindow->PanelText(1), "Page 2 of 2");

  // Back to a heading of page 1 at its top.
  Mouse(tree->viewport(), QEvent::MouseButtonPress, tree->visualItemRect(tree->topLevelItem(0)).center());
  Mouse(tree->viewport(), QEvent::MouseButtonRelease, tree->visualItemRect(tree->topLevelItem(0)).center());
  PumpAll();
  EXPECT_EQ(fWindow->BVPreview->PageNumber(), 1);

  // A report file loaded in the window brings its own outline.
  ASSERT_TRUE(fWindow->LoadReportFile(OutlineReportFile()));
  // The reloaded outline has four top-level items, DE, FR, IT and the grand total, the same top
  // level the expected list above holds.
  EXPECT_EQ(tree->topLevelItemCount(), 4);
  EXPECT_TRUE(fWindow->Tabs->isTabVisible(2));
}

TEST_F(PreviewOutline, LinkAreaTakesTheHandCursorAndAClickReportsItsUrl) {
  TBVPreviewImage* image = fWindow->BVPreview->Image();
  std::vector<std::pair<TBVHyperlinkEventType, std::string>> events;
  // Handled: no browser opens in a test.
  image->OnHyperlink = [&](TObject*, TBVHyperlinkEventType type, const std::string& link, bool& handled) {
    events.emplace_back(type, link);
    handled = true;
  };
  const TBVLinkArea* anna = nullptr;
  for (const TBVLinkArea& a : image->LinkAreas())
    if (a.Link == "https://example.com/customers/Anna") anna = &a;
  ASSERT_NE(anna, nullptr);
  const int zoom = image->Zoom();
  // Link areas are scaled from zoom 100 to the image's zoom. The centre is divided by 2 first and
  // truncated, then scaled; for example, a centre of 150 at zoom 75 lands on pixel 112.
  const QPoint over((anna->Area.Left + anna->Area.Right) / 2 * zoom / 100,
                    (anna->Area.Top + anna->Area.Bottom) / 2 * zoom / 100);
  Mouse(image, QEvent::MouseMove, over);
  EXPECT_EQ(image->cursor().shape(), Qt::PointingHandCursor);
  Mouse(image, QEvent::MouseButtonPress, over);
  Mouse(image, QEvent::MouseButtonRelease, over);
  // Off the link (the page's bottom margin holds none).
  Mouse(image, QEvent::MouseMove, QPoint(image->width() / 2, image->height() - 5));
  EXPECT_EQ(image->cursor().shape(), Qt::ArrowCursor);
  // The move away reports an empty link, and the click itself adds only the goto event.
  const std::vector<std::pair<TBVHyperlinkEventType, std::string>> expected = {
      {heCursorMoveOver, "https://example.com/customers/Anna"},
      {heGoto, "https://example.com/customers/Anna"},
      {heCursorMoveAway, ""}};
  EXPECT_EQ(events, expected);
}

}  // namespace
