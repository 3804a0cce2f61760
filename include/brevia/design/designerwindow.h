#pragma once
// The report designer's main window: the design surface in the middle, the
// component tree, property inspector and data panel beside it, menus, tool
// bars with the control palette, and the pointer's position in the report's
// units in the status bar.
#include <QMainWindow>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QScrollArea;
class QTreeWidget;
class QTreeWidgetItem;
class TBVDesignDocument;
class TBVDesignSurface;
class TBVInspector;
class TComponent;

class TBVDesignerWindow : public QMainWindow {
 public:
  // A new blank template, or `doc` when given.
  explicit TBVDesignerWindow(std::unique_ptr<TBVDesignDocument> doc = nullptr, QWidget* parent = nullptr);
  ~TBVDesignerWindow() override;

  // Opens a template; a broken one is reported (file and line) and the
  // current document stays. False when it did not open.
  bool OpenFile(const std::string& path);
  bool Save();
  bool SaveAs(const std::string& path);

  TBVDesignDocument& Document() const { return *fDoc; }
  TBVDesignSurface& Surface() const { return *fSurface; }
  TBVInspector& Inspector() const { return *fInspector; }
  QTreeWidget& ComponentTree() const { return *fTree; }
  QTreeWidget& DataPanel() const { return *fData; }
  QLineEdit& PropertySearch() const { return *fPropertySearch; }
  QString PointerText() const;
  // What a right-click on the surface or the tree opens.
  QMenu& ContextMenu() const { return *fContextMenu; }
  // Runs the report into the preview window (F9).
  void Preview();
  // Opens the form's datasets to list their fields (and closes them); a
  // dataset that cannot open shows its error in the panel.
  void RefreshData();

  // Message boxes, unless a test answers them.
  std::function<void(const QString& title, const QString& text)> OnMessage;
  // Yes-or-no questions, such as a caption label for a dropped field.
  std::function<bool(const QString& title, const QString& text)> OnQuestion;

 protected:
  void closeEvent(QCloseEvent*) override;

 private:
  void SetDocument(std::unique_ptr<TBVDesignDocument> doc);
  void BuildActions();
  void DocumentChanged(bool reloaded);
  void RebuildTree();
  void RefreshInspector();
  void ShowInInspector(TComponent* component);
  void UpdateTitleAndActions();
  bool MaybeSave();
  void AddRecent(const std::string& path);
  void FillRecentMenu();
  void AddControlOfClass(const std::string& className);
  void ShowError(const QString& title, const std::exception& e);

  std::unique_ptr<TBVDesignDocument> fDoc;
  TBVDesignSurface* fSurface = nullptr;
  TBVInspector* fInspector = nullptr;
  QTreeWidget* fTree = nullptr;
  QTreeWidget* fData = nullptr;
  QScrollArea* fScroll = nullptr;
  QLabel* fPointer = nullptr;
  QLabel* fZoomLabel = nullptr;
  QLineEdit* fPropertySearch = nullptr;
  QMenu* fRecent = nullptr;
  QMenu* fContextMenu = nullptr;
  QAction *fUndo = nullptr, *fRedo = nullptr, *fSave = nullptr, *fShowPage = nullptr, *fSnap = nullptr;
  bool fRefreshQueued = false, fDataRefreshQueued = false;
  // The datasets' settings the data panel was filled from.
  std::string fDataKey;
  // What the inspector follows, by name: pointers do not survive undo.
  std::vector<std::string> fShownSelection;
  // The components the tree lists, so that it is rebuilt only when they change.
  std::vector<std::string> fTreeShape;
};

// The designer as a program: `brevia-designer [TEMPLATE.dfm]` and
// `brevia design TEMPLATE.dfm`. Needs the QApplication to exist.
int RunDesigner(const std::string& path);
