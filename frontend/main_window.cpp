// TFORM1: construction of the main window, its start-up and layout, activation,
// closing, the plot's context menu and the small menu commands.
#include "main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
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

#include "layout.h"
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

TFORM1::TFORM1(Dialogs& dialogs, EngineLauncher* engine, QSize screen_size, QWidget* parent)
    : QMainWindow(parent), dialogs_(dialogs), engine_(engine) {
  setObjectName("Form1");
  setWindowTitle(kCaption);
  build_controls();
  build_menus();
  connect_handlers();
  disable_commands_without_handler();
  FormCreate(screen_size);
}

TFORM1::~TFORM1() = default;

void TFORM1::set_windows(TForm2* form2, TForm3* form3, TForm4* form4, TForm5* form5,
                         TForm6* form6) {
  Form2 = form2;
  Form3 = form3;
  Form4 = form4;
  Form5 = form5;
  Form6 = form6;
}

void TFORM1::build_controls() {
  auto* client = new QWidget(this);
  client->setObjectName("client_area");
  setCentralWidget(client);

  Caption_current_file = new QLabel("No Experimental file loaded.", client);
  Caption_current_file->setObjectName("Caption_current_file");

  Image1 = new PlotImage(client);
  Image1->setObjectName("Image1");
  Image1->setAccessibleName("Plot of the measured pattern and the fits");
  Image1->hide();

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

  Button1 = new QPushButton("Run calculation", column);
  Button1->setObjectName("Button1");
  Button1->hide();

  CheckGroup1 = new QGroupBox("Displayed fits", column);
  CheckGroup1->setObjectName("CheckGroup1");
  auto* grid = new QGridLayout(CheckGroup1);
  for (int n = 1; n <= fits::kFitSlots; ++n) {
    auto* box = new QCheckBox(CheckGroup1);
    box->setObjectName(QString("CheckBox%1").arg(n));
    box->setContextMenuPolicy(Qt::CustomContextMenu);
    grid->addWidget(box, (n - 1) / 2, (n - 1) % 2);  // two per row, left to right
    check_boxes_[static_cast<std::size_t>(n - 1)] = box;
  }
  CheckGroup1->hide();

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
  options->addWidget(apply_instrument);
  Quick_options->hide();

  Combine_fits_box = new QGroupBox("Combine fits", column);
  Combine_fits_box->setObjectName("Combine_fits_box");
  auto* targets = new QGridLayout(Combine_fits_box);
  const char* target_captions[] = {"Drag first fit", "Drag second fit", "Drag third fit",
                                   "Drag fourth fit"};
  for (int n = 1; n <= 4; ++n) {
    auto* target = new QCheckBox(target_captions[n - 1], Combine_fits_box);
    target->setObjectName(QString("normalization_component%1").arg(n));
    targets->addWidget(target, (n - 1) / 2, (n - 1) % 2);
    targets_[static_cast<std::size_t>(n - 1)] = target;
  }
  Combine_fits_box->hide();

  Combine_button = new QPushButton("Combine", column);
  Combine_button->setObjectName("Combine_button");
  Combine_button->hide();
}

