// The refinement window and its progress window: marks listed, the search run in a
// worker thread, its result stored as a fit, the refined values accepted into the model.
#include "refine_window.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>

#include "command_guard.h"
#include "bragg.h"
#include "calculated_pattern.h"
#include "dialogs.h"
#include "engine_call.h"
#include "engine_main.h"
#include "file_write.h"
#include "refine_lock.h"
#include "window_services.h"
#include "number_text.h"
#include "refinement.h"
#include "run_progress_dialog.h"
#include "working_files.h"

namespace {

constexpr const char* kModelFile = working_files::kModel;
// Files of a window refinement in the working folder; the fit history copies the first
// three under numbered names.
constexpr const char* kBase = "refine";
constexpr qint64 kRedrawInterval = 1000;  // ms between redraws of the best pattern
constexpr const char* kNoMarks =
    "zerulan.dat holds no marked values. Mark a value with \"@N NAME MIN MAX\" after the "
    "last number of its line, or choose \"Refine this value\u2026\" on it in the model editor.";

QString q(const std::string& s) { return QString::fromStdString(s); }
QString num(double v) { return q(numtext::format_shortest(v)); }

// The whole file, or nothing when it cannot be read.
std::optional<std::string> read_text(const QString& path) {
  return files::read_whole_file(path.toStdString());
}

// The components' models as one set: a name marked in several files is one parameter.
refine::MarkSet parse_models(const std::vector<std::string>& texts, const std::vector<std::string>& labels) {
  std::vector<refine::MarkedFile> files;
  for (std::size_t i = 0; i < texts.size(); ++i) files.push_back(refine::MarkedFile::parse(texts[i], labels[i]));
  return refine::MarkSet(std::move(files));
}

QTableWidgetItem* fixed_item(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

}  // namespace

// ---- the progress window -----------------------------------------------------------

RefineProgressDialog::RefineProgressDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("Refine_progress");
  setWindowTitle("Refinement");
  setModal(true);
  auto* what = new QLabel("Refining the marked values of zerulan.dat against the loaded pattern.", this);
  rwp_ = new QLabel("Rwp: -", this);
  rwp_->setObjectName("Refine_progress_rwp");
  evaluations_ = new QLabel("Evaluations: 0", this);
  evaluations_->setObjectName("Refine_progress_evaluations");
  elapsed_ = new QLabel(elapsed_text(0), this);
  elapsed_->setObjectName("Refine_progress_elapsed");
  cancel_ = new QPushButton("Cancel", this);
  cancel_->setObjectName("Refine_progress_cancel");
  cancel_->setAutoDefault(false);
  connect(cancel_, &QPushButton::clicked, this, &RefineProgressDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cancel_);
  auto* column = new QVBoxLayout(this);
  column->addWidget(what);
  column->addWidget(rwp_);
  column->addWidget(evaluations_);
  column->addWidget(elapsed_);
  column->addLayout(buttons);
}

void RefineProgressDialog::show_state(int evaluations, double rwp, qint64 elapsed_ms) {
  rwp_->setText(std::isfinite(rwp) ? "Rwp: " + q(numtext::format_fixed(rwp, 5)) : QString("Rwp: -"));
  evaluations_->setText(QString("Evaluations: %1").arg(evaluations));
  elapsed_->setText(elapsed_text(elapsed_ms));
}

void RefineProgressDialog::reject() {
  // The search stops after the evaluation under way; the window closes when it has, so
  // the best point found is never lost to a closed window.
  cancelled_ = true;
  cancel_->setEnabled(false);
  cancel_->setText("Stopping\u2026");
}

// ---- the worker -----------------------------------------------------------------------

struct RefineWindow::Job {
  // Inputs, fixed before the worker starts.
  Dataset measured;
  std::vector<std::string> texts, labels;  // one model per component
  std::vector<char> fixed;
  refine::Options options;

  std::atomic<bool> stop{false};
  std::mutex mutex;  // guards everything below
  int evaluations = 0;
  double rwp = std::numeric_limits<double>::quiet_NaN();
  Dataset curve;  // best calculated pattern on the fitted measured points
  bool curve_changed = false;
  bool done = false;

