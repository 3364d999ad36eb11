// The window's one error boundary.
#include "command_guard.h"

#include <QString>

#include "error.h"

bool run_guarded(QWidget* parent, Dialogs& dialogs, const std::function<void()>& command) {
  // An exception leaving a Qt handler ends the program with everything unsaved; here it
  // ends only the command, and the user is told.
  const QString failed = "The command could not be completed: %1";
  try {
    command();
    return true;
  } catch (const failure::Error& e) {
    dialogs.message(parent, failed.arg(QString::fromStdString(failure::located(e))));
  } catch (const std::exception& e) {
    dialogs.message(parent, failed.arg(QString::fromStdString(e.what())));
  } catch (...) {
    dialogs.message(parent, failed.arg("an unknown error occurred."));
  }
  return false;
}
