// An orientation function whose orientation average gives March–Dollase texture weights.
#include "march_dollase.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace texture {

namespace {

constexpr double kPi = std::numbers::pi;

using Matrix = std::vector<std::vector<double>>;  // rows

// The engine's orientation average as a matrix (one row per averaged angle, one column per
// table value) and its normal matrix AᵀA. Both depend on the grid only: a refinement of r
// asks for the same grid at every evaluation, so the last one is kept per thread.
struct Design {
  OrientationGrid grid;
  Matrix a;
  // gram[c][e]: the sum over the rows, in order, of a[r][c]·a[r][e], rows where a[r][c]
  // is 0 left out (as the normal equations were once formed for each active set).
  Matrix gram;
  // Per row, the columns [first, last) outside which it holds only zeros: the sums over a
  // row skip them (adding a zero term changes no sum).
  std::vector<std::size_t> first, last;
};

bool same_grid(const OrientationGrid& x, const OrientationGrid& y) {
  return x.values == y.values && x.step == y.step && x.step_psi == y.step_psi && x.step_phi == y.step_phi;
}

const Design& design_for(const OrientationGrid& g) {
  thread_local Design d;
  thread_local bool made = false;
  if (made && same_grid(d.grid, g)) return d;
  made = false;
  // The engine's average: N(φ) = 2·Δψ/180 · Σ_ψ f(arccos(cos φ·cos ψ)), f interpolated
  // linearly in its table; it is linear in the table values.
  const int itf = int(90 / (g.step_psi - 0.0001));
  const int niph = std::min(int(90 / g.step_phi), 360);
  const std::size_t n = std::size_t(g.values);
  d.grid = g;
  d.a.assign(std::size_t(niph), std::vector<double>(n, 0.0));
  for (int i = 0; i < niph; ++i) {
    const double phi = i * g.step_phi * kPi / 180;
    for (int j = 0; j < itf; ++j) {
      const double psi = j * g.step_psi * kPi / 180;
      const double alpha = std::acos(std::clamp(std::cos(phi) * std::cos(psi), -1.0, 1.0)) * 180 / kPi;
      std::size_t lo = std::size_t(alpha / g.step);
      double frac = alpha / g.step - double(lo);
      if (lo + 1 >= n) {
        lo = n - 2;
        frac = 1;
      }
      d.a[std::size_t(i)][lo] += (1 - frac) * 2 * g.step_psi / 180;
      d.a[std::size_t(i)][lo + 1] += frac * 2 * g.step_psi / 180;
    }
  }
  d.first.assign(d.a.size(), 0);
  d.last.assign(d.a.size(), 0);
  for (std::size_t r = 0; r < d.a.size(); ++r) {
    std::size_t lo = 0, hi = n;
    while (lo < n && d.a[r][lo] == 0) ++lo;
    while (hi > lo && d.a[r][hi - 1] == 0) --hi;
    d.first[r] = lo;
    d.last[r] = hi;
  }
  d.gram.assign(n, std::vector<double>(n, 0.0));
  for (const std::vector<double>& row : d.a)
    for (std::size_t c = 0; c < n; ++c) {
      const double ac = row[c];
      if (ac == 0) continue;
      for (std::size_t e = 0; e < n; ++e) d.gram[c][e] += ac * row[e];
    }
  made = true;
  return d;
}

// Least squares of the columns in `passive` only (the normal equations taken from the
// normal matrix and Aᵀb, Gaussian elimination with pivoting); the other unknowns are 0.
std::vector<double> passive_solution(const Matrix& gram, const std::vector<double>& atb,
                                     const std::vector<bool>& passive) {
  const std::size_t n = passive.size();
  std::vector<std::size_t> cols;
  for (std::size_t c = 0; c < n; ++c)
    if (passive[c]) cols.push_back(c);
  const std::size_t k = cols.size();
  Matrix m(k, std::vector<double>(k + 1, 0.0));
  for (std::size_t i = 0; i < k; ++i) {
    for (std::size_t j = 0; j < k; ++j) m[i][j] = gram[cols[i]][cols[j]];
    m[i][k] = atb[cols[i]];
  }
  // A tiny ridge keeps columns that no row reaches from making the system singular.
  for (std::size_t i = 0; i < k; ++i) m[i][i] += 1e-12;
  for (std::size_t c = 0; c < k; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < k; ++r)
      if (std::abs(m[r][c]) > std::abs(m[pivot][c])) pivot = r;
    std::swap(m[c], m[pivot]);
    for (std::size_t r = c + 1; r < k; ++r) {
      const double f = m[r][c] / m[c][c];
      for (std::size_t j = c; j <= k; ++j) m[r][j] -= f * m[c][j];
    }
  }
  std::vector<double> z(k);
  for (std::size_t c = k; c-- > 0;) {
    double v = m[c][k];
    for (std::size_t j = c + 1; j < k; ++j) v -= m[c][j] * z[j];
    z[c] = v / m[c][c];
  }
  std::vector<double> x(n, 0.0);
  for (std::size_t i = 0; i < k; ++i) x[cols[i]] = z[i];
  return x;
}

