// Refinement statistics against hand calculations (covariance with undetermined parameters,
// serial correlation, agreement factors), and what zerulan-refine reports of them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "measured_pattern.h"
#include "model_marks.h"
#include "refinement.h"
#include "refine_program.h"
#include "run_folder.h"
#include "statistics.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) { return RunFolder::slurp(p); }

// The bundled two-component example in `dir`, the hk model's line `line` marked with `mark`.
void two_components(const fs::path& dir, int line = 0, const std::string& mark = "") {
  fs::copy(SOURCE_DIR "/examples/montmorillonite/refine", dir / "refine", fs::copy_options::recursive);
  fs::copy_file(SOURCE_DIR "/examples/montmorillonite/montmorillonite_Wyoming_RockJock_CuKa.xy",
                dir / "measured.xy");
  if (line == 0) return;
  const fs::path hk = dir / "refine" / "hk" / "zerulan.dat";
  std::istringstream in(slurp(hk));
  std::string text, l;
  for (int n = 1; std::getline(in, l); ++n) text += l + (n == line ? "  " + mark : "") + "\n";
  std::ofstream(hk, std::ios::binary) << text;
}

constexpr const char* kTwoComponents = "--range 5 65 --background 3 measured.xy refine/hk refine/00l";

// The row of parameter `name` in refine.res: start, refined, uncertainty, at bound.
std::vector<std::string> parameter_row(const std::string& res, const std::string& name) {
  const std::size_t at = res.find("\n  " + name + "\t");
  if (at == std::string::npos) return {};
  std::vector<std::string> fields;
  std::istringstream row(res.substr(at + 3, res.find('\n', at + 1) - at - 3));
  std::string f;
  while (std::getline(row, f, '\t')) fields.push_back(f);
  return fields;
}

}  // namespace

