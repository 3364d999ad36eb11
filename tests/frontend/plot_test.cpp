// The plot surface: pixels of the frame, line, markers and ticks against the mapping,
// antialiased drawing, the position label on a click, and the bitmap export.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTest>

#include <cmath>

#include "display_settings_window.h"
#include "fixture.h"

namespace {

// 5° to 80° every 0.5°, intensity 500 except 1000 at 60°: on the 1430 × 880 surface of a
// 1920 × 1080 screen one degree is 1390/75 pixels and one count 0.83 pixel, so
// (42.5°, 500) lands on pixel (715, 425).
QByteArray worked_example() {
  QByteArray text;
  for (int k = 0; k <= 150; ++k) {
    const double a = 5 + 0.5 * k;
    text += QByteArray::number(a) + " " + (a == 60 ? "1000" : "500") + "\n";
  }
  return text;
}

QByteArray flat(double from, double to, double step, double value) {
  QByteArray text;
  for (int k = 0; from + k * step <= to + 1e-9; ++k)
    text += QByteArray::number(from + k * step) + " " + QByteArray::number(value) + "\n";
  return text;
}

bool any_dark(const Fixture& f, QRect r) {
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (qGray(f.pixel(x, y)) < 128) return true;
  return false;
}

constexpr QRgb kRedTwiceHalf = 0xFF4040;  // white, blended twice half-way with red

}  // namespace

class PlotTest : public QObject {
  Q_OBJECT

 private slots:
  void worked_example_pixels();
  void ticks_outside_and_off();
  void narrow_windows_show_corner_ticks_data();
  void narrow_windows_show_corner_ticks();
  void line_styles();
  void antialiased_line();
  void pattern_without_a_finite_scale();
  void position_label_on_a_click();
  void bitmap_export();
  void extreme_measured_values_are_clipped();
  void intensity_scales_and_numbers();
};

void PlotTest::worked_example_pixels() {
  Fixture f;
  f.write("w.xy", worked_example());
  f.open(f.path("w.xy"));
  MainWindow& w = *f.form;
  QCOMPARE(w.MIN_EXP_ANGLE, 5.0);
  QCOMPARE(w.MAX_EXP_ANGLE, 80.0);
  QCOMPARE(w.MIN_EXP_INT, 500.0);
  QCOMPARE(w.MAX_EXP_INT, 1000.0);
  QCOMPARE(w.UNIT_X, 1390.0 / 75.0);
  QCOMPARE(w.UNIT_Y, 830.0 / 1000.0);
  QCOMPARE(w.NORMALIZATION_INTENSITY, 1000.0);

  // White with a black border.
  for (QPoint p : {QPoint(0, 0), QPoint(1429, 0), QPoint(0, 879), QPoint(1429, 879),
                   QPoint(700, 0), QPoint(0, 300)})
    QCOMPARE(f.pixel(p.x(), p.y()), kBlack);
  QCOMPARE(f.pixel(1, 1), kWhite);
  QCOMPARE(f.pixel(1428, 878), kWhite);
  // The frame from (20, 10) to (1410, 840).
  for (QPoint p : {QPoint(20, 10), QPoint(700, 10), QPoint(1410, 10), QPoint(20, 700),
                   QPoint(1410, 700), QPoint(700, 840), QPoint(1410, 840)})
    QCOMPARE(f.pixel(p.x(), p.y()), kBlack);
  QCOMPARE(f.pixel(700, 9), kWhite);
  QCOMPARE(f.pixel(700, 11), kWhite);

  // The point (42.5°, 500): a grey upright cross with arms of 2 over the red line.
  for (QPoint p : {QPoint(715, 425), QPoint(715, 423), QPoint(715, 427), QPoint(713, 425),
                   QPoint(717, 425)})
    QCOMPARE(f.pixel(p.x(), p.y()), kGrey);
  QCOMPARE(f.pixel(715, 422), kWhite);
  QCOMPARE(f.pixel(714, 424), kWhite);
  QCOMPARE(f.pixel(720, 425), kRed);  // between 42.5° and 43°
  // The highest point touches the top of the frame: 60° lands on x = 1039.33 -> 1039,
  // its cross reaching two pixels above it (the tick at 60° is drawn over its centre).
  QCOMPARE(f.pixel(1039, 8), kGrey);
  QCOMPARE(f.pixel(1037, 10), kGrey);
  QCOMPARE(f.pixel(1039, 7), kWhite);

  // Ticks every 10° from 10° to 80°, 5 pixels into the frame, labelled below it.
  for (int t = 10; t <= 80; t += 10) {
    const int x = static_cast<int>(std::nearbyint(20 + (t - 5) * 1390.0 / 75.0));
    QCOMPARE(f.pixel(x, 839), kBlack);
    QCOMPARE(f.pixel(x, 836), kBlack);
    QCOMPARE(f.pixel(x, 11), kBlack);
    QCOMPARE(f.pixel(x, 14), kBlack);
    // The peak's line runs up through the tick at 60°; 80° is the frame's right edge.
    if (t != 60 && t != 80) {
      QCOMPARE(f.pixel(x, 834), kWhite);
      QCOMPARE(f.pixel(x, 16), kWhite);
    }
    QVERIFY2(any_dark(f, QRect(x - 8, 841, 17, 14)), qPrintable(QString::number(t)));
  }
  QCOMPARE(f.pixel(1410, 836), kBlack);  // 80° is the frame's right edge
  QVERIFY(!any_dark(f, QRect(60, 841, 30, 14)));  // no label between 10° and 20°
  // The captions: left of the frame around half height, and centred at the bottom.
  QVERIFY(any_dark(f, QRect(0, 400, 19, 80)));
  QVERIFY(!any_dark(f, QRect(1, 100, 18, 100)));
  QVERIFY(any_dark(f, QRect(690, 860, 50, 18)));
  QVERIFY(f.dialogs.messages.isEmpty());
}

