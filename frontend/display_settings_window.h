// The display settings window "Configuration" (Form2): how the measured pattern and the
// ticks are drawn, the normalisation switch, the save directory and the wavelength.
#pragma once

#include <QWidget>

#include <array>
#include <functional>
#include <random>

#include "settings.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTabWidget;
class PlotImage;
class Dialogs;

class DisplaySettingsWindow : public QWidget {
  Q_OBJECT

 public:
  // A window of its own, owned by the main window and created once at start-up. It shows
  // the settings `source` gives, fetched again on showing and before each edit, and hands
  // every edited copy back through changed(); Save hands it back through save_requested().
  DisplaySettingsWindow(Dialogs& dialogs, std::function<Settings()> source, QWidget* parent);

  // Between a press on a colour swatch and its release.
  bool PARAMETER_CHANGING = false;

  QTabWidget* pages = nullptr;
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
  QCheckBox* Intensity_numbers = nullptr;
  QComboBox* Axis_unit = nullptr;  // 2θ, d or Q
  QComboBox* Box_graduation_top_side = nullptr;
  QSlider* Bar_graduation_size = nullptr;
  QSlider* Bar_graduation_interval = nullptr;
  QLabel* Label_dir_display = nullptr;
  QPushButton* choose_folder_button = nullptr;  // Select another directory
  QLineEdit* wavelength_edit = nullptr;      // wavelength
  QPushButton* save_button = nullptr;  // Save configuration

  // The preview's random ordinates, indices 1..6, each in 0..0.9999.
  std::array<double, 7> PREVIEW_POINTS{};

  void DRAW_EXP_PREVIEW();

 signals:
  void changed(const Settings& settings);
  void intensity_numbers_toggled(bool shown);
  void axis_unit_chosen(int index);  // 0: 2θ, 1: d, 2: Q
  void save_requested(const Settings& settings);

 public slots:
  void have_exp_points_toggled();
  void have_line_toggled();
  void points_size_changed();
  void line_width_changed();
  void normalize_toggled();
  void graduation_bottom_toggled();
  void graduation_top_toggled();
  void Box_graduation_bottom_sideEditingDone();
  void Box_graduation_top_sideEditingDone();
  void graduation_size_changed();
  void graduation_interval_changed();
  void wavelength_edited();
  void choose_save_folder();
  void save_configuration();
  void points_colour_pressed();
  void points_colour_released();
  void line_colour_pressed();
  void line_colour_released();

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;  // swatch presses

 private:
  // Every control from the globals, without running the controls' handlers.
  void load_controls();
  void paint_swatches();
  // The colour dialog for a swatch pressed and released; `colour` picks the swatch's value.
  void choose_colour(std::uint32_t Settings::*colour);
  // Applies `change` to a fresh copy of the settings and hands it back.
  void edit(const std::function<void(Settings&)>& change);

  Dialogs& dialogs_;
  std::function<Settings()> source_;
  // The settings as last shown or edited, drawn by the preview.
  Settings settings_;
  std::mt19937 preview_random_{std::random_device{}()};
};