// y = a x + b x^2 on x = 1..4 with unit weights: J'J = [[30, 100], [100, 354]], its
// determinant 620, so var(a) = s2 354/620, var(b) = s2 30/620, corr = -100/sqrt(354 * 30).
// A column of zeros beside them changes nothing of theirs and is named as without effect;
// a copy of a's column makes a and the copy undetermined along da = 1, dcopy = -1, and b
// is then determined alone: var(b) = s2 / 354.
TEST(Covariance, HandMadeLinearLeastSquares) {
  const std::vector<double> xa{1, 2, 3, 4}, xb{1, 4, 9, 16}, zero(4, 0.0);
  const double s2 = 2;
  struct Case {
    const char* name;
    std::vector<std::vector<double>> columns;
  } cases[] = {{"a, b", {xa, xb}}, {"a, b, no effect", {xa, xb, zero}}, {"no effect, a, b", {zero, xa, xb}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t ia = c.columns[0] == zero ? 1 : 0, ib = ia + 1;
    const refine::stats::Covariance cov =
        refine::stats::covariance(c.columns, std::vector<double>(c.columns.size(), 1.0), s2);
    EXPECT_NEAR(cov.sigma[ia], std::sqrt(s2 * 354 / 620), 1e-12);
    EXPECT_NEAR(cov.sigma[ib], std::sqrt(s2 * 30 / 620), 1e-12);
    const std::size_t m = c.columns.size();
    EXPECT_NEAR(cov.correlation[ia * m + ib], -100 / std::sqrt(354.0 * 30), 1e-12);
    EXPECT_NEAR(cov.correlation[ib * m + ia], -100 / std::sqrt(354.0 * 30), 1e-12);
    EXPECT_NEAR(cov.correlation[ia * m + ia], 1, 1e-12);
    EXPECT_TRUE(cov.singular.empty());
    for (std::size_t k = 0; k < m; ++k) {
      EXPECT_EQ(cov.no_effect[k], c.columns[k] == zero ? 1 : 0) << k;
      EXPECT_EQ(cov.determined[k], c.columns[k] == zero ? 0 : 1) << k;
      EXPECT_EQ(std::isnan(cov.sigma[k]), c.columns[k] == zero) << k;
    }
  }
  // Negligible beside the others over the parameters' ranges: no effect either.
  std::vector<double> tiny{1e-13, 0, 0, 0};
  refine::stats::Covariance cov = refine::stats::covariance({xa, tiny}, {1, 1}, s2);
  EXPECT_EQ(cov.no_effect[1], 1);
  EXPECT_NEAR(cov.sigma[0], std::sqrt(s2 / 30), 1e-12);

  cov = refine::stats::covariance({xa, xb, xa}, {1, 1, 1}, s2);
  EXPECT_EQ(cov.determined, (std::vector<char>{0, 1, 0}));
  EXPECT_EQ(cov.no_effect, (std::vector<char>{0, 0, 0}));
  EXPECT_TRUE(std::isnan(cov.sigma[0]) && std::isnan(cov.sigma[2]));
  EXPECT_NEAR(cov.sigma[1], std::sqrt(s2 / 354), 1e-12);
  ASSERT_EQ(cov.singular.size(), 1u);
  EXPECT_NEAR(cov.singular[0][0], 1, 1e-9);
  EXPECT_EQ(cov.singular[0][1], 0);
  EXPECT_NEAR(cov.singular[0][2], -1, 1e-9);
  // In other units (the copy's column twice as large, its parameter half as large): the
  // direction is da = 1, dcopy = -0.5.
  std::vector<double> twice{2, 4, 6, 8};
  cov = refine::stats::covariance({xa, xb, twice}, {1, 1, 1}, s2);
  ASSERT_EQ(cov.singular.size(), 1u);
  EXPECT_NEAR(cov.singular[0][2], -0.5, 1e-9);
}

// A parameter that changes nothing (the mean number of layers, marked only in the
// turbostratic hk model, whose bands do not depend on it) is named as undetermined, and
// every other parameter keeps its standard uncertainty.
TEST(RefineStatistics, AParameterWithoutEffectLeavesTheOthersTheirUncertainties) {
  RunFolder f;
  two_components(f.path(), 88, "@1 thick 2 30");
  const Program p = refine_in(f.path(), "--max-evaluations 10 " + std::string(kTwoComponents));
  ASSERT_EQ(p.status, 0) << p.err;
  const std::string res = slurp(f.path() / "refine.res");
  EXPECT_EQ(parameter_row(res, "thick").at(3), "undetermined") << res;
  for (const char* name : {"b", "water", "d", "radius", "layers"}) {
    SCOPED_TRACE(name);
    const std::vector<std::string> row = parameter_row(res, name);
    ASSERT_EQ(row.size(), 5u) << res;
    const double sigma = std::stod(row[3]);
    EXPECT_GT(sigma, 0);
    EXPECT_TRUE(std::isfinite(sigma));
  }
  EXPECT_NE(res.find("Not determined by the data (left out of the covariance"), std::string::npos);
  EXPECT_NE(res.find("\n  thick: no effect on the calculated pattern\n"), std::string::npos) << res;
}

// Ctrl+C during the search: the best point is written with exit status 0, but refine.res
// and stderr say that the search was stopped and not converged, the uncertainties read
// "not computed" (not 0), and the progress does not claim to have reached the end.
TEST(RefineStatistics, AnInterruptedSearchSaysSo) {
  RunFolder f;
  two_components(f.path());
  const fs::path out = f.path().string() + ".out", err = f.path().string() + ".err";
  // The interrupt is sent once the first progress line shows the handler is in place.
  const std::string cmd = "cd '" + f.path().string() + "' && ('" ZERULAN_REFINE_EXE "' " +
                          kTwoComponents + " >'" + out.string() + "' 2>'" + err.string() +
                          "' & pid=$!; until grep -q progress '" + out.string() +
                          "' 2>/dev/null; do sleep 0.05; done; kill -INT $pid; wait $pid)";
  const int rc = std::system(cmd.c_str());
  const std::string stdout_text = slurp(out), stderr_text = slurp(err);
  fs::remove(out);
  fs::remove(err);
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 0) << stderr_text;
  EXPECT_NE(stderr_text.find("stopped by the user; not converged"), std::string::npos) << stderr_text;
  const std::string res = slurp(f.path() / "refine.res");
  EXPECT_NE(res.find("Search: stopped by the user; not converged\n"), std::string::npos) << res;
  for (const char* name : {"b", "water", "d", "radius", "layers"})
    EXPECT_EQ(parameter_row(res, name).at(3), "not computed") << name << "\n" << res;
  EXPECT_NE(res.find("Standard uncertainties not computed: the search was stopped"), std::string::npos);
  const std::size_t last = stdout_text.rfind("progress ");
  ASSERT_NE(last, std::string::npos);
  EXPECT_NE(stdout_text.substr(last, 14), "progress 1.000") << stdout_text;
}