  // Results, read once done is set.
  std::string error;
  std::vector<double> best;
  double start_rwp = std::numeric_limits<double>::quiet_NaN(), best_rwp = 0;
  int total_evaluations = 0;
  bool stopped = false;
  // The statistics of the best point, one entry per parameter.
  std::vector<std::string> names;
  std::vector<double> sigma, sigma_corrected, correlation;
  std::vector<char> at_bound;
  std::vector<std::string> undetermined;
  std::string uncertainties_missing, stop_reason;
  std::string res_text, xy_text, tra_text;
  std::vector<std::string> model_texts;  // the refined model of each component

  void run();
};

// The refined fit as the history stores a calculated pattern: the engine's layout (s and
// intensity), the intensity scaled and with the fitted background, over the measured
// pattern's range, so that it lies on the measured pattern as it was fitted.
static std::string fitted_pattern_text(const zerulan::CalculatedPattern& p, const refine::Problem& problem,
                                       const refine::Evaluation& e) {
  const auto& x = problem.measured()[0];
  const auto& use = problem.used_points();
  std::vector<double> xs;
  for (std::size_t i = 0; i < use.size(); ++i)
    if (use[i]) xs.push_back(x[i]);
  const linfit::BackgroundAxis axis = linfit::background_axis(xs);
  const double lo = xs.front(), hi = xs.back();
  const double lambda = problem.options().wavelength;
  std::vector<double> s, values;
  for (std::size_t i = 0; i < p.s.size(); ++i) {
    const auto two_theta = p.s[i] >= 0 ? bragg::two_theta_of_s(p.s[i], lambda) : std::nullopt;
    if (!two_theta) continue;
    const double angle = *two_theta;
    if (angle < lo || angle > hi) continue;
    double v = e.fit.scales[0] * p.intensity[i];
    const double t = axis.t(angle);
    double power = 1;
    for (const double b : e.fit.background) {
      v += b * power;
      power *= t;
    }
    s.push_back(p.s[i]);
    values.push_back(v);
  }
  return calcpattern::text(s, values);
}

// The same for several components, whose sum the engine alone cannot give: the fitted
// curve itself on the measured points, in the engine's layout.
static std::string fitted_curve_text(const refine::Problem& problem, const refine::Evaluation& e) {
  const auto& x = problem.measured()[0];
  const auto& use = problem.used_points();
  std::vector<double> s, values;
  for (std::size_t i = 0; i < use.size() && i < e.fit.calculated.size(); ++i) {
    if (!use[i]) continue;
    s.push_back(bragg::s_of_two_theta(x[i], problem.options().wavelength));
    values.push_back(e.fit.calculated[i]);
  }
  return calcpattern::text(s, values);
}

void RefineWindow::Job::run() {
  try {
    refine::MarkSet set = parse_models(texts, labels);
    for (std::size_t i = 0; i < set.parameters().size() && i < fixed.size(); ++i)
      set.parameters()[i].fixed = fixed[i] != 0;
    refine::Problem problem(measured, std::move(set), options);
    const auto& x = problem.measured()[0];
    const auto& use = problem.used_points();
    auto improved = [&](const refine::Evaluation& e) {
      if (!e.ok) return;
      Dataset d;
      for (std::size_t i = 0; i < use.size(); ++i)
        if (use[i]) {
          d[0].push_back(x[i]);
          d[1].push_back(e.fit.calculated[i]);
        }
      const std::lock_guard lock(mutex);
      curve = std::move(d);
      curve_changed = true;
    };
    auto progress = [&](int n, double r, const std::vector<double>&) {
      const std::lock_guard lock(mutex);
      evaluations = n;
      rwp = r;
    };
    const refine::Outcome o = refine::run_refinement(problem, progress, &stop, improved);
    if (!o.best_eval.ok)
      throw refine::RefineError("the engine refused every model tried: " + o.best_eval.problem);
    std::vector<std::string> models = problem.marks().render(o.best);
    std::string tra;
    if (models.size() == 1) {
      zerulan::EngineCall call;
      tra = fitted_pattern_text(call.compute(models[0]), problem, o.best_eval);
    } else {
      tra = fitted_curve_text(problem, o.best_eval);
    }
    std::string res = refine::refine_res_text(problem, o);
    std::string xy = refine::refine_xy_text(problem, o.best_eval);
    const std::lock_guard lock(mutex);
    best = o.best;
    start_rwp = o.start_eval.ok ? o.start_eval.fit.rwp : start_rwp;
    best_rwp = o.best_eval.fit.rwp;
    total_evaluations = o.evaluations;
    stopped = o.stopped;
    for (const auto& par : problem.marks().parameters()) names.push_back(par.name);
    sigma = o.sigma;
    sigma_corrected = o.sigma_corrected;
    correlation = o.correlation;
    at_bound = o.at_bound;
    undetermined = o.undetermined;
    uncertainties_missing = o.uncertainties_missing;
    stop_reason = refine::stop_text(o.stop_reason);
    model_texts = std::move(models);
    tra_text = std::move(tra);
    res_text = std::move(res);
    xy_text = std::move(xy);
  } catch (const zerulan::ModelError& e) {
    const std::lock_guard lock(mutex);
    error = failure::located(e, labels.size() == 1 ? labels[0] : std::string());
  } catch (const std::exception& e) {
    const std::lock_guard lock(mutex);
    error = e.what();
  }
  const std::lock_guard lock(mutex);
  done = true;
}

