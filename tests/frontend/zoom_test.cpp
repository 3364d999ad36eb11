// Zoom and normalisation in the window: the rubber band of a drag and the window it
// selects, "Zoom reset", the arrow keys, normalising on a measured point and the
// "Normalize experimental and calculated values" box.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

#include "fit_setup.h"

namespace {

void mouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButton button,
           Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QMouseEvent e(type, QPointF(at), QPointF(target->mapToGlobal(at)), button, buttons, modifiers);
  QApplication::sendEvent(target, &e);
}

// A left drag on the plot surface, through a point half-way.
void drag(MainWindow& w, QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  mouse(w.plot, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, modifiers);
  mouse(w.plot, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton, modifiers);
  mouse(w.plot, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, modifiers);
  mouse(w.plot, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, modifiers);
}

void key(MainWindow& w, Qt::Key k) { QTest::keyClick(w.windowHandle(), k); }

QPair<double, double> window_of(const MainWindow& w) { return {w.MIN_EXP_ANGLE, w.MAX_EXP_ANGLE}; }

}  // namespace

class ZoomTest : public QObject {
  Q_OBJECT

 private slots:
  void rubber_band_zooms_and_leaves_no_trace();
  void drags_past_the_frame_and_panning();
  void normalise_on_a_measured_point();
  void wheel_zooms_and_backspace_goes_back();
  void normalisation_switch_and_empty_slot_1();
  void shift_drag_zooms_the_intensities();
};

void ZoomTest::rubber_band_zooms_and_leaves_no_trace() {
  Setup s;
  MainWindow& w = s.w;
  // On the worked example 29.5° lies on column 474, 30° on 483.
  const QImage before = w.plot->surface().copy();
  mouse(w.plot, QEvent::MouseButtonPress, QPoint(475, 300), Qt::LeftButton, Qt::LeftButton);
  QVERIFY(w.ZOOMING);
  mouse(w.plot, QEvent::MouseMove, QPoint(485, 400), Qt::NoButton, Qt::LeftButton);
  QCOMPARE(w.SELECT_RECT.LEFT, 475);
  QCOMPARE(w.SELECT_RECT.BOTTOM, 400);
  // The band inverts every other pixel of its outline.
  QCOMPARE(s.f.pixel(476, 300), kBlack);
  QCOMPARE(s.f.pixel(477, 300), kWhite);
  QCOMPARE(s.f.pixel(475, 301), kBlack);
  mouse(w.plot, QEvent::MouseButtonRelease, QPoint(485, 400), Qt::LeftButton, Qt::NoButton);
  // 10 pixels wide: nothing changes, and the band is gone without a redraw.
  QCOMPARE(window_of(w), qMakePair(5.0, 80.0));
  QVERIFY(w.plot->surface() == before);
  QVERIFY(w.ZOOMING);

  drag(w, QPoint(475, 300), QPoint(486, 400));
  QCOMPARE(window_of(w), qMakePair(29.5, 30.0));
  w.zoom_reset_action->trigger();
  QVERIFY(!w.ZOOMING);
  QCOMPARE(window_of(w), qMakePair(5.0, 80.0));
  QVERIFY(w.plot->surface() == before);

  drag(w, QPoint(486, 400), QPoint(475, 300));  // right to left
  QCOMPARE(window_of(w), qMakePair(29.5, 30.0));

  // A right press neither starts a band nor leaves a mark.
  w.zoom_reset_action->trigger();
  mouse(w.plot, QEvent::MouseButtonPress, QPoint(600, 300), Qt::RightButton, Qt::RightButton);
  mouse(w.plot, QEvent::MouseButtonRelease, QPoint(600, 300), Qt::RightButton, Qt::NoButton);
  w.plot_menu->hide();
  QVERIFY(!w.ZOOMING);
  QVERIFY(w.plot->surface() == before);
}

