// PlotImage: the plot surface of the main window, a widget that shows a QImage the
// program paints on, so what is drawn can be read back pixel by pixel.
#pragma once

#include <QImage>
#include <QWidget>

class PlotImage : public QWidget {
  Q_OBJECT

 public:
  explicit PlotImage(QWidget* parent = nullptr);

  // The surface; its size follows the widget's, hidden or not.
  QImage& surface() { return surface_; }
  const QImage& surface() const { return surface_; }
  // Brings the surface to the widget's size, keeping what fits; new pixels are white.
  void fit_surface();

 signals:
  void mouse_pressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint at);
  void mouse_moved(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint at);
  void mouse_released(Qt::MouseButton button, QPoint at);
  // A left press and release inside the surface, after mouse_released.
  void clicked();
  // The wheel turned by `steps` notches (positive away from the user) over pixel `at`.
  void wheel_turned(int steps, QPoint at);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  QImage surface_;
  bool left_pressed_ = false;
  int wheel_eighths_ = 0;  // turned so far towards the next whole notch
};
