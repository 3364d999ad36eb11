// A refinement: marked model parameters fitted to a measured pattern by minimising Rwp,
// the scales and background solved linearly at every evaluation; and parameter sweeps.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dataset.h"
#include "engine_call.h"
#include "instrument_model.h"
#include "linear_fit.h"
#include "model_marks.h"
#include "statistics.h"

namespace refine {

// The weights of the measured points in Rwp and in the fit.
enum class Weights {
  Counts,  // 1 / max(y, 1): counting statistics
  Unit,    // 1: patterns normalised to a maximum, which are not counts
  Sigma,   // 1 / sigma^2 from the file's standard uncertainties (Options::uncertainties)
};
// "1/max(y, 1)", "unit", "1/sigma^2 from the file"
std::string weights_text(Weights w);

struct Options {
  bool has_range = false;
  double from = 0, to = 0;                           // 2-theta window fitted
  std::vector<std::pair<double, double>> excludes;  // windows left out
  int background = 1;                                // polynomial order; -1: none
  // Above 0: the background is the SNIP estimate of the measured pattern with this window
  // (degrees), fixed under the fit, and `background` is -1.
  double snip_window = 0;
  // Not empty: the background is the monotone cubic through the (2θ, y) points of this
  // file (background::read_points), fixed under the fit, and `background` is -1.
  std::string background_points;
  double wavelength = 1.5418;
  int max_evaluations = 2000;
  // A model far heavier than any usual one is refused unless this is set.
  bool allow_long_models = false;
  Weights weights = Weights::Counts;
  std::vector<double> uncertainties;  // one per measured point, for Weights::Sigma
  // The diffractometer: with it, every component goes through the instrument model onto
  // the measured angles, and the named settings are refined after the marks.
  bool has_instrument = false;
  instrument::Settings instrument;
  std::string instrument_source;            // the settings file, for messages
  std::string pattern_source;               // the measured pattern's file, for reports
  std::vector<std::string> refine_instrument;
  // The folder the results go to; run_refinement holds its lock (lock_folder) while it
  // searches, so that a second refinement there is refused. Empty: the current folder.
  std::filesystem::path folder;
  // Groups of components (indices into the mark files) that share one scale: their
  // patterns are added before the linear fit, so the fit sees one column per group.
  std::vector<std::vector<std::size_t>> tied_scales;
  // Local searches from starts spread over the bounds (the first from the model's own
  // values); the best one is the result. `seed` makes the design repeatable.
  int starts = 1;
  unsigned long long seed = 1;
};

// One evaluation's outcome: the fit and each component's unscaled pattern on the measured
// abscissae.
struct Evaluation {
  linfit::Result fit;
  std::vector<std::vector<double>> components;
  bool ok = false;
  std::string problem;  // why the engine refused the model, when !ok
};

class Problem {
 public:
  Problem(Dataset measured, MarkSet marks, Options options, int threads = 0);

  MarkSet& marks() { return marks_; }
  const MarkSet& marks() const { return marks_; }
  const Dataset& measured() const { return measured_; }
  const std::vector<char>& used_points() const { return use_; }
  // The weight of each measured point (Options::weights).
  const std::vector<double>& weights() const { return weights_; }
  const Options& options() const { return options_; }
  // The marks' parameters, then the refined instrument settings; values follow this order.
  const std::vector<Parameter>& parameters() const { return parameters_; }
  int parameter_index(const std::string& name) const;
  // The instrument settings for parameter values `values`.
  instrument::Settings instrument_for(const std::vector<double>& values) const;
  // How many times the engine has calculated the components so far.
  int engine_runs() const { return engine_runs_; }
  // Number of parameters that are refined (not held fixed).
  int free_parameters() const;
  std::vector<double> start_values() const;
  // The scales the linear fit solves: one per component, one per group of tied ones.
  int scale_count() const;
  // Per component, its group in Options::tied_scales, or -1 when its scale is its own.
  int tie_group(std::size_t component) const;
  // Over the fitted points: sum w y^2 and sum |y|, the denominators of Rwp and Rp.
  double weighted_y2() const { return weighted_y2_; }
  double sum_abs_y() const { return sum_abs_y_; }

  // Calculates every component for the parameter values (one per parameter) and fits
  // the scales and background.
  Evaluation evaluate(const std::vector<double>& values);