void ZoomTest::drags_past_the_frame_and_panning() {
  Setup s;
  MainWindow& w = s.w;
  // After a plain click at full view neither arrow moves anything.
  QTest::mouseClick(w.plot, Qt::LeftButton, {}, QPoint(600, 300));
  QVERIFY(w.ZOOMING);
  key(w, Qt::Key_Right);
  key(w, Qt::Key_Left);
  QCOMPARE(window_of(w), qMakePair(5.0, 80.0));

  drag(w, QPoint(484, 300), QPoint(770, 300));  // 30° is on column 483, 45° on 761
  QCOMPARE(window_of(w), qMakePair(30.0, 45.0));
  // From the left margin to beyond the surface: the window cannot grow.
  drag(w, QPoint(5, 300), QPoint(1600, 300));
  QCOMPARE(window_of(w), qMakePair(30.0, 45.0));

  key(w, Qt::Key_Right);
  QCOMPARE(window_of(w), qMakePair(32.0, 47.0));
  key(w, Qt::Key_Up);  // other keys are ignored
  QCOMPARE(window_of(w), qMakePair(32.0, 47.0));
  for (int k = 0; k < 30; ++k) key(w, Qt::Key_Right);
  QCOMPARE(window_of(w), qMakePair(64.0, 79.0));  // 78° < 79°: no further
  for (int k = 0; k < 30; ++k) key(w, Qt::Key_Left);
  QCOMPARE(window_of(w), qMakePair(6.0, 21.0));  // 5° + 2° < 6° fails
  // A redraw keeps the user's window.
  w.antialiasing_status->setChecked(true);
  QCOMPARE(window_of(w), qMakePair(6.0, 21.0));
  QVERIFY(s.f.dialogs.messages.isEmpty());
}

void ZoomTest::normalise_on_a_measured_point() {
  Setup s;  // measured 500 everywhere, 1000 at 60°
  MainWindow& w = s.w;
  QCOMPARE(w.NORMALIZATION_INTENSITY, 1000.0);
  s.run(flat_pattern(200));
  s.run(flat_pattern(400));
  QCOMPARE(w.FIT_MATRIX.slot(1).factor, std::string("2.5"));
  QCOMPARE(w.FIT_MATRIX.slot(2).factor, std::string("5"));

  // A right press a little off the point (42.5°, 500) on (715, 425), then the menu item.
  mouse(w.plot, QEvent::MouseButtonPress, QPoint(717, 429), Qt::RightButton, Qt::RightButton);
  mouse(w.plot, QEvent::MouseButtonRelease, QPoint(717, 429), Qt::RightButton, Qt::NoButton);
  w.plot_menu->hide();
  w.normalize_action->trigger();
  QCOMPARE(w.NORMALIZATION_INTENSITY, 500.0);
  QCOMPARE(w.FIT_MATRIX.slot(1).factor, std::string("1.25"));
  QCOMPARE(w.FIT_MATRIX.slot(2).factor, std::string("5"));  // only the newest fit
  // A later fit takes the new reference.
  s.run(flat_pattern(250));
  QCOMPARE(w.FIT_MATRIX.slot(1).factor, std::string("2"));

  // A pattern file of slot 1 that no longer reads: told, the factor stays.
  s.f.write(QString::fromStdString(w.FIT_MATRIX.slot(1).history_name),
            " h\r\n1\r\n0.1   abc\r\n");
  w.CLICKE = {plot::to_pixel(20 + 55 * 1390.0 / 75), 10};  // near (60°, 1000)
  w.normalize_action->trigger();
  QCOMPARE(w.NORMALIZATION_INTENSITY, 1000.0);
  QCOMPARE(w.FIT_MATRIX.slot(1).factor, std::string("2"));
  QCOMPARE(s.f.dialogs.messages.size(), 1);
  QVERIFY(s.f.dialogs.messages[0].startsWith("The newest fit could not be normalised: "));
}

void ZoomTest::normalisation_switch_and_empty_slot_1() {
  {
    // Hidden before a pattern is loaded: the box changes nothing.
    Fixture fresh;
    fresh.form->Normalized->setChecked(true);
    QVERIFY(!fresh.form->NORMALIZATION);
  }
  Setup s;
  MainWindow& w = s.w;
  // No fit yet: only the reference changes, and the plot is redrawn without a message.
  w.CLICKE = {715, 425};
  w.normalize_action->trigger();
  QCOMPARE(w.NORMALIZATION_INTENSITY, 500.0);
  QVERIFY(s.f.dialogs.messages.isEmpty());

  s.run(flat_pattern(250));  // factor 2
  QCOMPARE(w.FIT_MATRIX.slot(1).factor, std::string("2"));
  const int column = 400;
  QCOMPARE(s.f.pixel(column, row_of(250)), colour_of(w, 1));
  w.Normalized->setChecked(true);
  QVERIFY(w.NORMALIZATION);
  QCOMPARE(s.f.pixel(column, row_of(250, 2)), colour_of(w, 1));
  QCOMPARE(s.f.pixel(column, row_of(250)), kWhite);
  w.Normalized->setChecked(false);
  QVERIFY(!w.NORMALIZATION);
  QCOMPARE(s.f.pixel(column, row_of(250)), colour_of(w, 1));
  QCOMPARE(w.FIT_MATRIX.slot(1).factor, std::string("2"));
}

