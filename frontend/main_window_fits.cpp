// MainWindow: the fit history: running the engine and storing its result, drawing the fits,
// and the commands of the fit menu and of the fit check boxes.
#include "main_window.h"
#include "model_editor_window.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QDrag>
#include <QEvent>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QGroupBox>
#include <QLineF>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QPainter>
#include <QPen>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalBlocker>
#include <QTextCursor>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>

#include "colours.h"
#include "engine_launcher.h"
#include "number_parse.h"
#include "plot_extras.h"
#include "plot_image.h"
#include "plot_mapping.h"
#include "working_files.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kCalculationFailed = "The calculation failed: ";
constexpr const char* kNotStored = "The calculated pattern could not be stored: ";
constexpr const char* kNotDrawn = "This fit could not be drawn: ";
constexpr const char* kNotDrawnMaximum =
    "Maximum calculated intensity is lower or equal to 0, fit was not drawn.";
constexpr const char* kEmptyCaption = "Please type the fit caption on the first line.";
// The engine's calculated pattern in the working directory.
constexpr const char* kEnginePattern = working_files::kPattern;
constexpr int kCaptionLength = 15;
// Pieces of a fit are handed to the painter as they are unless an end lies this far off
// the surface; such a piece is cut to the surface first.
constexpr double kFarAway = 1 << 24;

fs::path to_path(const QString& s) { return fs::path(s.toStdString()); }
QString to_qstring(const std::string& s) { return QString::fromStdString(s); }

// A check box shows "&" as a mnemonic mark unless it is doubled.
QString box_text(const std::string& caption) {
  return to_qstring(caption).replace('&', "&&");
}

// The last line the engine wrote on its error stream.
QString last_line(const QString& text) {
  const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
  for (auto it = lines.crbegin(); it != lines.crend(); ++it)
    if (!it->trimmed().isEmpty()) return it->trimmed();
  return {};
}

// Why a run of the engine gave no fit, or nothing when it finished well.
std::optional<QString> run_failure(const EngineRun& run) {
  const QString said = last_line(run.error_text);
  switch (run.outcome) {
    case EngineRun::Outcome::Finished:
      if (run.exit_status == 0) return std::nullopt;
      return said.isEmpty() ? QString("zerulan ended with exit status %1").arg(run.exit_status)
                            : said;
    case EngineRun::Outcome::Crashed:
      return said.isEmpty() ? QString("zerulan stopped abnormally")
                            : "zerulan stopped abnormally: " + said;
    case EngineRun::Outcome::NotStarted:
      return said.isEmpty() ? QString("zerulan could not be started") : said;
    case EngineRun::Outcome::Cancelled:
      return QString();
  }
  return QString();
}

using plot_extras::to_qcolor;

// Runs `on_return` instead of inserting a line break when Return or Enter is pressed.
class ReturnKey : public QObject {
 public:
  ReturnKey(QObject* parent, std::function<void()> on_return)
      : QObject(parent), on_return_(std::move(on_return)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        on_return_();
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> on_return_;
};

// The fit's colour as a small square beside its check box; none for an empty slot.
void show_swatch(QCheckBox* box, const fits::FitSlot& slot) {
  const auto colour = colours::from_text(slot.colour);
  if (slot.is_empty() || !colour) {
    box->setIcon(QIcon());
    return;
  }
  QPixmap square(10, 10);
  square.fill(to_qcolor(*colour));
  QPainter frame(&square);
  frame.setPen(Qt::black);
  frame.drawRect(0, 0, 9, 9);
  frame.end();
  box->setIcon(QIcon(square));
  box->setIconSize(QSize(10, 10));
}

bool is_far(const fits::PixelSegment& s) {
  return !(std::abs(s.x1) < kFarAway && std::abs(s.y1) < kFarAway &&
           std::abs(s.x2) < kFarAway && std::abs(s.y2) < kFarAway);
}

}  // namespace

