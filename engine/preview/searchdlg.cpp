/*
 * A fixed-size dialog that asks for a search text and a match-case switch. Both buttons and Escape
 * end it through done(), and fCancelled records which one was used. AskSearchText reads the text
 * and the switch only when the dialog was not cancelled.
 */
#include "engine/preview/searchdlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

TSearchDlg::TSearchDlg(QWidget* owner) : QDialog(owner) {
  setObjectName("SearchDlg");
  // Gives a title bar without the system buttons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFixedSize(305, 118);
  Label1 = new QLabel(this);
  Label1->setObjectName("Label1");
  Label1->move(8, 8);
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName("Edit1");
  Edit1->setGeometry(8, 24, 289, 21);
  CheckBox1 = new QCheckBox(this);
  CheckBox1->setObjectName("CheckBox1");
  CheckBox1->setGeometry(8, 56, 161, 17);
  SpeedButton1 = new QPushButton(this);
  SpeedButton1->setObjectName("SpeedButton1");
  SpeedButton1->setGeometry(8, 88, 113, 25);
  SpeedButton1->setAutoDefault(false);
  SpeedButton2 = new QPushButton(this);
  SpeedButton2->setObjectName("SpeedButton2");
  SpeedButton2->setGeometry(184, 88, 113, 25);
  // Search is the default button and Cancel never becomes one, so Enter searches.
  SpeedButton2->setDefault(true);
  connect(SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
  connect(SpeedButton2, &QPushButton::clicked, this, [this] { SpeedButton2Click(); });
  // Sets every caption and resets fCancelled before the dialog is first shown.
  FormCreate();
}

void TSearchDlg::FormCreate() {
  setWindowTitle("Search for Text");
  Label1->setText("Search Text");
  Label1->adjustSize();
  CheckBox1->setText("Match case");
  SpeedButton1->setText("Cancel");
  SpeedButton2->setText("Search");
  fCancelled = false;
}

std::string TSearchDlg::SearchText() const { return Edit1->text().toStdString(); }
bool TSearchDlg::MatchCase() const { return CheckBox1->isChecked(); }

void TSearchDlg::SpeedButton1Click() {
  fCancelled = true;
  done(QDialog::Rejected);
}

void TSearchDlg::SpeedButton2Click() {
  fCancelled = false;
  done(QDialog::Accepted);
}

void TSearchDlg::reject() { SpeedButton1Click(); }

bool AskSearchText(QWidget* owner, std::string& text, bool& matchCase) {
  auto dlg = std::make_unique<TSearchDlg>(owner);
  dlg->exec();
  // The exec result is not used; fCancelled decides, and the dialog is deleted on return.
  if (dlg->Cancelled()) return false;
  text = dlg->SearchText();
  matchCase = dlg->MatchCase();
  return true;
}
