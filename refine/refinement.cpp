// A refinement: evaluation of marked models against a measured pattern, the NLopt search,
// uncertainties, sweeps and the result files.
#include "refinement.h"

#include <nlopt.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <random>

#include "background_points.h"
#include "bragg.h"
#include "engine_main.h"
#include "refine_lock.h"
#include "instrument_parameters.h"
#include "number_parse.h"
#include "number_text.h"
#include "statistics.h"

namespace refine {
namespace {

constexpr double kFailedRwp = 10.0;  // beyond any real Rwp: a model the engine refuses

std::string num(double v) { return numtext::format_shortest(v); }

// A number to `digits` significant digits, for derived figures where more would be noise.
std::string num_sig(double v, int digits) {
  // Zero and non-finite values pass through unrounded, since the logarithm below is undefined for
  // them.
  if (!std::isfinite(v) || v == 0) return num(v);
  // The factor moves the wanted digits in front of the decimal point. For v = 0.0012345 and 4
  // digits, floor(log10) is -3, so e = 10^6, v·e = 1234.5 rounds to 1235, and the result is
  // 0.001235.
  const double e = std::pow(10.0, digits - 1 - static_cast<int>(std::floor(std::log10(std::fabs(v)))));
  return num(std::round(v * e) / e);
}

// Converts a measured angle to the s axis of the calculated patterns, for one wavelength;
// interpolate looks up the result on the grid p.s.
double s_of(double two_theta, double lambda) { return bragg::s_of_two_theta(two_theta, lambda); }

// Linear interpolation of a uniform grid; false outside it.
bool interpolate(const zerulan::CalculatedPattern& p, double s, double& out) {
  // The grid is taken as uniform: only its first two points set the step, and its last point sets
  // the upper end.
  const std::size_t n = p.s.size();
  if (n == 0) return false;
  // A one-point grid matches only its own s exactly; out is written even when false is returned.
  if (n == 1) {
    out = p.intensity[0];
    return s == p.s[0];
  }
  const double s0 = p.s.front(), step = p.s[1] - p.s[0];
  // Writing !(step > 0) also rejects a NaN step. Points outside [s0, last s] get false and keep
  // their caller's default.
  if (!(step > 0) || s < s0 || s > p.s.back()) return false;
  double f = (s - s0) / step;
  auto j = static_cast<std::size_t>(f);
  // At the last grid point f equals n - 1. Clamping j to n - 2 leaves f = 1, so the last
  // interval's upper value is returned. With s0 = 0, step 0.1 and n = 11, s = 1.0 gives j = 9 and
  // f = 1, which yields intensity[10].
  if (j >= n - 1) j = n - 2;
  f -= static_cast<double>(j);
  out = p.intensity[j] + f * (p.intensity[j + 1] - p.intensity[j]);
  return true;
}

// A point is fitted only inside the optional [from, to] range and outside every excluded window.
// Both tests include their ends, and a window's two ends may come in either order.
bool in_range(const Options& o, double x) {
  if (o.has_range && (x < o.from || x > o.to)) return false;
  for (const auto& [a, b] : o.excludes)
    if (x >= std::min(a, b) && x <= std::max(a, b)) return false;
  return true;
}

}  // namespace

// Checks the options and sets up everything later evaluations share: the weights, a fixed
// background if one is asked for, the scale ties and the fitted points. It then computes the start
// model once, to drop points its patterns do not reach. Every inconsistency is thrown as a
// RefineError naming the file or angle concerned.
Problem::Problem(Dataset measured, MarkSet marks, Options options, int threads)
    : measured_(std::move(measured)),
      marks_(std::move(marks)),
      options_(std::move(options)),
      engine_(threads) {
  engine_.refuse_unusual_work(!options_.allow_long_models);
  const std::size_t n = point_count(measured_);
  // Marked parameters come first and instrument parameters after them. mark_values and
  // instrument_for rely on this order to split a value vector.
  parameters_ = marks_.parameters();
  if (options_.has_instrument) {
    try {
      instrument::check(options_.instrument);
    } catch (const instrument::InstrumentError& e) {
      throw RefineError(options_.instrument_source + ": " + e.what());
    }
    for (Parameter& p : instrument_parameters(options_.instrument, options_.refine_instrument,
                                              options_.instrument_source)) {
      // One name cannot stand for both a marked parameter and an instrument setting, because
      // values are looked up by name.
      if (marks_.parameter_index(p.name) >= 0)
        throw RefineError("\"" + p.name + "\" names both a marked parameter (" +
                          marks_.parameters()[std::size_t(marks_.parameter_index(p.name))].where +
                          ") and an instrument setting");
      parameters_.push_back(std::move(p));
    }
    // The ascending check is made only when there is an instrument model; the plain interpolation
    // path does not need it.
    for (std::size_t i = 1; i < n; ++i)
      if (!(measured_[0][i] > measured_[0][i - 1]))
        throw RefineError("the measured angles are not ascending near 2theta = " +
                          num(measured_[0][i]) + ", which the instrument model needs");
  }
  // Unit weights are the default. Counts takes linfit::weight of each measured intensity, and
  // Sigma takes 1/s² from the third column.
  weights_.assign(n, 1.0);
  if (options_.weights == Weights::Sigma && options_.uncertainties.size() != n)
    throw RefineError("weights from standard uncertainties need one per measured point (a "
                      "third column)");
  for (std::size_t i = 0; i < n; ++i) {
    if (options_.weights == Weights::Counts) weights_[i] = linfit::weight(measured_[1][i]);
    if (options_.weights == Weights::Sigma) {
      const double s = options_.uncertainties[i];
      // Writing !(s > 0) also catches NaN. Zero, negative and infinite uncertainties are refused,
      // since the weight 1/s² would be infinite or meaningless.
      if (!(s > 0) || !std::isfinite(s))
        throw RefineError("the standard uncertainty at 2theta = " + num(measured_[0][i]) +
                          " is not above 0");
      weights_[i] = 1 / (s * s);
    }
  }
  // A SNIP window takes precedence over background points. Either one gives a fixed curve in
  // snip_, and setting background to -1 removes the fitted polynomial: the count of linear terms
  // below, background + 1, then becomes zero.
  if (options_.snip_window > 0) {
    try {
      snip_ = instrument::snip_background(measured_[0], measured_[1], options_.snip_window);
    } catch (const instrument::InstrumentError& err) {
      throw RefineError(std::string("the SNIP background: ") + err.what());
    }
    options_.background = -1;
  } else if (!options_.background_points.empty()) {
    try {
      snip_ = background::monotone_cubic(background::read_points(options_.background_points),
                                         measured_[0]);
    } catch (const background::PointsError& err) {
      throw RefineError(err.what());
    }
    options_.background = -1;
  }
  // The value -1 marks an untied component. Each component may sit in one group only; components
  // are zero-based here but named one-based in the message.
  tie_group_.assign(marks_.files().size(), -1);
  for (std::size_t g = 0; g < options_.tied_scales.size(); ++g) {
    const auto& group = options_.tied_scales[g];
    if (group.size() < 2) throw RefineError("a tie of scales needs two components at least");
    for (std::size_t c : group) {
      if (c >= tie_group_.size())
        throw RefineError("a tie of scales names component " + std::to_string(c + 1) + " of " +
                          std::to_string(tie_group_.size()));
      if (tie_group_[c] >= 0)
        throw RefineError(marks_.files()[c].label() + ": its scale is tied twice");
      tie_group_[c] = static_cast<int>(g);
    }
  }
  // use_ marks the points that enter the fit (range and windows). shown_x_ and shown_index_ keep
  // every point in the range, excluded windows included, because the instrument mapping computes
  // them and refine.xy writes them.
  use_.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const double x = measured_[0][i];
    use_[i] = in_range(options_, x) ? 1 : 0;
    if (!options_.has_range || (x >= options_.from && x <= options_.to)) {
      shown_x_.push_back(x);
      shown_index_.push_back(i);
    }
  }
  // Points the start model's patterns do not reach are left out of every evaluation, so
  // that all evaluations compare the same points. Through the instrument, a point counts
  // as reached when every wavelength of the radiation places it within the pattern.
  const auto texts = marks_.render(mark_values(start_values()));
  std::vector<zerulan::CalculatedPattern> patterns;
  for (std::size_t c = 0; c < texts.size(); ++c) {
    try {
      patterns.push_back(engine_.compute(texts[c]));
    } catch (const zerulan::ModelError& e) {
      const std::string& label = marks_.files()[c].label();
      // Adds the model line to the file's label when the engine reports one.
      throw RefineError(label + (e.line() > 0 ? ":" + std::to_string(e.line()) : std::string()) +
                        ": " + e.what());
    }
    const zerulan::CalculatedPattern& p = patterns.back();
    for (std::size_t i = 0; i < n; ++i) {
      if (!use_[i]) continue;
      double v;
      if (!options_.has_instrument) {
        // Without an instrument, a point is dropped when its s at the single wavelength lies
        // outside the pattern's grid.
        if (!interpolate(p, s_of(measured_[0][i], options_.wavelength), v)) use_[i] = 0;
        continue;
      }
      const instrument::Radiation& r = options_.instrument.radiation;
      for (std::size_t k = 0; k < r.wavelengths.size(); ++k) {
        const double s = s_of(measured_[0][i], r.wavelengths[k]);
        // Only wavelengths with a positive ratio can drop a point, so a point that only a
        // zero-weight line would miss is kept.
        if (r.ratios[k] > 0 && (p.s.empty() || s < p.s.front() || s > p.s.back())) use_[i] = 0;
      }
    }
  }
  // Primes the cache of calculate with the start model, so the first evaluation at the start
  // values needs no engine run.
  ++engine_runs_;
  last_texts_ = texts;
  last_patterns_ = std::move(patterns);
  // These sums cover only the fitted points. Specimens::evaluate uses them as the denominators of
  // the joint Rwp and Rp.
  for (std::size_t i = 0; i < n; ++i) {
    if (!use_[i]) continue;
    weighted_y2_ += weights_[i] * measured_[1][i] * measured_[1][i];
    sum_abs_y_ += std::fabs(measured_[1][i]);
  }
  const long used = std::count(use_.begin(), use_.end(), 1);
  // There is one scale per untied component or tie group, plus background + 1 polynomial
  // coefficients. For example, two untied components with background 3 give 6 linear terms; with 4
  // free parameters, more than 10 fitted points are needed.
  const long linear = static_cast<long>(scale_count()) + options_.background + 1;
  if (used <= linear + free_parameters())
    throw RefineError("only " + std::to_string(used) +
                      " measured points lie in the fitted range and within the calculated "
                      "patterns; that is too few for the parameters");
}

