// A template compiled into the program as a Qt resource, so nothing but the
// program is installed; the pages go to PNG files.
//
//   embed_template OUT.png     (one file a page: OUT-1.png, OUT-2.png ...)
#include <QGuiApplication>

#include <cstdio>
#include <exception>

#include <brevia/api/template.h>
#include <brevia/app/application.h>
#include <brevia/data/memtable.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: embed_template OUT.png\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  Application->Initialize();
  try {
    TBVTemplate addresses = TBVTemplate::FromResource(":/reports/addresses.dfm");
    auto* people = dynamic_cast<TMemoryTable*>(addresses.Form().FindComponent("People"));
    if (!people) throw std::runtime_error("the template has no memory table named People");
    people->AddField("NAME", ftString, 40);
    people->AddField("CITY", ftString, 40);
    people->AppendRow({"Anna Jansen", "Utrecht"});
    people->AppendRow({"Bert Visser", "Groningen"});
    people->AppendRow({"Chiara Rossi", "Bologna"});

    TBVRunOptions options;
    options.Dpi = 150;
    TBVRendered done = addresses.Render(argv[1], options);
    for (const std::string& file : done.Files) std::printf("wrote %s\n", file.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "embed_template: %s\n", e.what());
    return 1;
  }
}
