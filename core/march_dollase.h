// An orientation function for the model whose orientation average gives the March–Dollase
// texture weights of reflection (Bragg–Brentano) geometry.
#pragma once

#include <string>
#include <vector>

#include "error.h"

namespace texture {

class TextureError : public failure::Error {
 public:
  using failure::Error::Error;
};

// The model's orientation and integration grids (degrees), as its powder section gives them.
struct OrientationGrid {
  int values = 91;         // number of orientation function values
  double step = 1;         // step between them
  double step_psi = 1;     // integration step of the orientation average
  double step_phi = 1;     // step of the averaged table
};

// March–Dollase weight of a direction at `phi` degrees from the layer plane (at 90° the
// scattering vector lies along the layer normal): (r²·sin²φ + cos²φ/r)^(−3/2).
double march_dollase(double r, double phi);

struct OrientationFunction {
  std::vector<double> values;  // non-negative, one per grid value
  // Largest difference between the averaged table and the March–Dollase weights,
  // relative to the largest weight: 0 up to rounding where the texture is representable.
  double worst_error = 0;
  bool exact() const { return worst_error < 1e-4; }
};

// The non-negative orientation function whose average over the model's grids comes
// closest (least squares) to the March–Dollase weights for `r`. Throws TextureError
// for r not above 0 or a grid that cannot be averaged.
OrientationFunction orientation_from_march_dollase(double r, const OrientationGrid& grid);

}  // namespace texture
