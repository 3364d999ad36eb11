// Looking up a bundled template file: the working directory, then the program's data.
#include "template_lookup.h"

#include <QDir>

#include "data_paths.h"

QString template_file_path(const QString& name) {
  const QString relative = "templates/" + name;
  const QString found = find_data_file(relative, QDir::currentPath());
  return found.isEmpty() ? QDir::current().filePath(relative) : found;
}