// ---- the window -------------------------------------------------------------------------

RefineWindow::RefineWindow(RefinementHost& host, Dialogs& dialogs, QWidget* parent)
    : QDialog(parent), host_(host), dialogs_(dialogs) {
  setObjectName("Refine_window");
  setWindowTitle("Refine marked values of zerulan.dat");
  setAttribute(Qt::WA_QuitOnClose, false);

  Marks_table = new QTableWidget(0, 8, this);
  Marks_table->setObjectName("Marks_table");
  // Two uncertainties: from the Jacobian, and enlarged for the serial correlation of the
  // residuals, which profile fits always have.
  Marks_table->setHorizontalHeaderLabels(
      {"Name", "Value", "Min", "Max", "Fixed", "Refined", "\u03c3", "\u03c3 (serial)"});
  Marks_table->verticalHeader()->hide();
  Marks_table->setMinimumSize(560, 200);

  auto spin = [this](const char* name, double lo, double hi, double value) {
    auto* s = new QDoubleSpinBox(this);
    s->setObjectName(name);
    s->setDecimals(3);
    s->setRange(lo, hi);
    s->setValue(value);
    return s;
  };
  Range_from = spin("Range_from", 0, 180, host.measured().MIN_EXP_ANGLE);
  Range_to = spin("Range_to", 0, 180, host.measured().MAX_EXP_ANGLE);
  Background_order = new QSpinBox(this);
  Background_order->setObjectName("Background_order");
  Background_order->setRange(-1, 6);
  Background_order->setValue(1);
  Background_order->setSpecialValueText("none");
  Max_evaluations = new QSpinBox(this);
  Max_evaluations->setObjectName("Max_evaluations");
  Max_evaluations->setRange(1, 1000000);
  Max_evaluations->setValue(2000);

  Run_button = new QPushButton("Run", this);
  Run_button->setObjectName("Run_button");
  Accept_button = new QPushButton("Accept", this);
  Accept_button->setObjectName("Accept_button");
  Accept_button->setEnabled(false);
  auto* close = new QPushButton("Close", this);
  close->setObjectName("Close_button");
  for (QPushButton* b : {Run_button, Accept_button, close}) b->setAutoDefault(false);
  Accept_button->setToolTip("Write the refined values into the components' structure models");
  Result_label = new QLabel(this);
  Result_label->setObjectName("Result_label");

  auto* form = new QFormLayout;
  auto* range = new QHBoxLayout;
  range->addWidget(Range_from);
  range->addWidget(new QLabel("to", this));
  range->addWidget(Range_to);
  form->addRow("Fitted 2\u03b8 range", range);
  form->addRow("Background polynomial order", Background_order);
  form->addRow("Maximum evaluations", Max_evaluations);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Run_button);
  buttons->addWidget(Accept_button);
  buttons->addStretch();
  buttons->addWidget(close);
  // The components whose sum is fitted: each a structure model with its own scale; marks
  // with one name are one parameter across them.
  Components_list = new QListWidget(this);
  Components_list->setObjectName("Components_list");
  Components_list->setMaximumHeight(80);
  Components_list->setToolTip("The structure models whose sum is fitted, each with its own scale; "
                              "a name marked in several of them is one parameter");
  Add_component = new QPushButton("Add component...", this);
  Add_component->setObjectName("Add_component");
  Remove_component = new QPushButton("Remove component", this);
  Remove_component->setObjectName("Remove_component");
  auto* component_buttons = new QVBoxLayout;
  component_buttons->addWidget(Add_component);
  component_buttons->addWidget(Remove_component);
  component_buttons->addStretch();
  auto* components = new QHBoxLayout;
  components->addWidget(Components_list, 1);
  components->addLayout(component_buttons);

  auto* column = new QVBoxLayout(this);
  column->addWidget(new QLabel("Components", this));
  column->addLayout(components);
  column->addWidget(Marks_table);
  column->addLayout(form);
  column->addWidget(Result_label);
  column->addLayout(buttons);

  connect_guarded(Run_button, &QPushButton::clicked, this, dialogs_, &RefineWindow::run_refinement);
  connect_guarded(Accept_button, &QPushButton::clicked, this, dialogs_, &RefineWindow::accept_result);
  connect_guarded(Add_component, &QPushButton::clicked, this, dialogs_, &RefineWindow::add_component);
  connect_guarded(Remove_component, &QPushButton::clicked, this, dialogs_, &RefineWindow::remove_component);
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  connect(&poll_timer_, &QTimer::timeout, this, &RefineWindow::poll);
}

