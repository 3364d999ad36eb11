// The template window "Mn oxide structure template" (Form5): a complete structure model
// of a turbostratic layered manganese oxide from a few chemical choices.
#include "template_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <sstream>

#include "command_guard.h"
#include "file_write.h"
#include "dialogs.h"
#include "window_services.h"
#include "template_lookup.h"
#include "working_files.h"

namespace {

constexpr const char* kModelFile = working_files::kModel;

QLineEdit* edit(QWidget* parent, const char* name, const char* text) {
  auto* e = new QLineEdit(text, parent);
  e->setObjectName(name);
  e->setAlignment(Qt::AlignCenter);
  return e;
}

// A list the user chooses from and cannot type into, on its first item.
QComboBox* list(QWidget* parent, const char* name, auto items) {
  auto* c = new QComboBox(parent);
  c->setObjectName(name);
  c->setEditable(false);
  for (std::string_view item : items)
    c->addItem(QString::fromUtf8(item.data(), static_cast<qsizetype>(item.size())));
  c->setCurrentIndex(0);
  return c;
}

QLabel* label(QWidget* parent, const QString& text) { return new QLabel(text, parent); }

std::string text_of(const QLineEdit* e) { return e->text().toStdString(); }

}  // namespace

TemplateWindow::TemplateWindow(Dialogs& dialogs, ModelCommands& model, QWidget* parent)
    : QWidget(parent, Qt::Window), dialogs_(dialogs), model_(model) {
  setObjectName("Form5");
  setWindowTitle("Mn oxide structure template");
  setFixedSize(750, 600);
  // Closing the main window ends the program whichever windows are open.
  setAttribute(Qt::WA_QuitOnClose, false);
  build_controls();

  connect(hexagonal_layer, &QRadioButton::toggled, this, &TemplateWindow::hexagonal_layer_chosen);
  connect(orthogonal_layer, &QRadioButton::toggled, this, &TemplateWindow::orthogonal_layer_chosen);
  connect(b_lattice_parameter, &QLineEdit::editingFinished, this,
          &TemplateWindow::b_lattice_parameterEditingDone);
  connect(vacancies_slider, &QSlider::valueChanged, this, &TemplateWindow::vacancies_changed);
  connect(water_position, &QLineEdit::editingFinished, this, &TemplateWindow::water_positionEditingDone);
  connect(lognormal_box, &QCheckBox::toggled, this, &TemplateWindow::lognormal_toggled);
  connect_guarded(generate_button, &QPushButton::clicked, this, dialogs_, &TemplateWindow::generate_and_run);
}

