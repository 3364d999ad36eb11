// The display settings window "Configuration" (Form2): how the measured pattern and the
// ticks are drawn, the normalisation switch, the save directory and the wavelength.
#include "display_settings_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

#include "command_guard.h"
#include "dialogs.h"
#include "number_parse.h"
#include "number_text.h"
#include "plot_extras.h"
#include "plot_image.h"
#include "plot_mapping.h"

namespace {

constexpr const char* kNotValid = "The value entered is not valid";
constexpr const char* kNextStart = "Change will be taken into account on next software startup";

using plot_extras::to_qcolor;

QSlider* track_bar(const char* name, int low, int high, QWidget* parent) {
  auto* bar = new QSlider(Qt::Horizontal, parent);
  bar->setObjectName(name);
  bar->setRange(low, high);
  bar->setTickPosition(QSlider::TicksBelow);
  return bar;
}

QFrame* swatch(const char* name, QWidget* parent) {
  auto* s = new QFrame(parent);
  s->setObjectName(name);
  s->setFrameShape(QFrame::Box);
  s->setFixedSize(40, 20);
  s->setAutoFillBackground(true);
  s->setCursor(Qt::PointingHandCursor);
  return s;
}

QComboBox* side_list(const char* name, QWidget* parent) {
  auto* list = new QComboBox(parent);
  list->setObjectName(name);
  list->addItems({"Inside", "Outside"});
  return list;
}

QCheckBox* check_box(const char* name, const char* text, QWidget* parent) {
  auto* box = new QCheckBox(text, parent);
  box->setObjectName(name);
  return box;
}

void set_quietly(QCheckBox* box, bool on) {
  const QSignalBlocker quiet(box);
  box->setChecked(on);
}

void set_quietly(QSlider* bar, int value) {
  const QSignalBlocker quiet(bar);
  bar->setValue(value);  // a value outside the range shows at the nearest end
}

void set_quietly(QComboBox* list, bool inside) {
  const QSignalBlocker quiet(list);
  list->setCurrentIndex(inside ? 0 : 1);
}

}  // namespace

