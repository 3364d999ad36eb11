// EngineLauncher: how the main window runs the engine `zerulan` in a folder and learns how
// the run ended. The program passes one that starts the real process; tests pass a fake.
#pragma once

#include <QString>

class QWidget;

struct EngineRun {
  enum class Outcome {
    Finished,    // exited normally; see exit_status
    Crashed,     // ended by a signal
    NotStarted,  // no engine found, or it could not be started
    Cancelled,   // the user stopped it
  };
  Outcome outcome = Outcome::NotStarted;
  int exit_status = 0;
  // The engine's diagnostic output, or why it could not be started.
  QString error_text;
};

class EngineLauncher {
 public:
  virtual ~EngineLauncher() = default;
  // Runs the engine with `folder` as its working directory and returns when it has
  // ended; `parent` is the window that shows the run's progress.
  virtual EngineRun run(QWidget* parent, const QString& folder) = 0;
};