int Problem::free_parameters() const {
  int n = 0;
  // Instrument parameters count here too, because they were appended to parameters_.
  for (const auto& p : parameters_) n += p.fixed ? 0 : 1;
  return n;
}

// Counts one scale per untied component and one per tie group. For tie_group {0, -1, 0, -1} this
// gives 3: group 0 once, plus the two untied components.
int Problem::scale_count() const {
  int n = 0;
  std::vector<char> seen(options_.tied_scales.size(), 0);
  for (const int g : tie_group_) {
    if (g >= 0 && seen[std::size_t(g)]) continue;
    if (g >= 0) seen[std::size_t(g)] = 1;
    ++n;
  }
  return n;
}

int Problem::tie_group(std::size_t component) const {
  // Out-of-range components read as untied rather than failing.
  return component < tie_group_.size() ? tie_group_[component] : -1;
}

int Problem::parameter_index(const std::string& name) const {
  for (std::size_t i = 0; i < parameters_.size(); ++i)
    if (parameters_[i].name == name) return static_cast<int>(i);
  return -1;
}

std::vector<double> Problem::start_values() const {
  std::vector<double> v;
  for (const auto& p : parameters_) v.push_back(p.start);
  return v;
}

std::vector<double> Problem::mark_values(const std::vector<double>& values) const {
  // Keeps only the leading values that belong to marked parameters; the instrument values that
  // follow are dropped before rendering.
  const std::size_t m = std::min(values.size(), marks_.parameters().size());
  return std::vector<double>(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(m));
}

instrument::Settings Problem::instrument_for(const std::vector<double>& values) const {
  instrument::Settings s = options_.instrument;
  // Starts from the option's settings and overrides each instrument parameter by name, using the
  // values after the marked ones.
  for (std::size_t i = marks_.parameters().size(); i < parameters_.size() && i < values.size(); ++i)
    set_instrument_value(s, parameters_[i].name, values[i]);
  return s;
}

const std::vector<zerulan::CalculatedPattern>& Problem::calculate(
    const std::vector<std::string>& texts) {
  // A one-entry cache keyed by the whole set of rendered texts: a point that changes only
  // instrument parameters reuses the patterns. engine_runs_ counts only real runs. The reference
  // stays valid until the next call.
  if (texts == last_texts_) return last_patterns_;
  std::vector<zerulan::CalculatedPattern> patterns;
  for (const auto& t : texts) patterns.push_back(engine_.compute(t));
  ++engine_runs_;
  last_texts_ = texts;
  last_patterns_ = std::move(patterns);
  return last_patterns_;
}

std::vector<double> Problem::map(std::size_t component, const instrument::Settings& settings,
                                 const zerulan::CalculatedPattern& pattern, bool again) {
  // Keeps one mapping per component, grown on demand.
  if (mappings_.size() <= component) mappings_.resize(component + 1);
  std::optional<instrument::PatternMapping>& kept = mappings_[component];
  // Reuses the kept mapping when it still fits these settings, this grid and the shown angles.
  if (kept && kept->maps(settings, pattern.s, shown_x_)) return (*kept)(pattern.intensity);
  kept.reset();
  // When the settings differ from the last evaluation's, the pattern is mapped directly and
  // nothing is kept. A mapping is built and stored only when the settings repeat, so that later
  // matching calls can reuse it.
  if (!again) return instrument::map_pattern(settings, pattern.s, pattern.intensity, shown_x_);
  kept.emplace(settings, pattern.s, shown_x_);
  return (*kept)(pattern.intensity);
}

// Computes each component's column at the measured angles, then fits the scales and background
// linearly. Model, instrument and refinement errors return ok = false with the message in problem,
// and the search treats them as a failed point. Other exceptions propagate.
Evaluation Problem::evaluate(const std::vector<double>& values) {
  Evaluation e;
  const std::size_t n = point_count(measured_);
  try {
    const auto& patterns = calculate(marks_.render(mark_values(values)));
    instrument::Settings settings;
    bool again = false;  // the settings of the last evaluation
    if (options_.has_instrument) {
      settings = instrument_for(values);
      // again needs a previous evaluation whose settings map alike; the very first evaluation
      // never reuses a mapping.
      again = last_settings_ && instrument::maps_alike(*last_settings_, settings);
      last_settings_ = settings;
    }
    for (std::size_t c = 0; c < patterns.size(); ++c) {
      const auto& p = patterns[c];
      std::vector<double> col(n, 0.0);
      if (options_.has_instrument) {
        const std::vector<double> mapped = map(c, settings, p, again);
        // The mapping covers only the shown points; points outside the range stay 0 in the column.
        for (std::size_t k = 0; k < mapped.size(); ++k) col[shown_index_[k]] = mapped[k];
      } else {
        for (std::size_t i = 0; i < n; ++i) {
          double v;
          // Points the grid does not reach keep the value 0.
          if (interpolate(p, s_of(measured_[0][i], options_.wavelength), v)) col[i] = v;
        }
      }
      for (double v : col)
        if (!std::isfinite(v)) throw RefineError("the calculated pattern is not finite");
      e.components.push_back(std::move(col));
    }
  } catch (const zerulan::ModelError& err) {
    e.problem = err.what();
    return e;
  } catch (const RefineError& err) {
    e.problem = err.what();
    return e;
  } catch (const instrument::InstrumentError& err) {
    e.problem = err.what();
    return e;
  }
  // Tied components enter the linear fit as one column, their sum, at the place of the
  // group's first member; each gets the group's scale back afterwards.
  std::vector<std::size_t> column(e.components.size());
  std::vector<std::vector<double>> tied_columns;
  const std::vector<std::vector<double>>* columns = &e.components;
  if (!options_.tied_scales.empty()) {
    std::vector<int> group_column(options_.tied_scales.size(), -1);
    for (std::size_t c = 0; c < e.components.size(); ++c) {
      // Example: tie_group {0, -1, 0} gives column {0, 1, 0}. Component 2 is added into column 0,
      // so two columns go to the fit.
      const int g = tie_group_[c];
      if (g >= 0 && group_column[std::size_t(g)] >= 0) {
        column[c] = std::size_t(group_column[std::size_t(g)]);
        // This reference stays valid because nothing is pushed to tied_columns in this branch.
        std::vector<double>& sum = tied_columns[column[c]];
        for (std::size_t i = 0; i < n; ++i) sum[i] += e.components[c][i];
        continue;
      }
      column[c] = tied_columns.size();
      if (g >= 0) group_column[std::size_t(g)] = static_cast<int>(column[c]);
      tied_columns.push_back(e.components[c]);
    }
    columns = &tied_columns;
  }
  if (snip_.empty()) {
    // The polynomial background of degree options_.background is fitted with the scales; its
    // parameter count includes the free nonlinear parameters.
    e.fit = linfit::fit(measured_[0], measured_[1], use_, *columns, options_.background,
                        free_parameters(), &weights_);
  } else {
    // The scales fit what stands above the fixed background; the agreement is taken
    // against the measured pattern itself.
    std::vector<double> net(measured_[1].size());
    for (std::size_t i = 0; i < net.size(); ++i) net[i] = measured_[1][i] - snip_[i];
    // Passing -1 fits no polynomial; the fixed curve has already been subtracted.
    e.fit = linfit::fit(measured_[0], net, use_, *columns, -1, free_parameters(), &weights_);
    for (std::size_t i = 0; i < net.size(); ++i) e.fit.calculated[i] += snip_[i];
    e.fit.background_curve = snip_;
    // The agreement is recomputed against the measured pattern, counting the scales and the free
    // parameters, so Rwp and Rp compare the same quantities as on the polynomial path.
    linfit::agreement(measured_[1], e.fit.calculated, use_,
                      static_cast<int>(e.fit.scales.size()) + free_parameters(), e.fit, &weights_);
  }
  // Each component gets back its column's scale, so scales ends up with one entry per component,
  // as the reports index them. The size check skips this when the fit returned a different count.
  if (!options_.tied_scales.empty() && e.fit.scales.size() == tied_columns.size()) {
    std::vector<double> scales(e.components.size());
    for (std::size_t c = 0; c < scales.size(); ++c) scales[c] = e.fit.scales[column[c]];
    e.fit.scales = std::move(scales);
  }
  // ok needs a finite Rwp, so a fit that produced NaN counts as a failed point.
  e.ok = std::isfinite(e.fit.rwp);
  return e;
}

