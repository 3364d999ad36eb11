// MainWindow: measured pattern files: "Open data file", the reader behind it, and "Save
// experimental data".
#include "main_window.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

#include <fstream>
#include <sstream>

#include "file_write.h"
#include "instrument_files.h"
#include "pattern_loader.h"
#include "plot_image.h"

namespace {

constexpr const char* kCouldNotOpen =
    "File could not be opened. Please check this is a valid two column data file.";
constexpr const char* kEraseFits = "Current project has calculated fits.\n\rErase them?";

// Reads the file into `data`, which is left alone on failure. A file of several ranges
// asks through `ask` which one (the answer is kept for the session; without `ask` the
// kept answer or the first range is taken); `wavelength` receives the wavelength the
// file states.
patterns::ReadResult read_pattern_file(const QString& file_name, Dataset& data,
                                       Dialogs* ask = nullptr, QWidget* parent = nullptr,
                                       std::optional<double>* wavelength = nullptr) {
  patterns::Measured m;
  const auto result = patterns::load(file_name.toStdString(), m,
                                     {.choose_range = instrument_files::range_chooser(file_name, ask, parent)});
  if (!result.ok) return result;
  data = std::move(m.data);
  if (wavelength) *wavelength = m.wavelength;
  return result;
}

}  // namespace

patterns::ReadResult MainWindow::OPEN_EXP_FILE(const QString& FILE_NAME) {
  Dataset data;
  const auto result = read_pattern_file(FILE_NAME, data);
  if (result.ok) show_pattern(FILE_NAME, std::move(data));
  return result;
}

void MainWindow::show_pattern(const QString& FILE_NAME, Dataset&& data) {
  MIN_EXP_INT = 0;
  MAX_EXP_INT = 0;
  EXP_DATA = std::move(data);
  HAVE_RAW_DATA = true;
  if (const auto name = patterns::display_name(FILE_NAME.toStdString()))
    Caption_current_file->setText("Experimental file loaded: " + QString::fromStdString(*name));
  run_button->show();
  Quick_options->show();
  start_hint_->hide();
  plot->show();
  plot->setCursor(Qt::CrossCursor);
  if (NORMALIZATION) Normalized->setChecked(true);
  Normalized->show();
}

void MainWindow::open_data_file() {
  open_chosen_file(dialogs_.open_file(this, instrument_files::open_filter()));
}

bool MainWindow::open_at_start(const QString& file_name) {
  const QFileInfo file(file_name);
  if (file.suffix().compare("enc", Qt::CaseInsensitive) == 0)
    return load_project(file.absoluteFilePath());
  return open_chosen_file(file.absoluteFilePath());
}

bool MainWindow::open_chosen_file(const QString& file_name) {
  bool opened = false;
  if (!file_name.isEmpty()) {
    const bool erase = HAVE_FITS && dialogs_.confirm(this, kEraseFits, ConfirmButtons::OkNo);
    // The file is read before the fits are erased, so a file that cannot be read
    // leaves both the pattern and the fits as they were.
    Dataset data;
    std::optional<double> wavelength;
    if (const auto result = read_pattern_file(file_name, data, &dialogs_, this, &wavelength);
        !result.ok && result.line == instrument_files::kCancelled) {
      // The user cancelled the choice of a range: nothing changes.
    } else if (!result.ok) {
      // The given sentence, then what the reader found and where.
      QString why = QString::fromStdString(result.problem);
      if (result.line > 0) why = QString("Line %1: %2").arg(result.line).arg(why);
      dialogs_.message(this, QString(kCouldNotOpen) + "\n" + QFileInfo(file_name).fileName() +
                                 ": " + why);
    } else {
      if (erase) erase_fits();
      ZOOMING = false;
      VERTICAL_ZOOM.reset();
      RAW_DATA = file_name.toStdString();
      show_pattern(file_name, std::move(data));
      DRAW_EXP_FILE(MIN_EXP_ANGLE, MAX_EXP_ANGLE);
      if (erase) combine_button->hide();
      for (int n = 1; n <= fits::kFitSlots; ++n)
        if (!FIT_MATRIX.slot(n).is_empty() && fit_box(n)->isChecked()) DRAW_CALC_FILE(n);
      draw_overlays();
      plot->update();
      offer_file_wavelength(file_name, wavelength);
      remember_recent(file_name);
      opened = true;
    }
  }
  validate_save_directory();
  return opened;
}

void MainWindow::erase_fits() {
  HAVE_FITS = false;
  ZOOMING = false;
  fits::empty_all(FIT_MATRIX, NBRE_FITS, [this] { return next_fit_colour(); });
  for (int n = 1; n <= fits::kFitSlots; ++n) {
    QCheckBox* box = fit_box(n);
    const QSignalBlocker detached(box);
    box->setText("No fit stored");
    box->setIcon(QIcon());
    QFont font = box->font();
    font.setBold(false);
    box->setFont(font);
    box->setChecked(false);
  }
  fit_group->hide();
  combine_box->hide();
}

void MainWindow::save_measured_data() {
  if (!HAVE_RAW_DATA) {
    dialogs_.message(this, "No experimental data loaded.");
    return;
  }
  const QString file_name =
      dialogs_.save_file(this, "Two-column data (*.xy *.txt);;All files (*)");
  if (file_name.isEmpty()) return;
  std::ostringstream text;
  patterns::write_two_column(text, EXP_DATA);
  try {
    files::write_replacing(file_name.toStdString(), text.str());
  } catch (const files::WriteError&) {
    dialogs_.message(this, "File could not be saved.");
  }
}
