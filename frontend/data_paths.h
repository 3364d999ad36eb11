// Where strativa finds the files installed with it (the template file, the examples): the
// data folder <program folder>/../share/strativa, which the build tree mirrors.
#pragma once

#include <QString>

// The data folder below an installation prefix, and so below the program folder's parent.
inline constexpr char kDataFolderBelowPrefix[] = "share/strativa";

// The data folder of the program in `program_dir` (absolute, cleaned), or empty when
// there is no such folder.
QString installed_data_dir(const QString& program_dir);
// The data folder of the running program.
QString installed_data_dir();

// The data file `relative` (a fixed name such as "templates/turbostratic_Mn.txt"): the one
// below `working_dir` first, so a user may keep an edited copy with the data, then the one
// below `program_dir`, then the one in the data folder. Empty when none of them exists.
QString find_data_file(const QString& relative, const QString& working_dir,
                       const QString& program_dir);
// The same for the running program.
QString find_data_file(const QString& relative, const QString& working_dir);
