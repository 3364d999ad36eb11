// Statistics of a refinement: covariance with undetermined parameters set apart, serial
// correlation of the residuals, agreement factors.
#include "statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace refine::stats {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A parameter counts as having no effect when its column norm times its range is at most this
// share of the largest such product.
constexpr double kNoEffect = 1e-8;   // column norm against the largest, over the range
constexpr double kSingular = 1e-10;  // eigenvalue against the largest
constexpr double kShare = 1e-3;      // a parameter's part in a singular direction

// Eigenvalues and eigenvectors of the symmetric n x n matrix a (row-major) by cyclic
// Jacobi rotations; vectors in the columns of v. The matrices are a few parameters wide.
void eigen(std::vector<double> a, std::size_t n, std::vector<double>& values,
           std::vector<double>& v) {
  // v starts as the identity and accumulates every rotation, so its columns end up as the
  // eigenvectors.
  v.assign(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) v[i * n + i] = 1;
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0, diag = 0;
    for (std::size_t p = 0; p < n; ++p) {
      diag += a[p * n + p] * a[p * n + p];
      for (std::size_t q = p + 1; q < n; ++q) off += a[p * n + q] * a[p * n + q];
    }
    // Stops when the off-diagonal sum of squares is negligible against the diagonal, or after 100
    // sweeps.
    if (off <= 1e-34 * diag || off == 0) break;
    for (std::size_t p = 0; p < n; ++p)
      for (std::size_t q = p + 1; q < n; ++q) {
        const double apq = a[p * n + q];
        if (apq == 0) continue;
        const double theta = (a[q * n + q] - a[p * n + p]) / (2 * apq);
        // The smaller root of t^2 + 2 theta t - 1 = 0, so |t| <= 1. The rotation angle stays
        // within 45 degrees, and the rotation makes a[p][q] zero.
        const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        for (std::size_t k = 0; k < n; ++k) {  // columns p and q
          const double akp = a[k * n + p], akq = a[k * n + q];
          a[k * n + p] = c * akp - s * akq;
          a[k * n + q] = s * akp + c * akq;
        }
        // Rotating the columns and then the rows gives J^T A J, which keeps a symmetric.
        for (std::size_t k = 0; k < n; ++k) {  // rows p and q
          const double apk = a[p * n + k], aqk = a[q * n + k];
          a[p * n + k] = c * apk - s * aqk;
          a[q * n + k] = s * apk + c * aqk;
        }
        for (std::size_t k = 0; k < n; ++k) {
          const double vkp = v[k * n + p], vkq = v[k * n + q];
          v[k * n + p] = c * vkp - s * vkq;
          v[k * n + q] = s * vkp + c * vkq;
        }
      }
  }
  values.resize(n);
  // The eigenvalues are read from the diagonal, unsorted and in the same order as the columns of
  // v.
  for (std::size_t i = 0; i < n; ++i) values[i] = a[i * n + i];
}

}  // namespace

