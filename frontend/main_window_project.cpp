// MainWindow: projects: "Save Current Project" writes the measured pattern, the fits and the
// display settings into one ZIP archive; "Load a project file" replaces the window's
// pattern and fits by an archive's, only once the whole archive has been read.
#include "main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

#include <filesystem>

#include "pattern_file.h"
#include "plot_image.h"
#include "project_archive.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kProjectFilter = "Project File (*.enc)";
constexpr const char* kEmptyProject = "An empty project cannot be saved";
constexpr const char* kNotWritten =
    "File could not be written. It may be under used by another software.";
constexpr const char* kNotOpened =
    "Project could not be successfully opened. It may be corrupted or you may not have "
    "writing permissions.";

fs::path to_path(const QString& s) { return fs::path(s.toStdString()); }

}  // namespace

void MainWindow::connect_project_handlers() {
  on_triggered(save_project_action, &MainWindow::save_project);
  on_triggered(load_project_action, &MainWindow::load_project_file);
}

void MainWindow::save_project() {
  if (!HAVE_RAW_DATA) {
    dialogs_.message(this, kEmptyProject);
    return;
  }
  const QString typed = dialogs_.save_file(this, kProjectFilter);
  if (typed.isEmpty()) return;
  // Without its extension the load dialog's filter would hide the project.
  const QString chosen = save_name_with_extension(typed, {"enc"});
  if (chosen.isEmpty()) return;
  // The name the window shows for the measured pattern, after "Experimental file loaded: ".
  const QString caption = Caption_current_file->text();
  const auto colon = caption.indexOf(':');
  std::string exp_filename;
  if (colon >= 0)
    exp_filename = caption.mid(colon + 2).toStdString();
  else
    exp_filename =
        patterns::display_name(RAW_DATA).value_or(fs::path(RAW_DATA).filename().string());
  try {
    const auto entries = project::project_entries(*this, exp_filename, fs::path(RAW_DATA));
    project::write_file_replacing(to_path(chosen), project::build_archive(entries));
    remember_recent(chosen);
  } catch (const project::ProjectError&) {
    dialogs_.message(this, kNotWritten);
  }
}

void MainWindow::load_project_file() { load_project(dialogs_.open_file(this, kProjectFilter)); }

bool MainWindow::load_project(const QString& chosen) {
  if (chosen.isEmpty()) return false;
  const fs::path work_dir = to_path(QDir::currentPath());
  fs::path raw_data;
  std::optional<project::OpenedProject> opened;
  fits::FitMatrix fit_slots;
  try {
    opened.emplace(to_path(chosen), work_dir);
    int no_fits = 0;
    fits::empty_all(fit_slots, no_fits, [this] { return next_fit_colour(); });
    if (opened->summary().fit_slots) fit_slots = *opened->summary().fit_slots;
    raw_data = opened->commit(fit_slots, fs::path(SAVE_DIRECTORY), work_dir / project::kWorkFolder);
  } catch (const project::ProjectError&) {
    dialogs_.message(this, kNotOpened);
    return false;
  }

  // Everything is read and in place: nothing below can fail.
  const project::Summary& summary = opened->summary();
  fit_group->hide();
  FIT_COMES_FROM_ZERULAN = false;
  ZOOMING = false;
  VERTICAL_ZOOM.reset();
  rubber_band_.reset();
  FIT_MATRIX = fit_slots;
  NBRE_FITS = fits::count_fits(FIT_MATRIX);
  if (summary.normalization) NORMALIZATION = *summary.normalization;
  if (const auto& c = summary.configuration) {
    LAMBDA = c->lambda;
    EXP_POINTS = c->exp_points;
    EXP_POINTS_SIZE = c->exp_points_size;
    EXP_POINTS_COLOR = c->exp_points_color;
    EXP_LINE = c->exp_line;
    EXP_LINE_WIDTH = c->exp_line_width;
    EXP_LINE_COLOR = c->exp_line_color;
  }
  RAW_DATA = raw_data.string();
  {
    // One redraw at the end instead of one per changed box.
    const QSignalBlocker quiet(Normalized);
    show_pattern(QString::fromStdString(RAW_DATA), Dataset(opened->exp_data()));
    Normalized->setChecked(NORMALIZATION);
  }
  show_fit_boxes(1);
  if (NBRE_FITS > 0) {
    fit_group->show();
    HAVE_FITS = true;
  }
  if (NBRE_FITS > 1 && combine_box->isHidden()) {
    combine_box->show();
    combine_button->show();
  }
  REDRAW_PLOT(MIN_EXP_ANGLE, MAX_EXP_ANGLE);
  remember_recent(chosen);
  return true;
}
