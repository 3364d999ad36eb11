// INTERPOLATION of one dataset onto another's abscissae.
#include "interpolation.h"

#include <string>

#include "number_text.h"

Dataset INTERPOLATION(const Dataset& INITIAL, const Dataset& REFERENCE) {
  const auto& x = INITIAL[0];
  const auto& y = INITIAL[1];
  const auto& u = REFERENCE[0];
  const std::size_t n = x.size();
  const std::size_t m = u.size();
  // A scan that only moves forwards needs both grids in order; out of order they would
  // give extrapolated values that look like interpolated ones.
  for (std::size_t i = 1; i < n; ++i) {
    if (x[i] == x[i - 1])
      throw InterpolationError("two points have the same abscissa " +
                               numtext::format_shortest(x[i]));
    if (!(x[i] > x[i - 1]))
      throw InterpolationError("the abscissae do not ascend at " + numtext::format_shortest(x[i]));
  }
  for (std::size_t k = 1; k < m; ++k)
    if (!(u[k] >= u[k - 1]))
      throw InterpolationError("the reference abscissae do not ascend at " +
                               numtext::format_shortest(u[k]));
  if (m == 0) return INITIAL;

  Dataset result;
  auto append = [&result](double a, double b) {
    result[0].push_back(a);
    result[1].push_back(b);
  };

  std::size_t CURRENT_POS = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (x[i] < u[0]) {
      append(x[i], y[i]);
      CURRENT_POS = i;
    }
  }

  for (std::size_t k = 0; k < m; ++k) {
    std::size_t j = CURRENT_POS;
    while (j < n && x[j] < u[k]) ++j;
    if (j == n) continue;  // beyond the last point: nothing to interpolate from
    if (x[j] == u[k]) {
      // A point of the dataset itself: its own ordinate, with no slope needed, so the
      // first point counts too.
      append(u[k], y[j]);
      CURRENT_POS = j;
      continue;
    }
    // Below the first point there is no left neighbour to draw a segment from.
    if (j == 0) continue;
    const double AFFINE_A = (y[j - 1] - y[j]) / (x[j - 1] - x[j]);
    const double AFFINE_B = y[j] - AFFINE_A * x[j];
    append(u[k], AFFINE_A * u[k] + AFFINE_B);
    CURRENT_POS = j;
  }

  for (std::size_t i = CURRENT_POS; i < n; ++i)
    if (x[i] > u[m - 1]) append(x[i], y[i]);
  return result;
}