void ZoomTest::wheel_zooms_and_backspace_goes_back() {
  Setup s;
  MainWindow& w = s.w;
  w.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w));
  // On the worked example 30° lies on column 483: one notch keeps it there.
  auto turn = [&w](int eighths, QPoint at) {
    QWheelEvent e(QPointF(at), QPointF(w.plot->mapToGlobal(at)), QPoint(), QPoint(0, eighths),
                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w.plot, &e);
  };
  turn(120, QPoint(483, 300));
  QVERIFY(w.ZOOMING);
  // 10° to 70°, as the window takes it on the measured points (every 0.5°).
  const auto first = window_of(w);
  QVERIFY2(std::abs(first.first - 10) <= 0.5 && std::abs(first.second - 70) <= 0.5,
           qPrintable(QString("%1 %2").arg(first.first).arg(first.second)));
  // Half notches add up; a second notch narrows again.
  turn(60, QPoint(483, 300));
  QCOMPARE(window_of(w), first);
  turn(60, QPoint(483, 300));
  QVERIFY(window_of(w).second - window_of(w).first < 0.9 * (first.second - first.first));
  // Backspace goes back one step at a time, then to the whole pattern.
  key(w, Qt::Key_Backspace);
  QCOMPARE(window_of(w), first);
  key(w, Qt::Key_Backspace);
  QCOMPARE(window_of(w), (QPair<double, double>{5, 80}));
  key(w, Qt::Key_Backspace);
  QVERIFY(!w.ZOOMING);
  QCOMPARE(window_of(w), (QPair<double, double>{5, 80}));
}

QTEST_MAIN(ZoomTest)
// A drag with Shift held zooms the intensities: the rows dragged over become the frame's
// bottom and top; what lies above is cut at the frame; Backspace and "Zoom reset" undo it.
void ZoomTest::shift_drag_zooms_the_intensities() {
  Fixture f;
  f.write("w.xy", measured(500));  // 5° to 80°, 500, 1000 at 60°: 0.83 pixel a count
  f.open(f.path("w.xy"));
  MainWindow& w = *f.form;
  const QImage whole = w.plot->surface().copy();
  drag(w, QPoint(700, 10), QPoint(700, 425), Qt::ShiftModifier);  // 1000 down to 500
  QVERIFY(w.VERTICAL_ZOOM);
  QVERIFY(std::abs(w.VERTICAL_ZOOM->high - 1000) < 1e-9);
  QVERIFY(std::abs(w.VERTICAL_ZOOM->low - 500) < 1e-9);
  QCOMPARE(window_of(w), (QPair<double, double>{5, 80}));  // the angles stay
  QCOMPARE(f.pixel(715, 838), kGrey);  // (42.5°, 500) now on the bottom of the frame
  QVERIFY(!w.Label_current_pos->isVisible());

  // Deeper: 500 to about 650; the peak at 60° is cut at the top of the frame.
  drag(w, QPoint(700, 300), QPoint(700, 840), Qt::ShiftModifier);
  QVERIFY(std::abs(w.VERTICAL_ZOOM->high - (500 + 540 / 1.66)) < 1e-6);
  // The peak's sides run up to the frame and stop there: red in the frame, nothing above.
  bool red_inside = false;
  for (int x = 1025; x <= 1055; ++x) {
    red_inside = red_inside || f.pixel(x, 20) == kRed;
    QCOMPARE(f.pixel(x, 5), kWhite);
  }
  QVERIFY(red_inside);
  // The refinement's preview is cut at the frame too.
  Dataset preview;
  for (int k = 0; k <= 150; ++k) {
    preview[0].push_back(5 + 0.5 * k);
    preview[1].push_back(k % 20 == 0 ? 5000 : 550);
  }
  w.draw_refinement_preview(preview);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < w.plot->surface().width(); ++x)
      QVERIFY2(qGreen(f.pixel(x, y)) <= qRed(f.pixel(x, y)) || f.pixel(x, y) == kWhite || qGray(f.pixel(x, y)) < 64,
               qPrintable(QString("%1 %2").arg(x).arg(y)));

  w.zoom_back_action->trigger();
  QVERIFY(std::abs(w.VERTICAL_ZOOM->high - 1000) < 1e-9);
  w.zoom_reset_action->trigger();
  QVERIFY(!w.VERTICAL_ZOOM);
  QVERIFY(w.plot->surface() == whole);
}

#include "zoom_test.moc"
