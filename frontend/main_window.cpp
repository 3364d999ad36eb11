// MainWindow: construction of the main window, its start-up and layout, activation,
// closing, the plot's context menu and the small menu commands.
#include "main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QVBoxLayout>

#include "command_guard.h"
#include "layout.h"
#include "plot_scene.h"
#include "about_window.h"
#include "data_paths.h"
#include "background_window.h"
#include "converter_window.h"
#include "display_settings_window.h"
#include "plot_image.h"
#include "settings_file.h"
#include "safe_files.h"
#include "template_window.h"

namespace {

constexpr const char* kCaption =
    "Calculation of X-ray diffraction patterns from disordered structures";
constexpr const char* kLoadDataFirst = "Please load experimental data first.";
constexpr const char* kConfirmClose = "You are about to close the software.\n\rPlease confirm.";
// Folder of the working directory into which projects are unpacked.
constexpr const char* kProjectFolder = "tmpproj";

void show_window(QWidget* w) {
  w->show();
  w->raise();
  w->activateWindow();
}

void place(QWidget* w, const layout::Box& b) { w->setGeometry(b.left, b.top, b.width, b.height); }

}  // namespace

MainWindow::MainWindow(Dialogs& dialogs, EngineLauncher* engine, QSize screen_size, QWidget* parent)
    : QMainWindow(parent), dialogs_(dialogs), engine_(engine) {
  setObjectName("Form1");
  setWindowTitle(kCaption);
  build_controls();
  build_menus();
  connect_handlers();
  disable_commands_without_handler();
  start_up(screen_size);
}

MainWindow::~MainWindow() = default;

void MainWindow::set_windows(DisplaySettingsWindow* form2, BackgroundWindow* form3, ConverterWindow* form4, TemplateWindow* form5,
                         AboutWindow* form6) {
  display_settings_window = form2;
  connect(form2, &DisplaySettingsWindow::changed, this, [this](const Settings& s) { Settings::operator=(s); });
  connect(form2, &DisplaySettingsWindow::save_requested, this, [this](const Settings& s) {
    Settings::operator=(s);
    SAVE_CONFIGURATION();
    if (HAVE_RAW_DATA) REDRAW_PLOT(MIN_EXP_ANGLE, MAX_EXP_ANGLE);
  });
  connect(form2, &DisplaySettingsWindow::intensity_numbers_toggled, this, &MainWindow::show_intensity_numbers);
  connect(form2, &DisplaySettingsWindow::axis_unit_chosen, this, &MainWindow::axis_unit_chosen);
  background_window = form3;
  connect(form3, &BackgroundWindow::subtracted, this, [this](const Dataset& data) {
    EXP_DATA = data;
    REDRAW_PLOT(MIN_EXP_ANGLE, MAX_EXP_ANGLE);
  });
  connect(form3, &BackgroundWindow::reload_requested, this, &MainWindow::reload_raw_data);
  converter_window = form4;
  template_window = form5;
  about_window = form6;
}

