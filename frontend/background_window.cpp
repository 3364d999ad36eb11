// The background window "Background Substraction" (Form3): a baseline drawn over the
// measured pattern and subtracted from it.
#include "background_window.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <sstream>

#include "command_guard.h"
#include "background_points.h"
#include "dialogs.h"
#include "instrument_model.h"
#include "plot_image.h"
#include "plot_mapping.h"

namespace {

constexpr const char* kConstantPrompt =
    "First click a point on the graph.\n\rYou can then refine the baseline by moving the point.";
constexpr const char* kLinearPrompt =
    "First click two points on the graph.\n\rYou can then refine the baseline by moving the two "
    "points.";
constexpr const char* kSameColumn =
    "The two points of a linear baseline must lie in different columns of the image: there is "
    "no line through them. Please click the points again.";
constexpr const char* kSameColumnDrag =
    "The two points of a linear baseline must lie in different columns of the image; the point "
    "was put back.";

using baseline::kImageHeight;
using baseline::kImageWidth;
using plot::to_pixel;

void draw_handle(QPainter& p, int x, int y) {
  p.setPen(Qt::black);
  p.setBrush(QColor(255, 0, 0));
  p.drawEllipse(QRect(x - baseline::kHandle, y - baseline::kHandle, 2 * baseline::kHandle,
                      2 * baseline::kHandle));
  p.setBrush(Qt::NoBrush);
}

}  // namespace

BackgroundWindow::BackgroundWindow(Dialogs& dialogs, std::function<const MeasuredData&()> source,
                                   QSize screen, QWidget* parent)
    : QWidget(parent, Qt::Window), dialogs_(dialogs), source_(std::move(source)) {
  setObjectName("Form3");
  setWindowTitle("Background Substraction");
  // As large as the plot and its buttons need, but never beyond the screen: the plot
  // scrolls, at its own scale, and the buttons stay in view.
  resize(std::min(1200, screen.width() - 20), std::min(900, screen.height() - 60));
  setMinimumSize(400, 300);
  // Closing the main window ends the program whichever windows are open.
  setAttribute(Qt::WA_QuitOnClose, false);

  plot = new PlotImage(this);
  plot->setObjectName("Image1");
  plot->setAccessibleName("Measured pattern and baseline");
  plot->setFixedSize(kImageWidth, kImageHeight);
  plot->setCursor(Qt::CrossCursor);

  auto* define = new QGroupBox("Background substraction", this);
  constant_button = new QPushButton("Define a constant background", define);
  constant_button->setObjectName("Button2");
  linear_button = new QPushButton("Define a linear background", define);
  linear_button->setObjectName("Button1");
  auto* define_row = new QHBoxLayout(define);
  define_row->addWidget(constant_button);
  define_row->addWidget(linear_button);

  auto* data = new QGroupBox("Data manipulation", this);
  subtract_button = new QPushButton("Substract baseline", data);
  subtract_button->setObjectName("Button4");
  reload_button = new QPushButton("Reload raw data", data);
  reload_button->setObjectName("Button3");
  undo_button = new QPushButton("Undo subtraction", data);
  undo_button->setObjectName("undo_subtraction");
  undo_button->setEnabled(false);
  snip_button = new QPushButton("Automatic background (SNIP)\u2026", data);
  snip_button->setObjectName("snip_background");
  points_button = new QPushButton("Background from points file\u2026", data);
  points_button->setObjectName("points_background");
  typed_button = new QPushButton("Type background points\u2026", define);
  typed_button->setObjectName("typed_background");
  typed_button->setToolTip("Subtract the straight line through two points, or the polynomial "
                           "nearest to more, typed as 2\u03b8 and intensity");
  polynomial_button = new QPushButton("Polynomial through clicked points", define);
  polynomial_button->setObjectName("polynomial_background");
  polynomial_button->setCheckable(true);
  polynomial_button->setToolTip("While down, each click on the plot adds a point and a right click "
                                "takes the last one back; \"Substract baseline\" subtracts the curve");
  define_row->addWidget(polynomial_button);
  define_row->addWidget(typed_button);
  auto* data_row = new QHBoxLayout(data);
  data_row->addWidget(subtract_button);
  data_row->addWidget(snip_button);
  data_row->addWidget(points_button);
  data_row->addWidget(undo_button);
  data_row->addWidget(reload_button);

  auto* plot_area = new QScrollArea(this);
  plot_area->setObjectName("plot_area");
  plot_area->setFrameShape(QFrame::NoFrame);
  plot_area->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  plot_area->setWidget(plot);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(plot_area, 1);
  column->addWidget(define);
  column->addWidget(data);

  // At creation: no baseline, a white image.
  plot->fit_surface();
  plot->surface().fill(Qt::white);

  connect_guarded(linear_button, &QPushButton::clicked, this, dialogs_, &BackgroundWindow::define_linear_background);
  connect_guarded(constant_button, &QPushButton::clicked, this, dialogs_, &BackgroundWindow::define_constant_background);
  connect_guarded(reload_button, &QPushButton::clicked, this, dialogs_, &BackgroundWindow::reload_raw_data);
  connect_guarded(subtract_button, &QPushButton::clicked, this, dialogs_, &BackgroundWindow::subtract_baseline);
  connect_guarded(undo_button, &QPushButton::clicked, this, dialogs_, &BackgroundWindow::undo_subtraction);
  connect_guarded(snip_button, &QPushButton::clicked, this, dialogs_, &BackgroundWindow::subtract_snip);
  connect_guarded(points_button, &QPushButton::clicked, this, dialogs_, &BackgroundWindow::subtract_points_file);
  connect_guarded(typed_button, &QPushButton::clicked, this, dialogs_, &BackgroundWindow::subtract_typed_points);
  connect(polynomial_button, &QPushButton::toggled, this, &BackgroundWindow::polynomial_toggled);
  connect(plot, &PlotImage::mouse_pressed, this, &BackgroundWindow::plot_pressed);
  connect(plot, &PlotImage::mouse_moved, this, &BackgroundWindow::plot_pointer_moved);
  connect(plot, &PlotImage::mouse_released, this, &BackgroundWindow::plot_released);
}

void BackgroundWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  reset_and_draw();
  update_undo();
}

void BackgroundWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // A definition still waiting for its presses ends with the window.
  if (waiting != baseline::Waiting::Nothing || dragging()) {
    end_wait();
    render();
  }
}

void BackgroundWindow::reset_and_draw() {
  reset();
  clicked_.clear();
  if (polynomial_button) {
    const QSignalBlocker quiet(polynomial_button);
    polynomial_button->setChecked(false);
  }
  plot->fit_surface();
  QImage& image = plot->surface();
  image.fill(Qt::white);
  const MeasuredData& m = source_();
  if (m.HAVE_RAW_DATA && !m.EXP_DATA[0].empty()) {
    min_angle_ = m.MIN_EXP_ANGLE;
    const auto scale =
        baseline::edition_scale(m.MIN_EXP_ANGLE, m.MAX_EXP_ANGLE, m.MAX_EXP_INT);
    UNIT_X_EDITION = scale.unit_x;
    UNIT_Y_EDITION = scale.unit_y;
    const auto& angles = m.EXP_DATA[0];
    const auto& values = m.EXP_DATA[1];
    QPolygon line;
    line << QPoint(0, kImageHeight - to_pixel(values[0] * UNIT_Y_EDITION));
    for (std::size_t i = 0; i < angles.size(); ++i)
      line << QPoint(to_pixel((angles[i] - min_angle_) * UNIT_X_EDITION),
                     to_pixel(kImageHeight - values[i] * UNIT_Y_EDITION));
    QPainter p(&image);
    QPen pen(Qt::black);
    pen.setCosmetic(true);
    p.setPen(pen);
    p.drawPolyline(line);
  }
  SCREENSHOT = image.copy();
  plot->update();
}

