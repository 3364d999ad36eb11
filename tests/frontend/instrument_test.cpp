// Instrument data files opened from the menu, the agreement factors beside the fits,
// the difference band, and the exported figures and data.
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QTest>

#include <cmath>
#include <numbers>

#include "fit_setup.h"
#include "fixture.h"
#include "instrument_files.h"

class InstrumentTest : public QObject {
  Q_OBJECT

 private slots:
  void raw_file_with_its_wavelength_offered();
  void several_ranges_chosen_once();
  void files_that_are_not_patterns_keep_the_loaded_one();
  void factors_beside_each_displayed_fit();
  void difference_band_below_the_pattern();
  void figures_and_csv();
};

namespace {
QString formats(const QString& name) { return test_data("formats/" + name); }
}  // namespace

void InstrumentTest::raw_file_with_its_wavelength_offered() {
  Fixture f;
  MainWindow& w = *f.form;
  f.dialogs.confirm_answers << false;
  // Asked with Yes and No, once the new pattern is on the plot.
  int drawn_points = -1;
  f.dialogs.on_confirm = [&](const QString&) {
    const QImage& plot = w.plot->surface();
    drawn_points = 0;
    for (int x = 30; x < plot.width() - 30; x += 7)
      for (int y = 30; y < plot.height() - 50; y += 3)
        if ((plot.pixel(x, y) & 0xFFFFFF) != kWhite) ++drawn_points;
  };
  f.open(formats("KGA1-CONT.RAW"));
  f.dialogs.on_confirm = nullptr;
  QCOMPARE(f.dialogs.last_buttons, ConfirmButtons::YesNo);
  QVERIFY(drawn_points > 50);
  QCOMPARE(f.dialogs.messages, QStringList());
  QCOMPARE(w.EXP_DATA[0].size(), std::size_t{3401});
  QCOMPARE(w.EXP_DATA[1][0], 2174.0);
  QVERIFY(w.plot->isVisible());
  QCOMPARE(w.Caption_current_file->text(),
           QString::fromUtf8("Experimental file loaded: KGA1-CONT.RAW   (file: \u03bb = 1.54184 \u00c5)"));
  // Declined: the user's wavelength stays.
  QCOMPARE(f.dialogs.confirmations.size(), 1);
  QVERIFY(f.dialogs.confirmations.first().contains("1.54184"));
  QCOMPARE(w.LAMBDA, 1.5418);
  f.dialogs.confirm_answers << true;
  f.open(formats("BT86.raw"));
  QCOMPARE(w.LAMBDA, 1.54184);
  // Now equal: not asked again.
  f.open(formats("KGA1-CONT.RAW"));
  QCOMPARE(f.dialogs.confirmations.size(), 2);
  QCOMPARE(f.dialogs.unexpected, QStringList());
}

void InstrumentTest::several_ranges_chosen_once() {
  Fixture f;
  MainWindow& w = *f.form;
  QFile::copy(formats("Keokuk_kaolinite.RAW"), f.path("keokuk.raw"));
  f.dialogs.confirm_answers << false;
  f.dialogs.choice_answers << 1;
  f.open(f.path("keokuk.raw"));
  QCOMPARE(f.dialogs.choices,
           (QStringList{"keokuk.raw holds several ranges. Which one is the pattern?",
                        QString::fromUtf8("Range 1: 10.000\u00b0 to 90.000\u00b0, 4001 points"),
                        QString::fromUtf8("Range 2: 80.000\u00b0 to 150.000\u00b0, 3501 points")}));
  QCOMPARE(w.EXP_DATA[0].size(), std::size_t{3501});
  QCOMPARE(w.EXP_DATA[0].front(), 80.0);
  // The choice holds for the session: opened again, the same range without a question.
  f.dialogs.confirm_answers << false;
  f.open(f.path("keokuk.raw"));
  QCOMPARE(f.dialogs.choices.size(), 3);
  QCOMPARE(w.EXP_DATA[0].size(), std::size_t{3501});
  // Cancelling the choice for another file changes nothing and says nothing.
  QFile::copy(formats("Keokuk_kaolinite.RAW"), f.path("other.raw"));
  f.dialogs.choice_answers << -1;
  f.open(f.path("other.raw"));
  QCOMPARE(w.EXP_DATA[0].size(), std::size_t{3501});
  QVERIFY(w.Caption_current_file->text().contains("keokuk.raw"));
  QCOMPARE(f.dialogs.messages, QStringList());
  QCOMPARE(f.dialogs.unexpected, QStringList());
}

