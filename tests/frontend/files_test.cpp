// Measured pattern files through the main window: "Open data file" on real and small
// files, failures that keep the pattern shown, the question about existing fits, and
// "Save experimental data".
#include <QCheckBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QLocale>
#include <QTest>

#include <clocale>
#include <locale>

#include "fixture.h"
#include "instrument_files.h"

namespace {

// Drives the main window's file commands through a Fixture that answers its dialogs: f.open feeds
// a path to "Open data file", and f.dialogs records filters, messages and confirmation questions
// and hands out queued answers. Each test builds a fresh Fixture, opens a pattern, then checks
// EXP_DATA (index 0 holds angles, index 1 intensities), RAW_DATA, the caption, which widgets are
// visible and pixels of the plot. Failure cases take a snapshot with shown() before the bad open
// and compare it afterwards, so nothing may change. Fit cases call store_a_fit before a second
// open so that the question about existing fits comes up. kCouldNotOpen is the first line of every
// failed-open message, and the reason follows after a newline.
constexpr const char* kCouldNotOpen =
    "File could not be opened. Please check this is a valid two column data file.";

// A state of the loaded pattern that a failed open must leave alone.
struct Shown {
  // Compared with Dataset equality, so every angle and intensity must match, not only the sizes.
  Dataset data;
  QString label;
  std::string raw_data;
  // copy() gives an independent image, so later drawing on the plot cannot change the snapshot.
  QImage plot;
  // The defaulted comparison checks all four members, which includes the image pixel by pixel.
  bool operator==(const Shown&) const = default;
};

Shown shown(const MainWindow& w) {
  return {w.EXP_DATA, w.Caption_current_file->text(), w.RAW_DATA, w.plot->surface().copy()};
}

// Puts a fit into slot 1, displayed and ticked, as a run of the engine would leave it.
void store_a_fit(MainWindow& w) {
  auto& slot = w.FIT_MATRIX.slot(1);
  slot.factor = "5";
  slot.caption = slot.history_name = "zerulan0.tra";
  slot.displayed = "1";
  // The count and the flag are set together, so the next open sees stored fits and asks whether to
  // erase them.
  w.NBRE_FITS = 1;
  w.HAVE_FITS = true;
  w.fit_box(1)->setText("zerulan0.tra");
  {
    // Blocking signals keeps this tick from reaching the box's toggled handler, so the slot's
    // displayed field stays as it was set above.
    const QSignalBlocker detached(w.fit_box(1));  // as the history sets its boxes
    w.fit_box(1)->setChecked(true);
  }
  // Made bold so that the erase test can see the font reset.
  QFont bold = w.fit_box(1)->font();
  bold.setBold(true);
  w.fit_box(1)->setFont(bold);
  w.fit_group->show();
}

}  // namespace

class FilesTest : public QObject {
  Q_OBJECT

 private slots:
  void open_a_real_pattern_data();
  void open_a_real_pattern();
  void open_small_files_data();
  void open_small_files();
  void failed_open_keeps_the_pattern_data();
  void failed_open_keeps_the_pattern();
  void cancelled_open_changes_nothing();
  void normalization_setting_ticks_its_box();
  void erase_fits_when_asked();
  void keep_fits_when_asked();
  void failed_open_keeps_the_fits_even_when_erase_was_chosen();
  void open_at_start_takes_a_relative_name();
  void save_experimental_data();
  void save_experimental_data_failures();
  void numbers_ignore_a_comma_decimal_locale();
};

// Each row gives a file, its number of points, its first angle and its largest intensity.
void FilesTest::open_a_real_pattern_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<int>("points");
  QTest::addColumn<double>("first");
  QTest::addColumn<double>("max");
  QTest::newRow("xy") << "montmorillonite_Wyoming_RockJock_CuKa.xy" << 3001 << 5.0 << 10000.0;
  QTest::newRow("xy, 2 to 70") << "kaolinite_KGa-1b_CuKa.xy" << 3401 << 2.0 << 28116.0;
  QTest::newRow("uxd with a full header") << "BT86_.UXD" << 2374 << 3.0 << 5774.0;
}

