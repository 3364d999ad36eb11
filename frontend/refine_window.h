// The refinement window "Refine_window": the marked values of the working folder's
// zerulan.dat, a refinement run against the loaded pattern in a worker thread with its
// progress window, and the refined values written back on request.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <string>
#include <thread>
#include <vector>

class Dialogs;
class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTableWidget;
class RefinementHost;

// The modal window of a running refinement "Refine_progress": best Rwp, evaluations,
// elapsed time, Cancel. Closing it asks the search to stop; it closes when the search has.
class RefineProgressDialog : public QDialog {
  Q_OBJECT

 public:
  explicit RefineProgressDialog(QWidget* parent);
  QLabel* rwp_label() const { return rwp_; }
  QLabel* evaluations_label() const { return evaluations_; }
  QPushButton* cancel_button() const { return cancel_; }
  bool cancelled() const { return cancelled_; }
  void show_state(int evaluations, double rwp, qint64 elapsed_ms);
  // Ends the dialog's loop once the search is over.
  void finish() { QDialog::accept(); }

 public slots:
  void reject() override;

 private:
  QLabel* rwp_ = nullptr;
  QLabel* evaluations_ = nullptr;
  QLabel* elapsed_ = nullptr;
  QPushButton* cancel_ = nullptr;
  bool cancelled_ = false;
};

class RefineWindow : public QDialog {
  Q_OBJECT

 public:
  RefineWindow(RefinementHost& host, Dialogs& dialogs, QWidget* parent);
  ~RefineWindow() override;

  // Reads the marks of the components' models into the table; false, after telling the
  // user, when a file cannot be read, holds a bad mark, or none holds a mark.
  bool load();

  QListWidget* Components_list = nullptr;  // the working folder's model, then added folders
  QPushButton* Add_component = nullptr;
  QPushButton* Remove_component = nullptr;

  QTableWidget* Marks_table = nullptr;   // name, value, min, max, fixed, refined
  QDoubleSpinBox* Range_from = nullptr;  // 2-theta window fitted
  QDoubleSpinBox* Range_to = nullptr;
  QSpinBox* Background_order = nullptr;  // -1: no background
  QSpinBox* Max_evaluations = nullptr;
  QPushButton* Run_button = nullptr;
  QPushButton* Accept_button = nullptr;
  QLabel* Result_label = nullptr;
  // The fixed check box of parameter row `row`.
  QCheckBox* fixed_box(int row) const;
  // The progress window while a run lasts, for tests.
  RefineProgressDialog* progress() const { return progress_; }

 public slots:
  void run_refinement();
  void accept_result();
  // Another folder's zerulan.dat as a component; removing the selected one.
  void add_component();
  void remove_component();

 private:
  struct Job;
  // Polls the worker: progress shown, the plot redrawn about once a second, the
  // progress window closed when it has finished.
  void poll();
  // Puts the finished run's result into the history and the table.
  void take_result();

  RefinementHost& host_;
  Dialogs& dialogs_;
  // The model file of a component folder ("" is the working folder) and its name in messages.
  QString model_path(const QString& folder) const;
  QString model_label(const QString& folder) const;
  void show_components();

  QStringList components_{QString()};
  std::vector<std::string> file_texts_, file_labels_;  // the components' models as load() read them
  std::vector<double> refined_;
  std::shared_ptr<Job> job_;
  std::thread worker_;
  RefineProgressDialog* progress_ = nullptr;
  QTimer poll_timer_;
  QElapsedTimer clock_;
  qint64 last_drawn_ms_ = 0;
};
