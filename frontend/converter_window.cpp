// The converter window (Form4): an interplanar distance to a diffraction angle and back.
#include "converter_window.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QVBoxLayout>

#include "command_guard.h"
#include "bragg.h"
#include "dialogs.h"
#include "number_parse.h"
#include "number_text.h"
#include "plot_mapping.h"

namespace {

constexpr const char* kNotValid = "The value entered is not valid";
constexpr const char* kNotValidNumber = "The value entered is not a valid number. Please modify.";
constexpr const char* kWillBeDetermined = "Will be determined";
constexpr int kCustomIndex = 8;
constexpr int kCustomLength = 15;

QString text_of(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

void WavelengthList::showPopup() {
  emit dropping_down();
  QComboBox::showPopup();
}

ConverterWindow::ConverterWindow(Dialogs& dialogs, QSize screen, QWidget* parent)
    : QWidget(parent, Qt::Window), dialogs_(dialogs), screen_(screen) {
  setObjectName("Form4");
  setWindowTitle("d-spacing / theta converter");
  setFixedSize(620, 300);
  // Closing the main window ends the program whichever windows are open.
  setAttribute(Qt::WA_QuitOnClose, false);

  auto* values = new QGroupBox("Values", this);
  auto* grid = new QGridLayout(values);
  d_spacing_value = new QLineEdit(values);
  d_spacing_value->setObjectName("d_spacing_value");
  d_spacing_value->setAccessibleName("d-spacing (A)");
  d_spacing_value->setPlaceholderText("Enter a value.");
  two_theta_value = new QLineEdit(values);
  two_theta_value->setObjectName("two_theta_value");
  two_theta_value->setAccessibleName("2 theta (degrees)");
  two_theta_value->setPlaceholderText("Enter a value.");
  grid->addWidget(new QLabel("d-spacing (A)", values), 0, 0);
  grid->addWidget(new QLabel("2 theta (degrees)", values), 0, 1);
  grid->addWidget(d_spacing_value, 1, 0);
  grid->addWidget(two_theta_value, 1, 1);

  conversion_wavelength = new WavelengthList(this);
  conversion_wavelength->setObjectName("conversion_wavelength");
  conversion_wavelength->setAccessibleName("Wavelength");
  for (const auto& line : bragg::kEmissionLines) conversion_wavelength->addItem(text_of(line.caption));
  conversion_wavelength->addItem("Custom");
  conversion_wavelength->setMaxVisibleItems(9);
  conversion_wavelength->setPlaceholderText("Select a wavelength");
  conversion_wavelength->setCurrentIndex(-1);

  convert_button = new QPushButton("Convert", this);
  convert_button->setObjectName("Button1");

  auto* source = new QLabel(
      "Wavelengths: International Tables for Crystallography, Vol. C, Table 4.2.2.1.", this);
  source->setObjectName("wavelength_source");

  auto* column = new QVBoxLayout(this);
  column->addWidget(values);
  column->addWidget(conversion_wavelength);
  column->addWidget(convert_button);
  column->addStretch();
  column->addWidget(source);

  connect(d_spacing_value, &QLineEdit::editingFinished, this,
          &ConverterWindow::d_spacing_valueEditingDone);
  connect(two_theta_value, &QLineEdit::editingFinished, this,
          &ConverterWindow::two_theta_valueEditingDone);
  connect(conversion_wavelength, &QComboBox::activated, this,
          &ConverterWindow::conversion_wavelengthEditingDone);
  connect(conversion_wavelength, &WavelengthList::dropping_down, this,
          &ConverterWindow::conversion_wavelengthDropDown);
  connect_guarded(convert_button, &QPushButton::clicked, this, dialogs_, &ConverterWindow::convert);
}

void ConverterWindow::accept_value(QLineEdit* edit, QLineEdit* other, double& value, const char* source) {
  const QString text = edit->text().trimmed().replace(',', '.');
  // A field left empty (as the one to be determined is) holds no value: leaving it, by Tab
  // or by pressing "Convert", changes nothing.
  if (text.isEmpty()) return;
  // The hint is placeholder text, so it can never be read back as a value.
  other->clear();
  other->setPlaceholderText(kWillBeDetermined);
  edit->setPlaceholderText("Enter a value.");
  const auto number = numtext::parse_real(text.toStdString());
  if (!number) {
    dialogs_.message(this, kNotValid);
    return;
  }
  value = *number;
  SOURCE_CONVERT = source;
}

void ConverterWindow::d_spacing_valueEditingDone() {
  accept_value(d_spacing_value, two_theta_value, D_SPACING_CONVERSION, "d");
}

void ConverterWindow::two_theta_valueEditingDone() {
  accept_value(two_theta_value, d_spacing_value, TWO_THETA_CONVERSION, "theta");
}

void ConverterWindow::convert() {
  const int index = conversion_wavelength->currentIndex();
  if (index >= 0 && index < static_cast<int>(bragg::kEmissionLines.size()))
    WAVELENGTH_CONVERSION = bragg::kEmissionLines[static_cast<std::size_t>(index)].wavelength;
  QLineEdit* target = nullptr;
  bragg::Result result;
  if (SOURCE_CONVERT == "d") {
    target = two_theta_value;
    result = bragg::two_theta_from_d(D_SPACING_CONVERSION, WAVELENGTH_CONVERSION);
  } else if (SOURCE_CONVERT == "theta") {
    target = d_spacing_value;
    result = bragg::d_from_two_theta(TWO_THETA_CONVERSION, WAVELENGTH_CONVERSION);
  } else {
    return;
  }
  if (const auto* why = std::get_if<std::string>(&result)) {
    dialogs_.message(this, QString::fromStdString(*why));
    return;
  }
  target->setText(QString::fromStdString(numtext::format_shortest(std::get<double>(result))));
}

void ConverterWindow::conversion_wavelengthEditingDone() {
  if (conversion_wavelength->currentIndex() != kCustomIndex) return;
  delete custom_form_;
  auto* form = new QWidget(this, Qt::Window);
  custom_form_ = form;
  form->setObjectName("custom_lambda_Form");
  form->setWindowTitle("Enter a custom wavelength");
  form->setFixedSize(300, 40);
  form->setAttribute(Qt::WA_QuitOnClose, false);
  form->move(plot::to_pixel(screen_.width() * 0.5), plot::to_pixel(screen_.height() * 0.5));

  auto* memo = new QPlainTextEdit(form);
  memo->setObjectName("custom_lambda_Memo");
  memo->setGeometry(10, 5, 200, 30);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo->setPlaceholderText("Enter a custom wavelength");
  connect(memo, &QPlainTextEdit::textChanged, memo, [memo] {
    const QString text = memo->toPlainText();
    if (text.size() <= kCustomLength) return;
    const QSignalBlocker quiet(memo);
    memo->setPlainText(text.left(kCustomLength));
    memo->moveCursor(QTextCursor::End);
  });

  auto* save = new QPushButton("Save", form);
  save->setObjectName("custom_lambda_Button");
  save->setGeometry(230, 5, 60, 30);
  connect_guarded(save, &QPushButton::clicked, this, dialogs_, &ConverterWindow::CHANGE_WAVELENGTH);
  form->show();
}

void ConverterWindow::CHANGE_WAVELENGTH() {
  if (!custom_form_) return;
  const auto* memo = custom_form_->findChild<QPlainTextEdit*>("custom_lambda_Memo");
  if (!memo) return;
  const QString text = memo->toPlainText().trimmed();
  const auto value = numtext::parse_real(text.toStdString());
  // A wavelength is a length: zero or less would give no angle at all.
  if (!value || !(*value > 0)) {
    dialogs_.message(this, kNotValidNumber);
    return;
  }
  WAVELENGTH_CONVERSION = *value;
  if (conversion_wavelength->count() > kCustomIndex + 1)
    conversion_wavelength->removeItem(kCustomIndex + 1);
  conversion_wavelength->insertItem(kCustomIndex + 1, "Custom: " + text + " \u00c5");
  conversion_wavelength->setCurrentIndex(kCustomIndex + 1);
  custom_form_->hide();
}

void ConverterWindow::conversion_wavelengthDropDown() {
  if (conversion_wavelength->count() <= kCustomIndex + 1) return;
  conversion_wavelength->setCurrentIndex(1);
  conversion_wavelength->removeItem(kCustomIndex + 1);
}
