#include "app/Unit1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPushButton>
#include <QWidget>

#include "app/Unit2.h"
#include <brevia/preview/appicon.h>
#include <brevia/core/brevia.h>
#include <brevia/output/printer.h>
#include <brevia/preview/standardpreview.h>
#include <brevia/app/application.h>
#include <brevia/data/query.h>

TForm1* Form1 = nullptr;

namespace {

// Closing the main window ends the program.
class TMainWindow : public QWidget {
 protected:
  void closeEvent(QCloseEvent* event) override {
    event->accept();
    Application->Terminate();
  }
};

}  // namespace

TForm1::TForm1(TComponent* owner) : TForm(owner) {
  SetName("Form1");
  SetCaption("Form1");
  // The outer size 451 x 341 less a sizeable frame (4 px a side, a 19 px caption).
  SetBounds(447, 130, 451, 341);
  SetClientWidth(443);
  SetClientHeight(314);
  Font()->SetName("MS Sans Serif");
  Font()->SetHeight(-11);

  fWindow = new TMainWindow;
  fWindow->setObjectName("Form1");
  fWindow->setWindowTitle("Form1");
  fWindow->setWindowIcon(BreviaIcon());
  fWindow->move(447, 130);
  fWindow->resize(ClientWidth(), ClientHeight());
  QFont font("Liberation Sans");
  font.setPixelSize(11);
  fWindow->setFont(font);

  fButton1 = new QPushButton(QString::fromUtf8("預覽報表"), fWindow);
  fButton1->setObjectName("Button1");
  fButton1->setGeometry(176, 152, 75, 25);
  QObject::connect(fButton1, &QPushButton::clicked, fButton1, [this] {
    try {
      Button1Click(this);
    } catch (...) {
      Application->HandleException(this);
    }
  });
}

TForm1::~TForm1() { delete fWindow; }

void TForm1::SetVisible(bool v) {
  TForm::SetVisible(v);
  fWindow->setVisible(v);
}

void TForm1::Button1Click(TObject*) {
  // A second click while the preview is open brings it to the front; a run
  // still going keeps its query open.
  TCustomBrevia* report = Form2->Brevia1;
  if (TBVPrinter* p = report->BVPrinter(); p && p->ShowingPreview()) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* preview = dynamic_cast<TBVStandardPreview*>(w); preview && preview->ReportPrinter() == p) {
        if (preview->isMinimized()) preview->showNormal();
        preview->raise();
        preview->activateWindow();
      }
    if (!report->Idle()) return;
  }
  report->Preview();
  Form2->Query1->Close();
}