void MainWindow::connect_fit_handlers() {
  connect(run_button, &QPushButton::clicked, this, [this] { run_guarded([this] { run_calculation(); }); });
  connect(fit_menu, &QMenu::aboutToShow, this, &MainWindow::prepare_fit_menu);
  on_triggered(stick_action, &MainWindow::toggle_stick);
  on_triggered(change_caption_action, &MainWindow::ask_fit_caption);
  on_triggered(change_colour_action, &MainWindow::choose_fit_colour);
  on_triggered(delete_fit_action, &MainWindow::delete_fit);
  on_triggered(save_fit_action, &MainWindow::save_fit_to_file);
  for (int n = 1; n <= fits::kFitSlots; ++n) {
    connect(fit_box(n), &QCheckBox::toggled, this, &MainWindow::fit_box_toggled);
    fit_box(n)->installEventFilter(this);
  }
}

// ---- running the engine -------------------------------------------------------

void MainWindow::run_calculation() {
  if (!engine_) {
    dialogs_.message(this, QString(kCalculationFailed) + "no engine is available");
    return;
  }
  if (!settle_model_editor("running the calculation")) return;
  const QString folder = QDir::currentPath();
  // A project opened in a new folder brings its fits' models, but no zerulan.dat.
  if (!std::filesystem::exists(working_files::model_in(folder.toStdString()))) {
    dialogs_.message(this, QString("There is no structure model zerulan.dat in the working folder "
                                   "%1.\nSave the structure model file of a fit there first (the "
                                   "fit's menu: Structure model > Save the structure model file), "
                                   "or use a template or \"Edit raw configuration file\".")
                               .arg(QDir::toNativeSeparators(folder)));
    return;
  }
  try {
    // The pattern of an earlier run is moved aside while the engine runs, so only a
    // pattern this run wrote can become a fit; it comes back when the run writes none.
    fits::PreviousPattern previous(to_path(folder) / kEnginePattern);
    const EngineRun run = engine_->run(this, folder);
    const bool wrote_pattern = previous.new_pattern_exists();
    previous.settle();
    if (const auto failure = run_failure(run)) {
      if (!failure->isEmpty()) dialogs_.message(this, kCalculationFailed + *failure);
      show_model_line_of(*failure);
      return;
    }
    if (!wrote_pattern) {
      dialogs_.message(this, QString(kCalculationFailed) + "zerulan ended without writing " +
                                 kEnginePattern);
      return;
    }
    FIT_COMES_FROM_ZERULAN = true;
    if (!ADD_FIT_TO_HISTORY(QString::fromUtf8(fits::kEngineBase.data(),
                                              static_cast<qsizetype>(fits::kEngineBase.size()))))
      return;
    HAVE_FITS = true;
    fit_group->show();
  } catch (const fits::FitFileError& e) {
    dialogs_.message(this, kCalculationFailed + to_qstring(e.what()));
  }
}

void MainWindow::show_model_line_of(const QString& failure) {
  // "zerulan: zerulan.dat:42: what": the open editor shows line 42.
  static const QRegularExpression line_of_model("[Zz]erulan\\.dat:(\\d+):");
  const QRegularExpressionMatch m = line_of_model.match(failure);
  auto* editor = findChild<ModelEditorWindow*>("Edition_window", Qt::FindDirectChildrenOnly);
  if (!m.hasMatch() || !editor) return;
  editor->go_to_line(m.captured(1).toInt());
  editor->raise();
}

std::optional<fits::AngleWindow> MainWindow::measured_angles() const {
  const auto& angles = EXP_DATA[0];
  if (!HAVE_RAW_DATA || angles.empty()) return std::nullopt;
  const auto [lo, hi] = std::minmax_element(angles.begin(), angles.end());
  return fits::AngleWindow{LAMBDA, *lo, *hi};
}

bool MainWindow::ADD_FIT_TO_HISTORY(const QString& FILE_NAME) {
  try {
    fits::add_fit_to_history(FIT_MATRIX, NBRE_FITS, to_path(QDir::currentPath()),
                             fs::path(SAVE_DIRECTORY), FILE_NAME.toStdString(),
                             FIT_COMES_FROM_ZERULAN, NORMALIZATION_INTENSITY,
                             next_fit_colour(), measured_angles());
  } catch (const fits::FitFileError& e) {
    FIT_COMES_FROM_ZERULAN = false;
    dialogs_.message(this, kNotStored + to_qstring(e.what()));
    return false;
  }
  // The boxes are set from the slots in one go and the plot is redrawn once, whether or
  // not a box changed; so the engine-run flag is spent here and never skips a later
  // tick by the user.
  show_fit_boxes(1);
  FIT_COMES_FROM_ZERULAN = false;
  Label_current_pos->hide();
  if (NBRE_FITS > 1 && combine_box->isHidden()) {
    combine_box->show();
    combine_button->show();
  }
  REDRAW_PLOT(MIN_EXP_ANGLE, MAX_EXP_ANGLE);
  return true;
}

