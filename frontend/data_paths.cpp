// Data folder lookup: working folder, program folder, installed data folder.
#include "data_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString installed_data_dir(const QString& program_dir) {
  if (program_dir.isEmpty()) return {};
  const QString dir =
      QDir::cleanPath(QDir(program_dir).absoluteFilePath(QString("../") + kDataFolderBelowPrefix));
  return QFileInfo(dir).isDir() ? dir : QString();
}

QString installed_data_dir() {
  return installed_data_dir(QCoreApplication::applicationDirPath());
}

QString find_data_file(const QString& relative, const QString& working_dir,
                       const QString& program_dir) {
  for (const QString& base : {working_dir, program_dir, installed_data_dir(program_dir)}) {
    if (base.isEmpty()) continue;
    const QFileInfo candidate(QDir(base).absoluteFilePath(relative));
    if (candidate.isFile()) return QDir::cleanPath(candidate.absoluteFilePath());
  }
  return {};
}

QString find_data_file(const QString& relative, const QString& working_dir) {
  return find_data_file(relative, working_dir, QCoreApplication::applicationDirPath());
}