// Merges the parameters of all patterns by name, in the order of first appearance. index_[k][j] is
// the joint position of pattern k's j-th parameter. A name shared by several patterns must have
// the same bounds, start and fixed flag, since it is one value in every pattern.
Specimens::Specimens(std::vector<Problem*> problems) : problems_(std::move(problems)) {
  if (problems_.empty()) throw RefineError("no measured pattern to refine against");
  for (Problem* p : problems_) {
    std::vector<std::size_t> index;
    for (const Parameter& q : p->parameters()) {
      const int k = parameter_index(q.name);
      if (k < 0) {
        index.push_back(parameters_.size());
        parameters_.push_back(q);
        continue;
      }
      const Parameter& first = parameters_[std::size_t(k)];
      if (first.min != q.min || first.max != q.max)
        throw RefineError(q.where + ": " + q.name + " has other bounds than at " + first.where +
                          " (one name is one parameter in every pattern)");
      if (first.start != q.start)
        throw RefineError(q.where + ": " + q.name + " starts at " +
                          MarkedFile::number_text(q.start) + " here but at " +
                          MarkedFile::number_text(first.start) + " at " + first.where +
                          "; one parameter has one value");
      if (first.fixed != q.fixed)
        throw RefineError(q.where + ": " + q.name + " is fixed in one pattern only");
      index.push_back(std::size_t(k));
    }
    index_.push_back(std::move(index));
  }
}

int Specimens::parameter_index(const std::string& name) const {
  for (std::size_t i = 0; i < parameters_.size(); ++i)
    if (parameters_[i].name == name) return static_cast<int>(i);
  return -1;
}

std::vector<double> Specimens::start_values() const {
  std::vector<double> v;
  for (const auto& p : parameters_) v.push_back(p.start);
  return v;
}

int Specimens::free_parameters() const {
  int n = 0;
  for (const auto& p : parameters_) n += p.fixed ? 0 : 1;
  return n;
}

// Picks out pattern k's own parameters from the joint vector, in that pattern's order.
std::vector<double> Specimens::local_values(std::size_t k, const std::vector<double>& values) const {
  std::vector<double> v;
  for (std::size_t j : index_[k]) v.push_back(values[j]);
  return v;
}

JointEvaluation Specimens::evaluate(const std::vector<double>& values) {
  JointEvaluation j;
  j.ok = true;
  for (std::size_t k = 0; k < problems_.size(); ++k) {
    if (!j.ok) {
      // An empty evaluation keeps patterns aligned with problems_, so the index still names the
      // pattern.
      j.patterns.emplace_back();  // one failed pattern fails the point: the rest is not computed
      continue;
    }
    j.patterns.push_back(problems_[k]->evaluate(local_values(k, values)));
    if (!j.patterns.back().ok) {
      j.ok = false;
      j.problem = j.patterns.back().problem;
    }
  }
  if (!j.ok) return j;
  if (problems_.size() == 1) {
    // One pattern's own figures, to the last bit.
    j.rp = j.patterns[0].fit.rp;
    j.rwp = j.patterns[0].fit.rwp;
    j.chi2 = j.patterns[0].fit.chi2;
    return j;
  }
  // The joint chi2 is the sum over patterns, and Rwp = sqrt(chi2 / Σ w·y²) over all fitted points.
  // Rp weights each pattern's Rp by its Σ|y|: Rp 0.1 with Σ|y| = 1000 and Rp 0.2 with Σ|y| = 3000
  // give (100 + 600) / 4000 = 0.175.
  double wy2 = 0, abs_y = 0, abs_d = 0;
  for (std::size_t k = 0; k < problems_.size(); ++k) {
    const linfit::Result& f = j.patterns[k].fit;
    j.chi2 += f.chi2;
    wy2 += problems_[k]->weighted_y2();
    abs_y += problems_[k]->sum_abs_y();
    abs_d += f.rp * problems_[k]->sum_abs_y();
  }
  j.rwp = wy2 > 0 ? std::sqrt(j.chi2 / wy2) : 0;
  j.rp = abs_y > 0 ? abs_d / abs_y : 0;
  // With several patterns, ok is again tied to a finite joint Rwp.
  j.ok = std::isfinite(j.rwp);
  return j;
}

namespace {

// The Jacobian of the weighted residuals of every pattern, stacked, by forward differences
// (a step of 1e-4 of each parameter's range, inwards at the upper bound), and from it the
// covariance. Its engine evaluations are counted apart from the search's.
void uncertainties(Specimens& specimens, const std::vector<std::size_t>& free, Outcome& out) {
  // Fills out.sigma, out.correlation, out.undetermined and out.singular_directions. The caller
  // sets sigma to NaN and correlation to NaN beforehand, so an early return leaves them that way.
  const auto& params = specimens.parameters();
  const JointEvaluation& be = out.best_joint;
  const std::size_t m = free.size();
  std::vector<std::vector<double>> jac(m);
  std::vector<double> range(m);
  for (std::size_t k = 0; k < m; ++k) {
    const Parameter& p = params[free[k]];
    range[k] = p.max - p.min;
    std::vector<double> v = out.best;
    double h = 1e-4 * (p.max - p.min);
    // For a range of 0 to 10, h = 0.001; at a best value of 9.9995 the step would pass max, so it
    // goes to 9.9985 instead.
    if (v[free[k]] + h > p.max) h = -h;
    v[free[k]] += h;
    const JointEvaluation e = specimens.evaluate(v);
    ++out.jacobian_evaluations;
    // These rows are flagged as uncertainty evaluations in the log. They are counted in
    // jacobian_evaluations, not in evaluations.
    out.log.push_back({v, e.ok ? e.rwp : 0, e.ok, true});
    // A single failed step leaves every uncertainty out, since the Jacobian would lack a column.
    if (!e.ok) {
      out.uncertainties_missing = "not computed: a step of " + p.name +
                                  " from the best point gave no pattern (" + e.problem + ")";
      return;
    }
    for (std::size_t s = 0; s < specimens.size(); ++s) {
      const auto& w = specimens.problem(s).weights();
      const auto& use = specimens.problem(s).used_points();
      const auto& moved = e.patterns[s].fit.calculated;
      const auto& best = be.patterns[s].fit.calculated;
      for (std::size_t i = 0; i < use.size(); ++i)
        if (use[i]) jac[k].push_back(-std::sqrt(w[i]) * (moved[i] - best[i]) / h);
    }
  }
  double points = 0, linear = 0;
  for (std::size_t s = 0; s < specimens.size(); ++s) {
    const auto& use = specimens.problem(s).used_points();
    points += static_cast<double>(std::count(use.begin(), use.end(), 1));
    linear += specimens.problem(s).scale_count() + static_cast<double>(be.patterns[s].fit.background.size());
  }
  // The degrees of freedom are the fitted points less the free parameters, scales and background
  // coefficients. With none left, s2 is 0 rather than a division by zero or a negative value.
  const double dof = points - static_cast<double>(m) - linear;
  const double s2 = dof > 0 ? be.chi2 / dof : 0;
  const stats::Covariance c = stats::covariance(jac, range, s2);
  const std::size_t n = params.size();
  for (std::size_t k = 0; k < m; ++k) {
    const std::size_t i = free[k];
    if (c.no_effect[k])
      out.undetermined[i] = "no effect on the calculated pattern";
    else if (!c.determined[k])
      out.undetermined[i] = "the fit does not change along a combination with other parameters";
    out.sigma[i] = c.sigma[k];
    // The correlation is stored as an n × n matrix over all parameters. Rows and columns of fixed
    // parameters stay NaN, which is how correlation_text recognises them.
    for (std::size_t l = 0; l < m; ++l) out.correlation[i * n + free[l]] = c.correlation[k * m + l];
  }
  for (const auto& dir : c.singular) {
    std::string t;
    for (std::size_t k = 0; k < m; ++k) {
      // Zero components are skipped, so a direction is written only with the parameters it
      // involves, each as "dName = value" to 4 significant digits.
      if (dir[k] == 0) continue;
      t += (t.empty() ? "" : ", ") + std::string("d") + params[free[k]].name + " = " + num_sig(dir[k], 4);
    }
    out.singular_directions.push_back(t);
  }
}

// A uniform number in [0, 1) from 53 bits of the generator: std::uniform_real_distribution
// may differ between standard libraries, and the starts must not.
double unit_random(std::mt19937_64& g) { return static_cast<double>(g() >> 11) * 0x1.0p-53; }

}  // namespace