RefineWindow::~RefineWindow() {
  if (job_) job_->stop = true;
  if (worker_.joinable()) worker_.join();
}

QCheckBox* RefineWindow::fixed_box(int row) const {
  QWidget* cell = Marks_table->cellWidget(row, 4);
  return cell ? cell->findChild<QCheckBox*>() : nullptr;
}

QString RefineWindow::model_path(const QString& folder) const {
  return folder.isEmpty() ? QDir::current().filePath(kModelFile) : QDir(folder).filePath(kModelFile);
}

QString RefineWindow::model_label(const QString& folder) const {
  return folder.isEmpty() ? QString(kModelFile) : QDir::current().relativeFilePath(model_path(folder));
}

bool RefineWindow::load() {
  std::vector<std::string> texts, labels;
  for (const QString& folder : components_) {
    const QString path = model_path(folder);
    const auto text = read_text(path);
    if (!text) {
      dialogs_.message(this, QString("The structure model file \"%1\" could not be read.").arg(path));
      return false;
    }
    texts.push_back(*text);
    labels.push_back(model_label(folder).toStdString());
  }
  std::vector<refine::Parameter> params;
  try {
    params = parse_models(texts, labels).parameters();
  } catch (const refine::RefineError& e) {
    dialogs_.message(this, q(e.what()));
    return false;
  }
  if (params.empty()) {
    dialogs_.message(this, kNoMarks);
    return false;
  }
  file_texts_ = std::move(texts);
  file_labels_ = std::move(labels);
  show_components();
  refined_.clear();
  Accept_button->setEnabled(false);
  Result_label->clear();
  Marks_table->setRowCount(static_cast<int>(params.size()));
  for (int r = 0; r < static_cast<int>(params.size()); ++r) {
    const refine::Parameter& p = params[static_cast<std::size_t>(r)];
    Marks_table->setItem(r, 0, fixed_item(q(p.name)));
    Marks_table->setItem(r, 1, fixed_item(num(p.start)));
    Marks_table->setItem(r, 2, fixed_item(num(p.min)));
    Marks_table->setItem(r, 3, fixed_item(num(p.max)));
    auto* cell = new QWidget(Marks_table);
    auto* box = new QCheckBox(cell);
    box->setObjectName(QString("Fixed_%1").arg(q(p.name)));
    box->setToolTip("Hold this value fixed");
    auto* centre = new QHBoxLayout(cell);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->setAlignment(Qt::AlignCenter);
    centre->addWidget(box);
    Marks_table->setCellWidget(r, 4, cell);
    Marks_table->setItem(r, 5, fixed_item(QString()));
    Marks_table->setItem(r, 6, fixed_item(QString()));
    Marks_table->setItem(r, 7, fixed_item(QString()));
  }
  Marks_table->resizeColumnsToContents();
  return true;
}

