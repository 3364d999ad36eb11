// Fits drawn through the instrument: a sharp line becomes the Cu doublet at high angle
// with "Apply instrument" ticked; unusable settings untick it; the "Instrument…" window
// writes the settings file and refuses bad fields.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cmath>

#include "fit_setup.h"
#include "instrument_file.h"
#include "instrument_window.h"

class InstrumentTest : public QObject {
  Q_OBJECT

 private slots:
  void doublet_shows_at_high_angle();
  void normalised_fit_meets_the_reference_through_the_instrument();
  void unusable_settings_untick_the_box();
  void window_writes_the_settings_file();
  void window_shows_and_edits_the_reflection_terms();
};

namespace {

// A measured pattern from 70° to 80° every 0.01°, flat at 100 after a first point at
// 1000 that sets the height of the plot.
QByteArray fine_measured() {
  QByteArray text;
  for (int k = 0; k <= 1000; ++k)
    text += QByteArray::number(70 + 0.01 * k, 'f', 2) + (k == 0 ? " 1000\n" : " 100\n");
  return text;
}

// Topmost row of colour c in each column (the surface height when there is none).
std::vector<int> top_rows(const Fixture& f, QRgb c) {
  const QImage& img = f.form->plot->surface();
  std::vector<int> top(std::size_t(img.width()), img.height());
  for (int x = 0; x < img.width(); ++x)
    for (int y = 0; y < img.height(); ++y)
      if ((img.pixel(x, y) & 0xFFFFFF) == c) {
        top[std::size_t(x)] = y;
        break;
      }
  return top;
}

// The fine measured pattern, a Cu doublet with a Gaussian of `fwhm` degrees, and one run
// that calculates a sharp line at 75° (at the window's wavelength) on a zero pattern.
void run_sharp_line(Fixture& f, ScriptedEngine& engine, const char* fwhm) {
  f.write("m.xy", fine_measured());
  f.open(f.path("m.xy"));
  f.write("zerulan.dat", "the structure model\n");
  f.write("instrument.ini", QByteArray("[radiation]\nwavelengths = 1.540593 1.544427\nratios = 1 0.5\n"
                                       "[profile]\nshape = gaussian\nfwhm = ") +
                                fwhm + "\n[geometry]\ndivergence = 0\n");
  QList<Point> points;
  for (int k = 0; k <= 500; ++k) points.append({70 + 0.02 * k, k == 250 ? 600.0 : 0.0});
  engine.runs << ScriptedEngine::success(pattern(points));
  f.form->run_button->click();
}

}  // namespace

void InstrumentTest::doublet_shows_at_high_angle() {
  ScriptedEngine engine;
  Fixture f{nullptr, QSize(1920, 1080), &engine};
  MainWindow& w = *f.form;
  run_sharp_line(f, engine, "0.04");
  const QRgb c = colour_of(w, 1);
  auto column = [&](double a) { return int(std::nearbyint(w.MARGE_X + (a - w.MIN_EXP_ANGLE) * w.UNIT_X)); };
  auto maxima = [&] {
    const auto top = top_rows(f, c);
    const int base = top[std::size_t(column(72))];
    std::vector<int> found;
    for (int x = column(73); x < column(77); ++x) {
      const int t = top[std::size_t(x)];
      // A local top well above the base line, flat tops counted once.
      if (t < base - 20 && t < top[std::size_t(x - 1)] && t <= top[std::size_t(x + 1)])
        found.push_back(x);
    }
    return found;
  };
  QCOMPARE(maxima().size(), std::size_t(1));

  w.apply_instrument->setChecked(true);
  const double s = abscissa(75);
  const double t1 = 2 * std::asin(1.540593 * s / 2) * 180 / kPi;
  const double t2 = 2 * std::asin(1.544427 * s / 2) * 180 / kPi;
  const auto found = maxima();
  QCOMPARE(found.size(), std::size_t(2));
  QVERIFY(std::abs(found[0] - column(t1)) <= 2);
  QVERIFY(std::abs(found[1] - column(t2)) <= 2);
  // Kα2 stands at about half the height of Kα1 above the base line.
  const auto top = top_rows(f, c);
  const int base = top[std::size_t(column(72))];
  const double h1 = base - top[std::size_t(found[0])];
  const double h2 = base - top[std::size_t(found[1])];
  QVERIFY2(std::abs(h2 / h1 - 0.5) < 0.08, qPrintable(QString::number(h2 / h1)));
  QVERIFY(f.dialogs.messages.isEmpty());

  // The agreement factors judge the fit as drawn: through the instrument while ticked.
  const auto through = w.fit_factors(1);
  QVERIFY(through.has_value());
  QVERIFY(through->points >= 1000);  // the measured angles the fit covers

  w.apply_instrument->setChecked(false);
  QCOMPARE(maxima().size(), std::size_t(1));
  const auto plain = w.fit_factors(1);
  QVERIFY(plain.has_value());
  QVERIFY(plain->scale != through->scale);
}

