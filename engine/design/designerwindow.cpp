/*
 * Main window of the report designer. A scroll area holds the design surface, and docks hold the
 * component tree, the data fields and the property inspector, alongside the menus, toolbars and a
 * control palette. The window owns a TBVDesignDocument. SetDocument builds a fresh surface and
 * inspector for each document and wires the surface's callbacks to document edits. Changes return
 * through the document's OnChanged: the surface and title update at once, and the inspector, data
 * panel and tree follow on the next event-loop turn in RefreshInspector. File actions pass through
 * MaybeSave before replacing the document, and opened or saved paths join a recent list kept in
 * QSettings.
 */
#include <brevia/design/designerwindow.h>

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDockWidget>
#include <QDrag>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollArea>
#include <QSettings>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QSet>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <cstdio>
#include <filesystem>

#include <brevia/preview/appicon.h>
#include <brevia/api/template.h>
#include <brevia/classes/strings.h>
#include <brevia/core/brevia.h>
#include <brevia/core/printable.h>
#include <brevia/data/dataset.h>
#include <brevia/design/document.h>
#include <brevia/design/editors.h>
#include <brevia/design/propertygrid.h>
#include <brevia/design/surface.h>
#include <brevia/expr/errors.h>
#include <brevia/graphics/graphics.h>
#include <brevia/output/printer.h>
#include <brevia/preview/preview.h>
#include <brevia/metafile/metafile.h>
#include <brevia/streaming/formtext.h>
#include <brevia/sysutils/units.h>
#include "platform/sysutils/scopeexit.h"

namespace {

// The recent-files list never holds more than this many paths.
constexpr int kMaxRecent = 8;

// Fields drag out of the data panel as "DataSet.FIELD".
class TDataTree : public QTreeWidget {
 public:
  using QTreeWidget::QTreeWidget;

 protected:
  QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override {
    // Only field items drag, because they have a dataset item as parent. A dataset item gives no
    // data, and no drag starts.
    if (items.isEmpty() || !items[0]->parent()) return nullptr;
    auto* data = new QMimeData;
    data->setData(kBVFieldMime, (items[0]->parent()->text(0) + "." + items[0]->text(0)).toUtf8());
    return data;
  }
  QStringList mimeTypes() const override { return {kBVFieldMime}; }
};

// A palette entry adds its control on a click, or where it is dropped.
class TPaletteButton : public QToolButton {
 public:
  TPaletteButton(const QString& className, QAction* action, QWidget* parent)
      : QToolButton(parent), fClass(className) {
    setDefaultAction(action);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    // The press point is kept so that a move can be measured against Qt's drag distance.
    fPress = e->position().toPoint();
    QToolButton::mousePressEvent(e);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    // Without the left button, or before the pointer has moved far enough, the move counts as part
    // of a click.
    if (!(e->buttons() & Qt::LeftButton) ||
        (e->position().toPoint() - fPress).manhattanLength() < QApplication::startDragDistance())
      return QToolButton::mouseMoveEvent(e);
    // The button is released first so it does not stay pressed while the drag runs.
    setDown(false);
    auto* data = new QMimeData;
    data->setData(kBVClassMime, fClass.toUtf8());
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction);
  }

 private:
  QString fClass;
  QPoint fPress;
};

QString UnitSuffix(TBVUnit u) {
  switch (u) {
    case MM: return "mm";
    case Inches: return "in";
    case Pixels: return "px";
    case Characters: return "ch";
    case Native: return "0.1 mm";
  }
  return {};
}

// What the data panel shows depends on: each dataset's published values.
std::string DataKey(const TComponent& root) {
  // The key is compared with fDataKey, so the data panel is rebuilt only when a dataset or one of
  // its property values differs.
  std::string key;
  for (const TComponent* c : root.ComponentList()) {
    if (!dynamic_cast<const TDataSet*>(c)) continue;
    key += c->Name() + '\n';
    for (const TPropInfo* p : c->ClassInfo().AllProps()) {
      if (p->Kind == TPropKind::Event) continue;
      if (p->Kind == TPropKind::Object) {
        // Object properties count only when they are string lists. Their text goes in without a
        // separator.
        if (auto* lines = dynamic_cast<TStrings*>(p->GetObject(*const_cast<TComponent*>(c)))) key += lines->Text();
        continue;
      }
      key += PropertyText(*c, *p) + '\n';
    }
  }
  return key;
}

// Climbs the parent chain to the nearest band. A control with no band above it, or a null start,
// gives null.
TControl* BandOf(TControl* c) {
  while (c && !dynamic_cast<TBVCustomBand*>(c)) c = c->Parent();
  return c;
}

}  // namespace

