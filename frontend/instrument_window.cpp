// The "Instrument…" window: edits the instrument settings file of the working folder.
#include "instrument_window.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>

#include <cmath>
#include <utility>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QVBoxLayout>

#include <filesystem>
#include <sstream>

#include "command_guard.h"
#include "dialogs.h"
#include "file_write.h"
#include "instrument_file.h"
#include "number_parse.h"
#include "number_text.h"

namespace {

QLineEdit* field(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  return e;
}

QString number_text(double v) { return QString::fromStdString(numtext::format_shortest(v)); }

QString list_text(const std::vector<double>& values) {
  QStringList parts;
  for (double v : values) parts << number_text(v);
  return parts.join(' ');
}

}  // namespace

InstrumentWindow::InstrumentWindow(Dialogs& dialogs, QString file, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs), file_(std::move(file)) {
  setObjectName("Instrument_window");
  setWindowTitle("Instrument");
  // Two columns, so that the window fits a small screen: the beam on the left, the
  // specimen and the background on the right.
  auto* top = new QVBoxLayout(this);
  auto* columns = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  auto* right = new QVBoxLayout;
  columns->addLayout(left);
  columns->addLayout(right);
  top->addLayout(columns);

  auto* radiation_box = new QGroupBox("Radiation", this);
  auto* rl = new QFormLayout(radiation_box);
  radiation = new QComboBox(radiation_box);
  radiation->setObjectName("radiation");
  for (const auto& d : instrument::kDoublets)
    radiation->addItem(QString::fromUtf8(d.anode.data(), qsizetype(d.anode.size())) + " K\u03b11/K\u03b12");
  radiation->addItem("Custom");
  wavelengths = field(radiation_box, "wavelengths");
  ratios = field(radiation_box, "ratios");
  rl->addRow("Tube", radiation);
  rl->addRow("Wavelengths (\u00c5)", wavelengths);
  rl->addRow("Ratios", ratios);
  left->addWidget(radiation_box);

  auto* profile_box = new QGroupBox("Peak profile", this);
  auto* pl = new QFormLayout(profile_box);
  shape = new QComboBox(profile_box);
  shape->setObjectName("shape");
  shape->addItems({"gaussian", "pseudo-voigt"});
  constant_width = new QRadioButton("Constant FWHM", profile_box);
  constant_width->setObjectName("constant_width");
  caglioti_width = new QRadioButton("Caglioti U, V, W", profile_box);
  caglioti_width->setObjectName("caglioti_width");
  auto* modes = new QHBoxLayout;
  modes->addWidget(constant_width);
  modes->addWidget(caglioti_width);
  fwhm = field(profile_box, "fwhm");
  u = field(profile_box, "u");
  v = field(profile_box, "v");
  w = field(profile_box, "w");
  eta = field(profile_box, "eta");
  pl->addRow("Shape", shape);
  pl->addRow(modes);
  pl->addRow("FWHM (\u00b0 2\u03b8)", fwhm);
  pl->addRow("U", u);
  pl->addRow("V", v);
  pl->addRow("W", w);
  pl->addRow("Lorentzian fraction \u03b7", eta);
  left->addWidget(profile_box);
  left->addStretch();

  auto* geometry_box = new QGroupBox("Geometry", this);
  auto* gl = new QFormLayout(geometry_box);
  radius = field(geometry_box, "radius");
  displacement = field(geometry_box, "displacement");
  zero = field(geometry_box, "zero");
  divergence = field(geometry_box, "divergence");
  sample_length = field(geometry_box, "sample_length");
  gl->addRow("Goniometer radius (mm)", radius);
  gl->addRow("Specimen displacement (mm)", displacement);
  gl->addRow("Zero shift (\u00b0 2\u03b8)", zero);
  gl->addRow("Divergence slit (\u00b0, 0: none)", divergence);
  gl->addRow("Sample length (mm)", sample_length);
  right->addWidget(geometry_box);

  auto* reflection_box = new QGroupBox("Reflection (0 or empty: term off)", this);
  auto* reflection_rows = new QFormLayout(reflection_box);
  slit = new QComboBox(reflection_box);
  slit->setObjectName("slit");
  slit->addItems({"fixed", "variable"});
  slit->setAccessibleName("Divergence slit mode");
  irradiated_length = field(reflection_box, "irradiated_length");
  mu = field(reflection_box, "mu");
  thickness = field(reflection_box, "thickness");
  soller_primary = field(reflection_box, "soller_primary");
  soller_secondary = field(reflection_box, "soller_secondary");
  axial_sample_length = field(reflection_box, "axial_sample_length");
  receiving_length = field(reflection_box, "receiving_length");
  reflection_rows->addRow("Divergence slit", slit);
  reflection_rows->addRow("Irradiated length, variable slit (mm)", irradiated_length);
  reflection_rows->addRow("Absorption \u03bc (cm\u207b\u00b9)", mu);
  reflection_rows->addRow("Specimen thickness (mm, empty: thick)", thickness);
  reflection_rows->addRow("Primary Soller slit (\u00b0)", soller_primary);
  reflection_rows->addRow("Secondary Soller slit (\u00b0)", soller_secondary);
  reflection_rows->addRow("Specimen length along the axis (mm)", axial_sample_length);
  reflection_rows->addRow("Receiving slit length (mm)", receiving_length);
  right->addWidget(reflection_box);

  auto* background_box = new QGroupBox("Background", this);
  auto* bl = new QFormLayout(background_box);
  chebyshev = new QSpinBox(background_box);
  chebyshev->setObjectName("chebyshev");
  chebyshev->setRange(-1, 20);
  chebyshev->setSpecialValueText("none");
  bl->addRow("Chebyshev order", chebyshev);
  right->addWidget(background_box);

  auto* buttons = new QDialogButtonBox(this);
  save_button = buttons->addButton("Save", QDialogButtonBox::AcceptRole);
  save_button->setObjectName("save_button");
  QPushButton* close = buttons->addButton("Close", QDialogButtonBox::RejectRole);
  top->addWidget(buttons);

  connect_guarded(save_button, &QPushButton::clicked, this, dialogs_, &InstrumentWindow::save);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  connect(radiation, &QComboBox::activated, this, &InstrumentWindow::preset_chosen);
  auto enable = [this] {
    fwhm->setEnabled(constant_width->isChecked());
    for (QLineEdit* e : {u, v, w}) e->setEnabled(caglioti_width->isChecked());
    eta->setEnabled(shape->currentIndex() == 1);
  };
  connect(constant_width, &QRadioButton::toggled, this, enable);
  connect(shape, &QComboBox::currentIndexChanged, this, enable);

  instrument::Settings s;
  const std::filesystem::path path = file_.toStdString();
  if (std::filesystem::exists(path)) {
    try {
      s = instrument::read_settings(path);
    } catch (const instrument::InstrumentFileError& e) {
      dialogs_.message(parent, QString("The instrument settings could not be read, the "
                                       "defaults are shown: %1").arg(QString::fromStdString(e.what())));
    }
  }
  show_settings(s);
  enable();
}

