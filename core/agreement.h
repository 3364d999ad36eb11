// Agreement between a measured pattern and a calculated one: the fit is put onto the
// measured angles, scaled by least squares (with a straight background when asked), and
// judged by the profile factors Rp, Rwp and the goodness of fit.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "dataset.h"

namespace agreement {

// The fit at the angles `at` by straight lines between its points (its angles
// ascending); nothing outside its first and last angle.
std::vector<std::optional<double>> on_grid(const Dataset& fit, const std::vector<double>& at);

struct Factors {
  double rp = 0;     // Σ|yo − yc| / Σ|yo|
  double rwp = 0;    // √(Σ w (yo − yc)² / Σ w yo²), w = 1 / max(yo, 1)
  double gof = 0;    // √(Σ w (yo − yc)² / (N − P)), P = 1, or 3 with a background
  double scale = 0;  // yc = scale·fit + background
  double background_a = 0;  // background = a + b·(2θ − background_origin)
  double background_b = 0;
  double background_origin = 0;
  std::size_t points = 0;   // N, the measured points that took part
};

// The factors over the measured points with lo <= 2θ <= hi that the fit covers.
// Nothing when fewer points than unknowns + 1 take part or the fit is zero (or, with
// the background, a straight line) over them.
std::optional<Factors> compute(const Dataset& measured, const Dataset& fit, double lo, double hi,
                               bool linear_background);

// yc at a measured point from its fit value.
inline double calculated(const Factors& f, double two_theta, double fit_value) {
  return f.scale * fit_value + f.background_a + f.background_b * (two_theta - f.background_origin);
}

}  // namespace agreement
