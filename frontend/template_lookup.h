// Where the front end finds a bundled structure-model template file.
#pragma once

#include <QString>

// The template file `name`: "templates/NAME" in the working directory when it is there,
// else "templates/NAME" beside the program, else "share/strativa/templates/NAME" in the
// folder above the program's. When none exists, the working directory's path, so that
// the error names the place looked at first.
QString template_file_path(const QString& name);