TBVDesignerWindow::TBVDesignerWindow(std::unique_ptr<TBVDesignDocument> doc, QWidget* parent) : QMainWindow(parent) {
  RegisterBreviaPreview();
  setWindowIcon(BreviaIcon());
  // The messages and questions go through these callbacks, so they can be replaced.
  OnMessage = [this](const QString& title, const QString& text) { QMessageBox::warning(this, title, text); };
  OnQuestion = [this](const QString& title, const QString& text) {
    return QMessageBox::question(this, title, text) == QMessageBox::Yes;
  };
  fScroll = new QScrollArea(this);
  fScroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  fScroll->setBackgroundRole(QPalette::Dark);
  setCentralWidget(fScroll);

  fTree = new QTreeWidget(this);
  fTree->setHeaderLabels({"Component", "Class"});
  // Measured once a rebuild, not on every layout: a form may hold thousands.
  fTree->header()->setSectionResizeMode(0, QHeaderView::Interactive);
  auto* treeDock = new QDockWidget("Components", this);
  treeDock->setObjectName("components");
  treeDock->setWidget(fTree);
  addDockWidget(Qt::LeftDockWidgetArea, treeDock);

  fData = new TDataTree(this);
  fData->setHeaderLabels({"Data", "Type"});
  fData->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  fData->setDragEnabled(true);
  auto* dataDock = new QDockWidget("Data", this);
  dataDock->setObjectName("data");
  dataDock->setWidget(fData);
  addDockWidget(Qt::LeftDockWidgetArea, dataDock);

  fPointer = new QLabel(this);
  fZoomLabel = new QLabel(this);
  statusBar()->addWidget(fPointer, 1);
  statusBar()->addPermanentWidget(fZoomLabel);

  fTree->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(fTree, &QWidget::customContextMenuRequested, this, [this](QPoint p) {
    QTreeWidgetItem* item = fTree->itemAt(p);
    if (!item) return;
    // Right-click selects the item as a left click would, so the menu acts on it.
    emit fTree->itemClicked(item, 0);
    if (fContextMenu) fContextMenu->exec(fTree->viewport()->mapToGlobal(p));
  });
  connect(fTree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
    TComponent* c = fDoc->Root().FindComponent(item->text(0).toStdString());
    // A control other than the report is selected on the surface, and RefreshInspector then shows
    // it. The report, any other component, or an unknown name is shown directly, with the root
    // standing in for an unknown name.
    if (auto* ctl = dynamic_cast<TControl*>(c); ctl && ctl != fDoc->Report())
      fDoc->Select(ctl);
    else
      ShowInInspector(c ? c : &fDoc->Root());
  });

  // SetDocument runs before BuildActions, so the actions it updates are still null on this first
  // call and are checked for that.
  SetDocument(doc ? std::move(doc) : TBVDesignDocument::New());
  BuildActions();
  UpdateTitleAndActions();
  resize(1280, 860);
}

TBVDesignerWindow::~TBVDesignerWindow() {
  // The widgets refer to the document: they go first.
  delete fSurface;
  delete fInspector;
}