void InstrumentTest::files_that_are_not_patterns_keep_the_loaded_one() {
  Fixture f;
  MainWindow& w = *f.form;
  f.write("m.xy", measured());
  f.open(f.path("m.xy"));
  const Dataset before = w.EXP_DATA;
  QFile xrdml(formats("empyrean.xrdml"));
  QVERIFY(xrdml.open(QIODevice::ReadOnly));
  QByteArray omega = xrdml.readAll();
  // Each axis renamed as the other: an omega scan.
  omega.replace("<positions axis=\"2Theta\" unit=\"deg\">\n\t\t\t\t\t<startPosition>",
                "<positions axis=\"@\" unit=\"deg\">\n\t\t\t\t\t<startPosition>");
  omega.replace("<positions axis=\"Omega\" unit=\"deg\">\n\t\t\t\t\t<commonPosition>",
                "<positions axis=\"2Theta\" unit=\"deg\">\n\t\t\t\t\t<commonPosition>");
  omega.replace("axis=\"@\"", "axis=\"Omega\"");
  f.write("omega.xrdml", omega);
  f.write("garbage.raw", QByteArray(5000, '\x07'));
  const QString prefix =
      "File could not be opened. Please check this is a valid two column data file.\n";
  f.open(f.path("omega.xrdml"));
  f.open(f.path("garbage.raw"));
  QCOMPARE(f.dialogs.messages.size(), 2);
  QCOMPARE(f.dialogs.messages[0],
           prefix + QString::fromUtf8("omega.xrdml: its x axis is \"Omega\", not the angle 2\u03b8"));
  QVERIFY2(f.dialogs.messages[1].startsWith(prefix + "garbage.raw: "), qPrintable(f.dialogs.messages[1]));
  QCOMPARE(w.EXP_DATA, before);
  QVERIFY(w.Caption_current_file->text().endsWith("m.xy"));
}

// The worked example: 121 measured points from 10° to 70° under a flat fit of 300, all
// 500 but 1000 at 60°. With weights 1/y the least-squares scale is
// Σ c / Σ (c²/y) = 121·300 / (300²·(120/500 + 1/1000)).
void InstrumentTest::factors_beside_each_displayed_fit() {
  Setup s;
  s.run(flat_pattern(300));
  const auto f = s.w.fit_factors(1);
  QVERIFY(f);
  QCOMPARE(f->points, std::size_t{121});
  const double scale = 121.0 * 300 / (300.0 * 300 * (120.0 / 500 + 1.0 / 1000));
  QVERIFY(std::abs(f->scale - scale) < 1e-6 * scale);
  const double fitted = 300 * scale;
  const double wss = 120 * std::pow(500 - fitted, 2) / 500 + std::pow(1000 - fitted, 2) / 1000;
  const double rwp = std::sqrt(wss / (120 * 500 + 1000));
  QVERIFY(std::abs(f->rwp - rwp) < 1e-6);
  QVERIFY(std::abs(f->gof - std::sqrt(wss / 120)) < 1e-6);
  auto* label = s.w.findChild<QLabel*>("Factors1");
  QVERIFY(label && label->isVisible());
  QVERIFY(label->text().endsWith(QString("  Rwp %1 %").arg(100 * rwp, 0, 'f', 1)));
  QVERIFY(s.w.fit_box(1)->toolTip().contains("scale"));
  QVERIFY(s.w.fit_box(1)->text().indexOf("Rwp") < 0);  // the caption stays the fit's own
  // Hidden fit: no factors. A zoom to 55°–65° (from the right-click point) changes them.
  s.w.fit_box(1)->setChecked(false);
  QVERIFY(!s.w.fit_factors(1));
  QVERIFY(!label->isVisible());
  s.w.fit_box(1)->setChecked(true);
  s.w.ZOOMING = true;
  s.w.REDRAW_PLOT(55, 65);
  QVERIFY(s.w.fit_factors(1));
  QCOMPARE(s.w.fit_factors(1)->points, std::size_t{21});
  QCOMPARE(s.f.dialogs.unexpected, QStringList());
}

