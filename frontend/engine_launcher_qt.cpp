// QtEngineLauncher: the engine as a child process, found beside strativa or on PATH.
#include "engine_launcher_qt.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cmath>

#include "run_progress_dialog.h"

namespace {

// A runaway engine cannot fill memory with diagnostics; the last ones are what count.
constexpr qsizetype kKeptErrorBytes = 64 * 1024;

QString canonical(const QString& dir) {
  const QString c = QFileInfo(dir).canonicalFilePath();
  return c.isEmpty() ? QDir::cleanPath(QFileInfo(dir).absoluteFilePath()) : c;
}

QString executable_in(const QString& dir) {
  if (dir.isEmpty()) return {};
  return QStandardPaths::findExecutable(kEngineName, {dir});
}

}  // namespace

QString find_engine(const QString& program_dir, const QString& path_variable,
                    const QString& folder) {
  if (const QString beside = executable_in(program_dir); !beside.isEmpty()) return beside;
  const QString data_folder = canonical(folder);
  for (const QString& entry : path_variable.split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
    if (QDir::isRelativePath(entry)) continue;
    if (canonical(entry) == data_folder) continue;
    if (const QString found = executable_in(entry); !found.isEmpty()) return found;
  }
  return {};
}

std::optional<double> progress_of_line(QByteArrayView line) {
  const QByteArray text = line.toByteArray().trimmed();
  constexpr QByteArrayView kWord = "progress";
  if (!text.startsWith(kWord) || text.size() == kWord.size()) return std::nullopt;
  const char after = text.at(kWord.size());
  if (after != ' ' && after != '\t') return std::nullopt;
  bool ok = false;
  const double f = text.mid(kWord.size()).trimmed().toDouble(&ok);  // always "." decimals
  if (!ok || !std::isfinite(f)) return std::nullopt;
  return f;
}

QtEngineLauncher::QtEngineLauncher() : program_dir_(QCoreApplication::applicationDirPath()) {}

QtEngineLauncher::QtEngineLauncher(QString program_dir) : program_dir_(std::move(program_dir)) {}

EngineRun QtEngineLauncher::run(QWidget* parent, const QString& folder) {
  EngineRun result;
  const QString program = find_engine(program_dir_, qEnvironmentVariable("PATH"), folder);
  if (program.isEmpty()) {
    result.outcome = EngineRun::Outcome::NotStarted;
    result.error_text = QString("the engine %1 was found neither beside strativa (in %2) nor on PATH")
                            .arg(kEngineName, QDir::toNativeSeparators(program_dir_));
    return result;
  }

  QProcess process;
  process.setProgram(program);
  process.setArguments({});
  process.setWorkingDirectory(folder);
  process.setStandardInputFile(QProcess::nullDevice());

  RunProgressDialog dialog(parent);
  QByteArray pending_output;
  QByteArray errors;
  bool ended = false;
  QObject::connect(&process, &QProcess::readyReadStandardOutput, &dialog, [&] {
    pending_output += process.readAllStandardOutput();
    qsizetype end;
    while ((end = pending_output.indexOf('\n')) >= 0) {
      if (const auto f = progress_of_line(QByteArrayView(pending_output).first(end)))
        dialog.set_progress(*f);
      pending_output.remove(0, end + 1);
    }
    if (pending_output.size() > kKeptErrorBytes) pending_output.clear();  // no line ends
  });
  QObject::connect(&process, &QProcess::readyReadStandardError, &dialog, [&] {
    errors += process.readAllStandardError();
    if (errors.size() > kKeptErrorBytes) errors.remove(0, errors.size() - kKeptErrorBytes);
  });
  QObject::connect(&process, &QProcess::finished, &dialog, [&] {
    ended = true;
    dialog.accept();
  });

  process.start();
  if (!process.waitForStarted(-1)) {
    result.outcome = EngineRun::Outcome::NotStarted;
    result.error_text = QString("%1 could not be started: %2")
                            .arg(QDir::toNativeSeparators(program), process.errorString());
    return result;
  }

  dialog.exec();
  if (!ended) {
    process.kill();
    process.waitForFinished(-1);
    result.outcome = EngineRun::Outcome::Cancelled;
    result.error_text = "the calculation was cancelled";
    return result;
  }
  errors += process.readAllStandardError();
  result.error_text = QString::fromLocal8Bit(errors).trimmed();
  if (process.exitStatus() == QProcess::CrashExit) {
    result.outcome = EngineRun::Outcome::Crashed;
  } else {
    result.outcome = EngineRun::Outcome::Finished;
    result.exit_status = process.exitCode();
  }
  return result;
}
