// A refinement: evaluation of marked models against a measured pattern, the NLopt search,
// uncertainties, sweeps and the result files.
#include "refinement.h"

#include <nlopt.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>

#include "background_points.h"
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
  if (!std::isfinite(v) || v == 0) return num(v);
  const double e = std::pow(10.0, digits - 1 - static_cast<int>(std::floor(std::log10(std::fabs(v)))));
  return num(std::round(v * e) / e);
}

// s = 2 sin(theta) / lambda of a 2-theta angle in degrees.
double s_of(double two_theta, double lambda) {
  return 2.0 * std::sin(two_theta * 3.141592653589793 / 360.0) / lambda;
}

// Linear interpolation of a uniform grid; false outside it.
bool interpolate(const zerulan::CalculatedPattern& p, double s, double& out) {
  const std::size_t n = p.s.size();
  if (n == 0) return false;
  if (n == 1) {
    out = p.intensity[0];
    return s == p.s[0];
  }
  const double s0 = p.s.front(), step = p.s[1] - p.s[0];
  if (!(step > 0) || s < s0 || s > p.s.back()) return false;
  double f = (s - s0) / step;
  auto j = static_cast<std::size_t>(f);
  if (j >= n - 1) j = n - 2;
  f -= static_cast<double>(j);
  out = p.intensity[j] + f * (p.intensity[j + 1] - p.intensity[j]);
  return true;
}

bool in_range(const Options& o, double x) {
  if (o.has_range && (x < o.from || x > o.to)) return false;
  for (const auto& [a, b] : o.excludes)
    if (x >= std::min(a, b) && x <= std::max(a, b)) return false;
  return true;
}

}  // namespace

Problem::Problem(Dataset measured, MarkSet marks, Options options, int threads)
    : measured_(std::move(measured)),
      marks_(std::move(marks)),
      options_(std::move(options)),
      engine_(threads) {
  engine_.refuse_unusual_work(!options_.allow_long_models);
  const std::size_t n = point_count(measured_);
  parameters_ = marks_.parameters();
  if (options_.has_instrument) {
    try {
      instrument::check(options_.instrument);
    } catch (const instrument::InstrumentError& e) {
      throw RefineError(options_.instrument_source + ": " + e.what());
    }
    for (Parameter& p : instrument_parameters(options_.instrument, options_.refine_instrument,
                                              options_.instrument_source)) {
      if (marks_.parameter_index(p.name) >= 0)
        throw RefineError("\"" + p.name + "\" names both a marked parameter (" +
                          marks_.parameters()[std::size_t(marks_.parameter_index(p.name))].where +
                          ") and an instrument setting");
      parameters_.push_back(std::move(p));
    }
    for (std::size_t i = 1; i < n; ++i)
      if (!(measured_[0][i] > measured_[0][i - 1]))
        throw RefineError("the measured angles are not ascending near 2theta = " +
                          num(measured_[0][i]) + ", which the instrument model needs");
  }
  weights_.assign(n, 1.0);
  if (options_.weights == Weights::Sigma && options_.uncertainties.size() != n)
    throw RefineError("weights from standard uncertainties need one per measured point (a "
                      "third column)");
  for (std::size_t i = 0; i < n; ++i) {
    if (options_.weights == Weights::Counts) weights_[i] = linfit::weight(measured_[1][i]);
    if (options_.weights == Weights::Sigma) {
      const double s = options_.uncertainties[i];
      if (!(s > 0) || !std::isfinite(s))
        throw RefineError("the standard uncertainty at 2theta = " + num(measured_[0][i]) +
                          " is not above 0");
      weights_[i] = 1 / (s * s);
    }
  }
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
      throw RefineError(label + (e.line > 0 ? ":" + std::to_string(e.line) : std::string()) +
                        ": " + e.what());
    }
    const zerulan::CalculatedPattern& p = patterns.back();
    for (std::size_t i = 0; i < n; ++i) {
      if (!use_[i]) continue;
      double v;
      if (!options_.has_instrument) {
        if (!interpolate(p, s_of(measured_[0][i], options_.wavelength), v)) use_[i] = 0;
        continue;
      }
      const instrument::Radiation& r = options_.instrument.radiation;
      for (std::size_t k = 0; k < r.wavelengths.size(); ++k) {
        const double s = s_of(measured_[0][i], r.wavelengths[k]);
        if (r.ratios[k] > 0 && (p.s.empty() || s < p.s.front() || s > p.s.back())) use_[i] = 0;
      }
    }
  }
  ++engine_runs_;
  last_texts_ = texts;
  last_patterns_ = std::move(patterns);
  const long used = std::count(use_.begin(), use_.end(), 1);
  const long linear = static_cast<long>(texts.size()) + options_.background + 1;
  if (used <= linear + free_parameters())
    throw RefineError("only " + std::to_string(used) +
                      " measured points lie in the fitted range and within the calculated "
                      "patterns; that is too few for the parameters");
}

