#include "app/Program.h"

#include <QApplication>
#include <QMessageBox>

#include "engine/controls/controls.h"
#include "engine/preview/preview.h"
#include "platform/app/application.h"
#include "platform/app/datadir.h"
#include "platform/data/query.h"

void InitializeProgram() {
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
