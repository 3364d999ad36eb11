// The "Instrument…" window: edits the instrument settings file "instrument.ini" of the
// working folder, which "Apply instrument" draws the fits through.
#pragma once

#include <QDialog>
#include <QString>

#include <optional>

#include "instrument_model.h"

class Dialogs;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

class InstrumentWindow : public QDialog {
  Q_OBJECT

 public:
  // Shows the settings of `file` (the defaults when it does not exist yet).
  InstrumentWindow(Dialogs& dialogs, QString file, QWidget* parent);

  // The settings as the fields give them, or nothing after telling the user why not.
  std::optional<instrument::Settings> settings_from_fields();
  void show_settings(const instrument::Settings& s);

  QComboBox* radiation = nullptr;  // the doublet presets, then "Custom"
  QLineEdit* wavelengths = nullptr;
  QLineEdit* ratios = nullptr;
  QComboBox* shape = nullptr;
  QRadioButton* constant_width = nullptr;
  QRadioButton* caglioti_width = nullptr;
  QLineEdit* fwhm = nullptr;
  QLineEdit* u = nullptr;
  QLineEdit* v = nullptr;
  QLineEdit* w = nullptr;
  QLineEdit* eta = nullptr;
  QLineEdit* radius = nullptr;
  QLineEdit* displacement = nullptr;
  QLineEdit* zero = nullptr;
  QLineEdit* divergence = nullptr;
  QLineEdit* sample_length = nullptr;
  // The reflection terms: slit mode, transparency and axial divergence.
  QComboBox* slit = nullptr;  // "fixed" or "variable"
  QLineEdit* irradiated_length = nullptr;
  QLineEdit* mu = nullptr;
  QLineEdit* thickness = nullptr;  // empty or "infinite": a thick specimen
  QLineEdit* soller_primary = nullptr;
  QLineEdit* soller_secondary = nullptr;
  QLineEdit* axial_sample_length = nullptr;
  QLineEdit* receiving_length = nullptr;
  QSpinBox* chebyshev = nullptr;
  QPushButton* save_button = nullptr;

 signals:
  // The file was written with new settings.
  void saved();

 public slots:
  // Writes the fields to the file, whole or not at all.
  bool save();

 private:
  void preset_chosen(int index);
  Dialogs& dialogs_;
  QString file_;
};
