// The about window (Form6): what the software computes and who made it.
#include "about_window.h"

#include "main_window.h"

TForm6::TForm6(TFORM1& form1, QWidget* parent) : QWidget(parent, Qt::Window), form1_(form1) {
  setObjectName("Form6");
  setWindowTitle("About");
  setFixedSize(900, 600);
  // Closing the main window ends the program whichever windows are open.
  setAttribute(Qt::WA_QuitOnClose, false);
}