int Problem::free_parameters() const {
  int n = 0;
  for (const auto& p : parameters_) n += p.fixed ? 0 : 1;
  return n;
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
  const std::size_t m = std::min(values.size(), marks_.parameters().size());
  return std::vector<double>(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(m));
}

instrument::Settings Problem::instrument_for(const std::vector<double>& values) const {
  instrument::Settings s = options_.instrument;
  for (std::size_t i = marks_.parameters().size(); i < parameters_.size() && i < values.size(); ++i)
    set_instrument_value(s, parameters_[i].name, values[i]);
  return s;
}

const std::vector<zerulan::CalculatedPattern>& Problem::calculate(
    const std::vector<std::string>& texts) {
  if (texts == last_texts_) return last_patterns_;
  std::vector<zerulan::CalculatedPattern> patterns;
  for (const auto& t : texts) patterns.push_back(engine_.compute(t));
  ++engine_runs_;
  last_texts_ = texts;
  last_patterns_ = std::move(patterns);
  return last_patterns_;
}

Evaluation Problem::evaluate(const std::vector<double>& values) {
  Evaluation e;
  const std::size_t n = point_count(measured_);
  try {
    const auto& patterns = calculate(marks_.render(mark_values(values)));
    instrument::Settings settings;
    if (options_.has_instrument) settings = instrument_for(values);
    for (const auto& p : patterns) {
      std::vector<double> col(n, 0.0);
      if (options_.has_instrument) {
        const std::vector<double> mapped =
            instrument::map_pattern(settings, p.s, p.intensity, shown_x_);
        for (std::size_t k = 0; k < mapped.size(); ++k) col[shown_index_[k]] = mapped[k];
      } else {
        for (std::size_t i = 0; i < n; ++i) {
          double v;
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
  if (snip_.empty()) {
    e.fit = linfit::fit(measured_[0], measured_[1], use_, e.components, options_.background,
                        free_parameters(), &weights_);
  } else {
    // The scales fit what stands above the fixed background; the agreement is taken
    // against the measured pattern itself.
    std::vector<double> net(measured_[1].size());
    for (std::size_t i = 0; i < net.size(); ++i) net[i] = measured_[1][i] - snip_[i];
    e.fit = linfit::fit(measured_[0], net, use_, e.components, -1, free_parameters(), &weights_);
    for (std::size_t i = 0; i < net.size(); ++i) e.fit.calculated[i] += snip_[i];
    e.fit.background_curve = snip_;
    linfit::agreement(measured_[1], e.fit.calculated, use_,
                      static_cast<int>(e.fit.scales.size()) + free_parameters(), e.fit, &weights_);
  }
  e.ok = std::isfinite(e.fit.rwp);
  return e;
}

namespace {

// The Jacobian of the weighted residuals by forward differences (a step of 1e-4 of each
// parameter's range, inwards at the upper bound), and from it the covariance. Its engine
// evaluations are counted apart from the search's.
void uncertainties(Problem& problem, const std::vector<std::size_t>& free, Outcome& out) {
  const auto& params = problem.parameters();
  const Evaluation& be = out.best_eval;
  const auto& w = problem.weights();
  const auto& use = problem.used_points();
  std::vector<std::size_t> pts;
  for (std::size_t i = 0; i < use.size(); ++i)
    if (use[i]) pts.push_back(i);
  const std::size_t m = free.size();
  std::vector<std::vector<double>> jac(m);
  std::vector<double> range(m);
  for (std::size_t k = 0; k < m; ++k) {
    const Parameter& p = params[free[k]];
    range[k] = p.max - p.min;
    std::vector<double> v = out.best;
    double h = 1e-4 * (p.max - p.min);
    if (v[free[k]] + h > p.max) h = -h;
    v[free[k]] += h;
    const Evaluation e = problem.evaluate(v);
    ++out.jacobian_evaluations;
    out.log.push_back({v, e.ok ? e.fit.rwp : 0, e.ok, true});
    if (!e.ok) {
      out.uncertainties_missing = "not computed: a step of " + p.name +
                                  " from the best point gave no pattern (" + e.problem + ")";
      return;
    }
    jac[k].resize(pts.size());
    for (std::size_t q = 0; q < pts.size(); ++q) {
      const std::size_t i = pts[q];
      const double sw = std::sqrt(w[i]);
      jac[k][q] = -sw * (e.fit.calculated[i] - be.fit.calculated[i]) / h;
    }
  }
  const double dof = static_cast<double>(pts.size()) -
                     static_cast<double>(m + be.fit.scales.size() + be.fit.background.size());
  const double s2 = dof > 0 ? be.fit.chi2 / dof : 0;
  const stats::Covariance c = stats::covariance(jac, range, s2);
  const std::size_t n = params.size();
  for (std::size_t k = 0; k < m; ++k) {
    const std::size_t i = free[k];
    if (c.no_effect[k])
      out.undetermined[i] = "no effect on the calculated pattern";
    else if (!c.determined[k])
      out.undetermined[i] = "the fit does not change along a combination with other parameters";
    out.sigma[i] = c.sigma[k];
    for (std::size_t l = 0; l < m; ++l) out.correlation[i * n + free[l]] = c.correlation[k * m + l];
  }
  for (const auto& dir : c.singular) {
    std::string t;
    for (std::size_t k = 0; k < m; ++k) {
      if (dir[k] == 0) continue;
      t += (t.empty() ? "" : ", ") + std::string("d") + params[free[k]].name + " = " + num_sig(dir[k], 4);
    }
    out.singular_directions.push_back(t);
  }
}

}  // namespace

Outcome run_refinement(Problem& problem,
                       const std::function<void(int, double, const std::vector<double>&)>& progress,
                       const std::atomic<bool>* stop,
                       const std::function<void(const Evaluation&)>& improved) {
  // A folder that cannot take a lock file cannot take results either: nothing to guard.
  const FolderLock lock = lock_folder(problem.options().folder, false);
  const auto t0 = std::chrono::steady_clock::now();
  const auto& params = problem.parameters();
  Outcome out;
  out.start = problem.start_values();
  out.best = out.start;
  std::vector<std::size_t> free;
  for (std::size_t i = 0; i < params.size(); ++i)
    if (!params[i].fixed) free.push_back(i);

  out.start_eval = problem.evaluate(out.start);
  out.evaluations = 1;
  out.log.push_back({out.start, out.start_eval.ok ? out.start_eval.fit.rwp : 0, out.start_eval.ok, false});
  double best_rwp = out.start_eval.ok ? out.start_eval.fit.rwp : kFailedRwp;
  out.best_eval = out.start_eval;
  if (improved) improved(out.best_eval);
  if (progress) progress(out.evaluations, best_rwp, out.best);
  const int max_evals = std::max(1, problem.options().max_evaluations);

  // The search runs on [0, 1] per free parameter, so that one step size suits all.
  auto to_values = [&](const std::vector<double>& u) {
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
  struct Context {
    Problem* problem;
    Outcome* out;
    double* best_rwp;
    int max_evals;
    const std::atomic<bool>* stop;
    const std::function<void(int, double, const std::vector<double>&)>* progress;
    const std::function<void(const Evaluation&)>* improved;
    std::function<std::vector<double>(const std::vector<double>&)> to_values;
  } ctx{&problem, &out, &best_rwp, max_evals, stop, &progress, &improved, to_values};
  auto objective = [](const std::vector<double>& u, std::vector<double>&, void* data) {
    auto& c = *static_cast<Context*>(data);
    if ((c.stop && c.stop->load()) || c.out->evaluations >= c.max_evals) throw nlopt::forced_stop();
    const std::vector<double> v = c.to_values(u);
    Evaluation e = c.problem->evaluate(v);
    ++c.out->evaluations;
    if (!e.ok && c.out->rejected++ == 0) c.out->rejection = e.problem;
    c.out->log.push_back({v, e.ok ? e.fit.rwp : 0, e.ok, false});
    const double rwp = e.ok ? e.fit.rwp : kFailedRwp;
    if (rwp < *c.best_rwp) {
      *c.best_rwp = rwp;
      c.out->best = v;
      c.out->best_eval = std::move(e);
      if (*c.improved) (*c.improved)(c.out->best_eval);
    }
    if (*c.progress) (*c.progress)(c.out->evaluations, *c.best_rwp, c.out->best);
    return rwp;
  };

  bool limit_hit = false, round_off = false;
  if (!free.empty()) {
    const unsigned n = static_cast<unsigned>(free.size());
    // BOBYQA needs two variables at least; one is searched by COBYLA.
    for (double step : {0.1, 0.02}) {
      if (out.evaluations >= max_evals || (stop && stop->load())) break;
      nlopt::opt opt(n >= 2 ? nlopt::LN_BOBYQA : nlopt::LN_COBYLA, n);
      opt.set_lower_bounds(std::vector<double>(n, 0.0));
      opt.set_upper_bounds(std::vector<double>(n, 1.0));
      opt.set_min_objective(objective, &ctx);
      opt.set_ftol_rel(1e-6);
      opt.set_xtol_rel(1e-8);
      opt.set_maxeval(max_evals - out.evaluations + 1);
      opt.set_initial_step(step);
      std::vector<double> u = to_unit(out.best);
      double f = 0;
      try {
        const nlopt::result r = opt.optimize(u, f);
        if (r == nlopt::MAXEVAL_REACHED) limit_hit = true;
        round_off = false;
      } catch (const nlopt::forced_stop&) {
        // Stopped by the user or at the evaluation limit (the objective says which).
      } catch (const nlopt::roundoff_limited&) {
        round_off = true;
      } catch (const std::exception&) {
        round_off = true;
      }
    }
    if (out.evaluations >= max_evals && !(stop && stop->load())) limit_hit = true;
  }
  out.stopped = stop && stop->load();
  out.max_evaluations = max_evals;
  if (free.empty())
    out.stop_reason = StopReason::NothingToRefine;
  else if (out.stopped)
    out.stop_reason = StopReason::User;
  else if (limit_hit)
    out.stop_reason = StopReason::EvaluationLimit;
  else if (round_off)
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
    const double tol = 1e-6 * (p.max - p.min);
    out.at_bound[i] = (out.best[i] - p.min <= tol || p.max - out.best[i] <= tol) ? 1 : 0;
    out.sigma[i] = std::nan("");
  }
  const Evaluation& be = out.best_eval;
  if (free.empty())
    out.uncertainties_missing = "nothing is refined";
  else if (!be.ok)
    out.uncertainties_missing = "no parameter values gave a pattern";
  else if (out.stopped)
    out.uncertainties_missing = "not computed: the search was stopped";
  else
    uncertainties(problem, free, out);
  if (be.ok) {
    const auto& y = problem.measured()[1];
    const auto& w = problem.weights();
    const auto& use = problem.used_points();
    std::vector<double> r;
    for (std::size_t i = 0; i < use.size(); ++i)
      if (use[i]) r.push_back(std::sqrt(w[i]) * (y[i] - be.fit.calculated[i]));
    out.durbin_watson = stats::durbin_watson(r);
    out.serial_factor = stats::berar_lelann_factor(r);
    out.factors = stats::factors(y, be.fit.calculated, be.fit.background_curve, w, use,
                                 static_cast<int>(be.fit.scales.size() + be.fit.background.size() +
                                                  free.size()));
  }
  out.sigma_corrected = out.sigma;
  for (std::size_t i : free) out.sigma_corrected[i] *= out.serial_factor;
  // The values as the report writes them (15 significant digits): fields computed from
  // them in a refined model then follow from exactly what the report says.
  for (std::size_t i : free) {
    const Parameter& p = params[i];
    out.best[i] = std::clamp(numtext::parse_real(num(out.best[i])).value_or(out.best[i]), p.min, p.max);
  }
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return out;
}

std::string weights_text(Weights w) {
  switch (w) {
    case Weights::Counts: return "1/max(y, 1)";
    case Weights::Unit: return "unit";
    case Weights::Sigma: return "1/sigma^2 from the pattern's standard uncertainties";
  }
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
  return "";
}

double sweep_value(double from, double to, int steps, int i) {
  if (steps <= 1) return from;
  return from + static_cast<double>(i) * (to - from) / static_cast<double>(steps - 1);
}

std::string sweep_row(double value, const Evaluation& e) {
  std::string row = num(value) + "\t";
  if (e.ok)
    row += numtext::format_fixed(e.fit.rp, 6) + "\t" + numtext::format_fixed(e.fit.rwp, 6);
  else
    row += "failed\tfailed";
  return row + "\n";
}

namespace {

// The correlation matrix of the determined parameters, and the pairs above 0.9 by name.
std::string correlation_text(const Problem& problem, const Outcome& o) {
  const auto& params = problem.parameters();
  const std::size_t n = params.size();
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

std::string refine_res_text(const Problem& problem, const Outcome& o, const std::string& run,
                            const std::vector<std::string>& written) {
  const auto& params = problem.parameters();
  const auto& files = problem.marks().files();
  std::string t = "Refinement against the measured pattern\n";
  if (!run.empty()) {
    t += "Run " + run + "; written with this report:";
    for (const auto& w : written) t += " " + w;
    t += "\n";
  }
  t += o.stopped ? "Stopped by the user; the best point found is kept.\n" : "";
  t += "Search: " + stop_text(o.stop_reason) + "\n\n";
  if (problem.options().has_instrument)
    t += "Instrument: " + problem.options().instrument_source +
         " (the calculated pattern goes through its model)\n\n";
  t += "Parameters (name, start, refined, standard uncertainty, at bound)\n";
  for (std::size_t i = 0; i < params.size(); ++i) {
    t += "  " + params[i].name + "\t" + num(o.start[i]) + "\t" + num(o.best[i]) + "\t";
    std::string su;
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
  const Evaluation& e = o.best_eval;
  t += "\nScales\n";
  for (std::size_t c = 0; c < files.size(); ++c)
    t += "  " + files[c].label() + "\t" + (e.ok ? num(e.fit.scales[c]) : std::string("-")) + "\n";
  std::vector<double> xs;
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
  auto fixed6 = [](double v) { return std::isfinite(v) ? numtext::format_fixed(v, 6) : std::string("-"); };
  if (e.ok) {
    const stats::Factors& f = o.factors;
    t += "  Rp\t" + fixed6(e.fit.rp) + "\n";
    t += "  Rwp\t" + fixed6(e.fit.rwp) + "\n";
    // Rexp is small with unit weights: significant digits rather than decimals.
    t += "  Rexp\t" + (std::isfinite(f.rexp) ? num_sig(f.rexp, 6) : std::string("-")) + "\n";
    t += "  Goodness of fit\t" + fixed6(e.fit.gof) + "\t(Rwp/Rexp; " + std::to_string(f.points) +
         " points, " + std::to_string(f.parameters) + " parameters with scales and background)\n";
    t += "  Rp' (net of background)\t" + fixed6(f.rp_net) + "\n";
    t += "  Rwp' (net of background)\t" + fixed6(f.rwp_net) + "\n";
  }
  if (o.start_eval.ok)
    t += "  Rwp at the start\t" + numtext::format_fixed(o.start_eval.fit.rwp, 6) + "\n";
  t += correlation_text(problem, o);
  if (e.ok && std::isfinite(o.durbin_watson)) {
    t += "\nSerial correlation of the weighted residuals\n";
    t += "  Durbin-Watson d\t" + numtext::format_fixed(o.durbin_watson, 4) +
         "\t(about 2 without serial correlation; towards 0 with it)\n";
    t += "  Berar-Lelann factor\t" + numtext::format_fixed(o.serial_factor, 4) + "\n";
    if (o.uncertainties_missing.empty()) {
      t += "Standard uncertainties (name, plain, corrected for serial correlation)\n";
      for (std::size_t i = 0; i < params.size(); ++i) {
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
  std::string t = run.empty() ? std::string() : "# run " + run + "\n";
  t += "evaluation\tphase";
  for (const Parameter& p : problem.parameters()) t += "\t" + p.name;
  t += "\tRwp\n";
  for (std::size_t k = 0; k < o.log.size(); ++k) {
    const Outcome::LogRow& r = o.log[k];
    t += std::to_string(k + 1) + (r.jacobian ? "\tuncertainties" : "\tsearch");
    for (double v : r.values) t += "\t" + num(v);
    t += "\t" + (r.ok ? num(r.rwp) : std::string("rejected")) + "\n";
  }
  return t;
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

std::string json_number(double v) { return std::isfinite(v) ? num(v) : "null"; }

std::string json_numbers(const std::vector<double>& v) {
  std::string t = "[";
  for (std::size_t i = 0; i < v.size(); ++i) t += (i ? ", " : "") + json_number(v[i]);
  return t + "]";
}

}  // namespace

std::string refine_json_text(const Problem& problem, const Outcome& o, const std::string& run) {
  const auto& params = problem.parameters();
  const std::size_t n = params.size();
  const Evaluation& e = o.best_eval;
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
  t += "  \"parameters\": [";
  for (std::size_t i = 0; i < n; ++i) {
    const Parameter& p = params[i];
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
    for (std::size_t j = 0; j < n && i * n + j < o.correlation.size(); ++j) row[j] = o.correlation[i * n + j];
    t += std::string(i ? "," : "") + "\n    " + json_numbers(row);
  }
  t += n ? "\n  ],\n" : "],\n";
  const stats::Factors& f = o.factors;
  const bool ok = e.ok;
  auto factor = [&](double v) { return ok ? json_number(v) : std::string("null"); };
  t += "  \"factors\": {\"points\": " + std::to_string(f.points) + ", \"parameters\": " +
       std::to_string(f.parameters) + ", \"rp\": " + factor(ok ? e.fit.rp : 0) + ", \"rwp\": " +
       factor(ok ? e.fit.rwp : 0) + ", \"rexp\": " + factor(f.rexp) + ", \"gof\": " +
       factor(ok ? e.fit.gof : 0) + ", \"rp_net\": " + factor(f.rp_net) + ", \"rwp_net\": " +
       factor(f.rwp_net) + ", \"rwp_start\": " +
       (o.start_eval.ok ? json_number(o.start_eval.fit.rwp) : std::string("null")) + "},\n";
  t += "  \"durbin_watson\": " + factor(o.durbin_watson) + ",\n";
  t += "  \"berar_lelann_factor\": " + factor(o.serial_factor) + ",\n";
  t += "  \"scales\": [";
  const auto& files = problem.marks().files();
  for (std::size_t c = 0; c < files.size(); ++c)
    t += std::string(c ? ", " : "") + "{\"component\": " + json_string(files[c].label()) +
         ", \"scale\": " + (ok && c < e.fit.scales.size() ? json_number(e.fit.scales[c]) : "null") + "}";
  t += "],\n";
  t += "  \"seconds\": " + json_number(o.seconds) + "\n}\n";
  return t;
}

}  // namespace refine
