// The display settings window "Configuration" (Form2): how the measured pattern and the
// ticks are drawn, the normalisation switch, the save directory and the wavelength.
#include "display_settings_window.h"

#include "main_window.h"

TForm2::TForm2(TFORM1& form1, QWidget* parent) : QWidget(parent, Qt::Window), form1_(form1) {
  setObjectName("Form2");
  setWindowTitle("Configuration");
  setFixedSize(600, 600);
  // Closing the main window ends the program whichever windows are open.
  setAttribute(Qt::WA_QuitOnClose, false);
}
