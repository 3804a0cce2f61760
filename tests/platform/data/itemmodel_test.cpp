// The dataset over a Qt item model: field names and types from the model,
// values read as a memory table holding the same data reads them, the role
// read, and a model that goes away first.

#include <gtest/gtest.h>

#include <QAbstractTableModel>
#include <QDate>
#include <QStandardItemModel>
#include <memory>

#include "data_test_util.h"
#include <brevia/data/itemmodeldataset.h>
#include <brevia/data/memtable.h>
#include <brevia/sysutils/formatsettings.h>

namespace {

// Builds one item; an invalid QVariant sets no display data, so that cell stays missing, and the
// reference table below holds nullptr at the same place.
QStandardItem* Item(const QVariant& v) {
  auto* item = new QStandardItem;
  if (v.isValid()) item->setData(v, Qt::DisplayRole);
  return item;
}

// The rows as columns of values, the first row of each naming it.
std::unique_ptr<QStandardItemModel> Model(const QStringList& headers, const std::vector<std::vector<QVariant>>& rows) {
  // Starts with no rows and one column per header. Each inner vector becomes one appended row,
  // with its values in header order.
  auto m = std::make_unique<QStandardItemModel>(0, static_cast<int>(headers.size()));
  m->setHorizontalHeaderLabels(headers);
  for (const auto& row : rows) {
    QList<QStandardItem*> items;
    for (const QVariant& v : row) items.push_back(Item(v));
    m->appendRow(items);
  }
  return m;
}

// A table whose display texts are not its values, as a formatted view has.
class TAmountModel : public QAbstractTableModel {
 public:
  // A valid parent gets 0 rows and 0 columns, which keeps the model flat: the top level has 2 rows
  // of 1 column and nothing nests below.
  int rowCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : 2; }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : 1; }
  // Row 0 holds 1234.5 and row 1 holds -2. EditRole gives the double, DisplayRole gives two
  // decimals plus " EUR" (1234.5 gives "1234.50 EUR"), and every other role gives an invalid
  // variant.
  QVariant data(const QModelIndex& index, int role) const override {
    const double v = index.row() == 0 ? 1234.5 : -2;
    if (role == Qt::EditRole) return v;
    if (role == Qt::DisplayRole) return QString::number(v, 'f', 2) + " EUR";
    return {};
  }
  // Only the horizontal header in the display role names the column "Amount"; vertical headers and
  // other roles stay empty.
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    return o == Qt::Horizontal && role == Qt::DisplayRole ? QVariant("Amount") : QVariant();
  }
};

// Each test runs under the C locale's format settings, so texts such as "1,234.50" and "$2.50" do
// not depend on the machine.
class ItemModelTest : public ::testing::Test {
 protected:
  TFormatSettingsGuard fLocale{TFormatSettings::CLocale()};
};

// The reference table holds by hand the same data in the field types the dataset is expected to
// infer, so each field can be checked reading for reading.
TEST_F(ItemModelTest, ColumnsAreFieldsTypedByTheirFirstValueAndReadAsAMemoryTable) {
  const QDate day(2024, 2, 29);
  const QTime time(13, 45, 30, 250);
  QByteArray bytes("\0\xff\x10", 3);
  // Twelve headers. "Late" is missing in row 1 yet is expected as ftInteger from its later 5 and
  // 6, so a column's type comes from its first present value. "Never" has no value at all and is
  // text. The blank header " " is expected as "Column12", the column's 1-based position.
  auto m = Model({"Name", "Count", "Big", "Price", "Born", "At", "Stamp", "Ok", "Bytes", "Late", "Never", " "},
                 {{"Anna", 3, qlonglong(9000000000), 1.5, day, time, QDateTime(day, time), true, bytes, {}, {}, "x"},
                  {"Bert", -7, qlonglong(-1), 2.0, day.addDays(1), QTime(0, 0), QDateTime(day, QTime(0, 0)), false,
                   QByteArray(), 5, {}, {}},
                  {{}, {}, {}, {}, {}, {}, {}, {}, {}, 6, {}, "y"}});
  // The model is set before Open, which reads the headers and types the fields.
  TItemModelDataSet ds(nullptr);
  ds.SetModel(m.get());
  ds.Open();

  // Fields are added in the same order as the model's columns, so the index i below pairs the
  // matching fields of the two datasets.
  TMemoryTable t(nullptr);
  const struct {
    const char* Name;
    TFieldType Type;
  } expected[] = {{"Name", ftString}, {"Count", ftInteger}, {"Big", ftLargeint}, {"Price", ftFloat},
                  {"Born", ftDate},   {"At", ftTime},       {"Stamp", ftDateTime}, {"Ok", ftBoolean},
                  {"Bytes", ftBlob},  {"Late", ftInteger},  {"Never", ftString},  {"Column12", ftString}};
  for (const auto& e : expected) t.AddField(e.Name, e.Type);
  // TDateTime keeps the date as the whole part and the time as the fraction. So d + tm matches
  // QDateTime(day, time), d + 1 matches day.addDays(1), and 0.0 matches QTime(0, 0).
  const TDateTime d = EncodeDate(2024, 2, 29), tm = EncodeTime(13, 45, 30, 250);
  t.AppendRow({"Anna", 3, int64_t{9000000000}, 1.5, d, tm, d + tm, true, TMemoryValue::Blob(bytes.toStdString()),
               nullptr, nullptr, "x"});
  // An empty QByteArray is an empty value, not a missing one, to Qt 6.
  t.AppendRow({"Bert", -7, -1, 2.0, d + 1, 0.0, d, false, TMemoryValue::Blob(""), 5, nullptr, nullptr});
  // Row 3 is null everywhere except "Late" (6) and the last column ("y").
  t.AppendRow({nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 6, nullptr, "y"});
  // The rows are appended before Open so the open table sees all three.
  t.Open();

  // Exactly one field per header: duplicated, blank or all-missing columns are all kept.
  ASSERT_EQ(ds.FieldCount(), static_cast<int>(std::size(expected)));
  // The count is there right after Open, before any Next, matching the model's three rows.
  EXPECT_EQ(ds.KnownRecordCount(), 3);
  // Both cursors move together. The Next after row 3 runs past the end, which the Eof check below
  // confirms.
  for (int row = 1; row <= 3; ++row, ds.Next(), t.Next()) {
    for (int i = 0; i < ds.FieldCount(); ++i) {
      SCOPED_TRACE(std::string(expected[i].Name) + " in row " + std::to_string(row));
      EXPECT_EQ(ds.Fields()[i]->FieldName(), expected[i].Name);
      EXPECT_EQ(ds.Fields()[i]->DataType(), expected[i].Type);
      // Every reading the helper takes must agree, so a type that differs in any conversion, such
      // as a blob's bytes or a date's number, shows up here.
      EXPECT_EQ(Readings(*ds.Fields()[i]), Readings(*t.Fields()[i]));
      EXPECT_EQ(ds.Fields()[i]->AsString(), t.Fields()[i]->AsString());
    }
  }
  EXPECT_TRUE(ds.Eof());
}

