#pragma once
// What charts and cross-tabs share: they gather their values from the rows
// their band covers, as the report prints them, or from a DataSet of their
// own, walked when they print.

#include <memory>

#include <brevia/core/printable.h>

class TDataSet;
class TBVRowReader;

class TBVDataPrintable : public TBVPrintable {
 public:
  explicit TBVDataPrintable(TComponent* owner);
  ~TBVDataPrintable() override;

  TDataSet* DataSet() const { return fDataSet; }
  void SetDataSet(TDataSet* ds);

  void EndRun() override;
  void ReportNotify(TObject* sender, int operation) override;
  void Notification(TComponent* c, TOperation op) override;

 protected:
  bool Opaque() const override { return true; }
  TBVRowReader& Reader() const { return *fReader; }

 private:
  TDataSet* fDataSet = nullptr;
  std::unique_ptr<TBVRowReader> fReader;
};