// The limit counts the search's evaluations, the start included; the Jacobian's are
// reported apart, and a search ended by the limit says it did not converge.
TEST(RefineStatistics, TheEvaluationLimitHoldsAndIsReported) {
  RunFolder f;
  two_components(f.path());
  for (int limit : {1, 20}) {
    SCOPED_TRACE(limit);
    const Program p =
        refine_in(f.path(), "--max-evaluations " + std::to_string(limit) + " " + kTwoComponents);
    ASSERT_EQ(p.status, 0) << p.err;
    const std::string res = slurp(f.path() / "refine.res");
    const std::string limit_text = std::to_string(limit);
    EXPECT_NE(res.find("\nEvaluations in the search\t" + limit_text + " (limit " + limit_text + ")\n"),
              std::string::npos) << res;
    // One step per free parameter for the Jacobian: b, water, d, radius, layers.
    EXPECT_NE(res.find("\nEvaluations for the uncertainties\t5\n"), std::string::npos) << res;
    EXPECT_NE(res.find("Search: stopped at the evaluation limit; not converged\n"), std::string::npos);
    EXPECT_NE(p.err.find("stopped at the evaluation limit (" + limit_text + "); not converged"),
              std::string::npos) << p.err;
  }
  const Program p = refine_in(f.path(), kTwoComponents);
  ASSERT_EQ(p.status, 0) << p.err;
  EXPECT_NE(slurp(f.path() / "refine.res").find("Search: converged\n"), std::string::npos);
  EXPECT_EQ(p.err, "");
}

