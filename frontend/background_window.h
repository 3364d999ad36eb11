// The background window "Background Substraction" (Form3): a baseline drawn over the
// measured pattern and subtracted from it.
#pragma once

#include <QImage>
#include <QWidget>

#include "baseline.h"

class QPushButton;
class PlotImage;
class TFORM1;

class TForm3 : public QWidget, public baseline::BackgroundState {
  Q_OBJECT

 public:
  // A window of its own, owned by the main window and created once at start-up.
  TForm3(TFORM1& form1, QWidget* parent);

  PlotImage* Image1 = nullptr;
  QPushButton* Button1 = nullptr;  // Define a linear background
  QPushButton* Button2 = nullptr;  // Define a constant background
  QPushButton* Button3 = nullptr;  // Reload raw data
  QPushButton* Button4 = nullptr;  // Substract baseline

  double UNIT_X_EDITION = 0;
  double UNIT_Y_EDITION = 0;
  // The image with the pattern only, to draw handles and lines over.
  QImage SCREENSHOT;

 public slots:
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void Image1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint at);
  void Image1MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint at);
  void Image1MouseUp(Qt::MouseButton button, QPoint at);

 protected:
  void showEvent(QShowEvent* event) override;  // FormShow
  void hideEvent(QHideEvent* event) override;

 private:
  // Clears the baseline and draws the pattern over the main plot's angular window.
  void reset_and_draw();
  // The pattern with the handles and the line of the current state.
  void render();
  // Tells the user when a press or release left the line undefined or unmoved.
  void report(baseline::Outcome outcome);
  // A point of the image's pixels, pulled inside it.
  QPoint inside(QPoint at) const;

  TFORM1& form1_;
  // The angular window the image shows, kept for the subtraction.
  double min_angle_ = 0;
};
