// Statistics of a refinement at its best point: the covariance of the refined parameters
// from the Jacobian of the weighted residuals (with the parameters the data do not
// determine set apart), the serial correlation of the residuals, and the agreement
// factors.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace refine::stats {

// The covariance of parameters from the Jacobian J of the weighted residuals
// (columns[k][i] = d r_i / d p_k) and the residual variance s2: s2 (J'J)^-1, computed only
// over the parameters the data determine.
struct Covariance {
  // One entry per column.
  std::vector<char> no_effect;    // the column is zero or negligible beside the others
  std::vector<char> determined;   // neither without effect nor in a singular direction
  std::vector<double> sigma;      // sqrt of the variance; NaN where not determined
  // Correlations, row-major, columns x columns; NaN in rows and columns not determined.
  std::vector<double> correlation;
  // Directions in parameter space along which the residuals do not change: per direction
  // one coefficient per column (0 for columns not in it), the largest coefficient 1.
  std::vector<std::vector<double>> singular;
};

// A column whose norm times its parameter's `range` is below 1e-8 of the largest such
// product has no effect; of the rest, combinations whose columns are linearly dependent
// (an eigenvalue of the normalised J'J below 1e-10 of the largest) form singular
// directions, and every parameter with a share of 1e-3 or more in one is not determined.
// `range` (one per column; the parameter's bounds) puts the columns on one footing.
Covariance covariance(const std::vector<std::vector<double>>& columns,
                      const std::vector<double>& range, double s2);

// Durbin-Watson d = sum (r_i - r_{i-1})^2 / sum r_i^2 of residuals in measurement order;
// about 2 for independent residuals, towards 0 when neighbours follow each other. NaN
// for fewer than two residuals or all zero.
double durbin_watson(const std::vector<double>& residuals);

// The lag-one serial correlation rho = sum r_i r_{i-1} / sum r_i^2, and the factor
// sqrt((1 + rho) / (1 - rho)) (1 when rho <= 0) by which Berar and Lelann enlarge the
// standard uncertainties of a fit whose neighbouring residuals are correlated.
double serial_correlation(const std::vector<double>& residuals);
double berar_lelann_factor(const std::vector<double>& residuals);
// The same over several series (the patterns of one refinement): the sums run over all of
// them, but a residual has no neighbour in another series.
double durbin_watson_series(const std::vector<std::vector<double>>& series);
double serial_correlation_series(const std::vector<std::vector<double>>& series);
double berar_lelann_factor_series(const std::vector<std::vector<double>>& series);

// The agreement factors over the points with use[i], with weights w:
//   Rp = sum |y - c| / sum |y|             Rwp = sqrt(sum w (y - c)^2 / sum w y^2)
//   Rexp = sqrt((N - P) / sum w y^2)       GoF = sqrt(sum w (y - c)^2 / (N - P)) = Rwp/Rexp
// and, net of the background b: Rp' = sum |y - c| / sum |y - b|,
//   Rwp' = sqrt(sum w (y - c)^2 / sum w (y - b)^2).
// Each is NaN where its denominator is 0 (or N <= P).
struct Factors {
  long points = 0;
  int parameters = 0;
  double chi2 = 0;
  double rp = 0, rwp = 0, rexp = 0, gof = 0, rp_net = 0, rwp_net = 0;
};
Factors factors(const std::vector<double>& y, const std::vector<double>& calculated,
                const std::vector<double>& background, const std::vector<double>& w,
                const std::vector<char>& use, int parameters);

}  // namespace refine::stats
