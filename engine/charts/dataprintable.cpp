/*
 * Base for printable controls fed from a dataset: it holds the dataset with free notifications, so
 * a freed dataset is dropped, and owns the row reader that it ends at EndRun.
 */
#include <brevia/charts/dataprintable.h>

#include <brevia/data/dataset.h>

#include "engine/charts/rowreader.h"

TBVDataPrintable::TBVDataPrintable(TComponent* owner)
    : TBVPrintable(owner), fReader(std::make_unique<TBVRowReader>()) {}

TBVDataPrintable::~TBVDataPrintable() { SetDataSet(nullptr); }

void TBVDataPrintable::SetDataSet(TDataSet* ds) {
  if (ds == fDataSet) return;
  if (fDataSet) fDataSet->RemoveFreeNotification(this);
  fDataSet = ds;
  if (fDataSet) fDataSet->FreeNotification(this);
}

void TBVDataPrintable::Notification(TComponent* c, TOperation op) {
  TBVPrintable::Notification(c, op);
  if (op == opRemove && c == fDataSet) fDataSet = nullptr;
}

void TBVDataPrintable::EndRun() {
  fReader->End();
  TBVPrintable::EndRun();
}

void TBVDataPrintable::ReportNotify(TObject* sender, int operation) {
  TBVPrintable::ReportNotify(sender, operation);
  // Operation 0 hands the streaming reader its next row.
  if (operation == 0 && fReader->Streaming()) fReader->Row();
}
