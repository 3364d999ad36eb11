// Settings: what the front end's settings file holds, as one value. The window edits a
// copy and hands it back; the refinement program reads the wavelength from it.
#pragma once

#include <cstdint>
#include <string>

#include "colours.h"

inline constexpr double kDefaultLambda = 1.5418;

struct Settings {
  double LAMBDA = kDefaultLambda;
  bool NORMALIZATION = false;
  std::uint32_t EXP_POINTS_COLOR = colours::kGray;
  std::uint32_t EXP_LINE_COLOR = colours::kRed;
  bool EXP_POINTS = true;
  bool EXP_LINE = true;
  std::int32_t EXP_POINTS_SIZE = 2;
  std::int32_t EXP_LINE_WIDTH = 1;
  // Always ends with a path separator once set.
  std::string SAVE_DIRECTORY;
  std::int32_t GRADUATIONS = 10;
  std::int32_t GRADUATION_SIZE = 5;
  bool GRADUATION_TOP = true;
  bool GRADUATION_TOP_IN = true;
  bool GRADUATION_BOTTOM = true;
  bool GRADUATION_BOTTOM_IN = true;

  // The save directory most recently chosen in the display settings window, ending with
  // a path separator; written to the settings file instead of SAVE_DIRECTORY once
  // SAVE_DIR_HAS_CHANGED is set, and used from the next start on.
  bool SAVE_DIR_HAS_CHANGED = false;
  std::string chosen_save_directory;
};
