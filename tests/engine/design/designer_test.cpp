// The report designer driven as a user drives it: the real window, offscreen.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QInputDialog>
#include <QFontDialog>
#include <QScrollArea>
#include <QWheelEvent>
#include <QLineEdit>
#include <QMenu>
#include <QContextMenuEvent>
#include <QToolButton>
#include <QTimer>
#include <QMimeData>
#include <QHeaderView>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <brevia/api/template.h>
#include <brevia/component/control.h>
#include <brevia/controls/datalabels.h>
#include <brevia/controls/label.h>
#include <brevia/core/brevia.h>
#include <brevia/core/groups.h>
#include <brevia/core/printable.h>
#include <brevia/core/subdetail.h>
#include <brevia/design/designerwindow.h>
#include <brevia/design/document.h>
#include <brevia/design/propertygrid.h>
#include <brevia/design/surface.h>
#include <brevia/metafile/metafile.h>
#include <brevia/output/printer.h>
#include <brevia/preview/standardpreview.h>
#include <brevia/streaming/formtext.h>
#include "designfixture.h"
#include "testfolder.h"
#include "tests/tools/tool_support.h"

namespace fs = std::filesystem;

namespace {

const fs::path kUnit2 = fs::path(BREVIA_SOURCE_DIR) / "app/Unit2.dfm";

std::string CaptionOf(TComponent& c) {
  const TPropInfo* p = c.ClassInfo().FindProp("Caption");
  return p ? PropertyText(c, *p) : std::string();
}

// Runs a menu command as a click on it would.
void Trigger(QWidget& window, const QString& text) {
  for (QAction* a : window.findChildren<QAction*>())
    if (a->text() == text) return a->trigger();
  throw std::runtime_error("no action " + text.toStdString());
}

}  // namespace

TEST(Designer, MovingAControlOnePixelStoresOnePixelOfLength) {
  TDesigner d;
  TBVDesignDocument& doc = d.Doc();
  Trigger(d.window, "&Snap to Grid");  // the sample snaps; this is about single pixels
  ASSERT_FALSE(d.window.Surface().SnapToGrid());
  auto& label = Find<TBVPrintable>(doc, "BVLabel1");
  ASSERT_EQ(d.window.Surface().Zoom(), 100);
  const long double left = label.Size()->Native().Left;
  doc.Select(&label);
  QTest::keyClick(&d.window.Surface(), Qt::Key_Right);
  // One screen pixel at 96 per inch is 254 / 96 tenths of a millimetre.
  EXPECT_NEAR(double(label.Size()->Native().Left - left), 2.6458, 1e-3);
  // With the mouse: press on the label, drag it 10 pixels down.
  const QRect r = d.window.Surface().RectOf(label);
  const long double top = label.Size()->Native().Top;
  QTest::mousePress(&d.window.Surface(), Qt::LeftButton, {}, r.center());
  QTest::mouseMove(&d.window.Surface(), r.center() + QPoint(0, 10));
  QTest::mouseRelease(&d.window.Surface(), Qt::LeftButton, {}, r.center() + QPoint(0, 10));
  EXPECT_NEAR(double(label.Size()->Native().Top - top), 26.458, 1e-2);
  // The drag is one step of undo, the key press another.
  doc.Undo();
  EXPECT_NEAR(double(Find<TBVPrintable>(doc, "BVLabel1").Size()->Native().Top), double(top), 1e-6);
}

TEST(Designer, DraggingABandsLowerEdgeSetsItsHeight) {
  TDesigner d;
  TBVDesignDocument& doc = d.Doc();
  Trigger(d.window, "&Snap to Grid");
  auto& band = Find<TBVCustomBand>(doc, "DetailBand1");
  const QRect r = d.window.Surface().RectOf(band);
  const int height = band.Height();
  const QPoint edge(r.left() + 40, r.top() + r.height());
  QTest::mousePress(&d.window.Surface(), Qt::LeftButton, {}, edge);
  QTest::mouseMove(&d.window.Surface(), edge + QPoint(0, 20));
  QTest::mouseRelease(&d.window.Surface(), Qt::LeftButton, {}, edge + QPoint(0, 20));
  EXPECT_EQ(band.Height(), height + 20);
  band.Size()->BeginPixelUnits();
  EXPECT_NEAR(double(band.Size()->Height()), height + 20, 0.5);
  band.Size()->EndPixelUnits();
  // The bands below moved down with it.
  auto* report = doc.Report();
  const auto& list = report->BandList();
  for (size_t i = 1; i < list.size(); ++i) EXPECT_EQ(list[i]->Top(), list[i - 1]->Top() + list[i - 1]->Height());
}

TEST(Designer, UndoRestoresTheExactFormTextAndRedoTheChanges) {
  TDesigner d;
  TBVDesignDocument& doc = d.Doc();
  const std::string original = doc.Text();
  doc.AddGroup(true);
  doc.AddSubDetail(true);
  doc.SetProperty(Find<TComponent>(doc, "BVLabel1"), "Caption", "Changed");
  doc.Select(&Find<TControl>(doc, "BVDBText1"));
  doc.DeleteSelection();
  const std::string changed = doc.Text();
  EXPECT_TRUE(doc.Modified());
  while (doc.CanUndo()) doc.Undo();
  EXPECT_EQ(doc.Text(), original);
  while (doc.CanRedo()) doc.Redo();
  EXPECT_EQ(doc.Text(), changed);
}

TEST(Designer, AddsGroupsSubDetailsAndChildBands) {
  TDesigner d;
  TBVDesignDocument& doc = d.Doc();
  auto* group = dynamic_cast<TBVGroup*>(doc.AddGroup(true));
  ASSERT_TRUE(group);
  EXPECT_EQ(group->Name(), "GroupHeaderBand1");
  ASSERT_TRUE(group->FooterBand());
  EXPECT_EQ(group->FooterBand()->BandType(), rbGroupFooter);
  auto* sub = dynamic_cast<TBVSubDetail*>(doc.AddSubDetail(true));
  ASSERT_TRUE(sub);
  EXPECT_TRUE(sub->Bands()->HasHeader());
  EXPECT_EQ(sub->HeaderBand()->BandType(), rbGroupHeader);
  auto& detail = Find<TBVCustomBand>(doc, "DetailBand1");
  doc.SetProperty(detail, "HasChild", "True");
  ASSERT_TRUE(detail.ChildBand());
  EXPECT_EQ(detail.ChildBand()->Name(), "ChildBand1");
  // Every band is on the report's list, each under the one before.
  for (TBVCustomBand* b : std::vector<TBVCustomBand*>{group, group->FooterBand(), sub, detail.ChildBand()})
    EXPECT_NE(std::find(doc.Report()->BandList().begin(), doc.Report()->BandList().end(), b), doc.Report()->BandList().end());
  // And the form reads back as it was written.
  std::unique_ptr<TComponent> again(ReadComponentText(doc.Text(), "again.dfm"));
  EXPECT_EQ(WriteComponentText(*again), doc.Text());
}