void InstrumentWindow::show_settings(const instrument::Settings& s) {
  int preset = radiation->count() - 1;
  for (std::size_t k = 0; k < instrument::kDoublets.size(); ++k) {
    const auto& d = instrument::kDoublets[k];
    if (s.radiation.wavelengths == std::vector<double>{d.ka1, d.ka2}) preset = int(k);
  }
  radiation->setCurrentIndex(preset);
  wavelengths->setText(list_text(s.radiation.wavelengths));
  ratios->setText(list_text(s.radiation.ratios));
  shape->setCurrentIndex(s.profile.shape == instrument::ProfileShape::gaussian ? 0 : 1);
  (s.profile.caglioti ? caglioti_width : constant_width)->setChecked(true);
  fwhm->setText(number_text(s.profile.fwhm));
  u->setText(number_text(s.profile.u));
  v->setText(number_text(s.profile.v));
  w->setText(number_text(s.profile.w));
  eta->setText(number_text(s.profile.eta));
  radius->setText(number_text(s.geometry.radius));
  displacement->setText(number_text(s.geometry.displacement));
  zero->setText(number_text(s.geometry.zero));
  divergence->setText(number_text(s.geometry.divergence));
  sample_length->setText(number_text(s.geometry.sample_length));
  slit->setCurrentIndex(s.geometry.slit == instrument::Slit::variable ? 1 : 0);
  irradiated_length->setText(number_text(s.geometry.irradiated_length));
  mu->setText(number_text(s.geometry.mu));
  thickness->setText(std::isinf(s.geometry.thickness) ? QString() : number_text(s.geometry.thickness));
  soller_primary->setText(number_text(s.geometry.soller_primary));
  soller_secondary->setText(number_text(s.geometry.soller_secondary));
  axial_sample_length->setText(number_text(s.geometry.axial_sample_length));
  receiving_length->setText(number_text(s.geometry.receiving_length));
  chebyshev->setValue(s.chebyshev);
}

