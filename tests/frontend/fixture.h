// A main window started in a fresh temporary working directory with scripted dialogs,
// and small helpers to write files there and read the plot's pixels.
#pragma once

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "application.h"
#include "plot_image.h"
#include "scripted_dialogs.h"

// The real measured patterns shipped with the tests, with their SOURCES.md.
inline QString test_data(const QString& name) {
  return QString(STRATIVA_TEST_DATA) + "/" + name;
}

class Fixture {
 public:
  // Starts the window on a screen of the given size; `config` (when not null) is written
  // as the settings file first. `engine` runs the calculations (none when null).
  explicit Fixture(const char* config = nullptr, QSize screen = QSize(1920, 1080),
                   EngineLauncher* engine = nullptr) {
    QDir::setCurrent(dir.path());
    if (config) write("config", config);
    form = create_windows(dialogs, engine, screen);
    form->show();
  }
  ~Fixture() {
    form.reset();
    QDir::setCurrent(QDir::tempPath());
  }

  QString path(const QString& name) const { return dir.filePath(name); }
  QString cwd() const { return QDir::currentPath() + "/"; }

  void write(const QString& name, const QByteArray& bytes) const {
    QFile f(path(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QByteArray read(const QString& name) const {
    QFile f(path(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  // "Open data file" with `file` chosen.
  void open(const QString& file) {
    dialogs.open_answers << file;
    form->open_data_file();
  }

  QRgb pixel(int x, int y) const { return form->plot->surface().pixel(x, y) & 0xFFFFFF; }

  QTemporaryDir dir;
  ScriptedDialogs dialogs;
  std::unique_ptr<MainWindow> form;
};

inline constexpr QRgb kWhite = 0xFFFFFF;
inline constexpr QRgb kBlack = 0x000000;
inline constexpr QRgb kRed = 0xFF0000;   // RGB notation, as QImage gives it
inline constexpr QRgb kGrey = 0x808080;
