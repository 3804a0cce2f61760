/*
 * A small Qt dialog that shows a device job's percentage and has a cancel button. SetPrinter
 * attaches the job's printer; without one, Dispatch and the button do nothing. Dispatch reacts
 * only to WM_BVPROGRESS, reading the printer's Progress into the gauge and the label.
 */
#include "engine/preview/progressform.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <brevia/app/application.h>

TBVProgressForm::TBVProgressForm(QWidget* owner) : QDialog(owner) {
  setObjectName("BVProgressForm");
  setWindowTitle("Printing progress");
  auto* layout = new QVBoxLayout(this);
  Info = new QLabel(this);
  Info->setObjectName("Info");
  Gauge = new QProgressBar(this);
  Gauge->setObjectName("Gauge");
  Gauge->setRange(0, 100);
  Gauge->setValue(0);
  CancelButton = new QPushButton("Cancel", this);
  CancelButton->setObjectName("CancelButton");
  layout->addWidget(Info);
  layout->addWidget(Gauge);
  layout->addWidget(CancelButton, 0, Qt::AlignHCenter);
  resize(300, 110);
  connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
}

void TBVProgressForm::Show() {
  show();
  raise();
}

void TBVProgressForm::Dispatch(TMessage& m) {
  if (m.Msg != WM_BVPROGRESS || !fReportPrinter) return;
  const int progress = fReportPrinter->Progress();
  // Only multiples of 5 are shown: 37 is skipped and 40 updates, so repaints and message pumping
  // stay infrequent.
  if (progress % 5 != 0) return;
  Gauge->setValue(progress);
  Info->setText(QString::number(progress) + "%  Completed");
  // Lets the window repaint and the cancel button be pressed mid-job.
  Application->ProcessMessages();
}

void TBVProgressForm::CancelButtonClick() {
  if (fReportPrinter) fReportPrinter->Cancel();
}
