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
inline constexpr const char* kDCaption = "d-spacing (\u00c5)";
inline constexpr const char* kQCaption = "Q (\u00c5\u207b\u00b9)";

// What the horizontal axis is graduated in. The plot stays linear in 2θ, as measured;
// d and Q ticks sit where their angles are, at the settings' wavelength.
enum class AxisUnit { TwoTheta, D, Q };

// How the axes are graduated beyond the settings file's ticks.
struct AxisOptions {
  bool intensity_numbers = false;
  AxisUnit unit = AxisUnit::TwoTheta;
};

struct Segment {
  double x1, y1, x2, y2;
};

// A text centred on `centre_x`, its top at `top`.
struct Label {
  double centre_x;
  double top;
  std::string text;
};

// A text ending at `right`, centred on the row `middle`.
struct SideLabel {
  double right;
  double middle;
  std::string text;
};

// The room left of the frame that the intensity numbers take, in pixels.
inline constexpr int kIntensityNumberSpace = 40;

struct AxisScene {
  double left = 0, right = 0, top = 0, bottom = 0;  // the frame, round both parts
  std::optional<double> band_line;                   // above the difference band when shown
  std::vector<Segment> ticks;
  std::vector<Label> tick_labels;                    // in the small font
  // The intensity axis when it carries numbers: ticks inside the frame's left side and
  // their values left of it, in the small font.
  std::vector<Segment> intensity_ticks;
  std::vector<SideLabel> intensity_labels;
  double intensity_caption_right = 0;  // the upright caption's column ends here
  std::string angle_caption = kAngleCaption;
};

// The axes of a surface `width` × `height` for window `w` with margins `m` (whose bottom is
// the pattern's, above a shown difference band) and the frame's bottom margin `frame_bottom`.
// Ticks follow the graduation settings; a window of 10° or less shows its two ends,
// labelled with two decimals. Only ticks on the frame are kept: a tick beyond it would
// mark an angle the plot does not show.
// With intensity numbers, the margin `m.x` is expected to hold kIntensityNumberSpace for
// them; ticks are at round values (1, 2 or 5 times a power of ten) at least 16 pixels apart.
// In d or Q the ticks are round values of that unit, the roundest first, at least 45
// pixels apart (the tick settings' interval is for 2θ).
AxisScene axis_scene(const Dataset& data, const Window& w, const Margins& m, int width, int height,
                     int frame_bottom, const Settings& s, const AxisOptions& options = {});

// Rows for labels centred on `centres` (in any order) with the given widths, so that no
// two on one row overlap (with a 2-pixel gap): each takes the lowest row free at its place,
// row 0 first; at most `rows` rows, the last taking what the others cannot.
std::vector<int> label_rows(const std::vector<double>& centres, const std::vector<double>& widths, int rows);

// The position a click's label shows for the angle `two_theta`: the angle itself, or its
// d or Q at `lambda`; nothing where the unit has no value.
std::optional<double> in_unit(AxisUnit unit, double two_theta, double lambda);

// The label of a click at pixel (x, y): position_label's in 2θ; in d or Q the value with
// three decimals and its unit, "(3.340 Å; 500)".
std::string unit_position_label(const Window& w, const Margins& m, int height, int x, int y,
                                AxisUnit unit, double lambda);

}  // namespace plot
