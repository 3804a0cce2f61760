#include "app/Program.h"

#include <QApplication>
#include <QMessageBox>

#include <brevia/controls/controls.h>
#include <brevia/preview/preview.h>
#include <brevia/app/application.h>
#include <brevia/app/datadir.h>
#include <brevia/data/query.h>

void InitializeProgram() {
  // Message boxes and windows name the program.
  Application->SetTitle("Brevia demo");
  RegisterBreviaClasses();
  RegisterBreviaPreview();
  // The bundled sample table answers "c:\t" unless BREVIA_DRIVE_C says otherwise.
  if (std::string data = BundledDataDir(); !data.empty()) SetDefaultDriveRoot('C', data + "/data/c");
  Application->OnException = [](TObject*, const std::exception& e) {
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(Application->Title()), QString::fromUtf8(e.what()),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.setObjectName("ExceptionBox");
    box.exec();
  };
}
