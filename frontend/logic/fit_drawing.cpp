// Drawing a fit: its pattern file read as angles and intensities, and the pixel segments
// that draw it.
#include "fit_history.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>

#include "bragg.h"
#include "calculated_pattern.h"
#include "number_text.h"

namespace fits {

namespace fs = std::filesystem;

// ---- drawing a fit ------------------------------------------------------------

Dataset read_fit_pattern(std::istream& in, std::string_view source_name, double lambda) {
  const calcpattern::Pattern pattern = read_pattern(in, source_name);
  Dataset out;
  for (std::size_t i = 0; i < pattern.s.size(); ++i) {
    const auto angle = bragg::two_theta_of_s(pattern.s[i], lambda);
    if (!angle) {
      throw FitFileError(std::string(source_name) + ":" + numtext::format_int(pattern.line[i]) +
                         ": the abscissa " + numtext::format_shortest(pattern.s[i]) +
                         " has no angle at the wavelength " + numtext::format_shortest(lambda));
    }
    out[0].push_back(*angle);
    out[1].push_back(pattern.intensity[i]);
  }
  return out;
}

Dataset read_fit_pattern(const fs::path& file, double lambda) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw FitFileError("cannot open " + file.string());
  return read_fit_pattern(in, file.string(), lambda);
}

std::vector<PixelSegment> fit_segments(const Dataset& fit, const plot::Window& w,
                                       const plot::Margins& m, int height,
                                       std::optional<double> factor, bool antialiased) {
  std::vector<PixelSegment> out;
  const std::size_t n = std::min(fit[0].size(), fit[1].size());
  if (n == 0) return out;
  auto x_of = [&](std::size_t i) {
    return std::nearbyint(m.x + (fit[0][i] - w.min_angle) * w.unit_x);
  };
  auto y_of = [&](std::size_t i) {
    if (w.scale != plot::IntensityScale::Linear || w.vertical_zoom)
      return std::nearbyint(height - m.bottom -
                            (plot::scaled(w, factor ? *factor * fit[1][i] : fit[1][i]) - w.base) * w.unit_y);
    const double scaled = fit[1][i] * w.unit_y;
    return std::nearbyint(height - m.bottom - (factor ? *factor * scaled : scaled));
  };
  double pen_x = x_of(0), pen_y = y_of(0);
  for (std::size_t i = 1; i < n; ++i) {
    const double angle = fit[0][i];
    if (!(w.min_angle <= angle && angle <= w.max_angle)) continue;
    const double x = x_of(i), y = y_of(i);
    if (antialiased) {
      out.push_back({x_of(i - 1), y_of(i - 1), x, y});
    } else {
      out.push_back({pen_x, pen_y, x, y});
      pen_x = x;
      pen_y = y;
    }
  }
  return out;
}

bool clip_segment(PixelSegment& s, double left, double top, double right, double bottom) {
  for (double v : {s.x1, s.y1, s.x2, s.y2})
    if (!std::isfinite(v)) return false;
  // Liang-Barsky: the part of x1 + t·dx, y1 + t·dy with t in 0..1 inside the box.
  const double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
  double t0 = 0, t1 = 1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {s.x1 - left, right - s.x1, s.y1 - top, bottom - s.y1};
  for (int k = 0; k < 4; ++k) {
    if (p[k] == 0) {
      if (q[k] < 0) return false;
      continue;
    }
    const double t = q[k] / p[k];
    if (p[k] < 0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
  }
  const PixelSegment whole = s;
  s.x1 = whole.x1 + t0 * dx;
  s.y1 = whole.y1 + t0 * dy;
  s.x2 = whole.x1 + t1 * dx;
  s.y2 = whole.y1 + t1 * dy;
  return true;
}

}  // namespace fits