void TFORM1::build_menus() {
  auto item = [this](QMenu* menu, const char* name, const char* caption) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    return action;
  };

  QMenu* file = menuBar()->addMenu("File");
  MenuItem2 = item(file, "MenuItem2", "Open data file");
  MenuItem2->setShortcut(QKeySequence("Ctrl+L"));
  recent_menu_ = file->addMenu("Open recent");
  recent_menu_->setObjectName("recent_menu");
  connect(recent_menu_, &QMenu::aboutToShow, this, &TFORM1::fill_recent_menu);
  reopen_session = item(file, "reopen_session", "Reopen the fits of the last session");
  QMenu* project = file->addMenu("Project");
  MenuItem19 = item(project, "MenuItem19", "Load a project file");
  MenuItem18 = item(project, "MenuItem18", "Save Current Project");
  MenuItem3 = item(file, "MenuItem3", "Quit");
  MenuItem3->setShortcut(QKeySequence("Ctrl+Q"));

  QMenu* edit = menuBar()->addMenu("Edit");
  MenuItem12 = item(edit, "MenuItem12", "Save image as .bmp file");

  QMenu* model = menuBar()->addMenu("Structure model");
  MenuItem8 = item(model, "MenuItem8", "Edit raw configuration file");
  QMenu* templates = model->addMenu("Use a template");
  MenuItem27 = item(templates, "MenuItem27", "Turbostratic Mn oxide");
  Refine = item(model, "Refine", "Refine\u2026");

  QMenu* data = menuBar()->addMenu("Experimental data");
  MenuItem10 = item(data, "MenuItem10", "Edit experimental data");
  MenuItem15 = item(data, "MenuItem15", "Save experimental data");

  QMenu* options = menuBar()->addMenu("Options");
  MenuItem6 = item(options, "MenuItem6", "Configure");
  instrument_settings = item(options, "instrument_settings", "Instrument…");

  QMenu* tools = menuBar()->addMenu("Tools");
  MenuItem16 = item(tools, "MenuItem16", "d-spacing / 2 theta converter");
  MenuItem14 = item(tools, "MenuItem14", "Interpolate a dataset");

  MenuItem28 = menuBar()->addAction("About");  // the menu title itself is the command
  MenuItem28->setObjectName("MenuItem28");

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  MenuItem4 = item(PopupMenu1, "MenuItem4", "Zoom reset");
  Normalize = item(PopupMenu1, "Normalize", "Normalize data with this raw point");

  Popup_fits = new QMenu(this);
  Popup_fits->setObjectName("Popup_fits");
  Stick = item(Popup_fits, "Stick", "Stick this fit");
  change_fit_caption = item(Popup_fits, "change_fit_caption", "Change fit caption");
  change_fit_color = item(Popup_fits, "change_fit_color", "Change fit color");
  QMenu* save_delete = Popup_fits->addMenu("Save/Delete");
  MenuItem20 = item(save_delete, "MenuItem20", "Delete this fit");
  MenuItem22 = item(save_delete, "MenuItem22", "Save this fit to a file");
  QMenu* fit_model = Popup_fits->addMenu("Structure model");
  MenuItem24 = item(fit_model, "MenuItem24", "Show the structure model file");
  MenuItem25 = item(fit_model, "MenuItem25", "Save the structure model file");
}

void TFORM1::connect_handlers() {
  on_triggered(MenuItem2, &TFORM1::MenuItem2Click);
  on_triggered(MenuItem3, &TFORM1::MenuItem3Click);
  on_triggered(MenuItem6, &TFORM1::MenuItem6Click);
  on_triggered(MenuItem10, &TFORM1::MenuItem10Click);
  on_triggered(MenuItem12, &TFORM1::MenuItem12Click);
  on_triggered(MenuItem15, &TFORM1::MenuItem15Click);
  on_triggered(MenuItem16, &TFORM1::MenuItem16Click);
  on_triggered(MenuItem27, &TFORM1::MenuItem27Click);
  on_triggered(MenuItem28, &TFORM1::MenuItem28Click);
  connect(Image1, &PlotImage::mouse_pressed, this, &TFORM1::Image2MouseDown);
  connect(Image1, &PlotImage::mouse_moved, this, &TFORM1::Image2MouseMove);
  connect(Image1, &PlotImage::clicked, this, &TFORM1::Image1Click);
  connect(antialiasing_status, &QCheckBox::toggled, this, &TFORM1::antialiasing_statusChange);
  for (int n = 1; n <= fits::kFitSlots; ++n) {
    QCheckBox* box = CheckBox(n);
    connect(box, &QWidget::customContextMenuRequested, this, [this, n, box](QPoint at) {
      popup_slot_ = n;
      Popup_fits->popup(box->mapToGlobal(at));
    });
  }
  connect_fit_handlers();
  connect_model_handlers();
  on_triggered(MenuItem14, &TFORM1::MenuItem14Click);
  connect_combine_handlers();
  connect_zoom_handlers();
  connect_normalisation_handlers();
  connect_project_handlers();
  connect_export_handlers();
  connect_instrument_handlers();
  connect_refine_handlers();
  add_shortcuts_and_tooltips();
  on_triggered(reopen_session, &TFORM1::reopen_last_session);
  setAcceptDrops(true);
}

void TFORM1::on_triggered(QAction* action, void (TFORM1::*handler)()) {
  connect(action, &QAction::triggered, this, handler);
  handled_actions_.insert(action);
}

void TFORM1::disable_commands_without_handler() {
  // A command that does nothing when chosen is worse than one shown unavailable.
  for (QAction* action : findChildren<QAction*>())
    if (!action->menu() && !action->isSeparator() && !handles(action)) action->setEnabled(false);
}

QString TFORM1::current_directory() const { return QDir::currentPath() + QDir::separator(); }

