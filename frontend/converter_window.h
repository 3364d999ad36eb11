// The converter window (Form4): an interplanar distance to a diffraction angle and back.
#pragma once

#include <QSize>

#include <QComboBox>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLineEdit;
class QPushButton;
class Dialogs;

// The wavelength list: a drop-down list that says when it is about to drop down.
class WavelengthList : public QComboBox {
  Q_OBJECT

 public:
  using QComboBox::QComboBox;
  void showPopup() override;

 signals:
  void dropping_down();
};

class ConverterWindow : public QWidget {
  Q_OBJECT

 public:
  // A window of its own, owned by the main window and created once at start-up.
  ConverterWindow(Dialogs& dialogs, QSize screen, QWidget* parent);

  QLineEdit* d_spacing_value = nullptr;
  QLineEdit* two_theta_value = nullptr;
  WavelengthList* conversion_wavelength = nullptr;
  QPushButton* convert_button = nullptr;

  double D_SPACING_CONVERSION = 0;
  double TWO_THETA_CONVERSION = 0;
  double WAVELENGTH_CONVERSION = 0;
  // "d" or "theta": which field was accepted last; empty before the first.
  QString SOURCE_CONVERT;

  // The custom wavelength window "custom_lambda_Form", while it exists.
  QWidget* custom_lambda_Form() const { return custom_form_; }

 public slots:
  void d_spacing_valueEditingDone();
  void two_theta_valueEditingDone();
  void conversion_wavelengthEditingDone();
  void conversion_wavelengthDropDown();
  void convert();
  void CHANGE_WAVELENGTH();

 private:
  // Accepts the text of `edit` as a number for `value`, after telling the other field
  // that it will be determined.
  void accept_value(QLineEdit* edit, QLineEdit* other, double& value, const char* source);

  Dialogs& dialogs_;
  QSize screen_;
  QPointer<QWidget> custom_form_;
};
