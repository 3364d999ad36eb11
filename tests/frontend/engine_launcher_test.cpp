// The Qt engine launcher: where the engine is looked for, the progress lines, the modal
// progress window with its Cancel button, the ways a run ends, and whole runs of the
// built engine from the main window.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>
#include <stdexcept>

#include <signal.h>

#include "engine_launcher_qt.h"
#include "error.h"
#include "fixture.h"
#include "run_progress_dialog.h"
#include "template_window.h"

namespace {

// Writes an executable stand-in for the engine: a shell script named zerulan.
void write_engine(const QString& dir, const QByteArray& script) {
  const QString name = QDir(dir).filePath(kEngineName);
  QFile f(name);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write("#!/bin/sh\n" + script);
  f.close();
  QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// Calls `step` every 10 ms while a run is under way, with the progress window when one
// is shown, until it returns true.
void while_running(std::function<bool(RunProgressDialog*)> step) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, step] {
    auto* dialog = qobject_cast<RunProgressDialog*>(QApplication::activeModalWidget());
    if (step(dialog)) timer->deleteLater();
  });
  timer->start();
}

void touch(const QString& path) {
  QFile f(path);
  (void)f.open(QIODevice::WriteOnly);
}

QByteArray read_all(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Sets PATH for one scope.
class PathVariable {
 public:
  explicit PathVariable(const QByteArray& value) : old_(qgetenv("PATH")) {
    qputenv("PATH", value);
  }
  ~PathVariable() { qputenv("PATH", old_); }

 private:
  QByteArray old_;
};

}  // namespace

class EngineLauncherTest : public QObject {
  Q_OBJECT

 private slots:
  void engine_is_found_beside_then_on_path();
  void progress_lines_data();
  void progress_lines();
  void elapsed_time_text();
  void a_run_with_progress_and_a_failure();
  void cancel_kills_the_engine();
  void a_crash();
  void no_engine_anywhere();
  void the_built_engine_from_the_main_window();
  void the_built_engine_refusing_a_model();
  void a_failure_inside_a_command_is_told();
  void a_failure_inside_another_window_says_where();
};

void EngineLauncherTest::engine_is_found_beside_then_on_path() {
  QTemporaryDir beside, on_path, data;
  write_engine(beside.path(), "exit 0\n");
  write_engine(on_path.path(), "exit 0\n");
  write_engine(data.path(), "exit 0\n");
  const QString sep = QDir::listSeparator();
  const QString path = on_path.path() + sep + "/usr/bin";
  QCOMPARE(find_engine(beside.path(), path, data.path()),
           QDir(beside.path()).filePath("zerulan"));
  QTemporaryDir empty;
  QCOMPARE(find_engine(empty.path(), path, data.path()), QDir(on_path.path()).filePath("zerulan"));
  // Never the one in the data folder, named on PATH directly or relatively.
  QDir::setCurrent(data.path());
  QCOMPARE(find_engine(empty.path(), "." + sep + sep + data.path() + sep + on_path.path(),
                       data.path()),
           QDir(on_path.path()).filePath("zerulan"));
  QCOMPARE(find_engine(empty.path(), "." + sep + data.path() + "/", data.path()), QString());
  QDir::setCurrent(QDir::tempPath());
  // A file that cannot be executed is no engine.
  QFile::setPermissions(QDir(beside.path()).filePath("zerulan"),
                        QFile::ReadOwner | QFile::WriteOwner);
  QCOMPARE(find_engine(beside.path(), on_path.path(), data.path()),
           QDir(on_path.path()).filePath("zerulan"));
}

void EngineLauncherTest::progress_lines_data() {
  QTest::addColumn<QByteArray>("line");
  QTest::addColumn<double>("fraction");  // -1: not a progress line
  QTest::newRow("start") << QByteArray("progress 0") << 0.0;
  QTest::newRow("half") << QByteArray("progress 0.5") << 0.5;
  QTest::newRow("end, CRLF") << QByteArray("progress 1\r") << 1.0;
  QTest::newRow("exponent") << QByteArray("progress 2.5e-1") << 0.25;
  QTest::newRow("tab") << QByteArray("progress\t0.75") << 0.75;
  QTest::newRow("comma") << QByteArray("progress 0,5") << -1.0;
  QTest::newRow("no number") << QByteArray("progress") << -1.0;
  QTest::newRow("glued") << QByteArray("progress0.5") << -1.0;
  QTest::newRow("other line") << QByteArray("stage rods 1.2 s") << -1.0;
  QTest::newRow("text after") << QByteArray("progress 0.5 of 1") << -1.0;
}

void EngineLauncherTest::progress_lines() {
  QFETCH(QByteArray, line);
  QFETCH(double, fraction);
  const auto f = progress_of_line(line);
  if (fraction < 0) {
    QVERIFY(!f.has_value());
  } else {
    QVERIFY(f.has_value());
    QCOMPARE(*f, fraction);
  }
}

