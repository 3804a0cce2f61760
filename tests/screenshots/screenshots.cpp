// Pictures of the program for a person to look at: the main window, and the
// preview window on page 1 with its thumbnails once the report has rendered,
// then without its side panel at 200 %; the designer on the program's
// template with one label selected and the inspector showing it, and its
// expression builder and function editor.
// Runs the real program's forms; grabs with Qt, so any display works
// (xvfb-run for a real X server, or the offscreen platform).
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cstdio>

#include "app/Program.h"
#include "app/Unit1.h"
#include "app/Unit2.h"
#include <brevia/preview/standardpreview.h>
#include <brevia/app/application.h>
#include <brevia/app/datadir.h>
#include <brevia/component/control.h>
#include <brevia/design/designerwindow.h>
#include <brevia/design/document.h>
#include <brevia/design/editors.h>

namespace {

bool Save(QWidget* w, const QString& path) {
  const bool ok = w->grab().save(path, "PNG");
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.toLocal8Bit().constData());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
  QDir().mkpath(out);
  Application->Initialize();
  InitializeProgram();
  Application->CreateForm(Form1);
  Application->CreateForm(Form2);
  Form1->SetVisible(true);
  bool ok = true;
  for (int i = 0; i < 20; ++i) Application->ProcessMessages();
  ok &= Save(Form1->Window(), out + "/main-window.png");

  bool previewSeen = false;
  auto* timer = new QTimer;
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, timer, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* p = dynamic_cast<TBVStandardPreview*>(w);
      if (!p || !p->isVisible() || !p->ReportPrinter() || p->ReportPrinter()->Status() != bvpReady) continue;
      timer->stop();
      // A fixed size, so the pictures compare from run to run.
      p->showNormal();
      p->resize(1024, 768);
      for (int i = 0; i < 20; ++i) Application->ProcessMessages();
      ok &= Save(p, out + "/preview-page1.png");
      // Without the side panel, and at 200 %.
      p->SidePanelClick();
      p->ZoomTo100Click();
      p->ZoomInClick();
      p->ZoomInClick();
      p->ZoomInClick();
      for (int i = 0; i < 20; ++i) Application->ProcessMessages();
      ok &= Save(p, out + "/preview-no-side-panel-200.png");
      previewSeen = true;
      p->close();
      return;
    }
  });
  timer->start();
  QMetaObject::invokeMethod(Form1->Button1(), "click", Qt::QueuedConnection);
  QTimer::singleShot(60000, [] { Application->Terminate(); });  // never hang a CI run
  while (!previewSeen && !Application->Terminated()) Application->HandleMessage();
  delete timer;
  QApplication::closeAllWindows();

  {
    TBVDesignerWindow designer(TBVDesignDocument::Open(BundledDataDir() + "/Unit2.dfm"));
    designer.resize(1280, 860);
    designer.show();
    TBVDesignDocument& doc = designer.Document();
    if (auto* label = dynamic_cast<TControl*>(doc.Root().FindComponent("BVLabel1"))) doc.Select(label);
    for (int i = 0; i < 20; ++i) Application->ProcessMessages();
    ok &= Save(&designer, out + "/designer-unit2.png");
    // Its editors: an expression evaluated over the first row, and the report's functions.
    TBVExpressionBuilder builder(doc, "'Code: ' + Query1.BOD", &designer);
    builder.show();
    builder.Evaluate();
    for (int i = 0; i < 20; ++i) Application->ProcessMessages();
    ok &= Save(&builder, out + "/designer-expression.png");
    builder.close();
    if (TComponent* report = doc.Root().FindComponent("Brevia1")) {
      TBVFunctionEditor functions(doc, *report, "Functions", &designer);
      functions.show();
      for (int i = 0; i < 20; ++i) Application->ProcessMessages();
      ok &= Save(&functions, out + "/designer-functions.png");
    }
  }
  Application->DestroyComponents();
  if (!previewSeen) std::printf("FAILED: the preview window did not finish rendering\n");
  return ok && previewSeen ? 0 : 1;
}
