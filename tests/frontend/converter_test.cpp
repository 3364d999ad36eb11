// The converter (both directions of Bragg's law, the wavelength list, the custom
// wavelength window) and the about window.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <cmath>

#include "about_window.h"
#include "converter_window.h"
#include "fixture.h"

namespace {

struct Converter {
  Fixture f;
  ConverterWindow& c = *f.form->converter_window;

  Converter() { f.form->converter_action->trigger(); }
  void enter(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
  }
  void choose(int index) {
    c.conversion_wavelength->setCurrentIndex(index);
    emit c.conversion_wavelength->activated(index);
  }
  QWidget* custom() const { return c.custom_lambda_Form(); }
};

// The field shows "Will be determined" as a hint, and holds no text.
bool determined(const QLineEdit* edit) {
  return edit->text().isEmpty() && edit->placeholderText() == "Will be determined";
}

}  // namespace

class ConverterTest : public QObject {
  Q_OBJECT

 private slots:
  void worked_conversions();
  void values_without_an_answer();
  void leaving_the_field_to_be_determined();
  void custom_wavelength();
  void about_window();
};

void ConverterTest::worked_conversions() {
  Converter s;
  QVERIFY(s.c.isVisible());
  QCOMPARE(s.c.windowTitle(), QString("d-spacing / theta converter"));
  QCOMPARE(s.c.conversion_wavelength->count(), 9);
  QCOMPARE(s.c.conversion_wavelength->currentText(), QString());
  QCOMPARE(s.c.conversion_wavelength->placeholderText(), QString("Select a wavelength"));
  QCOMPARE(s.c.conversion_wavelength->itemText(0), QString("CuKa mean (1.541905 \u00c5)"));

  s.enter(s.c.d_spacing_value, "3,34");
  QVERIFY(determined(s.c.two_theta_value));
  QCOMPARE(s.c.D_SPACING_CONVERSION, 3.34);
  QCOMPARE(s.c.SOURCE_CONVERT, QString("d"));
  s.choose(0);
  s.c.convert_button->click();
  QCOMPARE(s.c.two_theta_value->text(), QString("26.6911898178182"));

  s.enter(s.c.two_theta_value, "26.6");
  QVERIFY(determined(s.c.d_spacing_value));
  s.c.convert_button->click();
  QCOMPARE(s.c.d_spacing_value->text(), QString("3.35124268961723"));
  QVERIFY(s.f.dialogs.messages.isEmpty());
}

void ConverterTest::leaving_the_field_to_be_determined() {
  Converter s;
  s.choose(0);
  s.c.d_spacing_value->setFocus();
  QTest::keyClicks(s.c.d_spacing_value, "2.5");
  // Tab: the d field is left, then the 2θ field when "Convert" takes the focus.
  emit s.c.d_spacing_value->editingFinished();
  QVERIFY(determined(s.c.two_theta_value));
  emit s.c.two_theta_value->editingFinished();
  s.c.convert_button->click();
  QVERIFY(s.f.dialogs.messages.isEmpty());
  QCOMPARE(s.c.d_spacing_value->text(), QString("2.5"));
  QVERIFY(s.c.two_theta_value->text().startsWith("35.92"));  // 2·asin(1.541905 / 5)
}

void ConverterTest::values_without_an_answer() {
  Converter s;
  s.c.convert_button->click();  // nothing accepted yet: nothing written
  QCOMPARE(s.c.two_theta_value->text(), QString());
  s.enter(s.c.d_spacing_value, "abc");
  QCOMPARE(s.f.dialogs.messages, QStringList{"The value entered is not valid"});
  QCOMPARE(s.c.SOURCE_CONVERT, QString());
  // No wavelength chosen yet.
  s.enter(s.c.d_spacing_value, "3.34");
  s.c.convert_button->click();
  QCOMPARE(s.f.dialogs.messages.last(), QString("Please select a wavelength first."));
  QVERIFY(determined(s.c.two_theta_value));
  // Below half the wavelength, and 2θ = 0.
  s.choose(3);
  s.enter(s.c.d_spacing_value, "0.3");
  s.c.convert_button->click();
  QVERIFY(s.f.dialogs.messages.last().startsWith("No diffraction angle"));
  QVERIFY(determined(s.c.two_theta_value));
  s.enter(s.c.two_theta_value, "0");
  s.c.convert_button->click();
  QVERIFY(s.f.dialogs.messages.last().startsWith("No d-spacing"));
  QVERIFY(determined(s.c.d_spacing_value));
}

void ConverterTest::custom_wavelength() {
  Converter s;
  s.choose(8);
  QWidget* form = s.custom();
  QVERIFY(form && form->isVisible());
  QCOMPARE(form->objectName(), QString("custom_lambda_Form"));
  QCOMPARE(form->windowTitle(), QString("Enter a custom wavelength"));
  auto* memo = form->findChild<QPlainTextEdit*>("custom_lambda_Memo");
  auto* save = form->findChild<QPushButton*>("custom_lambda_Button");
  QVERIFY(memo && save);
  QCOMPARE(save->text(), QString("Save"));
  QTest::keyClicks(memo, "12345678901234567890");
  QCOMPARE(memo->toPlainText(), QString("123456789012345"));

  memo->setPlainText("1,5");
  save->click();
  QCOMPARE(s.f.dialogs.messages,
           QStringList{"The value entered is not a valid number. Please modify."});
  QVERIFY(form->isVisible());
  memo->setPlainText("1.5");
  save->click();
  QVERIFY(!form->isVisible());
  QCOMPARE(s.c.conversion_wavelength->count(), 10);
  QCOMPARE(s.c.conversion_wavelength->currentIndex(), 9);
  QCOMPARE(s.c.conversion_wavelength->currentText(), QString("Custom: 1.5 \u00c5"));

  s.enter(s.c.d_spacing_value, "3.34");
  s.c.convert_button->click();
  const double want = 2 * std::asin(1.5 / (2 * 3.34)) * 180 / 3.141592653589793;
  QVERIFY(std::abs(s.c.two_theta_value->text().toDouble() - want) < 1e-12);

  // Opening the list again removes the custom item and selects the second line; the
  // wavelength stays until a tabulated one is used by "Convert".
  s.c.conversion_wavelength->showPopup();
  s.c.conversion_wavelength->hidePopup();
  QCOMPARE(s.c.conversion_wavelength->count(), 9);
  QCOMPARE(s.c.conversion_wavelength->currentText(), QString("Co Ka mean (1.790309 \u00c5)"));
  QCOMPARE(s.c.WAVELENGTH_CONVERSION, 1.5);

  // Choosing "Custom" again replaces the window.
  s.choose(8);
  QVERIFY(s.custom() && s.custom() != form);
}

void ConverterTest::about_window() {
  Fixture f;
  f.form->about_action->trigger();
  AboutWindow& a = *f.form->about_window;
  QVERIFY(a.isVisible());
  QCOMPARE(a.windowTitle(), QString("About"));
  const QString title = a.findChild<QLabel*>("title_label")->text();
  QCOMPARE(title, QString("X-ray diffraction pattern simulation \nof defective lamellar structures"));
  const QString credits = a.findChild<QLabel*>("credits_label")->text();
  for (const char* part : {"strativa / zerulan", "Hendricks", "Kakinoki", "Treacy", "Drits",
                           "issue tracker"})
    QVERIFY2(credits.contains(part), part);
}

QTEST_MAIN(ConverterTest)
#include "converter_test.moc"
