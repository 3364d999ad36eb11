// QtEngineLauncher: runs the engine `zerulan` as a child process, without a shell and
// without arguments, in the working folder, behind the modal RunProgressDialog.
#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

#include "engine_launcher.h"

inline constexpr const char* kEngineName = "zerulan";

// The engine to run for the data folder `folder`: `zerulan` in `program_dir` (where
// strativa is), else the first one found in an absolute folder of `path_variable` (the
// value of PATH) other than `folder`. Empty when there is none. Relative PATH entries
// are skipped: they would name the data folder, whose files the user does not vouch for.
QString find_engine(const QString& program_dir, const QString& path_variable,
                    const QString& folder);

// The fraction of a line "progress F" that the engine prints on its standard output;
// nothing for any other line.
std::optional<double> progress_of_line(QByteArrayView line);

class QtEngineLauncher : public EngineLauncher {
 public:
  // Looks for the engine beside strativa's executable first.
  QtEngineLauncher();
  // Looks for it in `program_dir` first.
  explicit QtEngineLauncher(QString program_dir);

  // Shows the progress window modal over `parent` until the engine ends or the user
  // cancels it, which kills the engine.
  EngineRun run(QWidget* parent, const QString& folder) override;

 private:
  QString program_dir_;
};
