// The orientation table of a structure model (its count, step and values), found with the
// engine's own readers, and rewritten for a March–Dollase texture of reflection geometry.
#pragma once

#include <string>
#include <vector>

#include "march_dollase.h"

namespace zerulan {

struct OrientationTable {
  int count_line = 0;                          // 1-based line of the count and the step
  int first_value_line = 0, last_value_line = 0;
  int count = 0;
  double step = 0;
  double step_psi = 0, step_phi = 0;           // the model's orientation-average steps
};

// Reads `model_text` as zerulan reads zerulan.dat and tells where its orientation table
// lies. Throws ModelError (with the line) for a model zerulan would refuse.
OrientationTable find_orientation_table(const std::string& model_text);

struct OrientationRewrite {
  std::string text;                       // the model with its table replaced
  OrientationTable table;                 // where the old table was
  int count = 0;                          // the table written
  double step = 0;
  texture::OrientationFunction function;  // its values before scaling, and how exact they are
};

// The model text with its orientation table (count, step, values) replaced by the one whose
// orientation average gives the March–Dollase weights for `r`. The model's grid is kept
// when it reaches 90°, else 91 values 1° apart; the rest of the count line (a comment)
// and every other line are kept. Throws ModelError for an unreadable model and
// texture::TextureError for r not above 0.
OrientationRewrite orientation_table_for_r(const std::string& model_text, double r);

// The warning for a table that cannot give the texture of `r` exactly (a strong texture:
// non-negative values cannot represent it), with how far its weights are off.
std::string inexact_texture_warning(double r, double worst_error);

}  // namespace zerulan
