// The background window: baselines defined by presses, dragged, subtracted from the
// measured pattern, and the raw data reloaded.
#include <QPushButton>
#include <QTest>

#include "background_window.h"
#include "fit_setup.h"
#include "instrument_model.h"

namespace {

// The worked pattern 5°..80°, intensities 500 and 1000 at 60°: 16 pixels per degree and
// 0.76 pixel per intensity unit in the 1200 × 760 image.
struct Shown {
  Fixture f;
  MainWindow& w = *f.form;
  BackgroundWindow& b = *w.background_window;
  Dataset raw;

  Shown() {
    f.write("m.xy", measured(500));
    f.open(f.path("m.xy"));
    raw = w.EXP_DATA;
    w.edit_data_action->trigger();
  }
  QRgb pixel(int x, int y) const { return b.plot->surface().pixel(x, y) & 0xFFFFFF; }
  void press(int x, int y) { QTest::mousePress(b.plot, Qt::LeftButton, {}, QPoint(x, y)); }
  void release(int x, int y) {
    QTest::mouseRelease(b.plot, Qt::LeftButton, {}, QPoint(x, y));
  }
  void click(int x, int y) {
    press(x, y);
    release(x, y);
  }
  // A definition command answered OK or Cancel.
  void define(QPushButton* button, bool ok) {
    f.dialogs.confirm_answers << ok;
    button->click();
  }
};

}  // namespace

class BackgroundTest : public QObject {
  Q_OBJECT

 private slots:
  void needs_a_pattern();
  void constant_baseline_subtracted_once();
  void linear_baseline_defined_and_dragged();
  void presses_that_define_nothing();
  void reload_and_zoomed_window();
  void subtraction_undone_step_by_step();
  void backgrounds_that_need_no_hand();
  void baselines_through_typed_and_clicked_points();
};

void BackgroundTest::needs_a_pattern() {
  Fixture f;
  f.form->edit_data_action->trigger();
  QCOMPARE(f.dialogs.messages, QStringList{"Please load experimental data first."});
  QVERIFY(!f.form->background_window->isVisible());
}

void BackgroundTest::constant_baseline_subtracted_once() {
  Shown s;
  QVERIFY(s.b.isVisible());
  QCOMPARE(s.b.windowTitle(), QString("Background Substraction"));
  QCOMPARE(s.pixel(320, 380), kBlack);  // the pattern at 25°, intensity 500
  QCOMPARE(s.pixel(880, 0), kBlack);    // 60°, intensity 1000
  s.define(s.b.constant_button, true);
  QCOMPARE(s.f.dialogs.confirmations.last(),
           QString("First click a point on the graph.\n\rYou can then refine the baseline by "
                   "moving the point."));
  s.click(400, 570);
  QCOMPARE(s.b.TYPE_OF_BACKGROUND, std::string("constant"));
  QCOMPARE(s.pixel(400, 567), kRed);    // the handle, under the line through its centre
  QCOMPARE(s.pixel(100, 570), kBlack);  // the line
  QCOMPARE(s.pixel(400, 564), kWhite);

  s.b.subtract_button->click();
  for (std::size_t i = 0; i < s.raw[1].size(); ++i)
    QVERIFY(std::abs(s.w.EXP_DATA[1][i] - (s.raw[1][i] - 250)) < 1e-9);
  QCOMPARE(s.b.TYPE_OF_BACKGROUND, std::string("none"));
  QCOMPARE(s.pixel(100, 570), kWhite);
  QCOMPARE(s.w.MAX_EXP_INT, 750.0);  // the main plot was redrawn
  // The second press finds no baseline.
  const Dataset once = s.w.EXP_DATA;
  s.b.subtract_button->click();
  QCOMPARE(s.w.EXP_DATA, once);
}