// The first row is always the given start. The other starts - 1 rows copy it and then replace each
// free parameter with a Latin hypercube draw, while fixed parameters keep their start values. The
// same seed, parameters and count give the same rows.
std::vector<std::vector<double>> start_design(const std::vector<Parameter>& params,
                                              const std::vector<double>& start, int starts,
                                              unsigned long long seed) {
  std::vector<std::vector<double>> out{start};
  if (starts <= 1) return out;
  const std::size_t others = static_cast<std::size_t>(starts - 1);
  std::mt19937_64 g(seed);
  for (std::size_t k = 1; k <= others; ++k) out.push_back(start);
  // Latin hypercube: each free parameter's range in `others` equal strata, one start in
  // each, the strata shuffled independently per parameter.
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (params[i].fixed) continue;
    std::vector<std::size_t> strata(others);
    for (std::size_t k = 0; k < others; ++k) strata[k] = k;
    // A Fisher–Yates shuffle: unit_random(g)·k lies in [0, k), so the index runs from 0 to k - 1.
    for (std::size_t k = others; k > 1; --k)
      std::swap(strata[k - 1], strata[static_cast<std::size_t>(unit_random(g) * double(k))]);
    for (std::size_t k = 0; k < others; ++k) {
      // A random offset within the assigned stratum. With others = 4, stratum 2 and a draw of 0.5,
      // u = (2 + 0.5) / 4 = 0.625.
      const double u = (static_cast<double>(strata[k]) + unit_random(g)) / static_cast<double>(others);
      out[k + 1][i] = std::clamp(params[i].min + u * (params[i].max - params[i].min), params[i].min,
                                 params[i].max);
    }
  }
  return out;
}

Outcome run_refinement(Problem& problem,
                       const std::function<void(int, double, const std::vector<double>&)>& progress,
                       const std::atomic<bool>* stop,
                       const std::function<void(const Evaluation&)>& improved) {
  // Wraps the single pattern as a one-member Specimens and passes the improved callback its only
  // pattern, so both overloads run the same search.
  Specimens one({&problem});
  std::function<void(const JointEvaluation&)> joint_improved;
  if (improved) joint_improved = [&](const JointEvaluation& e) { improved(e.patterns[0]); };
  return run_refinement(one, progress, stop, joint_improved);
}

