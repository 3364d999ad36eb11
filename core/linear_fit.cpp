// Linear part of a pattern fit: non-negative scales, polynomial background, agreement.
#include "linear_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace linfit {

double weight(double y) { return 1.0 / std::max(y, 1.0); }

BackgroundAxis background_axis(const std::vector<double>& x) {
  BackgroundAxis a;
  if (x.empty()) return a;
  const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
  a.mid = 0.5 * (*lo + *hi);
  a.half = *hi > *lo ? 0.5 * (*hi - *lo) : 1.0;
  return a;
}

bool solve(std::vector<double> a, std::vector<double>& b, std::size_t n) {
  double scale = 0;
  for (double v : a) scale = std::max(scale, std::fabs(v));
  if (scale == 0) return n == 0;
  for (std::size_t col = 0; col < n; ++col) {
    std::size_t piv = col;
    for (std::size_t r = col + 1; r < n; ++r)
      if (std::fabs(a[r * n + col]) > std::fabs(a[piv * n + col])) piv = r;
    if (std::fabs(a[piv * n + col]) <= scale * 1e-14) return false;
    if (piv != col) {
      for (std::size_t k = 0; k < n; ++k) std::swap(a[col * n + k], a[piv * n + k]);
      std::swap(b[col], b[piv]);
    }
    for (std::size_t r = col + 1; r < n; ++r) {
      const double f = a[r * n + col] / a[col * n + col];
      if (f == 0) continue;
      for (std::size_t k = col; k < n; ++k) a[r * n + k] -= f * a[col * n + k];
      b[r] -= f * b[col];
    }
  }
  for (std::size_t i = n; i-- > 0;) {
    double s = b[i];
    for (std::size_t k = i + 1; k < n; ++k) s -= a[i * n + k] * b[k];
    b[i] = s / a[i * n + i];
  }
  return true;
}

void agreement(const std::vector<double>& y, const std::vector<double>& c,
               const std::vector<char>& use, int parameters, Result& r,
               const std::vector<double>* weights) {
  double abs_diff = 0, abs_y = 0, wdiff = 0, wy = 0;
  long n = 0;
  for (std::size_t i = 0; i < y.size(); ++i) {
    if (!use[i]) continue;
    const double w = weights ? (*weights)[i] : weight(y[i]), d = y[i] - c[i];
    abs_diff += std::fabs(d);
    abs_y += std::fabs(y[i]);
    wdiff += w * d * d;
    wy += w * y[i] * y[i];
    ++n;
  }
  r.chi2 = wdiff;
  r.rp = abs_y > 0 ? abs_diff / abs_y : 0;
  r.rwp = wy > 0 ? std::sqrt(wdiff / wy) : 0;
  r.gof = n > parameters ? std::sqrt(wdiff / static_cast<double>(n - parameters)) : 0;
}

Result fit(const std::vector<double>& x, const std::vector<double>& y,
           const std::vector<char>& use, const std::vector<std::vector<double>>& components,
           int order, int other_parameters, const std::vector<double>* weights) {
  const std::size_t nc = components.size();
  const std::size_t nb = order >= 0 ? static_cast<std::size_t>(order) + 1 : 0;
  const std::size_t m = nc + nb;
  std::vector<double> xs;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (use[i]) xs.push_back(x[i]);
  const BackgroundAxis axis = background_axis(xs);

  // Weighted normal equations of every column at once; subsets take their rows and columns.
  std::vector<double> gram(m * m, 0.0), rhs(m, 0.0), col(m);
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (!use[i]) continue;
    const double w = weights ? (*weights)[i] : weight(y[i]);
    for (std::size_t k = 0; k < nc; ++k) col[k] = components[k][i];
    double p = 1, t = axis.t(x[i]);
    for (std::size_t j = 0; j < nb; ++j, p *= t) col[nc + j] = p;
    for (std::size_t a = 0; a < m; ++a) {
      const double wa = w * col[a];
      rhs[a] += wa * y[i];
      for (std::size_t b = a; b < m; ++b) gram[a * m + b] += wa * col[b];
    }
  }
  for (std::size_t a = 0; a < m; ++a)
    for (std::size_t b = 0; b < a; ++b) gram[a * m + b] = gram[b * m + a];

  // Chi-square of a coefficient vector from the normal equations: y'Wy - 2 c'r + c'Gc;
  // compared between subsets only, so the constant y'Wy is left out.
  auto chi2_part = [&](const std::vector<double>& c) {
    double s = 0;
    for (std::size_t a = 0; a < m; ++a) {
      double g = 0;
      for (std::size_t b = 0; b < m; ++b) g += gram[a * m + b] * c[b];
      s += c[a] * (g - 2 * rhs[a]);
    }
    return s;
  };
  std::vector<double> best(m, 0.0);
  double best_chi2 = std::numeric_limits<double>::infinity();
  for (std::size_t mask = 0; mask < (std::size_t{1} << nc); ++mask) {
    std::vector<std::size_t> cols;
    for (std::size_t k = 0; k < nc; ++k)
      if (mask & (std::size_t{1} << k)) cols.push_back(k);
    for (std::size_t j = 0; j < nb; ++j) cols.push_back(nc + j);
    const std::size_t n = cols.size();
    std::vector<double> a(n * n), b(n);
    for (std::size_t i = 0; i < n; ++i) {
      b[i] = rhs[cols[i]];
      for (std::size_t j = 0; j < n; ++j) a[i * n + j] = gram[cols[i] * m + cols[j]];
    }
    if (!solve(a, b, n)) continue;
    std::vector<double> c(m, 0.0);
    bool feasible = true;
    for (std::size_t i = 0; i < n; ++i) {
      c[cols[i]] = b[i];
      if (cols[i] < nc && b[i] < 0) feasible = false;
    }
    if (!feasible) continue;
    const double chi = chi2_part(c);
    if (chi < best_chi2) {
      best_chi2 = chi;
      best = c;
    }
  }

  Result r;
  r.scales.assign(best.begin(), best.begin() + static_cast<long>(nc));
  r.background.assign(best.begin() + static_cast<long>(nc), best.end());
  r.calculated.assign(x.size(), 0.0);
  r.background_curve.assign(x.size(), 0.0);
  for (std::size_t i = 0; i < x.size(); ++i) {
    double bg = 0, p = 1;
    const double t = axis.t(x[i]);
    for (std::size_t j = 0; j < nb; ++j, p *= t) bg += r.background[j] * p;
    double c = bg;
    for (std::size_t k = 0; k < nc; ++k) c += r.scales[k] * components[k][i];
    r.calculated[i] = c;
    r.background_curve[i] = bg;
  }
  agreement(y, r.calculated, use, static_cast<int>(m) + other_parameters, r, weights);
  return r;
}

}  // namespace linfit
