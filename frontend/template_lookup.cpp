// Looking up a bundled template file: the working directory, then beside the program.
#include "template_lookup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString template_file_path(const QString& name) {
  const QString in_work_dir = QDir::current().filePath("templates/" + name);
  const QString program_dir = QCoreApplication::applicationDirPath();
  const QString candidates[] = {
      in_work_dir,
      QDir(program_dir).filePath("templates/" + name),
      QDir(program_dir).filePath("../share/strativa/templates/" + name),
  };
  for (const QString& path : candidates)
    if (QFileInfo(path).isFile()) return QDir::cleanPath(path);
  return in_work_dir;
}