void InstrumentTest::difference_band_below_the_pattern() {
  Setup s;
  s.run(flat_pattern(300));
  const QImage without = s.w.plot->surface().copy();
  s.w.Show_difference->setChecked(true);
  const QImage with = s.w.plot->surface();
  // The band takes the lowest fifth of the frame (rows 674..840 on this surface) below the
  // pattern, whose frame ends at the band's top line and whose scale shrinks to fit.
  QCOMPARE(s.w.UNIT_Y, 664.0 / 1000);
  QCOMPARE(with.pixel(700, 674) & 0xFFFFFF, kBlack);
  QVERIFY(with != without);
  // The peak at 60°, above the scaled fit, rises above the band's zero line at 757.
  const int x60 = column_of(60);
  bool above = false;
  for (int y = 675; y < 752; ++y) above = above || qGray(with.pixel(x60, y)) < 160;
  QVERIFY(above);
}

void InstrumentTest::figures_and_csv() {
  Setup s;
  s.run(flat_pattern(300));
  s.run(flat_pattern(200));
  s.w.Show_difference->setChecked(true);
  auto& d = s.f.dialogs;
  d.save_answers << s.f.path("plot.svg") << s.f.path("plot.pdf") << s.f.path("plot") << s.f.path("plot2.png")
                 << s.f.path("data");
  d.choice_answers << 0 << 1;
  s.w.save_plot_as();
  s.w.save_plot_as();
  s.w.save_plot_as();
  s.w.save_plot_as();
  s.w.export_csv();
  QCOMPARE(d.messages, QStringList());
  QCOMPARE(d.unexpected, QStringList());
  QCOMPARE(d.filters.mid(d.filters.size() - 5),
           (QStringList{"PNG image (*.png);;SVG drawing (*.svg);;PDF document (*.pdf)",
                        "PNG image (*.png);;SVG drawing (*.svg);;PDF document (*.pdf)",
                        "PNG image (*.png);;SVG drawing (*.svg);;PDF document (*.pdf)",
                        "PNG image (*.png);;SVG drawing (*.svg);;PDF document (*.pdf)",
                        "CSV file (*.csv)"}));
  const QByteArray svg = s.f.read("plot.svg");
  QVERIFY(svg.contains("<svg") && svg.contains("Diffracted intensity"));
  QVERIFY(svg.contains("<path") || svg.contains("<polyline"));
  QVERIFY(s.f.read("plot.pdf").startsWith("%PDF"));
  const QImage window_size(s.f.path("plot.png"));
  QCOMPARE(window_size.size(), s.w.plot->surface().size());
  const QImage wide(s.f.path("plot2.png"));
  QCOMPARE(wide.width(), 2000);
  QCOMPARE(qRound(wide.dotsPerMeterX() * 0.0254), 300);

  const QList<QByteArray> lines = s.f.read("data.csv").split('\n');
  QCOMPARE(lines.size(), 151 + 2);  // header, 151 points, the empty text after the last line
  QCOMPARE(lines[0], QByteArray("2theta,measured,zerulan1.tra,zerulan0.tra\r"));
  QCOMPARE(lines[1], QByteArray("5,500,,\r"));  // before the fits begin
  const QList<QByteArray> at10 = lines[11].trimmed().split(',');
  QCOMPARE(at10[0], QByteArray("10"));
  QVERIFY(std::abs(at10[2].toDouble() - 200) < 1e-6);
  QVERIFY(std::abs(at10[3].toDouble() - 300) < 1e-6);

  // With the axis in Q, its column follows 2θ.
  s.w.AXIS_UNIT = plot::AxisUnit::Q;
  d.save_answers << s.f.path("q.csv");
  s.w.export_csv();
  const QList<QByteArray> q_lines = s.f.read("q.csv").split('\n');
  QCOMPARE(q_lines[0], QByteArray("2theta,Q (1/A),measured,zerulan1.tra,zerulan0.tra\r"));
  const QList<QByteArray> q10 = q_lines[11].trimmed().split(',');
  QCOMPARE(q10[0], QByteArray("10"));
  QVERIFY(std::abs(q10[1].toDouble() - 4 * std::numbers::pi * std::sin(5 * std::numbers::pi / 180) / s.w.LAMBDA) < 1e-12);
  QVERIFY(std::abs(q10[3].toDouble() - 200) < 1e-6);
}

QTEST_MAIN(InstrumentTest)
#include "instrument_test.moc"
