// The template window "Mn oxide structure template" (Form5): a complete structure model
// of a turbostratic layered manganese oxide from a few chemical choices.
#pragma once

#include <QWidget>

#include "mn_template.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class Dialogs;
class ModelCommands;

class TemplateWindow : public QWidget {
  Q_OBJECT

 public:
  // A window of its own, owned by the main window and created once at start-up.
  TemplateWindow(Dialogs& dialogs, ModelCommands& model, QWidget* parent);

  // The entries as they stand, for the model writer.
  mn_template::Entries entries() const;

  // ---- controls, named as given ----
  QLineEdit* a_lattice_parameter = nullptr;
  QLineEdit* b_lattice_parameter = nullptr;
  QRadioButton* hexagonal_layer = nullptr;
  QRadioButton* orthogonal_layer = nullptr;
  QSlider* vacancies_slider = nullptr;
  QLabel* Label_nbre_vacancies = nullptr;
  QComboBox* ComboBox_TC1 = nullptr;
  QComboBox* ComboBox_TC2 = nullptr;
  QLineEdit* abundance_TC1 = nullptr;
  QLineEdit* Abundance_TC2 = nullptr;
  QComboBox* cation_index = nullptr;
  QLineEdit* cation_position = nullptr;
  QLineEdit* cation_abundance = nullptr;
  QLineEdit* water_position = nullptr;
  QLineEdit* water_occupancy = nullptr;
  QLineEdit* crystallite_size = nullptr;
  QCheckBox* lognormal_box = nullptr;
  QPushButton* generate_button = nullptr;
  QLabel* abundance_note = nullptr;

  bool LOGNORMAL = false;

 public slots:
  void hexagonal_layer_chosen();
  void orthogonal_layer_chosen();
  void b_lattice_parameterEditingDone();
  void vacancies_changed();
  void water_positionEditingDone();
  void lognormal_toggled();
  // Writes "zerulan.dat" in the working directory and runs the main window's calculation.
  void generate_and_run();

 private:
  void build_controls();
  void derive_a_from_b();

  Dialogs& dialogs_;
  ModelCommands& model_;
};
