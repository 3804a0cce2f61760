#pragma once
// The main window: one button that previews the report.

#include <brevia/component/control.h>

class QPushButton;
class QWidget;

class TForm1 : public TForm {
 public:
  explicit TForm1(TComponent* owner);
  ~TForm1() override;

  void SetVisible(bool v) override;
  QWidget* Window() const { return fWindow; }
  QPushButton* Button1() const { return fButton1; }

  void Button1Click(TObject* Sender);

 private:
  QWidget* fWindow;
  QPushButton* fButton1;
};

extern TForm1* Form1;