TEST(Designer, ACircularParentBandIsRefusedWithTheMessage) {
  TDesigner d;
  TBVDesignDocument& doc = d.Doc();
  auto& detail = Find<TBVCustomBand>(doc, "DetailBand1");
  doc.SetProperty(detail, "HasChild", "True");
  auto* child = detail.ChildBand();
  ASSERT_TRUE(child);
  doc.SetProperty(*child, "HasChild", "True");
  auto* grandchild = child->ChildBand();
  ASSERT_TRUE(grandchild);
  const std::string before = doc.Text();
  d.window.Inspector().Show(child);
  EXPECT_FALSE(d.window.Inspector().Edit("ParentBand", grandchild->Name()));
  ASSERT_EQ(d.messages.size(), 1u);
  EXPECT_NE(d.messages[0].find("Circular linking not allowed"), std::string::npos) << d.messages[0];
  EXPECT_EQ(doc.Text(), before);
}

TEST(Designer, TheInspectorEditsEveryKindOfProperty) {
  TDesigner d;
  TBVDesignDocument& doc = d.Doc();
  TBVInspector& inspector = d.window.Inspector();
  auto& label = Find<TComponent>(doc, "BVLabel1");
  inspector.Show(&label);
  // Property, text typed, what the inspector then shows.
  const struct {
    const char* property;
    const char* text;
    const char* shown;
  } cases[] = {
      {"Caption", "Total", "Total"},                 // string
      {"Tag", "7", "7"},                              // integer
      {"Alignment", "taCenter", "taCenter"},          // enumeration
      {"WordWrap", "False", "False"},                 // boolean
      {"Font.Style", "[fsBold, fsItalic]", "[fsBold, fsItalic]"},  // set in a nested object
      {"Font.Color", "clRed", "clRed"},               // colour by name
      {"Color", "$00FF8000", "$00FF8000"},            // colour by number, shown as forms write it
      {"Size.Width", "25.5", "25.5"},                 // length in the report's units (mm)
      {"Frame.DrawTop", "True", "True"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.property);
    EXPECT_TRUE(inspector.Edit(c.property, c.text));
    QApplication::processEvents();
    EXPECT_EQ(inspector.ValueText(c.property), c.shown);
  }
  // The font and colour dialogs' results, each one step of undo.
  QFont serif("Liberation Serif");
  serif.setPointSize(12);
  serif.setBold(true);
  EXPECT_TRUE(inspector.SetFont("Font", serif));
  QApplication::processEvents();
  EXPECT_EQ(inspector.ValueText("Font.Name"), "Liberation Serif");
  EXPECT_EQ(inspector.ValueText("Font.Height"), "-16");
  EXPECT_EQ(inspector.ValueText("Font.Style"), "[fsBold]");
  EXPECT_TRUE(inspector.SetColor("Color", QColor(0x12, 0x34, 0x56)));
  QApplication::processEvents();
  EXPECT_EQ(inspector.ValueText("Color"), "$00563412");
  const std::string withColor = doc.Text();
  doc.Undo();
  doc.Undo();
  QApplication::processEvents();
  EXPECT_EQ(inspector.ValueText("Font.Style"), "[fsBold, fsItalic]");
  doc.Redo();
  doc.Redo();
  EXPECT_EQ(doc.Text(), withColor);
  QApplication::processEvents();
  // A set's elements are rows of their own, each in or out.
  EXPECT_EQ(inspector.ValueText("Font.Style.fsBold"), "True");
  EXPECT_TRUE(inspector.Edit("Font.Style.fsUnderline", "True"));
  QApplication::processEvents();
  EXPECT_TRUE(inspector.Edit("Font.Style.fsBold", "False"));
  QApplication::processEvents();
  EXPECT_EQ(inspector.ValueText("Font.Style"), "[fsUnderline]");
  EXPECT_FALSE(inspector.Edit("Font.Style.fsBold", "maybe"));
  // A reference, chosen from the components of the right kind.
  auto& text = Find<TComponent>(doc, "BVDBText1");
  inspector.Show(&text);
  QTreeWidgetItem* row = inspector.Row("DataSet");
  ASSERT_TRUE(row);
  EXPECT_TRUE(row->data(1, Qt::UserRole + 1).toStringList().contains("Query1"));
  EXPECT_FALSE(row->data(1, Qt::UserRole + 1).toStringList().contains("Brevia1"));
  EXPECT_TRUE(inspector.Edit("DataSet", ""));
  EXPECT_TRUE(inspector.Edit("DataSet", "Query1"));
  // Refused values keep the old one and say why.
  const std::string before = doc.Text();
  const size_t said = d.messages.size();
  EXPECT_FALSE(inspector.Edit("DataSet", "Brevia1"));
  EXPECT_FALSE(inspector.Edit("Alignment", "sideways"));
  EXPECT_FALSE(inspector.Edit("Tag", "many"));
  EXPECT_EQ(d.messages.size(), said + 3);
  EXPECT_EQ(doc.Text(), before);
}

TEST(Designer, AlignsAndSizesASelectionByItsFirstControl) {
  TDesigner d;
  TBVDesignDocument& doc = d.Doc();
  auto& band = Find<TBVCustomBand>(doc, "DetailBand1");
  TBVPrintable* lead = doc.AddControl("TBVLabel", band, 100, 4, 80, 20);
  TBVPrintable* other = doc.AddControl("TBVShape", band, 300, 10, 40, 12);
  doc.Select(lead);
  doc.Select(other, true);
  // Edge, then the other's left and top.
  const struct {
    TBVDesignDocument::TAlignEdge edge;
    int left, top;
  } cases[] = {{TBVDesignDocument::alLefts, 100, 10},       {TBVDesignDocument::alRights, 140, 10},
               {TBVDesignDocument::alTops, 300, 4},         {TBVDesignDocument::alBottoms, 300, 12},
               {TBVDesignDocument::alHorizontalCenters, 120, 10}, {TBVDesignDocument::alVerticalCenters, 300, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.edge));
    other->SetBounds(300, 10, 40, 12);
    doc.AlignSelection(c.edge);
    EXPECT_EQ(other->Left(), c.left);
    EXPECT_EQ(other->Top(), c.top);
  }
  doc.SameSizeSelection(true, true);
  EXPECT_EQ(other->Width(), 80);
  EXPECT_EQ(other->Height(), 20);
  EXPECT_EQ(lead->Width(), 80);  // the first one stays
}

TEST(Designer, CopyAndPasteGoThroughFormText) {
  TDesigner d;
  TBVDesignDocument& doc = d.Doc();
  doc.Select(&Find<TControl>(doc, "BVLabel1"));
  const std::string text = doc.CopySelection();
  EXPECT_EQ(text.rfind("object BVLabel1: TBVLabel\n", 0), 0u) << text;
  auto& detail = Find<TBVCustomBand>(doc, "DetailBand1");
  doc.Paste(text, &detail);
  ASSERT_EQ(doc.Selection().size(), 1u);
  TControl* pasted = doc.Selection()[0];
  EXPECT_EQ(pasted->Name(), "BVLabel3");  // the form has labels 1 and 2
  EXPECT_EQ(pasted->Parent(), &detail);
  EXPECT_EQ(pasted->Caption(), Find<TControl>(doc, "BVLabel1").Caption());
  // Text that is no form is refused and nothing changes.
  const std::string before = doc.Text();
  EXPECT_THROW(doc.Paste("hello", &detail), std::exception);
  EXPECT_EQ(doc.Text(), before);
}