// The fields that hold probabilities are found through the engine's reader (the random
// translations, the abundance, the stacking probability; not the layer distance on the
// same line), and a value outside [0, 1] there is refused with its expression and value.
TEST(ProbabilityFields, ValuesOutsideZeroToOneAreRefused) {
  std::istringstream in(slurp(SOURCE_DIR "/examples/montmorillonite/refine/hk/zerulan.dat"));
  std::string text, l;
  for (int n = 1; std::getline(in, l); ++n) {
    if (n == 90) l += "  @1 = 1 - r";
    if (n == 91) l += "  @1 w 0 1.2";
    if (n == 93) l += "  @1 = w - r";
    if (n == 150) l += "  @2 r 0 1";
    text += l + "\n";
  }
  const refine::MarkedFile file = refine::MarkedFile::parse(text, "m");
  std::map<int, std::string> kind;
  for (const refine::Mark& m : file.marks()) kind[m.line * 10 + m.field] = m.unit_interval;
  EXPECT_EQ(kind[901], "the probability of random translations");
  EXPECT_EQ(kind[911], "the abundance WI of layer type 1");
  EXPECT_EQ(kind[931], "the stacking probability PROBA_TRANSLAT of translation 1 from layer type 1 to 1");
  EXPECT_EQ(kind[936], "");   // the layer-to-layer distance d
  EXPECT_EQ(kind[1501], "");  // the domain radius
  EXPECT_EQ(kind[1502], "");  // the strain, used here as a parameter

  refine::MarkSet set({file});
  auto values = [&](double w, double r) {
    std::vector<double> v;
    for (const auto& p : set.parameters())
      v.push_back(p.name == "w" ? w : p.name == "r" ? r : p.start);
    return v;
  };
  EXPECT_NO_THROW(set.render(values(1, 0)));  // 1 - r = 1 and w - r = 1 are probabilities
  EXPECT_NO_THROW(set.render(values(0.7 + 0.1 + 0.2, 0.3)));  // 1 + 2e-16: round-off, not refused
  struct Case {
    double w, r;
    std::string message;
  } cases[] = {
      {1.1, 0.5, "m:91: w gives 1.1 for the abundance WI of layer type 1, which must lie within [0, 1]"},
      {0.9, 1.25, "m:90: the expression \"1 - r\" gives -0.25 for the probability of random translations"},
      {0.2, 0.5, "m:93: the expression \"w - r\" gives -0.3 for the stacking probability"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      set.render(values(c.w, c.r));
      ADD_FAILURE() << "not refused";
    } catch (const refine::RefineError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// In a refinement, a point that writes a probability outside [0, 1] is rejected (scored
// far worse than any pattern), and the report names the expression and the value.
TEST(ProbabilityFields, ARefinementRejectsAndReportsSuchPoints) {
  RunFolder f;
  // The abundance follows the water: above 1 for any water below its start of 0.15.
  two_components(f.path(), 91, "@1 = 1 + 2*(0.15 - water)");
  const Program p = refine_in(f.path(), "--max-evaluations 30 " + std::string(kTwoComponents));
  ASSERT_EQ(p.status, 0) << p.err;
  const std::string res = slurp(f.path() / "refine.res");
  const std::string expected =
      "; the first: refine/hk/zerulan.dat:91: the expression \"1 + 2*(0.15 - water)\" gives 1.";
  EXPECT_NE(res.find("\nPoints rejected\t"), std::string::npos) << res;
  EXPECT_NE(res.find(expected), std::string::npos) << res;
  EXPECT_NE(p.err.find("points rejected: "), std::string::npos) << p.err;
  // The refined water keeps the abundance within [0, 1].
  const std::size_t at = res.find("\n  water\t");
  ASSERT_NE(at, std::string::npos);
  std::istringstream row(res.substr(at + 1));
  std::string name, start;
  double water = 0;
  row >> name >> start >> water;
  EXPECT_GE(water, 0.15 - 1e-12);
}

// Durbin-Watson d and the lag-one correlation by hand: alternating residuals give
// d = 12/4 = 3 and rho = -3/4 (no enlargement); equal ones d = 0 and rho = 3/4, factor
// sqrt(1.75/0.25) = sqrt(7); 1, 2, 3 give d = 2/14 and rho = 8/14, factor sqrt(11/3).
TEST(SerialCorrelation, DurbinWatsonAndBerarLelannByHand) {
  struct Case {
    std::vector<double> r;
    double d, factor;
  } cases[] = {{{1, -1, 1, -1}, 3, 1}, {{1, 1, 1, 1}, 0, std::sqrt(7.0)}, {{1, 2, 3}, 1.0 / 7, std::sqrt(11.0 / 3)}};
  for (const Case& c : cases) {
    EXPECT_NEAR(refine::stats::durbin_watson(c.r), c.d, 1e-14);
    EXPECT_NEAR(refine::stats::berar_lelann_factor(c.r), c.factor, 1e-14);
  }
  EXPECT_TRUE(std::isnan(refine::stats::durbin_watson({1})));
}

// The factor against what it stands for, computed apart: a straight line fitted by plain
// least squares to N points whose errors follow each other with lag-one correlation rho
// (e_i = rho e_{i-1} + sqrt(1 - rho^2) u_i, unit variance). The plain uncertainties
// s^2 (X'X)^-1 then understate the true ones, (X'X)^-1 X' S X (X'X)^-1 with S_ij =
// rho^|i - j|; the factor from the fit's residuals must give their ratio, for the
// intercept and the slope alike (about sqrt((1 + rho)/(1 - rho)); the lag-one form
// sqrt(1 + 2 rho) would be far below it). A negative correlation leaves the uncertainties
// as they are.
TEST(SerialCorrelation, BerarLelannFactorIsTheEnlargementOfTheUncertainties) {
  const std::size_t n = 4000;
  for (const double rho : {0.0, 0.3, 0.6, 0.85, -0.5}) {
    SCOPED_TRACE(rho);
    std::mt19937_64 random(12345);
    std::normal_distribution<double> normal;
    std::vector<double> x(n), y(n);
    double e = normal(random);
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) e = rho * e + std::sqrt(1 - rho * rho) * normal(random);
      x[i] = double(i) / double(n);
      y[i] = 2 + 3 * x[i] + e;
    }
    // Normal equations of y = a + b x.
    double sx = 0, sxx = 0, sy = 0, sxy = 0;
    for (std::size_t i = 0; i < n; ++i) {
      sx += x[i];
      sxx += x[i] * x[i];
      sy += y[i];
      sxy += x[i] * y[i];
    }
    const double det = double(n) * sxx - sx * sx;
    const double inv[2][2] = {{sxx / det, -sx / det}, {-sx / det, double(n) / det}};
    const double a = inv[0][0] * sy + inv[0][1] * sxy, b = inv[1][0] * sy + inv[1][1] * sxy;
    std::vector<double> r(n);
    for (std::size_t i = 0; i < n; ++i) r[i] = y[i] - a - b * x[i];
    // X' S X, with S times a column by one pass each way.
    auto s_times = [&](const std::vector<double>& c) {
      std::vector<double> fwd(n), bwd(n), out(n);
      for (std::size_t i = 0; i < n; ++i) fwd[i] = c[i] + (i > 0 ? rho * fwd[i - 1] : 0.0);
      for (std::size_t i = n; i-- > 0;) bwd[i] = c[i] + (i + 1 < n ? rho * bwd[i + 1] : 0.0);
      for (std::size_t i = 0; i < n; ++i) out[i] = fwd[i] + bwd[i] - c[i];
      return out;
    };
    const std::vector<double> one(n, 1.0);
    const std::vector<double> s1 = s_times(one), sx_col = s_times(x);
    double m[2][2] = {{0, 0}, {0, 0}};
    for (std::size_t i = 0; i < n; ++i) {
      m[0][0] += s1[i];
      m[0][1] += s1[i] * x[i];
      m[1][1] += sx_col[i] * x[i];
    }
    m[1][0] = m[0][1];
    const double factor = refine::stats::berar_lelann_factor(r);
    for (int k = 0; k < 2; ++k) {
      double true_variance = 0;
      for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) true_variance += inv[k][i] * m[i][j] * inv[j][k];
      const double enlargement = std::sqrt(true_variance / inv[k][k]);
      if (rho < 0) {
        EXPECT_LT(enlargement, 1) << k;
        EXPECT_EQ(factor, 1) << k;
      } else {
        EXPECT_NEAR(factor, enlargement, 0.04 * enlargement) << k;
      }
    }
  }
}