void TemplateWindow::build_controls() {
  auto* lattice = new QGroupBox("Lattice parameters", this);
  lattice->setGeometry(10, 10, 360, 100);
  auto* lattice_grid = new QGridLayout(lattice);
  a_lattice_parameter = edit(lattice, "a_lattice_parameter", "5.0229");
  b_lattice_parameter = edit(lattice, "b_lattice_parameter", "2.9");
  lattice_grid->addWidget(label(lattice, "a "), 0, 0);
  lattice_grid->addWidget(a_lattice_parameter, 0, 1);
  lattice_grid->addWidget(label(lattice, "Å"), 0, 2);
  lattice_grid->addWidget(label(lattice, "b"), 1, 0);
  lattice_grid->addWidget(b_lattice_parameter, 1, 1);
  lattice_grid->addWidget(label(lattice, "Å"), 1, 2);

  auto* symmetry = new QGroupBox("Layer Symmetry", this);
  symmetry->setGeometry(380, 10, 360, 100);
  auto* symmetry_box = new QVBoxLayout(symmetry);
  hexagonal_layer = new QRadioButton("Hexagonal", symmetry);
  hexagonal_layer->setObjectName("hexagonal_layer");
  orthogonal_layer = new QRadioButton("Orthogonal", symmetry);
  orthogonal_layer->setObjectName("orthogonal_layer");
  hexagonal_layer->setChecked(true);
  symmetry_box->addWidget(hexagonal_layer);
  symmetry_box->addWidget(orthogonal_layer);
  // a follows b in a hexagonal layer: shown, not typed.
  a_lattice_parameter->setEnabled(false);
  QPalette silver = a_lattice_parameter->palette();
  silver.setColor(QPalette::Base, QColor(192, 192, 192));
  a_lattice_parameter->setPalette(silver);

  auto* structure = new QGroupBox("Layer Structure", this);
  structure->setGeometry(10, 120, 730, 70);
  auto* structure_row = new QHBoxLayout(structure);
  vacancies_slider = new QSlider(Qt::Horizontal, structure);
  vacancies_slider->setObjectName("TrackBar1");
  vacancies_slider->setRange(0, 33);
  vacancies_slider->setValue(0);
  Label_nbre_vacancies = label(structure, "0");
  Label_nbre_vacancies->setObjectName("Label_nbre_vacancies");
  structure_row->addWidget(label(structure, "Layer vacancies:"));
  structure_row->addWidget(label(structure, "0"));
  structure_row->addWidget(vacancies_slider, 1);
  structure_row->addWidget(label(structure, "0.33"));
  structure_row->addWidget(Label_nbre_vacancies);

  auto* tc = new QGroupBox("Interlayer Species (in TC configuration)", this);
  tc->setGeometry(10, 200, 730, 120);
  auto* tc_grid = new QGridLayout(tc);
  ComboBox_TC1 = list(tc, "ComboBox_TC1", mn_template::kTcItems);
  ComboBox_TC2 = list(tc, "ComboBox_TC2", mn_template::kTcItems);
  abundance_TC1 = edit(tc, "abundance_TC1", "0");
  Abundance_TC2 = edit(tc, "Abundance_TC2", "0");
  tc_grid->addWidget(label(tc, "Atom"), 0, 1);
  tc_grid->addWidget(label(tc, "Abundance"), 0, 2);
  tc_grid->addWidget(label(tc, "First type:"), 1, 0);
  tc_grid->addWidget(ComboBox_TC1, 1, 1);
  tc_grid->addWidget(abundance_TC1, 1, 2);
  tc_grid->addWidget(label(tc, "Second type:"), 2, 0);
  tc_grid->addWidget(ComboBox_TC2, 2, 1);
  tc_grid->addWidget(Abundance_TC2, 2, 2);

  auto* alkalis = new QGroupBox("Interlayer species (alkalis and water)", this);
  alkalis->setGeometry(10, 330, 730, 120);
  auto* alkali_grid = new QGridLayout(alkalis);
  cation_index = list(alkalis, "cation_index", mn_template::kCationItems);
  cation_position = edit(alkalis, "cation_position", "0");
  cation_abundance = edit(alkalis, "cation_abundance", "0");
  water_position = edit(alkalis, "water_position", "0.18");
  water_occupancy = edit(alkalis, "water_occupancy", "0");
  alkali_grid->addWidget(label(alkalis, "Atom"), 0, 1);
  alkali_grid->addWidget(label(alkalis, "Position (a,0,1/2)"), 0, 2);
  alkali_grid->addWidget(label(alkalis, "Abundance"), 0, 3);
  alkali_grid->addWidget(label(alkalis, "Interlayer cation:"), 1, 0);
  alkali_grid->addWidget(cation_index, 1, 1);
  alkali_grid->addWidget(cation_position, 1, 2);
  alkali_grid->addWidget(cation_abundance, 1, 3);
  alkali_grid->addWidget(label(alkalis, "Interlayer water:"), 2, 0);
  alkali_grid->addWidget(label(alkalis, "O"), 2, 1, Qt::AlignCenter);
  alkali_grid->addWidget(water_position, 2, 2);
  alkali_grid->addWidget(water_occupancy, 2, 3);

  auto* size = new QGroupBox("Crystallite size (ab plane)", this);
  size->setGeometry(10, 460, 360, 80);
  auto* size_grid = new QGridLayout(size);
  crystallite_size = edit(size, "crystallite_size", "50");
  // The engine is given half this length as the domain radius in Å, so the size is a
  // diameter in Å.
  size_grid->addWidget(crystallite_size, 0, 0);
  size_grid->addWidget(label(size, "Å"), 0, 1);
  lognormal_box = new QCheckBox("Lognormal distribution", size);
  lognormal_box->setObjectName("CheckBox1");
  size_grid->addWidget(lognormal_box, 1, 0, 1, 2);

  generate_button = new QPushButton("Save and run a calculation", this);
  generate_button->setObjectName("Button1");
  generate_button->setGeometry(400, 480, 320, 40);

  abundance_note = label(this, "Note: Abundances should be given in terms of atoms per layer "
                        "octahedron \n(cations + vacancies)");
  abundance_note->setObjectName("Label12");
  abundance_note->setGeometry(10, 550, 730, 40);
}

mn_template::Entries TemplateWindow::entries() const {
  mn_template::Entries e;
  e.a = text_of(a_lattice_parameter);
  e.b = text_of(b_lattice_parameter);
  e.vacancies = vacancies_slider->value();
  e.tc1 = static_cast<mn_template::TcSpecies>(std::max(0, ComboBox_TC1->currentIndex()));
  e.abundance_tc1 = text_of(abundance_TC1);
  e.tc2 = static_cast<mn_template::TcSpecies>(std::max(0, ComboBox_TC2->currentIndex()));
  e.abundance_tc2 = text_of(Abundance_TC2);
  e.cation = static_cast<mn_template::Cation>(std::max(0, cation_index->currentIndex()));
  e.cation_position = text_of(cation_position);
  e.cation_abundance = text_of(cation_abundance);
  e.water_position = text_of(water_position);
  e.water_occupancy = text_of(water_occupancy);
  e.crystallite_size = text_of(crystallite_size);
  e.lognormal = LOGNORMAL;
  return e;
}

