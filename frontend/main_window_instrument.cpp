// The main window's instrument commands: the "Instrument…" window and the quick option
// "Apply instrument", which draws every fit as the diffractometer would record it.
#include <QCheckBox>
#include <QDir>
#include <QSignalBlocker>

#include <cmath>
#include <algorithm>
#include <filesystem>

#include "bragg.h"
#include "instrument_file.h"
#include "instrument_model.h"
#include "instrument_window.h"
#include "main_window.h"

namespace {


QString instrument_file() {
  return QDir::current().filePath(QString::fromUtf8(instrument::kInstrumentFileName.data(),
                                                    qsizetype(instrument::kInstrumentFileName.size())));
}

}  // namespace

void MainWindow::connect_instrument_handlers() {
  on_triggered(instrument_settings, &MainWindow::show_instrument_settings);
  connect(apply_instrument, &QCheckBox::toggled, this, &MainWindow::apply_instrument_toggled);
}

void MainWindow::show_instrument_settings() {
  if (instrument_window_) instrument_window_->deleteLater();
  instrument_window_ = new InstrumentWindow(dialogs_, instrument_file(), this);
  instrument_window_->setAttribute(Qt::WA_DeleteOnClose);
  // Saved settings show at once on the fits drawn through them.
  connect(instrument_window_, &InstrumentWindow::saved, this, [this] {
    if (apply_instrument->isChecked()) redraw_displayed_fits();
  });
  instrument_window_->show();
}

void MainWindow::apply_instrument_toggled() {
  if (EXP_DATA[0].empty()) return;
  REDRAW_PLOT(MIN_EXP_ANGLE, MAX_EXP_ANGLE);
}

bool MainWindow::through_instrument(Dataset& fit, const fits::FitSlot& slot, double* peak_ratio) {
  if (peak_ratio) *peak_ratio = 1;
  if (!apply_instrument->isChecked() || EXP_DATA[0].empty() || fit[0].size() < 2) return true;
  instrument::Settings settings;
  const std::filesystem::path file = instrument_file().toStdString();
  try {
    if (std::filesystem::exists(file)) settings = instrument::read_settings(file);
  } catch (const instrument::InstrumentFileError& e) {
    // Told once: the box is unticked and the fits are drawn as calculated.
    const QSignalBlocker quiet(apply_instrument);
    apply_instrument->setChecked(false);
    dialogs_.message(this, QString("The instrument settings cannot be used; the fits are "
                                   "drawn as calculated. %1").arg(QString::fromStdString(e.what())));
    return true;
  }
  // Back to the engine's abscissae s = 2·sin θ/λ; the model places them itself.
  std::vector<double> s(fit[0].size());
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = bragg::s_of_two_theta(fit[0][i], LAMBDA);
  // Only the measured angles the calculation covers, as a fit is drawn over its own range.
  std::vector<double> angles;
  for (double a : EXP_DATA[0])
    if (a >= fit[0].front() && a <= fit[0].back()) angles.push_back(a);
  try {
    std::vector<double> recorded = mapped_fits_.map(settings, s, fit[1], angles);
    const auto range = measured_angles();
    if (peak_ratio && range && !recorded.empty()) {
      // The calculated maximum as the normalisation factor takes it: over the measured range.
      double before = 0;
      for (std::size_t i = 0; i < fit[0].size(); ++i)
        if (fit[0][i] >= range->min_two_theta && fit[0][i] <= range->max_two_theta)
          before = std::max(before, fit[1][i]);
      const double after = *std::max_element(recorded.begin(), recorded.end());
      if (before > 0 && after > 0) *peak_ratio = before / after;
    }
    fit = {std::move(angles), std::move(recorded)};
  } catch (const instrument::InstrumentError& e) {
    report_fit_problem(slot, QString("This fit could not be drawn through the instrument: %1")
                                 .arg(QString::fromStdString(e.what())));
    return false;
  }
  return true;
}