// At the refined point, Durbin-Watson d and the factor pair neighbouring measured points
// only: the points on either side of a window left out of the fit are not neighbours.
// Both are computed here from the weighted residuals of the best evaluation, run by run,
// and the corrected uncertainties are the plain ones times the factor.
TEST(RefineStatistics, SerialCorrelationPairsNeighboursWithinEachFittedRun) {
  RunFolder f;
  refine::Options o;
  o.has_range = true;
  o.from = 15;
  o.to = 65;
  o.excludes = {{30, 34}, {50, 51}};
  o.max_evaluations = 1;
  o.folder = f.path();
  refine::Problem problem(refine::load_measured_pattern(SOURCE_DIR
                                                        "/examples/montmorillonite/"
                                                        "montmorillonite_Wyoming_RockJock_CuKa.xy"),
                          refine::MarkSet({refine::MarkedFile::parse(
                              slurp(SOURCE_DIR "/examples/montmorillonite/zerulan.dat"), "m")}),
                          o, 1);
  const refine::Outcome out = refine::run_refinement(problem, {}, nullptr);
  ASSERT_TRUE(out.best_eval.ok);
  const auto& y = problem.measured()[1];
  const auto& use = problem.used_points();
  const auto& w = problem.weights();
  double squares = 0, steps = 0, lagged = 0;
  int runs = 0;
  for (std::size_t i = 0; i < use.size(); ++i) {
    if (!use[i]) continue;
    const double r = std::sqrt(w[i]) * (y[i] - out.best_eval.fit.calculated[i]);
    squares += r * r;
    if (i > 0 && use[i - 1]) {
      const double before = std::sqrt(w[i - 1]) * (y[i - 1] - out.best_eval.fit.calculated[i - 1]);
      steps += (r - before) * (r - before);
      lagged += r * before;
    } else {
      ++runs;
    }
  }
  ASSERT_EQ(runs, 3);
  EXPECT_NEAR(out.durbin_watson, steps / squares, 1e-12 * steps / squares);
  const double rho = lagged / squares;
  ASSERT_GT(rho, 0);
  EXPECT_NEAR(out.serial_factor, std::sqrt((1 + rho) / (1 - rho)), 1e-12 * out.serial_factor);
  for (std::size_t k = 0; k < out.sigma.size(); ++k)
    EXPECT_EQ(out.sigma_corrected[k], out.sigma[k] * out.serial_factor) << k;
}

