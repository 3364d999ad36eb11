// The plot's axes as one scene.
#include "plot_scene.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "bragg.h"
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
  const double top = w.shown_high;
  if (!(top > 0) || !std::isfinite(top)) return;
  if (w.scale == IntensityScale::Linear) {
    const double low = w.shown_low;
    const double step = round_step((top - low) / 7);
    const double first = std::ceil(low / step - 1e-12);
    for (double k = first; k * step <= top * (1 + 1e-12) && k - first <= 20; ++k) values.push_back(k * step + 0.0);  // no "-0"
  } else {
    // Round values of every decade from the floor up; the spacing test below thins them.
    if (w.scale == IntensityScale::Root) values.push_back(0);
    const double low = std::max(w.scale == IntensityScale::Log ? w.log_floor : top * 1e-4,
                                w.vertical_zoom ? w.shown_low : 0.0);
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

constexpr double kMinUnitLabelGap = 45;  // pixels between d or Q labels

// A tick at column x as the settings draw them: at the bottom with its label, at the top.
void add_tick(AxisScene& a, const Settings& s, double x, std::string label) {
  if (s.GRADUATION_BOTTOM) {
    const double end = s.GRADUATION_BOTTOM_IN ? a.bottom - s.GRADUATION_SIZE : a.bottom + s.GRADUATION_SIZE;
    a.ticks.push_back({x, a.bottom, x, end});
    const double top = s.GRADUATION_BOTTOM_IN ? a.bottom + 1 : a.bottom + s.GRADUATION_SIZE + 1;
    a.tick_labels.push_back({x, top, std::move(label)});
  }
  if (s.GRADUATION_TOP) {
    const double end = s.GRADUATION_TOP_IN ? a.top + s.GRADUATION_SIZE : a.top - s.GRADUATION_SIZE;
    a.ticks.push_back({x, a.top, x, end});
  }
}

// Bottom ticks at round values of d or Q: every multiple of the roundest step first, then
// of finer ones where they keep their distance from those already placed.
void add_unit_ticks(AxisScene& a, const Window& w, const Margins& m, const Settings& s, AxisUnit unit) {
  const auto v0 = in_unit(unit, w.min_angle, s.LAMBDA), v1 = in_unit(unit, w.max_angle, s.LAMBDA);
  if (!v0 || !v1) return;
  const double lo = std::min(*v0, *v1), hi = std::max(*v0, *v1);
  if (!(hi > lo) || !std::isfinite(hi - lo)) return;
  auto angle_of = [&](double v) -> std::optional<double> {
    const double sv = unit == AxisUnit::D ? 1 / v : v / (2 * std::numbers::pi);
    return bragg::two_theta_of_s(sv, s.LAMBDA);
  };
  std::vector<std::pair<double, double>> kept;  // (x, value)
  const int top_power = static_cast<int>(std::floor(std::log10(hi - lo)));
  for (int p = top_power; p >= top_power - 2; --p)
    for (const double f : {5.0, 2.0, 1.0}) {
      const double step = f * std::pow(10.0, p);
      const double first = std::ceil(lo / step - 1e-9);
      for (double k = first; k * step <= hi * (1 + 1e-12) && k - first < 2000; ++k) {
        const double v = k * step;
        if (!(v > 0)) continue;
        const auto angle = angle_of(v);
        if (!angle) continue;
        const double x = px(w, m, *angle);
        if (x < a.left - 0.5 || x > a.right + 0.5) continue;
        bool clear = true;
        for (const auto& [kx, kv] : kept) clear = clear && std::abs(kx - x) >= kMinUnitLabelGap;
        if (clear) kept.emplace_back(x, v);
      }
    }
  std::sort(kept.begin(), kept.end());
  for (const auto& [x, v] : kept) add_tick(a, s, x, numtext::format_shortest(std::round(v * 1e6) / 1e6));
}

}  // namespace

std::vector<int> label_rows(const std::vector<double>& centres, const std::vector<double>& widths, int rows) {
  std::vector<std::size_t> order(centres.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return centres[a] < centres[b]; });
  std::vector<double> right_end(static_cast<std::size_t>(std::max(rows, 1)), -1e300);
  std::vector<int> out(centres.size(), 0);
  for (const std::size_t i : order) {
    const double left = centres[i] - widths[i] / 2, right = centres[i] + widths[i] / 2;
    std::size_t row = right_end.size() - 1;
    for (std::size_t r = 0; r < right_end.size(); ++r)
      if (right_end[r] + 2 <= left) {
        row = r;
        break;
      }
    right_end[row] = std::max(right_end[row], right);
    out[i] = static_cast<int>(row);
  }
  return out;
}

std::optional<double> in_unit(AxisUnit unit, double two_theta, double lambda) {
  if (unit == AxisUnit::TwoTheta) return two_theta;
  if (!(two_theta > 0 && two_theta <= 180)) return std::nullopt;
  const double sv = bragg::s_of_two_theta(two_theta, lambda);
  if (!(sv > 0) || !std::isfinite(sv)) return std::nullopt;
  return unit == AxisUnit::D ? 1 / sv : 2 * std::numbers::pi * sv;
}

std::string unit_position_label(const Window& w, const Margins& m, int height, int x, int y,
                                AxisUnit unit, double lambda) {
  const std::string label = position_label(w, m, height, x, y);
  if (unit == AxisUnit::TwoTheta) return label;
  const auto v = in_unit(unit, (x - m.x) / w.unit_x + w.min_angle, lambda);
  const std::string value = v ? numtext::format_fixed(*v, 3) + (unit == AxisUnit::D ? " \u00c5" : " \u00c5\u207b\u00b9")
                              : std::string("-");
  return "(" + value + label.substr(label.find(';'));
}

AxisScene axis_scene(const Dataset& data, const Window& w, const Margins& m, int width, int height,
                     int frame_bottom, const Settings& s, const AxisOptions& options) {
  const bool intensity_numbers = options.intensity_numbers;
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

  if (options.unit != AxisUnit::TwoTheta) {
    a.angle_caption = options.unit == AxisUnit::D ? kDCaption : kQCaption;
    add_unit_ticks(a, w, m, s, options.unit);
    return a;
  }
  const Ticks ticks = compute_ticks(data, w, m, width, s.GRADUATIONS, kTickSlack);
  if (ticks.intervals >= 1) {
    for (const long long t : ticks.values) {
      const double x = px(w, m, static_cast<double>(t));
      if (x < a.left - 0.5 || x > a.right + 0.5) continue;
      add_tick(a, s, x, std::to_string(t));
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
