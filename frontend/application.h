// The program around the windows: creating the six windows in their start-up order, and
// the command line `strativa [--screenshot FILE.png] [--run] [--difference] [FILE]`, with
// --help and --version.
#pragma once

#include <QSize>

#include <memory>
#include <optional>

#include "main_window.h"

class QApplication;
class EngineLauncher;

// The main window first (its start-up runs in its constructor), then the windows it owns.
std::unique_ptr<MainWindow> create_windows(Dialogs& dialogs, EngineLauncher* engine, QSize screen);

// Runs the program on `app`'s arguments with `engine` running the calculations (may be
// null); returns the exit status.
int run_strativa(QApplication& app, EngineLauncher* engine);

// Before the application object: a --screenshot run without any display uses the
// offscreen platform (unless QT_QPA_PLATFORM says otherwise).
void choose_platform(int argc, char** argv);

// Answers --help and --version without a display (a QCoreApplication only) and returns the
// exit status; nothing when the command line asks for neither.
std::optional<int> answer_on_terminal(int argc, char** argv);