Covariance covariance(const std::vector<std::vector<double>>& columns,
                      const std::vector<double>& range, double s2) {
  const std::size_t m = columns.size();
  Covariance c;
  c.no_effect.assign(m, 0);
  c.determined.assign(m, 0);
  c.sigma.assign(m, kNaN);
  c.correlation.assign(m * m, kNaN);
  std::vector<double> norm(m, 0.0);
  double largest = 0;
  for (std::size_t k = 0; k < m; ++k) {
    double s = 0;
    for (double v : columns[k]) s += v * v;
    norm[k] = std::sqrt(s);
    // A parameter without a range entry is measured by its column norm alone.
    const double r = k < range.size() ? std::fabs(range[k]) : 1.0;
    if (std::isfinite(norm[k] * r)) largest = std::max(largest, norm[k] * r);
  }
  std::vector<std::size_t> kept;
  for (std::size_t k = 0; k < m; ++k) {
    const double r = k < range.size() ? std::fabs(range[k]) : 1.0;
    // Flags zero, NaN and infinite norms, and effects too small over the range. Example: with
    // largest 1e3, any column whose norm times range is at most 1e-5 is flagged.
    if (!(norm[k] > 0) || !std::isfinite(norm[k]) || norm[k] * r <= kNoEffect * largest)
      c.no_effect[k] = 1;
    else
      kept.push_back(k);
  }

  // The normal matrix of the unit columns (their cosines): the conditions below are then
  // independent of each parameter's unit.
  std::vector<double> values, vectors;
  // Each pass either returns or drops at least one parameter, because a unit eigenvector has an
  // entry of at least 1/sqrt(n). So the loop ends.
  for (;;) {
    const std::size_t n = kept.size();
    if (n == 0) return c;
    std::vector<double> a(n * n);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = i; j < n; ++j) {
        double s = 0;
        const auto& ci = columns[kept[i]];
        const auto& cj = columns[kept[j]];
        for (std::size_t q = 0; q < ci.size() && q < cj.size(); ++q) s += ci[q] * cj[q];
        // The entries are cosines between columns, with 1 on the diagonal.
        a[i * n + j] = a[j * n + i] = s / (norm[kept[i]] * norm[kept[j]]);
      }
    eigen(a, n, values, vectors);
    const double top = *std::max_element(values.begin(), values.end());
    std::vector<char> drop(n, 0);
    bool any = false;
    for (std::size_t e = 0; e < n; ++e) {
      // Eigenvalues at most 1e-10 of the largest mark a direction along which the fit does not
      // change.
      if (values[e] > kSingular * top) continue;
      any = true;
      // The direction in the parameters' own units: unit column i scaled back by its norm.
      std::vector<double> dir(m, 0.0);
      double big = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const double share = vectors[i * n + e];
        // Every parameter whose share is at least 1e-3 is dropped from the next pass, not only the
        // largest one.
        if (std::fabs(share) < kShare) continue;
        drop[i] = 1;
        // Dividing by the norm turns the unit-column share into a step in the parameter's own
        // units.
        dir[kept[i]] = share / norm[kept[i]];
        if (std::fabs(dir[kept[i]]) > std::fabs(big)) big = dir[kept[i]];
      }
      // The first coefficient positive and the largest of magnitude 1.
      std::size_t first = 0;
      while (first < m && dir[first] == 0) ++first;
      const double sign = first < m && dir[first] < 0 ? -1.0 : 1.0;
      // Example: dir (0, -0.4, 0.2) gives big = -0.4 and sign = -1, so the result is (0, 1, -0.5).
      for (double& d : dir) d = d * sign / std::fabs(big);
      c.singular.push_back(std::move(dir));
    }
    if (!any) {
      // Inverse of the cosine matrix from its eigenvectors; back in units by the norms.
      std::vector<double> inv(n * n, 0.0);
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
          double s = 0;
          // The inverse is V diag(1/lambda) V^T. No eigenvalue is near zero on this path.
          for (std::size_t e = 0; e < n; ++e) s += vectors[i * n + e] * vectors[j * n + e] / values[e];
          inv[i * n + j] = s;
        }
      for (std::size_t i = 0; i < n; ++i) {
        c.determined[kept[i]] = 1;
        // The inverse of J^T J is D^-1 C^-1 D^-1 with D the norms, so the variance is inv_ii s2 /
        // norm^2. The max(0) guards against a small negative value from rounding.
        c.sigma[kept[i]] = std::sqrt(std::max(inv[i * n + i], 0.0) * s2) / norm[kept[i]];
        for (std::size_t j = 0; j < n; ++j)
          c.correlation[kept[i] * m + kept[j]] = inv[i * n + j] / std::sqrt(inv[i * n + i] * inv[j * n + j]);
      }
      return c;
    }
    // Dropped parameters keep sigma NaN and determined 0. The rest are refitted with a fresh
    // cosine matrix.
    std::vector<std::size_t> rest;
    for (std::size_t i = 0; i < n; ++i)
      if (!drop[i]) rest.push_back(kept[i]);
    kept = std::move(rest);
  }
}

