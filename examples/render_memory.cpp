// An invoice over the program's own rows: the template holds an empty memory
// table; the program defines its fields, appends the lines and writes a PDF.
//
//   render_memory invoice.dfm invoice.pdf
#include <QGuiApplication>

#include <cstdio>
#include <exception>

#include <brevia/api/template.h>
#include <brevia/app/application.h>
#include <brevia/data/memtable.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: render_memory TEMPLATE.dfm OUT.pdf\n");
    return 2;
  }
  // Fonts and pictures come from Qt; no window is shown.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  Application->Initialize();
  try {
    TBVTemplate invoice = TBVTemplate::FromFile(argv[1]);
    invoice.SetProperty("Customer.Caption", "Customer: Anna Jansen, Utrecht");

    auto* lines = dynamic_cast<TMemoryTable*>(invoice.Form().FindComponent("Lines"));
    if (!lines) throw std::runtime_error("the template has no memory table named Lines");
    lines->AddField("ITEM", ftString, 40);
    lines->AddField("QTY", ftInteger);
    lines->AddField("PRICE", ftFloat);
    lines->AppendRow({"Printer paper, 500 sheets", 3, 4.5});
    lines->AppendRow({"Toner cartridge", 1, 62.0});
    lines->AppendRow({"Ring binder", 12, 2.25});

    TBVRendered done = invoice.Render(argv[2]);
    std::printf("%s: %d page(s)\n", argv[2], done.Pages);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "render_memory: %s\n", e.what());
    return 1;
  }
}
