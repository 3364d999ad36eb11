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

// Least squares of the columns in `passive` only (normal equations, Gaussian elimination
// with pivoting); the other unknowns are 0.
std::vector<double> passive_solution(const Matrix& a, const std::vector<double>& b,
                                     const std::vector<bool>& passive) {
  const std::size_t n = passive.size();
  std::vector<std::size_t> cols;
  for (std::size_t c = 0; c < n; ++c)
    if (passive[c]) cols.push_back(c);
  const std::size_t k = cols.size();
  Matrix m(k, std::vector<double>(k + 1, 0.0));
  for (std::size_t r = 0; r < a.size(); ++r)
    for (std::size_t i = 0; i < k; ++i) {
      const double ai = a[r][cols[i]];
      if (ai == 0) continue;
      for (std::size_t j = 0; j < k; ++j) m[i][j] += ai * a[r][cols[j]];
      m[i][k] += ai * b[r];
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
std::vector<double> nnls(const Matrix& a, const std::vector<double>& b, std::size_t n) {
  std::vector<double> x(n, 0.0);
  std::vector<bool> passive(n, false);
  for (int outer = 0; outer < int(3 * n) + 10; ++outer) {
    // Gradient of ½‖Ax − b‖²'s negative: Aᵀ(b − Ax).
    std::vector<double> w(n, 0.0);
    for (std::size_t r = 0; r < a.size(); ++r) {
      double res = b[r];
      for (std::size_t c = 0; c < n; ++c) res -= a[r][c] * x[c];
      for (std::size_t c = 0; c < n; ++c) w[c] += a[r][c] * res;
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
      const std::vector<double> z = passive_solution(a, b, passive);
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
  // The engine's average: N(φ) = 2·Δψ/180 · Σ_ψ f(arccos(cos φ·cos ψ)), f interpolated
  // linearly in its table; it is linear in the table values.
  const int itf = int(90 / (g.step_psi - 0.0001));
  const int niph = std::min(int(90 / g.step_phi), 360);
  const std::size_t n = std::size_t(g.values);
  Matrix a(std::size_t(niph), std::vector<double>(n, 0.0));
  std::vector<double> target(static_cast<std::size_t>(niph), 0.0);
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
      a[std::size_t(i)][lo] += (1 - frac) * 2 * g.step_psi / 180;
      a[std::size_t(i)][lo + 1] += frac * 2 * g.step_psi / 180;
    }
    target[std::size_t(i)] = march_dollase(r, i * g.step_phi);
  }
  OrientationFunction out;
  out.values = nnls(a, target, n);
  const double top = *std::max_element(target.begin(), target.end());
  for (int i = 0; i < niph; ++i) {
    double v = 0;
    for (std::size_t c = 0; c < n; ++c) v += a[std::size_t(i)][c] * out.values[c];
    out.worst_error = std::max(out.worst_error, std::abs(v - target[std::size_t(i)]) / top);
  }
  return out;
}

}  // namespace texture
