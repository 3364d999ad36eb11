// MainWindow: zoom and panning of the plot: the rubber band of a left drag, "Zoom reset" and
// the arrow keys.
#include "main_window.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QWindow>

#include <algorithm>

#include "plot_image.h"
#include "plot_zoom.h"

namespace {

// Shows the window every key pressed in it before the control with the focus gets it:
// key events reach the window's own QWindow first and exactly once.
class KeyPreview : public QObject {
 public:
  explicit KeyPreview(MainWindow* form) : QObject(form), form_(form) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && watched == form_->windowHandle())
      form_->key_pressed(static_cast<QKeyEvent*>(event)->key());
    return false;  // the focused control still gets the key
  }

 private:
  MainWindow* form_;
};

}  // namespace

void MainWindow::connect_zoom_handlers() {
  connect(plot, &PlotImage::mouse_released, this, &MainWindow::plot_released);
  on_triggered(zoom_reset_action, &MainWindow::reset_zoom);
  QCoreApplication::instance()->installEventFilter(new KeyPreview(this));
  zoom_back_action = plot_menu->addAction("Zoom back");
  zoom_back_action->setObjectName("zoom_back");
  zoom_back_action->setShortcut(QKeySequence(Qt::Key_Backspace));
  addAction(zoom_back_action);
  on_triggered(zoom_back_action, &MainWindow::step_zoom_back);
  connect(plot, &PlotImage::wheel_turned, this, &MainWindow::wheel_zoom);
}

void MainWindow::zoom_to(const plot::AngleRange& range) {
  zoom_history_.push_back({{MIN_EXP_ANGLE, MAX_EXP_ANGLE}, VERTICAL_ZOOM});
  ZOOMING = true;
  rubber_band_.reset();  // the redraw paints over it
  REDRAW_PLOT(range.start, range.end);
}

void MainWindow::wheel_zoom(int steps, QPoint at) {
  if (plot->isHidden() || EXP_DATA[0].empty() || UNIT_X == 0) return;
  const double angle = MIN_EXP_ANGLE + (at.x() - MARGE_X) / UNIT_X;
  const auto range = plot::wheel_range(EXP_DATA, MIN_EXP_ANGLE, MAX_EXP_ANGLE, angle, steps);
  if (range) zoom_to(*range);
}

void MainWindow::step_zoom_back() {
  if (plot->isHidden() || EXP_DATA[0].empty()) return;
  if (zoom_history_.empty()) {
    reset_zoom();
    return;
  }
  const ZoomStep previous = zoom_history_.back();
  zoom_history_.pop_back();
  ZOOMING = true;
  VERTICAL_ZOOM = previous.vertical;
  rubber_band_.reset();
  REDRAW_PLOT(previous.angles.start, previous.angles.end);
}

void MainWindow::toggle_focus_rect(const PixelRect& r) {
  QImage& canvas = plot->surface();
  const int w = canvas.width();
  const int h = canvas.height();
  // A dotted outline: every other pixel, each inverted exactly once.
  auto invert = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= w || y >= h || (x + y) % 2 != 0) return;
    canvas.setPixel(x, y, canvas.pixel(x, y) ^ 0x00FFFFFF);
  };
  for (int x = r.LEFT; x <= r.RIGHT; ++x) {
    invert(x, r.TOP);
    if (r.BOTTOM != r.TOP) invert(x, r.BOTTOM);
  }
  for (int y = r.TOP + 1; y < r.BOTTOM; ++y) {
    invert(r.LEFT, y);
    if (r.RIGHT != r.LEFT) invert(r.RIGHT, y);
  }
  plot->update();
}

void MainWindow::start_rubber_band(Qt::MouseButton button, QPoint at) {
  if (button != Qt::LeftButton || at.x() <= 1 || at.y() <= 1) return;
  ZOOMING = true;
  if (rubber_band_) toggle_focus_rect(*rubber_band_);
  toggle_focus_rect(SELECT_RECT);
  rubber_band_ = SELECT_RECT;
}