void BackgroundTest::linear_baseline_defined_and_dragged() {
  Shown s;
  s.define(s.b.linear_button, true);
  QCOMPARE(s.f.dialogs.confirmations.last(),
           QString("First click two points on the graph.\n\rYou can then refine the baseline by "
                   "moving the two points."));
  s.click(100, 700);
  QCOMPARE(s.b.TYPE_OF_BACKGROUND, std::string("none"));
  s.click(1100, 600);
  QCOMPARE(s.b.TYPE_OF_BACKGROUND, std::string("linear"));
  QCOMPARE(s.b.A_PARAMETER, -0.1);
  QCOMPARE(s.b.B_PARAMETER, 710.0);
  QCOMPARE(s.pixel(300, 680), kBlack);
  QCOMPARE(s.pixel(1100, 603), kRed);

  // Dragging handle 1: no line while it moves, the new line once dropped.
  s.press(102, 698);
  QVERIFY(s.b.DRAG_CIRCLE1);
  s.b.plot_pointer_moved(Qt::LeftButton, {}, QPoint(600, 550));
  QCOMPARE(s.pixel(600, 550), kRed);
  QCOMPARE(s.pixel(1100, 600), kRed);  // the other handle, no line through it now
  QCOMPARE(s.pixel(300, 680), kWhite);
  QCOMPARE(s.pixel(100, 700), kWhite);
  s.release(600, 550);
  QCOMPARE(s.b.A_PARAMETER, 0.1);
  QCOMPARE(s.b.B_PARAMETER, 490.0);
  QCOMPARE(s.pixel(800, 570), kBlack);

  // A point drawn at x = 600 (42.5°) loses (760 − 550) / 0.76.
  const std::size_t at = 75;  // 5 + 0.5·75 = 42.5°
  QCOMPARE(s.raw[0][at], 42.5);
  s.b.subtract_button->click();
  QVERIFY(std::abs(s.w.EXP_DATA[1][at] - (500 - 210 / 0.76)) < 1e-9);

  // Both points in one column: a message, nothing defined.
  s.define(s.b.linear_button, true);
  s.click(300, 100);
  s.click(300, 600);
  QCOMPARE(s.f.dialogs.messages.size(), 1);
  QVERIFY(s.f.dialogs.messages[0].startsWith("The two points of a linear baseline"));
  QCOMPARE(s.b.TYPE_OF_BACKGROUND, std::string("none"));
}

void BackgroundTest::presses_that_define_nothing() {
  Shown s;
  s.define(s.b.constant_button, false);  // Cancel
  s.click(400, 570);
  QCOMPARE(s.b.TYPE_OF_BACKGROUND, std::string("none"));
  QCOMPARE(s.pixel(100, 570), kWhite);

  s.define(s.b.constant_button, true);
  s.click(0, 570);  // the leftmost column is no press
  QCOMPARE(s.b.TYPE_OF_BACKGROUND, std::string("none"));
  s.click(1, 570);
  QCOMPARE(s.b.TYPE_OF_BACKGROUND, std::string("constant"));

  // Hiding the window ends a wait for presses.
  s.define(s.b.linear_button, true);
  s.click(100, 700);
  s.b.hide();
  QCOMPARE(s.b.waiting, baseline::Waiting::Nothing);
  s.w.edit_data_action->trigger();
  s.click(900, 650);
  QCOMPARE(s.b.TYPE_OF_BACKGROUND, std::string("none"));
  QCOMPARE(s.pixel(100, 700), kWhite);
}

void BackgroundTest::reload_and_zoomed_window() {
  Shown s;
  s.define(s.b.constant_button, true);
  s.click(400, 570);
  s.b.subtract_button->click();
  QVERIFY(s.w.EXP_DATA != s.raw);
  s.b.reload_button->click();
  QCOMPARE(s.w.EXP_DATA, s.raw);
  QCOMPARE(s.w.MAX_EXP_INT, 1000.0);

  // Zoomed to 30°–45°: the window shows that range, the line applies to every point.
  s.b.hide();
  s.w.ZOOMING = true;
  s.w.REDRAW_PLOT(30, 45);
  s.w.edit_data_action->trigger();
  QCOMPARE(s.b.UNIT_X_EDITION, 80.0);
  QCOMPARE(s.b.UNIT_Y_EDITION, 760 / 500.0);
  s.define(s.b.constant_button, true);
  s.click(400, 570);
  s.b.subtract_button->click();
  for (std::size_t i = 0; i < s.raw[1].size(); ++i)
    QVERIFY(std::abs(s.w.EXP_DATA[1][i] - (s.raw[1][i] - 125)) < 1e-9);

  // A file that cannot be read again keeps the data in memory.
  const Dataset kept = s.w.EXP_DATA;
  s.f.write("m.xy", "not a pattern\n");
  s.b.reload_button->click();
  QCOMPARE(s.w.EXP_DATA, kept);
  QVERIFY(s.f.dialogs.messages.last().startsWith("The raw data could not be read again"));
}