DisplaySettingsWindow::DisplaySettingsWindow(Dialogs& dialogs, std::function<Settings()> source,
                                             QWidget* parent)
    : QWidget(parent, Qt::Window), dialogs_(dialogs), source_(std::move(source)), settings_(source_()) {
  setObjectName("Form2");
  setWindowTitle("Configuration");
  setFixedSize(600, 600);
  // Closing the main window ends the program whichever windows are open.
  setAttribute(Qt::WA_QuitOnClose, false);

  pages = new QTabWidget(this);
  pages->setObjectName("PageControl1");

  // Graphics.
  auto* graphics = new QWidget(pages);
  auto* exp = new QGroupBox("Experimental data display", graphics);
  have_exp_points = check_box("have_exp_points", "Draw experimental points", exp);
  points_size = track_bar("points_size", 1, 10, exp);
  points_color = swatch("points_color", exp);
  have_line = check_box("have_line", "Connect data points", exp);
  line_width = track_bar("line_width", 1, 10, exp);
  line_color = swatch("line_color", exp);
  exp_preview = new PlotImage(exp);
  exp_preview->setObjectName("exp_preview");
  exp_preview->setFixedSize(288, 193);
  exp_preview->fit_surface();
  auto* exp_grid = new QGridLayout(exp);
  exp_grid->addWidget(have_exp_points, 0, 0, 1, 2);
  exp_grid->addWidget(new QLabel("Size: ", exp), 1, 0);
  exp_grid->addWidget(points_size, 1, 1);
  exp_grid->addWidget(new QLabel("Colour: ", exp), 2, 0);
  exp_grid->addWidget(points_color, 2, 1);
  exp_grid->addWidget(have_line, 3, 0, 1, 2);
  exp_grid->addWidget(new QLabel("Width: ", exp), 4, 0);
  exp_grid->addWidget(line_width, 4, 1);
  exp_grid->addWidget(new QLabel("Colour: ", exp), 5, 0);
  exp_grid->addWidget(line_color, 5, 1);
  exp_grid->addWidget(new QLabel("Preview", exp), 0, 2);
  exp_grid->addWidget(exp_preview, 1, 2, 5, 1);

  auto* calculations = new QGroupBox("Calculations", graphics);
  Normalize = check_box("Normalize", "Normalize experimental and calculated values.", calculations);
  (new QVBoxLayout(calculations))->addWidget(Normalize);

  auto* ticks = new QGroupBox("Ticks", graphics);
  Checkbox_graduation_bottom = check_box("Checkbox_graduation_bottom", "Bottom", ticks);
  Box_graduation_bottom_side = side_list("Box_graduation_bottom_side", ticks);
  CheckBox_graduation_top = check_box("CheckBox_graduation_top", "Top", ticks);
  Box_graduation_top_side = side_list("Box_graduation_top_side", ticks);
  Bar_graduation_size = track_bar("Bar_graduation_size", 1, 10, ticks);
  Bar_graduation_interval = track_bar("Bar_graduation_interval", 1, 20, ticks);
  auto* tick_grid = new QGridLayout(ticks);
  tick_grid->addWidget(Checkbox_graduation_bottom, 0, 0);
  tick_grid->addWidget(Box_graduation_bottom_side, 0, 1);
  tick_grid->addWidget(CheckBox_graduation_top, 1, 0);
  tick_grid->addWidget(Box_graduation_top_side, 1, 1);
  tick_grid->addWidget(new QLabel("Size", ticks), 0, 2);
  tick_grid->addWidget(Bar_graduation_size, 0, 3);
  tick_grid->addWidget(new QLabel("Interval", ticks), 1, 2);
  tick_grid->addWidget(Bar_graduation_interval, 1, 3);
  // Not a setting of the settings file: the plot's own option, as the Quick Options are.
  Intensity_numbers = check_box("Intensity_numbers", "Numbers on the intensity axis", ticks);
  Intensity_numbers->setToolTip("Ticks and values on the intensity axis; the plot's left margin grows to hold them");
  tick_grid->addWidget(Intensity_numbers, 2, 0, 1, 4);
  Axis_unit = new QComboBox(ticks);
  Axis_unit->setObjectName("Axis_unit");
  Axis_unit->addItems({"2\u03b8 (\u00b0)", "d (\u00c5)", "Q (\u00c5\u207b\u00b9)"});
  Axis_unit->setToolTip("What the horizontal axis is graduated in; the plot stays linear in 2\u03b8");
  tick_grid->addWidget(new QLabel("Horizontal axis in", ticks), 3, 0, 1, 2);
  tick_grid->addWidget(Axis_unit, 3, 2, 1, 2);
  connect(Axis_unit, &QComboBox::activated, this, &DisplaySettingsWindow::axis_unit_chosen);
  connect(Intensity_numbers, &QCheckBox::toggled, this, &DisplaySettingsWindow::intensity_numbers_toggled);

  auto* graphics_column = new QVBoxLayout(graphics);
  graphics_column->addWidget(exp);
  graphics_column->addWidget(calculations);
  graphics_column->addWidget(ticks);
  graphics_column->addStretch();
  pages->addTab(graphics, "Graphics");

  // Directories.
  auto* directories = new QWidget(pages);
  Label_dir_display = new QLabel(directories);
  Label_dir_display->setObjectName("Label_dir_display");
  Label_dir_display->setWordWrap(true);
  Label_dir_display->setTextInteractionFlags(Qt::TextSelectableByMouse);
  choose_folder_button = new QPushButton("Select another directory", directories);
  choose_folder_button->setObjectName("Button1");
  auto* dir_column = new QVBoxLayout(directories);
  dir_column->addWidget(new QLabel("Data are currently saved in:", directories));
  dir_column->addWidget(Label_dir_display);
  dir_column->addWidget(choose_folder_button, 0, Qt::AlignLeft);
  dir_column->addStretch();
  pages->addTab(directories, "Directories");

  // Instrumental configuration.
  auto* instrument = new QWidget(pages);
  wavelength_edit = new QLineEdit(instrument);
  wavelength_edit->setObjectName("Edit1");
  auto* instrument_row = new QGridLayout(instrument);
  instrument_row->addWidget(new QLabel("Wavelength used for calculation (\u00c5): ", instrument), 0, 0);
  instrument_row->addWidget(wavelength_edit, 0, 1);
  instrument_row->setRowStretch(1, 1);
  pages->addTab(instrument, "Instrumental configuration");
  pages->setCurrentIndex(1);  // opens on "Directories"

  save_button = new QPushButton("Save configuration", this);
  save_button->setObjectName("Button3");
  auto* column = new QVBoxLayout(this);
  column->addWidget(pages);
  column->addWidget(save_button);

  connect(have_exp_points, &QCheckBox::toggled, this, &DisplaySettingsWindow::have_exp_points_toggled);
  connect(have_line, &QCheckBox::toggled, this, &DisplaySettingsWindow::have_line_toggled);
  connect(points_size, &QSlider::valueChanged, this, &DisplaySettingsWindow::points_size_changed);
  connect(line_width, &QSlider::valueChanged, this, &DisplaySettingsWindow::line_width_changed);
  connect(Normalize, &QCheckBox::toggled, this, &DisplaySettingsWindow::normalize_toggled);
  connect(Checkbox_graduation_bottom, &QCheckBox::toggled, this,
          &DisplaySettingsWindow::graduation_bottom_toggled);
  connect(CheckBox_graduation_top, &QCheckBox::toggled, this,
          &DisplaySettingsWindow::graduation_top_toggled);
  connect(Box_graduation_bottom_side, &QComboBox::activated, this,
          &DisplaySettingsWindow::Box_graduation_bottom_sideEditingDone);
  connect(Box_graduation_top_side, &QComboBox::activated, this,
          &DisplaySettingsWindow::Box_graduation_top_sideEditingDone);
  connect(Bar_graduation_size, &QSlider::valueChanged, this, &DisplaySettingsWindow::graduation_size_changed);
  connect(Bar_graduation_interval, &QSlider::valueChanged, this,
          &DisplaySettingsWindow::graduation_interval_changed);
  connect(wavelength_edit, &QLineEdit::editingFinished, this, &DisplaySettingsWindow::wavelength_edited);
  connect_guarded(choose_folder_button, &QPushButton::clicked, this, dialogs_, &DisplaySettingsWindow::choose_save_folder);
  connect_guarded(save_button, &QPushButton::clicked, this, dialogs_, &DisplaySettingsWindow::save_configuration);
  points_color->installEventFilter(this);
  line_color->installEventFilter(this);

  // At creation.
  load_controls();
  DRAW_EXP_PREVIEW();
}

void DisplaySettingsWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  load_controls();
}

void DisplaySettingsWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) load_controls();
}

void DisplaySettingsWindow::load_controls() {
  settings_ = source_();
  const Settings& s = settings_;
  // Where this run saves; a newly chosen directory applies from the next start.
  Label_dir_display->setText(QString::fromStdString(s.SAVE_DIRECTORY));
  // Every box shows its flag, false ones too, so a box never contradicts what is drawn.
  set_quietly(have_exp_points, s.EXP_POINTS);
  set_quietly(have_line, s.EXP_LINE);
  set_quietly(points_size, s.EXP_POINTS_SIZE);
  set_quietly(line_width, s.EXP_LINE_WIDTH);
  set_quietly(Normalize, s.NORMALIZATION);
  set_quietly(Checkbox_graduation_bottom, s.GRADUATION_BOTTOM);
  set_quietly(CheckBox_graduation_top, s.GRADUATION_TOP);
  set_quietly(Box_graduation_bottom_side, s.GRADUATION_BOTTOM_IN);
  set_quietly(Box_graduation_top_side, s.GRADUATION_TOP_IN);
  set_quietly(Bar_graduation_size, s.GRADUATION_SIZE);
  set_quietly(Bar_graduation_interval, s.GRADUATIONS);
  if (!wavelength_edit->hasFocus()) {
    const QSignalBlocker quiet(wavelength_edit);
    wavelength_edit->setText(QString::fromStdString(numtext::format_shortest(s.LAMBDA)));
  }
  paint_swatches();
}