void MainWindow::build_controls() {
  auto* client = new QWidget(this);
  client->setObjectName("client_area");
  setCentralWidget(client);

  Caption_current_file = new QLabel("No Experimental file loaded.", client);
  Caption_current_file->setObjectName("Caption_current_file");

  plot = new PlotImage(client);
  plot->setObjectName("Image1");
  plot->setAccessibleName("Plot of the measured pattern and the fits");
  plot->hide();

  // Where the plot will be: what to do first, and where the program keeps its files.
  start_hint_ = new QLabel(client);
  start_hint_->setObjectName("start_hint");
  start_hint_->setAlignment(Qt::AlignCenter);
  start_hint_->setWordWrap(true);
  start_hint_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QString hint = "To begin, open a measured pattern with File › Open data file.";
  const QString examples = QDir(installed_data_dir()).filePath("examples");
  if (!installed_data_dir().isEmpty() && QFileInfo(examples).isDir())
    hint += QString("\n\nOr try the bundled example: copy the folder\n%1\ninto a folder of your "
                    "own and open montmorillonite.enc there (File \u203a Project \u203a Load a "
                    "project file).")
                .arg(QDir::toNativeSeparators(QDir(examples).filePath("montmorillonite")));
  hint += QString("\n\nstrativa works in the folder\n%1\nwhere it keeps its settings, the "
                  "structure model zerulan.dat and the fits.")
              .arg(QDir::toNativeSeparators(QDir::currentPath()));
  start_hint_->setText(hint);

  Label_current_pos = new QLabel(client);
  Label_current_pos->setObjectName("Label_current_pos");
  Label_current_pos->hide();

  // The right-hand column scrolls when the screen is too low for all of it.
  right_column_ = new QScrollArea(client);
  right_column_->setObjectName("right_column");
  right_column_->setFrameShape(QFrame::NoFrame);
  right_column_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  right_column_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  right_column_->setWidgetResizable(false);
  auto* column = new QWidget;
  column->setObjectName("right_column_content");
  right_column_->setWidget(column);

  run_button = new QPushButton("Run calculation", column);
  run_button->setObjectName("Button1");
  run_button->hide();

  fit_group = new QGroupBox("Displayed fits", column);
  fit_group->setObjectName("CheckGroup1");
  auto* grid = new QGridLayout(fit_group);
  for (int n = 1; n <= fits::kFitSlots; ++n) {
    auto* box = new QCheckBox(fit_group);
    box->setObjectName(QString("CheckBox%1").arg(n));
    box->setContextMenuPolicy(Qt::CustomContextMenu);
    grid->addWidget(box, (n - 1) / 2, (n - 1) % 2);  // two per row, left to right
    fit_boxes_[static_cast<std::size_t>(n - 1)] = box;
  }
  fit_group->hide();

  Quick_options = new QGroupBox("Quick Options", column);
  Quick_options->setObjectName("Quick_options");
  auto* options = new QVBoxLayout(Quick_options);
  Normalized = new QCheckBox("Normalize experimental and calculated values", Quick_options);
  Normalized->setObjectName("Normalized");
  Normalized->hide();
  antialiasing_status = new QCheckBox("Antialiasing (slow) (but beautiful)", Quick_options);
  antialiasing_status->setObjectName("antialiasing_status");
  options->addWidget(Normalized);
  options->addWidget(antialiasing_status);
  build_agreement_controls();
  apply_instrument = new QCheckBox("Apply instrument", Quick_options);
  apply_instrument->setObjectName("apply_instrument");
  Intensity_scale = new QComboBox(Quick_options);
  Intensity_scale->setObjectName("Intensity_scale");
  Intensity_scale->addItems({"Linear", "Square root", "Logarithmic"});
  Intensity_scale->setToolTip("How intensities are spread over the plot's height: the square root "
                              "and the logarithm show weak bands beside strong lines");
  auto* instrument_row = new QHBoxLayout;
  instrument_row->addWidget(apply_instrument);
  instrument_row->addStretch();
  instrument_row->addWidget(new QLabel("Intensity", Quick_options));
  instrument_row->addWidget(Intensity_scale);
  options->addLayout(instrument_row);
  Quick_options->hide();

  combine_box = new QGroupBox("Combine fits", column);
  combine_box->setObjectName("Combine_fits_box");
  auto* targets = new QGridLayout(combine_box);
  const char* target_captions[] = {"Drag first fit", "Drag second fit", "Drag third fit",
                                   "Drag fourth fit"};
  for (int n = 1; n <= 4; ++n) {
    auto* target = new QCheckBox(target_captions[n - 1], combine_box);
    target->setObjectName(QString("normalization_component%1").arg(n));
    targets->addWidget(target, (n - 1) / 2, (n - 1) % 2);
    combination_targets_[static_cast<std::size_t>(n - 1)] = target;
  }
  combine_box->hide();

  combine_button = new QPushButton("Combine", column);
  combine_button->setObjectName("Combine_button");
  combine_button->hide();
}

