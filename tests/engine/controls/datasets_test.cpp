// Reports over the application's own data: one report run over an SQLite
// table, a memory table and a Qt item model holding the same rows prints the
// same pages; and a template holding a memory table the program fills.

#include <gtest/gtest.h>

#include <QDate>
#include <QStandardItemModel>
#include <functional>
#include <optional>

#include <brevia/controls/controls.h>
#include <brevia/controls/datalabels.h>
#include <brevia/core/groups.h>
#include <brevia/output/printer.h>
#include <brevia/data/itemmodeldataset.h>
#include <brevia/data/memtable.h>
#include <brevia/data/query.h>
#include <brevia/streaming/formtext.h>
#include "tests/engine/core/core_test_util.h"
#include "tests/platform/data/data_test_util.h"

namespace {

// One order row; each std::optional member is a column that can be null, and every source below
// turns an empty optional into its own null: NULL in SQL, nullptr in the memory table, an invalid
// QVariant in the model.
struct TOrder {
  std::string Region, Customer;
  std::optional<int> Qty;
  double Price;
  std::optional<QDate> Shipped;
  bool Paid;
  std::optional<std::string> Notes;
};

// Three regions of eight orders, with a null in each kind of column somewhere.
std::vector<TOrder> Orders() {
  std::vector<TOrder> out;
  const char* regions[] = {"East", "North", "West"};
  // Rows come out in region order (i 0..7 East, 8..15 North, 16..23 West), which the REGION group
  // relies on. Qty is (i*7)%13+1, always 1..13; for i=3 it is 21%13+1 = 9. Row 0 gives the price
  // 1234.5 printed as "1,234.50", the date 1 Jan 2024, and Paid true (i%3==0), while row 1 gives
  // False.
  for (int i = 0; i < 24; ++i) {
    TOrder o{regions[i / 8], "Customer " + std::to_string(i), (i * 7) % 13 + 1, 1234.5 + i * 17.25,
             QDate(2024, 1, 1).addDays(i * 3), i % 3 == 0, "Note " + std::to_string(i) + "\r\nsecond line"};
    // Only row 5 has a null quantity and only row 6 a null date; notes are null on rows 0, 4, 8,
    // 12, 16 and 20, so the other rows print a two-line memo.
    if (i == 5) o.Qty.reset();
    if (i == 6) o.Shipped.reset();
    if (i % 4 == 0) o.Notes.reset();
    out.push_back(o);
  }
  return out;
}

// These two arrays run in parallel: index c names a column and gives its type, and index 6 (notes,
// ftMemo) is the one ModelOrders marks as a memo.
const char* const kColumns[] = {"region", "customer", "qty", "price", "shipped", "paid", "notes"};
const TFieldType kTypes[] = {ftString, ftString, ftInteger, ftFloat, ftDate, ftBoolean, ftMemo};

TDataSet* SqliteOrders(TComponent* owner, const TTempDir& dir) {
  std::string sql =
      "CREATE TABLE orders(region VARCHAR(10), customer VARCHAR(20), qty INTEGER, price REAL, shipped DATE, "
      "paid BOOLEAN, notes MEMO);";
  // The value is wrapped in single quotes as an SQL text literal.
  auto text = [](const std::string& s) { return "'" + s + "'"; };
  for (const TOrder& o : Orders()) {
    // A missing value becomes the literal NULL. Paid is stored as 1 or 0 and the date as ISO text.
    // std::to_string writes the price with six decimals, for example 1234.500000.
    sql += "INSERT INTO orders VALUES (" + text(o.Region) + ", " + text(o.Customer) + ", " +
           (o.Qty ? std::to_string(*o.Qty) : "NULL") + ", " + std::to_string(o.Price) + ", " +
           (o.Shipped ? text(o.Shipped->toString(Qt::ISODate).toStdString()) : "NULL") + ", " +
           (o.Paid ? "1" : "0") + ", " + (o.Notes ? text(*o.Notes) : "NULL") + ");";
  }
  // The whole script is written to orders.db before the query is pointed at it, so the table
  // exists when the report opens the dataset.
  MakeSqlite(dir / "orders.db", sql);
  // The query is created with `owner` as its owner, so the caller does not free the returned
  // pointer.
  auto* q = new TQuery(owner);
  q->SetDatabaseName(dir / "orders.db");
  q->SQL()->SetText("select * from orders");
  return q;
}

TDataSet* MemoryOrders(TComponent* owner) {
  auto* t = new TMemoryTable(owner);
  // Widths are 10 for region and 20 for customer (10 + 10*c for c < 2), matching VARCHAR(10) and
  // VARCHAR(20) in the SQLite table; the other columns get 0.
  for (size_t c = 0; c < std::size(kColumns); ++c) t->AddField(kColumns[c], kTypes[c], c < 2 ? 10 + 10 * c : 0);
  for (const TOrder& o : Orders()) {
    // A nullptr TMemoryValue is the memory table's null.
    TMemoryValue qty = o.Qty ? TMemoryValue(*o.Qty) : nullptr;
    // Dates as TDateTime numbers here, as ISO text in SQLite.
    TMemoryValue shipped =
        o.Shipped ? TMemoryValue(EncodeDate(o.Shipped->year(), o.Shipped->month(), o.Shipped->day())) : nullptr;
    TMemoryValue notes = o.Notes ? TMemoryValue(*o.Notes) : nullptr;
    // Values are appended in kColumns order, the order the fields were added.
    t->AppendRow({o.Region, o.Customer, qty, o.Price, shipped, o.Paid, notes});
  }
  return t;
}

TDataSet* ModelOrders(TComponent* owner, QStandardItemModel& model) {
  // The column count and header labels come from kColumns, so the model's columns carry the same
  // names as the other two sources.
  model.setColumnCount(static_cast<int>(std::size(kColumns)));
  QStringList headers;
  for (const char* c : kColumns) headers << c;
  model.setHorizontalHeaderLabels(headers);
  // Each cell holds its value under DisplayRole; an invalid QVariant() is the cell for a null.
  auto item = [](const QVariant& v) {
    auto* i = new QStandardItem;
    i->setData(v, Qt::DisplayRole);
    return i;
  };
  for (const TOrder& o : Orders()) {
    model.appendRow({item(QString::fromStdString(o.Region)), item(QString::fromStdString(o.Customer)),
                     item(o.Qty ? QVariant(*o.Qty) : QVariant()), item(o.Price),
                     item(o.Shipped ? QVariant(*o.Shipped) : QVariant()), item(o.Paid),
                     item(o.Notes ? QVariant(QString::fromStdString(*o.Notes)) : QVariant())});
  }
  // The dataset reads the caller's model through a pointer, so the model must outlive the report
  // run; the test declares it before calling RunOrdersReport.
  auto* ds = new TItemModelDataSet(owner);
  ds->SetModel(&model);
  ds->SetFieldType(6, ftMemo);  // a long text to the model, a memo to the report
  return ds;
}

// Every text drawn, page by page, with where and how it was drawn.
std::vector<std::vector<std::string>> PageTexts(TBVPrinter& p) {
  std::vector<std::vector<std::string>> pages;
  // Pages are numbered from 1 to PageTotal inclusive.
  for (int page = 1; page <= p.PageTotal(); ++page) {
    pages.emplace_back();
    // Each run is keyed by its text, reference point, alignment, font name and height. Comparing
    // these lists compares placement and font as well as wording. The " @" separator is what the
    // test later searches for to strip everything but the text.
    for (const TEmfTextRun& r : ExtractTextRuns(p.GetPage(page)->Bytes()))
      pages.back().push_back(r.Text + " @" + std::to_string(r.Reference.X) + "," + std::to_string(r.Reference.Y) +
                             " " + std::to_string(r.TextAlign) + " " + r.FontName + " " +
                             std::to_string(r.FontHeight));
  }
  return pages;
}

// A report grouped by region: the region in the group header, a detail band
// of one data text per kind of field, the group's quantity in its footer and
// the price total in the summary.
std::vector<std::vector<std::string>> RunOrdersReport(const std::function<TDataSet*(TComponent*)>& make) {
  TReportBuilder b;
  TBrevia& r = b.Report();
  r.Font()->SetName("Arial");
  r.Font()->SetHeight(-16);
  // The dataset is owned by the builder's form and bound to the report, so the report steps
  // through its rows.
  TDataSet* ds = make(&b.Form());
  ds->SetName("Orders");
  r.SetDataSet(ds);
  auto add = [&](auto* control, TBVCustomBand* band, int left, int width, int top = 2, int height = 20) {
    control->SetParent(band);
    control->SetBounds(left, top, width, height);
    return control;
  };
  // Every data text is 110 wide; the detail columns stand 120 apart at 0, 120, ..., 600.
  auto text = [&](TBVCustomBand* band, int left, const char* field, const char* mask = "", int top = 2,
                  int height = 20) {
    auto* t = add(new TBVDBText(&b.Form()), band, left, 110, top, height);
    t->SetDataSet(ds);
    t->SetDataField(field);
    t->SetMask(mask);
    return t;
  };

  auto* group = new TBVGroup(&b.Form());
  group->SetParent(&r);
  // The group header is 80 high in Native units. Its REGION expression starts a new group, with
  // header and footer, whenever the region changes, which gives three groups for the sorted rows.
  group->Size()->SetUnits(Native);
  group->Size()->SetHeight(80);
  group->SetExpression("REGION");
  text(group, 0, "region");
  TBVBand* detail = b.Band(rbDetail, 250);
  text(detail, 0, "customer");
  text(detail, 120, "qty");
  text(detail, 240, "price", "#,##0.00");
  text(detail, 360, "shipped");
  // The same date field appears twice: with no mask it prints as "1/1/2024", and with this mask as
  // "01 Jan 2024".
  text(detail, 480, "shipped", "dd mmm yyyy");
  text(detail, 600, "paid");
  // Notes sit under the row at top 30 and are 40 high, so the "\r\n" memo has room for its second
  // line.
  text(detail, 0, "notes", "", 30, 40);
  TBVBand* footer = b.Band(rbGroupFooter, 80);
  group->SetFooterBand(footer);
  auto* sum = add(new TBVExpr(&b.Form()), footer, 120, 110);
  sum->SetExpression("SUM(QTY)");
  // Resetting after each print makes every footer sum only its own region's quantities.
  sum->SetResetAfterPrint(true);
  // The summary band prints once at the end, holding the total of all prices.
  auto* total = add(new TBVExpr(&b.Form()), b.Band(rbSummary, 80), 240, 110);
  total->SetExpression("SUM(PRICE)");
  total->SetMask("#,##0.00");

  // The dataset is opened before Run so the report finds rows.
  ds->Open();
  auto p = b.Run();
  return PageTexts(*p);
}

TEST(ApplicationData, OneReportPrintsTheSamePagesOverSqliteAMemoryTableAndAQtModel) {
  TTempDir dir;
  QStandardItemModel model;
  // All three runs build the identical report; only the data source differs. `dir` and `model` are
  // captured by reference and outlive each run.
  const auto sqlite = RunOrdersReport([&](TComponent* owner) { return SqliteOrders(owner, dir); });
  const auto memory = RunOrdersReport(MemoryOrders);
  const auto qt = RunOrdersReport([&](TComponent* owner) { return ModelOrders(owner, model); });

  // Not trivially equal: several pages, each kind of field printed.
  ASSERT_GE(sqlite.size(), 2u);
  // Each run is cut back to its text and joined between '|' signs, so "|True|" matches a whole run
  // and not part of a longer one.
  std::string all = "|";
  for (const auto& page : sqlite)
    for (const std::string& run : page) all += run.substr(0, run.rfind(" @")) + "|";
  for (const char* expected : {"|East|", "|Customer 0|", "|1,234.50|", "|1/1/2024|", "|01 Jan 2024|", "|True|",
                               "|False|", "|second line|", "|West|"})
    EXPECT_NE(all.find(expected), std::string::npos) << expected;

  // Equality covers every page, text, position and font, not only the wording.
  EXPECT_EQ(memory, sqlite);
  EXPECT_EQ(qt, sqlite);
}

TEST(ApplicationData, ATemplateHoldsAMemoryTableTheProgramFills) {
  // Registration lets the class names in the form text (TMemoryTable, TBrevia, TBVBand, TBVDBText)
  // be created when reading.
  RegisterBreviaClasses();
  const char* form = R"(object Form1: TForm
  object Data1: TMemoryTable
  end
  object Brevia1: TBrevia
    DataSet = Data1
    object DetailBand1: TBVBand
      BandType = rbDetail
      object NameText: TBVDBText
        DataSet = Data1
        DataField = 'NAME'
      end
    end
  end
end
)";
  // `root` owns the whole component tree read from the text, the table and report included.
  std::unique_ptr<TComponent> root(ReadComponentText(form, "memory.dfm"));
  auto* data = dynamic_cast<TMemoryTable*>(root->FindComponent("Data1"));
  auto* report = dynamic_cast<TBrevia*>(root->FindComponent("Brevia1"));
  ASSERT_TRUE(data && report);
  EXPECT_EQ(report->DataSet(), data);

  // Fields and rows are added by the program after reading, then the table is opened before
  // rendering.
  data->AddField("NAME", ftString);
  for (const char* name : {"Anna", "Bert"}) data->AppendRow({name});
  data->Open();
  auto p = report->RenderToPageStore();
  std::vector<std::string> texts;
  // Both rows fit on page 1, so only that page is read.
  for (const TEmfTextRun& r : ExtractTextRuns(p->GetPage(1)->Bytes())) texts.push_back(r.Text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Anna", "Bert"}));
  // Written back as it was read: the class, none of the program's rows.
  const std::string written = WriteComponentText(*root);
  EXPECT_NE(written.find("object Data1: TMemoryTable"), std::string::npos) << written;
  EXPECT_EQ(written.find("Anna"), std::string::npos);
}

}  // namespace