// The factors by hand on three points (the third left out): y = 4, 9; c = 5, 8; b = 1, 3;
// w = 1/4, 1/9; two parameters of which... with P = 1: chi2 = 1/4 + 1/9 = 13/36,
// sum w y^2 = 4 + 9 = 13, so Rwp = sqrt(1/36) = 1/6, Rexp = sqrt(1/13), GoF = sqrt(13/36);
// Rp = 2/13, Rp' = 2/(3 + 6) = 2/9, Rwp' = sqrt((13/36) / (9/4 + 4)) = sqrt(13/225).
TEST(AgreementFactors, ByHand) {
  const refine::stats::Factors f = refine::stats::factors(
      {4, 9, 100}, {5, 8, 0}, {1, 3, 0}, {0.25, 1.0 / 9, 1}, {1, 1, 0}, 1);
  EXPECT_EQ(f.points, 2);
  EXPECT_NEAR(f.chi2, 13.0 / 36, 1e-15);
  EXPECT_NEAR(f.rp, 2.0 / 13, 1e-15);
  EXPECT_NEAR(f.rwp, 1.0 / 6, 1e-15);
  EXPECT_NEAR(f.rexp, std::sqrt(1.0 / 13), 1e-15);
  EXPECT_NEAR(f.gof, std::sqrt(13.0 / 36), 1e-15);
  EXPECT_NEAR(f.gof, f.rwp / f.rexp, 1e-15);
  EXPECT_NEAR(f.rp_net, 2.0 / 9, 1e-15);
  EXPECT_NEAR(f.rwp_net, std::sqrt(13.0 / 225), 1e-15);
}

