// The plot's axes as one scene.
#include "plot_scene.h"

#include "number_text.h"

namespace plot {

AxisScene axis_scene(const Dataset& data, const Window& w, const Margins& m, int width, int height,
                     int frame_bottom, const Settings& s) {
  AxisScene a;
  a.left = m.x;
  a.right = width - m.x;
  a.top = m.top;
  a.bottom = height - frame_bottom;
  if (m.bottom != frame_bottom) a.band_line = height - m.bottom;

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