void TBVDesignerWindow::SetDocument(std::unique_ptr<TBVDesignDocument> doc) {
  // The old surface goes before the old document is replaced, since it refers to that document.
  delete fSurface;
  fSurface = nullptr;
  delete fInspector;
  fDoc = std::move(doc);
  // Its data and pictures are found as `brevia render` finds them.
  UseTemplatePaths(fDoc->FileName());
  fSurface = new TBVDesignSurface(*fDoc);
  fScroll->setWidget(fSurface);
  fInspector = new TBVInspector(*fDoc);
  fInspector->OnError = [this](const std::string& m) { OnMessage("Property", QString::fromStdString(m)); };
  // The property dock and its search box are built on the first call only. Each later inspector
  // joins the same layout and takes the current filter.
  if (!fPropertySearch) {
    auto* box = new QWidget(this);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    fPropertySearch = new QLineEdit(box);
    fPropertySearch->setObjectName("propertySearch");
    fPropertySearch->setPlaceholderText("Find a property");
    fPropertySearch->setClearButtonEnabled(true);
    fPropertySearch->setToolTip("Show only the properties whose names hold this text");
    connect(fPropertySearch, &QLineEdit::textChanged, this, [this](const QString& t) { fInspector->SetFilter(t); });
    layout->addWidget(fPropertySearch);
    auto* dock = new QDockWidget("Properties", this);
    dock->setObjectName("properties");
    dock->setWidget(box);
    addDockWidget(Qt::RightDockWidgetArea, dock);
  }
  fPropertySearch->parentWidget()->layout()->addWidget(fInspector);
  fInspector->SetFilter(fPropertySearch->text());
  fSurface->OnPointer = [this](QPoint p) {
    TCustomBrevia* r = fDoc->Report();
    if (!r) return;
    // Surface pixels at the zoom to tenths of a millimetre, then to the report's units.
    const long double perNative = ScreenPixelsPerInch / kTenthsMmPerInch * r->Zoom() / 100.0L;
    const long double x = r->Page()->FromNative(r->Units(), true, p.x() / perNative);
    const long double y = r->Page()->FromNative(r->Units(), false, p.y() / perNative);
    fPointer->setText(QString("%1, %2 %3").arg(double(x), 0, 'f', 1).arg(double(y), 0, 'f', 1).arg(UnitSuffix(r->Units())));
  };
  fSurface->OnFieldDropped = [this](const QString& field, TBVCustomBand& band, QPoint at) {
    const QStringList parts = field.split('.');
    // Only a text of exactly two parts, dataset and field, is taken. A name holding a further dot
    // is ignored.
    if (parts.size() != 2) return;
    // A caption band is offered only when the document finds one for this band. Answering no adds
    // the field text alone.
    TBVCustomBand* captions = fDoc->CaptionBandFor(band);
    if (captions && !OnQuestion("Caption",
                                QString("Add a caption label for %1 in %2?")
                                    .arg(parts[1], QString::fromStdString(captions->Name()))))
      captions = nullptr;
    try {
      fDoc->AddFieldText(band, parts[0].toStdString(), parts[1].toStdString(), at.x(), at.y(), captions);
    } catch (const std::exception& e) {
      ShowError("Data", e);
    }
  };
  fSurface->OnClassDropped = [this](const QString& className, TBVCustomBand& band, QPoint at) {
    try {
      fDoc->AddControl(className.toStdString(), band, at.x(), at.y());
    } catch (const std::exception& e) {
      ShowError("Add control", e);
    }
  };
  fSurface->OnDoubleClick = [this](TControl& c) {
    try {
      EditControlText(*fDoc, c, this);
    } catch (const std::exception& e) {
      ShowError("Edit", e);
    }
  };
  fSurface->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(fSurface, &QWidget::customContextMenuRequested, this, [this](QPoint p) {
    // The control under the pointer, unless it is already among the selected.
    TControl* hit = fSurface->ControlAt(p);
    // A hit that is already selected keeps a multiple selection intact for the menu.
    if (hit && !fDoc->IsSelected(hit)) fDoc->Select(hit);
    if (fContextMenu) fContextMenu->exec(fSurface->mapToGlobal(p));
  });
  // A zoom from the surface updates the zoom label.
  fSurface->OnZoomed = [this] { UpdateTitleAndActions(); };
  fDoc->OnChanged = [this](bool reloaded) { DocumentChanged(reloaded); };
  RebuildTree();
  fShownSelection.clear();
  ShowInInspector(fDoc->Report() ? static_cast<TComponent*>(fDoc->Report()) : &fDoc->Root());
  RefreshData();
  UpdateTitleAndActions();
}

void TBVDesignerWindow::DocumentChanged(bool reloaded) {
  if (reloaded) {
    // A reloaded document gets a fresh surface and tree at once.
    fSurface->Reset();
    RebuildTree();
  }
  fSurface->Changed();
  // A surface whose size no longer matches its hint, as after a page size change, is reset.
  if (fSurface->size() != fSurface->sizeHint()) fSurface->Reset();
  UpdateTitleAndActions();
  // Later, so that an editor that caused the change has closed first.
  if (reloaded || DataKey(fDoc->Root()) != fDataKey) fDataRefreshQueued = true;
  // One refresh is queued per event-loop turn, however many changes arrive before it.
  if (fRefreshQueued) return;
  fRefreshQueued = true;
  QTimer::singleShot(0, this, [this] { RefreshInspector(); });
}

