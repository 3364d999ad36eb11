// The fit history through the main window, with a scripted engine: "Run calculation",
// the numbered history files and the slot order, failed runs, the fits drawn at their
// pixels, and the commands of the fit menu and the fit check boxes.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDrag>
#include <QGroupBox>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cmath>

#include "colours.h"
#include "fixture.h"
#include "scripted_engine.h"

namespace {

constexpr double kLambda = 1.5418;
constexpr double kPi = 3.141592653589793;

// 5° to 80° every 0.5°, intensity `base` except twice that at 60°. On the 1430 × 880
// surface of a 1920 × 1080 screen one degree is 1390/75 pixels and, with base 500, one
// intensity unit 0.83 pixel: angle a lands on column 20 + (a - 5)·1390/75 and intensity
// v on row 840 - 0.83·v.
QByteArray measured(double base = 500) {
  QByteArray text;
  for (int k = 0; k <= 150; ++k) {
    const double a = 5 + 0.5 * k;
    text += QByteArray::number(a) + " " + QByteArray::number(a == 60 ? 2 * base : base) + "\n";
  }
  return text;
}

// The abscissa s = 2·sin(θ)/λ of an angle 2θ, as the engine writes it (six decimals).
double abscissa(double two_theta) {
  const double s = 2 * std::sin(two_theta / 2 * kPi / 180) / kLambda;
  return std::round(s * 1e6) / 1e6;
}

struct Point {
  double angle;
  double intensity;
};

// A calculated pattern file as the engine writes it, at the given angles.
QByteArray pattern(const QList<Point>& points) {
  QByteArray text = " Test 1st line\r\n" + QByteArray::number(points.size()) + "\r\n";
  for (const Point& p : points) {
    text += QByteArray::number(abscissa(p.angle), 'f', 6) + "   " +
            QByteArray::number(p.intensity, 'f', 5) + "\r\n";
  }
  return text;
}

// A flat pattern of intensity v from 10° to 70° every 10°.
QByteArray flat_pattern(double v) {
  QList<Point> points;
  for (int a = 10; a <= 70; a += 10) points.append({double(a), v});
  return pattern(points);
}

// Column and row of a point of a fit on the worked example's plot, from the abscissa
// actually written in the file.
int column_of(double angle) {
  const double exact = 2 * std::asin(abscissa(angle) * kLambda / 2) * 180 / kPi;
  return static_cast<int>(std::nearbyint(20 + (exact - 5) * 1390.0 / 75.0));
}
int row_of(double intensity, double factor = 1) {
  return static_cast<int>(std::nearbyint(880 - 40 - factor * (intensity * 0.83)));
}

// The drawn colour of slot n as QImage gives it (0xRRGGBB).
QRgb colour_of(const TFORM1& w, int n) {
  const auto c = colours::from_text(w.FIT_MATRIX.slot(n).colour).value();
  return static_cast<QRgb>((colours::red(c) << 16) | (colours::green(c) << 8) | colours::blue(c));
}

// History names of slots 1..15, "-" for an empty slot, trailing empty slots left off.
QStringList names(const TFORM1& w) {
  QStringList out;
  for (int n = 1; n <= fits::kFitSlots; ++n) {
    const auto& s = w.FIT_MATRIX.slot(n);
    out << (s.is_empty() ? QString("-") : QString::fromStdString(s.history_name));
  }
  while (!out.isEmpty() && out.last() == "-") out.removeLast();
  return out;
}

QStringList save_listing(const Fixture& f) {
  return QDir(f.dir.path()).entryList({"zerulan*", ".zerulan*"}, QDir::Files | QDir::Hidden,
                                      QDir::Name);
}

// Opens the fit menu on check box n, as a right click does, and closes it again.
void open_fit_menu(TFORM1& w, int n) {
  emit w.CheckBox(n)->customContextMenuRequested(QPoint(2, 2));
  w.Popup_fits->hide();
}

struct Setup {
  ScriptedEngine engine;
  Fixture f{nullptr, QSize(1920, 1080), &engine};
  TFORM1& w = *f.form;

  explicit Setup(double base = 500) {
    f.write("m.xy", measured(base));
    f.open(f.path("m.xy"));
    f.write("zerulan.dat", "the structure model\n");
  }
  // "Run calculation" with a run that writes `tra`.
  void run(const QByteArray& tra) {
    engine.runs << ScriptedEngine::success(tra);
    w.Button1->click();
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

}  // namespace

class FitsTest : public QObject {
  Q_OBJECT

