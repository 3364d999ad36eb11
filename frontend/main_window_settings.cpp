// MainWindow: reading and writing the settings file, and the check of the save directory.
#include "main_window.h"

#include <QDir>
#include <QFileInfo>

#include <fstream>
#include <sstream>

#include "file_write.h"
#include "settings_file.h"

namespace {

constexpr const char* kInvalidSaveDirectory =
    "It seems that the Save Directory defined is not valid. It has been replaced by the "
    "default (current) directory. Please check the program configuration.";

QString settings_path() { return QDir::current().filePath(settings::kFileName); }

}  // namespace

void MainWindow::READ_CONFIGURATION() {
  std::ifstream in(settings_path().toStdString(), std::ios::binary);
  if (!in) {
    dialogs_.message(this, QString("The settings file \"%1\" could not be read; the default "
                                   "settings are used.")
                               .arg(settings_path()));
    return;
  }
  const auto problems = settings::read(in, *this);
  if (problems.empty()) return;
  QString text = QString("Some values of the settings file \"%1\" could not be read; their "
                         "defaults are used:")
                     .arg(settings_path());
  for (const auto& p : problems) text += "\n" + QString::fromStdString(settings::describe(p));
  dialogs_.message(this, text);
}

bool MainWindow::SAVE_CONFIGURATION() {
  std::ostringstream text;
  settings::write(text, *this);
  // Written beside the old file and renamed over it, so a failed write keeps the old one
  // and a link planted at its name is replaced, not written through.
  try {
    files::write_replacing(settings_path().toStdString(), text.str());
    return true;
  } catch (const files::WriteError& e) {
    dialogs_.message(this, QString("The settings file \"%1\" could not be written: %2")
                               .arg(settings_path(), QString::fromStdString(e.what())));
    return false;
  }
}

void MainWindow::validate_save_directory() {
  if (!SAVE_DIRECTORY.empty() && QFileInfo(QString::fromStdString(SAVE_DIRECTORY)).isDir())
    return;
  dialogs_.message(this, kInvalidSaveDirectory);
  SAVE_DIRECTORY = current_directory().toStdString();
}