void TBVDesignerWindow::RefreshInspector() {
  fRefreshQueued = false;
  // A changed query shows its fields, or why it cannot open, at once.
  if (fDataRefreshQueued && DataKey(fDoc->Root()) != fDataKey) RefreshData();
  // The data is refreshed only if the key still differs when the refresh runs.
  fDataRefreshQueued = false;
  std::vector<std::string> names;
  for (TControl* c : fDoc->Selection()) names.push_back(c->Name());
  // Selections are compared by name, so components that were read again still count as the same
  // selection.
  if (names != fShownSelection) {
    // The selection changed: show what is selected, or the report.
    fShownSelection = names;
    if (names.size() > 1)
      fInspector->Show(std::vector<TComponent*>(fDoc->Selection().begin(), fDoc->Selection().end()));
    else
      fInspector->Show(names.size() == 1 ? fDoc->Selection()[0]
                       : fDoc->Report()  ? static_cast<TComponent*>(fDoc->Report())
                                         : &fDoc->Root());
  } else if (fInspector->Components().size() > 1) {
    // The same selection, perhaps read again.
    std::vector<TComponent*> same;
    // Components are looked up again by name, since a reload may have replaced them. Names no
    // longer found are dropped.
    for (const std::string& name : names)
      if (TComponent* c = fDoc->Root().FindComponent(name)) same.push_back(c);
    fInspector->Refresh(same);
  } else {
    // The same component, perhaps read again.
    const std::string& name = fInspector->ComponentName();
    // The root is matched by name without regard to case. Other names are looked up among its
    // components.
    TComponent* same = name.empty()                         ? nullptr
                       : SameText(name, fDoc->Root().Name()) ? &fDoc->Root()
                                                             : fDoc->Root().FindComponent(name);
    // A component that is gone leaves the inspector empty.
    if (same)
      fInspector->Refresh(same);
    else
      fInspector->Show(nullptr);
  }
  RebuildTree();
}

void TBVDesignerWindow::ShowInInspector(TComponent* component) { fInspector->Show(component); }

void TBVDesignerWindow::RebuildTree() {
  // Most changes move or edit components: then only the selection follows.
  std::vector<std::string> shape;
  // The tree's shape is each component's name, class and parent name, plus the root's name.
  for (TComponent* c : fDoc->Root().ComponentList()) {
    auto* ctl = dynamic_cast<TControl*>(c);
    shape.push_back(c->Name() + '\n' + c->ClassName() + '\n' + (ctl && ctl->Parent() ? ctl->Parent()->Name() : ""));
  }
  shape.push_back(fDoc->Root().Name());
  // With the same shape and a built tree, only the selection marks are synced. The root item is
  // never marked.
  if (shape == fTreeShape && fTree->topLevelItemCount() > 0) {
    QSet<QString> selectedNames;
    for (TControl* c : fDoc->Selection()) selectedNames.insert(QString::fromStdString(c->Name()));
    for (QTreeWidgetItemIterator it(fTree); *it; ++it) {
      const bool selected = (*it)->parent() && selectedNames.contains((*it)->text(0));
      if ((*it)->isSelected() != selected) (*it)->setSelected(selected);
    }
    return;
  }
  fTreeShape = std::move(shape);
  fTree->clear();
  auto* root = new QTreeWidgetItem(fTree, {QString::fromStdString(fDoc->Root().Name()),
                                           QString::fromStdString(fDoc->Root().ClassName())});
  // Walks the control tree recursively, so nested controls appear under their parents.
  std::function<void(QTreeWidgetItem*, const TControl&)> add = [&](QTreeWidgetItem* parent, const TControl& c) {
    for (TControl* child : c.ControlList()) {
      auto* item = new QTreeWidgetItem(parent, {QString::fromStdString(child->Name()),
                                                QString::fromStdString(child->ClassName())});
      if (fDoc->IsSelected(child)) item->setSelected(true);
      add(item, *child);
    }
  };
  for (TComponent* c : fDoc->Root().ComponentList()) {
    auto* ctl = dynamic_cast<TControl*>(c);
    // Only controls without a parent, or placed directly on the root, and non-control components
    // start a top-level branch.
    if (ctl && ctl->Parent() && ctl->Parent() != &fDoc->Root()) continue;  // listed under its parent
    auto* item = new QTreeWidgetItem(root, {QString::fromStdString(c->Name()), QString::fromStdString(c->ClassName())});
    if (ctl) add(item, *ctl);
  }
  fTree->expandAll();
  // The first column is measured once per rebuild.
  fTree->resizeColumnToContents(0);
}

void TBVDesignerWindow::RefreshData() {
  fData->clear();
  fDataKey = DataKey(fDoc->Root());
  for (TComponent* c : fDoc->Root().ComponentList()) {
    auto* ds = dynamic_cast<TDataSet*>(c);
    if (!ds) continue;
    auto* item = new QTreeWidgetItem(fData, {QString::fromStdString(ds->Name()), QString::fromStdString(ds->ClassName())});
    // A closed dataset is opened only to read its fields and is closed again. An open one stays
    // open.
    const bool wasOpen = ds->Active();
    try {
      if (!wasOpen) ds->Open();
      for (int i = 0; i < ds->FieldCount(); ++i) {
        const TField* f = ds->Fields().Fields(i);
        new QTreeWidgetItem(item, {QString::fromStdString(f->FieldName()),
                                   QString::fromStdString(FieldTypeNames().at(f->DataType()))});
      }
      if (!wasOpen) ds->Close();
    } catch (const std::exception& e) {
      // Editing goes on without the fields.
      auto* err = new QTreeWidgetItem(item, {QString::fromUtf8(e.what())});
      // A dataset that fails to open shows the error in red as a child item, with drag turned off
      // so the error cannot be dropped as a field.
      err->setForeground(0, QColor(0xb0, 0x20, 0x20));
      err->setFlags(err->flags() & ~Qt::ItemIsDragEnabled);
      err->setToolTip(0, QString::fromUtf8(e.what()));
    }
    item->setExpanded(true);
  }
}