TEST_F(ItemModelTest, HeadersOfOneNameAreNamedApart) {
  // "Total" twice and "total" clash without regard to case. The later two get a suffix equal to
  // their 1-based position ("Total_2", "total_3"), while "Total_1" keeps its own name although it
  // looks like a suffix.
  auto m = Model({"Total", "Total", "total", "Total_1"}, {{1, 2, 3, 4}});
  TItemModelDataSet ds(nullptr);
  ds.SetModel(m.get());
  ds.Open();
  std::vector<std::string> names;
  for (int i = 0; i < ds.FieldCount(); ++i) names.push_back(ds.Fields()[i]->FieldName());
  EXPECT_EQ(names, (std::vector<std::string>{"Total", "Total_2", "total_3", "Total_1"}));
  // The renamed field reaches column 3's value.
  EXPECT_EQ(ds.FieldByName("total_3")->AsInteger(), 3);
}

TEST_F(ItemModelTest, DisplayRoleReadsTheTextsEditRoleTheValues) {
  TAmountModel m;
  TItemModelDataSet ds(nullptr);
  ds.SetModel(&m);
  ds.Open();
  // In the default display role the values are texts, so the column is typed as a string.
  EXPECT_EQ(ds.FieldByName("Amount")->DataType(), ftString);
  EXPECT_EQ(ds.FieldByName("Amount")->AsString(), "1234.50 EUR");
  // The role is changed while closed; the next Open reads EditRole values and types the column
  // from them.
  ds.Close();
  ds.SetRole(Qt::EditRole);
  ds.Open();
  TField* f = ds.FieldByName("Amount");
  // The doubles make it ftFloat, so a display format now applies: under the C locale "#,##0.00"
  // turns 1234.5 into "1,234.50".
  EXPECT_EQ(f->DataType(), ftFloat);
  f->SetDisplayFormat("#,##0.00");
  EXPECT_EQ(f->DisplayText(), "1,234.50");
  // Row 2's EditRole value is -2.
  ds.Next();
  EXPECT_EQ(f->AsFloat(), -2.0);
}

TEST_F(ItemModelTest, FieldTypesSetByTheApplication) {
  auto m = Model({"Day", "Qty", "Notes", "Price"},
                 {{"2024-02-29", "12", "a long text", "2.5"}, {"2024-03-01", " 7 ", QVariant(3), "3"}});
  TItemModelDataSet ds(nullptr);
  ds.SetModel(m.get());
  // Column indexes count from 0. Types set before Open override what the values would give, and
  // the texts are converted to them.
  ds.SetFieldType(0, ftDate);
  ds.SetFieldType(1, ftSmallint);
  ds.SetFieldType(2, ftMemo);
  ds.SetFieldType(3, ftCurrency);
  ds.Open();
  EXPECT_EQ(ds.FieldByName("Day")->AsDateTime(), EncodeDate(2024, 2, 29));
  EXPECT_EQ(ds.FieldByName("Qty")->ClassName(), "TSmallintField");
  EXPECT_EQ(ds.FieldByName("Qty")->AsInteger(), 12);
  EXPECT_EQ(ds.FieldByName("Notes")->ClassName(), "TMemoField");
  // The text "2.5" read as a currency shows as "$2.50" in the C locale.
  EXPECT_EQ(ds.FieldByName("Price")->DisplayText(), "$2.50");
  ds.Next();
  // The blanks around " 7 " are ignored when the text is read as a small integer.
  EXPECT_EQ(ds.FieldByName("Qty")->AsInteger(), 7);
  EXPECT_EQ(ds.FieldByName("Notes")->AsString(), "3");  // a text column takes Qt's text of any value
  // Closed before the types change again.
  ds.Close();

  // ftUnknown removes the override, so the date texts are typed as strings again.
  ds.SetFieldType(0, ftUnknown);  // back to what the values say
  ds.Open();
  EXPECT_EQ(ds.FieldByName("Day")->DataType(), ftString);
  // ftCursor is refused at once, even with the dataset closed.
  EXPECT_THROW(ds.SetFieldType(1, ftCursor), EDatabaseError);
}

