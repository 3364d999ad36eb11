// The interpolation tool: its window, loading the two files, writing the result, the
// small plot, and the refusals.
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "fixture.h"

namespace {

QWidget* tool(MainWindow& w) {
  return w.findChild<QWidget*>("Interpolate_Form", Qt::FindDirectChildrenOnly);
}
void click(MainWindow& w, const char* button) {
  tool(w)->findChild<QPushButton*>(button)->click();
}
QString label(MainWindow& w, const char* name) { return tool(w)->findChild<QLabel*>(name)->text(); }

}  // namespace

class InterpolationTest : public QObject {
  Q_OBJECT

 private slots:
  void window_and_worked_example();
  void loads_that_fail_or_are_cancelled_change_nothing();
  void refusals_write_no_file();
};

void InterpolationTest::window_and_worked_example() {
  Fixture f;
  MainWindow& w = *f.form;
  w.interpolate_action->trigger();
  QPointer<QWidget> first = tool(w);
  QVERIFY(first && first->isVisible());
  QCOMPARE(first->windowTitle(), QString("Data interpolation"));
  QCOMPARE(first->size(), QSize(600, 450));
  QCOMPARE(label(w, "Interpolate_reference1_label"), QString("Please load a reference file"));
  QCOMPARE(label(w, "Interpolate_reference2_label"), QString("Please load a file to interpolate"));
  // Opening it again replaces the window.
  w.interpolate_action->trigger();
  QVERIFY(!first);
  QCOMPARE(w.findChildren<QWidget*>("Interpolate_Form").size(), 1);

  f.write("grid.txt", "2.5\t0\n3.5\t0\n4.5\t0\n6\t0\n");
  f.write("data.xy", "1 10\n2 20\n3 30\n\n4 40\n5 50\n");
  f.dialogs.open_answers << f.path("grid.txt") << f.path("data.xy");
  click(w, "Interpolate_choose_reference");
  click(w, "Interpolate_choose_to_interpolate");
  QCOMPARE(label(w, "Interpolate_reference1_label"), QString("grid.txt"));
  QCOMPARE(label(w, "Interpolate_reference2_label"), QString("data.xy"));
  QCOMPARE(w.REFERENCE_DATA[0], (std::vector<double>{2.5, 3.5, 4.5, 6}));

  f.dialogs.save_answers << f.path("out");
  click(w, "Interpolate_Button");
  QVERIFY2(f.dialogs.messages.isEmpty(), qPrintable(f.dialogs.messages.join("|")));
  // Exactly the chosen name; 6 lies beyond the data and 5 < 6 leaves no trailing point.
  QCOMPARE(f.read("out"), QByteArray("1   10\n2   20\n2.5   25\n3.5   35\n4.5   45\n"));
  QCOMPARE(w.INTERPOLATED_DATA[1], (std::vector<double>{10, 20, 25, 35, 45}));
  QVERIFY(!f.dialogs.filters.last().isEmpty());

  // The small plot: frame, the dataset's crosses in black, the result in red. The
  // abscissae run 1..5 over 560 pixels from 10, the ordinates 10..50 over 260 up from 280.
  const QImage& plot = tool(w)->findChild<PlotImage*>("Interpolate_window")->surface();
  QCOMPARE(plot.size(), QSize(580, 290));
  auto at = [&](int x, int y) { return plot.pixel(x, y) & 0xFFFFFF; };
  QCOMPARE(at(300, 20), kBlack);
  QCOMPARE(at(10, 200), kBlack);
  QCOMPARE(at(10 + 140 + 2, 280 - 65), kBlack);  // arm of the cross at (2, 20)
  QCOMPARE(at(10 + 210, 182), kRed);  // the line at (2.5, 25): row 182.5 to even
  QCOMPARE(at(400, 250), kWhite);
}

void InterpolationTest::loads_that_fail_or_are_cancelled_change_nothing() {
  Fixture f;
  MainWindow& w = *f.form;
  w.interpolate_action->trigger();
  f.write("grid.txt", "1 0\n2 0\n3 0\n4 0\n");
  f.dialogs.open_answers << f.path("grid.txt");
  click(w, "Interpolate_choose_reference");
  const Dataset loaded = w.REFERENCE_DATA;

  f.dialogs.open_answers << QString();  // cancelled
  click(w, "Interpolate_choose_reference");
  f.write("bad.txt", "1 0\n2 0\nsigma 3\n");
  f.dialogs.open_answers << f.path("bad.txt");
  click(w, "Interpolate_choose_reference");
  QCOMPARE(f.dialogs.messages.size(), 1);
  QVERIFY(f.dialogs.messages[0].contains("bad.txt\" could not be read: line 3"));
  QCOMPARE(w.REFERENCE_DATA, loaded);
  QCOMPARE(label(w, "Interpolate_reference1_label"), QString("grid.txt"));
}

void InterpolationTest::refusals_write_no_file() {
  Fixture f;
  MainWindow& w = *f.form;
  w.interpolate_action->trigger();
  // Nothing loaded yet: one point each.
  click(w, "Interpolate_Button");
  QCOMPARE(f.dialogs.messages, QStringList{"Please first load two valid datasets"});

  f.write("grid.txt", "1 0\n2 0\n3 0\n4 0\n");
  f.write("three.txt", "1 0\n2 0\n3 0\n");
  f.dialogs.open_answers << f.path("grid.txt") << f.path("three.txt");
  click(w, "Interpolate_choose_reference");
  click(w, "Interpolate_choose_to_interpolate");
  click(w, "Interpolate_Button");
  QCOMPARE(f.dialogs.messages.size(), 2);

  // Two points with one abscissa: a message before any file is asked for.
  f.write("twice.txt", "1 5\n2 6\n2 7\n3 8\n4 9\n");
  f.dialogs.open_answers << f.path("twice.txt");
  click(w, "Interpolate_choose_to_interpolate");
  click(w, "Interpolate_Button");
  QCOMPARE(f.dialogs.messages.last(),
           QString("The data could not be interpolated: two points have the same abscissa 2."));
  QVERIFY(f.dialogs.unexpected.isEmpty());  // no save dialog was opened

  // A cancelled save dialog writes nothing and keeps the last result.
  f.write("good.txt", "0 1\n1 2\n2 3\n3 4\n4 5\n");
  f.dialogs.open_answers << f.path("good.txt");
  click(w, "Interpolate_choose_to_interpolate");
  f.dialogs.save_answers << QString();
  click(w, "Interpolate_Button");
  QVERIFY(w.INTERPOLATED_DATA[0].empty());
}

QTEST_MAIN(InterpolationTest)
#include "interpolation_test.moc"
