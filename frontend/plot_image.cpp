// PlotImage: the plot surface widget showing the QImage the plot is painted on.
#include "plot_image.h"

#include <QWheelEvent>

#include <QMouseEvent>
#include <QPainter>

PlotImage::PlotImage(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void PlotImage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, surface_);
}

void PlotImage::resizeEvent(QResizeEvent*) { fit_surface(); }

void PlotImage::fit_surface() {
  if (surface_.size() == size()) return;
  QImage grown(size(), QImage::Format_RGB32);
  grown.fill(Qt::white);
  {
    QPainter painter(&grown);
    painter.drawImage(0, 0, surface_);
  }
  surface_ = std::move(grown);
}

void PlotImage::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) left_pressed_ = true;
  emit mouse_pressed(event->button(), event->modifiers(), event->position().toPoint());
}

void PlotImage::mouseMoveEvent(QMouseEvent* event) {
  emit mouse_moved(event->buttons(), event->modifiers(), event->position().toPoint());
}

void PlotImage::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  emit mouse_released(event->button(), at);
  if (event->button() == Qt::LeftButton && left_pressed_) {
    left_pressed_ = false;
    if (rect().contains(at)) emit clicked();
  }
}

void PlotImage::wheelEvent(QWheelEvent* event) {
  // Fine-grained wheels and touch pads send parts of a notch (120 eighths of a degree).
  wheel_eighths_ += event->angleDelta().y();
  const int steps = wheel_eighths_ / 120;
  wheel_eighths_ -= steps * 120;
  if (steps != 0) emit wheel_turned(steps, event->position().toPoint());
  event->accept();
}
