// Antialiased line segments (Xiaolin Wu's algorithm).
#include "antialias.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace antialias {

namespace {

double frac(double v) { return v - std::trunc(v); }  // keeps the sign of v
double rfrac(double v) { return 1 - frac(v); }
long long round_even(double v) { return static_cast<long long>(std::nearbyint(v)); }

}  // namespace

std::uint32_t blend(std::uint32_t old_colour, std::uint32_t line_colour, double coverage) {
  std::uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const double old_c = (old_colour >> shift) & 0xFF;
    const double line_c = (line_colour >> shift) & 0xFF;
    const auto v = static_cast<std::uint32_t>(round_even((1 - coverage) * old_c + coverage * line_c));
    out |= (v & 0xFF) << shift;
  }
  return out;
}

void draw_line(PixelSurface& surface, double x1, double y1, double x2, double y2,
               std::uint32_t line_colour) {
  constexpr double kFarAway = 1e12;  // no caller's pixel is this far; guards the casts below
  for (double v : {x1, y1, x2, y2})
    if (!(std::abs(v) < kFarAway)) return;
  double dx = x2 - x1;
  double dy = y2 - y1;
  const bool swapped = std::abs(dy) > std::abs(dx);
  if (swapped) {
    std::swap(x1, y1);
    std::swap(x2, y2);
    std::swap(dx, dy);
  }
  if (x2 < x1) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  const double gradient = dy == 0 ? 0 : dy / dx;

  const int w = surface.width();
  const int h = surface.height();
  auto plot = [&](double x, double y, double c) {
    const long long px = round_even(swapped ? y : x);
    const long long py = round_even(swapped ? x : y);
    if (px < 0 || py < 0 || px >= w || py >= h) return;
    c = std::clamp(c, 0.0, 1.0);
    const int ix = static_cast<int>(px);
    const int iy = static_cast<int>(py);
    surface.set_pixel(ix, iy, blend(surface.pixel(ix, iy), line_colour, c));
  };

  double xend = std::nearbyint(x1);
  double yend = y1 + gradient * (xend - x1);
  double xgap = rfrac(x1 + 0.5);
  const double xpxl1 = xend;
  const double ypxl1 = std::floor(yend);
  plot(xpxl1, ypxl1, rfrac(yend) * xgap);
  plot(xpxl1, ypxl1 + 1, frac(yend) * xgap);
  double intery = yend + gradient;

  xend = std::nearbyint(x2);
  yend = y2 + gradient * (xend - x2);
  xgap = frac(x2 + 0.5);
  const double xpxl2 = xend;
  const double ypxl2 = std::floor(yend);
  plot(xpxl2, ypxl2, rfrac(yend) * xgap);
  plot(xpxl2, ypxl2 + 1, frac(yend) * xgap);

  // Columns beyond the surface change nothing. The interior value is accumulated column by
  // column as the algorithm does, except across a very long run of columns before the
  // surface, which is crossed in one step.
  constexpr long long kLongestWalk = 1 << 20;
  const long long limit = swapped ? h : w;
  long long from = round_even(xpxl1) + 1;
  const long long to = std::min(round_even(xpxl2) - 1, limit - 1);
  if (from < -kLongestWalk) {
    intery += gradient * static_cast<double>(-from);
    from = 0;
  }
  for (long long x = from; x <= to; ++x) {
    const double fy = std::floor(intery);
    plot(static_cast<double>(x), fy, rfrac(intery));
    plot(static_cast<double>(x), fy + 1, frac(intery));
    intery += gradient;
  }
}

}  // namespace antialias
