// The fit history through the main window, with a scripted engine: "Run calculation",
// the numbered history files, the slot order with stuck fits, the normalisation factor,
// and the runs that add no fit.
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QTest>

#include "fit_setup.h"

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
};

void FitsTest::first_run_stores_a_fit() {
  Setup s;
  MainWindow& w = s.w;
  QVERIFY(w.run_button->isVisible());
  QVERIFY(!w.fit_group->isVisible());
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
  QCOMPARE(w.fit_box(1)->text(), QString("zerulan0.tra"));
  QVERIFY(w.fit_box(1)->isChecked());
  QVERIFY(w.fit_group->isVisible());
  QVERIFY(!w.combine_box->isVisible());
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
    QCOMPARE(s.w.fit_box(n)->text(), QString("zerulan%1.tra").arg(3 - n));
    QVERIFY(s.w.fit_box(n)->isChecked());
  }
  QCOMPARE(s.w.fit_box(4)->text(), QString("No fit stored"));
  QVERIFY(!s.w.fit_box(4)->isChecked());
  QVERIFY(s.w.combine_box->isVisible() && s.w.combine_button->isVisible());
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
  MainWindow& w = s.w;
  s.runs(5);  // A = zerulan4 in slot 1 ... E = zerulan0 in slot 5
  open_fit_menu(w, 3);
  w.stick_action->trigger();
  QVERIFY(w.FIT_MATRIX.slot(3).is_stuck());
  s.runs(1);
  // F, A, C, B, D, E.
  QCOMPARE(names(w), (QStringList{"zerulan5.tra", "zerulan4.tra", "zerulan2.tra",
                                  "zerulan3.tra", "zerulan1.tra", "zerulan0.tra"}));
  QVERIFY(w.FIT_MATRIX.slot(3).is_stuck());
  QVERIFY(w.fit_box(3)->font().bold());
  QVERIFY(!w.fit_box(4)->font().bold());
  QCOMPARE(w.fit_box(4)->text(), QString("zerulan3.tra"));
  QCOMPARE(w.NBRE_FITS, 6);
}

void FitsTest::sixteen_runs_drop_the_oldest() {
  Setup s;
  MainWindow& w = s.w;
  s.runs(15);
  open_fit_menu(w, 15);
  w.stick_action->trigger();  // zerulan0 stuck in slot 15
  s.runs(1);
  // With slot 15 stuck, the fit that leaves is the one of slot 14, zerulan1.
  QCOMPARE(w.NBRE_FITS, 15);
  QCOMPARE(w.FIT_MATRIX.slot(1).history_name, std::string("zerulan15.tra"));
  QCOMPARE(w.FIT_MATRIX.slot(14).history_name, std::string("zerulan2.tra"));
  QCOMPARE(w.FIT_MATRIX.slot(15).history_name, std::string("zerulan0.tra"));
  open_fit_menu(w, 15);
  w.stick_action->trigger();  // unstick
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
    MainWindow& w = s.w;
    if (with_history) s.runs(2);
    const QByteArray stale = s.f.read("zerulan.tra");
    const auto matrix = w.FIT_MATRIX;
    const QStringList listing = save_listing(s.f);
    const QImage plot = w.plot->surface().copy();

    ScriptedRun r;
    r.result.outcome = static_cast<EngineRun::Outcome>(outcome);
    r.result.exit_status = status;
    r.result.error_text = stderr_text;
    r.writes.insert("zerulan.res", "partial report");
    if (writes_pattern) r.writes.insert("zerulan.tra", flat_pattern(300));
    s.engine.runs << r;
    // While the message is open, the user's earlier pattern is already back in place.
    QByteArray during_message = "no message";
    s.f.dialogs.on_message = [&](const QString&) { during_message = s.f.read("zerulan.tra"); };
    w.run_button->click();
    s.f.dialogs.on_message = nullptr;

    QCOMPARE(s.f.dialogs.messages, message.isEmpty() ? QStringList() : QStringList{message});
    if (!message.isEmpty()) QCOMPARE(during_message, writes_pattern ? flat_pattern(300) : stale);
    QVERIFY(w.FIT_MATRIX == matrix);
    QCOMPARE(w.NBRE_FITS, with_history ? 2 : 0);
    QCOMPARE(w.HAVE_FITS, with_history);
    QCOMPARE(w.fit_group->isVisible(), with_history);
    QVERIFY(!w.FIT_COMES_FROM_ZERULAN);
    QVERIFY(w.plot->surface() == plot);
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
    f.form->run_calculation();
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

QTEST_MAIN(FitsTest)
#include "fits_test.moc"
