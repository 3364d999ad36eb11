// The window's one error boundary: a command started from a button or a menu runs inside
// it, and what the command did not handle itself is told to the user there.
#pragma once

#include <QObject>

#include <functional>

#include "dialogs.h"

class QWidget;

// Runs `command`; an exception it lets out ends only the command, and the user is told
// (with the file and line when the error knows them). False when it failed.
bool run_guarded(QWidget* parent, Dialogs& dialogs, const std::function<void()>& command);

// Connects `signal` of `sender` to `handler` of `window`, run inside run_guarded; what the
// handler returns is not used.
template <class Sender, class Signal, class Window, class Result>
QMetaObject::Connection connect_guarded(Sender* sender, Signal signal, Window* window,
                                        Dialogs& dialogs, Result (Window::*handler)()) {
  return QObject::connect(sender, signal, window, [window, &dialogs, handler] {
    run_guarded(window, dialogs, [window, handler] { (window->*handler)(); });
  });
}