void PlotTest::ticks_outside_and_off() {
  Fixture f;
  f.write("w.xy", worked_example());
  f.open(f.path("w.xy"));
  MainWindow& w = *f.form;
  const int x = 113;  // the tick at 10°
  w.GRADUATION_BOTTOM_IN = false;
  w.GRADUATION_TOP_IN = false;
  w.REDRAW_PLOT(w.MIN_EXP_ANGLE, w.MAX_EXP_ANGLE);
  QCOMPARE(f.pixel(x, 841), kBlack);
  QCOMPARE(f.pixel(x, 844), kBlack);
  QCOMPARE(f.pixel(x, 836), kWhite);
  QCOMPARE(f.pixel(x, 9), kBlack);
  QCOMPARE(f.pixel(x, 6), kBlack);
  QCOMPARE(f.pixel(x, 12), kWhite);
  QVERIFY(any_dark(f, QRect(x - 8, 846, 17, 14)));  // label below the outside tick

  w.GRADUATION_BOTTOM = false;
  w.GRADUATION_TOP = false;
  w.REDRAW_PLOT(w.MIN_EXP_ANGLE, w.MAX_EXP_ANGLE);
  QCOMPARE(f.pixel(x, 842), kWhite);
  QCOMPARE(f.pixel(x, 8), kWhite);
  QVERIFY(!any_dark(f, QRect(x - 8, 841, 17, 18)));  // no labels either
}

void PlotTest::narrow_windows_show_corner_ticks_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<int>("graduations");
  QTest::newRow("exactly 10 degrees") << flat(20, 30, 0.5, 100) << 10;
  QTest::newRow("only one multiple of 20") << flat(12, 35, 0.5, 100) << 20;
}

void PlotTest::narrow_windows_show_corner_ticks() {
  QFETCH(QByteArray, text);
  QFETCH(int, graduations);
  Fixture f;
  f.form->GRADUATIONS = graduations;
  f.form->GRADUATION_BOTTOM = false;  // ignored here
  f.write("n.xy", text);
  f.open(f.path("n.xy"));
  for (int x : {20, 1410}) {
    QCOMPARE(f.pixel(x, 841), kBlack);
    QCOMPARE(f.pixel(x, 843), kBlack);
    QVERIFY(any_dark(f, QRect(x - 20, 845, 40, 14)));
  }
  QCOMPARE(f.pixel(700, 842), kWhite);
  QCOMPARE(f.pixel(113, 12), kWhite);  // no top ticks
}

