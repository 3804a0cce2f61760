#pragma once
// The progress window of a device job: how far it has come, and a button
// that cancels it.

#include <QDialog>

#include <brevia/output/printer.h>
#include <brevia/app/messages.h>

class QLabel;
class QProgressBar;
class QPushButton;

class TBVProgressForm : public QDialog, public TMessageTarget, public TBVProgressWindow {
 public:
  explicit TBVProgressForm(QWidget* owner = nullptr);

  TBVPrinter* ReportPrinter() const { return fReportPrinter; }
  void SetPrinter(TBVPrinter* printer) override { fReportPrinter = printer; }
  void Show() override;
  void Hide() override { hide(); }
  HWND Handle() const override { return TMessageTarget::Handle(); }

  void Dispatch(TMessage& Message) override;
  void CancelButtonClick();

  QLabel* Info;
  QPushButton* CancelButton;
  QProgressBar* Gauge;

 private:
  TBVPrinter* fReportPrinter = nullptr;
};