void RefineWindow::run_refinement() {
  if (job_) return;
  if (!host_.measured().HAVE_RAW_DATA || host_.measured().EXP_DATA[0].empty()) {
    dialogs_.message(this, "Please load experimental data first.");
    return;
  }
  if (!(Range_from->value() < Range_to->value())) {
    dialogs_.message(this, "The fitted range must start below its end.");
    return;
  }
  auto job = std::make_shared<Job>();
  bool any_free = false;
  for (int r = 0; r < Marks_table->rowCount(); ++r) {
    const bool fixed = fixed_box(r) && fixed_box(r)->isChecked();
    job->fixed.push_back(fixed ? 1 : 0);
    any_free = any_free || !fixed;
  }
  if (!any_free) {
    dialogs_.message(this, "Every value is held fixed: leave at least one free to refine.");
    return;
  }
  // Held from the search until the results are written, so a refinement started meanwhile
  // from a terminal in this folder cannot mix its files with ours.
  refine::FolderLock folder_lock;
  try {
    folder_lock = refine::lock_folder(QDir::currentPath().toStdString());
  } catch (const refine::RefineError& e) {
    dialogs_.message(this, "The refinement cannot start: " + q(e.what()));
    return;
  }
  job->measured = host_.measured().EXP_DATA;
  job->texts = file_texts_;
  job->labels = file_labels_;
  job->options.has_range = true;
  job->options.from = Range_from->value();
  job->options.to = Range_to->value();
  job->options.background = Background_order->value();
  job->options.wavelength = host_.wavelength();
  job->options.max_evaluations = Max_evaluations->value();

  job_ = job;
  clock_.start();
  last_drawn_ms_ = -kRedrawInterval;
  progress_ = new RefineProgressDialog(this);
  worker_ = std::thread([job] { job->run(); });
  poll_timer_.start(100);
  progress_->exec();
  poll_timer_.stop();
  worker_.join();
  delete progress_;
  progress_ = nullptr;
  take_result();
  job_.reset();
}

void RefineWindow::poll() {
  if (!job_) return;
  int evaluations;
  double rwp;
  bool done, draw = false;
  Dataset curve;
  const qint64 now = clock_.elapsed();
  {
    const std::lock_guard lock(job_->mutex);
    evaluations = job_->evaluations;
    rwp = job_->rwp;
    done = job_->done;
    if (job_->curve_changed && now - last_drawn_ms_ >= kRedrawInterval) {
      curve = job_->curve;
      job_->curve_changed = false;
      draw = true;
    }
  }
  if (progress_) {
    progress_->show_state(evaluations, rwp, now);
    if (progress_->cancelled()) job_->stop = true;
  }
  if (draw) {
    host_.draw_refinement_preview(curve);
    last_drawn_ms_ = now;
  }
  if (done && progress_) progress_->finish();
}

void RefineWindow::take_result() {
  Job& j = *job_;
  if (!j.error.empty()) {
    host_.draw_refinement_preview(Dataset{});
    dialogs_.message(this, "The refinement failed: " + q(j.error));
    return;
  }
  try {
    const QDir here = QDir::current();
    auto put = [&](const char* ext, const std::string& text) {
      files::write_replacing(here.filePath(QString(kBase) + ext).toStdString(), text);
    };
    put(".dat", j.model_texts.front());
    put(".res", j.res_text);
    put(".xy", j.xy_text);
    put(".tra", j.tra_text);
  } catch (const files::WriteError& e) {
    host_.draw_refinement_preview(Dataset{});
    dialogs_.message(this, "The refinement's result could not be written: " + q(e.what()));
    return;
  }
  refined_ = j.best;
  const auto sigma_text = [&](const std::vector<double>& s, std::size_t i) {
    if (i < j.undetermined.size() && !j.undetermined[i].empty()) return QString("undetermined");
    if (i >= s.size() || !std::isfinite(s[i])) return QString("-");
    return s[i] == 0 ? QString("fixed") : num(s[i]);
  };
  for (int r = 0; r < Marks_table->rowCount() && r < static_cast<int>(refined_.size()); ++r) {
    const auto i = static_cast<std::size_t>(r);
    const bool bound = i < j.at_bound.size() && j.at_bound[i];
    Marks_table->item(r, 5)->setText(num(refined_[i]) + (bound ? "  (at a bound)" : ""));
    Marks_table->item(r, 6)->setText(sigma_text(j.sigma, i));
    Marks_table->item(r, 7)->setText(sigma_text(j.sigma_corrected, i));
  }
  Marks_table->resizeColumnsToContents();
  QString text = QString("Rwp %1 at the start, %2 refined, after %3 evaluations")
                     .arg(std::isfinite(j.start_rwp) ? q(numtext::format_fixed(j.start_rwp, 5)) : "-")
                     .arg(q(numtext::format_fixed(j.best_rwp, 5)))
                     .arg(j.total_evaluations);
  if (j.stopped) text += " (stopped; the best point found is kept)";
  text += ".\nSearch: " + q(j.stop_reason) + ".";
  if (!j.uncertainties_missing.empty()) text += "\nUncertainties: " + q(j.uncertainties_missing) + ".";
  // Pairs the data hardly tell apart: a referee asks about these first.
  const std::size_t n = j.names.size();
  QStringList pairs;
  if (j.correlation.size() == n * n)
    for (std::size_t a = 0; a < n; ++a)
      for (std::size_t b = a + 1; b < n; ++b)
        if (const double c = j.correlation[a * n + b]; std::isfinite(c) && std::abs(c) > 0.9)
          pairs << QString("%1 and %2 (%3)").arg(q(j.names[a]), q(j.names[b]), q(numtext::format_fixed(c, 3)));
  if (!pairs.isEmpty()) text += "\nCorrelated above 0.9: " + pairs.join(", ") + ".";
  Result_label->setText(text);
  Accept_button->setEnabled(true);
  if (!host_.add_refinement_fit(kBase)) host_.draw_refinement_preview(Dataset{});
}