void TemplateWindow::derive_a_from_b() {
  if (const auto a = mn_template::a_from_b(text_of(b_lattice_parameter)))
    a_lattice_parameter->setText(QString::fromStdString(*a));
}

void TemplateWindow::hexagonal_layer_chosen() {
  if (!hexagonal_layer->isChecked()) return;
  a_lattice_parameter->setEnabled(false);
  QPalette silver = a_lattice_parameter->palette();
  silver.setColor(QPalette::Base, QColor(192, 192, 192));
  a_lattice_parameter->setPalette(silver);
  derive_a_from_b();
}

void TemplateWindow::orthogonal_layer_chosen() {
  if (!orthogonal_layer->isChecked()) return;
  a_lattice_parameter->setEnabled(true);
  a_lattice_parameter->setPalette(QPalette());
}

void TemplateWindow::b_lattice_parameterEditingDone() {
  if (hexagonal_layer->isChecked()) derive_a_from_b();
}

void TemplateWindow::vacancies_changed() {
  Label_nbre_vacancies->setText(QString::number(vacancies_slider->value()) + "%");
}

void TemplateWindow::water_positionEditingDone() {
  try {
    mn_template::water_position(entries());
  } catch (const mn_template::EntryError& e) {
    dialogs_.message(this, QString::fromStdString(e.what()));
  }
}

void TemplateWindow::lognormal_toggled() { LOGNORMAL = lognormal_box->isChecked(); }

void TemplateWindow::generate_and_run() {
  Dialogs& dialogs = dialogs_;
  const mn_template::Entries e = entries();
  // Every entry is checked and the template read before "zerulan.dat" is touched, and the
  // file is replaced whole, so a refused entry or a failure keeps the previous model.
  try {
    mn_template::check_entries(e);
  } catch (const mn_template::EntryError& error) {
    dialogs.message(this, QString::fromStdString(error.what()));
    return;
  }
  const QString template_path =
      template_file_path(QString::fromUtf8(mn_template::kTemplateFile.data(),
                                           static_cast<qsizetype>(mn_template::kTemplateFile.size())));
  QFile template_file(template_path);
  if (!template_file.open(QIODevice::ReadOnly)) {
    dialogs.message(this, QString("The template file \"%1\" could not be read: %2")
                              .arg(template_path, template_file.errorString()));
    return;
  }
  const QByteArray template_bytes = template_file.readAll();
  if (template_file.error() != QFileDevice::NoError || template_bytes.trimmed().isEmpty()) {
    dialogs.message(this, QString("The template file \"%1\" could not be read: %2")
                              .arg(template_path, template_bytes.trimmed().isEmpty()
                                                      ? QString("it is empty")
                                                      : template_file.errorString()));
    return;
  }
  std::istringstream template_text(template_bytes.toStdString());
  const std::string model = mn_template::model_text(e, mn_template::read_lines(template_text));
  if (!model_.settle_model_editor("replacing it with the template's model")) return;

  // A model of the user's own is asked about and kept beside, never lost to the template.
  const QString model_path = QDir::current().filePath(kModelFile);
  const QString backup_path = model_path + ".bak";
  QFile current(model_path);
  bool backed_up = false;
  if (current.exists()) {
    if (!current.open(QIODevice::ReadOnly)) {
      dialogs.message(this, QString("The structure model file \"%1\" could not be read: %2")
                                .arg(model_path, current.errorString()));
      return;
    }
    const QByteArray previous = current.readAll();
    if (previous != QByteArray::fromStdString(model)) {
      if (!model_.model_is_stored_with_a_fit(previous) &&
          !dialogs.confirm(this, "zerulan.dat holds a model that is not stored with any fit. "
                                 "Replace it with the template's model? The present one will "
                                 "be kept as zerulan.dat.bak.", ConfirmButtons::OkCancel))
        return;
      try {
        files::write_replacing(backup_path.toStdString(), previous.toStdString());
      } catch (const files::WriteError& error) {
        dialogs.message(this, QString("The present model could not be kept as zerulan.dat.bak, "
                                      "so it was not replaced: %1")
                                  .arg(QString::fromStdString(error.what())));
        return;
      }
      backed_up = true;
    }
  }
  try {
    files::write_replacing(model_path.toStdString(), model);
  } catch (const files::WriteError& error) {
    dialogs.message(this, QString("The structure model could not be saved: %1")
                              .arg(QString::fromStdString(error.what())));
    return;
  }
  if (backed_up) model_.show_status("The previous zerulan.dat was kept as zerulan.dat.bak.");
  model_.run_calculation();
}
