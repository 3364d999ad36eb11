// ScriptedEngine stands in for the engine: each run writes the files scripted for it into
// the folder and ends as scripted, and records what the folder held when it started.
#pragma once

#include <QDir>
#include <QFile>
#include <QList>
#include <QMap>
#include <QStringList>

#include "engine_launcher.h"

struct ScriptedRun {
  EngineRun result;
  QMap<QString, QByteArray> writes;  // file name -> bytes, written into the folder
};

class ScriptedEngine : public EngineLauncher {
 public:
  QList<ScriptedRun> runs;
  QStringList folders;              // the folder of every run
  QList<QStringList> start_files;   // the files of the folder when each run started
  int unexpected = 0;               // runs without a script

  EngineRun run(QWidget*, const QString& folder) override {
    folders << folder;
    start_files << QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    if (runs.isEmpty()) {
      ++unexpected;
      EngineRun none;
      none.outcome = EngineRun::Outcome::NotStarted;
      none.error_text = "no scripted run";
      return none;
    }
    const ScriptedRun r = runs.takeFirst();
    for (auto it = r.writes.cbegin(); it != r.writes.cend(); ++it) {
      QFile f(QDir(folder).filePath(it.key()));
      if (f.open(QIODevice::WriteOnly)) f.write(it.value());
    }
    return r.result;
  }

  // A complete run: the pattern and the report, exit status 0.
  static ScriptedRun success(const QByteArray& pattern, const QByteArray& report = "report\r\n") {
    ScriptedRun r;
    r.result.outcome = EngineRun::Outcome::Finished;
    r.result.exit_status = 0;
    r.writes.insert("zerulan.tra", pattern);
    r.writes.insert("zerulan.res", report);
    return r;
  }
};