void FilesTest::open_a_real_pattern() {
  QFETCH(QString, file);
  QFETCH(int, points);
  QFETCH(double, first);
  QFETCH(double, max);
  Fixture f;
  MainWindow& w = *f.form;
  f.open(test_data(file));
  // The open dialog must offer exactly one filter string, the one that instrument_files builds.
  QCOMPARE(f.dialogs.filters,
           QStringList{instrument_files::open_filter()});
  QVERIFY(f.dialogs.filters.first().startsWith("All diffraction data ("));
  QVERIFY(f.dialogs.messages.isEmpty());
  // Both columns must hold the same number of points.
  QCOMPARE(static_cast<int>(w.EXP_DATA[0].size()), points);
  QCOMPARE(static_cast<int>(w.EXP_DATA[1].size()), points);
  QCOMPARE(w.EXP_DATA[0].front(), first);
  QVERIFY(w.HAVE_RAW_DATA);
  QCOMPARE(QString::fromStdString(w.RAW_DATA), test_data(file));
  QCOMPARE(w.Caption_current_file->text(), "Experimental file loaded: " + file);
  QVERIFY(w.run_button->isVisible() && w.Quick_options->isVisible() && w.plot->isVisible());
  QVERIFY(w.Normalized->isVisible() && !w.Normalized->isChecked());
  QCOMPARE(w.plot->cursor().shape(), Qt::CrossCursor);
  QVERIFY(!w.fit_group->isVisible() && !w.combine_box->isVisible());
  // Drawn at once: the scale follows the whole pattern.
  QCOMPARE(w.MIN_EXP_ANGLE, first);
  QCOMPARE(w.MAX_EXP_INT, max);
  // After a fresh open, the normalisation intensity is the pattern's maximum.
  QCOMPARE(w.NORMALIZATION_INTENSITY, max);
  QCOMPARE(f.pixel(20, 10), kBlack);  // the frame's corner
}

void FilesTest::open_small_files_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("text");
  // Pairs are flattened, so a file of n points gives 2n values.
  QTest::addColumn<QList<double>>("expected");  // angle, intensity, angle, intensity...
  QTest::newRow("blank") << "a.xy" << QByteArray("10.00 120\n10.02 131\n")
                         << QList<double>{10.0, 120, 10.02, 131};
  QTest::newRow("tab, upper-case extension") << "DATA.XY" << QByteArray("10.00\t120\n10.02\t131\n")
                                             << QList<double>{10.0, 120, 10.02, 131};
  QTest::newRow("semicolon, decimal comma")
      << "b.txt" << QByteArray("10,00;120\r\n10,02;131\r\n") << QList<double>{10.0, 120, 10.02, 131};
  QTest::newRow("blank from the first line")
      << "c.txt" << QByteArray("5.0   0\n5.02 -3\n\n") << QList<double>{5.0, 0, 5.02, -3};
  QTest::newRow("negative first intensity")
      << "d.xy" << QByteArray("10.0 -5\n10.5 4\n") << QList<double>{10.0, -5, 10.5, 4};
  QTest::newRow("uxd")
      << "e.uxd" << QByteArray("title\n_STEPSIZE=0.02\n_START=5.0\n; data\n100\n110\n5.04 120\n")
      << QList<double>{5.0, 100, 5.02, 110, 5.04, 120};
  QTest::newRow("uxd, two ranges")
      << "f.UXD" << QByteArray("t\n_STEPSIZE=0.5\n_START=10\n1\n2\n; range 2\n_STEPSIZE=1\n"
                               "_START=20\n3\n4\n")
      << QList<double>{10, 1, 10.5, 2, 20, 3, 21, 4};
}

void FilesTest::open_small_files() {
  QFETCH(QString, name);
  QFETCH(QByteArray, text);
  QFETCH(QList<double>, expected);
  Fixture f;
  f.write(name, text);
  f.open(f.path(name));
  QVERIFY(f.dialogs.messages.isEmpty());
  const Dataset& d = f.form->EXP_DATA;
  // Doubling the point count must give the length of the flat list.
  QCOMPARE(static_cast<qsizetype>(d[0].size()) * 2, expected.size());
  for (qsizetype k = 0; k < expected.size() / 2; ++k) {
    // Angles such as 5.0 + 0.02 come from sums and may not be exact. Adding 1 keeps qFuzzyCompare
    // usable near zero.
    QVERIFY(qFuzzyCompare(1 + d[0][k], 1 + expected[2 * k]));
    QCOMPARE(d[1][k], expected[2 * k + 1]);
  }
  QCOMPARE(f.form->Caption_current_file->text(), "Experimental file loaded: " + name);
}