Outcome run_refinement(Specimens& specimens,
                       const std::function<void(int, double, const std::vector<double>&)>& progress,
                       const std::atomic<bool>* stop,
                       const std::function<void(const JointEvaluation&)>& improved,
                       int only_start) {
  // A folder that cannot take a lock file cannot take results either: nothing to guard.
  const FolderLock lock = lock_folder(specimens.options().folder, false);
  const auto t0 = std::chrono::steady_clock::now();
  const auto& params = specimens.parameters();
  Outcome out;
  // out.best starts at the start values, so a run with no improvement still reports a point.
  out.start = specimens.start_values();
  out.best = out.start;
  std::vector<std::size_t> free;
  for (std::size_t i = 0; i < params.size(); ++i)
    if (!params[i].fixed) free.push_back(i);

  // The start is evaluated once, before any search: it counts as evaluation 1 and becomes search
  // 0's first point.
  out.start_joint = specimens.evaluate(out.start);
  out.evaluations = 1;
  out.log.push_back({out.start, out.start_joint.ok ? out.start_joint.rwp : 0, out.start_joint.ok, false});
  // A failed start scores kFailedRwp, so the first successful point replaces it as the best.
  double best_rwp = out.start_joint.ok ? out.start_joint.rwp : kFailedRwp;
  out.best_joint = out.start_joint;
  if (improved) improved(out.best_joint);
  if (progress) progress(out.evaluations, best_rwp, out.best);
  const int max_evals = std::max(1, specimens.options().max_evaluations);
  // Without free parameters there is nothing to search, so there is one start only. max_evals is a
  // per-search limit of at least 1.
  const int starts = free.empty() ? 1 : std::max(1, specimens.options().starts);
  const auto design = start_design(params, out.start, starts, specimens.options().seed);
  std::vector<int> runs;
  // A single requested start is still taken from the full design, clamped to its last row. It
  // therefore sees the same point as in a run of all starts with the same seed.
  if (only_start >= 0)
    runs.push_back(std::min(only_start, starts - 1));
  else
    for (int s = 0; s < starts; ++s) runs.push_back(s);

  // The search runs on [0, 1] per free parameter, so that one step size suits all.
  auto to_values = [&](const std::vector<double>& u) {
    // Fixed parameters keep their start values. The clamp guards against values at the edge of the
    // unit box rounding just outside the bounds.
    std::vector<double> v = out.start;
    for (std::size_t k = 0; k < free.size(); ++k) {
      const Parameter& p = params[free[k]];
      v[free[k]] = std::clamp(p.min + u[k] * (p.max - p.min), p.min, p.max);
    }
    return v;
  };
  auto to_unit = [&](const std::vector<double>& v) {
    std::vector<double> u(free.size());
    for (std::size_t k = 0; k < free.size(); ++k) {
      const Parameter& p = params[free[k]];
      u[k] = (v[free[k]] - p.min) / (p.max - p.min);
    }
    return u;
  };
  // One local search: its own best point and evaluation count.
  struct Search {
    int index = 0;
    double best_rwp = kFailedRwp;
    std::vector<double> best;
    int evaluations = 0;
    bool limit_hit = false, round_off = false;
  };
  // Passed to NLopt as the objective's void* data. The objective reaches the counters, the limits,
  // the callbacks and the current search only through it, so ctx.search must point at the running
  // search before optimize is called.
  struct Context {
    Specimens* specimens;
    Outcome* out;
    double* best_rwp;
    Search* search;
    int max_evals;
    const std::atomic<bool>* stop;
    const std::function<void(int, double, const std::vector<double>&)>* progress;
    const std::function<void(const JointEvaluation&)>* improved;
    std::function<std::vector<double>(const std::vector<double>&)> to_values;
    std::function<double(const std::vector<double>&)> evaluate_point;
  } ctx{&specimens, &out, &best_rwp, nullptr, max_evals, stop, &progress, &improved, to_values, {}};
  // Every evaluation updates both the run's counters and the current search's. It logs the point,
  // keeps the first rejection message, and updates the search's best and the overall best. Only a
  // strictly lower Rwp replaces a best, so ties keep the earlier point.
  auto evaluate = [](Context& c, const std::vector<double>& v) {
    JointEvaluation e = c.specimens->evaluate(v);
    ++c.out->evaluations;
    ++c.search->evaluations;
    if (!e.ok && c.out->rejected++ == 0) c.out->rejection = e.problem;
    c.out->log.push_back({v, e.ok ? e.rwp : 0, e.ok, false, c.search->index});
    const double rwp = e.ok ? e.rwp : kFailedRwp;
    if (rwp < c.search->best_rwp) {
      c.search->best_rwp = rwp;
      c.search->best = v;
    }
    if (rwp < *c.best_rwp) {
      *c.best_rwp = rwp;
      c.out->best = v;
      c.out->best_joint = std::move(e);
      if (*c.improved) (*c.improved)(c.out->best_joint);
    }
    if (*c.progress) (*c.progress)(c.out->evaluations, *c.best_rwp, c.out->best);
    return rwp;
  };
  // Captures ctx by reference, so the objective's evaluations use the current search pointer.
  ctx.evaluate_point = [&](const std::vector<double>& v) { return evaluate(ctx, v); };
  std::vector<Search> searches;
  for (const int s : runs) {
    // A stop request is honoured between starts as well as inside a search.
    if (stop && stop->load()) break;
    Search search;
    search.index = s;
    ctx.search = &search;
    if (s == 0) {
      // The model's own start was evaluated above.
      search.best_rwp = out.start_joint.ok ? out.start_joint.rwp : kFailedRwp;
      search.best = out.start;
      search.evaluations = 1;
    } else {
      evaluate(ctx, design[std::size_t(s)]);
      // A failed design point never beats kFailedRwp, so search.best may still be empty here; the
      // design point is used so that to_unit has a start.
      if (search.best.empty()) search.best = design[std::size_t(s)];
    }
    if (!free.empty()) {
      const unsigned n = static_cast<unsigned>(free.size());
      // BOBYQA needs two variables at least; one is searched by COBYLA.
      for (double step : {0.1, 0.02}) {
        if (search.evaluations >= max_evals || (stop && stop->load())) break;
        nlopt::opt opt(n >= 2 ? nlopt::LN_BOBYQA : nlopt::LN_COBYLA, n);
        opt.set_lower_bounds(std::vector<double>(n, 0.0));
        opt.set_upper_bounds(std::vector<double>(n, 1.0));
        opt.set_min_objective(
            [](const std::vector<double>& u, std::vector<double>& grad, void* data) {
              (void)grad;
              auto& c = *static_cast<Context*>(data);
              // Throwing forced_stop ends optimize at once. This enforces both the per-search
              // limit and the user's stop flag.
              if ((c.stop && c.stop->load()) || c.search->evaluations >= c.max_evals)
                throw nlopt::forced_stop();
              return c.evaluate_point(c.to_values(u));
            },
            &ctx);
        opt.set_ftol_rel(1e-6);
        opt.set_xtol_rel(1e-8);
        // Bounds NLopt's own count by what this search has left; the objective's check above still
        // enforces the exact limit.
        opt.set_maxeval(max_evals - search.evaluations + 1);
        opt.set_initial_step(step);
        // The search runs in unit coordinates; the best point so far is converted into them.
        std::vector<double> u = to_unit(search.best);
        double f = 0;
        try {
          const nlopt::result r = opt.optimize(u, f);
          if (r == nlopt::MAXEVAL_REACHED) search.limit_hit = true;
          // A pass that ends normally clears a round-off flag set by the pass before it.
          search.round_off = false;
        } catch (const nlopt::forced_stop&) {
          // Stopped by the user or at the evaluation limit (the objective says which).
        } catch (const nlopt::roundoff_limited&) {
          search.round_off = true;
        } catch (const std::exception&) {
          // Any other exception from NLopt is reported as round-off; the best point found so far
          // is kept.
          search.round_off = true;
        }
      }
      // A search that ran out of evaluations counts as limited even if its last pass ended by
      // forced_stop, unless the user stopped the run.
      if (search.evaluations >= max_evals && !(stop && stop->load())) search.limit_hit = true;
    }
    searches.push_back(std::move(search));
  }
  out.stopped = stop && stop->load();
  // The reported limit is the per-search limit times the number of searches run.
  out.max_evaluations = max_evals * static_cast<int>(std::max<std::size_t>(1, runs.size()));
  // The stop reason is the one of the search that found the best point.
  const Search* winner = searches.empty() ? nullptr : &searches.front();
  for (const Search& s : searches)
    if (s.best_rwp < winner->best_rwp) winner = &s;
  if (starts > 1) {
    for (const Search& s : searches) {
      out.start_points.push_back(design[std::size_t(s.index)]);
      out.start_best.push_back(s.best);
      out.start_rwp.push_back(s.best_rwp < kFailedRwp ? s.best_rwp : std::nan(""));
      // Within 0.1 % of the best Rwp: the same minimum, reached again.
      if (s.best_rwp < kFailedRwp && s.best_rwp <= best_rwp * 1.001) ++out.starts_at_best;
    }
  }
  // The checks run in order: nothing to refine, then a user stop, then the winning search's limit,
  // then round-off; otherwise the search converged.
  if (free.empty())
    out.stop_reason = StopReason::NothingToRefine;
  else if (out.stopped)
    out.stop_reason = StopReason::User;
  else if (winner && winner->limit_hit)
    out.stop_reason = StopReason::EvaluationLimit;
  else if (winner && winner->round_off)
    out.stop_reason = StopReason::RoundOff;
  else
    out.stop_reason = StopReason::Converged;

  // Standard uncertainties from the Jacobian of the weighted residuals at the best point.
  out.sigma.assign(params.size(), 0.0);
  out.at_bound.assign(params.size(), 0);
  out.undetermined.assign(params.size(), "");
  out.correlation.assign(params.size() * params.size(), std::nan(""));
  for (std::size_t i : free) {
    const Parameter& p = params[i];
    // A parameter counts as at a bound within a millionth of its range: for a range of 10, within
    // 1e-5.
    const double tol = 1e-6 * (p.max - p.min);
    out.at_bound[i] = (out.best[i] - p.min <= tol || p.max - out.best[i] <= tol) ? 1 : 0;
    // A free parameter's sigma reads NaN until uncertainties fills it, and stays NaN when the
    // uncertainties are not computed.
    out.sigma[i] = std::nan("");
  }
  const JointEvaluation& be = out.best_joint;
  if (free.empty())
    out.uncertainties_missing = "nothing is refined";
  else if (!be.ok)
    out.uncertainties_missing = "no parameter values gave a pattern";
  else if (out.stopped)
    out.uncertainties_missing = "not computed: the search was stopped";
  else
    uncertainties(specimens, free, out);
  if (be.ok) {
    // Weighted residuals in measurement order, a series for each run of fitted points:
    // neighbours never pair across two patterns, nor across a window left out of the fit.
    // The overall factors come from all points at once.
    std::vector<std::vector<double>> residuals;
    std::vector<double> y_all, c_all, b_all, w_all;
    std::vector<char> use_all;
    int linear = 0;
    for (std::size_t s = 0; s < specimens.size(); ++s) {
      const Problem& pr = specimens.problem(s);
      const linfit::Result& fit = be.patterns[s].fit;
      const auto& y = pr.measured()[1];
      const auto& w = pr.weights();
      const auto& use = pr.used_points();
      std::vector<double> r;
      // The loop runs one step past the end so that the last series is flushed. The use pattern 1
      // 1 0 1 gives the series [r0, r1] and [r3].
      for (std::size_t i = 0; i <= use.size(); ++i) {
        if (i < use.size() && use[i]) {
          r.push_back(std::sqrt(w[i]) * (y[i] - fit.calculated[i]));
        } else if (!r.empty()) {
          residuals.push_back(std::move(r));
          r.clear();
        }
      }
      // This pattern's linear terms are its scales and background coefficients. They are added to
      // its free parameters for its own factors and summed over all patterns for the overall ones.
      const int own = pr.scale_count() + static_cast<int>(fit.background.size());
      linear += own;
      out.pattern_factors.push_back(stats::factors(y, fit.calculated, fit.background_curve, w, use,
                                                   own + pr.free_parameters()));
      // The patterns are appended end to end, so the overall factors treat all points of all
      // patterns as one set.
      y_all.insert(y_all.end(), y.begin(), y.end());
      c_all.insert(c_all.end(), fit.calculated.begin(), fit.calculated.end());
      b_all.insert(b_all.end(), fit.background_curve.begin(), fit.background_curve.end());
      w_all.insert(w_all.end(), w.begin(), w.end());
      use_all.insert(use_all.end(), use.begin(), use.end());
    }
    out.durbin_watson = stats::durbin_watson_series(residuals);
    out.serial_factor = stats::berar_lelann_factor_series(residuals);
    out.factors = stats::factors(y_all, c_all, b_all, w_all, use_all,
                                 linear + static_cast<int>(free.size()));
  }
  out.sigma_corrected = out.sigma;
  // The corrected uncertainties are the plain ones scaled by the Berar–Lelann factor.
  for (std::size_t i : free) out.sigma_corrected[i] *= out.serial_factor;
  // The values as the report writes them (15 significant digits): fields computed from
  // them in a refined model then follow from exactly what the report says.
  for (std::size_t i : free) {
    const Parameter& p = params[i];
    // Rounding to the written text can leave a bound by a last digit, hence the clamp. When the
    // parse fails, the unrounded value is kept.
    out.best[i] = std::clamp(numtext::parse_real(num(out.best[i])).value_or(out.best[i]), p.min, p.max);
  }
  // These single-pattern views take pattern 0 and stay empty when the joint evaluation has no
  // patterns.
  out.start_eval = out.start_joint.patterns.empty() ? Evaluation{} : out.start_joint.patterns[0];
  out.best_eval = out.best_joint.patterns.empty() ? Evaluation{} : out.best_joint.patterns[0];
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return out;
}