void MainWindow::build_menus() {
  auto item = [this](QMenu* menu, const char* name, const char* caption) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    return action;
  };

  QMenu* file = menuBar()->addMenu("File");
  open_data_action = item(file, "MenuItem2", "Open data file");
  open_data_action->setShortcut(QKeySequence("Ctrl+L"));
  recent_menu_ = file->addMenu("Open recent");
  recent_menu_->setObjectName("recent_menu");
  connect(recent_menu_, &QMenu::aboutToShow, this, &MainWindow::fill_recent_menu);
  reopen_session = item(file, "reopen_session", "Reopen the fits of the last session");
  QMenu* project = file->addMenu("Project");
  load_project_action = item(project, "MenuItem19", "Load a project file");
  save_project_action = item(project, "MenuItem18", "Save Current Project");
  quit_action = item(file, "MenuItem3", "Quit");
  quit_action->setShortcut(QKeySequence("Ctrl+Q"));

  QMenu* edit = menuBar()->addMenu("Edit");
  save_bmp_action = item(edit, "MenuItem12", "Save image as .bmp file");

  QMenu* model = menuBar()->addMenu("Structure model");
  edit_model_action = item(model, "MenuItem8", "Edit raw configuration file");
  QMenu* templates = model->addMenu("Use a template");
  mn_template_action = item(templates, "MenuItem27", "Turbostratic Mn oxide");
  refine_action = item(model, "Refine", "Refine\u2026");

  QMenu* data = menuBar()->addMenu("Experimental data");
  edit_data_action = item(data, "MenuItem10", "Edit experimental data");
  save_data_action = item(data, "MenuItem15", "Save experimental data");

  QMenu* options = menuBar()->addMenu("Options");
  configure_action = item(options, "MenuItem6", "Configure");
  instrument_settings = item(options, "instrument_settings", "Instrument…");

  QMenu* tools = menuBar()->addMenu("Tools");
  converter_action = item(tools, "MenuItem16", "d-spacing / 2 theta converter");
  interpolate_action = item(tools, "MenuItem14", "Interpolate a dataset");

  about_action = menuBar()->addAction("About");  // the menu title itself is the command
  about_action->setObjectName("MenuItem28");

  plot_menu = new QMenu(this);
  plot_menu->setObjectName("PopupMenu1");
  zoom_reset_action = item(plot_menu, "MenuItem4", "Zoom reset");
  normalize_action = item(plot_menu, "Normalize", "Normalize data with this raw point");

  fit_menu = new QMenu(this);
  fit_menu->setObjectName("Popup_fits");
  stick_action = item(fit_menu, "Stick", "Stick this fit");
  change_caption_action = item(fit_menu, "change_fit_caption", "Change fit caption");
  change_colour_action = item(fit_menu, "change_fit_color", "Change fit color");
  QMenu* save_delete = fit_menu->addMenu("Save/Delete");
  delete_fit_action = item(save_delete, "MenuItem20", "Delete this fit");
  save_fit_action = item(save_delete, "MenuItem22", "Save this fit to a file");
  QMenu* fit_model = fit_menu->addMenu("Structure model");
  show_fit_model_action = item(fit_model, "MenuItem24", "Show the structure model file");
  save_fit_model_action = item(fit_model, "MenuItem25", "Save the structure model file");
}