void PlotTest::line_styles() {
  Fixture f;
  f.write("w.xy", worked_example());
  f.open(f.path("w.xy"));
  MainWindow& w = *f.form;
  w.EXP_POINTS = false;
  w.REDRAW_PLOT(w.MIN_EXP_ANGLE, w.MAX_EXP_ANGLE);
  QCOMPARE(f.pixel(715, 425), kRed);
  QCOMPARE(f.pixel(715, 423), kWhite);
  w.EXP_LINE_WIDTH = 3;
  w.REDRAW_PLOT(w.MIN_EXP_ANGLE, w.MAX_EXP_ANGLE);
  QCOMPARE(f.pixel(720, 424), kRed);
  QCOMPARE(f.pixel(720, 426), kRed);
  QCOMPARE(f.pixel(720, 428), kWhite);
  w.EXP_LINE = false;
  w.EXP_POINTS = true;
  w.EXP_POINTS_SIZE = 4;
  w.EXP_POINTS_COLOR = colours::kBlue;
  w.REDRAW_PLOT(w.MIN_EXP_ANGLE, w.MAX_EXP_ANGLE);
  QCOMPARE(f.pixel(715, 421), 0x0000FFu);  // blue in RGB notation
  QCOMPARE(f.pixel(711, 425), 0x0000FFu);
  QCOMPARE(f.pixel(720, 424), kWhite);  // no line between the crosses
}

void PlotTest::antialiased_line() {
  Fixture f;
  f.write("w.xy", worked_example());
  f.open(f.path("w.xy"));
  MainWindow& w = *f.form;
  w.EXP_POINTS = false;
  w.antialiasing_status->setChecked(true);  // its change handler redraws
  QVERIFY(w.ANTIALIASING);
  // Each measured point joins two segments, so its pixel is blended twice half-way;
  // between points the flat line covers its row fully.
  QCOMPARE(f.pixel(715, 425), kRedTwiceHalf);
  QCOMPARE(f.pixel(720, 425), kRed);
  QCOMPARE(f.pixel(720, 426), kWhite);
  // The first point is the end of one segment only, and blends with the black frame
  // under it: half of black and red.
  QCOMPARE(f.pixel(20, 425), 0x800000u);
  // Markers are still drawn for every visible point, the first included.
  w.EXP_POINTS = true;
  w.REDRAW_PLOT(w.MIN_EXP_ANGLE, w.MAX_EXP_ANGLE);
  QCOMPARE(f.pixel(20, 423), kGrey);
  QCOMPARE(f.pixel(715, 425), kGrey);
  w.antialiasing_status->setChecked(false);
  QVERIFY(!w.ANTIALIASING);
  w.EXP_POINTS = false;
  w.REDRAW_PLOT(w.MIN_EXP_ANGLE, w.MAX_EXP_ANGLE);
  QCOMPARE(f.pixel(715, 425), kRed);
}

void PlotTest::pattern_without_a_finite_scale() {
  Fixture f;
  f.write("z.xy", flat(5, 80, 1, 0));
  f.open(f.path("z.xy"));
  QVERIFY(f.dialogs.messages.isEmpty());
  QCOMPARE(f.form->UNIT_Y, 830.0);
  QCOMPARE(f.pixel(700, 10), kBlack);
  QCOMPARE(f.pixel(20, 838), kGrey);  // the points lie on the bottom edge
  f.write("one.xy", "20 5\n20 7\n");
  f.open(f.path("one.xy"));
  QCOMPARE(f.form->UNIT_X, 1390.0);
  QCOMPARE(f.pixel(715, 10), kGrey);  // the highest of the two, centred
  QCOMPARE(f.pixel(1410, 700), kBlack);
}

