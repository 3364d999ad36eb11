// The template window "Mn oxide structure template" (Form5): a complete structure model
// of a turbostratic layered manganese oxide from a few chemical choices.
#pragma once

#include <QWidget>

class TFORM1;

class TForm5 : public QWidget {
  Q_OBJECT

 public:
  // A window of its own, owned by the main window and created once at start-up.
  TForm5(TFORM1& form1, QWidget* parent);

 private:
  TFORM1& form1_;
};