// Non-negative least squares, Lawson and Hanson's active-set method.
std::vector<double> nnls(const Design& d, const std::vector<double>& b, std::size_t n) {
  const Matrix& a = d.a;
  std::vector<double> atb(n, 0.0);
  for (std::size_t r = 0; r < a.size(); ++r)
    for (std::size_t c = 0; c < n; ++c)
      if (a[r][c] != 0) atb[c] += a[r][c] * b[r];
  std::vector<double> x(n, 0.0);
  std::vector<bool> passive(n, false);
  for (int outer = 0; outer < int(3 * n) + 10; ++outer) {
    // Gradient of ½‖Ax − b‖²'s negative: Aᵀ(b − Ax).
    std::vector<double> w(n, 0.0);
    for (std::size_t r = 0; r < a.size(); ++r) {
      const std::vector<double>& row = a[r];
      double res = b[r];
      for (std::size_t c = d.first[r]; c < d.last[r]; ++c) res -= row[c] * x[c];
      for (std::size_t c = d.first[r]; c < d.last[r]; ++c) w[c] += row[c] * res;
    }
    std::size_t best = n;
    double best_w = 1e-12;
    for (std::size_t c = 0; c < n; ++c)
      if (!passive[c] && w[c] > best_w) {
        best_w = w[c];
        best = c;
      }
    if (best == n) break;
    passive[best] = true;
    for (int inner = 0; inner < int(3 * n) + 10; ++inner) {
      const std::vector<double> z = passive_solution(d.gram, atb, passive);
      bool feasible = true;
      for (std::size_t c = 0; c < n; ++c)
        if (passive[c] && z[c] <= 0) feasible = false;
      if (feasible) {
        x = z;
        break;
      }
      double alpha = 1;
      for (std::size_t c = 0; c < n; ++c)
        if (passive[c] && z[c] <= 0) alpha = std::min(alpha, x[c] / (x[c] - z[c]));
      for (std::size_t c = 0; c < n; ++c) {
        x[c] += alpha * (z[c] - x[c]);
        if (passive[c] && x[c] <= 1e-15) {
          passive[c] = false;
          x[c] = 0;
        }
      }
    }
  }
  return x;
}

}  // namespace

double march_dollase(double r, double phi) {
  const double s = std::sin(phi * kPi / 180), c = std::cos(phi * kPi / 180);
  return std::pow(r * r * s * s + c * c / r, -1.5);
}

OrientationFunction orientation_from_march_dollase(double r, const OrientationGrid& g) {
  if (!(r > 0) || !std::isfinite(r)) throw TextureError("the March–Dollase r must be above 0");
  if (g.values < 2 || !(g.step > 0) || !(g.step_psi > 0) || !(g.step_phi > 0) ||
      (g.values - 1) * g.step < 90)
    throw TextureError(
        "the orientation grid must reach 90° with at least two values and positive steps");
  const Design& d = design_for(g);
  const Matrix& a = d.a;
  const int niph = int(a.size());
  const std::size_t n = std::size_t(g.values);
  std::vector<double> target(static_cast<std::size_t>(niph), 0.0);
  for (int i = 0; i < niph; ++i) target[std::size_t(i)] = march_dollase(r, i * g.step_phi);
  OrientationFunction out;
  out.values = nnls(d, target, n);
  const double top = *std::max_element(target.begin(), target.end());
  for (int i = 0; i < niph; ++i) {
    double v = 0;
    for (std::size_t c = 0; c < n; ++c) v += a[std::size_t(i)][c] * out.values[c];
    out.worst_error = std::max(out.worst_error, std::abs(v - target[std::size_t(i)]) / top);
  }
  return out;
}

}  // namespace texture
