// The display settings window: controls loaded from the globals, each writing its
// global, the preview, colours, the wavelength, the directory and "Save configuration".
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "display_settings_window.h"
#include "fit_setup.h"

namespace {

struct SettingsSetup {
  Fixture f;
  MainWindow& w = *f.form;
  DisplaySettingsWindow& c = *w.display_settings_window;

  SettingsSetup() {
    f.write("m.xy", measured(500));
    f.open(f.path("m.xy"));
    w.configure_action->trigger();
  }
  // Colours found in the preview, as QImage gives them.
  QSet<QRgb> preview_colours() const {
    QSet<QRgb> out;
    const QImage& image = c.exp_preview->surface();
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) out.insert(image.pixel(x, y) & 0xFFFFFF);
    return out;
  }
  QStringList config_lines() const { return QString(f.read("config")).split('\n'); }
  void edit_wavelength(const QString& text) {
    c.wavelength_edit->setFocus();
    c.wavelength_edit->selectAll();
    QTest::keyClicks(c.wavelength_edit, text);
    QTest::keyClick(c.wavelength_edit, Qt::Key_Return);
  }
};

}  // namespace

class DisplaySettingsTest : public QObject {
  Q_OBJECT

 private slots:
  void opens_with_the_globals();
  void preview_follows_the_point_and_line_controls();
  void colour_swatches();
  void wavelength();
  void ticks_saved_and_redrawn();
  void another_directory_for_the_next_start();
};

void DisplaySettingsTest::opens_with_the_globals() {
  Fixture f("[Print Points and Line]\n0\n-1\n[Points and Line shape]\n7\n3\n");
  DisplaySettingsWindow& c = *f.form->display_settings_window;
  f.form->configure_action->trigger();
  QVERIFY(c.isVisible());
  QCOMPARE(c.windowTitle(), QString("Configuration"));
  QCOMPARE(c.pages->tabText(c.pages->currentIndex()), QString("Directories"));
  QCOMPARE(c.Label_dir_display->text(), f.cwd());
  QVERIFY(!c.have_exp_points->isChecked());  // a false flag shows as an empty box
  QVERIFY(c.have_line->isChecked());
  QCOMPARE(c.points_size->value(), 7);
  QCOMPARE(c.line_width->value(), 3);
  QCOMPARE(c.wavelength_edit->text(), QString("1.5418"));
  QCOMPARE(c.Box_graduation_bottom_side->currentText(), QString("Inside"));
  QCOMPARE(c.Bar_graduation_interval->value(), 10);
  // Each control writes its global at once.
  c.points_size->setValue(9);
  c.Normalize->setChecked(true);
  c.CheckBox_graduation_top->setChecked(false);
  c.Box_graduation_top_side->setCurrentIndex(1);
  emit c.Box_graduation_top_side->activated(1);
  QCOMPARE(f.form->EXP_POINTS_SIZE, 9);
  QVERIFY(f.form->NORMALIZATION && !f.form->GRADUATION_TOP && !f.form->GRADUATION_TOP_IN);
  QVERIFY(f.dialogs.messages.isEmpty());
}

void DisplaySettingsTest::preview_follows_the_point_and_line_controls() {
  SettingsSetup s;
  const QRgb red = kRed, grey = kGrey;
  QCOMPARE(s.preview_colours(), (QSet<QRgb>{kWhite, red, grey}));
  for (std::size_t i = 1; i <= 6; ++i)
    QVERIFY(s.c.PREVIEW_POINTS[i] >= 0 && s.c.PREVIEW_POINTS[i] <= 0.9999);
  s.c.have_line->setChecked(false);
  QVERIFY(!s.w.EXP_LINE);
  QCOMPARE(s.preview_colours(), (QSet<QRgb>{kWhite, grey}));
  s.c.have_exp_points->setChecked(false);
  QCOMPARE(s.preview_colours(), QSet<QRgb>{kWhite});
  // The main plot changes at its next redraw only: its line between two points.
  QCOMPARE(s.f.pixel(710, 840 - 415), kRed);
}