void FilesTest::failed_open_keeps_the_pattern_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("text");
  // Only the text after kCouldNotOpen and its newline goes here.
  QTest::addColumn<QString>("reason");  // the second line of the message
  QTest::newRow("header line") << "h.xy" << QByteArray("Angle Intensity\n10 1\n")
                               << "h.xy: Line 1: not two numbers: \"Angle Intensity\" (a header line?)";
  QTest::newRow("no data line") << "e.xy" << QByteArray("\n\n") << "e.xy: no data line";
  QTest::newRow("not a number in the middle")
      << "m.xy" << QByteArray("10 1\n11 x\n12 3\n") << "m.xy: Line 2: not two numbers: \"11 x\"";
  QTest::newRow("three columns") << "t.xy" << QByteArray("10 1 0.5\n11 2 0.6\n")
                                 << "t.xy: Line 1: more than two columns; the file must hold angle "
                                    "and intensity only";
  // The explicit length keeps the bytes that follow each NUL, which the char* constructor would
  // drop.
  QTest::newRow("UTF-16") << "w.txt" << QByteArray("\xff\xfe" "1\0" "0\0 \0" "5\0\n\0", 12)
                          << "w.txt: Line 1: the file holds NUL bytes: it is UTF-16 text or "
                             "binary; save it as plain text";
  QTest::newRow("no separator") << "n.txt" << QByteArray("100\n200\n")
                                << "n.txt: Line 1: no separator between the two columns";
  QTest::newRow("other extension, no known format")
      << "p.bin" << QByteArray("\x01\x02\x00garbage\xff", 12)
      << "p.bin: its format is none that the program knows";
  QTest::newRow("uxd count before the range")
      << "u.uxd" << QByteArray("t\n100\n") << "u.uxd: Line 2: a count before _START and _STEPSIZE";
  // Empty text means no file is written, so the open meets a missing file.
  QTest::newRow("missing file") << "absent.xy" << QByteArray()
                                << "absent.xy: the file could not be opened";
}

void FilesTest::failed_open_keeps_the_pattern() {
  QFETCH(QString, name);
  QFETCH(QByteArray, text);
  QFETCH(QString, reason);
  Fixture f;
  // A good pattern is loaded first, so that the failed open has something to leave alone.
  f.open(test_data("graphite_RockJock_CuKa.xy"));
  const Shown before = shown(*f.form);
  // Skipping the write for empty text leaves "absent.xy" missing.
  if (!text.isEmpty()) f.write(name, text);
  f.open(f.path(name));
  // Exactly one message is shown: the fixed line, a newline, then the reason.
  QCOMPARE(f.dialogs.messages, QStringList{QString(kCouldNotOpen) + "\n" + reason});
  QVERIFY(shown(*f.form) == before);
  QVERIFY(f.form->HAVE_RAW_DATA);
}

void FilesTest::cancelled_open_changes_nothing() {
  Fixture f;
  // An empty path, as a cancelled file dialog returns, must leave the window without data and the
  // plot hidden.
  f.open(QString());
  QVERIFY(!f.form->HAVE_RAW_DATA);
  QVERIFY(!f.form->plot->isVisible());
  QVERIFY(f.dialogs.messages.isEmpty());
  // Any dialog that the test did not expect would be recorded here.
  QVERIFY(f.dialogs.unexpected.isEmpty());
}

void FilesTest::normalization_setting_ticks_its_box() {
  // The setting comes from the config text but only ticks the box once a pattern is open.
  Fixture f("[Normalization]\n-1\n");
  QVERIFY(!f.form->Normalized->isChecked());
  f.open(test_data("graphite_RockJock_CuKa.xy"));
  QVERIFY(f.form->Normalized->isChecked() && f.form->Normalized->isVisible());
}

