// A Qt window with a table the user edits and a "Print report" button that
// previews a report over the table's own model: what is on screen is what
// prints, with no copy of the rows.
//
//   qt_app                  the window
//   qt_app --check OUT.pdf  opens the preview once, closes it when the report
//                           is done, writes the same report to OUT.pdf, exits
#include <QApplication>
#include <QHeaderView>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include <brevia/api/template.h>
#include <brevia/app/application.h>
#include <brevia/core/brevia.h>
#include <brevia/output/printer.h>
#include <brevia/data/itemmodeldataset.h>
#include <brevia/preview/preview.h>
#include <brevia/preview/standardpreview.h>

namespace {

// The report: a title, one line per row of the model, a total.
const char* kTemplate = R"(object StockForm: TForm
  object Stock: TItemModelDataSet
  end
  object StockReport: TBrevia
    DataSet = Stock
    Font.Height = -16
    Font.Name = 'Liberation Sans'
    Units = MM
    object TitleBand: TBVBand
      Size.Values = (100.000000 1900.000000)
      BandType = rbTitle
      object TitleLabel: TBVLabel
        Font.Height = -24
        Font.Style = [fsBold]
        Size.Values = (80.000000 0.000000 10.000000 800.000000)
        Caption = 'Stock'
      end
    end
    object DetailBand: TBVBand
      Size.Values = (60.000000 1900.000000)
      BandType = rbDetail
      object ItemText: TBVDBText
        Size.Values = (50.000000 0.000000 5.000000 900.000000)
        DataSet = Stock
        DataField = 'Item'
      end
      object QtyText: TBVDBText
        Size.Values = (50.000000 1000.000000 5.000000 300.000000)
        DataSet = Stock
        DataField = 'Qty'
      end
      object PriceText: TBVDBText
        Size.Values = (50.000000 1400.000000 5.000000 300.000000)
        DataSet = Stock
        DataField = 'Price'
        Mask = '0.00'
      end
    end
    object SummaryBand: TBVBand
      Size.Values = (70.000000 1900.000000)
      BandType = rbSummary
      object Total: TBVExpr
        Font.Style = [fsBold]
        Size.Values = (50.000000 1000.000000 10.000000 300.000000)
        Expression = 'SUM(Qty)'
      end
    end
  end
end
)";

// The template over `model`; the dataset reads the model, it does not own it.
TBVTemplate StockReport(const QAbstractItemModel* model) {
  TBVTemplate t = TBVTemplate::FromText(kTemplate, "stock.dfm");
  auto* stock = dynamic_cast<TItemModelDataSet*>(t.Form().FindComponent("Stock"));
  stock->SetModel(model);
  stock->SetRole(Qt::EditRole);  // numbers as numbers, not as displayed text
  return t;
}

QStandardItemModel* StockModel(QObject* parent) {
  auto* model = new QStandardItemModel(0, 3, parent);
  model->setHorizontalHeaderLabels({"Item", "Qty", "Price"});
  const struct { const char* item; int qty; double price; } rows[] = {
      {"Printer paper", 40, 4.5}, {"Toner cartridge", 6, 62.0}, {"Ring binder", 120, 2.25}};
  for (const auto& r : rows) {
    auto* qty = new QStandardItem;
    qty->setData(r.qty, Qt::EditRole);
    auto* price = new QStandardItem;
    price->setData(r.price, Qt::EditRole);
    model->appendRow({new QStandardItem(r.item), qty, price});
  }
  return model;
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && !std::strcmp(argv[1], "--check");
  if (check) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  Application->Initialize();
  RegisterBreviaPreview();

  QMainWindow window;
  window.setWindowTitle("Stock");
  auto* central = new QWidget(&window);
  auto* layout = new QVBoxLayout(central);
  auto* view = new QTableView(central);
  view->setModel(StockModel(view));
  view->horizontalHeader()->setStretchLastSection(true);
  auto* print = new QPushButton("Print report", central);
  layout->addWidget(view);
  layout->addWidget(print);
  window.setCentralWidget(central);
  window.resize(480, 320);

  QObject::connect(print, &QPushButton::clicked, &window, [&] {
    try {
      StockReport(view->model()).Preview();  // returns when the preview window is closed
    } catch (const std::exception& e) {
      QMessageBox::critical(&window, "Stock", QString::fromUtf8(e.what()));
    }
  });
  window.show();
  if (!check) return app.exec();

  // The check: press the button, close the preview once the report is done.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* preview = dynamic_cast<TBVStandardPreview*>(w);
          preview && preview->isVisible() && preview->ReportPrinter() &&
          preview->ReportPrinter()->Status() == bvpReady)
          preview->close();
  });
  closer.start(100);
  print->click();
  closer.stop();
  try {
    TBVRendered done = StockReport(view->model()).Render(argv[2]);
    std::printf("%s: %d page(s)\n", argv[2], done.Pages);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qt_app: %s\n", e.what());
    return 1;
  }
  return 0;
}