std::string weights_text(Weights w) {
  switch (w) {
    case Weights::Counts: return "1/max(y, 1)";
    case Weights::Unit: return "unit";
    case Weights::Sigma: return "1/sigma^2 from the pattern's standard uncertainties";
  }
  // Reached only for a value outside the enumeration.
  return "";
}

std::string stop_text(StopReason r) {
  switch (r) {
    case StopReason::Converged: return "converged";
    case StopReason::EvaluationLimit: return "stopped at the evaluation limit; not converged";
    case StopReason::User: return "stopped by the user; not converged";
    case StopReason::RoundOff: return "stopped by round-off in the search; the best point is kept";
    case StopReason::NothingToRefine: return "nothing to refine; the start was evaluated";
  }
  // Reached only for a value outside the enumeration.
  return "";
}

double sweep_value(double from, double to, int steps, int i) {
  // One step or fewer gives the start value. Otherwise the ends are included: from 1 to 2 in 5
  // steps, i = 2 gives 1.5.
  if (steps <= 1) return from;
  return from + static_cast<double>(i) * (to - from) / static_cast<double>(steps - 1);
}

// A row of the sweep table: the swept value, then Rp and Rwp to 6 decimals, tab-separated, or
// "failed" in both columns.
std::string sweep_row(double value, const Evaluation& e) {
  std::string row = num(value) + "\t";
  if (e.ok)
    row += numtext::format_fixed(e.fit.rp, 6) + "\t" + numtext::format_fixed(e.fit.rwp, 6);
  else
    row += "failed\tfailed";
  return row + "\n";
}

std::string sweep_row(double value, const JointEvaluation& e) {
  std::string row = num(value) + "\t";
  if (e.ok)
    row += numtext::format_fixed(e.rp, 6) + "\t" + numtext::format_fixed(e.rwp, 6);
  else
    row += "failed\tfailed";
  return row + "\n";
}

namespace {

// A one-pattern refinement seen as one of several; nothing is evaluated through it.
Specimens one_pattern(const Problem& problem) { return Specimens({const_cast<Problem*>(&problem)}); }

// An outcome whose joint evaluations are missing (one assembled from a single pattern's
// evaluations) gets them from those.
Outcome with_joint(const Outcome& o) {
  // The helper below builds a one-pattern joint evaluation whose figures are that pattern's own.
  Outcome j = o;
  auto joint = [](const Evaluation& e) {
    JointEvaluation out;
    out.patterns = {e};
    out.ok = e.ok;
    out.problem = e.problem;
    out.rp = e.fit.rp;
    out.rwp = e.fit.rwp;
    out.chi2 = e.fit.chi2;
    return out;
  };
  if (j.best_joint.patterns.empty()) j.best_joint = joint(o.best_eval);
  if (j.start_joint.patterns.empty()) j.start_joint = joint(o.start_eval);
  return j;
}

// The correlation matrix of the determined parameters, and the pairs above 0.9 by name.
std::string correlation_text(const Specimens& problem, const Outcome& o) {
  const auto& params = problem.parameters();
  const std::size_t n = params.size();
  // Nothing is written unless the matrix is n × n.
  if (o.correlation.size() != n * n) return "";
  std::vector<std::size_t> shown;
  for (std::size_t i = 0; i < n; ++i)
    if (std::isfinite(o.correlation[i * n + i])) shown.push_back(i);
  if (shown.size() < 2) return "";
  std::string t = "\nCorrelations (from the Jacobian of the uncertainties)\n ";
  for (std::size_t j : shown) t += "\t" + params[j].name;
  t += "\n";
  std::string high;
  for (std::size_t i : shown) {
    t += "  " + params[i].name;
    for (std::size_t j : shown) {
      const double c = o.correlation[i * n + j];
      t += "\t" + numtext::format_fixed(c, 3);
      // Only the upper triangle is tested, so each pair is listed once.
      if (j > i && std::fabs(c) > 0.9)
        high += "  " + params[i].name + ", " + params[j].name + "\t" + numtext::format_fixed(c, 3) + "\n";
    }
    t += "\n";
  }
  t += high.empty() ? std::string("No pair correlated above 0.9\n")
                    : "Pairs correlated above 0.9 (in magnitude)\n" + high;
  return t;
}

}  // namespace

namespace {

// Non-finite figures are written as "-" instead of nan or inf.
std::string fixed6(double v) { return std::isfinite(v) ? numtext::format_fixed(v, 6) : std::string("-"); }

// The agreement lines of refine.res: Rp, Rwp, Rexp, GoF and the factors net of background.
std::string agreement_lines(double rp, double rwp, double gof, const stats::Factors& f) {
  std::string t = "  Rp\t" + fixed6(rp) + "\n";
  t += "  Rwp\t" + fixed6(rwp) + "\n";
  // Rexp is small with unit weights: significant digits rather than decimals.
  t += "  Rexp\t" + (std::isfinite(f.rexp) ? num_sig(f.rexp, 6) : std::string("-")) + "\n";
  // The point and parameter counts come from the factors; the parameters include the scales and
  // the background.
  t += "  Goodness of fit\t" + fixed6(gof) + "\t(Rwp/Rexp; " + std::to_string(f.points) +
       " points, " + std::to_string(f.parameters) + " parameters with scales and background)\n";
  t += "  Rp' (net of background)\t" + fixed6(f.rp_net) + "\n";
  t += "  Rwp' (net of background)\t" + fixed6(f.rwp_net) + "\n";
  return t;
}

// One pattern's part of refine.res: its scales, its background and its agreement.
std::string pattern_text(const Problem& problem, const Evaluation& e, const stats::Factors& f,
                         const Evaluation& start) {
  const auto& files = problem.marks().files();
  std::string t = "\nScales\n";
  for (std::size_t c = 0; c < files.size(); ++c) {
    // scales has one entry per component here, because evaluate expands tied scales back to their
    // members.
    t += "  " + files[c].label() + "\t" + (e.ok ? num(e.fit.scales[c]) : std::string("-"));
    if (const int g = problem.tie_group(c); g >= 0) {
      std::string others;
      for (std::size_t o : problem.options().tied_scales[std::size_t(g)])
        if (o != c) others += (others.empty() ? "" : ", ") + files[o].label();
      t += "\tone scale with " + others;
    }
    t += "\n";
  }
  std::vector<double> xs;
  // The background axis is rebuilt from the fitted angles, excluded windows and unreached points
  // left out.
  for (std::size_t i = 0; i < problem.used_points().size(); ++i)
    if (problem.used_points()[i]) xs.push_back(problem.measured()[0][i]);
  const linfit::BackgroundAxis axis = linfit::background_axis(xs);
  if (problem.options().snip_window > 0) {
    t += "\nBackground: SNIP estimate of the measured pattern, window " +
         num(problem.options().snip_window) + " degrees (fixed; refine.xy lists it)\n";
  } else if (!problem.options().background_points.empty()) {
    t += "\nBackground: monotone cubic through the points of " +
         problem.options().background_points + " (fixed; refine.xy lists it)\n";
  } else if (problem.options().has_instrument) {
    t += "\nBackground: sum of c_j T_j(t), Chebyshev polynomials, t = (2theta - " +
         num(axis.mid) + ") / " + num(axis.half) + "\n";
    if (e.ok) {
      // With an instrument, the fitted power-series coefficients are reported as Chebyshev
      // coefficients on the same axis.
      const std::vector<double> c = chebyshev_from_power(e.fit.background);
      for (std::size_t j = 0; j < c.size(); ++j)
        t += "  c" + std::to_string(j) + "\t" + num(c[j]) + "\n";
    }
  } else {
    t += "\nBackground: sum of b_j t^j, t = (2theta - " + num(axis.mid) + ") / " +
         num(axis.half) + "\n";
    if (e.ok)
      for (std::size_t j = 0; j < e.fit.background.size(); ++j)
        t += "  b" + std::to_string(j) + "\t" + num(e.fit.background[j]) + "\n";
  }
  t += "\nAgreement over " + std::to_string(xs.size()) + " points (weights " +
       weights_text(problem.options().weights) + ")\n";
  if (e.ok) t += agreement_lines(e.fit.rp, e.fit.rwp, e.fit.gof, f);
  if (start.ok) t += "  Rwp at the start\t" + numtext::format_fixed(start.fit.rwp, 6) + "\n";
  return t;
}

}  // namespace

// Presents one pattern as a one-member Specimens, with its joint evaluations filled in from the
// single-pattern ones.
std::string refine_res_text(const Problem& problem, const Outcome& o, const std::string& run,
                            const std::vector<std::string>& written) {
  return refine_res_text(one_pattern(problem), with_joint(o), run, written);
}