TEST(Designer, SavesAtomicallyAndTheSavedTemplateRenders) {
  TTestFolder dir;
  const fs::path copy = dir.Dir() / "Unit2.dfm";
  fs::copy_file(kUnit2, copy);
  TDesigner d;
  ASSERT_TRUE(d.window.OpenFile(copy.string()));
  TBVDesignDocument& doc = d.Doc();
  doc.SetProperty(Find<TComponent>(doc, "BVLabel1"), "Caption", "Designed");
  EXPECT_TRUE(d.window.Save());
  EXPECT_FALSE(doc.Modified());
  // Reads back equal.
  std::unique_ptr<TComponent> again(ReadComponentFile(copy.string()));
  EXPECT_EQ(WriteComponentText(*again), doc.Text());
  // A broken template is reported with its file and line; the open one stays.
  const fs::path broken = dir.Dir() / "broken.dfm";
  std::ofstream(broken) << "object Form1: TForm\n  Caption = \n";
  EXPECT_FALSE(d.window.OpenFile(broken.string()));
  ASSERT_FALSE(d.messages.empty());
  EXPECT_NE(d.messages.back().find("broken.dfm("), std::string::npos) << d.messages.back();
  EXPECT_EQ(d.window.Document().FileName(), copy.string());
}

TEST(Designer, ThePointerIsShownInTheReportsUnits) {
  TDesigner d;
  // Elsewhere first: a move to where the pointer already is may not be sent.
  QTest::mouseMove(&d.window.Surface(), QPoint(10, 10));
  QTest::mouseMove(&d.window.Surface(), QPoint(96, 96));
  // 96 pixels at 96 per inch, in millimetres.
  EXPECT_EQ(d.window.PointerText().toStdString(), "25.4, 25.4 mm");
}

TEST(Designer, ATemplateBuiltWithTheDesignersCommandsRenders) {
  std::unique_ptr<TBVDesignDocument> doc = TBVDesignDocument::New();
  auto& query = Find<TComponent>(*doc, "Query1");
  doc->SetProperty(query, "DatabaseName", (fs::path(BREVIA_SOURCE_DIR) / "app/data/c/t").string());
  doc->SetLines(query, "SQL", "select * from mrast");
  TBVCustomBand* title = doc->AddBand(rbTitle);
  doc->SetProperty(*doc->AddControl("TBVLabel", *title, 8, 4), "Caption", "Charges");
  TBVPrintable* page = doc->AddControl("TBVExpr", Find<TBVCustomBand>(*doc, "PageHeaderBand1"), 600, 4);
  doc->SetProperty(*page, "Expression", "PAGENUMBER");
  auto& detail = Find<TBVCustomBand>(*doc, "DetailBand1");
  doc->SetProperty(detail, "Size.Height", "5");  // millimetres: 18.9 pixels
  for (auto [field, left] : {std::pair{"BOD", 0}, std::pair{"CHAG", 200}}) {
    TBVPrintable* text = doc->AddControl("TBVDBText", detail, left, 0);
    doc->SetProperty(*text, "DataSet", "Query1");
    doc->SetProperty(*text, "DataField", field);
  }
  TBVCustomBand* summary = doc->AddBand(rbSummary);
  doc->SetProperty(*doc->AddControl("TBVExpr", *summary, 200, 4), "Expression", "SUM(CHAG)");

  TTestFolder dir;
  const fs::path file = dir.Dir() / "built.dfm";
  doc->SaveAs(file.string());
  std::unique_ptr<TBVPrinter> pages = TBVTemplate::FromFile(file.string()).Run();
  ASSERT_TRUE(pages);
  std::vector<std::vector<std::pair<std::string, int>>> listing;  // text and top, by page
  for (int n = 1; n <= pages->PageTotal(); ++n) {
    listing.emplace_back();
    for (const TEmfTextRun& r : ExtractTextRuns(pages->GetPage(n)->Bytes()))
      listing.back().emplace_back(r.Text, r.Reference.Y);
  }
  // Page 1: the page number in the header (top margin 10 mm = 37.8 px, plus
  // 4 px), the title under the 10 mm header (20 mm + 4 px), the first row
  // under the 40 px title band.
  ASSERT_EQ(listing.size(), 3u);
  ASSERT_GE(listing[0].size(), 4u);
  EXPECT_EQ(listing[0][0], (std::pair<std::string, int>{"1", 42}));
  EXPECT_EQ(listing[0][1], (std::pair<std::string, int>{"Charges", 80}));
  EXPECT_EQ(listing[0][2], (std::pair<std::string, int>{"A3-1001", 116}));
  EXPECT_EQ(listing[0][3], (std::pair<std::string, int>{"241.47", 116}));
  int rows = 0;
  for (size_t n = 0; n < listing.size(); ++n) {
    SCOPED_TRACE("page " + std::to_string(n + 1));
    const auto& page = listing[n];
    EXPECT_EQ(page[0], (std::pair<std::string, int>{std::to_string(n + 1), 42}));
    // Pages 2 and 3 start their rows under the header: 20 mm = 75.6 px.
    const size_t first = n == 0 ? 2 : 1;
    if (n > 0) {
      EXPECT_EQ(page[1].second, 76);
    }
    const size_t end = n + 1 == listing.size() ? page.size() - 1 : page.size();
    for (size_t i = first; i + 1 < end; i += 2, ++rows) {
      EXPECT_EQ(page[i].second, page[i + 1].second);  // code and charge on one line
      if (i > first) {
        // 5 mm rows: 18.9 px apart.
        const int step = page[i].second - page[i - 2].second;
        EXPECT_TRUE(step == 18 || step == 19) << page[i].first << " " << step;
      }
    }
  }
  EXPECT_EQ(rows, 120);  // the sample table's rows
  EXPECT_EQ(listing.back().back().first, "47706.35");
}

TEST(Designer, AFieldDroppedOnTheDetailBandBringsItsCaptionIfWanted) {
  TDesigner d;
  TBVDesignDocument& doc = d.Doc();
  auto& detail = Find<TBVCustomBand>(doc, "DetailBand1");
  auto& header = Find<TBVCustomBand>(doc, "ColumnHeaderBand1");
  TBVDesignSurface& surface = d.window.Surface();
  std::vector<std::string> asked;
  bool answer = true;
  d.window.OnQuestion = [&](const QString&, const QString& text) {
    asked.push_back(text.toStdString());
    return answer;
  };
  const size_t headerControls = header.ControlList().size();
  QMimeData field;
  field.setData(kBVFieldMime, "Query1.CHAG");
  const QPoint at = surface.RectOf(detail).topLeft() + QPoint(300, 2);
  ASSERT_TRUE(surface.Drop(field, at));
  ASSERT_EQ(asked, std::vector<std::string>{"Add a caption label for CHAG in ColumnHeaderBand1?"});
  // The data text where it was dropped, its caption at the foot of the header.
  ASSERT_EQ(doc.Selection().size(), 1u);
  auto* text = dynamic_cast<TBVPrintable*>(doc.Selection()[0]);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->Parent(), &detail);
  EXPECT_EQ(text->Left(), 300);
  EXPECT_EQ(PropertyText(*text, *text->ClassInfo().FindProp("DataField")), "CHAG");
  TControl* caption = nullptr;
  for (TControl* c : header.ControlList())
    if (CaptionOf(*c) == "CHAG") caption = c;
  ASSERT_TRUE(caption);
  EXPECT_EQ(caption->Left(), 300);
  EXPECT_EQ(caption->Top() + caption->Height(), header.Height());
  // Both came as one step.
  const std::string after = doc.Text(), captionName = caption->Name();
  doc.Undo();  // reads the form again: the old pointers are gone
  EXPECT_EQ(doc.Root().FindComponent(captionName), nullptr);
  doc.Redo();
  EXPECT_EQ(doc.Text(), after);
  // Declined, only the data text; on a header band nothing is asked.
  answer = false;
  ASSERT_TRUE(surface.Drop(field, at + QPoint(100, 0)));
  EXPECT_EQ(Find<TBVCustomBand>(doc, "ColumnHeaderBand1").ControlList().size(), headerControls + 1);
  field.setData(kBVFieldMime, "Query1.BOD");
  auto& pageHeader = Find<TBVCustomBand>(doc, "PageHeaderBand1");
  ASSERT_TRUE(surface.Drop(field, surface.RectOf(pageHeader).topLeft() + QPoint(500, 2)));
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(doc.Selection()[0]->Parent(), &pageHeader);
}

