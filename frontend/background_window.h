// The background window "Background Substraction" (Form3): a baseline drawn over the
// measured pattern and subtracted from it.
#pragma once

#include <QWidget>

class TFORM1;

class TForm3 : public QWidget {
  Q_OBJECT

 public:
  // A window of its own, owned by the main window and created once at start-up.
  TForm3(TFORM1& form1, QWidget* parent);

 private:
  TFORM1& form1_;
};
