// The template window "Mn oxide structure template" (Form5): a complete structure model
// of a turbostratic layered manganese oxide from a few chemical choices.
#include "template_window.h"

#include "main_window.h"

TForm5::TForm5(TFORM1& form1, QWidget* parent) : QWidget(parent, Qt::Window), form1_(form1) {
  setObjectName("Form5");
  setWindowTitle("Mn oxide structure template");
  setFixedSize(750, 600);
  // Closing the main window ends the program whichever windows are open.
  setAttribute(Qt::WA_QuitOnClose, false);
}