TEST(Designer, APaletteEntryDroppedOnABandMakesItsControlThere) {
  TDesigner d;
  TBVDesignDocument& doc = d.Doc();
  auto& detail = Find<TBVCustomBand>(doc, "DetailBand1");
  QMimeData entry;
  entry.setData(kBVClassMime, "TBVShape");
  ASSERT_TRUE(d.window.Surface().Drop(entry, d.window.Surface().RectOf(detail).topLeft() + QPoint(40, 3)));
  ASSERT_EQ(doc.Selection().size(), 1u);
  TControl* shape = doc.Selection()[0];
  EXPECT_EQ(shape->ClassInfo().Name(), "TBVShape");
  EXPECT_EQ(shape->Parent(), &detail);
  EXPECT_EQ(shape->Left(), 40);
  // Taller than the band, it starts at the band's top to show what it can.
  ASSERT_GT(shape->Height(), detail.Height());
  EXPECT_EQ(shape->Top(), 0);
  // Off the page nothing is made; a class that is no control is refused.
  const std::string before = doc.Text();
  EXPECT_FALSE(d.window.Surface().Drop(entry, QPoint(-5, -5)));
  entry.setData(kBVClassMime, "TBVBand");
  EXPECT_TRUE(d.window.Surface().Drop(entry, d.window.Surface().RectOf(detail).topLeft() + QPoint(40, 3)));
  EXPECT_EQ(doc.Text(), before);
  ASSERT_EQ(d.messages.size(), 1u);
  EXPECT_EQ(d.messages[0], "'TBVBand' is not a printable control class");
}

TEST(Designer, CopiesAndPastesBetweenTwoWindowsThroughTheClipboard) {
  TDesigner from;
  TBVDesignerWindow to;  // a blank template
  from.Doc().Select(&Find<TControl>(from.Doc(), "BVLabel1"));
  Trigger(from.window, "&Copy");
  // What a text editor would get is the control's form text.
  const std::string copied = QApplication::clipboard()->text().toStdString();
  EXPECT_EQ(copied.rfind("object BVLabel1: TBVLabel\n", 0), 0u) << copied;
  auto& detail = Find<TBVCustomBand>(to.Document(), "DetailBand1");
  to.Document().Select(&detail);
  Trigger(to, "&Paste");
  ASSERT_EQ(to.Document().Selection().size(), 1u);
  TControl* pasted = to.Document().Selection()[0];
  EXPECT_EQ(pasted->Parent(), &detail);
  EXPECT_EQ(CaptionOf(*pasted), "TEST");
}

// What the designer saves is what the tool prints: a label one pixel to the
// right, a taller detail band, and a retitled header, read from `brevia pages`.
TEST(Designer, AnEditedTemplateRendersWithTheTool) {
  TTestFolder dir;
  const fs::path copy = dir.Dir() / "Unit2.dfm";
  fs::copy_file(kUnit2, copy);
  const auto listing = [&] {
    const std::string bvp = (dir.Dir() / "out.bvp").string();
    EXPECT_EQ(RunTool("render " + ShellQuote(copy.string()) + " -o " + ShellQuote(bvp)).Status, 0);
    return RunTool("pages " + ShellQuote(bvp)).Out;
  };
  const std::string before = listing();
  ASSERT_NE(before.find("text 326 46 left \"TEST\"\n"), std::string::npos) << before;
  ASSERT_NE(before.find("text 38 105 left \"A3-1001\"\ntext 118 105 left \"241.47\"\n"
                        "text 38 129 left \"C3-1002\"\n"),
            std::string::npos);

  TDesigner d;
  ASSERT_TRUE(d.window.OpenFile(copy.string()));
  TBVDesignDocument& doc = d.Doc();
  Trigger(d.window, "&Snap to Grid");
  doc.Select(&Find<TControl>(doc, "BVLabel1"));
  QTest::keyClick(&d.window.Surface(), Qt::Key_Right);
  d.window.Inspector().Show(&Find<TComponent>(doc, "BVLabel1"));
  ASSERT_TRUE(d.window.Inspector().Edit("Caption", "Charges"));
  auto& detail = Find<TBVCustomBand>(doc, "DetailBand1");
  const QRect r = d.window.Surface().RectOf(detail);
  const QPoint edge(r.center().x(), r.bottom() + 1);
  QTest::mousePress(&d.window.Surface(), Qt::LeftButton, {}, edge);
  QTest::mouseMove(&d.window.Surface(), edge + QPoint(0, 6));
  QTest::mouseRelease(&d.window.Surface(), Qt::LeftButton, {}, edge + QPoint(0, 6));
  ASSERT_TRUE(d.window.Save());

  // The label one pixel right; rows 24 + 6 pixels apart.
  const std::string after = listing();
  EXPECT_NE(after.find("text 327 46 left \"Charges\"\n"), std::string::npos) << after;
  EXPECT_NE(after.find("text 38 105 left \"A3-1001\"\ntext 118 105 left \"241.47\"\n"
                       "text 38 135 left \"C3-1002\"\n"),
            std::string::npos)
      << after;
}

namespace {

TBVStandardPreview* OpenPreviewWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* p = dynamic_cast<TBVStandardPreview*>(w); p && p->isVisible()) return p;
  return nullptr;
}

}  // namespace

// F9 runs the report in its preview; once it is closed, page 1 of that run
// stands behind the design.
TEST(Designer, PreviewThenPageOneBehindTheDesign) {
  TDesigner d;
  int pages = 0;
  QTimer look;
  look.setInterval(0);
  QObject::connect(&look, &QTimer::timeout, [&] {
    TBVStandardPreview* w = OpenPreviewWindow();
    if (!w || !w->ReportPrinter() || w->ReportPrinter()->Status() != bvpReady) return;
    look.stop();
    pages = w->ReportPrinter()->PageTotal();
    w->close();
  });
  look.start();
  Trigger(d.window, "&Preview");
  EXPECT_EQ(pages, 3) << (d.messages.empty() ? "" : d.messages.back());
  ASSERT_NE(d.Doc().Report(), nullptr);
  EXPECT_NE(d.Doc().Report()->DesignPageImage(), nullptr);
}