// Normalised, a fit's maximum meets the reference as drawn: through the instrument the
// sharp line is spread and lower, and its factor follows.
void InstrumentTest::normalised_fit_meets_the_reference_through_the_instrument() {
  ScriptedEngine engine;
  Fixture f{nullptr, QSize(1920, 1080), &engine};
  MainWindow& w = *f.form;
  run_sharp_line(f, engine, "0.1");
  w.Normalized->setChecked(true);
  const QRgb c = colour_of(w, 1);
  auto highest = [&] {
    const auto top = top_rows(f, c);
    return *std::min_element(top.begin(), top.end());
  };
  const int as_calculated = highest();
  w.apply_instrument->setChecked(true);
  const int recorded = highest();
  QVERIFY2(std::abs(recorded - as_calculated) <= 2,
           qPrintable(QString("top row %1 through the instrument, %2 as calculated")
                          .arg(recorded).arg(as_calculated)));
  // Without normalisation the recorded line stands well below the calculated one.
  w.Normalized->setChecked(false);
  const int plain_recorded = highest();
  w.apply_instrument->setChecked(false);
  QVERIFY(plain_recorded > highest() + 20);
  QVERIFY(f.dialogs.messages.isEmpty());
}

void InstrumentTest::unusable_settings_untick_the_box() {
  Setup s;
  s.f.write("instrument.ini", "[profile]\nfwhm = -1\n");
  s.run(flat_pattern(300));
  s.w.apply_instrument->setChecked(true);
  QCOMPARE(s.f.dialogs.messages.size(), 1);
  QVERIFY(s.f.dialogs.messages[0].contains("fwhm"));
  QVERIFY(!s.w.apply_instrument->isChecked());
  // Drawn as calculated.
  QCOMPARE(s.f.pixel(column_of(40), row_of(300)), colour_of(s.w, 1));
}

void InstrumentTest::window_writes_the_settings_file() {
  Setup s;
  s.w.instrument_settings->trigger();
  auto* window = s.w.findChild<InstrumentWindow*>("Instrument_window");
  QVERIFY(window);
  // The defaults until a file exists: the Cu doublet.
  QCOMPARE(window->radiation->currentIndex(), 0);
  window->radiation->setCurrentIndex(1);
  emit window->radiation->activated(1);  // Co, as the user picks it
  window->fwhm->setText("0,08");
  window->displacement->setText("0.15");
  window->save_button->click();
  const auto saved = instrument::read_settings(std::filesystem::path(s.f.path("instrument.ini").toStdString()));
  QCOMPARE(saved.radiation.wavelengths, (std::vector<double>{1.788996, 1.792835}));
  QCOMPARE(saved.profile.fwhm, 0.08);
  QCOMPARE(saved.geometry.displacement, 0.15);
  QVERIFY(s.f.dialogs.messages.isEmpty());

  // A bad field is named and the file stays as it was.
  const QByteArray before = s.f.read("instrument.ini");
  window->ratios->setText("1 x");
  window->save_button->click();
  QCOMPARE(s.f.dialogs.messages.size(), 1);
  QVERIFY2(s.f.dialogs.messages[0].contains("\"ratios\" must be a number"), qPrintable(s.f.dialogs.messages[0]));
  QCOMPARE(s.f.read("instrument.ini"), before);
}

void InstrumentTest::window_shows_and_edits_the_reflection_terms() {
  Setup s;
  s.f.write("instrument.ini", "[geometry]\nmu = 45\nthickness = 0.5\nsoller_primary = 2.5\n"
                              "soller_secondary = 2.5\nslit = variable\nirradiated_length = 12\n");
  s.w.instrument_settings->trigger();
  auto* window = s.w.findChild<InstrumentWindow*>("Instrument_window");
  QVERIFY(window);
  window->displacement->setText("0.1");
  window->save_button->click();
  QVERIFY(s.f.dialogs.messages.isEmpty());
  const auto saved = instrument::read_settings(std::filesystem::path(s.f.path("instrument.ini").toStdString()));
  QCOMPARE(saved.geometry.displacement, 0.1);
  QCOMPARE(saved.geometry.mu, 45.0);
  QCOMPARE(saved.geometry.thickness, 0.5);
  QCOMPARE(saved.geometry.soller_primary, 2.5);
  QCOMPARE(saved.geometry.soller_secondary, 2.5);
  QVERIFY(saved.geometry.slit == instrument::Slit::variable);
  QCOMPARE(saved.geometry.irradiated_length, 12.0);

  // The fields show the file's terms and write what is typed; an empty thickness is a
  // thick specimen, and a bad value is named as in the file.
  QCOMPARE(window->mu->text(), QString("45"));
  QCOMPARE(window->slit->currentText(), QString("variable"));
  window->slit->setCurrentIndex(0);
  window->mu->setText("12,5");
  window->thickness->clear();
  window->axial_sample_length->setText("15");
  window->receiving_length->setText("12");
  window->save_button->click();
  QVERIFY(s.f.dialogs.messages.isEmpty());
  const auto edited = instrument::read_settings(std::filesystem::path(s.f.path("instrument.ini").toStdString()));
  QVERIFY(edited.geometry.slit == instrument::Slit::fixed);
  QCOMPARE(edited.geometry.mu, 12.5);
  QVERIFY(std::isinf(edited.geometry.thickness));
  QCOMPARE(edited.geometry.axial_sample_length, 15.0);
  QCOMPARE(edited.geometry.receiving_length, 12.0);
  window->soller_primary->setText("-1");
  window->save_button->click();
  QCOMPARE(s.f.dialogs.messages.size(), 1);
  QVERIFY2(s.f.dialogs.messages[0].contains("soller_primary"), qPrintable(s.f.dialogs.messages[0]));
}

QTEST_MAIN(InstrumentTest)
#include "instrument_model_test.moc"