std::string refine_res_text(const Specimens& sp, const Outcome& o, const std::string& run,
                            const std::vector<std::string>& written) {
  const auto& params = sp.parameters();
  const bool several = sp.size() > 1;
  std::string t = several ? "Refinement against " + std::to_string(sp.size()) + " measured patterns\n"
                          : "Refinement against the measured pattern\n";
  if (!run.empty()) {
    t += "Run " + run + "; written with this report:";
    for (const auto& w : written) t += " " + w;
    t += "\n";
  }
  t += o.stopped ? "Stopped by the user; the best point found is kept.\n" : "";
  t += "Search: " + stop_text(o.stop_reason) + "\n";
  // The starts are listed only when there were several, since start_rwp is filled only then.
  if (!o.start_rwp.empty()) {
    t += "Starts: " + std::to_string(o.start_rwp.size()) + " local searches; " +
         std::to_string(o.starts_at_best) + " reached the best minimum (within 0.1 % in Rwp)\n";
    for (std::size_t k = 0; k < o.start_rwp.size(); ++k)
      t += "  start " + std::to_string(k + 1) + "\tbest Rwp\t" +
           (std::isfinite(o.start_rwp[k]) ? numtext::format_fixed(o.start_rwp[k], 6) : std::string("none")) + "\n";
  }
  t += "\n";
  // For several patterns, each pattern's instrument is named in its own section below.
  if (!several && sp.problem(0).options().has_instrument)
    t += "Instrument: " + sp.problem(0).options().instrument_source +
         " (the calculated pattern goes through its model)\n\n";
  t += "Parameters (name, start, refined, standard uncertainty, at bound)\n";
  for (std::size_t i = 0; i < params.size(); ++i) {
    t += "  " + params[i].name + "\t" + num(o.start[i]) + "\t" + num(o.best[i]) + "\t";
    std::string su;
    // A fixed parameter says so first; otherwise a missing computation, an undetermined parameter
    // and a non-finite sigma are reported in that order.
    if (params[i].fixed)
      su = "fixed";
    else if (!o.uncertainties_missing.empty())
      su = "not computed";
    else if (i < o.undetermined.size() && !o.undetermined[i].empty())
      su = "undetermined";
    else if (i < o.sigma.size() && std::isfinite(o.sigma[i]))
      su = num_sig(o.sigma[i], 6);
    else
      su = "undetermined";
    t += su + "\t" + (!params[i].fixed && i < o.at_bound.size() && o.at_bound[i] ? "at bound" : "-") + "\n";
  }
  if (!o.uncertainties_missing.empty()) t += "Standard uncertainties " + o.uncertainties_missing + ".\n";
  bool any_undetermined = false;
  for (std::size_t i = 0; i < params.size() && i < o.undetermined.size(); ++i)
    if (!o.undetermined[i].empty()) {
      if (!any_undetermined)
        t += "Not determined by the data (left out of the covariance; the other uncertainties "
             "are computed without them):\n";
      any_undetermined = true;
      t += "  " + params[i].name + ": " + o.undetermined[i] + "\n";
    }
  for (const std::string& d : o.singular_directions)
    t += "  the fit does not change along " + d + "\n";
  if (!several) {
    // With one pattern, the overall factors are that pattern's own.
    t += pattern_text(sp.problem(0), o.best_eval, o.factors, o.start_eval);
  } else {
    for (std::size_t k = 0; k < sp.size(); ++k) {
      const Problem& pr = sp.problem(k);
      t += "\nPattern " + std::to_string(k + 1) + ": " + pr.options().pattern_source + "\n";
      if (pr.options().has_instrument)
        t += "Instrument: " + pr.options().instrument_source +
             " (the calculated pattern goes through its model)\n";
      const Evaluation none;
      const Evaluation& e = k < o.best_joint.patterns.size() ? o.best_joint.patterns[k] : none;
      const Evaluation& s = k < o.start_joint.patterns.size() ? o.start_joint.patterns[k] : none;
      t += pattern_text(pr, e, k < o.pattern_factors.size() ? o.pattern_factors[k] : stats::Factors{}, s);
    }
    t += "\nOverall agreement over " + std::to_string(sp.size()) +
         " patterns (each point with its own pattern's weight)\n";
    if (o.best_joint.ok) t += agreement_lines(o.best_joint.rp, o.best_joint.rwp, o.factors.gof, o.factors);
    if (o.start_joint.ok)
      t += "  Rwp at the start\t" + numtext::format_fixed(o.start_joint.rwp, 6) + "\n";
  }
  t += correlation_text(sp, o);
  // The serial correlation needs both a best fit and a finite Durbin–Watson value.
  if (o.best_joint.ok && std::isfinite(o.durbin_watson)) {
    t += std::string("\nSerial correlation of the weighted residuals") +
         (several ? " (neighbours within each pattern)" : "") + "\n";
    t += "  Durbin-Watson d\t" + numtext::format_fixed(o.durbin_watson, 4) +
         "\t(about 2 without serial correlation; towards 0 with it)\n";
    t += "  Berar-Lelann factor\t" + numtext::format_fixed(o.serial_factor, 4) + "\n";
    if (o.uncertainties_missing.empty()) {
      t += "Standard uncertainties (name, plain, corrected for serial correlation)\n";
      for (std::size_t i = 0; i < params.size(); ++i) {
        // Rows are written only for parameters with a finite plain sigma.
        if (params[i].fixed || i >= o.sigma.size() || !std::isfinite(o.sigma[i])) continue;
        t += "  " + params[i].name + "\t" + num_sig(o.sigma[i], 6) + "\t" +
             num_sig(o.sigma_corrected[i], 6) + "\n";
      }
    }
  }
  if (o.rejected > 0)
    t += "\nPoints rejected\t" + std::to_string(o.rejected) + "; the first: " + o.rejection + "\n";
  t += "\nEvaluations in the search\t" + std::to_string(o.evaluations) + " (limit " +
       std::to_string(o.max_evaluations) + ")\n";
  t += "Evaluations for the uncertainties\t" + std::to_string(o.jacobian_evaluations) + "\n";
  t += "Time (s)\t" + numtext::format_fixed(o.seconds, 2) + "\n";
  return t;
}

// Writes a row for every point in the range, excluded windows included. Each component column is
// its scale times its column. On a failed evaluation the calculated, component and background
// columns are 0, so the difference column is the measured value.
std::string refine_xy_text(const Problem& problem, const Evaluation& e, const std::string& run) {
  const auto& files = problem.marks().files();
  std::string t = run.empty() ? std::string() : "# run " + run + "\n";
  t += "# 2theta\tmeasured\tcalculated";
  for (const auto& f : files) t += "\t" + f.label();
  t += "\tbackground\tdifference\n";
  const Dataset& d = problem.measured();
  const Options& o = problem.options();
  for (std::size_t i = 0; i < point_count(d); ++i) {
    const double x = d[0][i];
    if (o.has_range && (x < o.from || x > o.to)) continue;
    const double c = e.ok ? e.fit.calculated[i] : 0;
    t += num(x) + "\t" + num(d[1][i]) + "\t" + num(c);
    for (std::size_t k = 0; k < files.size(); ++k)
      t += "\t" + num(e.ok ? e.fit.scales[k] * e.components[k][i] : 0);
    t += "\t" + num(e.ok ? e.fit.background_curve[i] : 0) + "\t" + num(d[1][i] - c) + "\n";
  }
  return t;
}

std::string refine_log_text(const Problem& problem, const Outcome& o, const std::string& run) {
  return refine_log_text(one_pattern(problem), with_joint(o), run);
}

// Writes one row per logged evaluation, with all parameter values and Rwp, or "rejected" for a
// failed point; uncertainty steps are marked as such.
std::string refine_log_text(const Specimens& sp, const Outcome& o, const std::string& run) {
  std::string t = run.empty() ? std::string() : "# run " + run + "\n";
  t += "evaluation\tphase";
  for (const Parameter& p : sp.parameters()) t += "\t" + p.name;
  t += "\tRwp\n";
  // With several starts, the phase names the local search.
  const bool starts = !o.start_rwp.empty();
  for (std::size_t k = 0; k < o.log.size(); ++k) {
    const Outcome::LogRow& r = o.log[k];
    t += std::to_string(k + 1) +
         (r.jacobian ? "\tuncertainties"
                     : starts ? "\tsearch " + std::to_string(r.start + 1) : std::string("\tsearch"));
    for (double v : r.values) t += "\t" + num(v);
    t += "\t" + (r.ok ? num(r.rwp) : std::string("rejected")) + "\n";
  }
  return t;
}

