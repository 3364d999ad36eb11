// The about window (Form6): what the software computes and who made it.
#pragma once

#include <QWidget>


class AboutWindow : public QWidget {
  Q_OBJECT

 public:
  // A window of its own, owned by the main window and created once at start-up.
  explicit AboutWindow(QWidget* parent);

 private:
};
