// MainState: every global of the main window under its given name, with its start value.
// The window class inherits it; core functions take it by reference.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "colours.h"
#include "dataset.h"
#include "fit_history.h"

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
inline constexpr double kDefaultLambda = 1.5418;

struct MainState {
  PixelRect SELECT_RECT;
  PixelPoint CLICKE;

  std::int32_t MARGE_X = 20;
  std::int32_t MARGE_Y = 30;
  std::int32_t MARGE_Y_TOP = 10;
  std::int32_t MARGE_Y_BOTTOM = 40;
  std::int32_t GRADUATIONS = 10;
  std::int32_t GRADUATION_SIZE = 5;
  std::int32_t EXP_LINE_WIDTH = 1;
  std::int32_t EXP_POINTS_SIZE = 2;
  std::int32_t NBRE_FITS = 0;
  std::int32_t SCREEN_WIDTH = kMaxScreenWidth;
  std::int32_t SCREEN_HEIGHT = kMaxScreenHeight;

  double LAMBDA = kDefaultLambda;
  double UNIT_X = 0;
  double UNIT_Y = 0;
  double MIN_EXP_INT = 0;
  double MAX_EXP_INT = 0;
  double MIN_EXP_ANGLE = 0;
  double MAX_EXP_ANGLE = 0;
  double NORMALIZATION_INTENSITY = 0;

  Dataset EXP_DATA;
  Dataset INITIAL_DATA{{{0.0}, {0.0}}};
  Dataset REFERENCE_DATA{{{0.0}, {0.0}}};
  Dataset INTERPOLATED_DATA;

  fits::FitMatrix FIT_MATRIX;

  bool HAVE_RAW_DATA = false;
  bool HAVE_FITS = false;
  bool ZOOMING = false;
  bool NORMALIZATION = false;
  bool EXP_LINE = true;
  bool EXP_POINTS = true;
  bool PARAMETER_CHANGING = false;
  bool FIT_COMES_FROM_ZERULAN = false;
  bool SAVE_DIR_HAS_CHANGED = false;
  bool ANTIALIASING = false;
  bool GRADUATION_TOP = true;
  bool GRADUATION_BOTTOM = true;
  bool GRADUATION_TOP_IN = true;
  bool GRADUATION_BOTTOM_IN = true;

  std::string RAW_DATA;
  // Always ends with a path separator once set.
  std::string SAVE_DIRECTORY;

  std::uint32_t EXP_POINTS_COLOR = colours::kGray;
  std::uint32_t EXP_LINE_COLOR = colours::kRed;

  // Factors of the fits dropped on the four combination targets, targets 1..4 at 0..3.
  std::array<double, 4> NORMALIZATION_FACTORS{};

  // The save directory most recently chosen in the display settings window, ending with
  // a path separator; written to the settings file instead of SAVE_DIRECTORY once
  // SAVE_DIR_HAS_CHANGED is set, and used from the next start on.
  std::string chosen_save_directory;

  colours::SlotColourGenerator slot_colours;
};
