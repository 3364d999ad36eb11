// Helpers of the fit tests: a main window on a worked example of a measured pattern with
// a scripted engine, calculated pattern files, the pixel mapping of the plot, and the slots.
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QStringList>

#include <cmath>

#include "colours.h"
#include "fixture.h"
#include "scripted_engine.h"

constexpr double kLambda = 1.5418;
constexpr double kPi = 3.141592653589793;

// 5° to 80° every 0.5°, intensity `base` except twice that at 60°. On the 1430 × 880
// surface of a 1920 × 1080 screen one degree is 1390/75 pixels and, with base 500, one
// intensity unit 0.83 pixel: angle a lands on column 20 + (a - 5)·1390/75 and intensity
// v on row 840 - 0.83·v.
inline QByteArray measured(double base = 500) {
  QByteArray text;
  for (int k = 0; k <= 150; ++k) {
    const double a = 5 + 0.5 * k;
    text += QByteArray::number(a) + " " + QByteArray::number(a == 60 ? 2 * base : base) + "\n";
  }
  return text;
}

// The abscissa s = 2·sin(θ)/λ of an angle 2θ, as the engine writes it (six decimals).
inline double abscissa(double two_theta) {
  const double s = 2 * std::sin(two_theta / 2 * kPi / 180) / kLambda;
  return std::round(s * 1e6) / 1e6;
}

struct Point {
  double angle;
  double intensity;
};

// A calculated pattern file as the engine writes it, at the given angles.
inline QByteArray pattern(const QList<Point>& points) {
  QByteArray text = " Test 1st line\r\n" + QByteArray::number(points.size()) + "\r\n";
  for (const Point& p : points) {
    text += QByteArray::number(abscissa(p.angle), 'f', 6) + "   " +
            QByteArray::number(p.intensity, 'f', 5) + "\r\n";
  }
  return text;
}

// A flat pattern of intensity v from 10° to 70° every 10°.
inline QByteArray flat_pattern(double v) {
  QList<Point> points;
  for (int a = 10; a <= 70; a += 10) points.append({double(a), v});
  return pattern(points);
}

// Column and row of a point of a fit on the worked example's plot, from the abscissa
// actually written in the file.
inline int column_of(double angle) {
  const double exact = 2 * std::asin(abscissa(angle) * kLambda / 2) * 180 / kPi;
  return static_cast<int>(std::nearbyint(20 + (exact - 5) * 1390.0 / 75.0));
}
inline int row_of(double intensity, double factor = 1) {
  return static_cast<int>(std::nearbyint(880 - 40 - factor * (intensity * 0.83)));
}

// The drawn colour of slot n as QImage gives it (0xRRGGBB).
inline QRgb colour_of(const MainWindow& w, int n) {
  const auto c = colours::from_text(w.FIT_MATRIX.slot(n).colour).value();
  return static_cast<QRgb>((colours::red(c) << 16) | (colours::green(c) << 8) | colours::blue(c));
}

// History names of slots 1..15, "-" for an empty slot, trailing empty slots left off.
inline QStringList names(const MainWindow& w) {
  QStringList out;
  for (int n = 1; n <= fits::kFitSlots; ++n) {
    const auto& s = w.FIT_MATRIX.slot(n);
    out << (s.is_empty() ? QString("-") : QString::fromStdString(s.history_name));
  }
  while (!out.isEmpty() && out.last() == "-") out.removeLast();
  return out;
}

inline QStringList save_listing(const Fixture& f) {
  return QDir(f.dir.path()).entryList({"zerulan*", ".zerulan*"}, QDir::Files | QDir::Hidden,
                                      QDir::Name);
}

// Opens the fit menu on check box n, as a right click does, and closes it again.
inline void open_fit_menu(MainWindow& w, int n) {
  emit w.fit_box(n)->customContextMenuRequested(QPoint(2, 2));
  w.fit_menu->hide();
}

struct Setup {
  ScriptedEngine engine;
  Fixture f{nullptr, QSize(1920, 1080), &engine};
  MainWindow& w = *f.form;

  explicit Setup(double base = 500) {
    f.write("m.xy", measured(base));
    f.open(f.path("m.xy"));
    f.write("zerulan.dat", "the structure model\n");
  }
  // "Run calculation" with a run that writes `tra`.
  void run(const QByteArray& tra) {
    engine.runs << ScriptedEngine::success(tra);
    w.run_button->click();
    ++done;
  }
  // n more runs with flat patterns: the k-th run of the test, stored as zerulan<k>.tra,
  // has intensity 100 + 10·k, drawn along its own row.
  void runs(int n) {
    for (int k = 0; k < n; ++k) run(flat_pattern(intensity(done)));
  }
  static double intensity(int k) { return 100 + 10 * k; }
  int done = 0;
};