// A run that fails (here a misspelt field) names the control and the field,
// and leaves no empty preview window behind the designer.
TEST(Designer, AFailedPreviewSaysWhyAndLeavesNoWindow) {
  TDesigner d;
  TBVDesignDocument& doc = d.Doc();
  doc.SetProperty(Find<TComponent>(doc, "BVDBText2"), "DataField", "CHARGE");
  Trigger(d.window, "&Preview");
  for (int i = 0; i < 5; ++i) {
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  ASSERT_FALSE(d.messages.empty());
  EXPECT_NE(d.messages.back().find("BVDBText2: field 'CHARGE' not found in Query1"), std::string::npos)
      << d.messages.back();
  EXPECT_EQ(OpenPreviewWindow(), nullptr);
}

// A name typed without its suffix in Save As is saved with .dfm, so that
// Open's filter shows it.
TEST(Designer, SaveAsAddsTheTemplateSuffix) {
  TTestFolder dir;
  TDesigner d;
  QTimer answer;
  answer.setInterval(5);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dlg) return;
    answer.stop();
    dlg->selectFile(QString::fromStdString((dir.Dir() / "invoice").string()));
    static_cast<QDialog*>(dlg)->accept();  // as its Save button does
  });
  answer.start();
  Trigger(d.window, "Save &As...");
  EXPECT_TRUE(fs::exists(dir.Dir() / "invoice.dfm"));
  EXPECT_FALSE(fs::exists(dir.Dir() / "invoice"));
  EXPECT_EQ(d.Doc().FileName(), (dir.Dir() / "invoice.dfm").string());
}

// The designer finds a template's data as `brevia render` does, whatever the
// current folder: relative paths against the template's folder, and c:\ as the
// bundled sample data.
TEST(Designer, PathsResolveAgainstTheTemplatesFolderAsTheToolsDo) {
  TTestFolder dir;
  std::ifstream in(kUnit2);
  std::stringstream text;
  text << in.rdbuf();
  std::string form = text.str();
  const std::string drive = "DatabaseName = 'c:\\t'";
  ASSERT_NE(form.find(drive), std::string::npos);
  const fs::path driveCopy = dir.Dir() / "drive.dfm";
  std::ofstream(driveCopy) << form;
  form.replace(form.find(drive), drive.size(), "DatabaseName = 't'");
  fs::create_directories(dir.Dir() / "t");
  fs::copy_file(fs::path(BREVIA_SOURCE_DIR) / "app/data/c/t/mrast.dbf", dir.Dir() / "t/mrast.dbf");
  const fs::path relativeCopy = dir.Dir() / "relative.dfm";
  std::ofstream(relativeCopy) << form;

  TDesigner d;
  for (const fs::path& file : {relativeCopy, driveCopy}) {
    SCOPED_TRACE(file.filename().string());
    // As a designer started elsewhere, with no drive set up by the program.
    SetDatabaseBaseDir("/");
    SetDefaultDriveRoot('C', "/nonexistent-brevia-drive");
    ASSERT_TRUE(d.window.OpenFile(file.string()));
    int pages = 0;
    QTimer look;
    look.setInterval(0);
    QObject::connect(&look, &QTimer::timeout, [&] {
      TBVStandardPreview* w = OpenPreviewWindow();
      if (!w || !w->ReportPrinter() || w->ReportPrinter()->Status() != bvpReady) return;
      look.stop();
      pages = w->ReportPrinter()->PageTotal();
      w->close();
    });
    look.start();
    d.messages.clear();
    Trigger(d.window, "&Preview");
    EXPECT_TRUE(d.messages.empty()) << d.messages.front();
    EXPECT_EQ(pages, 3);
  }
}

// Zoom is a view: out to 75 % or 25 % and back, the template is what it was,
// and nothing asks to be saved.
TEST(Designer, ZoomingOutAndBackChangesNoStoredLength) {
  TDesigner d;
  const std::string before = d.Doc().Text();
  for (int steps : {1, 3}) {
    SCOPED_TRACE(steps);
    for (int i = 0; i < steps; ++i) Trigger(d.window, "Zoom &Out");
    EXPECT_EQ(d.window.Surface().Zoom(), 100 - 25 * steps);
    for (int i = 0; i < steps; ++i) Trigger(d.window, "Zoom &In");
    EXPECT_EQ(d.window.Surface().Zoom(), 100);
    EXPECT_EQ(d.Doc().Text(), before);
    EXPECT_FALSE(d.Doc().Modified());
  }
}

// A data text copied and pasted (into the same report, through the Edit
// menu) keeps its dataset, which this form holds.
TEST(Designer, PastingADataBoundControlKeepsItsDataset) {
  TDesigner d;
  TBVDesignDocument& doc = d.Doc();
  doc.Select(&Find<TControl>(doc, "BVDBText1"));
  Trigger(d.window, "&Copy");
  Trigger(d.window, "&Paste");
  EXPECT_TRUE(d.messages.empty()) << d.messages.front();
  ASSERT_EQ(doc.Selection().size(), 1u);
  auto* pasted = dynamic_cast<TBVDBText*>(doc.Selection()[0]);
  ASSERT_NE(pasted, nullptr);
  EXPECT_EQ(pasted->DataSet(), &Find<TComponent>(doc, "Query1"));
  EXPECT_EQ(pasted->DataField(), "BOD");
}

// Deleting a band deletes the controls on it; one undo brings all back.
TEST(Designer, DeletingABandDeletesItsControlsAndOneUndoRestoresThem) {
  TDesigner d;
  TBVDesignDocument& doc = d.Doc();
  const std::string before = doc.Text();
  doc.Select(&Find<TControl>(doc, "DetailBand1"));
  Trigger(d.window, "&Delete");
  for (const char* name : {"DetailBand1", "BVDBText1", "BVDBText2"})
    EXPECT_EQ(doc.Root().FindComponent(name), nullptr) << name;
  EXPECT_EQ(doc.Text().find("BVDBText1"), std::string::npos);
  Trigger(d.window, "&Undo");
  EXPECT_EQ(doc.Text(), before);
}

// Shift+Right widens an auto-sized label (switching AutoSize off, as
// dragging its handle does) instead of doing nothing.
TEST(Designer, ShiftArrowResizesAnAutoSizedLabel) {
  TDesigner d;
  TBVDesignDocument& doc = d.Doc();
  auto& label = Find<TBVCustomLabel>(doc, "BVLabel1");
  ASSERT_TRUE(label.AutoSize());
  const int width = label.Width();
  doc.Select(&label);
  QTest::keyClick(&d.window.Surface(), Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(Find<TBVCustomLabel>(doc, "BVLabel1").Width(), width + 1);
  EXPECT_FALSE(Find<TBVCustomLabel>(doc, "BVLabel1").AutoSize());
}

namespace {

// How many pixels of a control's place on the surface are not the paper's.
int InkIn(TBVDesignSurface& surface, const QRect& r) {
  const QImage image = surface.grab(r).toImage();
  int ink = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 160) ++ink;
  return ink;
}

}  // namespace

