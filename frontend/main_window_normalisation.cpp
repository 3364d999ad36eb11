// MainWindow: normalisation of the fits: choosing the reference intensity on a measured point
// and switching the multiplication by the factors on and off.
#include "main_window.h"

#include <QAction>
#include <QCheckBox>

#include <filesystem>

#include "normalisation.h"
#include "plot_image.h"

namespace {

constexpr const char* kNotNormalised = "The newest fit could not be normalised: ";

}  // namespace

void MainWindow::connect_normalisation_handlers() {
  on_triggered(normalize_action, &MainWindow::normalize_with_point);
  connect(Normalized, &QCheckBox::toggled, this, &MainWindow::normalized_toggled);
}

void MainWindow::normalize_with_point() {
  if (!HAVE_RAW_DATA || UNIT_X == 0 || UNIT_Y == 0) return;
  const plot::Window w = shown_window();
  const plot::Margins m = plot_margins();
  const auto k = normalisation::nearest_point(EXP_DATA, w, m, plot->surface().height(),
                                              CLICKE.X, CLICKE.Y);
  if (!k) return;
  NORMALIZATION_INTENSITY = EXP_DATA[1][*k];

  // Only the newest fit takes the new reference; the others keep their factors. Without a
  // fit in slot 1 only the reference changes.
  fits::FitSlot& newest = FIT_MATRIX.slot(1);
  if (!newest.is_empty()) {
    const auto file = fits::fit_file_path(FIT_MATRIX, 1, std::filesystem::path(SAVE_DIRECTORY));
    if (!file) {
      dialogs_.message(this, kNotNormalised +
                                 QString("\"%1\" is not a file name in the save directory")
                                     .arg(QString::fromStdString(newest.history_name)));
      return;
    }
    try {
      const double maximum = fits::max_pattern_intensity(*file, measured_angles());
      if (maximum > 0)
        newest.factor = fits::normalization_factor_text(NORMALIZATION_INTENSITY, maximum);
    } catch (const fits::FitFileError& e) {
      dialogs_.message(this, kNotNormalised + QString::fromStdString(e.what()));
      return;
    }
  }
  REDRAW_PLOT(MIN_EXP_ANGLE, MAX_EXP_ANGLE);
}

void MainWindow::normalized_toggled() {
  // The box is hidden until a pattern is loaded; changes before that only show the
  // stored choice.
  if (Normalized->isHidden()) return;
  NORMALIZATION = Normalized->isChecked();
  redraw_displayed_fits();
}