void MainWindow::track_rubber_band(Qt::MouseButtons buttons, QPoint at) {
  if (!(buttons & Qt::LeftButton) || !ZOOMING) return;
  if (rubber_band_) toggle_focus_rect(*rubber_band_);
  SELECT_RECT = {std::min(CLICKE.X, at.x()), std::min(CLICKE.Y, at.y()),
                 std::max(CLICKE.X, at.x()), std::max(CLICKE.Y, at.y())};
  toggle_focus_rect(SELECT_RECT);
  rubber_band_ = SELECT_RECT;
}

void MainWindow::plot_released(Qt::MouseButton, QPoint at) {
  if (legend_grab_) {
    const QImage& canvas = plot->surface();
    legend_place_ = plot_extras::legend_place(legend_frame(canvas.width(), canvas.height()),
                                              legend_rect_.size(), QPointF(at) - *legend_grab_);
    legend_grab_.reset();
    REDRAW_PLOT(MIN_EXP_ANGLE, MAX_EXP_ANGLE);
    return;
  }
  if (rubber_band_) {
    toggle_focus_rect(*rubber_band_);
    rubber_band_.reset();
  }
  if (!ZOOMING || EXP_DATA[0].empty() || UNIT_X == 0) return;
  if (vertical_drag_) {
    // Shift held: the rows dragged over become the intensities of the frame's bottom and top.
    if (SELECT_RECT.BOTTOM - SELECT_RECT.TOP <= plot::kMinZoomDrag || UNIT_Y == 0) return;
    const plot::Window w = shown_window();
    const plot::Margins m = plot_margins();
    const int h = plot->surface().height();
    auto intensity_at = [&](int row) { return plot::unscaled(w, (h - row - m.bottom) / w.unit_y + w.base); };
    const plot::IntensityRange range{intensity_at(SELECT_RECT.BOTTOM), intensity_at(SELECT_RECT.TOP)};
    if (!(range.low < range.high) || !std::isfinite(range.low) || !std::isfinite(range.high)) return;
    zoom_history_.push_back({{MIN_EXP_ANGLE, MAX_EXP_ANGLE}, VERTICAL_ZOOM});
    VERTICAL_ZOOM = range;
    REDRAW_PLOT(MIN_EXP_ANGLE, MAX_EXP_ANGLE);
    return;
  }
  const auto range = plot::zoom_range(EXP_DATA, MIN_EXP_ANGLE, MAX_EXP_ANGLE, UNIT_X, MARGE_X,
                                      SELECT_RECT.LEFT, SELECT_RECT.RIGHT);
  if (range) {
    zoom_history_.push_back({{MIN_EXP_ANGLE, MAX_EXP_ANGLE}, VERTICAL_ZOOM});
    REDRAW_PLOT(range->start, range->end);
  }
}

void MainWindow::reset_zoom() {
  zoom_history_.clear();
  ZOOMING = false;
  VERTICAL_ZOOM.reset();
  rubber_band_.reset();
  REDRAW_PLOT(MIN_EXP_ANGLE, MAX_EXP_ANGLE);
}

void MainWindow::key_pressed(int key) {
  if (plot->isHidden() || !ZOOMING || EXP_DATA[0].empty()) return;
  std::optional<plot::AngleRange> range;
  if (key == Qt::Key_Right)
    range = plot::pan_range(EXP_DATA, MIN_EXP_ANGLE, MAX_EXP_ANGLE, plot::PanDirection::Right);
  else if (key == Qt::Key_Left)
    range = plot::pan_range(EXP_DATA, MIN_EXP_ANGLE, MAX_EXP_ANGLE, plot::PanDirection::Left);
  if (!range) return;
  rubber_band_.reset();  // the redraw paints over it
  REDRAW_PLOT(range->start, range->end);
}
