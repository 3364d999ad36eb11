// The converter window (Form4): an interplanar distance to a diffraction angle and back.
#pragma once

#include <QWidget>

class TFORM1;

class TForm4 : public QWidget {
  Q_OBJECT

 public:
  // A window of its own, owned by the main window and created once at start-up.
  TForm4(TFORM1& form1, QWidget* parent);

 private:
  TFORM1& form1_;
};