void PlotTest::position_label_on_a_click() {
  Fixture f;
  f.write("w.xy", worked_example());
  f.open(f.path("w.xy"));
  MainWindow& w = *f.form;
  QTest::mouseClick(w.plot, Qt::LeftButton, {}, QPoint(715, 425));
  QCOMPARE(w.CLICKE.X, 715);
  QCOMPARE(w.CLICKE.Y, 425);
  QVERIFY(w.Label_current_pos->isVisible());
  QCOMPARE(w.Label_current_pos->text(), QString("(42.5; 500)"));
  // In the client area's coordinates, where the plot starts 35 pixels down.
  QCOMPARE(w.Label_current_pos->pos(), QPoint(719, 441));
  QTest::mouseMove(w.plot, QPoint(600, 300));
  QTRY_VERIFY(!w.Label_current_pos->isVisible());
  // On the bottom edge of the frame at a whole angle: no decimals.
  QTest::mouseClick(w.plot, Qt::LeftButton, {}, QPoint(20, 840));
  QCOMPARE(w.Label_current_pos->text(), QString("(5; 0)"));
  // Angles are cut, not rounded, after two decimals: (716 - 20)·75/1390 + 5 = 42.5539...
  QTest::mouseClick(w.plot, Qt::LeftButton, {}, QPoint(716, 424));
  QCOMPARE(w.Label_current_pos->text(), QString("(42.55; 501)"));
  // A redraw on the same scale keeps it; a pattern on another scale clears it.
  w.antialiasing_status->setChecked(true);
  QVERIFY(w.Label_current_pos->isVisible());
  f.write("other.xy", "10 100\n20 300\n30 200\n");
  f.open(f.path("other.xy"));
  QVERIFY(!w.Label_current_pos->isVisible());
}

void PlotTest::bitmap_export() {
  Fixture f;
  f.write("w.xy", worked_example());
  f.open(f.path("w.xy"));
  f.dialogs.save_answers << QString();
  f.form->save_bmp_action->trigger();
  QVERIFY(QDir(f.dir.path()).entryList({"*.bmp"}).isEmpty());
  f.dialogs.save_answers << f.path("plot.BMP");
  f.form->save_bmp_action->trigger();
  QCOMPARE(f.dialogs.filters.last(), QString("Bitmap File (*.bmp)"));
  QCOMPARE(QDir(f.dir.path()).entryList({"*.bmp", "*.BMP"}), QStringList{"plot.BMP"});
  QImage saved(f.path("plot.BMP"), "BMP");
  QCOMPARE(saved.size(), QSize(1430, 880));
  QCOMPARE(saved.convertToFormat(QImage::Format_RGB32),
           f.form->plot->surface().convertToFormat(QImage::Format_RGB32));
  QVERIFY(f.dialogs.messages.isEmpty());
  QVERIFY(f.dialogs.confirmations.isEmpty());  // the file dialog asked about that name

  // A name without the extension gains it; replacing the file it names is asked first.
  f.dialogs.save_answers << f.path("plot") << f.path("plot") << f.path("plot");
  f.form->save_bmp_action->trigger();
  QVERIFY(QFile::exists(f.path("plot.bmp")));
  QVERIFY(f.dialogs.confirmations.isEmpty());
  f.write("plot.bmp", "keep me");
  f.dialogs.confirm_answers << false << true;
  f.form->save_bmp_action->trigger();
  QCOMPARE(f.read("plot.bmp"), QByteArray("keep me"));
  f.form->save_bmp_action->trigger();
  QCOMPARE(f.dialogs.confirmations.size(), 2);
  QCOMPARE(f.dialogs.confirmations.first(),
           QString("\"%1\" already exists. Do you want to replace it?").arg(f.path("plot.bmp")));
  QVERIFY(f.read("plot.bmp").startsWith("BM"));
}

