// Profile agreement factors between a measured and a calculated pattern.
#include "agreement.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace agreement {

std::vector<std::optional<double>> on_grid(const Dataset& fit, const std::vector<double>& at) {
  std::vector<std::optional<double>> out(at.size());
  const auto& fx = fit[0];
  const auto& fy = fit[1];
  if (fx.empty()) return out;
  // Both sequences ascend, so one walk along the fit serves every measured angle.
  std::size_t j = 0;
  for (std::size_t i = 0; i < at.size(); ++i) {
    const double x = at[i];
    if (!(x >= fx.front() && x <= fx.back())) continue;
    while (j + 1 < fx.size() && fx[j + 1] < x) ++j;
    if (j + 1 >= fx.size() || fx[j] == x) {
      out[i] = fy[j];
      continue;
    }
    const double x0 = fx[j], x1 = fx[j + 1];
    out[i] = x1 == x0 ? fy[j + 1] : fy[j] + (fy[j + 1] - fy[j]) * (x - x0) / (x1 - x0);
  }
  return out;
}

namespace {

// Solves the symmetric system a·p = b of size n (1..3) by elimination with pivoting;
// false when it is singular.
template <std::size_t N>
bool solve(std::array<std::array<double, N>, N> a, std::array<double, N> b, std::size_t n,
           std::array<double, N>& p) {
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t best = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::abs(a[r][c]) > std::abs(a[best][c])) best = r;
    if (!(std::abs(a[best][c]) > 1e-300)) return false;
    std::swap(a[c], a[best]);
    std::swap(b[c], b[best]);
    for (std::size_t r = c + 1; r < n; ++r) {
      const double f = a[r][c] / a[c][c];
      for (std::size_t k = c; k < n; ++k) a[r][k] -= f * a[c][k];
      b[r] -= f * b[c];
    }
  }
  for (std::size_t c = n; c-- > 0;) {
    double s = b[c];
    for (std::size_t k = c + 1; k < n; ++k) s -= a[c][k] * p[k];
    p[c] = s / a[c][c];
  }
  return std::all_of(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(n),
                     [](double v) { return std::isfinite(v); });
}

}  // namespace

std::optional<Factors> compute(const Dataset& measured, const Dataset& fit, double lo, double hi,
                               bool linear_background) {
  const auto& mx = measured[0];
  const auto& my = measured[1];
  const auto first = static_cast<std::size_t>(std::lower_bound(mx.begin(), mx.end(), lo) - mx.begin());
  const auto last = static_cast<std::size_t>(std::upper_bound(mx.begin(), mx.end(), hi) - mx.begin());
  if (first >= last) return std::nullopt;
  // The fit on the measured angles in one walk, NaN where it does not reach; the buffer
  // is kept between calls, as a redraw computes the factors of every displayed fit.
  thread_local std::vector<double> c, weight;
  c.assign(last - first, std::nan(""));
  weight.resize(last - first);
  {
    const auto& fx = fit[0];
    const auto& fy = fit[1];
    std::size_t j = 0;
    for (std::size_t i = first; i < last && !fx.empty(); ++i) {
      const double x = mx[i];
      if (!(x >= fx.front() && x <= fx.back())) continue;
      while (j + 1 < fx.size() && fx[j + 1] < x) ++j;
      if (j + 1 >= fx.size() || fx[j] == x || fx[j + 1] == fx[j])
        c[i - first] = fx[j] == x || j + 1 >= fx.size() ? fy[j] : fy[j + 1];
      else
        c[i - first] = fy[j] + (fy[j + 1] - fy[j]) * (x - fx[j]) / (fx[j + 1] - fx[j]);
    }
  }
  auto xs = [&](std::size_t i) { return mx[first + i]; };
  const std::size_t unknowns = linear_background ? 3 : 1;
  // The background's origin in the middle of the range keeps its normal equations well
  // conditioned.
  const double origin = 0.5 * (mx[first] + mx[last - 1]);
  std::array<std::array<double, 3>, 3> a{};
  std::array<double, 3> b{};
  std::size_t n = 0;
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (std::isnan(c[i])) continue;
    const double yo = my[first + i];
    const double w = weight[i] = 1 / std::max(yo, 1.0);
    const std::array<double, 3> basis{c[i], 1.0, xs(i) - origin};
    for (std::size_t r = 0; r < unknowns; ++r) {
      for (std::size_t k = 0; k < unknowns; ++k) a[r][k] += w * basis[r] * basis[k];
      b[r] += w * basis[r] * yo;
    }
    ++n;
  }
  if (n <= unknowns) return std::nullopt;
  std::array<double, 3> p{};
  if (!solve(a, b, unknowns, p)) return std::nullopt;

  Factors f;
  f.scale = p[0];
  if (linear_background) {
    f.background_a = p[1];
    f.background_b = p[2];
    f.background_origin = origin;
  }
  f.points = n;
  double abs_diff = 0, abs_obs = 0, wss = 0, wobs = 0;
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (std::isnan(c[i])) continue;
    const double yo = my[first + i];
    const double w = weight[i];
    const double d = yo - calculated(f, xs(i), c[i]);
    abs_diff += std::abs(d);
    abs_obs += std::abs(yo);
    wss += w * d * d;
    wobs += w * yo * yo;
  }
  if (!(abs_obs > 0) || !(wobs > 0)) return std::nullopt;
  f.rp = abs_diff / abs_obs;
  f.rwp = std::sqrt(wss / wobs);
  f.gof = std::sqrt(wss / static_cast<double>(n - unknowns));
  return f;
}

}  // namespace agreement
