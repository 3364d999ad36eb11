// Fits on the plot: the pixels of the mapping, plain and antialiased, normalised, the
// fits that cannot be drawn, and a stuck fit below an empty slot.
#include <QAction>
#include <QCheckBox>
#include <QTest>

#include "fit_setup.h"

class FitDrawingTest : public QObject {
  Q_OBJECT

 private slots:
  void fit_drawn_at_the_mapped_pixels();
  void antialiased_fit();
  void normalised_fit();
  void fits_that_cannot_be_drawn();
  void stuck_fit_below_a_gap_is_drawn();
};

void FitDrawingTest::fit_drawn_at_the_mapped_pixels() {
  Setup s;
  MainWindow& w = s.w;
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

void FitDrawingTest::antialiased_fit() {
  Setup s;
  MainWindow& w = s.w;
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

void FitDrawingTest::normalised_fit() {
  Setup s;
  MainWindow& w = s.w;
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

void FitDrawingTest::fits_that_cannot_be_drawn() {
  Setup s;
  MainWindow& w = s.w;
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
  // Each fit's problem is told once, however often the plot is redrawn.
  QCOMPARE(s.f.dialogs.messages, (QStringList{expected[0], expected[1]}));
  s.f.dialogs.messages.clear();
  w.REDRAW_PLOT(w.MIN_EXP_ANGLE, w.MAX_EXP_ANGLE);
  QVERIFY(s.f.dialogs.messages.isEmpty());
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
  QVERIFY(s.f.dialogs.messages.isEmpty());  // the fits above were told about already
  QCOMPARE(s.f.pixel(column_of(25), row_of(400)), kWhite);
  s.f.dialogs.messages.clear();
  s.run(pattern({{20, 400}, {25, 400}, {30, 400}}) + "# a comment line\r\n");
  QCOMPARE(s.f.pixel(column_of(25) - 3, row_of(400)), colour_of(w, 1));
}

void FitDrawingTest::stuck_fit_below_a_gap_is_drawn() {
  Setup s;
  MainWindow& w = s.w;
  s.runs(3);  // zerulan2, zerulan1, zerulan0
  open_fit_menu(w, 3);
  w.stick_action->trigger();
  open_fit_menu(w, 2);
  w.delete_fit_action->trigger();
  QCOMPARE(names(w), (QStringList{"zerulan2.tra", "-", "zerulan0.tra"}));
  QCOMPARE(w.NBRE_FITS, 2);
  // Both redraws reach slot 3 although only two fits are stored.
  QCOMPARE(s.f.pixel(400, row_of(Setup::intensity(0))), colour_of(w, 3));
  w.antialiasing_status->setChecked(true);
  QCOMPARE(s.f.pixel(400, row_of(Setup::intensity(0))), colour_of(w, 3));
  QCOMPARE(s.f.pixel(400, row_of(Setup::intensity(2))), colour_of(w, 1));
}

QTEST_MAIN(FitDrawingTest)
#include "fit_drawing_test.moc"