// Weights: a third column of sigma = sqrt(max(y, 1)) weights exactly as counts do, and
// sigma = 1 exactly as unit weights; the file's column is taken unless --weights says
// otherwise. The report carries the factors, the correlations and the serial correlation.
TEST(RefineStatistics, WeightsFromCountsUnitOrTheFilesUncertainties) {
  RunFolder f;
  two_components(f.path());
  std::istringstream in(slurp(f.path() / "measured.xy"));
  std::string counts, ones, line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    double x, y;
    if (!(fields >> x >> y)) continue;
    std::ostringstream a, b;
    a.precision(17);
    b.precision(17);
    a << x << " " << y << " " << std::sqrt(std::max(y, 1.0)) << "\n";
    b << x << "\t" << y << "\t1\n";
    counts += a.str();
    ones += b.str();
  }
  std::ofstream(f.path() / "counts.xy") << counts;
  std::ofstream(f.path() / "ones.xy") << ones;
  const std::string models = " --max-evaluations 1 --range 5 65 --background 3 ";
  auto factor = [&](const std::string& res, const std::string& name) {
    const std::size_t at = res.find("\n  " + name + "\t");
    return at == std::string::npos ? -1.0 : std::stod(res.substr(at + 4 + name.size()));
  };
  struct Run {
    std::string args, weights;
  } runs[] = {{"measured.xy", "1/max(y, 1)"},
              {"counts.xy", "1/sigma^2 from the pattern's standard uncertainties"},
              {"--weights unit measured.xy", "unit"},
              {"ones.xy", "1/sigma^2 from the pattern's standard uncertainties"},
              {"--weights counts ones.xy", "1/max(y, 1)"}};
  std::vector<std::string> res;
  for (const Run& r : runs) {
    SCOPED_TRACE(r.args);
    const Program p = refine_in(f.path(), models + r.args + " refine/hk refine/00l");
    ASSERT_EQ(p.status, 0) << p.err;
    res.push_back(slurp(f.path() / "refine.res"));
    EXPECT_NE(res.back().find("points (weights " + r.weights + ")"), std::string::npos) << res.back();
    for (const char* name : {"Rp", "Rwp", "Rexp", "Goodness of fit", "Rp' (net of background)",
                             "Rwp' (net of background)", "Durbin-Watson d", "Berar-Lelann factor"})
      EXPECT_GT(factor(res.back(), name), 0) << name;
    EXPECT_NEAR(factor(res.back(), "Goodness of fit") * factor(res.back(), "Rexp") /
                    factor(res.back(), "Rwp"), 1, 1e-4);  // six decimals each
    EXPECT_NE(res.back().find("\nCorrelations (from the Jacobian of the uncertainties)\n"),
              std::string::npos);
    EXPECT_NE(res.back().find("\nStandard uncertainties (name, plain, corrected for serial correlation)\n"),
              std::string::npos);
  }
  for (const char* name : {"Rwp", "Rexp", "Goodness of fit", "Rwp' (net of background)"}) {
    SCOPED_TRACE(name);
    EXPECT_NEAR(factor(res[1], name), factor(res[0], name), 1e-6);  // counts as sigma
    EXPECT_NEAR(factor(res[3], name), factor(res[2], name), 1e-6);  // unit as sigma = 1
    EXPECT_NEAR(factor(res[4], name), factor(res[0], name), 1e-6);  // --weights overrides
    EXPECT_GT(std::fabs(factor(res[2], name) - factor(res[0], name)), 1e-4);
  }
  const Program bad = refine_in(f.path(), models + "--weights sigma measured.xy refine/hk refine/00l");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("--weights sigma needs a third column"), std::string::npos) << bad.err;
}

// The report lists the correlation matrix of the determined parameters and names the
// pairs above 0.9; the corrected uncertainties are the plain ones times the factor.
TEST(RefineStatistics, CorrelationsAndCorrectedUncertaintiesInTheReport) {
  std::string model = slurp(SOURCE_DIR "/examples/montmorillonite/zerulan.dat");
  refine::Options o;
  o.has_range = true;
  o.from = 15;
  o.to = 65;
  refine::Problem problem(refine::load_measured_pattern(SOURCE_DIR
                                                        "/examples/montmorillonite/"
                                                        "montmorillonite_Wyoming_RockJock_CuKa.xy"),
                          refine::MarkSet({refine::MarkedFile::parse(model, "m")}), o, 2);
  ASSERT_EQ(problem.parameters().size(), 2u);  // b, radius
  refine::Outcome out;
  out.start = out.best = problem.start_values();
  out.best_eval = out.start_eval = problem.evaluate(out.best);
  out.sigma = {0.001, 4};
  out.at_bound = {0, 0};
  out.undetermined = {"", ""};
  out.correlation = {1, -0.95, -0.95, 1};
  out.durbin_watson = 0.5;
  out.serial_factor = 3;
  out.sigma_corrected = {0.003, 12};
  const std::string res = refine::refine_res_text(problem, out);
  EXPECT_NE(res.find("\n \tb\tradius\n  b\t1.000\t-0.950\n  radius\t-0.950\t1.000\n"), std::string::npos) << res;
  EXPECT_NE(res.find("Pairs correlated above 0.9 (in magnitude)\n  b, radius\t-0.950\n"), std::string::npos) << res;
  EXPECT_NE(res.find("\n  b\t0.001\t0.003\n  radius\t4\t12\n"), std::string::npos) << res;
  out.correlation = {1, 0.5, 0.5, 1};
  EXPECT_NE(refine::refine_res_text(problem, out).find("No pair correlated above 0.9"), std::string::npos);
}