// A query whose SQL cannot run hides nothing of the design: not after a run
// put page 1 behind it, the SQL edited in the inspector's dialog, the data
// panel opened, Active set, F9 or undo.
TEST(Designer, InvalidSqlLeavesTheDesignShown) {
  TDesigner d;
  TBVDesignDocument& doc = d.Doc();
  TBVDesignSurface& surface = d.window.Surface();
  QTimer look;
  look.setInterval(0);
  QObject::connect(&look, &QTimer::timeout, [&] {
    TBVStandardPreview* w = OpenPreviewWindow();
    if (!w || !w->ReportPrinter() || w->ReportPrinter()->Status() != bvpReady) return;
    look.stop();
    w->close();
  });
  look.start();
  Trigger(d.window, "&Preview");
  ASSERT_NE(doc.Report()->DesignPageImage(), nullptr);
  auto ink = [&] {
    QApplication::processEvents();
    return std::make_pair(InkIn(surface, surface.RectOf(Find<TControl>(doc, "BVLabel1"))),
                          InkIn(surface, surface.RectOf(Find<TControl>(doc, "BVDBText1"))));
  };
  const auto shown = ink();
  ASSERT_GT(shown.first, 0);
  ASSERT_GT(shown.second, 0);

  QTreeWidget& tree = d.window.ComponentTree();
  const auto items = tree.findItems("Query1", Qt::MatchExactly | Qt::MatchRecursive);
  ASSERT_EQ(items.size(), 1);
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualItemRect(items[0]).center());
  ASSERT_EQ(d.window.Inspector().ComponentName(), "Query1");
  ASSERT_TRUE(d.window.Inspector().Edit("Active", "True"));
  QTimer answer;
  answer.setInterval(5);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* dlg = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    if (!dlg) return;
    answer.stop();
    dlg->setTextValue("selec * frm nowhere");
    dlg->accept();
  });
  answer.start();
  ASSERT_TRUE(d.window.Inspector().EditLines("SQL"));
  EXPECT_NE(doc.Text().find("'selec * frm nowhere'"), std::string::npos);
  EXPECT_EQ(ink(), shown);
  // The data panel followed the change by itself.
  EXPECT_NE(d.window.DataPanel().topLevelItem(0)->child(0)->text(0).indexOf("syntax error"), -1);
  Trigger(d.window, "Open &Data");
  EXPECT_EQ(ink(), shown);
  EXPECT_FALSE(d.window.Inspector().Edit("Active", "True"));
  EXPECT_EQ(ink(), shown);
  d.messages.clear();
  Trigger(d.window, "&Preview");
  EXPECT_FALSE(d.messages.empty());
  EXPECT_EQ(ink(), shown);
  Trigger(d.window, "&Undo");
  EXPECT_EQ(ink(), shown);
  EXPECT_EQ(d.window.DataPanel().topLevelItem(0)->child(0)->text(0), "BOD");
}

// Where new controls land: a field dropped at a band's foot stays inside the
// band; palette clicks place controls where none stands; a pasted copy is
// moved off its original by the grid.
TEST(Designer, NewControlsLandInsideTheirBandAndOffOtherControls) {
  TDesigner d;
  TBVDesignDocument& doc = d.Doc();
  TBVDesignSurface& surface = d.window.Surface();
  d.window.OnQuestion = [](const QString&, const QString&) { return false; };
  auto& detail = Find<TBVCustomBand>(doc, "DetailBand1");
  const QRect band = surface.RectOf(detail);
  QMimeData field;
  field.setData(kBVFieldMime, "Query1.CHAG");
  for (const QPoint at : {band.bottomLeft() + QPoint(200, -2), band.bottomRight() + QPoint(-3, -2)}) {
    ASSERT_TRUE(surface.Drop(field, at));
    const TControl& text = *doc.Selection()[0];
    EXPECT_EQ(text.Parent(), &detail);
    EXPECT_GE(text.Top(), 0);
    EXPECT_LE(text.Top() + text.Height(), detail.Height());
    EXPECT_LE(text.Left() + text.Width(), detail.Width());
  }

  auto overlapping = [](const TControl& a, const TControl& b) {
    return a.Left() < b.Left() + b.Width() && b.Left() < a.Left() + a.Width() && a.Top() < b.Top() + b.Height() &&
           b.Top() < a.Top() + a.Height();
  };
  doc.Select(&detail);
  QToolButton* shapeButton = nullptr;
  for (auto* b : d.window.findChildren<QToolButton*>())
    if (b->text() == "Shape") shapeButton = b;
  ASSERT_NE(shapeButton, nullptr);
  for (int i = 0; i < 3; ++i) {
    QTest::mouseClick(shapeButton, Qt::LeftButton);
    ASSERT_EQ(doc.Selection().size(), 1u);
    const TControl& shape = *doc.Selection()[0];
    EXPECT_EQ(shape.Parent(), &detail);
    for (const TControl* other : detail.ControlList()) {
      if (other == &shape) continue;
      EXPECT_FALSE(overlapping(shape, *other)) << shape.Name() << " on " << other->Name();
    }
  }

  const TControl& label = Find<TControl>(doc, "BVLabel1");
  const int left = label.Left(), top = label.Top();
  doc.Select(&Find<TControl>(doc, "BVLabel1"));
  Trigger(d.window, "&Copy");
  for (int i = 1; i <= 2; ++i) {
    Trigger(d.window, "&Paste");
    ASSERT_EQ(doc.Selection().size(), 1u);
    const TControl& copy = *doc.Selection()[0];
    EXPECT_EQ(copy.Left(), left + 8 * i);
    EXPECT_EQ(copy.Top(), std::min(top + 8 * i, copy.Parent()->Height() - copy.Height()));
  }
  EXPECT_TRUE(d.messages.empty()) << d.messages.front();
}

namespace {

// Right-clicks `w` at `p` and runs the menu entry `entry` of the menu it opens;
// the entries the menu offered come back.
QStringList RightClick(QWidget& w, QPoint p, const QString& entry) {
  QStringList offered;
  QTimer answer;
  answer.setInterval(5);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    answer.stop();
    QAction* chosen = nullptr;
    for (QAction* a : menu->actions()) {
      if (a->isSeparator()) continue;
      offered << a->text();
      if (a->text() == entry) chosen = a;
    }
    menu->close();
    if (chosen) chosen->trigger();
  });
  answer.start();
  QContextMenuEvent event(QContextMenuEvent::Mouse, p, w.mapToGlobal(p));
  QApplication::sendEvent(&w, &event);
  return offered;
}

}  // namespace

// A right-click on a control or in the tree selects it and offers the edits;
// Bring to Front puts a control over the others for good (in the saved form).
// Tools say what they do.
TEST(Designer, RightClickMenusAndToolTips) {
  TDesigner d;
  TBVDesignDocument& doc = d.Doc();
  TBVDesignSurface& surface = d.window.Surface();
  const QStringList expected{"Cu&t", "&Copy", "&Paste", "&Delete", "Bring to &Front", "P&roperties"};
  const QPoint on = surface.RectOf(Find<TControl>(doc, "BVDBText1")).center();
  EXPECT_EQ(RightClick(surface, on, "Bring to &Front"), expected);
  ASSERT_EQ(doc.Selection().size(), 1u);
  EXPECT_EQ(doc.Selection()[0]->Name(), "BVDBText1");
  EXPECT_EQ(Find<TControl>(doc, "DetailBand1").ControlList().back()->Name(), "BVDBText1");
  const std::string text = doc.Text();
  EXPECT_GT(text.find("object BVDBText1"), text.find("object BVDBText2"));
  // One step of undo, and what reads back keeps the order.
  doc.Undo();
  EXPECT_LT(doc.Text().find("object BVDBText1"), doc.Text().find("object BVDBText2"));
  doc.Redo();
  EXPECT_EQ(doc.Text(), text);

  QTreeWidget& tree = d.window.ComponentTree();
  const auto items = tree.findItems("BVLabel2", Qt::MatchExactly | Qt::MatchRecursive);
  ASSERT_EQ(items.size(), 1);
  EXPECT_EQ(RightClick(*tree.viewport(), tree.visualItemRect(items[0]).center(), "&Delete"), expected);
  EXPECT_EQ(doc.Root().FindComponent("BVLabel2"), nullptr);
  EXPECT_TRUE(d.messages.empty()) << d.messages.front();

  QStringList tips;
  for (auto* b : d.window.findChildren<QToolButton*>())
    if (b->text() == "Label") tips << b->toolTip();
  for (QAction* a : d.window.findChildren<QAction*>())
    if (a->text() == "&Preview") tips << a->toolTip();
  ASSERT_EQ(tips.size(), 2);
  EXPECT_TRUE(tips[0].startsWith("Add a Label: click")) << tips[0].toStdString();
  EXPECT_NE(tips[1].indexOf("preview window"), -1) << tips[1].toStdString();
}

