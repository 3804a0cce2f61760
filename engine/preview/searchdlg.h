#pragma once
// The search dialog: asks for a text to find in the stored pages.

#include <QDialog>

#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TSearchDlg : public QDialog {
 public:
  explicit TSearchDlg(QWidget* owner = nullptr);

  // True after "Cancel" (or Escape); false after "Search".
  bool Cancelled() const { return fCancelled; }
  std::string SearchText() const;
  bool MatchCase() const;

  void SpeedButton1Click();
  void SpeedButton2Click();

  QLabel* Label1;
  QLineEdit* Edit1;
  QCheckBox* CheckBox1;
  QPushButton* SpeedButton1;
  QPushButton* SpeedButton2;

 protected:
  // The dialog has no close box; Escape counts as Cancel.
  void reject() override;

 private:
  void FormCreate();
  bool fCancelled = false;
};

// Shows the search dialog modally over `owner`; false when it was
// cancelled, else true with the text and the match-case switch.
bool AskSearchText(QWidget* owner, std::string& text, bool& matchCase);