void EngineLauncherTest::elapsed_time_text() {
  QCOMPARE(elapsed_text(0), QString("Elapsed time: 0:00"));
  QCOMPARE(elapsed_text(7999), QString("Elapsed time: 0:07"));
  QCOMPARE(elapsed_text(61000), QString("Elapsed time: 1:01"));
  QCOMPARE(elapsed_text(3600000 + 62000), QString("Elapsed time: 1:01:02"));
}

void EngineLauncherTest::a_run_with_progress_and_a_failure() {
  QTemporaryDir bin, data;
  // Busy until it reports; then at a quarter; then it fails with one line on stderr.
  write_engine(bin.path(),
               "pwd > where; echo $# > arguments\n"
               "while [ ! -e go1 ]; do sleep 0.01; done\n"
               "echo 'progress 0.25'\n"
               "while [ ! -e go2 ]; do sleep 0.01; done\n"
               "echo 'zerulan: zerulan.dat:57: the cell needs three numbers' >&2\n"
               "exit 4\n");
  QWidget parent;
  parent.show();
  QtEngineLauncher launcher(bin.path());
  QStringList seen;
  while_running([&](RunProgressDialog* d) {
    if (!d) return false;
    if (!QFile::exists(data.filePath("go1"))) {
      if (d->bar()->maximum() != 0) return false;
      seen << "busy";
      seen << d->elapsed_label()->text().left(13);
      if (d->isModal() && d->isVisible()) seen << "modal";
      touch(data.filePath("go1"));
      return false;
    }
    if (d->bar()->maximum() == 1000 && d->bar()->value() == 250) {
      seen << "a quarter";
      touch(data.filePath("go2"));
      return true;
    }
    return false;
  });
  const EngineRun run = launcher.run(&parent, data.path());
  QCOMPARE(seen, (QStringList{"busy", "Elapsed time:", "modal", "a quarter"}));
  QCOMPARE(run.outcome, EngineRun::Outcome::Finished);
  QCOMPARE(run.exit_status, 4);
  QCOMPARE(run.error_text, QString("zerulan: zerulan.dat:57: the cell needs three numbers"));
  QCOMPARE(read_all(data.filePath("where")).trimmed(),
           QDir(data.path()).canonicalPath().toUtf8());
  QCOMPARE(read_all(data.filePath("arguments")).trimmed(), QByteArray("0"));
  QVERIFY(!QApplication::activeModalWidget());
}

void EngineLauncherTest::cancel_kills_the_engine() {
  QTemporaryDir bin, data;
  write_engine(bin.path(), "echo $$ > pid\nexec sleep 60\n");
  QtEngineLauncher launcher(bin.path());
  while_running([&](RunProgressDialog* d) {
    if (!d || read_all(data.filePath("pid")).trimmed().isEmpty()) return false;
    d->cancel_button()->click();
    return true;
  });
  const EngineRun run = launcher.run(nullptr, data.path());
  QCOMPARE(run.outcome, EngineRun::Outcome::Cancelled);
  const pid_t pid = read_all(data.filePath("pid")).trimmed().toInt();
  QVERIFY(pid > 0);
  QCOMPARE(::kill(pid, 0), -1);  // gone, not left running
}

void EngineLauncherTest::a_crash() {
  QTemporaryDir bin, data;
  write_engine(bin.path(), "echo 'about to fail' >&2\nkill -SEGV $$\n");
  QtEngineLauncher launcher(bin.path());
  const EngineRun run = launcher.run(nullptr, data.path());
  QCOMPARE(run.outcome, EngineRun::Outcome::Crashed);
  QCOMPARE(run.error_text, QString("about to fail"));
}

void EngineLauncherTest::no_engine_anywhere() {
  QTemporaryDir empty, data;
  write_engine(data.path(), "touch ran\n");  // a zerulan in the data folder is never run
  const PathVariable path(".:" + data.path().toUtf8());
  QtEngineLauncher launcher(empty.path());
  const EngineRun run = launcher.run(nullptr, data.path());
  QCOMPARE(run.outcome, EngineRun::Outcome::NotStarted);
  QCOMPARE(run.error_text, "the engine zerulan was found neither beside strativa (in " +
                               empty.path() + ") nor on PATH");
  QVERIFY(!QFile::exists(data.filePath("ran")));
}

