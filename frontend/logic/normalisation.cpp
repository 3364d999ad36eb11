// Normalisation of the fits: the measured point nearest to a click.
#include "normalisation.h"

namespace normalisation {

std::optional<std::size_t> nearest_point(const Dataset& data, const plot::Window& w,
                                         const plot::Margins& m, int height, double x, double y) {
  const std::size_t n = std::min(data[0].size(), data[1].size());
  std::optional<std::size_t> best;
  double best_distance = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const double dx = plot::px(w, m, data[0][k]) - x;
    const double dy = plot::py(w, m, height, data[1][k]) - y;
    const double d = dx * dx + dy * dy;
    if (!best || d < best_distance) {
      best = k;
      best_distance = d;
    }
  }
  return best;
}

}  // namespace normalisation