void MainWindow::show_fit_boxes(int from) {
  for (int n = from; n <= fits::kFitSlots; ++n) {
    QCheckBox* box = fit_box(n);
    const fits::BoxView view = fits::box_view(FIT_MATRIX.slot(n));
    const QSignalBlocker detached(box);
    box->setText(box_text(view.caption));
    box->setChecked(view.ticked);
    QFont font = box->font();
    font.setBold(view.bold);
    box->setFont(font);
    show_swatch(box, FIT_MATRIX.slot(n));
  }
}

// ---- drawing ------------------------------------------------------------------

void MainWindow::DRAW_CALC_FILE(int FIT_NUMBER) {
  const fits::FitSlot& slot = FIT_MATRIX.slot(FIT_NUMBER);
  if (slot.is_empty()) return;
  QImage& canvas = plot->surface();
  if (canvas.isNull() || EXP_DATA[0].empty() || UNIT_X == 0 || UNIT_Y == 0) return;

  const auto file = fits::fit_file_path(FIT_MATRIX, FIT_NUMBER, fs::path(SAVE_DIRECTORY));
  if (!file) {
    report_fit_problem(slot, kNotDrawn + QString("\"%1\" is not a file name in the save directory")
                                           .arg(to_qstring(slot.history_name)));
    return;
  }
  Dataset fit;
  try {
    fit = fit_angles(*file);
  } catch (const fits::FitFileError& e) {
    report_fit_problem(slot, kNotDrawn + to_qstring(e.what()));
    return;
  }
  double peak_ratio = 1;
  if (!through_instrument(fit, slot, &peak_ratio)) return;
  const auto& intensities = fit[1];
  if (intensities.empty() || !(*std::max_element(intensities.begin(), intensities.end()) > 0)) {
    report_fit_problem(slot, kNotDrawnMaximum);
    return;
  }
  if (intensities.size() < 3) return;

  const auto colour = colours::from_text(slot.colour);
  if (!colour) {
    report_fit_problem(slot, kNotDrawn + QString("its colour \"%1\" is not a colour number")
                                           .arg(to_qstring(slot.colour)));
    return;
  }
  std::optional<double> factor;
  if (NORMALIZATION) {
    factor = numtext::parse_real(slot.factor);
    if (!factor) {
      report_fit_problem(slot, kNotDrawn + QString("its normalisation factor \"%1\" is not a number")
                                             .arg(to_qstring(slot.factor)));
      return;
    }
    // The factor brings the calculated maximum to the reference; through the instrument,
    // the recorded maximum (lower where the profile spreads a sharp line).
    *factor *= peak_ratio;
  }

  const plot::Window w = shown_window();
  const plot::Margins m = plot_margins();
  auto segments = fits::fit_segments(fit, w, m, canvas.height(), factor, ANTIALIASING);
  // Ends far off the surface are brought to its neighbourhood, where both ways of
  // drawing work in exact integers again.
  const double slack = plot::kCurveSlack;
  std::erase_if(segments, [&](fits::PixelSegment& s) {
    return is_far(s) && !fits::clip_segment(s, -slack, -slack, canvas.width() + slack,
                                            canvas.height() + slack);
  });
  // Zoomed vertically, the fit is cut at the pattern frame's top and bottom.
  if (w.vertical_zoom)
    std::erase_if(segments, [&](fits::PixelSegment& s) {
      return !fits::clip_segment(s, -slack, MARGE_Y_TOP, canvas.width() + slack, canvas.height() - m.bottom);
    });

  if (ANTIALIASING) {
    for (const auto& s : segments) DRAWANTIALISEDLINE(canvas, s.x1, s.y1, s.x2, s.y2, *colour);
  } else {
    QPainter p(&canvas);
    QPen pen(to_qcolor(*colour));
    pen.setWidth(1);
    pen.setCosmetic(true);
    p.setPen(pen);
    for (const auto& s : segments) {
      if (s.x1 == std::trunc(s.x1) && s.y1 == std::trunc(s.y1) && s.x2 == std::trunc(s.x2) &&
          s.y2 == std::trunc(s.y2))
        p.drawLine(static_cast<int>(s.x1), static_cast<int>(s.y1), static_cast<int>(s.x2),
                   static_cast<int>(s.y2));
      else
        p.drawLine(QLineF(s.x1, s.y1, s.x2, s.y2));
    }
  }
  plot->update();
}