 private slots:
  void first_run_stores_a_fit();
  void runs_fill_the_history_from_the_top();
  void numbers_follow_the_files_of_earlier_sessions();
  void stuck_fits_keep_their_slots();
  void sixteen_runs_drop_the_oldest();
  void factor_text_data();
  void factor_text();
  void failed_runs_add_no_fit_data();
  void failed_runs_add_no_fit();
  void no_engine_and_no_save_directory();
  void fit_drawn_at_the_mapped_pixels();
  void antialiased_fit();
  void normalised_fit();
  void fits_that_cannot_be_drawn();
  void box_changes_record_and_redraw();
  void fit_menu_modes_and_stick();
  void caption_editor();
  void colour_change_redraws();
  void delete_fit_data();
  void delete_fit();
  void delete_refusals();
  void stuck_fit_below_a_gap_is_drawn();
  void save_fit_copies_byte_for_byte();
  void drag_starts_on_a_left_button_move();
};

void FitsTest::first_run_stores_a_fit() {
  Setup s;
  TFORM1& w = s.w;
  QVERIFY(w.Button1->isVisible());
  QVERIFY(!w.CheckGroup1->isVisible());
  const QByteArray tra = flat_pattern(250);
  s.run(tra);
  QCOMPARE(s.engine.folders, QStringList{QDir::currentPath()});
  QCOMPARE(save_listing(s.f), (QStringList{"zerulan.dat", "zerulan.res", "zerulan.tra",
                                           "zerulan0.dat", "zerulan0.res", "zerulan0.tra"}));
  QCOMPARE(s.f.read("zerulan0.tra"), tra);
  QCOMPARE(s.f.read("zerulan0.res"), QByteArray("report\r\n"));
  QCOMPARE(s.f.read("zerulan0.dat"), QByteArray("the structure model\n"));
  const auto& slot = w.FIT_MATRIX.slot(1);
  QCOMPARE(slot.stuck, std::string("0"));
  QCOMPARE(slot.reserved, std::string("0"));
  QCOMPARE(slot.factor, std::string("4"));  // 1000 / 250
  QCOMPARE(slot.caption, std::string("zerulan0.tra"));
  QCOMPARE(slot.history_name, std::string("zerulan0.tra"));
  QCOMPARE(slot.displayed, std::string("1"));
  QCOMPARE(w.NBRE_FITS, 1);
  QVERIFY(w.HAVE_FITS);
  QVERIFY(!w.FIT_COMES_FROM_ZERULAN);
  QCOMPARE(w.CheckBox(1)->text(), QString("zerulan0.tra"));
  QVERIFY(w.CheckBox(1)->isChecked());
  QVERIFY(w.CheckGroup1->isVisible());
  QVERIFY(!w.Combine_fits_box->isVisible());
  // Drawn at once, in its colour.
  QCOMPARE(s.f.pixel(400, row_of(250)), colour_of(w, 1));
  QVERIFY(s.f.dialogs.messages.isEmpty());
}

void FitsTest::runs_fill_the_history_from_the_top() {
  Setup s;
  s.runs(3);
  QCOMPARE(names(s.w), (QStringList{"zerulan2.tra", "zerulan1.tra", "zerulan0.tra"}));
  QCOMPARE(s.w.NBRE_FITS, 3);
  for (int n = 1; n <= 3; ++n) {
    QCOMPARE(s.w.CheckBox(n)->text(), QString("zerulan%1.tra").arg(3 - n));
    QVERIFY(s.w.CheckBox(n)->isChecked());
  }
  QCOMPARE(s.w.CheckBox(4)->text(), QString("No fit stored"));
  QVERIFY(!s.w.CheckBox(4)->isChecked());
  QVERIFY(s.w.Combine_fits_box->isVisible() && s.w.Combine_button->isVisible());
  // Every displayed fit is drawn.
  for (int n = 1; n <= 3; ++n)
    QCOMPARE(s.f.pixel(400, row_of(Setup::intensity(3 - n))), colour_of(s.w, n));
  // An earlier pattern is never stored again: each run saw no zerulan.tra at its start.
  for (const QStringList& files : s.engine.start_files)
    QVERIFY(!files.contains("zerulan.tra"));
  QVERIFY(s.f.dialogs.messages.isEmpty());
}

void FitsTest::numbers_follow_the_files_of_earlier_sessions() {
  Setup s;
  s.f.write("zerulan0.tra", "older");
  s.f.write("zerulan1.tra", "older");
  s.run(flat_pattern(100));
  QCOMPARE(names(s.w), QStringList{"zerulan2.tra"});
  QVERIFY(QFile::exists(s.f.path("zerulan2.res")));
  QCOMPARE(s.f.read("zerulan0.tra"), QByteArray("older"));
}

void FitsTest::stuck_fits_keep_their_slots() {
  Setup s;
  TFORM1& w = s.w;
  s.runs(5);  // A = zerulan4 in slot 1 ... E = zerulan0 in slot 5
  open_fit_menu(w, 3);
  w.Stick->trigger();
  QVERIFY(w.FIT_MATRIX.slot(3).is_stuck());
  s.runs(1);
  // F, A, C, B, D, E.
  QCOMPARE(names(w), (QStringList{"zerulan5.tra", "zerulan4.tra", "zerulan2.tra",
                                  "zerulan3.tra", "zerulan1.tra", "zerulan0.tra"}));
  QVERIFY(w.FIT_MATRIX.slot(3).is_stuck());
  QVERIFY(w.CheckBox(3)->font().bold());
  QVERIFY(!w.CheckBox(4)->font().bold());
  QCOMPARE(w.CheckBox(4)->text(), QString("zerulan3.tra"));
  QCOMPARE(w.NBRE_FITS, 6);
}

void FitsTest::sixteen_runs_drop_the_oldest() {
  Setup s;
  TFORM1& w = s.w;
  s.runs(15);
  open_fit_menu(w, 15);
  w.Stick->trigger();  // zerulan0 stuck in slot 15
  s.runs(1);
  // With slot 15 stuck, the fit that leaves is the one of slot 14, zerulan1.
  QCOMPARE(w.NBRE_FITS, 15);
  QCOMPARE(w.FIT_MATRIX.slot(1).history_name, std::string("zerulan15.tra"));
  QCOMPARE(w.FIT_MATRIX.slot(14).history_name, std::string("zerulan2.tra"));
  QCOMPARE(w.FIT_MATRIX.slot(15).history_name, std::string("zerulan0.tra"));
  open_fit_menu(w, 15);
  w.Stick->trigger();  // unstick
  s.runs(1);
  QCOMPARE(w.NBRE_FITS, 15);
  QCOMPARE(w.FIT_MATRIX.slot(15).history_name, std::string("zerulan2.tra"));
  QVERIFY(!names(w).contains("zerulan0.tra") && !names(w).contains("zerulan1.tra"));
  // The files of the fits that left stay.
  for (const char* name : {"zerulan0.tra", "zerulan0.res", "zerulan0.dat", "zerulan1.tra"})
    QVERIFY2(QFile::exists(s.f.path(name)), name);
}

void FitsTest::factor_text_data() {
  QTest::addColumn<double>("base");
  QTest::addColumn<QByteArray>("tra");
  QTest::addColumn<QString>("factor");
  // The reference is the largest measured intensity: twice the base.
  QTest::newRow("2000 / 400") << 1000.0 << pattern({{20, 100}, {30, 400}, {40, 50}}) << "5";
  QTest::newRow("1000 / 3")
      << 500.0 << pattern({{20, 1}, {30, 3}, {40, 2}}) << "333.333333333333";
  QTest::newRow("8000 / 2e5") << 4000.0 << pattern({{20, 2e5}, {30, 1}, {40, 1}}) << "0.04";
  QTest::newRow("all zero") << 500.0 << pattern({{20, 0}, {30, 0}, {40, 0}}) << "norm";
}

void FitsTest::factor_text() {
  QFETCH(double, base);
  QFETCH(QByteArray, tra);
  QFETCH(QString, factor);
  Setup s(base);
  QCOMPARE(s.w.NORMALIZATION_INTENSITY, 2 * base);
  s.run(tra);
  QCOMPARE(QString::fromStdString(s.w.FIT_MATRIX.slot(1).factor), factor);
}

void FitsTest::failed_runs_add_no_fit_data() {
  QTest::addColumn<int>("outcome");
  QTest::addColumn<int>("status");
  QTest::addColumn<QString>("stderr_text");
  QTest::addColumn<bool>("writes_pattern");
  QTest::addColumn<QString>("message");
  using O = EngineRun::Outcome;
  QTest::newRow("exit status with its reason")
      << int(O::Finished) << 1
      << "zerulan: zerulan.dat:57: the cell needs three numbers\n" << false
      << "The calculation failed: zerulan: zerulan.dat:57: the cell needs three numbers";
  QTest::newRow("the last line of several")
      << int(O::Finished) << 1 << "a warning\nzerulan: cannot open zerulan.dat\n\n" << false
      << "The calculation failed: zerulan: cannot open zerulan.dat";
  QTest::newRow("exit status without a reason")
      << int(O::Finished) << 3 << "" << false << "The calculation failed: zerulan ended with exit status 3";
  QTest::newRow("a pattern written but a failure status")
      << int(O::Finished) << 1 << "zerulan: out of memory" << true
      << "The calculation failed: zerulan: out of memory";
  QTest::newRow("crash") << int(O::Crashed) << 0 << "" << false
                         << "The calculation failed: zerulan stopped abnormally";
  QTest::newRow("missing engine")
      << int(O::NotStarted) << 0 << "the engine zerulan was found nowhere" << false
      << "The calculation failed: the engine zerulan was found nowhere";
  QTest::newRow("success without a pattern")
      << int(O::Finished) << 0 << "" << false
      << "The calculation failed: zerulan ended without writing zerulan.tra";
  QTest::newRow("cancelled") << int(O::Cancelled) << 0 << "the calculation was cancelled"
                             << false << "";
}

void FitsTest::failed_runs_add_no_fit() {
  QFETCH(int, outcome);
  QFETCH(int, status);
  QFETCH(QString, stderr_text);
  QFETCH(bool, writes_pattern);
  QFETCH(QString, message);
  for (const bool with_history : {false, true}) {
    Setup s;
    TFORM1& w = s.w;
    if (with_history) s.runs(2);
    const QByteArray stale = s.f.read("zerulan.tra");
    const auto matrix = w.FIT_MATRIX;
    const QStringList listing = save_listing(s.f);
    const QImage plot = w.Image1->surface().copy();

    ScriptedRun r;
    r.result.outcome = static_cast<EngineRun::Outcome>(outcome);
    r.result.exit_status = status;
    r.result.error_text = stderr_text;
    r.writes.insert("zerulan.res", "partial report");
    if (writes_pattern) r.writes.insert("zerulan.tra", flat_pattern(300));
    s.engine.runs << r;
    w.Button1->click();

    QCOMPARE(s.f.dialogs.messages, message.isEmpty() ? QStringList() : QStringList{message});
    QVERIFY(w.FIT_MATRIX == matrix);
    QCOMPARE(w.NBRE_FITS, with_history ? 2 : 0);
    QCOMPARE(w.HAVE_FITS, with_history);
    QCOMPARE(w.CheckGroup1->isVisible(), with_history);
    QVERIFY(!w.FIT_COMES_FROM_ZERULAN);
    QVERIFY(w.Image1->surface() == plot);
    // Nothing new in the save directory; the earlier pattern is back unless the run
    // wrote another.
    QByteArray now = s.f.read("zerulan.tra");
    QCOMPARE(now, writes_pattern ? flat_pattern(300) : stale);
    QStringList expected = listing;
    for (const char* written : {"zerulan.res", writes_pattern ? "zerulan.tra" : nullptr})
      if (written && !expected.contains(written)) expected << written;
    expected.sort();
    QCOMPARE(save_listing(s.f), expected);
  }
}

void FitsTest::no_engine_and_no_save_directory() {
  {
    Fixture f;
    f.write("m.xy", measured());
    f.open(f.path("m.xy"));
    f.form->Button1Click();
    QCOMPARE(f.dialogs.messages, QStringList{"The calculation failed: no engine is available"});
    QCOMPARE(f.form->NBRE_FITS, 0);
  }
  Setup s;
  s.runs(1);
  const auto matrix = s.w.FIT_MATRIX;
  s.w.SAVE_DIRECTORY = s.f.path("no_such_folder/").toStdString();
  s.run(flat_pattern(300));
  QCOMPARE(s.f.dialogs.messages.size(), 1);
  QVERIFY2(s.f.dialogs.messages[0].startsWith("The calculated pattern could not be stored: "),
           qPrintable(s.f.dialogs.messages[0]));
  QVERIFY(s.w.FIT_MATRIX == matrix);
  QCOMPARE(s.w.NBRE_FITS, 1);
  QVERIFY(!s.w.FIT_COMES_FROM_ZERULAN);
}

void FitsTest::fit_drawn_at_the_mapped_pixels() {
  Setup s;
  TFORM1& w = s.w;
  // From 2θ = 0 (s = 0) to 85°, beyond the window's 80°; rising from 30° to 40°.
  s.run(pattern({{0, 300},
                 {10, 300},
                 {20, 300},
                 {30, 300},
                 {40, 600},
                 {50, 300},
                 {70, 300},
                 {85, 300}}));
  const QRgb c = colour_of(w, 1);
  // Exact points and the flat stretches between them.
  for (double a : {10.0, 20.0, 30.0, 40.0, 50.0})
    QCOMPARE(s.f.pixel(column_of(a), row_of(a == 40 ? 600 : 300)), c);
  QCOMPARE(s.f.pixel((column_of(10) + column_of(20)) / 2, row_of(300)), c);
  QCOMPARE(s.f.pixel((column_of(50) + column_of(70)) / 2, row_of(300)), c);
  QCOMPARE(s.f.pixel(column_of(20), row_of(300) - 1), kWhite);
  // The rising stretch passes half way between its ends.
  const int mid_x = (column_of(30) + column_of(40)) / 2;
  bool on_line = false;
  for (int y = row_of(600); y <= row_of(300); ++y) on_line |= s.f.pixel(mid_x, y) == c;
  QVERIFY(on_line);
  // The first point at 0° lies left of the surface; plain drawing brings the pen in from
  // there, so the stretch crosses the left margin.
  QCOMPARE(s.f.pixel(5, row_of(300)), c);
  // Nothing beyond the window's end: 75° lies between 70° and the undrawn 85°.
  QCOMPARE(s.f.pixel(column_of(75), row_of(300)), kWhite);
  // The measured pattern is still there, under the fit.
  QCOMPARE(s.f.pixel(720, 425), kRed);
  QVERIFY(s.f.dialogs.messages.isEmpty());
}

void FitsTest::antialiased_fit() {
  Setup s;
  TFORM1& w = s.w;
  s.run(pattern({{0, 300}, {10, 300}, {20, 300}, {30, 300}, {85, 300}}));
  const QRgb c = colour_of(w, 1);
  w.antialiasing_status->setChecked(true);  // its handler redraws
  // A flat stretch between two points inside the window covers its row fully.
  QCOMPARE(s.f.pixel((column_of(10) + column_of(20)) / 2, row_of(300)), c);
  QCOMPARE(s.f.pixel((column_of(10) + column_of(20)) / 2, row_of(300) + 1), kWhite);
  // Only the stretch from the last point before the window is drawn: from 0° to 10°,
  // which also crosses the margin, but not from 30° to 85°.
  QCOMPARE(s.f.pixel(5, row_of(300)), c);
  QCOMPARE(s.f.pixel(column_of(50), row_of(300)), kWhite);
  QVERIFY(s.f.dialogs.messages.isEmpty());
}

void FitsTest::normalised_fit() {
  Setup s;
  TFORM1& w = s.w;
  s.run(flat_pattern(250));
  QCOMPARE(w.FIT_MATRIX.slot(1).factor, std::string("4"));
  const QRgb c = colour_of(w, 1);
  w.NORMALIZATION = true;
  w.REDRAW_PLOT(w.MIN_EXP_ANGLE, w.MAX_EXP_ANGLE);
  // 4 × 250 = 1000, the measured maximum: the line runs along the top of the frame.
  QCOMPARE(s.f.pixel(400, 10), c);
  QCOMPARE(s.f.pixel(400, row_of(250)), kWhite);
  w.FIT_MATRIX.slot(1).factor = "2";  // twice the drawn height
  w.REDRAW_PLOT(w.MIN_EXP_ANGLE, w.MAX_EXP_ANGLE);
  QCOMPARE(s.f.pixel(400, row_of(250, 2)), c);
  QCOMPARE(row_of(250, 2), 425);
  w.FIT_MATRIX.slot(1).factor = "norm";
  w.REDRAW_PLOT(w.MIN_EXP_ANGLE, w.MAX_EXP_ANGLE);
  QCOMPARE(s.f.dialogs.messages,
           QStringList{"This fit could not be drawn: its normalisation factor \"norm\" is not "
                       "a number"});
}

void FitsTest::fits_that_cannot_be_drawn() {
  Setup s;
  TFORM1& w = s.w;
  s.run(flat_pattern(300));  // zerulan0: drawn
  QByteArray bad_line = flat_pattern(200);
  bad_line.replace("\r\n0.", "\r\nx.");  // the abscissa of the first data line, line 3
  s.run(bad_line);  // zerulan1
  QByteArray beyond = flat_pattern(100);
  beyond += "1.400000   100.00000\r\n";  // line 10: s·λ/2 > 1, no angle
  s.run(beyond);  // zerulan2
  const QString dir = QString::fromStdString(w.SAVE_DIRECTORY);
  const QStringList expected{
      "This fit could not be drawn: " + dir + "zerulan1.tra:3: the line is not two numbers",
      "This fit could not be drawn: " + dir + "zerulan2.tra:10: the abscissa 1.4 has no "
                                              "angle at the wavelength 1.5418"};
  // Each redraw tells it again; the newest fit is drawn first.
  QCOMPARE(s.f.dialogs.messages, (QStringList{expected[0], expected[1], expected[0]}));
  s.f.dialogs.messages.clear();
  w.REDRAW_PLOT(w.MIN_EXP_ANGLE, w.MAX_EXP_ANGLE);
  QCOMPARE(s.f.dialogs.messages, (QStringList{expected[1], expected[0]}));
  // The good fit is still drawn, the others not at all.
  QCOMPARE(s.f.pixel(400, row_of(300)), colour_of(w, 3));
  QCOMPARE(s.f.pixel(400, row_of(200)), kWhite);
  QCOMPARE(s.f.pixel(400, row_of(100)), kWhite);

  s.f.dialogs.messages.clear();
  s.run(pattern({{20, 0}, {30, -1}, {40, 0}}));  // factor "norm", never drawn
  QCOMPARE(w.FIT_MATRIX.slot(1).factor, std::string("norm"));
  QCOMPARE(s.f.dialogs.messages.first(),
           QString("Maximum calculated intensity is lower or equal to 0, fit was not drawn."));
  s.f.dialogs.messages.clear();
  s.run(pattern({{20, 400}, {30, 400}}));  // two points: silently not drawn
  QCOMPARE(s.f.dialogs.messages.size(), 3);  // only the three fits above
  QCOMPARE(s.f.pixel(column_of(25), row_of(400)), kWhite);
  s.f.dialogs.messages.clear();
  s.run(pattern({{20, 400}, {25, 400}, {30, 400}}) + "# a comment line\r\n");
  QCOMPARE(s.f.pixel(column_of(25) - 3, row_of(400)), colour_of(w, 1));
}

void FitsTest::box_changes_record_and_redraw() {
  Setup s;
  TFORM1& w = s.w;
  s.runs(2);
  const int row_newer = row_of(Setup::intensity(1)), row_older = row_of(Setup::intensity(0));
  QCOMPARE(s.f.pixel(400, row_older), colour_of(w, 2));
  w.CheckBox(2)->setChecked(false);
  QCOMPARE(w.FIT_MATRIX.slot(2).displayed, std::string("0"));
  QCOMPARE(s.f.pixel(400, row_older), kWhite);
  QCOMPARE(s.f.pixel(400, row_newer), colour_of(w, 1));
  // An unticked fit moves down unticked, and stays so.
  s.runs(1);
  QVERIFY(w.CheckBox(1)->isChecked() && w.CheckBox(2)->isChecked());
  QVERIFY(!w.CheckBox(3)->isChecked());
  QCOMPARE(w.FIT_MATRIX.slot(3).displayed, std::string("0"));
  w.CheckBox(3)->setChecked(true);
  QCOMPARE(w.FIT_MATRIX.slot(3).displayed, std::string("1"));
  QCOMPARE(s.f.pixel(400, row_older), colour_of(w, 3));
  // The flag of an engine run: the change it is set for is not recorded, and clears it.
  // After a run it is already spent, so the user's next tick counts.
  QVERIFY(!w.FIT_COMES_FROM_ZERULAN);
  w.FIT_COMES_FROM_ZERULAN = true;
  w.CheckBox(3)->setChecked(false);
  QCOMPARE(w.FIT_MATRIX.slot(3).displayed, std::string("1"));
  QVERIFY(!w.FIT_COMES_FROM_ZERULAN);
  QCOMPARE(s.f.pixel(400, row_older), colour_of(w, 3));  // drawn by its flag
  w.CheckBox(3)->setChecked(true);
  w.CheckBox(3)->setChecked(false);
  QCOMPARE(w.FIT_MATRIX.slot(3).displayed, std::string("0"));
  QCOMPARE(s.f.pixel(400, row_older), kWhite);
  QVERIFY(s.f.dialogs.messages.isEmpty());
}

void FitsTest::fit_menu_modes_and_stick() {
  Setup s;
  TFORM1& w = s.w;
  s.runs(3);
  QCOMPARE(w.Stick->text(), QString("Stick this fit"));  // the design's caption
  open_fit_menu(w, 1);
  QCOMPARE(w.Stick->text(), QString("First item cannot be sticked"));
  QCOMPARE(w.Stick->objectName(), QString("Cant_Stick"));
  w.Stick->trigger();
  QVERIFY(!w.FIT_MATRIX.slot(1).is_stuck());
  QVERIFY(!w.CheckBox(1)->font().bold());

  open_fit_menu(w, 2);
  QCOMPARE(w.Stick->text(), QString("Stick this item"));
  QCOMPARE(w.Stick->objectName(), QString("Stick"));
  w.Stick->trigger();
  QCOMPARE(w.FIT_MATRIX.slot(2).stuck, std::string("1"));
  QVERIFY(w.CheckBox(2)->font().bold());

  open_fit_menu(w, 2);
  QCOMPARE(w.Stick->text(), QString("Unstick this item"));
  QCOMPARE(w.Stick->objectName(), QString("Unstick"));
  w.Stick->trigger();
  QCOMPARE(w.FIT_MATRIX.slot(2).stuck, std::string("0"));
  QVERIFY(!w.CheckBox(2)->font().bold());

  // An empty slot can be stuck: it keeps its place when fits arrive.
  open_fit_menu(w, 5);
  QCOMPARE(w.Stick->text(), QString("Stick this item"));
  w.Stick->trigger();
  s.runs(2);
  QCOMPARE(names(w), (QStringList{"zerulan4.tra", "zerulan3.tra", "zerulan2.tra",
                                  "zerulan1.tra", "-", "zerulan0.tra"}));
  QVERIFY(w.CheckBox(5)->font().bold());
  QCOMPARE(w.CheckBox(5)->text(), QString("No fit stored"));
}

void FitsTest::caption_editor() {
  Setup s;
  TFORM1& w = s.w;
  s.runs(5);
  open_fit_menu(w, 2);
  w.change_fit_caption->trigger();
  QPointer<QWidget> form = w.findChild<QWidget*>("Name_Edit_Form");
  QVERIFY(form);
  QVERIFY(form->isVisible() && form->isWindow());
  QCOMPARE(form->windowTitle(), QString("Edit the fit caption"));
  QCOMPARE(form->size(), QSize(300, 40));
  QCOMPARE(form->pos(), QPoint(960, 540));
  QVERIFY(!form->isModal());
  auto* memo = form->findChild<QPlainTextEdit*>("Name_Edit_Memo");
  auto* save = form->findChild<QPushButton*>("Name_Edit_Button");
  QVERIFY(memo && save);
  QCOMPARE(memo->geometry(), QRect(10, 5, 200, 30));
  QCOMPARE(save->geometry(), QRect(230, 5, 60, 30));
  QCOMPARE(save->text(), QString("Save"));
  QCOMPARE(memo->toPlainText(), QString("zerulan3.tra"));

  // At most 15 characters can be typed.
  memo->selectAll();
  QTest::keyClicks(memo, "a long caption for a fit");
  QCOMPARE(memo->toPlainText(), QString("a long caption "));
  // Only the first line counts; the box last opened on is the one that changes.
  memo->clear();
  QTest::keyClicks(memo, "Mn-rich");
  QTest::keyClick(memo, Qt::Key_Return);
  QTest::keyClicks(memo, "second");
  open_fit_menu(w, 5);
  save->click();
  QCOMPARE(w.FIT_MATRIX.slot(5).caption, std::string("Mn-rich"));
  QCOMPARE(w.CheckBox(5)->text(), QString("Mn-rich"));
  QCOMPARE(w.FIT_MATRIX.slot(5).history_name, std::string("zerulan0.tra"));
  QCOMPARE(w.FIT_MATRIX.slot(2).caption, std::string("zerulan3.tra"));
  QVERIFY(!form->isVisible());
  // The caption moves with its fit.
  s.runs(1);
  QCOMPARE(w.CheckBox(6)->text(), QString("Mn-rich"));

  // A new editor replaces the old one; an empty first line changes nothing.
  open_fit_menu(w, 6);
  w.change_fit_caption->trigger();
  QVERIFY(form.isNull());
  QCOMPARE(w.findChildren<QWidget*>("Name_Edit_Form").size(), 1);
  auto* editor = w.findChild<QWidget*>("Name_Edit_Form");
  QVERIFY(editor != nullptr);
  auto* memo2 = editor->findChild<QPlainTextEdit*>("Name_Edit_Memo");
  QCOMPARE(memo2->toPlainText(), QString("Mn-rich"));
  memo2->clear();
  editor->findChild<QPushButton*>("Name_Edit_Button")->click();
  QCOMPARE(s.f.dialogs.messages, QStringList{"Please type the fit caption on the first line."});
  QCOMPARE(w.FIT_MATRIX.slot(6).caption, std::string("Mn-rich"));
  QVERIFY(editor->isVisible());
  // A caption with "&" is shown as typed.
  QTest::keyClicks(memo2, "Na & Ca");
  editor->findChild<QPushButton*>("Name_Edit_Button")->click();
  QCOMPARE(w.FIT_MATRIX.slot(6).caption, std::string("Na & Ca"));
  QCOMPARE(w.CheckBox(6)->text(), QString("Na && Ca"));
}

void FitsTest::colour_change_redraws() {
  Setup s;
  TFORM1& w = s.w;
  s.runs(2);
  const QRgb other = colour_of(w, 2);
  open_fit_menu(w, 1);
  s.f.dialogs.colour_answers << std::nullopt;  // cancelled: nothing changes
  const std::string before = w.FIT_MATRIX.slot(1).colour;
  w.change_fit_color->trigger();
  QCOMPARE(w.FIT_MATRIX.slot(1).colour, before);
  s.f.dialogs.colour_answers << colours::from_channels(0x12, 0x34, 0x56);
  w.change_fit_color->trigger();
  QCOMPARE(w.FIT_MATRIX.slot(1).colour, std::string("5649426"));  // 0x12 + 256·0x34 + 65536·0x56
  QCOMPARE(s.f.pixel(400, row_of(Setup::intensity(1))), QRgb(0x123456));
  QCOMPARE(s.f.pixel(400, row_of(Setup::intensity(0))), other);
  QVERIFY(s.f.dialogs.unexpected.isEmpty());
}

void FitsTest::delete_fit_data() {
  QTest::addColumn<int>("stuck");   // 0: none
  QTest::addColumn<int>("deleted");
  QTest::addColumn<QStringList>("after");
  // Five runs: A = zerulan4 in slot 1 ... E = zerulan0 in slot 5.
  QTest::newRow("slot 2 of five") << 0 << 2
                                  << QStringList{"zerulan4.tra", "zerulan2.tra", "zerulan1.tra",
                                                 "zerulan0.tra"};
  // D moves over the stuck C into slot 2, E into slot 4.
  QTest::newRow("slot 2 with slot 3 stuck")
      << 3 << 2 << QStringList{"zerulan4.tra", "zerulan1.tra", "zerulan2.tra", "zerulan0.tra"};
  QTest::newRow("the last fit") << 0 << 5
                                << QStringList{"zerulan4.tra", "zerulan3.tra", "zerulan2.tra",
                                               "zerulan1.tra"};
  // A stuck last fit stays; the last slot that is not stuck above it empties.
  QTest::newRow("slot 1 with slot 5 stuck")
      << 5 << 1 << QStringList{"zerulan3.tra", "zerulan2.tra", "zerulan1.tra", "-",
                               "zerulan0.tra"};
}

void FitsTest::delete_fit() {
  QFETCH(int, stuck);
  QFETCH(int, deleted);
  QFETCH(QStringList, after);
  Setup s;
  TFORM1& w = s.w;
  s.runs(5);
  if (stuck) {
    open_fit_menu(w, stuck);
    w.Stick->trigger();
  }
  open_fit_menu(w, deleted);
  w.MenuItem20->trigger();
  QCOMPARE(names(w), after);
  QCOMPARE(w.NBRE_FITS, 4);
  for (int n = 1; n <= fits::kFitSlots; ++n) {
    const auto view = fits::box_view(w.FIT_MATRIX.slot(n));
    QCOMPARE(w.CheckBox(n)->text(), QString::fromStdString(view.caption));
    QCOMPARE(w.CheckBox(n)->isChecked(), view.ticked);
    QCOMPARE(w.CheckBox(n)->font().bold(), view.bold);
  }
  // The deleted fit's files stay; the plot shows exactly the remaining fits.
  for (int k = 0; k < 5; ++k) QVERIFY(QFile::exists(s.f.path(QString("zerulan%1.tra").arg(k))));
  for (int k = 0; k < 5; ++k) {
    const QString name = QString("zerulan%1.tra").arg(k);
    const int slot = static_cast<int>(after.indexOf(name)) + 1;
    const QRgb drawn = s.f.pixel(400, row_of(Setup::intensity(k)));
    if (slot == 0)
      QCOMPARE(drawn, kWhite);
    else
      QCOMPARE(drawn, colour_of(w, slot));
  }
  QVERIFY(s.f.dialogs.messages.isEmpty());
}

void FitsTest::delete_refusals() {
  Setup s;
  TFORM1& w = s.w;
  s.runs(3);
  open_fit_menu(w, 2);
  w.Stick->trigger();
  const auto matrix = w.FIT_MATRIX;
  w.MenuItem20->trigger();
  QCOMPARE(s.f.dialogs.messages,
           QStringList{"zerulan1.tra is protected. Please unstick it if you wish to delete it"});
  QVERIFY(w.FIT_MATRIX == matrix);
  // An empty slot: nothing happens, and the count stays true.
  s.f.dialogs.messages.clear();
  open_fit_menu(w, 7);
  w.MenuItem20->trigger();
  QVERIFY(w.FIT_MATRIX == matrix);
  QCOMPARE(w.NBRE_FITS, 3);
  QVERIFY(s.f.dialogs.messages.isEmpty());
  // Deleting every fit leaves none, and the group stays.
  open_fit_menu(w, 2);
  w.Stick->trigger();
  for (int k = 0; k < 3; ++k) {
    open_fit_menu(w, 1);
    w.MenuItem20->trigger();
  }
  QCOMPARE(w.NBRE_FITS, 0);
  QVERIFY(names(w).isEmpty());
  QVERIFY(w.CheckGroup1->isVisible());
  QCOMPARE(w.CheckBox(1)->text(), QString("No fit stored"));
}

void FitsTest::stuck_fit_below_a_gap_is_drawn() {
  Setup s;
  TFORM1& w = s.w;
  s.runs(3);  // zerulan2, zerulan1, zerulan0
  open_fit_menu(w, 3);
  w.Stick->trigger();
  open_fit_menu(w, 2);
  w.MenuItem20->trigger();
  QCOMPARE(names(w), (QStringList{"zerulan2.tra", "-", "zerulan0.tra"}));
  QCOMPARE(w.NBRE_FITS, 2);
  // Both redraws reach slot 3 although only two fits are stored.
  QCOMPARE(s.f.pixel(400, row_of(Setup::intensity(0))), colour_of(w, 3));
  w.antialiasing_status->setChecked(true);
  QCOMPARE(s.f.pixel(400, row_of(Setup::intensity(0))), colour_of(w, 3));
  QCOMPARE(s.f.pixel(400, row_of(Setup::intensity(2))), colour_of(w, 1));
}

void FitsTest::save_fit_copies_byte_for_byte() {
  Setup s;
  TFORM1& w = s.w;
  QByteArray tra = flat_pattern(300);
  const char tail[] = "# odd bytes \xff\x01\r\n0.600000   5.00000";  // no final line end
  tra += QByteArray(tail, sizeof tail - 1);
  s.run(tra);
  s.runs(1);
  w.SaveDialog1_filter = "Bitmap File (*.bmp)";  // whatever the last command left
  open_fit_menu(w, 2);
  s.f.dialogs.save_answers << QString();  // cancelled
  w.MenuItem22->trigger();
  s.f.dialogs.save_answers << s.f.path("copy.tra");
  s.f.write("copy.tra", "to be replaced");
  w.MenuItem22->trigger();
  QCOMPARE(s.f.read("copy.tra"), tra);
  QCOMPARE(s.f.dialogs.filters.last(), QString("Bitmap File (*.bmp)"));
  QVERIFY(s.f.dialogs.messages.isEmpty());
  // An empty slot, and a destination that cannot be written.
  open_fit_menu(w, 9);
  s.f.dialogs.save_answers << s.f.path("empty.tra");
  w.MenuItem22->trigger();
  QVERIFY(!QFile::exists(s.f.path("empty.tra")));
  open_fit_menu(w, 1);
  s.f.dialogs.save_answers << s.f.path("no_such_folder/copy.tra");
  w.MenuItem22->trigger();
  const QString failed = "File Copy failed. Please check your file writing permissions";
  QCOMPARE(s.f.dialogs.messages, (QStringList{failed, failed}));
}

void FitsTest::drag_starts_on_a_left_button_move() {
  Setup s;
  TFORM1& w = s.w;
  s.runs(2);
  QCheckBox* box = w.CheckBox(2);
  // Without a button, the move is the box's own.
  QTest::mouseMove(box, QPoint(5, 5));
  QVERIFY(box->findChildren<QDrag*>().isEmpty());
  // A platform whose drags wait for the mouse gets this one cancelled.
  QTimer::singleShot(0, [] { QDrag::cancel(); });
  QMouseEvent move(QEvent::MouseMove, QPointF(6, 5), box->mapToGlobal(QPointF(6, 5)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(box, &move);
  const auto drags = box->findChildren<QDrag*>();
  QCOMPARE(drags.size(), 1);
  const QByteArray dragged = drags.first()->mimeData()->data(kFitSlotMimeType);
  const QString text = drags.first()->mimeData()->text();
  QCOMPARE(dragged, QByteArray("2"));
  QCOMPARE(text, QString("zerulan0.tra"));
  QVERIFY(box->isChecked());  // dragging is not ticking
  QCOMPARE(w.FIT_MATRIX.slot(2).displayed, std::string("1"));
}

QTEST_MAIN(FitsTest)
#include "fits_test.moc"