 private:
  Dataset measured_;
  MarkSet marks_;
  Options options_;
  zerulan::EngineCall engine_;
  std::vector<char> use_;
  std::vector<double> weights_;
  std::vector<double> snip_;  // the fixed background: SNIP or background_points
  std::vector<Parameter> parameters_;
  // The last calculated components and the texts they came from: a change of instrument
  // settings alone only maps them again.
  std::vector<std::string> last_texts_;
  std::vector<zerulan::CalculatedPattern> last_patterns_;
  int engine_runs_ = 0;
  double weighted_y2_ = 0, sum_abs_y_ = 0;
  std::vector<int> tie_group_;
  std::vector<double> shown_x_;          // the angles refine.xy shows, where mapping is done
  std::vector<std::size_t> shown_index_;
  // Per component, the instrument mapping kept while the settings stay as they are (a
  // refinement of the structure alone maps evaluation after evaluation with the same
  // settings), and the settings of the last evaluation: a mapping is kept from the second
  // evaluation with one set of settings on, so that settings refined along with the
  // structure, which change at nearly every evaluation, are not worked out twice.
  std::vector<std::optional<instrument::PatternMapping>> mappings_;
  std::optional<instrument::Settings> last_settings_;

  std::vector<double> map(std::size_t component, const instrument::Settings& settings,
                          const zerulan::CalculatedPattern& pattern, bool again);

  std::vector<double> mark_values(const std::vector<double>& values) const;
  const std::vector<zerulan::CalculatedPattern>& calculate(const std::vector<std::string>& texts);
};

// One evaluation of several patterns: each pattern's, and the agreement over all of
// them (each point with its own pattern's weight).
struct JointEvaluation {
  std::vector<Evaluation> patterns;
  bool ok = false;
  std::string problem;  // the first pattern's problem, when !ok
  double rp = 0, rwp = 0, chi2 = 0;
};

// Several measured patterns of one sample (air-dried, glycolated, ...) refined together:
// each is a Problem with its own components, scales, background and instrument, and a
// parameter of one name is one value in all of them.
class Specimens {
 public:
  // The problems stay owned by the caller. Throws RefineError when a name has other
  // bounds or another start in two patterns.
  explicit Specimens(std::vector<Problem*> problems);

  std::size_t size() const { return problems_.size(); }
  Problem& problem(std::size_t k) { return *problems_[k]; }
  const Problem& problem(std::size_t k) const { return *problems_[k]; }
  // The search's own settings (evaluations, starts, folder) are the first pattern's.
  const Options& options() const { return problems_[0]->options(); }
  // Every pattern's parameters, one per name, in the order of first appearance.
  const std::vector<Parameter>& parameters() const { return parameters_; }
  int parameter_index(const std::string& name) const;
  std::vector<double> start_values() const;
  int free_parameters() const;
  // The values of pattern k's own parameters for the joint values `values`.
  std::vector<double> local_values(std::size_t k, const std::vector<double>& values) const;
  // Each pattern's evaluation and the overall agreement; ok only when every pattern has
  // a pattern.
  JointEvaluation evaluate(const std::vector<double>& values);

