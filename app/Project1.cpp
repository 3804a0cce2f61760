// brevia-demo: the main window with its one button and the hidden report form.
#include <QApplication>

#include "app/Program.h"
#include "app/Unit1.h"
#include "app/Unit2.h"
#include <brevia/app/application.h>
#include <brevia/app/display.h>
#include <brevia/preview/appicon.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  // Qt would abort the process without a window system to reach.
  if (std::string why = NoDisplay(); !why.empty()) {
    std::fprintf(stderr, "brevia-demo: %s\n", why.c_str());
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setWindowIcon(BreviaIcon());  // its dialogs too
  Application->Initialize();
  try {
    InitializeProgram();
    Application->CreateForm(Form1);
    Application->CreateForm(Form2);
  } catch (...) {
    // A damaged template must say so, not take the program down silently.
    Application->HandleException(Application);
    return 1;
  }
  Application->Run();
  // Preview windows still open go first: they talk to the report on closing.
  QApplication::closeAllWindows();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  Application->DestroyComponents();
  return 0;
}