// Differences are taken only within each series, never across the boundary between two series. The
// sum of squares runs over all series. Example: (1, -1) gives 4 / 2 = 2.
double durbin_watson_series(const std::vector<std::vector<double>>& series) {
  double num = 0, den = 0;
  std::size_t count = 0;
  for (const auto& r : series) {
    count += r.size();
    for (std::size_t i = 0; i < r.size(); ++i) {
      den += r[i] * r[i];
      if (i > 0) num += (r[i] - r[i - 1]) * (r[i] - r[i - 1]);
    }
  }
  // NaN for fewer than two points or all-zero residuals.
  return count >= 2 && den > 0 ? num / den : kNaN;
}

// The lag-one autocorrelation, with pairs taken only within each series.
double serial_correlation_series(const std::vector<std::vector<double>>& series) {
  double num = 0, den = 0;
  std::size_t count = 0;
  for (const auto& r : series) {
    count += r.size();
    for (std::size_t i = 0; i < r.size(); ++i) {
      den += r[i] * r[i];
      if (i > 0) num += r[i] * r[i - 1];
    }
  }
  return count >= 2 && den > 0 ? num / den : kNaN;
}

double berar_lelann_factor_series(const std::vector<std::vector<double>>& series) {
  const double rho = serial_correlation_series(series);
  // !(rho > 0) also catches NaN, so no positive correlation leaves the uncertainties as they are.
  if (!(rho > 0)) return 1.0;
  // Example: rho = 0.6 gives sqrt(1.6 / 0.4) = 2. The clamp keeps the denominator positive.
  return std::sqrt((1 + rho) / std::max(1 - rho, 1e-12));
}

double durbin_watson(const std::vector<double>& r) { return durbin_watson_series(std::vector<std::vector<double>>{r}); }
double serial_correlation(const std::vector<double>& r) { return serial_correlation_series(std::vector<std::vector<double>>{r}); }
double berar_lelann_factor(const std::vector<double>& r) { return berar_lelann_factor_series(std::vector<std::vector<double>>{r}); }

Factors factors(const std::vector<double>& y, const std::vector<double>& c,
                const std::vector<double>& b, const std::vector<double>& w,
                const std::vector<char>& use, int parameters) {
  Factors f;
  f.parameters = parameters;
  double abs_diff = 0, abs_y = 0, abs_net = 0, wy = 0, wnet = 0;
  for (std::size_t i = 0; i < y.size(); ++i) {
    if (!use[i]) continue;
    // net is the measured value less the background. It feeds the background-free Rp and Rwp
    // below.
    const double d = y[i] - c[i], net = y[i] - b[i];
    abs_diff += std::fabs(d);
    abs_y += std::fabs(y[i]);
    abs_net += std::fabs(net);
    f.chi2 += w[i] * d * d;
    wy += w[i] * y[i] * y[i];
    wnet += w[i] * net * net;
    ++f.points;
  }
  // dof can be zero or negative, as with more parameters than used points; then Rexp and GoF are
  // NaN.
  const double dof = static_cast<double>(f.points - parameters);
  f.rp = abs_y > 0 ? abs_diff / abs_y : kNaN;
  f.rwp = wy > 0 ? std::sqrt(f.chi2 / wy) : kNaN;
  f.rexp = wy > 0 && dof > 0 ? std::sqrt(dof / wy) : kNaN;
  f.gof = dof > 0 ? std::sqrt(f.chi2 / dof) : kNaN;
  // The net factors divide the same residuals by the background-subtracted denominators.
  f.rp_net = abs_net > 0 ? abs_diff / abs_net : kNaN;
  f.rwp_net = wnet > 0 ? std::sqrt(f.chi2 / wnet) : kNaN;
  return f;
}

}  // namespace refine::stats