 private:
  std::vector<Problem*> problems_;
  std::vector<Parameter> parameters_;
  std::vector<std::vector<std::size_t>> index_;  // per problem, per own parameter: joint index
};

// Why the search ended.
enum class StopReason {
  Converged,        // the relative change fell below the tolerance
  EvaluationLimit,  // max_evaluations were used first: not converged
  User,             // the stop flag was set: not converged
  RoundOff,         // the search could not go on for round-off: the best point is kept
  NothingToRefine,  // every parameter is fixed: the start was evaluated
};
// "converged", "stopped at the evaluation limit; not converged", ...
std::string stop_text(StopReason r);

struct Outcome {
  std::vector<double> start, best;
  // Standard uncertainties, one per parameter: 0 for a fixed one, NaN for one the data do
  // not determine (see `undetermined`) or when they were not computed.
  std::vector<double> sigma;
  std::vector<char> at_bound;
  // Per parameter, why the data do not determine it ("" when they do): it has no effect
  // on the pattern, or it lies in a direction along which the fit does not change. Such
  // parameters are left out of the covariance, so that the others still get theirs.
  std::vector<std::string> undetermined;
  // The directions along which the fit does not change, as text ("b + 2.5 d").
  std::vector<std::string> singular_directions;
  // Correlations between the parameters, row-major (parameters x parameters), from the
  // same Jacobian as `sigma`; NaN where a parameter is fixed or not determined.
  std::vector<double> correlation;
  // Why the uncertainties are missing altogether ("" when they were computed).
  std::string uncertainties_missing;
  int jacobian_evaluations = 0;  // engine evaluations for the uncertainties, after the search
  // The first pattern's evaluations at the start and at the best point (the only ones of
  // a one-pattern refinement), and every pattern's with the overall agreement.
  Evaluation start_eval, best_eval;
  JointEvaluation start_joint, best_joint;
  int evaluations = 0;     // in the search, the start included; at most the limit
  int max_evaluations = 0;  // the limit it ran with
  double seconds = 0;
  bool stopped = false;  // by the user
  StopReason stop_reason = StopReason::Converged;
  // Points of the search that gave no pattern (a probability outside [0, 1], a model the
  // engine refuses): scored as far worse than any pattern. The first one's reason.
  int rejected = 0;
  std::string rejection;
  // At the best point: the agreement factors, and the serial correlation of the weighted
  // residuals (in measurement order) with the uncertainties enlarged for it.
  stats::Factors factors;                     // over all patterns
  std::vector<stats::Factors> pattern_factors;  // per pattern
  double durbin_watson = 0;
  double serial_factor = 1;          // Berar-Lelann
  std::vector<double> sigma_corrected;  // sigma times serial_factor
  // Every evaluation in order: the search's (the start first), then the Jacobian's.
  struct LogRow {
    std::vector<double> values;
    double rwp = 0;
    bool ok = false;
    bool jacobian = false;
    int start = 0;  // the local search it belongs to (0-based), with Options::starts
  };
  std::vector<LogRow> log;
  // With several starts: the start values of each local search, the best Rwp it reached
  // (NaN when none gave a pattern) and how many reached the best within 0.1 %.
  std::vector<std::vector<double>> start_points, start_best;
  std::vector<double> start_rwp;
  int starts_at_best = 0;
};

// Throws RefineError when another process is refining in options().folder.
// Minimises Rwp with NLopt's BOBYQA within the bounds, then restarts once from the best
// point; stops on a relative change below 1e-6 or after max_evaluations. `progress` is
// told after every evaluation (count, best Rwp so far, best values); `stop` set stops
// the search and keeps the best point. `improved`, when given, is told each new best
// evaluation (a window draws its pattern).
Outcome run_refinement(Problem& problem,
                       const std::function<void(int, double, const std::vector<double>&)>& progress,
                       const std::atomic<bool>* stop,
                       const std::function<void(const Evaluation&)>& improved = {});
// The same over several patterns, minimising the overall Rwp; the Jacobian of the
// uncertainties stacks the weighted residuals of all patterns. With Options::starts above
// 1, one local search runs from each start of `start_design` and the best is kept.
// `only_start`, when 0 or more, runs that start alone (a job of --print-jobs).
Outcome run_refinement(Specimens& specimens,
                       const std::function<void(int, double, const std::vector<double>&)>& progress,
                       const std::atomic<bool>* stop,
                       const std::function<void(const JointEvaluation&)>& improved = {},
                       int only_start = -1);

// The start values of the local searches: the first is `start`; the others lie in the
// bounds of the free parameters by a Latin-hypercube design from `seed` (the same seed
// gives the same starts on every machine); fixed parameters keep their values.
std::vector<std::vector<double>> start_design(const std::vector<Parameter>& parameters,
                                              const std::vector<double>& start, int starts,
                                              unsigned long long seed);

// The grid value of a sweep point: FROM + i (TO - FROM) / (STEPS - 1).
double sweep_value(double from, double to, int steps, int i);
// One row of sweep.tsv: "value<TAB>Rp<TAB>Rwp".
std::string sweep_row(double value, const Evaluation& e);
// The same with the agreement over all patterns.
std::string sweep_row(double value, const JointEvaluation& e);

// The result files. With a `run` name, refine.res names the run and lists `written` (the
// other files of the run), and refine.xy's first line names the run, so that a reader can
// tell files of one run from a mix.
std::string refine_res_text(const Problem& problem, const Outcome& outcome,
                            const std::string& run = "",
                            const std::vector<std::string>& written = {});
std::string refine_xy_text(const Problem& problem, const Evaluation& e, const std::string& run = "");
// refine.log.tsv: a header, then one row per evaluation: its number, "search" or
// "uncertainties", every parameter's value, Rwp ("rejected" for a point without pattern).
std::string refine_log_text(const Problem& problem, const Outcome& outcome, const std::string& run = "");
// refine.json: the results of refine.res for scripts (numbers that are not finite are null).
std::string refine_json_text(const Problem& problem, const Outcome& outcome, const std::string& run = "");
// The same for several patterns: refine.res and refine.json add each pattern's factors
// (a one-pattern Specimens gives the texts above); refine_xy_text is written per pattern.
std::string refine_res_text(const Specimens& specimens, const Outcome& outcome,
                            const std::string& run = "",
                            const std::vector<std::string>& written = {});
std::string refine_log_text(const Specimens& specimens, const Outcome& outcome, const std::string& run = "");
std::string refine_json_text(const Specimens& specimens, const Outcome& outcome, const std::string& run = "");
// One row of starts.rows/NNNNNN.tsv for a start job: the start's number, the best Rwp of
// its local search ("failed" when none gave a pattern), then the values at that point.
std::string start_row(int start, const Outcome& outcome);

}  // namespace refine
