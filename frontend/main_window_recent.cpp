// MainWindow: opening files faster: files dropped on the window, the recently opened patterns
// and projects, and the keyboard shortcuts and tooltips of the frequent commands.
#include "main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeySequence>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include <filesystem>
#include <fstream>

#include "file_write.h"
#include "project_archive.h"
#include "project_summary.h"

namespace {

// Beside the settings file, in the working folder: one absolute path per line, newest first.
constexpr const char* kRecentFile = "recent_files";
constexpr int kRecentCount = 8;

// The first local file of a drag, or an empty text.
QString dropped_file(const QMimeData* data) {
  if (!data || !data->hasUrls()) return {};
  for (const QUrl& url : data->urls())
    if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()) return url.toLocalFile();
  return {};
}

// The fit boxes as they were at the last quit, in the form of a project summary's [fits].
constexpr const char* kSessionFile = "last_session";

}  // namespace

void MainWindow::write_session() const {
  std::string text = "[fits]\n";
  for (int n = 1; n <= fits::kFitSlots; ++n) text += project::slot_line(FIT_MATRIX.slot(n)) + "\n";
  try {
    files::write_replacing(QDir::current().filePath(kSessionFile).toStdString(), text);
  } catch (const files::WriteError&) {
    // Only a convenience for the next start; the fits' files themselves are kept anyway.
  }
}

void MainWindow::reopen_last_session() {
  if (!HAVE_RAW_DATA) {
    dialogs_.message(this, "Please load experimental data first.");
    return;
  }
  std::optional<fits::FitMatrix> saved;
  {
    std::ifstream in(QDir::current().filePath(kSessionFile).toStdString(), std::ios::binary);
    try {
      if (in) saved = project::read_summary(in).fit_slots;
    } catch (const project::SummaryError&) {
    }
  }
  if (!saved) {
    dialogs_.message(this, "There are no fits of a last session to reopen in this folder.");
    return;
  }
  // A fit whose file is gone from the save directory comes back as an empty box.
  int kept = 0;
  for (int n = 1; n <= fits::kFitSlots; ++n) {
    if (saved->slot(n).is_empty()) continue;
    const auto file = fits::fit_file_path(*saved, n, std::filesystem::path(SAVE_DIRECTORY));
    std::error_code ec;
    if (file && std::filesystem::is_regular_file(*file, ec)) {
      ++kept;
    } else {
      saved->slot(n) = fits::FitSlot::empty(next_fit_colour());
    }
  }
  if (kept == 0) {
    dialogs_.message(this, "The fit files of the last session are no longer in the save directory.");
    return;
  }
  if (NBRE_FITS > 0 &&
      !dialogs_.confirm(this, QString("Replace the %1 fits shown by the %2 fits of the last session?")
                                  .arg(NBRE_FITS).arg(kept), ConfirmButtons::OkCancel))
    return;
  for (int n = 1; n <= fits::kFitSlots; ++n)
    if (saved->slot(n).colour == "0" && saved->slot(n).is_empty())
      saved->slot(n) = fits::FitSlot::empty(next_fit_colour());
  FIT_MATRIX = *saved;
  NBRE_FITS = fits::count_fits(FIT_MATRIX);
  HAVE_FITS = NBRE_FITS > 0;
  show_fit_boxes(1);
  fit_group->show();
  if (NBRE_FITS > 1) {
    combine_box->show();
    combine_button->show();
  }
  REDRAW_PLOT(MIN_EXP_ANGLE, MAX_EXP_ANGLE);
}

QStringList MainWindow::recent_files() const {
  QFile in(QDir::current().filePath(kRecentFile));
  QStringList out;
  if (!in.open(QIODevice::ReadOnly)) return out;
  for (const QByteArray& line : in.readAll().split('\n')) {
    const QString path = QString::fromUtf8(line).trimmed();
    if (!path.isEmpty() && !out.contains(path) && out.size() < kRecentCount) out << path;
  }
  return out;
}

void MainWindow::remember_recent(const QString& file_name) {
  QStringList list = recent_files();
  const QString path = QFileInfo(file_name).absoluteFilePath();
  // A project's pattern is unpacked into the program's own folder: not worth listing.
  if (path.startsWith(QDir::current().filePath(project::kWorkFolder) + "/")) return;
  list.removeAll(path);
  list.prepend(path);
  while (list.size() > kRecentCount) list.removeLast();
  try {
    files::write_replacing(QDir::current().filePath(kRecentFile).toStdString(),
                           (list.join('\n') + '\n').toStdString());
  } catch (const files::WriteError&) {
    // The list is a convenience: a folder that cannot take it loses nothing else.
  }
}

void MainWindow::fill_recent_menu() {
  recent_menu_->clear();
  for (const QString& path : recent_files()) {
    if (!QFileInfo(path).isFile()) continue;  // moved or deleted since
    QAction* a = recent_menu_->addAction(QDir::toNativeSeparators(path));
    connect(a, &QAction::triggered, this, [this, path] { open_at_start(path); });
  }
  if (recent_menu_->isEmpty()) recent_menu_->addAction("No recent files")->setEnabled(false);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!dropped_file(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QString file = dropped_file(event->mimeData());
  if (file.isEmpty()) return;
  event->acceptProposedAction();
  // As the menu commands would open it, with their questions.
  open_at_start(file);
}

void MainWindow::add_shortcuts_and_tooltips() {
  auto shortcut = [this](QAction* action, const char* keys) {
    if (!action) return;
    action->setShortcut(QKeySequence(keys));
    // Commands of the context menus work from the keyboard too.
    addAction(action);
  };
  shortcut(load_project_action, "Ctrl+O");
  shortcut(save_project_action, "Ctrl+S");
  shortcut(zoom_reset_action, "Ctrl+0");
  shortcut(edit_model_action, "Ctrl+E");
  shortcut(refine_action, "Ctrl+Shift+R");
  shortcut(Save_plot_as, "Ctrl+Shift+S");
  // The two controls' keys are window actions: a button's own shortcut is not offered while
  // it sits in the scrolling column.
  auto key_for = [this](const char* name, const char* keys, QAbstractButton* control) {
    auto* action = new QAction(control->text(), this);
    action->setObjectName(name);
    action->setShortcut(QKeySequence(keys));
    addAction(action);
    connect(action, &QAction::triggered, control, [control] {
      if (control->isVisible() && control->isEnabled()) control->click();
    });
    handled_actions_.insert(action);
  };
  key_for("run_calculation_key", "Ctrl+R", run_button);
  key_for("normalize_key", "Ctrl+N", Normalized);
  run_button->setToolTip("Calculate the structure model zerulan.dat of the working folder with "
                      "the engine and store the result as the newest fit (Ctrl+R)");
  Normalized->setToolTip("Scale every fit so that its maximum matches the measured point chosen "
                         "with \"Normalize data with this raw point\" (Ctrl+N)");
  antialiasing_status->setToolTip("Draw the fits with smoothed lines (slower)");
  Show_difference->setToolTip("Draw measured minus the first displayed fit in a band below the "
                              "pattern");
  Factors_background->setToolTip("Fit a straight background with the scale when the agreement "
                                 "factors are computed");
  apply_instrument->setToolTip("Draw the fits through the instrument model of Options > "
                               "Instrument\u2026 (wavelengths, profile, zero shift)");
  for (int n = 1; n <= fits::kFitSlots; ++n)
    fit_box(n)->setToolTip("Tick to draw this fit; right-click for its commands; drag it onto "
                            "a box of \"Combine fits\" to combine it");
}