void InstrumentWindow::preset_chosen(int index) {
  if (index < 0 || std::size_t(index) >= instrument::kDoublets.size()) return;
  const auto& d = instrument::kDoublets[std::size_t(index)];
  wavelengths->setText(list_text({d.ka1, d.ka2}));
  ratios->setText(list_text({1, 0.5}));
}

std::optional<instrument::Settings> InstrumentWindow::settings_from_fields() {
  // The fields go through the file's own reader, so the window accepts exactly what the
  // file does and names the faulty value the same way.
  auto text = [](const QLineEdit* e) { return e->text().trimmed().replace(',', '.').toStdString(); };
  std::string ini = "[radiation]\nwavelengths = " + text(wavelengths) + "\nratios = " +
                    text(ratios) + "\n[profile]\nshape = " + shape->currentText().toStdString() + "\n";
  if (caglioti_width->isChecked())
    ini += "u = " + text(u) + "\nv = " + text(v) + "\nw = " + text(w) + "\n";
  else
    ini += "fwhm = " + text(fwhm) + "\n";
  ini += "eta = " + text(eta) + "\n[geometry]\nradius = " + text(radius) +
         "\ndisplacement = " + text(displacement) + "\nzero = " + text(zero) +
         "\ndivergence = " + text(divergence) + "\nsample_length = " + text(sample_length) +
         "\nslit = " + slit->currentText().toStdString() + "\n";
  // A reflection term left empty or at 0 is off: the file then does not name it.
  for (const auto& [key, e] : {std::pair{"irradiated_length", irradiated_length}, {"mu", mu},
                               {"thickness", thickness}, {"soller_primary", soller_primary},
                               {"soller_secondary", soller_secondary},
                               {"axial_sample_length", axial_sample_length},
                               {"receiving_length", receiving_length}}) {
    const std::string value = text(e);
    if (!value.empty() && value != "0") ini += std::string(key) + " = " + value + "\n";
  }
  ini += "[background]\nchebyshev = " + std::to_string(chebyshev->value()) + "\n";
  std::istringstream in(ini);
  try {
    return instrument::read_settings(in, "the instrument window");
  } catch (const instrument::InstrumentFileError& e) {
    // The text built here has no lines the user knows: keep only what is wrong.
    QString why = QString::fromStdString(e.what());
    why.remove(QRegularExpression("^the instrument window:(\\d+:)? "));
    dialogs_.message(this, QString("The instrument settings were not saved: %1").arg(why));
    return std::nullopt;
  }
}

bool InstrumentWindow::save() {
  const auto s = settings_from_fields();
  if (!s) return false;
  try {
    instrument::write_settings(file_.toStdString(), *s);
  } catch (const files::WriteError& e) {
    dialogs_.message(this, QString("The instrument settings were not saved: %1")
                               .arg(QString::fromStdString(e.what())));
    return false;
  }
  emit saved();
  return true;
}
