// The plot's axes as one scene.
#include "plot_scene.h"

#include <cmath>

#include "number_text.h"

namespace plot {

namespace {

// The round value (1, 2 or 5 times a power of ten) nearest above `v` > 0.
double round_step(double v) {
  const double decade = std::pow(10.0, std::floor(std::log10(v)));
  for (const double f : {1.0, 2.0, 5.0, 10.0})
    if (f * decade >= v * (1 - 1e-12)) return f * decade;
  return 10 * decade;
}

constexpr double kMinTickGap = 16;  // pixels between intensity ticks

void add_intensity_axis(AxisScene& a, const Window& w, const Margins& m, int height, const Settings& s) {
  std::vector<double> values;
  const double top = w.max_intensity;
  if (!(top > 0) || !std::isfinite(top)) return;
  if (w.scale == IntensityScale::Linear) {
    const double step = round_step(top / 7);
    for (int k = 0; k * step <= top * (1 + 1e-12) && k <= 20; ++k) values.push_back(k * step);
  } else {
    // Round values of every decade from the floor up; the spacing test below thins them.
    if (w.scale == IntensityScale::Root) values.push_back(0);
    const double low = w.scale == IntensityScale::Log ? w.log_floor : top * 1e-4;
    for (double decade = std::pow(10.0, std::floor(std::log10(low))); decade <= top; decade *= 10)
      for (const double f : {1.0, 2.0, 5.0})
        if (f * decade >= low * (1 - 1e-12) && f * decade <= top * (1 + 1e-12)) values.push_back(f * decade);
  }
  std::optional<double> last;
  for (const double v : values) {
    const double y = py(w, m, height, v);
    if (y < a.top - 0.5 || y > height - m.bottom + 0.5) continue;
    if (last && *last - y < kMinTickGap) continue;
    last = y;
    a.intensity_ticks.push_back({a.left, y, a.left + s.GRADUATION_SIZE, y});
    a.intensity_labels.push_back({a.left - 3, y, numtext::format_shortest(v)});
  }
}

}  // namespace

AxisScene axis_scene(const Dataset& data, const Window& w, const Margins& m, int width, int height,
                     int frame_bottom, const Settings& s, bool intensity_numbers) {
  AxisScene a;
  a.left = m.x;
  a.right = width - m.x;
  a.top = m.top;
  a.bottom = height - frame_bottom;
  if (m.bottom != frame_bottom) a.band_line = height - m.bottom;
  a.intensity_caption_right = a.left;
  if (intensity_numbers) {
    a.intensity_caption_right = a.left - kIntensityNumberSpace;
    add_intensity_axis(a, w, m, height, s);
  }

  const Ticks ticks = compute_ticks(data, w, m, width, s.GRADUATIONS, kTickSlack);
  if (ticks.intervals >= 1) {
    for (const long long t : ticks.values) {
      const double x = px(w, m, static_cast<double>(t));
      if (x < a.left - 0.5 || x > a.right + 0.5) continue;
      if (s.GRADUATION_BOTTOM) {
        const double end = s.GRADUATION_BOTTOM_IN ? a.bottom - s.GRADUATION_SIZE
                                                  : a.bottom + s.GRADUATION_SIZE;
        a.ticks.push_back({x, a.bottom, x, end});
        const double top = s.GRADUATION_BOTTOM_IN ? a.bottom + 1 : a.bottom + s.GRADUATION_SIZE + 1;
        a.tick_labels.push_back({x, top, std::to_string(t)});
      }
      if (s.GRADUATION_TOP) {
        const double end = s.GRADUATION_TOP_IN ? a.top + s.GRADUATION_SIZE : a.top - s.GRADUATION_SIZE;
        a.ticks.push_back({x, a.top, x, end});
      }
    }
  } else {
    for (const auto& [x, angle] : {std::pair<double, double>{a.left, w.min_angle},
                                   std::pair<double, double>{a.right, w.max_angle}}) {
      a.ticks.push_back({x, a.bottom, x, a.bottom + 4});
      a.tick_labels.push_back({x, a.bottom + 5, numtext::format_fixed(angle, 2)});
    }
  }
  return a;
}

}  // namespace plot
