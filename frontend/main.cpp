// strativa: the desktop front end; everything but the application object and the engine
// launcher is in strativa_ui.
#include <QApplication>

#include "application.h"
#include "engine_launcher_qt.h"
#include "memory_policy.h"
#include "wait_policy.h"

int main(int argc, char** argv) {
  // The refinement runs the engine in this process: its idle threads must sleep.
  zerulan::prefer_passive_waiting(argv);
  memory_policy::keep_freed_memory();  // the plot maps the fits at every change
  if (const auto status = answer_on_terminal(argc, argv)) return *status;
  choose_platform(argc, argv);
  QApplication app(argc, argv);
  QtEngineLauncher engine;  // zerulan beside this program, else on PATH
  return run_strativa(app, &engine);
}