void TFORM1::FormCreate(QSize screen_size) {
  PARAMETER_CHANGING = false;
  SAVE_DIR_HAS_CHANGED = false;
  SCREEN_WIDTH = std::min(screen_size.width(), kMaxScreenWidth);
  SCREEN_HEIGHT = std::min(screen_size.height(), kMaxScreenHeight);
  NORMALIZATION_INTENSITY = 0;
  NBRE_FITS = 0;
  MARGE_X = 20;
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
  for (int n = 1; n <= fits::kFitSlots; ++n) CheckBox(n)->setText("No fit stored");

  settings::apply_defaults(*this, current_directory().toStdString());
  if (QFileInfo::exists(QDir::current().filePath(settings::kFileName))) READ_CONFIGURATION();

  apply_layout();
}

void TFORM1::apply_layout() {
  const auto l = layout::compute_main_layout(SCREEN_WIDTH, SCREEN_HEIGHT,
                                             menuBar()->sizeHint().height());
  place(Caption_current_file, l.Caption_current_file);
  place(Image1, l.Image1);
  place(start_hint_, l.Image1);
  Image1->fit_surface();  // a hidden widget gets its resize event only when shown
  // The column's controls keep their places in the client area; the column scrolls, one
  // scroll bar wider, when the client area is lower than the column.
  const int column_left = l.Image1.left + l.Image1.width + 5;
  const int client_height = l.window.height - menuBar()->sizeHint().height();
  const int content_height = l.Combine_button.top + l.Combine_button.height + 10;
  int window_width = l.window.width;
  if (content_height > client_height)
    window_width += right_column_->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  auto in_column = [column_left](layout::Box b) {
    b.left -= column_left;
    return b;
  };
  place(Button1, in_column(l.Button1));
  place(CheckGroup1, in_column(l.CheckGroup1));
  place(Quick_options, in_column(l.Quick_options));
  place(Combine_fits_box, in_column(l.Combine_fits_box));
  place(Combine_button, in_column(l.Combine_button));
  right_column_->setGeometry(column_left, 0, window_width - column_left, client_height);
  right_column_->widget()->resize(l.window.width - column_left, content_height);
  // The status line, once it has something to say, is added below the client area, which
  // keeps its size.
  const int status_height = status_bar_ ? status_bar_->sizeHint().height() : 0;
  setFixedSize(window_width, l.window.height + status_height);
  move(l.window.left, l.window.top);
}

void TFORM1::show_status(const QString& text) {
  if (!status_bar_) {
    status_bar_ = statusBar();
    status_bar_->setObjectName("status_line");
    status_bar_->setSizeGripEnabled(false);
    apply_layout();
  }
  status_bar_->showMessage(text);
}

void TFORM1::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TFORM1::FormActivate() {
  if (Form2) Form2->hide();
  if (Form3) Form3->hide();
}

void TFORM1::closeEvent(QCloseEvent* event) {
  if (FormClose())
    event->accept();
  else
    event->ignore();
}

bool TFORM1::FormClose() {
  if (!settle_model_editor("quitting")) return false;
  if (!dialogs_.confirm(this, kConfirmClose, ConfirmButtons::OkCancel)) return false;
  write_session();
  // Only once the program really ends: a loaded project's measured pattern lives there,
  // and a cancelled quit must still be able to save the project or reload the pattern.
  safefiles::empty_folder(std::filesystem::path(QDir::current().filePath(kProjectFolder).toStdString()));
  return true;
}

void TFORM1::contextMenuEvent(QContextMenuEvent* event) {
  // Only the client area counts: a right click on the menu bar is not on the window.
  const QPoint at = centralWidget()->mapFrom(this, event->pos());
  if (!centralWidget()->rect().contains(at)) return;
  if (Image1->isVisible() && Image1->y() + Image1->height() > at.y())
    PopupMenu1->popup(event->globalPos());
}

void TFORM1::MenuItem3Click() {
  if (SAVE_CONFIGURATION()) close();
}

void TFORM1::MenuItem6Click() {
  if (Form2) show_window(Form2);
}

void TFORM1::MenuItem10Click() {
  if (!HAVE_RAW_DATA) {
    dialogs_.message(this, kLoadDataFirst);
    return;
  }
  if (Form3) show_window(Form3);
}

void TFORM1::MenuItem16Click() {
  if (Form4) show_window(Form4);
}

void TFORM1::MenuItem27Click() {
  if (!Image1->isVisible()) {
    dialogs_.message(this, "Please first load an experimental data file");
    return;
  }
  if (Form5) show_window(Form5);
}

void TFORM1::MenuItem28Click() {
  if (Form6) show_window(Form6);
}
