// Plot geometry: the angular window and scale of the plot surface, the pixel mapping,
// the angle ticks and the position label text.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dataset.h"

namespace plot {

// Pixel coordinates round halves to the even neighbour.
inline int to_pixel(double v) { return static_cast<int>(std::nearbyint(v)); }

struct Margins {
  int x = 20;       // left and right
  int top = 10;
  int bottom = 40;  // holds the tick labels and the angle caption
};

// How intensities are spread over the plot's height: as they are, by their square root, or
// by their logarithm (clay patterns span three decades).
enum class IntensityScale { Linear, Root, Log };

// What a redraw sets: the visible points first..last (inclusive) and the scale.
struct Window {
  std::size_t first = 0;
  std::size_t last = 0;
  double min_angle = 0;
  double max_angle = 0;
  double min_intensity = 0;
  double max_intensity = 0;
  double unit_x = 0;  // pixels per degree
  double unit_y = 0;  // pixels per intensity unit (per scaled unit off the linear scale)
  IntensityScale scale = IntensityScale::Linear;
  double log_floor = 1;  // on the log scale, the smallest intensity drawn above the floor
  // A vertical zoom: the intensities at the bottom and the top of the frame; otherwise the
  // bottom is 0 (the log floor) and the top the largest intensity.
  bool vertical_zoom = false;
  double shown_low = 0, shown_high = 0;
  double base = 0;  // scaled(shown_low): what the bottom row stands for
};

// A vertical zoom's intensities, bottom and top of the frame.
struct IntensityRange {
  double low = 0;
  double high = 0;
};

// Makes `vertical` (low below high, both finite) the window's shown intensities; anything
// else leaves the window unzoomed. The scale and its log floor must be set first.
void apply_vertical_zoom(Window& w, const std::optional<IntensityRange>& vertical);

// An intensity on the window's scale: itself, its square root (0 below 0), or its decades
// above the log floor (0 at or below it); and back.
double scaled(const Window& w, double intensity);
double unscaled(const Window& w, double scaled_value);

// The window of a surface width × height for a pattern of at least one point. Unzoomed
// it covers the whole pattern; zoomed it runs from the last point at or below `start`
// (the first point when there is none) to the last point at or below `end`. A largest
// intensity that is not above 0 is taken as 1, and a window of a single angle becomes
// 1° wide around it, so the scale is always finite. On the log scale the floor is the
// smallest positive intensity in the window, but at most four decades below the largest.
// A vertical zoom `vertical` (low below high) shows only that range of intensities.
Window compute_window(const Dataset& data, bool zooming, double start, double end, int width,
                      int height, const Margins& m,
                      IntensityScale scale = IntensityScale::Linear,
                      const std::optional<IntensityRange>& vertical = std::nullopt);

// px(a) = margin + (a - min_angle)·unit_x and py(v) = height - bottom - v·unit_y, unrounded.
inline double px(const Window& w, const Margins& m, double angle) {
  return m.x + (angle - w.min_angle) * w.unit_x;
}
inline double py(const Window& w, const Margins& m, int height, double intensity) {
  if (w.scale != IntensityScale::Linear || w.vertical_zoom)
    return height - m.bottom - (scaled(w, intensity) - w.base) * w.unit_y;
  return height - m.bottom - intensity * w.unit_y;
}

// How far beyond the surface, in pixels, ticks are still computed and curve pieces still
// drawn, so that nothing visible is cut at the edge; the screen and the exports share them.
inline constexpr int kTickSlack = 100;
inline constexpr double kCurveSlack = 16;

// The angle ticks: multiples of `graduations` from the first at or above the first angle
// of the whole pattern to the last at or below its last angle, only when the window is
// wider than 10°. `intervals` < 1 means the two corner ticks are drawn instead.
struct Ticks {
  long long min = 0;
  long long max = 0;
  long long intervals = 0;
  // The tick values whose pixel column lies within `slack` pixels of the surface.
  std::vector<long long> values;
};
Ticks compute_ticks(const Dataset& data, const Window& w, const Margins& m, int width,
                    int graduations, int slack);

// "(angle; intensity)" for a click at pixel (x, y): the angle cut two digits after its
// decimal point, the intensity cut before it.
std::string position_label(const Window& w, const Margins& m, int height, int x, int y);

}  // namespace plot