void RefineWindow::accept_result() {
  if (refined_.empty()) return;
  const bool one = file_texts_.size() == 1;
  const QString files = one ? q(file_labels_[0]) : QString("the components' zerulan.dat files");
  if (!dialogs_.confirm(this, QString("Write the refined values into %1?").arg(files), ConfirmButtons::OkCancel))
    return;
  for (std::size_t i = 0; i < file_texts_.size(); ++i) {
    const auto now = read_text(model_path(components_[static_cast<qsizetype>(i)]));
    if (!now || *now != file_texts_[i]) {
      dialogs_.message(this, QString("%1 has changed since its marks were read; nothing was "
                                     "written. Run the refinement again on the file as it is now.")
                                 .arg(q(file_labels_[i])));
      return;
    }
  }
  // Every text first, so that a value a file cannot take leaves all of them as they were.
  std::vector<std::string> texts;
  try {
    texts = parse_models(file_texts_, file_labels_).render(refined_);
  } catch (const failure::Error& e) {
    dialogs_.message(this, QString("The refined values could not be written into %1: ").arg(files) + q(e.what()));
    return;
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    try {
      files::write_replacing(model_path(components_[static_cast<qsizetype>(i)]).toStdString(), texts[i]);
    } catch (const failure::Error& e) {
      QString written;
      for (std::size_t k = 0; k < i; ++k) written += (k ? ", " : "") + q(file_labels_[k]);
      dialogs_.message(this, QString("The refined values could not be written into %1: %2%3")
                                 .arg(q(file_labels_[i]), q(e.what()),
                                      written.isEmpty() ? QString() : "; already written: " + written));
      load();
      return;
    }
  }
  load();
}

void RefineWindow::show_components() {
  Components_list->clear();
  for (const QString& folder : components_)
    Components_list->addItem(folder.isEmpty() ? QString("%1 (this folder)").arg(kModelFile) : model_label(folder));
  Remove_component->setEnabled(!components_.isEmpty());
}

void RefineWindow::add_component() {
  if (job_) return;
  const QString folder = dialogs_.directory(this, QDir::currentPath());
  if (folder.isEmpty()) return;
  const QString absolute = QDir(folder).absolutePath();
  for (const QString& c : components_)
    if (QDir(c.isEmpty() ? QDir::currentPath() : c).absolutePath() == absolute) {
      dialogs_.message(this, QString("\"%1\" is already a component.").arg(model_label(c)));
      return;
    }
  if (!QFileInfo(model_path(absolute)).isFile()) {
    dialogs_.message(this, QString("The folder \"%1\" holds no %2.").arg(folder, kModelFile));
    return;
  }
  components_ << absolute;
  if (!load()) {
    components_.removeLast();
    if (!components_.isEmpty()) load();
    show_components();
  }
}

void RefineWindow::remove_component() {
  if (job_) return;
  const int row = Components_list->currentRow();
  if (row < 0 || row >= components_.size()) return;
  components_.removeAt(row);
  file_texts_.clear();
  file_labels_.clear();
  refined_.clear();
  Marks_table->setRowCount(0);
  Accept_button->setEnabled(false);
  Result_label->clear();
  if (!components_.isEmpty()) load();
  show_components();
}
