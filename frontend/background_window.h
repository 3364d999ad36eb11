// The background window "Background Substraction" (Form3): a baseline drawn over the
// measured pattern and subtracted from it.
#pragma once

#include <QImage>
#include <QSize>
#include <QWidget>

#include <functional>

#include "baseline.h"
#include "main_state.h"

class QPushButton;
class PlotImage;
class Dialogs;

class BackgroundWindow : public QWidget, public baseline::BackgroundState {
  Q_OBJECT

 public:
  // A window of its own, owned by the main window and created once at start-up, sized for
  // `screen` (the screen size the main window uses). It draws the measured pattern `source` gives and hands its results back through its signals.
  BackgroundWindow(Dialogs& dialogs, std::function<const MeasuredData&()> source, QSize screen,
                   QWidget* parent);

  PlotImage* plot = nullptr;
  QPushButton* linear_button = nullptr;  // Define a linear background
  QPushButton* constant_button = nullptr;  // Define a constant background
  QPushButton* reload_button = nullptr;  // Reload raw data
  QPushButton* subtract_button = nullptr;  // Substract baseline
  QPushButton* undo_button = nullptr;  // Undo subtraction: the pattern before the last one
  // Backgrounds that need no hand: SNIP clipping over a window in degrees, and a monotone
  // cubic through the points of a two-column file.
  QPushButton* snip_button = nullptr;
  QPushButton* points_button = nullptr;
  // A baseline through points given by hand: typed as numbers, or clicked on the plot (a
  // straight line through two, a polynomial through more).
  QPushButton* typed_button = nullptr;
  QPushButton* polynomial_button = nullptr;  // checkable: while down, clicks add points

  double UNIT_X_EDITION = 0;
  double UNIT_Y_EDITION = 0;
  // The image with the pattern only, to draw handles and lines over.
  QImage SCREENSHOT;

 signals:
  // The measured pattern with the baseline subtracted.
  void subtracted(const Dataset& data);
  // "Reload raw data": the pattern read again from its file.
  void reload_requested();

 public slots:
  void define_linear_background();
  void define_constant_background();
  void reload_raw_data();
  void subtract_baseline();
  void undo_subtraction();
  void subtract_snip();
  void subtract_points_file();
  void subtract_typed_points();
  void polynomial_toggled(bool on);
  void plot_pressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint at);
  void plot_pointer_moved(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint at);
  void plot_released(Qt::MouseButton button, QPoint at);

 protected:
  void showEvent(QShowEvent* event) override;  // a fresh plot of the measured pattern
  void hideEvent(QHideEvent* event) override;

 private:
  // Clears the baseline and draws the pattern over the main plot's angular window.
  void reset_and_draw();
  // The pattern with the handles and the line of the current state.
  void render();
  // Tells the user when a press or release left the line undefined or unmoved.
  void report(baseline::Outcome outcome);
  // A point of the image's pixels, pulled inside it.
  QPoint inside(QPoint at) const;

  Dialogs& dialogs_;
  std::function<const MeasuredData&()> source_;
  // Before each subtraction, the pattern it was made from, with the pattern it gave: an
  // undo puts the first back only while the second is still the measured pattern (a
  // pattern opened or reloaded since is never replaced by an older one).
  struct Subtraction {
    Dataset before, after;
  };
  std::vector<Subtraction> undo_;
  void update_undo();
  // Makes `data` the measured pattern, as a subtraction that undo takes back.
  void replace_pattern(Dataset data);
  // Subtracts `background` (one value per measured point).
  void subtract_values(const std::vector<double>& background);
  // The angular window the image shows, kept for the subtraction.
  double min_angle_ = 0;
  // The points clicked for a polynomial baseline, in degrees 2θ and counts, as clicked.
  std::vector<std::pair<double, double>> clicked_;
  // The polynomial through the clicked points, or a message why there is none.
  std::vector<double> clicked_baseline(const std::vector<double>& at) const;
};
