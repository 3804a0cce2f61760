#pragma once
// A dataset over a Qt item model, so a report can print what a view of the
// application shows: the model's columns are the fields (named by the
// horizontal header), its top-level rows the records.
//
// A column's type follows the first non-null value in it: QDate, QTime,
// QDateTime, bool, integers (ftInteger, or ftLargeint for 64-bit ones),
// double, QByteArray (ftBlob); anything else is text. SetFieldType decides
// it instead, e.g. ftMemo for long texts or ftDate for ISO date strings.
// Values are kept as TMemoryTable keeps them, so the same data prints the
// same; a value that does not suit its column raises EDatabaseError naming
// the row and the field.

#include <QAbstractItemModel>
#include <QPointer>
#include <map>
#include <string>
#include <vector>

#include <brevia/data/dataset.h>

class TItemModelDataSet : public TDataSet {
  BV_DECLARE_CLASS(TItemModelDataSet)
 public:
  explicit TItemModelDataSet(TComponent* owner);
  ~TItemModelDataSet() override;

  // Not owned. A model destroyed first leaves the dataset without one:
  // opening then raises, and an open dataset raises at its next row read.
  // A new model closes the dataset; a new role or type counts from the next open.
  const QAbstractItemModel* Model() const { return fModel.data(); }
  void SetModel(const QAbstractItemModel* model);
  // The role values are read with: Qt::DisplayRole (the default) gives the
  // texts a view shows, Qt::EditRole the values behind them.
  int Role() const { return fRole; }
  void SetRole(int role) { fRole = role; }
  // The type of a column (0-based) instead of the one its values suggest;
  // ftUnknown goes back to the values.
  void SetFieldType(int column, TFieldType type);

 protected:
  void InternalOpen(std::vector<TFieldDef>& defs) override;
  bool InternalFetch(TRowWriter& row) override;
  void InternalClose() override {}
  int64_t InternalRecordCount() override { return fOpenRows; }
  std::string DescribeSource() const override;

 private:
  TFieldType ColumnType(const QAbstractItemModel& model, int column) const;
  const QAbstractItemModel& CheckModel() const;

  QPointer<const QAbstractItemModel> fModel;
  bool fModelSet = false;  // tells a destroyed model from none at all
  int fRole = Qt::DisplayRole;
  std::map<int, TFieldType> fTypes;
  std::vector<TFieldDef> fDefs;  // of the open result
  int fOpenRows = 0;
  int fNext = 0;
};