void MainWindow::connect_handlers() {
  on_triggered(open_data_action, &MainWindow::open_data_file);
  on_triggered(quit_action, &MainWindow::quit);
  on_triggered(configure_action, &MainWindow::show_display_settings);
  on_triggered(edit_data_action, &MainWindow::edit_measured_data);
  on_triggered(save_bmp_action, &MainWindow::save_image_as_bmp);
  on_triggered(save_data_action, &MainWindow::save_measured_data);
  on_triggered(converter_action, &MainWindow::show_converter);
  on_triggered(mn_template_action, &MainWindow::show_mn_template);
  on_triggered(about_action, &MainWindow::show_about);
  connect(plot, &PlotImage::mouse_pressed, this, &MainWindow::plot_pressed);
  connect(plot, &PlotImage::mouse_moved, this, &MainWindow::plot_pointer_moved);
  connect(plot, &PlotImage::clicked, this, &MainWindow::plot_clicked);
  connect(antialiasing_status, &QCheckBox::toggled, this, &MainWindow::antialiasing_toggled);
  connect(Intensity_scale, &QComboBox::currentIndexChanged, this, &MainWindow::intensity_scale_chosen);
  for (int n = 1; n <= fits::kFitSlots; ++n) {
    QCheckBox* box = fit_box(n);
    connect(box, &QWidget::customContextMenuRequested, this, [this, n, box](QPoint at) {
      popup_slot_ = n;
      fit_menu->popup(box->mapToGlobal(at));
    });
  }
  connect_fit_handlers();
  connect_model_handlers();
  on_triggered(interpolate_action, &MainWindow::show_interpolation);
  connect_combine_handlers();
  connect_zoom_handlers();
  connect_normalisation_handlers();
  connect_project_handlers();
  connect_export_handlers();
  connect_instrument_handlers();
  connect_refine_handlers();
  add_shortcuts_and_tooltips();
  on_triggered(reopen_session, &MainWindow::reopen_last_session);
  setAcceptDrops(true);
}

void MainWindow::on_triggered(QAction* action, void (MainWindow::*handler)()) {
  connect(action, &QAction::triggered, this, [this, handler] { run_guarded([this, handler] { (this->*handler)(); }); });
  handled_actions_.insert(action);
}

bool MainWindow::run_guarded(const std::function<void()>& command) {
  return ::run_guarded(this, dialogs_, command);
}

void MainWindow::disable_commands_without_handler() {
  // A command that does nothing when chosen is worse than one shown unavailable.
  for (QAction* action : findChildren<QAction*>())
    if (!action->menu() && !action->isSeparator() && !handles(action)) action->setEnabled(false);
}

QString MainWindow::current_directory() const { return QDir::currentPath() + QDir::separator(); }

void MainWindow::start_up(QSize screen_size) {
  SAVE_DIR_HAS_CHANGED = false;
  SCREEN_WIDTH = std::min(screen_size.width(), kMaxScreenWidth);
  SCREEN_HEIGHT = std::min(screen_size.height(), kMaxScreenHeight);
  NORMALIZATION_INTENSITY = 0;
  NBRE_FITS = 0;
  MARGE_X = kPlotMarginX + (INTENSITY_NUMBERS ? plot::kIntensityNumberSpace : 0);
  MARGE_Y = 30;
  MARGE_Y_TOP = 10;
  MARGE_Y_BOTTOM = 40;
  GRADUATIONS = 10;
  GRADUATION_SIZE = 5;
  GRADUATION_TOP = GRADUATION_BOTTOM = GRADUATION_TOP_IN = GRADUATION_BOTTOM_IN = true;
  // Every number is read and written with "." whatever the locale: core's number text
  // never consults it.
  LAMBDA = kDefaultLambda;
  ANTIALIASING = false;
  REFERENCE_DATA = Dataset{{{0.0}, {0.0}}};
  INITIAL_DATA = Dataset{{{0.0}, {0.0}}};
  HAVE_RAW_DATA = HAVE_FITS = FIT_COMES_FROM_ZERULAN = ZOOMING = false;
  fits::empty_all(FIT_MATRIX, NBRE_FITS, [this] { return next_fit_colour(); });
  for (int n = 1; n <= fits::kFitSlots; ++n) fit_box(n)->setText("No fit stored");

  settings::apply_defaults(*this, current_directory().toStdString());
  if (QFileInfo::exists(QDir::current().filePath(settings::kFileName))) READ_CONFIGURATION();

  apply_layout();
}

