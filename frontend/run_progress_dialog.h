// RunProgressDialog: the modal window shown while the engine runs: what is running, the
// time it has taken so far, its progress when the engine reports it, and Cancel.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>

class QLabel;
class QProgressBar;
class QPushButton;

// "Elapsed time: M:SS", or "H:MM:SS" from one hour on.
QString elapsed_text(qint64 milliseconds);

class RunProgressDialog : public QDialog {
  Q_OBJECT

 public:
  explicit RunProgressDialog(QWidget* parent = nullptr);

  // The fraction 0..1 of the calculation done: the bar turns from a busy indicator into
  // a progress bar.
  void set_progress(double fraction);

  QProgressBar* bar() const { return bar_; }
  QLabel* elapsed_label() const { return elapsed_; }
  QPushButton* cancel_button() const { return cancel_; }

 private:
  void show_elapsed();

  QLabel* elapsed_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QElapsedTimer clock_;
  QTimer ticker_;
};
