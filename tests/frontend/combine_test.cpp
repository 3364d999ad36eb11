// Combination of fits: drops on the four targets, "Combine" writing combined_fit.tra and
// storing it as a fit, and the refusals.
#include <QCheckBox>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

#include "fit_setup.h"

namespace {

// Drops the fit of slot n on target t through the target's own drop event.
void drop(MainWindow& w, int n, int t) {
  QMimeData data;
  data.setData(kFitSlotMimeType, QByteArray::number(n));
  QCheckBox* target = w.combination_target(t);
  const QPoint at(5, 5);
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QVERIFY(enter.isAccepted());
  QDropEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
  QVERIFY(event.isAccepted());
}

// The data lines of a calculated pattern file, header left off.
QList<QByteArray> data_lines(const QByteArray& text) {
  QList<QByteArray> lines = text.split('\n');
  for (auto& l : lines) l = l.trimmed();
  lines.removeAll(QByteArray());
  return lines.mid(2);
}

}  // namespace

class CombineTest : public QObject {
  Q_OBJECT

 private slots:
  void two_fits_with_their_factors();
  void components_on_other_grids();
  void refusals();
  void unreadable_component_writes_nothing();
  void planted_link_is_replaced();
};

void CombineTest::two_fits_with_their_factors() {
  Setup s;
  MainWindow& w = s.w;
  s.runs(2);  // slot 1: flat 110, factor 1000/110; slot 2: flat 100, factor 10
  QVERIFY(w.combine_box->isVisible());
  drop(w, 2, 1);
  w.drop_on_combination_target(w.combination_target(2), w.fit_box(1));
  QCOMPARE(w.combination_target(1)->text(), w.fit_box(2)->text());
  QVERIFY(w.combination_target(1)->isChecked() && w.combination_target(2)->isChecked());
  QCOMPARE(w.NORMALIZATION_FACTORS[0], 10.0);
  QCOMPARE(w.NORMALIZATION_FACTORS[1], 9.09090909090909);

  w.combine_button->click();
  QVERIFY2(s.f.dialogs.messages.isEmpty(), qPrintable(s.f.dialogs.messages.join("|")));
  // 10·100 + (1000/110)·110 at every point, after the engine's two header lines.
  const QByteArray text = s.f.read("combined_fit.tra");
  QVERIFY(text.startsWith(" Test 1st line\r\n7\r\n"));
  const QList<QByteArray> lines = data_lines(text);
  QCOMPARE(lines.size(), 7);
  for (int k = 0; k < 7; ++k) {
    const QList<QByteArray> fields = lines[k].split(' ');
    QCOMPARE(fields.size(), 3);  // two blanks
    QCOMPARE(fields[0].toDouble(), abscissa(10 + 10 * k));
    QCOMPARE(fields[2], QByteArray("2000"));
  }
  QCOMPARE(names(w), (QStringList{"combined_fit0.tra", "zerulan1.tra", "zerulan0.tra"}));
  QCOMPARE(s.f.read("combined_fit0.tra"), text);
  QCOMPARE(w.FIT_MATRIX.slot(1).factor, std::string("0.5"));  // its own, from 2000
  QVERIFY(w.fit_box(1)->isChecked());

  // The targets stay; combining again gives the next number.
  w.combine_button->click();
  QCOMPARE(names(w).first(), QString("combined_fit1.tra"));
}

void CombineTest::components_on_other_grids() {
  Setup s;
  MainWindow& w = s.w;
  // Slot 3: 10°..70°; slot 2 starts below and ends early; slot 1 reaches beyond.
  s.run(flat_pattern(100));
  s.run(pattern({{5, 50}, {8, 50}, {20, 50}, {30, 50}}));
  s.run(pattern({{60, 20}, {80, 20}}));
  drop(w, 3, 1);
  drop(w, 2, 2);
  drop(w, 1, 4);
  const double f3 = 10, f2 = 1000.0 / 50, f1 = 1000.0 / 20;
  QCOMPARE(w.NORMALIZATION_FACTORS[3], f1);
  w.combine_button->click();
  QVERIFY2(s.f.dialogs.messages.isEmpty(), qPrintable(s.f.dialogs.messages.join("|")));
  const QList<QByteArray> lines = data_lines(s.f.read("combined_fit.tra"));
  QList<double> x, y;
  for (const auto& l : lines) {
    const auto fields = l.split(' ');
    x << fields.first().toDouble();
    y << fields.last().toDouble();
  }
  // 5°, 8° in front; 10°..70° on the grid; 80° after it.
  QCOMPARE(x, (QList<double>{abscissa(5), abscissa(8), abscissa(10), abscissa(20), abscissa(30),
                             abscissa(40), abscissa(50), abscissa(60), abscissa(70), abscissa(80)}));
  const double v2 = 50 * f2, v3 = 100 * f3, v1 = 20 * f1;
  const QList<double> want{v2, v2, v3 + v2, v3 + v2, v3 + v2, v3, v3, v3 + v1, v3 + v1, v1};
  for (int k = 0; k < want.size(); ++k) QVERIFY2(std::abs(y[k] - want[k]) < 1e-9, qPrintable(QString::number(k)));

  // Only targets 1 and 4 ticked: those two.
  w.combination_target(2)->setChecked(false);
  w.combine_button->click();
  QCOMPARE(data_lines(s.f.read("combined_fit.tra")).size(), 8);
}