void FilesTest::erase_fits_when_asked() {
  Fixture f;
  MainWindow& w = *f.form;
  f.open(test_data("graphite_RockJock_CuKa.xy"));
  store_a_fit(w);
  // These widgets are shown and zooming is set so that the test can see the erase reset them.
  w.combine_box->show();
  w.combine_button->show();
  w.ZOOMING = true;
  // Kept so that the erase can be seen to give the slot a new colour.
  const std::string old_colour = w.FIT_MATRIX.slot(1).colour;
  int redraws = 0;
  // The counter must stay at zero: the erase unticks the box without running its handler.
  connect(w.fit_box(1), &QCheckBox::toggled, [&redraws] { ++redraws; });
  // The queued true answers the erase question with yes.
  f.dialogs.confirm_answers << true;
  f.open(test_data("montmorillonite_Wyoming_RockJock_CuKa.xy"));
  QCOMPARE(f.dialogs.confirmations,
           QStringList{"Current project has calculated fits.\n\rErase them?"});
  QCOMPARE(f.dialogs.last_buttons, ConfirmButtons::OkNo);
  QVERIFY(!w.HAVE_FITS && !w.ZOOMING);
  QCOMPARE(w.NBRE_FITS, 0);
  const auto& slot = w.FIT_MATRIX.slot(1);
  QVERIFY(slot.is_empty() && slot.factor == "norm" && slot.displayed == "0");
  QVERIFY(slot.colour != old_colour);  // a new random colour
  QCOMPARE(w.fit_box(1)->text(), QString("No fit stored"));
  QVERIFY(!w.fit_box(1)->isChecked() && !w.fit_box(1)->font().bold());
  QCOMPARE(redraws, 0);  // unticked with its handler detached
  QVERIFY(!w.fit_group->isVisible() && !w.combine_box->isVisible() &&
          !w.combine_button->isVisible());
  // The first intensity belongs to the second file, so the new pattern did load.
  QCOMPARE(w.EXP_DATA[1].front(), 2977.0);  // the new pattern
}

void FilesTest::keep_fits_when_asked() {
  Fixture f;
  MainWindow& w = *f.form;
  f.open(test_data("graphite_RockJock_CuKa.xy"));
  store_a_fit(w);
  w.ZOOMING = true;
  // Answering no keeps the fit, but the new pattern still loads and zooming is still cleared.
  f.dialogs.confirm_answers << false;
  f.open(test_data("montmorillonite_Wyoming_RockJock_CuKa.xy"));
  QVERIFY(w.HAVE_FITS && !w.ZOOMING);
  QCOMPARE(w.NBRE_FITS, 1);
  QCOMPARE(w.FIT_MATRIX.slot(1).history_name, std::string("zerulan0.tra"));
  QVERIFY(w.fit_box(1)->isChecked() && w.fit_group->isVisible());
  QCOMPARE(w.EXP_DATA[1].front(), 2977.0);
}

void FilesTest::failed_open_keeps_the_fits_even_when_erase_was_chosen() {
  Fixture f;
  MainWindow& w = *f.form;
  f.open(test_data("graphite_RockJock_CuKa.xy"));
  store_a_fit(w);
  // A whole copy of the matrix, compared after the failed open.
  const auto fits_before = w.FIT_MATRIX;
  const Shown before = shown(w);
  f.write("bad.xy", "not a pattern\n");
  // Erase is chosen, yet the open fails, so the fits must stay untouched.
  f.dialogs.confirm_answers << true;
  f.open(f.path("bad.xy"));
  QCOMPARE(f.dialogs.messages.size(), 1);
  QVERIFY(f.dialogs.messages.first().startsWith(QString(kCouldNotOpen) + "\n"));
  QVERIFY(w.FIT_MATRIX == fits_before);
  QVERIFY(w.HAVE_FITS && w.fit_box(1)->isChecked() && w.fit_group->isVisible());
  QVERIFY(shown(w) == before);
}

void FilesTest::open_at_start_takes_a_relative_name() {
  Fixture f;
  f.write("start.xy", "10 1\n20 3\n");
  // Given a bare name; RAW_DATA must end up as the full path that f.path gives for it.
  f.form->open_at_start("start.xy");
  QCOMPARE(QString::fromStdString(f.form->RAW_DATA), f.path("start.xy"));
  QCOMPARE(f.form->EXP_DATA[1], (std::vector<double>{1, 3}));
  QVERIFY(f.dialogs.messages.isEmpty());
  QVERIFY(f.dialogs.unexpected.isEmpty());
}

