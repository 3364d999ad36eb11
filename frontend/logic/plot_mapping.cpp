// Plot geometry: window and scale, angle ticks, position label.
#include "plot_mapping.h"

#include <algorithm>
#include <cmath>

#include "number_text.h"

namespace plot {

double scaled(const Window& w, double intensity) {
  switch (w.scale) {
    case IntensityScale::Linear: return intensity;
    case IntensityScale::Root: return intensity > 0 ? std::sqrt(intensity) : 0;
    case IntensityScale::Log: return intensity > w.log_floor ? std::log10(intensity / w.log_floor) : 0;
  }
  return intensity;
}

double unscaled(const Window& w, double v) {
  switch (w.scale) {
    case IntensityScale::Linear: return v;
    case IntensityScale::Root: return v > 0 ? v * v : 0;
    case IntensityScale::Log: return w.log_floor * std::pow(10.0, v);
  }
  return v;
}

void apply_vertical_zoom(Window& w, const std::optional<IntensityRange>& vertical) {
  if (!vertical || !(vertical->low < vertical->high) || !std::isfinite(vertical->low) ||
      !std::isfinite(vertical->high))
    return;
  w.vertical_zoom = true;
  w.shown_low = vertical->low;
  w.shown_high = vertical->high;
  w.base = scaled(w, vertical->low);
}

Window compute_window(const Dataset& data, bool zooming, double start, double end, int width,
                      int height, const Margins& m, IntensityScale scale,
                      const std::optional<IntensityRange>& vertical) {
  const auto& angles = data[0];
  const auto& values = data[1];
  Window w;
  const std::size_t n = std::min(angles.size(), values.size());
  if (n == 0) return w;
  if (zooming) {
    for (std::size_t i = 0; i < n; ++i) {
      if (angles[i] <= start) w.first = i;
      if (angles[i] <= end) w.last = i;
    }
    w.last = std::max(w.last, w.first);
    w.min_angle = angles[w.first];
    w.max_angle = angles[w.last];
  } else {
    w.first = 0;
    w.last = n - 1;
    const auto [lo, hi] = std::minmax_element(angles.begin(), angles.begin() + n);
    w.min_angle = *lo;
    w.max_angle = *hi;
  }
  const auto [lo, hi] = std::minmax_element(values.begin() + w.first, values.begin() + w.last + 1);
  w.min_intensity = *lo;
  w.max_intensity = *hi;
  if (!(w.max_intensity > 0)) w.max_intensity = 1;
  if (!(w.max_angle > w.min_angle)) {
    const double centre = w.min_angle;
    w.min_angle = centre - 0.5;
    w.max_angle = centre + 0.5;
  }
  w.unit_x = (width - 2 * m.x) / (w.max_angle - w.min_angle);
  w.scale = scale;
  if (scale == IntensityScale::Log) {
    double smallest = w.max_intensity;
    for (std::size_t i = w.first; i <= w.last; ++i)
      if (values[i] > 0 && values[i] < smallest) smallest = values[i];
    w.log_floor = std::max(smallest, w.max_intensity * 1e-4);
  }
  w.shown_high = w.max_intensity;
  w.shown_low = scale == IntensityScale::Log ? w.log_floor : 0;
  apply_vertical_zoom(w, vertical);
  const double span = scaled(w, w.shown_high) - w.base;
  w.unit_y = (height - m.top - m.bottom) / (span > 0 ? span : 1.0);
  return w;
}

Ticks compute_ticks(const Dataset& data, const Window& w, const Margins& m, int width,
                    int graduations, int slack) {
  Ticks t;
  if (data[0].empty() || graduations < 1 || !(w.min_angle + 10 < w.max_angle)) return t;
  const double a0 = data[0].front();
  const double a1 = data[0].back();
  constexpr double kLargestAngle = 1e15;  // whole degrees must fit the integer type
  if (!(std::abs(a0) < kLargestAngle && std::abs(a1) < kLargestAngle)) return t;
  const long long g = graduations;
  long long buffer = static_cast<long long>(std::ceil(a0));
  t.min = (buffer / g) * g;  // integer quotient truncated toward zero
  if (static_cast<double>(t.min) < a0) t.min += g;
  buffer = static_cast<long long>(std::floor(a1));
  t.max = (buffer / g) * g;
  t.intervals = std::llround(static_cast<double>(t.max - t.min) / static_cast<double>(g));
  if (t.intervals < 1) return t;
  // Ticks beyond the surface are cut off anyway; skip them without walking there.
  const double left = w.min_angle + (-slack - m.x) / w.unit_x;
  const double right = w.min_angle + (width + slack - m.x) / w.unit_x;
  long long k_first = 0;
  long long k_last = t.intervals;
  if (static_cast<double>(t.min) < left)
    k_first = std::max<long long>(0, static_cast<long long>(std::floor((left - t.min) / g)));
  if (static_cast<double>(t.min + k_last * g) > right)
    k_last = std::min<long long>(k_last, static_cast<long long>(std::ceil((right - t.min) / g)));
  for (long long k = k_first; k <= k_last; ++k) t.values.push_back(t.min + k * g);
  return t;
}

namespace {

std::string cut_after_point(std::string text, std::size_t digits) {
  if (text.find('e') != std::string::npos) return text;  // exponent form stays whole
  const auto dot = text.find('.');
  if (dot != std::string::npos && text.size() > dot + 1 + digits) text.resize(dot + 1 + digits);
  if (digits == 0 && dot != std::string::npos) text.resize(dot);
  return text;
}

}  // namespace

std::string position_label(const Window& w, const Margins& m, int height, int x, int y) {
  const double angle = (x - m.x) / w.unit_x + w.min_angle;
  const double intensity = unscaled(w, (height - y - m.bottom) / w.unit_y + w.base);
  return "(" + cut_after_point(numtext::format_shortest(angle), 2) + "; " +
         cut_after_point(numtext::format_shortest(intensity), 0) + ")";
}

}  // namespace plot
