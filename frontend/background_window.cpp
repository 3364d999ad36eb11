// The background window "Background Substraction" (Form3): a baseline drawn over the
// measured pattern and subtracted from it.
#include "background_window.h"

#include "main_window.h"

TForm3::TForm3(TFORM1& form1, QWidget* parent) : QWidget(parent, Qt::Window), form1_(form1) {
  setObjectName("Form3");
  setWindowTitle("Background Substraction");
  setFixedSize(1200, 900);
  // Closing the main window ends the program whichever windows are open.
  setAttribute(Qt::WA_QuitOnClose, false);
}
