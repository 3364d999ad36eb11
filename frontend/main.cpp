// strativa: the desktop front end; everything but the application object is in strativa_ui.
#include <QApplication>

#include "application.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  return run_strativa(app);
}