void DisplaySettingsWindow::paint_swatches() {
  for (auto [frame, colour] : {std::pair{points_color, settings_.EXP_POINTS_COLOR},
                               std::pair{line_color, settings_.EXP_LINE_COLOR}}) {
    QPalette palette = frame->palette();
    palette.setColor(QPalette::Window, to_qcolor(colour));
    frame->setPalette(palette);
  }
}

void DisplaySettingsWindow::DRAW_EXP_PREVIEW() {
  using plot::to_pixel;
  QImage& image = exp_preview->surface();
  const double w = image.width();
  const double h = image.height();
  image.fill(Qt::white);
  std::uniform_int_distribution<int> draw(0, 9999);
  for (int i = 1; i <= 6; ++i) PREVIEW_POINTS[static_cast<std::size_t>(i)] = draw(preview_random_) / 10000.0;

  QPainter p(&image);
  if (settings_.EXP_LINE) {
    QPen pen(to_qcolor(settings_.EXP_LINE_COLOR));
    pen.setWidth(std::max(1, settings_.EXP_LINE_WIDTH));
    pen.setCosmetic(settings_.EXP_LINE_WIDTH <= 1);
    p.setPen(pen);
    QPoint at(to_pixel(w / 7), to_pixel(h * PREVIEW_POINTS[1]));
    for (int i = 1; i <= 6; ++i) {
      const QPoint next(to_pixel(w * i / 7), to_pixel(h * PREVIEW_POINTS[static_cast<std::size_t>(i)]));
      p.drawLine(at, next);
      at = next;
    }
  }
  if (settings_.EXP_POINTS) {
    QPen pen(to_qcolor(settings_.EXP_POINTS_COLOR));
    pen.setCosmetic(true);
    p.setPen(pen);
    const double size = settings_.EXP_POINTS_SIZE;
    for (int i = 1; i <= 6; ++i) {
      const double x = w * i / 7;
      const double y = h * PREVIEW_POINTS[static_cast<std::size_t>(i)];
      p.drawLine(to_pixel(x), to_pixel(y + size), to_pixel(x), to_pixel(y - size));
      p.drawLine(to_pixel(x - size), to_pixel(y), to_pixel(x + size), to_pixel(y));
    }
  }
  p.end();
  exp_preview->update();
}

void DisplaySettingsWindow::have_exp_points_toggled() {
  edit([&](Settings& s) { s.EXP_POINTS = have_exp_points->isChecked(); });
  DRAW_EXP_PREVIEW();
}

void DisplaySettingsWindow::have_line_toggled() {
  edit([&](Settings& s) { s.EXP_LINE = have_line->isChecked(); });
  DRAW_EXP_PREVIEW();
}

void DisplaySettingsWindow::points_size_changed() {
  edit([&](Settings& s) { s.EXP_POINTS_SIZE = points_size->value(); });
  DRAW_EXP_PREVIEW();
}

void DisplaySettingsWindow::line_width_changed() {
  edit([&](Settings& s) { s.EXP_LINE_WIDTH = line_width->value(); });
  DRAW_EXP_PREVIEW();
}

void DisplaySettingsWindow::normalize_toggled() { edit([&](Settings& s) { s.NORMALIZATION = Normalize->isChecked(); }); }