void CombineTest::refusals() {
  Setup s;
  MainWindow& w = s.w;
  s.runs(2);
  const QString refused = "Please select at least two valid fit files.";
  auto combine_refused = [&] {
    s.f.dialogs.messages.clear();
    const int before = w.NBRE_FITS;
    w.combine_button->click();
    QCOMPARE(s.f.dialogs.messages, QStringList{refused});
    QCOMPARE(w.NBRE_FITS, before);
    QVERIFY(!QFile::exists(s.f.path("combined_fit.tra")));
  };
  combine_refused();  // nothing ticked
  drop(w, 1, 1);
  combine_refused();  // one target
  // A target ticked by hand whose caption names no fit.
  w.combination_target(3)->setChecked(true);
  combine_refused();
  w.combination_target(3)->setChecked(false);
  // Dropped on 2 and unticked again.
  drop(w, 2, 2);
  w.combination_target(2)->setChecked(false);
  combine_refused();

  // An empty slot has no factor: the drop still takes caption and tick, not the factor.
  w.NORMALIZATION_FACTORS[2] = 3;
  s.f.dialogs.messages.clear();
  drop(w, 9, 3);
  QCOMPARE(s.f.dialogs.messages.size(), 1);
  QVERIFY(s.f.dialogs.messages[0].contains("\"norm\""));
  QCOMPARE(w.combination_target(3)->text(), QString("No fit stored"));
  QVERIFY(w.combination_target(3)->isChecked());
  QCOMPARE(w.NORMALIZATION_FACTORS[2], 3.0);
  w.combination_target(2)->setChecked(true);
  combine_refused();  // target 3 matches no stored fit

  // Slot 12's factor: the slot number has two digits.
  w.FIT_MATRIX.slot(12) = w.FIT_MATRIX.slot(2);
  w.FIT_MATRIX.slot(12).factor = "7.5";
  w.drop_on_combination_target(w.combination_target(4), w.fit_box(12));
  QCOMPARE(w.NORMALIZATION_FACTORS[3], 7.5);
}

void CombineTest::unreadable_component_writes_nothing() {
  Setup s;
  MainWindow& w = s.w;
  s.runs(2);
  drop(w, 1, 1);
  drop(w, 2, 2);
  s.f.write("zerulan0.tra", " Test 1st line\r\n2\r\n0.1   5\r\n0.2   x\r\n");
  w.combine_button->click();
  QCOMPARE(s.f.dialogs.messages.size(), 1);
  QVERIFY(s.f.dialogs.messages[0].startsWith("The fits could not be combined: "));
  QVERIFY(s.f.dialogs.messages[0].contains("zerulan0.tra:4: not two numbers"));
  QVERIFY(!QFile::exists(s.f.path("combined_fit.tra")));
  QCOMPARE(w.NBRE_FITS, 2);
  QFile::remove(s.f.path("zerulan0.tra"));
  w.combine_button->click();
  QCOMPARE(s.f.dialogs.messages.size(), 2);
  QCOMPARE(w.NBRE_FITS, 2);
}

void CombineTest::planted_link_is_replaced() {
  Setup s;
  MainWindow& w = s.w;
  s.runs(2);
  s.f.write("victim", "keep");
  QVERIFY(QFile::link(s.f.path("victim"), s.f.path("combined_fit.tra")));
  drop(w, 1, 1);
  drop(w, 2, 2);
  w.combine_button->click();
  QCOMPARE(s.f.read("victim"), QByteArray("keep"));
  QVERIFY(!QFileInfo(s.f.path("combined_fit.tra")).isSymLink());
  QCOMPARE(names(w).first(), QString("combined_fit0.tra"));
}

QTEST_MAIN(CombineTest)
#include "combine_test.moc"
