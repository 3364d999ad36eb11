// The about window (Form6): what the software computes and who made it.
#pragma once

#include <QWidget>

class TFORM1;

class TForm6 : public QWidget {
  Q_OBJECT

 public:
  // A window of its own, owned by the main window and created once at start-up.
  TForm6(TFORM1& form1, QWidget* parent);

 private:
  TFORM1& form1_;
};