TEST_F(ItemModelTest, AValueThatDoesNotSuitItsColumnIsNamed) {
  // Row 1's 3 types the column as an integer, so row 2's "three" cannot be converted.
  auto m = Model({"Qty"}, {{3}, {"three"}});
  TItemModelDataSet ds(nullptr);
  ds.SetName("Lines");
  ds.SetModel(m.get());
  // Open succeeds because row 2 is only converted when Next reaches it.
  ds.Open();
  EXPECT_EQ(ds.FieldByName("Qty")->AsInteger(), 3);
  try {
    ds.Next();
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    // The message gives the dataset's name, the 1-based row and the field name.
    EXPECT_STREQ(e.what(), "Item model dataset 'Lines', row 2, field 'Qty': expects a whole number, got the text 'three'");
  }
  // The failed Next closes the dataset.
  EXPECT_FALSE(ds.Active());  // closed, and opens again once the model is mended
  // item(1, 0) is row 2, column 1; an integer there makes both rows convert.
  m->item(1, 0)->setData(4, Qt::DisplayRole);
  ds.Open();
  EXPECT_EQ(ds.RecordCount(), 2);
}

TEST_F(ItemModelTest, AModelDestroyedFirstLeavesNoDanglingPointer) {
  TItemModelDataSet ds(nullptr);
  ds.SetName("View");
  try {
    // Opening with no model set throws at once.
    ds.Open();
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Item model dataset 'View' has no model (SetModel)");
  }

  auto m = Model({"n"}, {{1}, {2}, {3}});
  ds.SetModel(m.get());
  ds.Open();
  EXPECT_EQ(ds.FieldByName("n")->AsInteger(), 1);
  // Once the model is destroyed, the dataset's Model() reports nullptr instead of keeping the old
  // address.
  m.reset();
  EXPECT_EQ(ds.Model(), nullptr);
  // The rows read already stay; the next one cannot be had.
  EXPECT_EQ(ds.FieldByName("n")->AsInteger(), 1);
  // Moving on needs the model, so Next throws and leaves the dataset closed.
  EXPECT_THROW(ds.Next(), EDatabaseError);
  EXPECT_FALSE(ds.Active());
  try {
    // The message after a destroyed model differs from the one for a model never set.
    ds.Open();
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Item model dataset 'View' has no model: it was destroyed");
  }

  // Another model: its rows, never a mix with the old result.
  auto other = Model({"k"}, {{9}});
  // A new model can be set after the old one is gone, and Open reads only its rows and fields.
  ds.SetModel(other.get());
  ds.Open();
  EXPECT_EQ(ds.FieldByName("k")->AsInteger(), 9);
  auto third = Model({"k"}, {{10}});
  // Setting a model while open closes the dataset.
  ds.SetModel(third.get());
  EXPECT_FALSE(ds.Active());
}

TEST_F(ItemModelTest, BothClassesArePublishedForTemplates) {
  // Classes are registered before FindClass looks them up by name.
  RegisterDataClasses();
  TComponent form(nullptr);
  const TClassInfo* mt = FindClass("TMemoryTable");
  ASSERT_NE(mt, nullptr);
  // Created by class info with the form as owner; the result is cast back to check its concrete
  // type.
  std::unique_ptr<TComponent> made(mt->Create(&form));
  EXPECT_NE(dynamic_cast<TMemoryTable*>(made.get()), nullptr);

  const TClassInfo* im = FindClass("TItemModelDataSet");
  ASSERT_NE(im, nullptr);
  std::unique_ptr<TComponent> view(im->Create(&form));
  auto* ds = dynamic_cast<TItemModelDataSet*>(view.get());
  ASSERT_NE(ds, nullptr);
  // Role is a published property with DisplayRole as its default, and writing it through SetOrd
  // changes Role() on the instance.
  const TPropInfo* role = im->FindProp("Role");
  ASSERT_NE(role, nullptr);
  EXPECT_EQ(role->OrdDefault, Qt::DisplayRole);
  role->SetOrd(*ds, Qt::EditRole);
  EXPECT_EQ(ds->Role(), Qt::EditRole);
}

}  // namespace
