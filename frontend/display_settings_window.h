// The display settings window "Configuration" (Form2): how the measured pattern and the
// ticks are drawn, the normalisation switch, the save directory and the wavelength.
#pragma once

#include <QWidget>

class TFORM1;

class TForm2 : public QWidget {
  Q_OBJECT

 public:
  // A window of its own, owned by the main window and created once at start-up.
  TForm2(TFORM1& form1, QWidget* parent);

 private:
  TFORM1& form1_;
};