void DisplaySettingsTest::colour_swatches() {
  SettingsSetup s;
  s.f.dialogs.colour_answers << std::optional<std::uint32_t>(colours::kBlue);
  QTest::mousePress(s.c.line_color, Qt::LeftButton);
  QVERIFY(s.c.PARAMETER_CHANGING);
  QTest::mouseRelease(s.c.line_color, Qt::LeftButton);
  QVERIFY(!s.c.PARAMETER_CHANGING);
  QCOMPARE(s.w.EXP_LINE_COLOR, colours::kBlue);
  QCOMPARE(s.c.line_color->palette().color(QPalette::Window), QColor(0, 0, 255));
  QVERIFY(s.preview_colours().contains(0x0000FF));
  // Cancelled: unchanged. A release without a press on a swatch opens nothing.
  s.f.dialogs.colour_answers << std::nullopt;
  QTest::mousePress(s.c.points_color, Qt::LeftButton);
  QTest::mouseRelease(s.c.points_color, Qt::LeftButton);
  QCOMPARE(s.w.EXP_POINTS_COLOR, colours::kGray);
  s.c.points_colour_released();
  QVERIFY(s.f.dialogs.unexpected.isEmpty());
}

void DisplaySettingsTest::wavelength() {
  SettingsSetup s;
  s.c.pages->setCurrentIndex(2);
  s.edit_wavelength("1,5406");
  // A decimal comma: refused, saying what is expected.
  QCOMPARE(s.f.dialogs.messages,
           QStringList{"The value entered is not valid.\nA decimal point is expected, as in 1.5406."});
  QCOMPARE(s.w.LAMBDA, 1.5418);
  s.edit_wavelength("0");
  QCOMPARE(s.f.dialogs.messages.size(), 2);
  QCOMPARE(s.f.dialogs.messages.last(), QString("The value entered is not valid"));
  s.edit_wavelength("1.5406");
  QCOMPARE(s.w.LAMBDA, 1.5406);
  s.c.save_button->click();
  QCOMPARE(s.config_lines().at(1), QString("1.5406"));
}

void DisplaySettingsTest::ticks_saved_and_redrawn() {
  SettingsSetup s;
  // Columns of 30° and 40° on the bottom edge (row 840), ticks pointing in.
  auto column = [](double a) { return static_cast<int>(std::nearbyint(20 + (a - 5) * 1390.0 / 75)); };
  QCOMPARE(s.f.pixel(column(30), 837), kBlack);
  s.c.Bar_graduation_interval->setValue(20);
  s.c.Box_graduation_bottom_side->setCurrentIndex(1);
  emit s.c.Box_graduation_bottom_side->activated(1);
  QCOMPARE(s.w.GRADUATIONS, 20);
  QCOMPARE(s.f.pixel(column(30), 837), kBlack);  // not yet redrawn
  s.c.save_button->click();
  QCOMPARE(s.f.pixel(column(30), 837), kWhite);
  QCOMPARE(s.f.pixel(column(40), 837), kWhite);  // now outside, below the edge
  QCOMPARE(s.f.pixel(column(40), 843), kBlack);
  const QStringList lines = s.config_lines();
  QCOMPARE(lines.at(lines.indexOf("[Graduations Interval]") + 1), QString("20"));
  QCOMPARE(lines.at(lines.indexOf("[Graduations Bottom]") + 2), QString("0"));
}

void DisplaySettingsTest::another_directory_for_the_next_start() {
  SettingsSetup s;
  QTemporaryDir other;
  const std::string before = s.w.SAVE_DIRECTORY;
  s.f.dialogs.directory_answers << QString();  // cancelled
  s.c.choose_folder_button->click();
  QVERIFY(!s.w.SAVE_DIR_HAS_CHANGED);
  s.f.dialogs.directory_answers << other.path();
  s.c.choose_folder_button->click();
  QCOMPARE(s.f.dialogs.messages,
           QStringList{"Change will be taken into account on next software startup"});
  QCOMPARE(s.c.Label_dir_display->text(), other.path() + "/");
  QVERIFY(s.w.SAVE_DIR_HAS_CHANGED);
  QCOMPARE(s.w.SAVE_DIRECTORY, before);  // this run keeps saving where it did
  const QStringList lines = s.config_lines();
  QCOMPARE(lines.at(lines.indexOf("[Save_Directory]") + 1), other.path() + "/");
}

QTEST_MAIN(DisplaySettingsTest)
#include "display_settings_test.moc"
