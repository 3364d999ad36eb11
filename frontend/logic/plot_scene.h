// The plot's axes as one scene: the frame, the line above the difference band, the angle
// ticks with their labels and the two captions, computed once from the window and the
// settings. The screen painter (whole pixels) and the export painter (exact positions)
// both draw this scene, so a figure shows what the window shows.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dataset.h"
#include "plot_mapping.h"
#include "settings.h"

namespace plot {

inline constexpr const char* kIntensityCaption = "Diffracted intensity (a.u.)";
inline constexpr const char* kAngleCaption = "Position (\u00b02theta)";

struct Segment {
  double x1, y1, x2, y2;
};

// A text centred on `centre_x`, its top at `top`.
struct Label {
  double centre_x;
  double top;
  std::string text;
};

struct AxisScene {
  double left = 0, right = 0, top = 0, bottom = 0;  // the frame, round both parts
  std::optional<double> band_line;                   // above the difference band when shown
  std::vector<Segment> ticks;
  std::vector<Label> tick_labels;                    // in the small font
};

// The axes of a surface `width` × `height` for window `w` with margins `m` (whose bottom is
// the pattern's, above a shown difference band) and the frame's bottom margin `frame_bottom`.
// Ticks follow the graduation settings; a window of 10° or less shows its two ends,
// labelled with two decimals. Only ticks on the frame are kept: a tick beyond it would
// mark an angle the plot does not show.
AxisScene axis_scene(const Dataset& data, const Window& w, const Margins& m, int width, int height,
                     int frame_bottom, const Settings& s);

}  // namespace plot