// The inspector shows colours without a name in hex and fractions as typed,
// and a search shows only the properties whose names hold the text.
TEST(Designer, TheInspectorShowsColoursAndFractionsPlainlyAndFindsProperties) {
  TDesigner d;
  TBVDesignDocument& doc = d.Doc();
  TBVInspector& inspector = d.window.Inspector();
  auto* barcode = doc.AddControl("TBVBarcode", Find<TBVCustomBand>(doc, "DetailBand1"), 300, 0);
  QApplication::processEvents();
  ASSERT_EQ(inspector.Component(), barcode);
  ASSERT_TRUE(inspector.Edit("ModuleWidth", "0.33"));
  ASSERT_TRUE(inspector.Edit("Color", "$00123456"));
  ASSERT_TRUE(inspector.Edit("Font.Color", "clRed"));
  QApplication::processEvents();
  EXPECT_EQ(inspector.ValueText("ModuleWidth"), "0.33");
  EXPECT_EQ(inspector.ValueText("Color"), "$00123456");
  EXPECT_EQ(inspector.ValueText("Font.Color"), "clRed");
  EXPECT_NE(doc.Text().find("Color = 1193046"), std::string::npos);  // stored as before

  QTest::keyClicks(&d.window.PropertySearch(), "HEIGHT");
  auto shown = [&](const char* row) { return inspector.Row(row) && !inspector.Row(row)->isHidden(); };
  for (const char* row : {"Font.Height", "Font", "Size.Height"}) EXPECT_TRUE(shown(row)) << row;
  for (const char* row : {"Color", "Font.Name", "Size.Width"}) EXPECT_FALSE(shown(row)) << row;
  // It holds for the next component shown, until cleared.
  doc.Select(&Find<TControl>(doc, "BVLabel1"));
  QApplication::processEvents();
  EXPECT_TRUE(shown("Font.Height"));
  EXPECT_FALSE(shown("Caption"));
  d.window.PropertySearch().clear();
  EXPECT_TRUE(shown("Caption"));
}

// View › Snap to Grid is the report's SnapToGrid: shown as the template says,
// stored when changed (one step of undo), and the grid shows while it is on.
// Ctrl+wheel and Zoom to Fit change the view only.
TEST(Designer, SnapToGridFollowsTheReportAndTheViewZooms) {
  TDesigner d;
  TBVDesignDocument& doc = d.Doc();
  TBVDesignSurface& surface = d.window.Surface();
  QAction* snap = nullptr;
  for (QAction* a : d.window.findChildren<QAction*>())
    if (a->text() == "&Snap to Grid") snap = a;
  ASSERT_NE(snap, nullptr);
  ASSERT_TRUE(doc.Report()->SnapToGrid());
  EXPECT_TRUE(snap->isChecked());
  EXPECT_TRUE(surface.SnapToGrid());
  // The dots of the grid: on the paper of a band, a pixel that is not white.
  const QRect band = surface.RectOf(Find<TControl>(doc, "DetailBand1"));
  const QPoint dot = band.topLeft() + QPoint(8 * 60, 8);
  EXPECT_NE(surface.grab(QRect(dot, QSize(1, 1))).toImage().pixel(0, 0), qRgb(255, 255, 255));
  snap->trigger();
  EXPECT_FALSE(doc.Report()->SnapToGrid());
  EXPECT_FALSE(surface.SnapToGrid());
  EXPECT_NE(doc.Text().find("SnapToGrid = False"), std::string::npos);
  EXPECT_EQ(surface.grab(QRect(dot, QSize(1, 1))).toImage().pixel(0, 0), qRgb(255, 255, 255));
  doc.Undo();
  EXPECT_TRUE(snap->isChecked());
  EXPECT_TRUE(d.window.Surface().SnapToGrid());

  const std::string text = doc.Text();
  QWheelEvent in(QPointF(50, 50), d.window.Surface().mapToGlobal(QPointF(50, 50)), {}, QPoint(0, 120), Qt::NoButton,
                 Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&d.window.Surface(), &in);
  EXPECT_EQ(d.window.Surface().Zoom(), 125);
  Trigger(d.window, "Zoom to &Fit");
  const QSize room = d.window.findChild<QScrollArea*>()->viewport()->size();
  const QSize page = d.window.Surface().size();
  EXPECT_LE(page.width(), room.width());
  EXPECT_LE(page.height(), room.height());
  EXPECT_GT(std::max(double(page.width()) / room.width(), double(page.height()) / room.height()), 0.9);
  Trigger(d.window, "&Actual Size");
  EXPECT_EQ(doc.Text(), text);
}

// The font dialog shows a stand-in for a font the machine lacks; taking it
// unchanged but for the size keeps the template's font name.
// The designer's window shows the application's icon, as the preview's does.
TEST(Designer, ShowsTheApplicationIcon) {
  TDesigner d;
  const QImage icon = d.window.windowIcon().pixmap(64, 64).toImage();
  ASSERT_EQ(icon.size(), QSize(64, 64));
  EXPECT_EQ(QColor(icon.pixel(30, 25)), QColor("#2f6db5"));
}

TEST(Designer, TheFontDialogKeepsTheTemplatesFontName) {
  TDesigner d;
  TBVInspector& inspector = d.window.Inspector();
  inspector.Show(&Find<TComponent>(d.Doc(), "BVLabel1"));
  ASSERT_TRUE(inspector.Edit("Font.Name", "Arial"));
  QApplication::processEvents();
  QTimer answer;
  answer.setInterval(5);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* dlg = qobject_cast<QFontDialog*>(QApplication::activeModalWidget());
    if (!dlg) return;
    answer.stop();
    QFont f = dlg->currentFont();
    f.setPointSize(15);
    dlg->setCurrentFont(f);
    dlg->accept();
  });
  answer.start();
  ASSERT_TRUE(inspector.EditFont("Font"));
  QApplication::processEvents();
  EXPECT_EQ(inspector.ValueText("Font.Name"), "Arial");
  EXPECT_EQ(inspector.ValueText("Font.Height"), "-20");
}

