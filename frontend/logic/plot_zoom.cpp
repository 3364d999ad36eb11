// Zoom and panning of the plot.
#include "plot_zoom.h"

#include <algorithm>
#include <cmath>

#include "plot_mapping.h"

namespace plot {

std::optional<AngleRange> zoom_range(const Dataset& data, double min_angle, double max_angle,
                                     double unit_x, int margin_x, int left, int right) {
  if (right - left <= kMinZoomDrag) return std::nullopt;
  const auto& angles = data[0];
  std::size_t min_zoom = 0;
  std::size_t max_zoom = 0;
  for (std::size_t i = 0; i < angles.size(); ++i) {
    // Written as the plot has always placed the points, so a point on an edge stays on
    // the side it is drawn on.
    const int p = to_pixel(angles[i] * unit_x - min_angle * unit_x + margin_x);
    if (p < left) min_zoom = i;
    if (p < right) max_zoom = i;
  }
  if (min_zoom == max_zoom) return std::nullopt;
  return AngleRange{std::max(angles[min_zoom], min_angle), std::min(angles[max_zoom], max_angle)};
}

std::optional<AngleRange> pan_range(const Dataset& data, double min_angle, double max_angle,
                                    PanDirection direction) {
  const auto& angles = data[0];
  if (angles.empty()) return std::nullopt;
  const auto [lo, hi] = std::minmax_element(angles.begin(), angles.end());
  if (direction == PanDirection::Right) {
    if (*hi - kPanStep >= max_angle) return AngleRange{min_angle + kPanStep, max_angle + kPanStep};
  } else {
    if (*lo + kPanStep < min_angle) return AngleRange{min_angle - kPanStep, max_angle - kPanStep};
  }
  return std::nullopt;
}

std::optional<AngleRange> wheel_range(const Dataset& data, double min_angle, double max_angle,
                                      double at, int steps) {
  const auto& x = data[0];
  if (x.size() < 2 || steps == 0 || !(max_angle > min_angle)) return std::nullopt;
  const double lo = *std::min_element(x.begin(), x.end());
  const double hi = *std::max_element(x.begin(), x.end());
  at = std::clamp(at, min_angle, max_angle);
  const double factor = std::pow(kWheelFactor, steps);
  AngleRange r{at - (at - min_angle) * factor, at + (max_angle - at) * factor};
  r.start = std::max(r.start, lo);
  r.end = std::min(r.end, hi);
  const auto inside = std::count_if(x.begin(), x.end(),
                                    [&](double a) { return a >= r.start && a <= r.end; });
  if (inside < 2) return std::nullopt;
  return r;
}

}  // namespace plot