void MainWindow::apply_layout() {
  const auto l = layout::compute_main_layout(SCREEN_WIDTH, SCREEN_HEIGHT,
                                             menuBar()->sizeHint().height());
  place(Caption_current_file, l.Caption_current_file);
  place(plot, l.plot);
  place(start_hint_, l.plot);
  plot->fit_surface();  // a hidden widget gets its resize event only when shown
  // The column's controls keep their places in the client area; the column scrolls, one
  // scroll bar wider, when the client area is lower than the column.
  const int column_left = l.plot.left + l.plot.width + 5;
  const int client_height = l.window.height - menuBar()->sizeHint().height();
  const int content_height = l.combine_button.top + l.combine_button.height + 10;
  int window_width = l.window.width;
  if (content_height > client_height)
    window_width += right_column_->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  auto in_column = [column_left](layout::Box b) {
    b.left -= column_left;
    return b;
  };
  place(run_button, in_column(l.run_button));
  place(fit_group, in_column(l.fit_group));
  place(Quick_options, in_column(l.Quick_options));
  place(combine_box, in_column(l.combine_box));
  place(combine_button, in_column(l.combine_button));
  right_column_->setGeometry(column_left, 0, window_width - column_left, client_height);
  right_column_->widget()->resize(l.window.width - column_left, content_height);
  // The status line, once it has something to say, is added below the client area, which
  // keeps its size.
  const int status_height = status_bar_ ? status_bar_->sizeHint().height() : 0;
  setFixedSize(window_width, l.window.height + status_height);
  move(l.window.left, l.window.top);
}

void MainWindow::show_status(const QString& text) {
  if (!status_bar_) {
    status_bar_ = statusBar();
    status_bar_->setObjectName("status_line");
    status_bar_->setSizeGripEnabled(false);
    apply_layout();
  }
  status_bar_->showMessage(text);
}

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) activated();
}

void MainWindow::activated() {
  if (display_settings_window) display_settings_window->hide();
  if (background_window) background_window->hide();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (may_close())
    event->accept();
  else
    event->ignore();
}

bool MainWindow::may_close() {
  if (!settle_model_editor("quitting")) return false;
  if (!dialogs_.confirm(this, kConfirmClose, ConfirmButtons::OkCancel)) return false;
  write_session();
  // Only once the program really ends: a loaded project's measured pattern lives there,
  // and a cancelled quit must still be able to save the project or reload the pattern.
  safefiles::empty_folder(std::filesystem::path(QDir::current().filePath(kProjectFolder).toStdString()));
  return true;
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
  // Only the client area counts: a right click on the menu bar is not on the window.
  const QPoint at = centralWidget()->mapFrom(this, event->pos());
  if (!centralWidget()->rect().contains(at)) return;
  if (plot->isVisible() && plot->y() + plot->height() > at.y())
    plot_menu->popup(event->globalPos());
}

void MainWindow::quit() {
  if (SAVE_CONFIGURATION()) close();
}

void MainWindow::show_display_settings() {
  if (display_settings_window) show_window(display_settings_window);
}

void MainWindow::edit_measured_data() {
  if (!HAVE_RAW_DATA) {
    dialogs_.message(this, kLoadDataFirst);
    return;
  }
  if (background_window) show_window(background_window);
}

void MainWindow::show_converter() {
  if (converter_window) show_window(converter_window);
}

void MainWindow::show_mn_template() {
  if (!plot->isVisible()) {
    dialogs_.message(this, "Please first load an experimental data file");
    return;
  }
  if (template_window) show_window(template_window);
}

void MainWindow::show_about() {
  if (about_window) show_window(about_window);
}

void MainWindow::reload_raw_data() {
  const QString file_name = QString::fromStdString(RAW_DATA);
  const auto result = file_name.isEmpty()
                          ? patterns::ReadResult{false, 0, "no file name is known"}
                          : OPEN_EXP_FILE(file_name);
  if (!result.ok) {
    const QString where = result.line > 0 ? QString("line %1: ").arg(result.line) : QString();
    dialogs_.message(background_window, QString("The raw data could not be read again from \"%1\": "
                                                "%2%3. The data in memory are kept.")
                                            .arg(file_name, where,
                                                 QString::fromStdString(result.problem)));
  }
  REDRAW_PLOT(MIN_EXP_ANGLE, MAX_EXP_ANGLE);
}
