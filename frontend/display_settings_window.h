// The display settings window "Configuration" (Form2): how the measured pattern and the
// ticks are drawn, the normalisation switch, the save directory and the wavelength.
#pragma once

#include <QWidget>

#include <array>
#include <random>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTabWidget;
class PlotImage;
class TFORM1;

class TForm2 : public QWidget {
  Q_OBJECT

 public:
  // A window of its own, owned by the main window and created once at start-up.
  TForm2(TFORM1& form1, QWidget* parent);

  QTabWidget* PageControl1 = nullptr;
  QCheckBox* have_exp_points = nullptr;
  QSlider* points_size = nullptr;
  QFrame* points_color = nullptr;
  QCheckBox* have_line = nullptr;
  QSlider* line_width = nullptr;
  QFrame* line_color = nullptr;
  PlotImage* exp_preview = nullptr;
  QCheckBox* Normalize = nullptr;
  QCheckBox* Checkbox_graduation_bottom = nullptr;
  QComboBox* Box_graduation_bottom_side = nullptr;
  QCheckBox* CheckBox_graduation_top = nullptr;
  QComboBox* Box_graduation_top_side = nullptr;
  QSlider* Bar_graduation_size = nullptr;
  QSlider* Bar_graduation_interval = nullptr;
  QLabel* Label_dir_display = nullptr;
  QPushButton* Button1 = nullptr;  // Select another directory
  QLineEdit* Edit1 = nullptr;      // wavelength
  QPushButton* Button3 = nullptr;  // Save configuration

  // The preview's random ordinates, indices 1..6, each in 0..0.9999.
  std::array<double, 7> PREVIEW_POINTS{};

  void DRAW_EXP_PREVIEW();

 public slots:
  void have_exp_pointsChange();
  void have_lineChange();
  void points_sizeChange();
  void line_widthChange();
  void NormalizeChange();
  void Checkbox_graduation_bottomChange();
  void CheckBox_graduation_topChange();
  void Box_graduation_bottom_sideEditingDone();
  void Box_graduation_top_sideEditingDone();
  void Bar_graduation_sizeChange();
  void Bar_graduation_intervalChange();
  void Edit1EditingDone();
  void Button1Click();
  void Button3Click();
  void points_colorMouseDown();
  void points_colorMouseUp();
  void line_colorMouseDown();
  void line_colorMouseUp();

 protected:
  void showEvent(QShowEvent* event) override;     // FormShow
  void changeEvent(QEvent* event) override;       // FormActivate
  bool eventFilter(QObject* watched, QEvent* event) override;  // swatch presses

 private:
  // Every control from the globals, without running the controls' handlers.
  void load_controls();
  void paint_swatches();
  // The colour dialog for a swatch pressed and released.
  void choose_colour(std::uint32_t& colour);

  TFORM1& form1_;
  std::mt19937 preview_random_{std::random_device{}()};
};