void BackgroundWindow::render() {
  if (SCREENSHOT.isNull()) return;
  QImage& image = plot->surface();
  image = SCREENSHOT.copy();
  QPainter p(&image);
  const bool linear = TYPE_OF_BACKGROUND == baseline::kLinear;
  if (dragging()) {
    // The line is not shown while a handle moves.
    draw_handle(p, drag_at.X, drag_at.Y);
    if (DRAG_CIRCLE1) draw_handle(p, handle2().X, handle2().Y);
    if (DRAG_CIRCLE2) draw_handle(p, handle1().X, handle1().Y);
  } else if (TYPE_OF_BACKGROUND == baseline::kConstant) {
    draw_handle(p, X_LINE, Y_LINE);
    p.setPen(Qt::black);
    p.drawLine(0, Y_LINE, kImageWidth, Y_LINE);
  } else if (linear) {
    draw_handle(p, handle1().X, handle1().Y);
    draw_handle(p, handle2().X, handle2().Y);
    p.setPen(Qt::black);
    p.drawLine(0, to_pixel(B_PARAMETER), kImageWidth,
               to_pixel(kImageWidth * A_PARAMETER + B_PARAMETER));
  } else if (waiting == baseline::Waiting::SecondPoint) {
    draw_handle(p, handle1().X, handle1().Y);  // the first point, while the second is awaited
  }
  if (!clicked_.empty()) {
    auto pixel = [&](double angle, double value) {
      return QPointF((angle - min_angle_) * UNIT_X_EDITION, kImageHeight - value * UNIT_Y_EDITION);
    };
    std::vector<double> columns;
    for (int x = 0; x < kImageWidth; ++x) columns.push_back(min_angle_ + x / UNIT_X_EDITION);
    try {
      const std::vector<double> curve = clicked_baseline(columns);
      QPolygonF line;
      for (std::size_t i = 0; i < curve.size(); ++i) line << pixel(columns[i], curve[i]);
      p.setPen(Qt::black);
      p.drawPolyline(line);
    } catch (const background::PointsError&) {
      // Fewer than two points, or two on one column: the handles alone until there is a curve.
    }
    // The handles over the curve, so that every clicked point shows.
    for (const auto& [angle, value] : clicked_) {
      const QPointF at = pixel(angle, value);
      draw_handle(p, to_pixel(at.x()), to_pixel(at.y()));
    }
  }
  p.end();
  plot->update();
}

void BackgroundWindow::report(baseline::Outcome outcome) {
  if (outcome == baseline::Outcome::SameColumn)
    dialogs_.message(this, TYPE_OF_BACKGROUND == baseline::kLinear ? kSameColumnDrag
                                                                            : kSameColumn);
}

QPoint BackgroundWindow::inside(QPoint at) const {
  return {std::clamp(at.x(), 0, kImageWidth - 1), std::clamp(at.y(), 0, kImageHeight - 1)};
}

void BackgroundWindow::define_constant_background() {
  reset_and_draw();
  COORDINATES = {};
  if (!dialogs_.confirm(this, kConstantPrompt, ConfirmButtons::OkCancel)) return;
  start_constant();
}

void BackgroundWindow::define_linear_background() {
  reset_and_draw();
  COORDINATES = {};
  if (!dialogs_.confirm(this, kLinearPrompt, ConfirmButtons::OkCancel)) return;
  start_linear();
}

void BackgroundWindow::plot_pressed(Qt::MouseButton button, Qt::KeyboardModifiers, QPoint at) {
  if (polynomial_button->isChecked()) {
    if (UNIT_X_EDITION == 0 || UNIT_Y_EDITION == 0) return;
    if (button == Qt::LeftButton)
      clicked_.emplace_back(min_angle_ + at.x() / UNIT_X_EDITION, (kImageHeight - at.y()) / UNIT_Y_EDITION);
    else if (button == Qt::RightButton && !clicked_.empty())
      clicked_.pop_back();
    render();
    return;
  }
  if (button != Qt::LeftButton) return;
  const baseline::Outcome outcome = press(at.x(), at.y());
  if (outcome != baseline::Outcome::Nothing) render();
  report(outcome);
}

void BackgroundWindow::plot_pointer_moved(Qt::MouseButtons, Qt::KeyboardModifiers, QPoint at) {
  if (polynomial_button->isChecked()) return;
  const QPoint p = inside(at);
  if (drag_to(p.x(), p.y())) render();
}

void BackgroundWindow::plot_released(Qt::MouseButton button, QPoint at) {
  if (button != Qt::LeftButton || polynomial_button->isChecked()) return;
  const QPoint p = inside(at);
  const baseline::Outcome outcome = release(p.x(), p.y());
  if (outcome != baseline::Outcome::Nothing) render();
  report(outcome);
}

void BackgroundWindow::subtract_baseline() {
  if (polynomial_button->isChecked()) {
    try {
      subtract_values(clicked_baseline(source_().EXP_DATA[0]));
    } catch (const background::PointsError& e) {
      dialogs_.message(this, QString("The clicked points do not give a baseline: %1")
                                 .arg(QString::fromStdString(e.what())));
    }
    return;
  }
  Dataset data = source_().EXP_DATA;
  baseline::subtract(data, *this, min_angle_, {UNIT_X_EDITION, UNIT_Y_EDITION});
  replace_pattern(std::move(data));
}

