// The converter window (Form4): an interplanar distance to a diffraction angle and back.
#include "converter_window.h"

#include "main_window.h"

TForm4::TForm4(TFORM1& form1, QWidget* parent) : QWidget(parent, Qt::Window), form1_(form1) {
  setObjectName("Form4");
  setWindowTitle("d-spacing / theta converter");
  setFixedSize(620, 300);
  // Closing the main window ends the program whichever windows are open.
  setAttribute(Qt::WA_QuitOnClose, false);
}