void MainWindow::report_fit_problem(const fits::FitSlot& slot, const QString& text) {
  // Told once per fit: the plot is redrawn often, and the same box at every redraw
  // would bury the window.
  if (!fits_reported_.insert(slot.history_name).second) return;
  dialogs_.message(this, text);
}

void MainWindow::redraw_displayed_fits() {
  DRAW_EXP_FILE(MIN_EXP_ANGLE, MAX_EXP_ANGLE);
  for (const int n : fits::displayed_slots(FIT_MATRIX)) DRAW_CALC_FILE(n);
  draw_overlays();
  plot->update();
}

// ---- the fit check boxes ------------------------------------------------------

std::optional<int> MainWindow::fit_slot_of(const QObject* box) const {
  for (std::size_t i = 0; i < fit_boxes_.size(); ++i)
    if (fit_boxes_[i] == box) return static_cast<int>(i) + 1;
  return std::nullopt;
}

void MainWindow::fit_box_toggled() {
  const auto* box = qobject_cast<const QCheckBox*>(sender());
  if (!box) return;
  const auto slot = fit_slot_of(box);
  if (!slot) return;
  fits::record_box_change(FIT_MATRIX, *slot, box->isChecked(), FIT_COMES_FROM_ZERULAN);
  redraw_displayed_fits();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseMove) {
    const Qt::MouseButtons buttons = static_cast<QMouseEvent*>(event)->buttons();
    auto* box = qobject_cast<QCheckBox*>(watched);
    if (box && (buttons & Qt::LeftButton) &&
        fit_slot_of(box)) {
      fit_box_dragged(box, buttons);
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::fit_box_dragged(QCheckBox* box, Qt::MouseButtons buttons) {
  if (!(buttons & Qt::LeftButton)) return;
  const auto slot = fit_slot_of(box);
  if (!slot) return;
  auto* data = new QMimeData;
  data->setData(kFitSlotMimeType, QByteArray::number(*slot));
  data->setText(to_qstring(FIT_MATRIX.slot(*slot).caption));
  auto* drag = new QDrag(box);
  drag->setMimeData(data);
  drag->exec(Qt::CopyAction);
  box->setDown(false);  // the release ended the drag, not the press on the box
}

// ---- the fit menu -------------------------------------------------------------

void MainWindow::prepare_fit_menu() {
  const fits::StickMode mode = fits::stick_mode(FIT_MATRIX, popup_slot_);
  stick_mode_ = mode;
  stick_action->setObjectName(to_qstring(std::string(fits::stick_mode_name(mode))));
  stick_action->setText(to_qstring(std::string(fits::stick_mode_caption(mode))));
}

void MainWindow::toggle_stick() {
  if (!stick_mode_ || *stick_mode_ == fits::StickMode::CantStick) return;
  fits::apply_stick(FIT_MATRIX, popup_slot_, *stick_mode_);
  QCheckBox* box = fit_box(popup_slot_);
  QFont font = box->font();
  font.setBold(FIT_MATRIX.slot(popup_slot_).is_stuck());
  box->setFont(font);
}

void MainWindow::ask_fit_caption() {
  delete name_edit_form_;
  auto* form = new QWidget(this, Qt::Window);
  name_edit_form_ = form;
  form->setObjectName("Name_Edit_Form");
  form->setWindowTitle("Edit the fit caption");
  form->setFixedSize(300, 40);
  form->move(plot::to_pixel(SCREEN_WIDTH * 0.5), plot::to_pixel(SCREEN_HEIGHT * 0.5));

  auto* memo = new QPlainTextEdit(form);
  memo->setObjectName("Name_Edit_Memo");
  memo->setGeometry(10, 5, 200, 30);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo->clear();
  memo->setPlainText(to_qstring(FIT_MATRIX.slot(popup_slot_).caption));
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  // One line: Return saves, and pasted text keeps its first line only.
  memo->installEventFilter(new ReturnKey(memo, [this] { CHANGE_CAPTION(); }));
  // Typing stops at 15 characters in all; a longer caption already stored is shown
  // whole and may be shortened.
  auto accepted = std::make_shared<QString>(memo->toPlainText());
  connect(memo, &QPlainTextEdit::textChanged, memo, [memo, accepted] {
    QString text = memo->toPlainText();
    if (const auto end = text.indexOf('\n'); end >= 0) {
      text.truncate(end);
      const QSignalBlocker quiet(memo);
      memo->setPlainText(text);
      memo->moveCursor(QTextCursor::End);
    }
    if (text.size() > kCaptionLength && text.size() > accepted->size()) {
      const int at = std::max(0, memo->textCursor().position() -
                                     static_cast<int>(text.size() - accepted->size()));
      const QSignalBlocker quiet(memo);
      memo->setPlainText(*accepted);
      QTextCursor cursor = memo->textCursor();
      cursor.setPosition(std::min(at, static_cast<int>(accepted->size())));
      memo->setTextCursor(cursor);
      return;
    }
    *accepted = text;
  });

  auto* save = new QPushButton("Save", form);
  save->setObjectName("Name_Edit_Button");
  save->setGeometry(230, 5, 60, 30);
  connect(save, &QPushButton::clicked, this, &MainWindow::CHANGE_CAPTION);

  form->show();
}

void MainWindow::CHANGE_CAPTION() {
  if (!name_edit_form_) return;
  const auto* memo = name_edit_form_->findChild<QPlainTextEdit*>("Name_Edit_Memo");
  if (!memo) return;
  if (!fits::change_caption(FIT_MATRIX, popup_slot_, memo->toPlainText().toStdString())) {
    dialogs_.message(this, kEmptyCaption);
    return;
  }
  fit_box(popup_slot_)->setText(box_text(fits::box_view(FIT_MATRIX.slot(popup_slot_)).caption));
  name_edit_form_->hide();
}

void MainWindow::choose_fit_colour() {
  const auto current = colours::from_text(FIT_MATRIX.slot(popup_slot_).colour);
  const auto chosen = dialogs_.colour(this, current.value_or(colours::kBlack));
  if (!chosen) return;
  fits::set_colour(FIT_MATRIX, popup_slot_, *chosen);
  show_swatch(fit_box(popup_slot_), FIT_MATRIX.slot(popup_slot_));
  redraw_displayed_fits();
}

void MainWindow::delete_fit() {
  const int slot = popup_slot_;
  switch (fits::delete_fit(FIT_MATRIX, NBRE_FITS, slot, next_fit_colour())) {
    case fits::DeleteOutcome::Protected:
      dialogs_.message(this, to_qstring(fits::protected_message(FIT_MATRIX.slot(slot))));
      return;
    case fits::DeleteOutcome::EmptySlot:
      return;
    case fits::DeleteOutcome::Deleted:
      show_fit_boxes(slot);
      redraw_displayed_fits();
      return;
  }
}

void MainWindow::save_fit_to_file() {
  // An empty slot has nothing to save: refuse before asking for a name.
  if (!fits::fit_file_path(FIT_MATRIX, popup_slot_, fs::path(SAVE_DIRECTORY))) {
    dialogs_.message(this, to_qstring(std::string(fits::kFileCopyFailed)));
    return;
  }
  const QString chosen =
      dialogs_.save_file(this, "Calculated pattern (*.tra);;All files (*)");
  if (chosen.isEmpty()) return;
  if (!fits::save_fit_copy(FIT_MATRIX, popup_slot_, fs::path(SAVE_DIRECTORY), to_path(chosen)))
    dialogs_.message(this, to_qstring(std::string(fits::kFileCopyFailed)));
}
