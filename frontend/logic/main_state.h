// MainState: the main window's state under its given names, grouped by concern: the
// settings file's values, the measured pattern, the plot's view and the fits. The window
// class inherits it; core functions take the part they need by reference.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "colours.h"
#include "dataset.h"
#include "fit_history.h"
#include "plot_scene.h"
#include "settings.h"

// Rubber-band rectangle on the plot surface, in pixels.
struct PixelRect {
  std::int32_t LEFT = 0;
  std::int32_t TOP = 0;
  std::int32_t RIGHT = 0;
  std::int32_t BOTTOM = 0;
};

struct PixelPoint {
  std::int32_t X = 0;
  std::int32_t Y = 0;
};

inline constexpr std::int32_t kMaxScreenWidth = 1920;
inline constexpr std::int32_t kMaxScreenHeight = 1080;

// The measured pattern as loaded (and as changed by a background subtraction).
struct MeasuredData {
  Dataset EXP_DATA;
  Dataset INITIAL_DATA{{{0.0}, {0.0}}};
  Dataset REFERENCE_DATA{{{0.0}, {0.0}}};
  std::string RAW_DATA;  // the file it was read from
  bool HAVE_RAW_DATA = false;
  double MIN_EXP_INT = 0;
  double MAX_EXP_INT = 0;
  double MIN_EXP_ANGLE = 0;
  double MAX_EXP_ANGLE = 0;
  double NORMALIZATION_INTENSITY = 0;
};

// How the plot is shown: its margins and scale, the screen, the rubber band.
inline constexpr std::int32_t kPlotMarginX = 20;  // left and right of the frame

struct PlotView {
  PixelRect SELECT_RECT;
  PixelPoint CLICKE;
  std::int32_t MARGE_X = kPlotMarginX;
  std::int32_t MARGE_Y = 30;
  std::int32_t MARGE_Y_TOP = 10;
  std::int32_t MARGE_Y_BOTTOM = 40;
  std::int32_t SCREEN_WIDTH = kMaxScreenWidth;
  std::int32_t SCREEN_HEIGHT = kMaxScreenHeight;
  double UNIT_X = 0;
  double UNIT_Y = 0;
  bool ZOOMING = false;
  bool ANTIALIASING = false;
  // The intensity axis: its scale (Quick Options), the log scale's floor of the last
  // redraw, and whether it carries numbers (display settings; off keeps the frame's margins).
  plot::IntensityScale INTENSITY_SCALE = plot::IntensityScale::Linear;
  double LOG_FLOOR = 1;
  bool INTENSITY_NUMBERS = false;
  std::optional<plot::IntensityRange> VERTICAL_ZOOM;  // a Shift-drag's intensities
  plot::AxisUnit AXIS_UNIT = plot::AxisUnit::TwoTheta;  // display settings: 2θ, d or Q
};

// The stored fits, their combination and the dataset interpolated onto the pattern.
struct FitState {
  fits::FitMatrix FIT_MATRIX;
  std::int32_t NBRE_FITS = 0;
  bool HAVE_FITS = false;
  bool FIT_COMES_FROM_ZERULAN = false;
  // Factors of the fits dropped on the four combination targets, targets 1..4 at 0..3.
  std::array<double, 4> NORMALIZATION_FACTORS{};
  Dataset INTERPOLATED_DATA;
  colours::SlotColourGenerator slot_colours;
};

struct MainState : Settings, MeasuredData, PlotView, FitState {};
