// Zoom and panning of the plot: the angular window a rubber-band drag or an arrow key
// asks for.
#pragma once

#include <optional>

#include "dataset.h"

namespace plot {

// A drag must be wider than this many pixels to zoom.
inline constexpr int kMinZoomDrag = 10;
// Degrees 2θ one arrow key moves the window.
inline constexpr double kPanStep = 2.0;

struct AngleRange {
  double start = 0;
  double end = 0;
};

// The window a drag from pixel column `left` to `right` (left <= right) selects on the
// current window starting at `min_angle` with `unit_x` pixels per degree. Each point is
// placed at round(angle·unit_x − min_angle·unit_x + margin_x), halves to even; the new
// window runs from the last point left of `left` to the last point left of `right`,
// never beyond the current window. Nothing when the drag is not wider than
// kMinZoomDrag or holds no point between its edges.
std::optional<AngleRange> zoom_range(const Dataset& data, double min_angle, double max_angle,
                                     double unit_x, int margin_x, int left, int right);

enum class PanDirection { Left, Right };

// The current window moved by kPanStep, or nothing when it would leave the pattern: to the
// right only while the pattern's largest angle less the step is at least `max_angle`, to
// the left only while its smallest angle plus the step is below `min_angle`.
std::optional<AngleRange> pan_range(const Dataset& data, double min_angle, double max_angle,
                                    PanDirection direction);

// Each notch of the wheel narrows (or, turned back, widens) the window by this factor.
inline constexpr double kWheelFactor = 0.8;

// The window the wheel asks for: `steps` notches (positive zooms in) around the angle
// `at`, which keeps its place on the plot. Never beyond the pattern's angles; nothing
// when the new window would hold fewer than two measured points. A window that reaches
// both ends of the pattern is the whole pattern.
std::optional<AngleRange> wheel_range(const Dataset& data, double min_angle, double max_angle,
                                      double at, int steps);

}  // namespace plot