std::string start_row(int start, const Outcome& o) {
  // A job runs one search: its own best, not the model's start evaluated before it.
  const bool ok = !o.start_rwp.empty() && std::isfinite(o.start_rwp[0]);
  std::string t = std::to_string(start) + "\t";
  t += ok ? numtext::format_fixed(o.start_rwp[0], 6) : std::string("failed");
  for (double v : o.start_best.empty() ? o.best : o.start_best[0]) t += "\t" + num(v);
  return t + "\n";
}

namespace {

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7f) {
      char u[8];
      std::snprintf(u, sizeof u, "\\u%04x", c);
      out += u;
    } else {
      out += ch;  // UTF-8 passes as it is
    }
  }
  return out + "\"";
}

// JSON has no NaN or infinity, so these become null.
std::string json_number(double v) { return std::isfinite(v) ? num(v) : "null"; }

std::string json_numbers(const std::vector<double>& v) {
  std::string t = "[";
  for (std::size_t i = 0; i < v.size(); ++i) t += (i ? ", " : "") + json_number(v[i]);
  return t + "]";
}

}  // namespace

std::string refine_json_text(const Problem& problem, const Outcome& o, const std::string& run) {
  return refine_json_text(one_pattern(problem), with_joint(o), run);
}

namespace {

std::string json_factors(const stats::Factors& f, bool ok, double rp, double rwp, double gof,
                         const std::string& rwp_start) {
  // Every factor is null when the fit failed, including the ones taken from f.
  auto factor = [&](double v) { return ok ? json_number(v) : std::string("null"); };
  return "{\"points\": " + std::to_string(f.points) + ", \"parameters\": " +
         std::to_string(f.parameters) + ", \"rp\": " + factor(ok ? rp : 0) + ", \"rwp\": " +
         factor(ok ? rwp : 0) + ", \"rexp\": " + factor(f.rexp) + ", \"gof\": " +
         factor(ok ? gof : 0) + ", \"rp_net\": " + factor(f.rp_net) + ", \"rwp_net\": " +
         factor(f.rwp_net) + ", \"rwp_start\": " + rwp_start + "}";
}

// The scales of one pattern's components, with the components each is tied to.
std::string json_scales(const Problem& problem, const Evaluation& e, const std::string& pattern) {
  const auto& files = problem.marks().files();
  std::string t;
  for (std::size_t c = 0; c < files.size(); ++c) {
    // pattern is an extra field, either empty or naming the pattern number, inserted into each
    // scale object.
    t += std::string(c ? ", " : "") + "{\"component\": " + json_string(files[c].label()) + pattern +
         ", \"scale\": " + (e.ok && c < e.fit.scales.size() ? json_number(e.fit.scales[c]) : "null");
    if (const int g = problem.tie_group(c); g >= 0) {
      t += ", \"tied_with\": [";
      bool first = true;
      for (std::size_t o : problem.options().tied_scales[std::size_t(g)])
        if (o != c) {
          t += (first ? "" : ", ") + json_string(files[o].label());
          first = false;
        }
      t += "]";
    }
    t += "}";
  }
  return t;
}

}  // namespace

std::string refine_json_text(const Specimens& problem, const Outcome& o, const std::string& run) {
  const auto& params = problem.parameters();
  const std::size_t n = params.size();
  const JointEvaluation& e = o.best_joint;
  // Out-of-range indices read as NaN and are written as null.
  auto at = [](const std::vector<double>& v, std::size_t i) {
    return i < v.size() ? v[i] : std::nan("");
  };
  std::string t = "{\n";
  t += "  \"run\": " + json_string(run) + ",\n";
  t += "  \"stop_reason\": " + json_string(stop_text(o.stop_reason)) + ",\n";
  t += "  \"converged\": " + std::string(o.stop_reason == StopReason::Converged ? "true" : "false") + ",\n";
  t += "  \"stopped_by_user\": " + std::string(o.stopped ? "true" : "false") + ",\n";
  t += "  \"evaluations\": {\"search\": " + std::to_string(o.evaluations) + ", \"limit\": " +
       std::to_string(o.max_evaluations) + ", \"uncertainties\": " +
       std::to_string(o.jacobian_evaluations) + ", \"rejected\": " + std::to_string(o.rejected) + "},\n";
  t += "  \"first_rejection\": " + (o.rejected > 0 ? json_string(o.rejection) : std::string("null")) + ",\n";
  t += "  \"uncertainties_missing\": " +
       (o.uncertainties_missing.empty() ? std::string("null") : json_string(o.uncertainties_missing)) + ",\n";
  t += "  \"weights\": " + json_string(weights_text(problem.options().weights)) + ",\n";
  if (!o.start_rwp.empty())
    t += "  \"starts\": {\"count\": " + std::to_string(o.start_rwp.size()) + ", \"at_best\": " +
         std::to_string(o.starts_at_best) + ", \"rwp\": " + json_numbers(o.start_rwp) + "},\n";
  t += "  \"parameters\": [";
  for (std::size_t i = 0; i < n; ++i) {
    const Parameter& p = params[i];
    // Sigma is written only for free parameters, and only when the uncertainties were computed.
    const bool has_su = !p.fixed && o.uncertainties_missing.empty();
    t += std::string(i ? "," : "") + "\n    {\"name\": " + json_string(p.name) +
         ", \"start\": " + json_number(at(o.start, i)) + ", \"value\": " + json_number(at(o.best, i)) +
         ", \"min\": " + json_number(p.min) + ", \"max\": " + json_number(p.max) +
         ", \"fixed\": " + (p.fixed ? "true" : "false") +
         ", \"at_bound\": " + (i < o.at_bound.size() && o.at_bound[i] ? "true" : "false") +
         ", \"sigma\": " + (has_su ? json_number(at(o.sigma, i)) : "null") +
         ", \"sigma_corrected\": " + (has_su ? json_number(at(o.sigma_corrected, i)) : "null") +
         ", \"undetermined\": " +
         (i < o.undetermined.size() && !o.undetermined[i].empty() ? json_string(o.undetermined[i])
                                                                   : std::string("null")) + "}";
  }
  t += "\n  ],\n";
  t += "  \"singular_directions\": [";
  for (std::size_t k = 0; k < o.singular_directions.size(); ++k)
    t += (k ? ", " : "") + json_string(o.singular_directions[k]);
  t += "],\n";
  t += "  \"correlation\": [";
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<double> row(n, std::nan(""));
    // Rows are padded with NaN, written as null, so the matrix stays n × n even when the stored
    // one is short.
    for (std::size_t j = 0; j < n && i * n + j < o.correlation.size(); ++j) row[j] = o.correlation[i * n + j];
    t += std::string(i ? "," : "") + "\n    " + json_numbers(row);
  }
  t += n ? "\n  ],\n" : "],\n";
  const bool ok = e.ok;
  auto factor = [&](double v) { return ok ? json_number(v) : std::string("null"); };
  const std::string rwp_start = o.start_joint.ok ? json_number(o.start_joint.rwp) : std::string("null");
  // With one pattern, the goodness of fit is the pattern's own; with several, it is the overall
  // one from the factors.
  t += "  \"factors\": " + json_factors(o.factors, ok, e.rp, e.rwp, ok && problem.size() == 1 ? e.patterns[0].fit.gof : o.factors.gof, rwp_start) + ",\n";
  t += "  \"durbin_watson\": " + factor(o.durbin_watson) + ",\n";
  t += "  \"berar_lelann_factor\": " + factor(o.serial_factor) + ",\n";
  t += "  \"scales\": [";
  const Evaluation none;
  for (std::size_t k = 0; k < problem.size(); ++k) {
    const Evaluation& ek = k < e.patterns.size() ? e.patterns[k] : none;
    t += (k ? ", " : "") + json_scales(problem.problem(k), ek,
                                       problem.size() > 1 ? ", \"pattern\": " + std::to_string(k + 1) : "");
  }
  t += "],\n";
  // The per-pattern factors are written only when there are several patterns; with one, the
  // overall factors already cover it.
  if (problem.size() > 1) {
    t += "  \"patterns\": [";
    for (std::size_t k = 0; k < problem.size(); ++k) {
      const Evaluation& ek = k < e.patterns.size() ? e.patterns[k] : none;
      const Evaluation& sk = k < o.start_joint.patterns.size() ? o.start_joint.patterns[k] : none;
      const stats::Factors f = k < o.pattern_factors.size() ? o.pattern_factors[k] : stats::Factors{};
      t += std::string(k ? "," : "") + "\n    {\"file\": " +
           json_string(problem.problem(k).options().pattern_source) + ", \"factors\": " +
           json_factors(f, ek.ok, ek.fit.rp, ek.fit.rwp, ek.fit.gof,
                        sk.ok ? json_number(sk.fit.rwp) : std::string("null")) + "}";
    }
    t += "\n  ],\n";
  }
  t += "  \"seconds\": " + json_number(o.seconds) + "\n}\n";
  return t;
}

}  // namespace refine