// A value far beyond the others maps to a pixel row no int can hold: its two pieces are
// cut to the surface's neighbourhood, and the rest of the pattern is drawn as usual.
void PlotTest::extreme_measured_values_are_clipped() {
  QByteArray text;
  for (int k = 0; k <= 150; ++k) {
    const double a = 5 + 0.5 * k;
    text += QByteArray::number(a) + " " + (a == 60 ? "500" : a == 40 ? "-1e10" : "250") + "\n";
  }
  Fixture f;
  f.write("x.xy", text);
  f.open(f.path("x.xy"));
  QVERIFY(f.dialogs.messages.isEmpty());
  for (const bool antialiased : {false, true}) {
    f.form->antialiasing_status->setChecked(antialiased);
    // Between two ordinary points the line runs at 250: row 840 - 250·830/500.
    QCOMPARE(f.pixel(303, 425), kRed);
    // The piece down to the extreme point runs (all but upright) from the point at 39.5°
    // through the bottom of the frame.
    const int column = 20 + qRound((39.5 - 5) * 1390 / 75.0);
    QVERIFY(f.pixel(column, 830) != kWhite);
  }
}

QTEST_MAIN(PlotTest)
// Square-root and log intensity scales (Quick Options) and numbers on the intensity axis
// (display settings): the points, the fits' mapping and the position label follow the
// scale; with both off again the surface is as before, pixel for pixel.
void PlotTest::intensity_scales_and_numbers() {
  Fixture f;
  QByteArray text;
  for (int k = 0; k <= 150; ++k) {
    const double a = 5 + 0.5 * k;
    text += QByteArray::number(a) + " " + (a == 60 ? "1000" : a == 42.5 ? "100" : "10") + "\n";
  }
  f.write("w.xy", text);
  f.open(f.path("w.xy"));
  MainWindow& w = *f.form;
  const QImage linear = w.plot->surface().copy();

  // Log: the floor is the smallest intensity, 10, two decades of 415 pixels below the top.
  w.Intensity_scale->setCurrentIndex(2);
  QCOMPARE(w.LOG_FLOOR, 10.0);
  QCOMPARE(f.pixel(715, 425), kGrey);  // (42.5°, 100), one decade up
  QCOMPARE(f.pixel(706, 838), kGrey);  // (42°, 10) on the bottom of the frame
  QTest::mouseClick(w.plot, Qt::LeftButton, {}, QPoint(715, 425));
  QCOMPARE(w.Label_current_pos->text(), QString("(42.5; 100)"));
  // Square root: 100 at 840 − 830·√100/√1000 = 577.5.
  w.Intensity_scale->setCurrentIndex(1);
  QCOMPARE(f.pixel(715, 578), kGrey);

  // Numbers: the frame moves in to make room for them, ticks at round values with their
  // numbers left of the frame.
  w.Intensity_scale->setCurrentIndex(2);
  w.display_settings_window->Intensity_numbers->setChecked(true);
  QCOMPARE(w.MARGE_X, 60);
  QCOMPARE(f.pixel(60, 700), kBlack);
  QCOMPARE(f.pixel(1370, 700), kBlack);
  QCOMPARE(f.pixel(63, 425), kBlack);          // the tick at 100
  QVERIFY(any_dark(f, QRect(25, 418, 32, 14)));  // its number
  QVERIFY(!any_dark(f, QRect(25, 440, 32, 10)));

  // The horizontal axis in d: the plot stays as it is, the click's label speaks in d.
  emit w.display_settings_window->Axis_unit->activated(1);
  QTest::mouseClick(w.plot, Qt::LeftButton, {}, QPoint(715, 425));
  QVERIFY2(w.Label_current_pos->text().startsWith("(2.12"), qPrintable(w.Label_current_pos->text()));
  emit w.display_settings_window->Axis_unit->activated(0);

  w.display_settings_window->Intensity_numbers->setChecked(false);
  w.Intensity_scale->setCurrentIndex(0);
  QCOMPARE(w.MARGE_X, 20);
  QVERIFY(w.plot->surface() == linear);
  QVERIFY(f.dialogs.messages.isEmpty());
}

#include "plot_test.moc"
