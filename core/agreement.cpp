// Profile agreement factors between a measured and a calculated pattern.
#include "agreement.h"

#include "linear_fit.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace agreement {

namespace {

// The fit at the ascending angles at[0..n) by straight lines between its points; `put(i, v)`
// receives each angle the fit covers. Both sequences ascend, so one walk along the fit
// serves every angle.
template <class Put>
void interpolate_onto(const Dataset& fit, const double* at, std::size_t n, Put&& put) {
  const auto& fx = fit[0];
  const auto& fy = fit[1];
  if (fx.empty()) return;
  std::size_t j = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = at[i];
    if (!(x >= fx.front() && x <= fx.back())) continue;
    while (j + 1 < fx.size() && fx[j + 1] < x) ++j;
    if (j + 1 >= fx.size() || fx[j] == x) {
      put(i, fy[j]);
      continue;
    }
    const double x0 = fx[j], x1 = fx[j + 1];
    put(i, x1 == x0 ? fy[j + 1] : fy[j] + (fy[j + 1] - fy[j]) * (x - x0) / (x1 - x0));
  }
}

}  // namespace

std::vector<std::optional<double>> on_grid(const Dataset& fit, const std::vector<double>& at) {
  std::vector<std::optional<double>> out(at.size());
  interpolate_onto(fit, at.data(), at.size(), [&](std::size_t i, double v) { out[i] = v; });
  return out;
}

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
  interpolate_onto(fit, mx.data() + first, last - first, [&](std::size_t i, double v) { c[i] = v; });
  auto xs = [&](std::size_t i) { return mx[first + i]; };
  const std::size_t unknowns = linear_background ? 3 : 1;
  // The background's origin in the middle of the range keeps its normal equations well
  // conditioned.
  const double origin = 0.5 * (mx[first] + mx[last - 1]);
  std::vector<double> a(unknowns * unknowns), b(unknowns);
  std::size_t n = 0;
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (std::isnan(c[i])) continue;
    const double yo = my[first + i];
    const double w = weight[i] = linfit::weight(yo);
    const std::array<double, 3> basis{c[i], 1.0, xs(i) - origin};
    for (std::size_t r = 0; r < unknowns; ++r) {
      for (std::size_t k = 0; k < unknowns; ++k) a[r * unknowns + k] += w * basis[r] * basis[k];
      b[r] += w * basis[r] * yo;
    }
    ++n;
  }
  if (n <= unknowns) return std::nullopt;
  if (!linfit::solve(a, b, unknowns) ||
      !std::all_of(b.begin(), b.end(), [](double v) { return std::isfinite(v); }))
    return std::nullopt;
  const std::vector<double>& p = b;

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