void FilesTest::save_experimental_data() {
  Fixture f;
  f.write("in.xy", "5.00 100\n5.02 -3.5\n5.04 0.1\n");
  f.open(f.path("in.xy"));
  // In doubles, 0.1 + 0.2 is slightly above 0.3. It must still be written as "0.3".
  f.form->EXP_DATA[1][2] = 0.1 + 0.2;  // as a subtraction might leave it
  f.dialogs.save_answers << f.path("out");
  f.form->save_data_action->trigger();
  // "5.00" comes out as "5", and three spaces separate the two columns.
  QCOMPARE(f.read("out"), QByteArray("5   100\n5.02   -3.5\n5.04   0.3\n"));
  // The save keeps the exact name chosen in the dialog.
  QVERIFY(!QFile::exists(f.path("out.xy")));  // no extension added
  QCOMPARE(f.dialogs.filters.last(), QString("Two-column data (*.xy *.txt);;All files (*)"));
  // Read back by the two-column reader, it gives the same points.
  f.open(f.path("out"));
  // Opening "out" fails, with one message, because its extension is unknown.
  QVERIFY(f.dialogs.messages.size() == 1);  // "out" has no known extension
  // A copy under ".txt" lets the two-column reader load it.
  f.write("back.txt", f.read("out"));
  f.open(f.path("back.txt"));
  QCOMPARE(f.form->EXP_DATA[0], (std::vector<double>{5, 5.02, 5.04}));
  QCOMPARE(f.form->EXP_DATA[1], (std::vector<double>{100, -3.5, 0.3}));
  // Each save dialog offers its own filter, whatever another command offered before.
  f.dialogs.save_answers << QString() << QString();
  f.form->save_bmp_action->trigger();
  f.form->save_data_action->trigger();
  QCOMPARE(f.dialogs.filters.last(), QString("Two-column data (*.xy *.txt);;All files (*)"));
}

void FilesTest::save_experimental_data_failures() {
  Fixture f;
  f.form->save_data_action->trigger();
  // Saving before any load only reports the message; no save dialog opens.
  QCOMPARE(f.dialogs.messages, QStringList{"No experimental data loaded."});
  f.open(test_data("graphite_RockJock_CuKa.xy"));
  f.dialogs.save_answers << QString();  // cancelled
  f.form->save_data_action->trigger();
  // A cancelled save adds no message.
  QCOMPARE(f.dialogs.messages.size(), 1);
  f.dialogs.save_answers << f.path("no/such/folder/out.xy");
  f.form->save_data_action->trigger();
  // A folder that does not exist makes the write fail with this message.
  QCOMPARE(f.dialogs.messages.last(), QString("File could not be saved."));
  QVERIFY(f.dialogs.unexpected.isEmpty());
}

void FilesTest::numbers_ignore_a_comma_decimal_locale() {
  // Qt's default locale and, where one is installed, the C and C++ locales use a comma.
  const QLocale qt_before;
  // German formatting uses a decimal comma.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  const char* c_locales[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"};
  for (const char* name : c_locales) {
    // setlocale returns null for a locale that is not installed, so the loop takes the first one
    // available, if any.
    if (std::setlocale(LC_ALL, name)) {
      try {
        // The std::locale constructor throws for an unknown name. The exception is swallowed, so
        // only the C locale may change.
        std::locale::global(std::locale(name));
      } catch (...) {
      }
      break;
    }
  }
  {
    // The fixture lives in its own block, so the window is destroyed while the comma locale is
    // still in force.
    Fixture f;
    f.write("in.xy", "10.5 1.25\n11.5 2.5E3\n");
    f.open(f.path("in.xy"));
    QCOMPARE(f.form->EXP_DATA[0], (std::vector<double>{10.5, 11.5}));
    // "2.5E3" must read as 2500, with its exponent.
    QCOMPARE(f.form->EXP_DATA[1], (std::vector<double>{1.25, 2500}));
    f.dialogs.save_answers << f.path("out.xy");
    f.form->save_data_action->trigger();
    // The output must use decimal points despite the locale.
    QCOMPARE(f.read("out.xy"), QByteArray("10.5   1.25\n11.5   2500\n"));
    f.form->LAMBDA = 0.70932;
    f.dialogs.confirm_answers << true;
    // The queued true answers the question raised on quitting; the config file must then start
    // with the wavelength written with a point.
    f.form->quit_action->trigger();
    QVERIFY(f.read("config").startsWith("[Wavelength]\n0.70932\n"));
  }
  // Both C and C++ locales and Qt's default are put back after the block.
  std::setlocale(LC_ALL, "C");
  std::locale::global(std::locale::classic());
  QLocale::setDefault(qt_before);
}

QTEST_MAIN(FilesTest)
#include "files_test.moc"