void BackgroundWindow::replace_pattern(Dataset data) {
  update_undo();
  Subtraction step{source_().EXP_DATA, {}};
  emit subtracted(data);
  step.after = source_().EXP_DATA;
  if (step.after != step.before) undo_.push_back(std::move(step));
  reset_and_draw();
  update_undo();
}

void BackgroundWindow::undo_subtraction() {
  update_undo();
  if (undo_.empty()) return;
  const Dataset before = std::move(undo_.back().before);
  undo_.pop_back();
  emit subtracted(before);
  reset_and_draw();
  update_undo();
}

void BackgroundWindow::subtract_values(const std::vector<double>& background) {
  Dataset data = source_().EXP_DATA;
  for (std::size_t i = 0; i < data[1].size() && i < background.size(); ++i) data[1][i] -= background[i];
  replace_pattern(std::move(data));
}

void BackgroundWindow::subtract_snip() {
  const MeasuredData& m = source_();
  if (!m.HAVE_RAW_DATA || m.EXP_DATA[0].size() < 3) return;
  const auto window = dialogs_.number(this, "Window of the SNIP background (degrees 2\u03b8): peaks "
                                            "narrower than this are cut away, broader features stay.",
                                      2.0, 0.01, 90.0);
  if (!window) return;
  try {
    subtract_values(instrument::snip_background(m.EXP_DATA[0], m.EXP_DATA[1], *window));
  } catch (const failure::Error& e) {
    dialogs_.message(this, QString("The SNIP background could not be computed: %1").arg(QString::fromStdString(e.what())));
  }
}

void BackgroundWindow::subtract_points_file() {
  const MeasuredData& m = source_();
  if (!m.HAVE_RAW_DATA || m.EXP_DATA[0].empty()) return;
  const QString file = dialogs_.open_file(this, "Background points (2\u03b8, intensity) (*.xy *.txt *.dat);;All files (*)");
  if (file.isEmpty()) return;
  try {
    subtract_values(background::monotone_cubic(background::read_points(file.toStdString()), m.EXP_DATA[0]));
  } catch (const background::PointsError& e) {
    dialogs_.message(this, QString("The background points could not be used: %1").arg(QString::fromStdString(e.what())));
  }
}

std::vector<double> BackgroundWindow::clicked_baseline(const std::vector<double>& at) const {
  if (clicked_.size() < 2) throw background::PointsError("click at least two points of the background");
  auto sorted = clicked_;
  std::sort(sorted.begin(), sorted.end());
  background::Points points;
  for (const auto& [x, y] : sorted) {
    points.x.push_back(x);
    points.y.push_back(y);
  }
  return background::polynomial(points, at);
}

void BackgroundWindow::polynomial_toggled(bool on) {
  reset_and_draw();  // ends a constant or linear definition, and unticks the button
  if (!on) return;
  const QSignalBlocker quiet(polynomial_button);
  polynomial_button->setChecked(true);
}

void BackgroundWindow::subtract_typed_points() {
  const MeasuredData& m = source_();
  if (!m.HAVE_RAW_DATA || m.EXP_DATA[0].empty()) return;
  const auto typed = dialogs_.text(this, "Background points as 2\u03b8 and intensity, separated by \";\" "
                                         "(for example 10 200; 60 150): a straight line through two, "
                                         "the polynomial nearest to more.", QString());
  if (!typed || typed->trimmed().isEmpty()) return;
  // One point a line, as in a points file; here ";" separates them.
  std::istringstream in(QString(*typed).replace(';', '\n').toStdString());
  try {
    const background::Points points = background::read_points(in, "the typed points");
    subtract_values(background::polynomial(points, m.EXP_DATA[0]));
  } catch (const background::PointsError& e) {
    dialogs_.message(this, QString("The background points could not be used: %1").arg(QString::fromStdString(e.what())));
  }
}

void BackgroundWindow::update_undo() {
  if (!undo_.empty() && undo_.back().after != source_().EXP_DATA) undo_.clear();
  undo_button->setEnabled(!undo_.empty());
}

void BackgroundWindow::reload_raw_data() {
  emit reload_requested();
  reset_and_draw();
  update_undo();
}