// Undo puts back the pattern before each subtraction, last first, and never replaces a
// pattern read since (a reload, another file) with an older one.
void BackgroundTest::subtraction_undone_step_by_step() {
  Shown s;
  QVERIFY(!s.b.undo_button->isEnabled());
  s.define(s.b.constant_button, true);
  s.click(400, 570);
  s.b.subtract_button->click();
  const Dataset once = s.w.EXP_DATA;
  s.define(s.b.constant_button, true);
  s.click(400, 600);
  s.b.subtract_button->click();
  QVERIFY(s.w.EXP_DATA != once);
  QVERIFY(s.b.undo_button->isEnabled());
  s.b.undo_button->click();
  QCOMPARE(s.w.EXP_DATA, once);
  s.b.undo_button->click();
  QCOMPARE(s.w.EXP_DATA, s.raw);
  QCOMPARE(s.w.MAX_EXP_INT, 1000.0);  // the main plot was redrawn
  QVERIFY(!s.b.undo_button->isEnabled());

  s.define(s.b.constant_button, true);
  s.click(400, 570);
  s.b.subtract_button->click();
  s.b.reload_button->click();
  QVERIFY(!s.b.undo_button->isEnabled());
  s.b.undo_button->click();
  QCOMPARE(s.w.EXP_DATA, s.raw);
}

// The SNIP estimate and a monotone cubic through a file's points are subtracted from
// every measured point, and undone like a drawn baseline; an unusable file is named and
// changes nothing.
void BackgroundTest::backgrounds_that_need_no_hand() {
  Shown s;
  s.f.dialogs.number_answers << 2.0;
  s.b.snip_button->click();
  const auto snip = instrument::snip_background(s.raw[0], s.raw[1], 2.0);
  for (std::size_t i = 0; i < s.raw[1].size(); ++i)
    QCOMPARE(s.w.EXP_DATA[1][i], s.raw[1][i] - snip[i]);
  s.b.undo_button->click();
  QCOMPARE(s.w.EXP_DATA, s.raw);

  s.f.write("points.xy", "0 100\n90 100\n");
  s.f.dialogs.open_answers << s.f.path("points.xy");
  s.b.points_button->click();
  for (std::size_t i = 0; i < s.raw[1].size(); ++i) QCOMPARE(s.w.EXP_DATA[1][i], s.raw[1][i] - 100);
  const Dataset lowered = s.w.EXP_DATA;

  s.f.write("one.xy", "10 5\n");
  s.f.dialogs.open_answers << s.f.path("one.xy");
  s.b.points_button->click();
  QCOMPARE(s.w.EXP_DATA, lowered);
  QVERIFY(s.f.dialogs.messages.last().startsWith("The background points could not be used: "));
  QVERIFY(s.f.dialogs.messages.last().contains("one.xy"));
}

// Points typed as numbers (a straight line through two), and points clicked with the
// polynomial button down (the parabola through three; a right click takes one back).
void BackgroundTest::baselines_through_typed_and_clicked_points() {
  Shown s;
  const std::size_t at = 75;  // 42.5°
  s.f.dialogs.text_answers << "10 100; 70 160";
  s.b.typed_button->click();
  for (std::size_t i = 0; i < s.raw[1].size(); ++i)
    QVERIFY(std::abs(s.w.EXP_DATA[1][i] - (s.raw[1][i] - (100 + (s.raw[0][i] - 10)))) < 1e-9);
  s.b.undo_button->click();
  QCOMPARE(s.w.EXP_DATA, s.raw);
  s.f.dialogs.text_answers << "10 100";
  s.b.typed_button->click();
  QCOMPARE(s.w.EXP_DATA, s.raw);
  QVERIFY(s.f.dialogs.messages.last().startsWith("The background points could not be used: "));
  s.f.dialogs.messages.clear();

  // 16 pixels a degree from 5°, 0.76 pixel a count from the bottom (760).
  s.b.polynomial_button->click();
  QVERIFY(s.b.polynomial_button->isChecked());
  s.click(80, 684);    // (10°, 100)
  s.click(560, 532);   // (40°, 300)
  s.click(300, 300);   // taken back by the right click
  QTest::mouseClick(s.b.plot, Qt::RightButton, {}, QPoint(10, 10));
  s.click(1040, 684);  // (70°, 100)
  QCOMPARE(s.pixel(560, 532), kRed);  // a handle on each point
  s.b.subtract_button->click();
  const double parabola = 300 - (42.5 - 40) * (42.5 - 40) * 200.0 / 900.0;
  QVERIFY2(std::abs(s.w.EXP_DATA[1][at] - (s.raw[1][at] - parabola)) < 1e-9,
           qPrintable(QString::number(s.w.EXP_DATA[1][at])));
  QVERIFY(!s.b.polynomial_button->isChecked());
  // One point is not a baseline: told, nothing subtracted.
  const Dataset once = s.w.EXP_DATA;
  s.b.polynomial_button->click();
  s.click(80, 684);
  s.b.subtract_button->click();
  QCOMPARE(s.w.EXP_DATA, once);
  QVERIFY(s.f.dialogs.messages.last().startsWith("The clicked points do not give a baseline: "));
}

QTEST_MAIN(BackgroundTest)
#include "background_test.moc"
