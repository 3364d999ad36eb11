// Linear part of a pattern fit: non-negative scales of calculated components plus a
// polynomial background, by weighted least squares; and the agreement factors.
#pragma once

#include <cstddef>
#include <vector>

namespace linfit {

// Weight of a measured intensity: 1 / max(y, 1).
double weight(double y);

struct Result {
  std::vector<double> scales;      // one per component, each >= 0
  std::vector<double> background;  // coefficients of t^0 .. t^order
  std::vector<double> calculated;  // total: scaled components plus background
  std::vector<double> background_curve;
  double chi2 = 0;                 // sum w (y - c)^2
  double rp = 0, rwp = 0, gof = 0;
};

// Background abscissa: t = (x - mid) / half of the fitted points' range, in [-1, 1].
struct BackgroundAxis {
  double mid = 0, half = 1;
  double t(double x) const { return (x - mid) / half; }
};
BackgroundAxis background_axis(const std::vector<double>& x);

// Fits y ~ sum_k s_k components[k] + sum_j b_j t^j over the points with use[i] set;
// `order` < 0 means no background. `other_parameters` (the refined ones) enter the degrees
// of freedom of the goodness of fit. Every vector has the length of x. The exact optimum
// under s_k >= 0 is found by trying each set of free scales (components are few).
// `weights`, when given, replaces weight(y[i]) point by point (unit weights, or 1/sigma^2).
Result fit(const std::vector<double>& x, const std::vector<double>& y,
           const std::vector<char>& use, const std::vector<std::vector<double>>& components,
           int order, int other_parameters, const std::vector<double>* weights = nullptr);

// Rp = sum|y - c| / sum|y|; Rwp = sqrt(sum w (y - c)^2 / sum w y^2);
// GoF = sqrt(sum w (y - c)^2 / (N - P)) (0 when N <= P). Over the points with use[i].
void agreement(const std::vector<double>& y, const std::vector<double>& c,
               const std::vector<char>& use, int parameters, Result& r,
               const std::vector<double>* weights = nullptr);

// Solves the symmetric system a x = b (n x n, row-major) by Gaussian elimination with
// partial pivoting; false when it is singular. Also used for small inverses.
bool solve(std::vector<double> a, std::vector<double>& b, std::size_t n);

}  // namespace linfit