// Several controls chosen on the surface (click, Shift+click) share the
// inspector: what they all have, the value where they agree, blank where not;
// a value typed there goes to all of them as one step of undo.
TEST(Designer, TheInspectorEditsASelectionOfSeveralControlsTogether) {
  TDesigner d;
  TBVDesignDocument& doc = d.Doc();
  TBVDesignSurface& surface = d.window.Surface();
  TBVInspector& inspector = d.window.Inspector();
  auto& band = Find<TBVCustomBand>(doc, "DetailBand1");
  TBVPrintable* one = doc.AddControl("TBVLabel", band, 300, 4, 80, 20);
  TBVPrintable* two = doc.AddControl("TBVLabel", band, 420, 4, 80, 20);
  ASSERT_TRUE(one && two);
  doc.SetProperty(*one, "Caption", "'One'");
  doc.SetProperty(*two, "Caption", "'Two'");
  doc.SetProperty(*one, "Font.Color", "clRed");
  doc.SetProperty(*two, "Font.Color", "clRed");
  QApplication::processEvents();
  QTest::mouseClick(&surface, Qt::LeftButton, {}, surface.RectOf(*one).center());
  QTest::mouseClick(&surface, Qt::LeftButton, Qt::ShiftModifier, surface.RectOf(*two).center());
  QApplication::processEvents();
  ASSERT_EQ(doc.Selection().size(), 2u);
  ASSERT_EQ(inspector.Components().size(), 2u);
  EXPECT_EQ(inspector.Component(), nullptr);
  EXPECT_EQ(inspector.ValueText("Font.Color"), "clRed");
  EXPECT_EQ(inspector.ValueText("Font.Style.fsBold"), "False");
  EXPECT_EQ(inspector.ValueText("Top"), "4");
  ASSERT_TRUE(inspector.Row("Caption"));
  EXPECT_EQ(inspector.ValueText("Caption"), "");
  EXPECT_EQ(inspector.ValueText("Left"), "");
  EXPECT_EQ(inspector.Row("Name"), nullptr);  // each has its own

  // A data text joins: only what all three have stays.
  auto& text = Find<TBVPrintable>(doc, "BVDBText1");
  QTest::mouseClick(&surface, Qt::LeftButton, Qt::ShiftModifier, surface.RectOf(text).center());
  QApplication::processEvents();
  ASSERT_EQ(inspector.Components().size(), 3u);
  EXPECT_EQ(inspector.Row("Caption"), nullptr);
  EXPECT_EQ(inspector.Row("DataField"), nullptr);
  ASSERT_TRUE(inspector.Row("Tag"));

  // Typed into the Tag row's value cell: set on all three, one undo.
  const std::string before = doc.Text();
  const std::vector<std::string> names{one->Name(), two->Name(), "BVDBText1"};
  QApplication::processEvents();
  QTreeWidgetItem* tag = inspector.Row("Tag");
  ASSERT_TRUE(tag);
  inspector.scrollToItem(tag);
  QRect cell = inspector.visualItemRect(tag);
  cell.setLeft(inspector.header()->sectionPosition(1));
  QTest::mouseClick(inspector.viewport(), Qt::LeftButton, {}, cell.center());
  QTest::keyClick(inspector.viewport(), Qt::Key_F2);
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, "42");
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
  QApplication::processEvents();  // the editor closes, then the inspector reads again
  for (const std::string& name : names) {
    auto& c = Find<TComponent>(doc, name);
    EXPECT_EQ(PropertyText(c, *c.ClassInfo().FindProp("Tag")), "42") << name;
  }
  EXPECT_EQ(inspector.ValueText("Tag"), "42");
  // A set's element, in on all of them.
  ASSERT_TRUE(inspector.Edit("Font.Style.fsBold", "True"));
  QApplication::processEvents();
  EXPECT_EQ(inspector.ValueText("Font.Style"), "[fsBold]");
  doc.Undo();
  doc.Undo();
  EXPECT_EQ(doc.Text(), before);
  // Undo makes the controls anew: the inspector takes them up from the event loop.
  QApplication::processEvents();
  ASSERT_EQ(inspector.Components().size(), 3u);
  // A refusal changes none of them.
  const size_t said = d.messages.size();
  EXPECT_FALSE(inspector.Edit("Tag", "many"));
  EXPECT_EQ(d.messages.size(), said + 1);
  EXPECT_EQ(doc.Text(), before);
}

// Undo reads the form anew, and a program may drive the document and the
// inspector with no event loop between them: the inspector finds its
// controls again by name, or edits none when one has gone.
TEST(Designer, TheInspectorFindsItsControlsAgainAfterUndoReadsTheFormAnew) {
  TDesigner d;
  TBVDesignDocument& doc = d.Doc();
  TBVInspector& inspector = d.window.Inspector();
  auto& band = Find<TBVCustomBand>(doc, "DetailBand1");
  TBVPrintable* one = doc.AddControl("TBVLabel", band, 300, 4, 80, 20);
  TBVPrintable* two = doc.AddControl("TBVLabel", band, 420, 4, 80, 20);
  ASSERT_TRUE(one && two);
  const std::vector<std::string> names{one->Name(), two->Name()};
  inspector.Show(std::vector<TComponent*>{one, two});
  doc.SetProperty(*one, "Caption", "'One'");
  doc.Undo();
  ASSERT_TRUE(inspector.Edit("Tag", "7"));
  for (const std::string& name : names) {
    auto& c = Find<TComponent>(doc, name);
    EXPECT_EQ(PropertyText(c, *c.ClassInfo().FindProp("Tag")), "7") << name;
  }
  doc.Undo();  // the Tag
  doc.Undo();  // the second label
  const std::string before = doc.Text();
  EXPECT_FALSE(inspector.Edit("Tag", "8"));
  EXPECT_FALSE(inspector.EditText("Caption"));
  EXPECT_EQ(doc.Text(), before);
  EXPECT_TRUE(inspector.Components().empty());
}

// An auto-sized label or data text is as wide as its text at 100 %, and its
// rectangle scales with the zoom: so must the text, or its end is cut off
// (9-pixel text drawn in 11 points at 150 %). The text's right end is read
// from a wide twin whose rectangle cuts nothing.
TEST(Designer, TextThatFitsAt100PercentFitsAtEveryZoom) {
  TDesigner d;
  TBVDesignDocument& doc = d.Doc();
  TBVDesignSurface& surface = d.window.Surface();
  for (const char* cls : {"TBVLabel", "TBVDBText"})
    for (int height : {-9, -12, -13}) {
      surface.SetZoom(100);
      auto& band = Find<TBVCustomBand>(doc, "DetailBand1");
      TBVPrintable* fitted = doc.AddControl(cls, band, 20, 4);
      TBVPrintable* wide = doc.AddControl(cls, band, 300, 4);
      for (TBVPrintable* c : {fitted, wide}) {
        doc.SetProperty(*c, cls == std::string("TBVLabel") ? "Caption" : "DataField", "'Quarterly total Wg'");
        doc.SetProperty(*c, "Font.Name", "'Arial'");
        doc.SetProperty(*c, "Font.Height", std::to_string(height));
      }
      doc.SetProperty(*wide, "AutoSize", "False");
      doc.SetProperty(*wide, "Size.Width", "100");
      const std::string fittedName = fitted->Name(), wideName = wide->Name();
      doc.ClearSelection();
      for (int zoom : {100, 125, 150, 175, 200}) {
        SCOPED_TRACE(std::string(cls) + " " + std::to_string(height) + " px at " + std::to_string(zoom) + " %");
        surface.SetZoom(zoom);
        QApplication::processEvents();
        const QImage image = surface.grab(surface.RectOf(Find<TBVPrintable>(doc, wideName))).toImage();
        // Inside the dotted outline.
        int right = -1;
        for (int y = 1; y < image.height() - 1; ++y)
          for (int x = 1; x < image.width() - 1; ++x)
            if (qGray(image.pixel(x, y)) < 160) right = std::max(right, x);
        ASSERT_GT(right, 0);
        EXPECT_LT(right, Find<TBVPrintable>(doc, fittedName).Width() - 1);
      }
      doc.Select(&Find<TControl>(doc, fittedName));
      doc.Select(&Find<TControl>(doc, wideName), true);
      doc.DeleteSelection();
    }
}