void TBVDesignerWindow::UpdateTitleAndActions() {
  const QString name = fDoc->FileName().empty() ? QString("Untitled")
                                                : QString::fromStdString(std::filesystem::path(fDoc->FileName()).filename().string());
  // An unsaved name shows as Untitled, and a modified document gets a trailing asterisk.
  setWindowTitle(name + (fDoc->Modified() ? " *" : "") + " - Brevia Designer");
  if (fUndo) fUndo->setEnabled(fDoc->CanUndo());
  if (fRedo) fRedo->setEnabled(fDoc->CanRedo());
  if (fZoomLabel) fZoomLabel->setText(QString("%1 %").arg(fSurface->Zoom()));
  // In step with the report's own setting, also after undo or another template.
  const bool snap = fDoc->Report() && fDoc->Report()->SnapToGrid();
  fSurface->SetSnapToGrid(snap);
  if (fSnap && fSnap->isChecked() != snap) {
    // Signals are blocked, so syncing the check does not fire toggled and write the setting back
    // to the report.
    const QSignalBlocker quiet(fSnap);
    fSnap->setChecked(snap);
  }
}

QString TBVDesignerWindow::PointerText() const { return fPointer->text(); }

void TBVDesignerWindow::ShowError(const QString& title, const std::exception& e) {
  OnMessage(title, QString::fromUtf8(e.what()));
}