void DisplaySettingsWindow::graduation_bottom_toggled() {
  edit([&](Settings& s) { s.GRADUATION_BOTTOM = Checkbox_graduation_bottom->isChecked(); });
}

void DisplaySettingsWindow::graduation_top_toggled() {
  edit([&](Settings& s) { s.GRADUATION_TOP = CheckBox_graduation_top->isChecked(); });
}

void DisplaySettingsWindow::Box_graduation_bottom_sideEditingDone() {
  edit([&](Settings& s) { s.GRADUATION_BOTTOM_IN = Box_graduation_bottom_side->currentIndex() == 0; });
}

void DisplaySettingsWindow::Box_graduation_top_sideEditingDone() {
  edit([&](Settings& s) { s.GRADUATION_TOP_IN = Box_graduation_top_side->currentIndex() == 0; });
}

void DisplaySettingsWindow::graduation_size_changed() { edit([&](Settings& s) { s.GRADUATION_SIZE = Bar_graduation_size->value(); }); }

void DisplaySettingsWindow::graduation_interval_changed() {
  edit([&](Settings& s) { s.GRADUATIONS = Bar_graduation_interval->value(); });
}

void DisplaySettingsWindow::wavelength_edited() {
  const auto value = numtext::parse_real(wavelength_edit->text().trimmed().toStdString());
  // Calculated abscissae become angles through the wavelength, which must be a length.
  if (!value || !(*value > 0)) {
    const bool comma = wavelength_edit->text().contains(',');
    dialogs_.message(this, comma ? QString(kNotValid) + ".\nA decimal point is expected, "
                                                                "as in 1.5406."
                                         : QString(kNotValid));
    return;
  }
  edit([&](Settings& s) { s.LAMBDA = *value; });
}

bool DisplaySettingsWindow::eventFilter(QObject* watched, QEvent* event) {
  const bool points = watched == points_color;
  const bool mouse =
      event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease;
  if ((points || watched == line_color) && mouse &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (event->type() == QEvent::MouseButtonPress) {
      points ? points_colour_pressed() : line_colour_pressed();
      return true;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
      points ? points_colour_released() : line_colour_released();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void DisplaySettingsWindow::points_colour_pressed() { PARAMETER_CHANGING = true; }
void DisplaySettingsWindow::line_colour_pressed() { PARAMETER_CHANGING = true; }
void DisplaySettingsWindow::points_colour_released() { choose_colour(&Settings::EXP_POINTS_COLOR); }
void DisplaySettingsWindow::line_colour_released() { choose_colour(&Settings::EXP_LINE_COLOR); }

void DisplaySettingsWindow::choose_colour(std::uint32_t Settings::*colour) {
  if (PARAMETER_CHANGING) {
    if (const auto chosen = dialogs_.colour(this, source_().*colour))
      edit([&](Settings& s) { s.*colour = *chosen; });
  }
  PARAMETER_CHANGING = false;
  paint_swatches();
  DRAW_EXP_PREVIEW();
}

void DisplaySettingsWindow::choose_save_folder() {
  const QString chosen = dialogs_.directory(this, QString::fromStdString(source_().SAVE_DIRECTORY));
  if (chosen.isEmpty()) return;
  QString directory = QDir::cleanPath(chosen);
  if (!directory.endsWith('/')) directory += '/';
  Label_dir_display->setText(directory);
  dialogs_.message(this, kNextStart);
  edit([&](Settings& s) {
    s.chosen_save_directory = directory.toStdString();
    s.SAVE_DIR_HAS_CHANGED = true;
  });
  save_configuration();
}

void DisplaySettingsWindow::save_configuration() {
  settings_ = source_();
  emit save_requested(settings_);
}

void DisplaySettingsWindow::edit(const std::function<void(Settings&)>& change) {
  settings_ = source_();
  change(settings_);
  emit changed(settings_);
}