void EngineLauncherTest::the_built_engine_from_the_main_window() {
  QtEngineLauncher launcher(STRATIVA_ENGINE_DIR);
  Fixture f(nullptr, QSize(1920, 1080), &launcher);
  const QString example = STRATIVA_EXAMPLE_DIR;
  QVERIFY(QFile::copy(example + "/zerulan.dat", f.path("zerulan.dat")));
  f.open(example + "/montmorillonite_Wyoming_RockJock_CuKa.xy");
  MainWindow& w = *f.form;
  w.run_button->click();
  QCOMPARE(f.dialogs.messages, QStringList());
  QCOMPARE(w.NBRE_FITS, 1);
  for (const char* name : {"zerulan0.tra", "zerulan0.res", "zerulan0.dat"})
    QVERIFY2(QFile::exists(f.path(name)), name);
  QCOMPARE(f.read("zerulan0.tra"), f.read("zerulan.tra"));
  QCOMPARE(w.fit_box(1)->text(), QString("zerulan0.tra"));
  QVERIFY(w.FIT_MATRIX.slot(1).factor != "norm");
  // The fit is on the plot: pixels of its colour inside the frame.
  const auto c = colours::from_text(w.FIT_MATRIX.slot(1).colour).value();
  const QRgb rgb =
      static_cast<QRgb>((colours::red(c) << 16) | (colours::green(c) << 8) | colours::blue(c));
  int drawn = 0;
  for (int y = 10; y <= 840; ++y)
    for (int x = 20; x <= 1410; ++x) drawn += f.pixel(x, y) == rgb;
  QVERIFY2(drawn > 1000, qPrintable(QString::number(drawn)));
  // A second run gets the next number and pushes the first down.
  w.run_button->click();
  QCOMPARE(w.FIT_MATRIX.slot(1).history_name, std::string("zerulan1.tra"));
  QCOMPARE(w.FIT_MATRIX.slot(2).history_name, std::string("zerulan0.tra"));
  QVERIFY(f.dialogs.messages.isEmpty());
}

void EngineLauncherTest::the_built_engine_refusing_a_model() {
  QtEngineLauncher launcher(STRATIVA_ENGINE_DIR);
  Fixture f(nullptr, QSize(1920, 1080), &launcher);
  f.open(QString(STRATIVA_EXAMPLE_DIR) + "/montmorillonite_Wyoming_RockJock_CuKa.xy");
  MainWindow& w = *f.form;
  // No model at all (a project opened in a new folder): told what to do, nothing run.
  w.run_button->click();
  QCOMPARE(f.dialogs.messages.size(), 1);
  QVERIFY2(f.dialogs.messages[0].startsWith("There is no structure model zerulan.dat in the "
                                            "working folder"), qPrintable(f.dialogs.messages[0]));
  QVERIFY(f.dialogs.messages[0].contains("Save the structure model file"));
  QVERIFY(!QFile::exists(f.path("zerulan.res")));
  // A model cut short.
  f.write("zerulan.dat", "1\n5.0 2.9 90\n");
  f.dialogs.messages.clear();
  w.run_button->click();
  QCOMPARE(f.dialogs.messages.size(), 1);
  QVERIFY2(f.dialogs.messages[0].startsWith("The calculation failed: zerulan: zerulan.dat:"),
           qPrintable(f.dialogs.messages[0]));
  QCOMPARE(w.NBRE_FITS, 0);
  QVERIFY(!w.HAVE_FITS && !w.fit_group->isVisible());
  QVERIFY(!QFile::exists(f.path("zerulan0.tra")));
}

// An exception that a command lets out (here from the launcher) is told to the user and
// ends the command only: the window, its pattern and its fits stay.
void EngineLauncherTest::a_failure_inside_a_command_is_told() {
  struct Throwing : EngineLauncher {
    EngineRun run(QWidget*, const QString&) override { throw std::runtime_error("out of file handles"); }
  } engine;
  Fixture f(nullptr, QSize(1920, 1080), &engine);
  f.write("m.xy", "10 100\n20 200\n30 150\n");
  f.open(f.path("m.xy"));
  f.write("zerulan.dat", "a model\n");
  f.form->run_button->click();
  QCOMPARE(f.dialogs.messages.last(), QString("The command could not be completed: out of file handles"));
  QVERIFY(f.form->isVisible());
  QVERIFY(f.form->HAVE_RAW_DATA);
  QVERIFY(f.form->FIT_MATRIX.slot(1).is_empty());
  QVERIFY(!f.form->run_guarded([] { throw 42; }));
  QCOMPARE(f.dialogs.messages.last(), QString("The command could not be completed: an unknown error occurred."));
}

// A button of another window has the same boundary, and an error that knows its file and
// line says them: the template window's run, whose engine fails inside it.
void EngineLauncherTest::a_failure_inside_another_window_says_where() {
  struct Throwing : EngineLauncher {
    EngineRun run(QWidget*, const QString&) override {
      throw failure::Error("the field is not a number", "zerulan.dat", 7);
    }
  } engine;
  Fixture f(nullptr, QSize(1920, 1080), &engine);
  QVERIFY(QDir(f.dir.path()).mkpath("templates"));
  QFile source(QStringLiteral(STRATIVA_SOURCE_DIR "/templates/turbostratic_Mn.txt"));
  QVERIFY(source.open(QIODevice::ReadOnly));
  f.write("templates/turbostratic_Mn.txt", source.readAll());
  f.dialogs.confirm_answers << true;
  f.form->template_window->generate_button->click();
  QCOMPARE(f.dialogs.messages.last(),
           QString("The command could not be completed: zerulan.dat:7: the field is not a number"));
  QVERIFY(f.form->FIT_MATRIX.slot(1).is_empty());
}

QTEST_MAIN(EngineLauncherTest)
#include "engine_launcher_test.moc"