void TBVDesignerWindow::BuildActions() {
  // An empty key sequence leaves the action without a shortcut.
  auto act = [this](QMenu* menu, const QString& text, const QKeySequence& key, auto slot) {
    QAction* a = menu->addAction(text);
    if (!key.isEmpty()) a->setShortcut(key);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  // Wraps an action, so that an exception shows as a message under the given title instead of
  // leaving the handler.
  auto guarded = [this](const QString& title, auto f) {
    return [this, title, f] {
      try {
        f();
      } catch (const std::exception& e) {
        ShowError(title, e);
      }
    };
  };

  QMenu* file = menuBar()->addMenu("&File");
  QAction* newAct = act(file, "&New", QKeySequence::New, [this] {
    if (MaybeSave()) SetDocument(TBVDesignDocument::New());
  });
  QAction* openAct = act(file, "&Open...", QKeySequence::Open, [this] {
    if (!MaybeSave()) return;
    const QString path = QFileDialog::getOpenFileName(this, "Open template", {}, "Templates (*.dfm);;All files (*)");
    if (!path.isEmpty()) OpenFile(path.toStdString());
  });
  fRecent = file->addMenu("Open &Recent");
  FillRecentMenu();
  fSave = act(file, "&Save", QKeySequence::Save, [this] { Save(); });
  act(file, "Save &As...", QKeySequence::SaveAs, [this] {
    const QString path = QFileDialog::getSaveFileName(this, "Save template", {}, "Templates (*.dfm)");
    if (!path.isEmpty()) SaveAs(path.toStdString());
  });
  file->addSeparator();
  act(file, "&Quit", QKeySequence::Quit, [this] { close(); });

  QMenu* edit = menuBar()->addMenu("&Edit");
  fUndo = act(edit, "&Undo", QKeySequence::Undo, guarded("Undo", [this] { fDoc->Undo(); }));
  fRedo = act(edit, "&Redo", QKeySequence::Redo, guarded("Redo", [this] { fDoc->Redo(); }));
  edit->addSeparator();
  // The selection is copied before it is cut, so the clipboard holds the removed controls.
  QAction* cut = act(edit, "Cu&t", QKeySequence::Cut, guarded("Cut", [this] {
    QApplication::clipboard()->setText(QString::fromStdString(fDoc->CopySelection()));
    fDoc->CutSelection();
  }));
  QAction* copy = act(edit, "&Copy", QKeySequence::Copy, [this] {
    QApplication::clipboard()->setText(QString::fromStdString(fDoc->CopySelection()));
  });
  QAction* paste = act(edit, "&Paste", QKeySequence::Paste, guarded("Paste", [this] {
    const auto& sel = fDoc->Selection();
    // Pastes onto the band of the first selected control. With nothing selected, no band is
    // passed.
    auto* band = dynamic_cast<TBVCustomBand*>(BandOf(sel.empty() ? nullptr : sel[0]));
    fDoc->Paste(QApplication::clipboard()->text().toStdString(), band, fSurface->GridSize());
  }));
  QAction* del = act(edit, "&Delete", QKeySequence::Delete, guarded("Delete", [this] { fDoc->DeleteSelection(); }));
  QAction* front = act(edit, "Bring to &Front", {}, guarded("Bring to front", [this] { fDoc->BringSelectionToFront(); }));
  QAction* properties = act(edit, "P&roperties", QKeySequence(Qt::Key_F11), [this] {
    if (auto* dock = findChild<QDockWidget*>("properties")) {
      dock->show();
      dock->raise();
    }
    fInspector->setFocus();
  });
  // What a right-click on a control, a band or the tree offers.
  fContextMenu = new QMenu(this);
  // The context menu shares the Edit actions, so its entries and the menu's entries enable and act
  // alike.
  fContextMenu->addActions({cut, copy, paste, del});
  fContextMenu->addSeparator();
  fContextMenu->addAction(front);
  fContextMenu->addSeparator();
  fContextMenu->addAction(properties);
  cut->setToolTip("Cut the selected controls to the clipboard");
  copy->setToolTip("Copy the selected controls to the clipboard as form text");
  paste->setToolTip("Paste controls on the selected band");
  del->setToolTip("Delete the selected controls (a band with what stands on it)");
  front->setToolTip("Paint and print the selected controls over the others on their band");
  properties->setToolTip("Show the selection's properties in the inspector");
  act(edit, "Select &All", QKeySequence::SelectAll, [this] { fDoc->SelectAll(); });
  edit->addSeparator();
  QMenu* align = edit->addMenu("A&lign");
  const std::pair<const char*, TBVDesignDocument::TAlignEdge> edges[] = {
      {"&Lefts", TBVDesignDocument::alLefts},
      {"&Rights", TBVDesignDocument::alRights},
      {"&Tops", TBVDesignDocument::alTops},
      {"&Bottoms", TBVDesignDocument::alBottoms},
      {"&Horizontal Centers", TBVDesignDocument::alHorizontalCenters},
      {"&Vertical Centers", TBVDesignDocument::alVerticalCenters}};
  // Each alignment entry carries its own edge in the lambda's capture.
  for (const auto& [label, edge] : edges)
    act(align, label, {}, [this, e = edge] { fDoc->AlignSelection(e); });
  QMenu* size = edit->addMenu("Same &Size");
  act(size, "&Width", {}, [this] { fDoc->SameSizeSelection(true, false); });
  act(size, "&Height", {}, [this] { fDoc->SameSizeSelection(false, true); });
  act(size, "&Both", {}, [this] { fDoc->SameSizeSelection(true, true); });

  QMenu* report = menuBar()->addMenu("&Report");
  QMenu* bands = report->addMenu("Add &Band");
  // One entry for each band type from rbTitle through rbChild, except rbChild itself.
  for (int t = rbTitle; t <= rbChild; ++t) {
    const auto type = static_cast<TBVBandType>(t);
    if (type == rbChild) continue;  // a child band comes from its parent's HasChild
    act(bands, QString::fromStdString(BandTypeCaption(type)), {}, guarded("Add band", [this, type] { fDoc->AddBand(type); }));
  }
  bands->addSeparator();
  act(bands, "Group with Footer", {}, guarded("Add group", [this] { fDoc->AddGroup(true); }));
  act(bands, "Sub Detail with Header", {}, guarded("Add sub-detail", [this] { fDoc->AddSubDetail(true); }));
  act(bands, "Child of Selected Band", {}, guarded("Add child band", [this] {
    const auto& sel = fDoc->Selection();
    auto* band = dynamic_cast<TBVCustomBand*>(BandOf(sel.empty() ? nullptr : sel[0]));
    if (!band) throw EBVTemplateError("Select a band first");
    fDoc->SetProperty(*band, "HasChild", "True");
  }));
  QMenu* controls = report->addMenu("Add &Control");
  QToolBar* palette = addToolBar("Palette");
  palette->setObjectName("palette");
  for (const std::string& cls : TBVDesignDocument::ControlClasses()) {
    // A leading TBV is dropped from the label: TBVLabel shows as Label.
    const QString label = QString::fromStdString(cls.rfind("TBV", 0) == 0 ? cls.substr(3) : cls);
    // The same guarded handler serves both the menu entry and the palette button.
    auto add = guarded("Add control", [this, cls] { AddControlOfClass(cls); });
    act(controls, label, {}, add);
    auto* entry = new QAction(label, palette);
    entry->setToolTip(QString("Add a %1: click to place it on the selected band, or drag it onto a band").arg(label));
    connect(entry, &QAction::triggered, this, add);
    palette->addWidget(new TPaletteButton(QString::fromStdString(cls), entry, palette));
  }
  report->addSeparator();
  QAction* previewAct = act(report, "&Preview", QKeySequence(Qt::Key_F9), [this] { Preview(); });
  act(report, "Open &Data", {}, [this] { RefreshData(); });

  QMenu* view = menuBar()->addMenu("&View");
  // Zoom moves in steps of 25.
  act(view, "Zoom &In", QKeySequence::ZoomIn, [this] { fSurface->SetZoom(fSurface->Zoom() + 25); UpdateTitleAndActions(); });
  act(view, "Zoom &Out", QKeySequence::ZoomOut, [this] { fSurface->SetZoom(fSurface->Zoom() - 25); UpdateTitleAndActions(); });
  act(view, "&Actual Size", QKeySequence(Qt::CTRL | Qt::Key_0), [this] { fSurface->SetZoom(100); UpdateTitleAndActions(); });
  fShowPage = view->addAction("Show &Page 1 Behind the Design");
  fShowPage->setCheckable(true);
  fShowPage->setChecked(true);
  // Turning the option off clears the page image at once. Turning it on shows a page again only
  // after the next preview.
  connect(fShowPage, &QAction::toggled, this, [this](bool on) {
    if (!on && fDoc->Report()) fDoc->Report()->SetDesignPageImage(nullptr);
  });
  fSnap = view->addAction("&Snap to Grid");
  fSnap->setCheckable(true);
  // The report keeps it: a template saved with it on opens with it on.
  connect(fSnap, &QAction::toggled, this, guarded("Snap to grid", [this] {
    // The report's setting is written only when it differs, so syncing from the report does not
    // write it again.
    TCustomBrevia* r = fDoc->Report();
    const bool on = fSnap->isChecked();
    fSurface->SetSnapToGrid(on);
    if (r && r->SnapToGrid() != on) fDoc->SetProperty(*r, "SnapToGrid", on ? "True" : "False");
  }));
  act(view, "Zoom to &Fit", {}, [this] {
    TCustomBrevia* r = fDoc->Report();
    if (!r) return;
    // The page's size at 100 %, against the room the view has.
    const double width = r->Width() * 100.0 / r->Zoom(), height = r->Height() * 100.0 / r->Zoom();
    // For example, a page 800 pixels wide at zoom 200 is 400 pixels at 100. A 600-pixel-wide view
    // then gives 150, unless the height ratio is smaller.
    const QSize room = fScroll->viewport()->size();
    fSurface->SetZoom(static_cast<int>(std::min(room.width() / width, room.height() / height) * 100));
    UpdateTitleAndActions();
  });

  QToolBar* main = addToolBar("File");
  main->setObjectName("file");
  main->addAction(newAct);
  main->addAction(openAct);
  main->addAction(fSave);
  main->addSeparator();
  main->addAction(fUndo);
  main->addAction(fRedo);
  main->addSeparator();
  main->addAction(previewAct);
  newAct->setToolTip("Start a new blank report");
  openAct->setToolTip("Open a report template (.dfm)");
  fSave->setToolTip("Save the template");
  fUndo->setToolTip("Undo the last change");
  fRedo->setToolTip("Redo the change undone");
  previewAct->setToolTip("Run the report over its data in a preview window (F9)");
}

void TBVDesignerWindow::AddControlOfClass(const std::string& className) {
  const auto& sel = fDoc->Selection();
  auto* band = dynamic_cast<TBVCustomBand*>(BandOf(sel.empty() ? nullptr : sel[0]));
  // Without a band in the selection, the detail band is used, else the first band listed.
  if (!band && fDoc->Report())
    band = fDoc->Report()->FindBand(rbDetail) ? fDoc->Report()->FindBand(rbDetail)
           : fDoc->Report()->BandList().empty() ? nullptr : fDoc->Report()->BandList().front();
  if (!band) throw EBVTemplateError("Add a band first: controls stand on bands");
  // Not on a control already there, where it would hide or be hidden.
  fDoc->AddControlInFreeSpot(className, *band, fSurface->GridSize());
}

bool TBVDesignerWindow::OpenFile(const std::string& path) {
  try {
    // The current document is replaced only after the new one has opened. A failure leaves the
    // current document open.
    SetDocument(TBVDesignDocument::Open(path));
  } catch (const std::exception& e) {
    ShowError("Open", e);
    return false;
  }
  // Only a file that opened joins the recent list.
  AddRecent(path);
  return true;
}

bool TBVDesignerWindow::Save() {
  if (fDoc->FileName().empty()) {
    const QString path = QFileDialog::getSaveFileName(this, "Save template", {}, "Templates (*.dfm)");
    // An unnamed document asks for a name. Cancelling the dialog returns false, so nothing is
    // saved.
    return !path.isEmpty() && SaveAs(path.toStdString());
  }
  try {
    fDoc->Save();
  } catch (const std::exception& e) {
    ShowError("Save", e);
    return false;
  }
  AddRecent(fDoc->FileName());
  return true;
}

bool TBVDesignerWindow::SaveAs(const std::string& chosen) {
  // A name typed without its suffix gets it, or Open's filter would hide the file.
  const std::string path = std::filesystem::path(chosen).extension().empty() ? chosen + ".dfm" : chosen;
  // For example, "invoice" is saved as "invoice.dfm", while "invoice.txt" keeps its own suffix.
  try {
    fDoc->SaveAs(path);
  } catch (const std::exception& e) {
    ShowError("Save", e);
    return false;
  }
  // Paths are then resolved from the new location.
  UseTemplatePaths(path);
  AddRecent(path);
  return true;
}

bool TBVDesignerWindow::MaybeSave() {
  if (!fDoc->Modified()) return true;
  const auto answer = QMessageBox::question(this, "Brevia Designer", "Save the changes to the template?",
                                            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
  if (answer == QMessageBox::Cancel) return false;
  // Discard continues without saving. Save continues only if the save succeeds, so a failed save
  // keeps the window and the changes.
  return answer == QMessageBox::Discard || Save();
}

void TBVDesignerWindow::closeEvent(QCloseEvent* e) {
  if (MaybeSave())
    e->accept();
  else
    e->ignore();
}

void TBVDesignerWindow::AddRecent(const std::string& path) {
  QSettings settings("Brevia", "Designer");
  QStringList files = settings.value("recentFiles").toStringList();
  // Paths are stored absolute, so the same file reached by two relative paths counts once.
  const QString full = QString::fromStdString(std::filesystem::absolute(path).string());
  // An existing entry moves to the front instead of appearing twice.
  files.removeAll(full);
  files.prepend(full);
  while (files.size() > kMaxRecent) files.removeLast();
  settings.setValue("recentFiles", files);
  FillRecentMenu();
}

void TBVDesignerWindow::FillRecentMenu() {
  // The menu does not exist until BuildActions creates it.
  if (!fRecent) return;
  fRecent->clear();
  const QStringList files = QSettings("Brevia", "Designer").value("recentFiles").toStringList();
  for (const QString& f : files)
    connect(fRecent->addAction(f), &QAction::triggered, this, [this, f] {
      if (MaybeSave()) OpenFile(f.toStdString());
    });
  // An empty list leaves the menu disabled.
  fRecent->setEnabled(!files.isEmpty());
}

void TBVDesignerWindow::Preview() {
  TCustomBrevia* report = fDoc->Report();
  if (!report) return;
  // The datasets this preview opened, and only those, are closed after it.
  std::vector<TDataSet*> opened;
  try {
    for (TComponent* c : fDoc->Root().ComponentList())
      if (auto* ds = dynamic_cast<TDataSet*>(c); ds && !ds->Active()) {
        ds->Open();
        opened.push_back(ds);
      }
    // Page 1 of the run behind the design, until something moves: taken as
    // the run ends, since the pages go with the preview's window.
    std::unique_ptr<TMetafile> page1;
    TBVAfterPreviewEvent own = report->AfterPreview;
    // The page is taken before the run ends, and then the report's own handler runs.
    report->AfterPreview = [&](TObject* sender) {
      if (TBVPrinter* p = report->BVPrinter(); p && p->PageTotal() > 0) page1 = p->GetPage(1);
      if (own) own(sender);
    };
    // The report's own handler is restored however Preview ends, including by an exception.
    TScopeExit restore([&] { report->AfterPreview = own; });
    report->Preview();
    // The page goes behind the design only when the option is on and a page was taken.
    if (fShowPage && fShowPage->isChecked() && page1) {
      report->SetDesignPageImage(std::move(page1));
      fSurface->update();
    }
  } catch (const std::exception& e) {
    ShowError("Preview", e);
  }
  for (TDataSet* ds : opened) {
    // Errors while closing are swallowed, so every opened dataset gets its close attempt.
    try {
      ds->Close();
    } catch (const std::exception&) {
    }
  }
}

int RunDesigner(const std::string& path) {
  std::unique_ptr<TBVDesignDocument> doc;
  try {
    // An empty path starts a new document. An open failure is reported on stderr, and the function
    // returns 1 before any window appears.
    doc = path.empty() ? TBVDesignDocument::New() : TBVDesignDocument::Open(path);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brevia-designer: %s\n", e.what());
    return 1;
  }
  TBVDesignerWindow window(std::move(doc));
  window.show();
  return QApplication::exec();
}
