// MainWindow: the structure model commands: the raw editor, the template window, and the
// preview and copy of the model kept with a fit.
#include "main_window.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QStringDecoder>

#include <filesystem>
#include <optional>

#include "fit_history.h"
#include "model_editor_window.h"

namespace {

namespace fs = std::filesystem;

// Shared by the preview and the copy commands, which both need the model file of popup_slot_.
constexpr const char* kNoModelFile = "This fit doesn't have any associated input file.";
constexpr const char* kModelFilter = "Structure model files (*.dat);;All files (*)";

// The model kept with the fit of `slot`: its history name up to the first "." with
// ".dat", in the save directory; nothing when the slot holds no fit or no such file.
std::optional<QString> fit_model_file(const fits::FitMatrix& m, int slot,
                                      const std::string& save_directory) {
  // The model file is sought only for slots that fit_file_path accepts. The model name keeps the
  // history name up to its first '.', so "fit3.a.txt" gives "fit3.dat". A name with no '.' is used
  // whole, since find returns npos and substr then takes everything.
  if (!fits::fit_file_path(m, slot, fs::path(save_directory))) return std::nullopt;
  const std::string& name = m.slot(slot).history_name;
  const fs::path model = fs::path(save_directory) / (name.substr(0, name.find('.')) + ".dat");
  const QString path = QString::fromStdString(model.string());
  if (!QFileInfo(path).isFile()) return std::nullopt;
  return path;
}

}  // namespace

// Compares the model byte for byte with the model file of each slot from 1 to kFitSlots. Slots
// with no model file, and files that fail to open, are skipped.
bool MainWindow::model_is_stored_with_a_fit(const QByteArray& model) const {
  for (int slot = 1; slot <= fits::kFitSlots; ++slot) {
    const auto file = fit_model_file(FIT_MATRIX, slot, SAVE_DIRECTORY);
    if (!file) continue;
    QFile in(*file);
    if (in.open(QIODevice::ReadOnly) && in.readAll() == model) return true;
  }
  return false;
}

bool MainWindow::settle_model_editor(const QString& what) {
  auto* open = findChild<ModelEditorWindow*>("Edition_window", Qt::FindDirectChildrenOnly);
  // Returns true when no editor is open; otherwise the open editor decides, for example by asking
  // about unsaved edits.
  return !open || open->settle_unsaved_edits(what);
}

namespace {

// A window built at run time, found by its name among the main window's children.
void destroy_window(QWidget* owner, const char* name) {
  delete owner->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
}

}  // namespace

void MainWindow::connect_model_handlers() {
  on_triggered(edit_model_action, &MainWindow::edit_model_file);
  on_triggered(show_fit_model_action, &MainWindow::show_fit_model);
  on_triggered(save_fit_model_action, &MainWindow::save_fit_model);
}

void MainWindow::edit_model_file() {
  // If the open editor's unsaved edits are not settled, the existing window is kept and no new one
  // is made.
  if (auto* open = findChild<ModelEditorWindow*>("Edition_window", Qt::FindDirectChildrenOnly);
      open && !open->settle_unsaved_edits("opening it again"))
    return;
  destroy_window(this, "Edition_window");
  auto* editor = new ModelEditorWindow(*this, QSize(SCREEN_WIDTH, SCREEN_HEIGHT), dialogs_);
  editor->show();
  editor->SYNTAXIC_COLORATION();
}

void MainWindow::show_fit_model() {
  const auto file = fit_model_file(FIT_MATRIX, popup_slot_, SAVE_DIRECTORY);
  if (!file) {
    dialogs_.message(this, kNoModelFile);
    return;
  }
  QFile in(*file);
  if (!in.open(QIODevice::ReadOnly)) {
    dialogs_.message(this, QString("The structure model file \"%1\" could not be read: %2")
                               .arg(*file, in.errorString()));
    return;
  }
  const QByteArray bytes = in.readAll();
  QStringDecoder utf8(QStringDecoder::Utf8);
  // The bytes are decoded as UTF-8. If any sequence is invalid, the whole file is shown as Latin-1
  // instead, which maps every byte to a character.
  QString text = utf8.decode(bytes);
  if (utf8.hasError()) text = QString::fromLatin1(bytes);

  destroy_window(this, "Preview_Form");
  auto* form = new QWidget(this, Qt::Window);
  form->setObjectName("Preview_Form");
  form->setAttribute(Qt::WA_QuitOnClose, false);
  form->setFixedSize(800, 1000);
  form->setWindowTitle(QFileInfo(*file).fileName());
  form->move(pos());
  auto* memo = new QPlainTextEdit(form);
  memo->setObjectName("Preview_memo");
  memo->setGeometry(10, 20, 380, 460);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QStringList lines = text.split('\n');
  // A final newline would otherwise leave an empty last line in the preview. Carriage returns are
  // also stripped, so CRLF files show the same as LF files.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  for (QString& line : lines) {
    if (line.endsWith('\r')) line.chop(1);
  }
  memo->setPlainText(lines.join('\n'));
  form->show();
}

void MainWindow::save_fit_model() {
  const auto file = fit_model_file(FIT_MATRIX, popup_slot_, SAVE_DIRECTORY);
  if (!file) {
    dialogs_.message(this, kNoModelFile);
    return;
  }
  const QString chosen = dialogs_.save_file(this, kModelFilter);
  if (chosen.isEmpty()) return;
  try {
    // Any copy failure shows the one fixed message from kFileCopyFailed; the exception's own text
    // is not shown.
    fits::copy_file_replacing(file->toStdString(), chosen.toStdString());
  } catch (const fits::FitFileError&) {
    dialogs_.message(this, QString::fromUtf8(fits::kFileCopyFailed.data(),
                                             static_cast<qsizetype>(fits::kFileCopyFailed.size())));
  }
}
