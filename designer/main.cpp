// brevia-designer [TEMPLATE.dfm]: the report designer.
#include <QApplication>

#include <cstdio>
#include <cstring>

#include <brevia/app/application.h>
#include <brevia/design/designerwindow.h>
#include <brevia/preview/appicon.h>

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    std::fprintf(stderr, "usage: brevia-designer [TEMPLATE.dfm]\n");
    return 2;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("Brevia Designer");
  QApplication::setWindowIcon(BreviaIcon());
  Application->Initialize();
  return RunDesigner(argc == 2 ? argv[1] : "");
}