// refine.log.tsv holds every evaluation (the search's, then the uncertainties'), and
// refine.json the report's results, for the same run; both are written with the others.
TEST(RefineStatistics, LogAndJsonOfARun) {
  RunFolder f;
  two_components(f.path());
  const Program p = refine_in(f.path(), "--max-evaluations 12 " + std::string(kTwoComponents));
  ASSERT_EQ(p.status, 0) << p.err;
  const std::string res = slurp(f.path() / "refine.res");
  const std::string run = res.substr(res.find("\nRun ") + 5, res.find(';', res.find("\nRun ")) - res.find("\nRun ") - 5);
  const std::string log = slurp(f.path() / "refine.log.tsv");
  std::istringstream lines(log);
  std::string line;
  std::vector<std::string> rows;
  while (std::getline(lines, line)) rows.push_back(line);
  ASSERT_EQ(rows.size(), 2u + 12 + 5);
  EXPECT_EQ(rows[0], "# run " + run);
  EXPECT_EQ(rows[1], "evaluation\tphase\tb\twater\td\tradius\tlayers\tRwp");
  EXPECT_EQ(rows[2].rfind("1\tsearch\t8.95\t0.15\t12\t260\t8\t0.27", 0), 0u) << rows[2];
  EXPECT_EQ(rows[13].rfind("12\tsearch\t", 0), 0u);
  EXPECT_EQ(rows[14].rfind("13\tuncertainties\t", 0), 0u);
  const std::string json = slurp(f.path() / "refine.json");
  for (const std::string& s :
       {"\"run\": \"" + run + "\"", std::string("\"stop_reason\": \"stopped at the evaluation limit; not converged\""),
        std::string("\"evaluations\": {\"search\": 12, \"limit\": 12, \"uncertainties\": 5, \"rejected\": 0}"),
        std::string("{\"name\": \"b\", \"start\": 8.95, \"value\": "), std::string("\"durbin_watson\": 0.0"),
        std::string("\"scales\": [{\"component\": \"refine/hk/zerulan.dat\", \"scale\": ")})
    EXPECT_NE(json.find(s), std::string::npos) << s << "\n" << json;
  EXPECT_EQ(json.find("nan"), std::string::npos);
  EXPECT_EQ(json.find("inf"), std::string::npos);
  EXPECT_NE(res.find(" refine.log.tsv refine.json\n"), std::string::npos) << res;
}

// Strings in refine.json are escaped, and numbers that are not finite are null.
TEST(RefineStatistics, JsonEscapesNamesAndWritesNullForMissingNumbers) {
  refine::Options o;
  o.has_range = true;
  o.from = 15;
  o.to = 65;
  refine::Problem problem(
      refine::load_measured_pattern(SOURCE_DIR "/examples/montmorillonite/montmorillonite_Wyoming_RockJock_CuKa.xy"),
      refine::MarkSet({refine::MarkedFile::parse(slurp(SOURCE_DIR "/examples/montmorillonite/zerulan.dat"),
                                                 "a\"b\\c\nd\x01")}),
      o, 2);
  refine::Outcome out;
  out.start = out.best = problem.start_values();
  out.best_eval = out.start_eval = problem.evaluate(out.best);
  out.sigma = {std::nan(""), 4};
  out.sigma_corrected = {std::nan(""), 8};
  out.at_bound = {1, 0};
  out.undetermined = {"no effect on the calculated pattern", ""};
  out.correlation = {std::nan(""), std::nan(""), std::nan(""), 1};
  const std::string json = refine::refine_json_text(problem, out, "r\"1");
  EXPECT_NE(json.find("\"run\": \"r\\\"1\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"component\": \"a\\\"b\\\\c\\u000ad\\u0001\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"at_bound\": true, \"sigma\": null, \"sigma_corrected\": null, "
                      "\"undetermined\": \"no effect on the calculated pattern\""),
            std::string::npos) << json;
  EXPECT_NE(json.find("[null, null],\n    [null, 1]"), std::string::npos) << json;
}
