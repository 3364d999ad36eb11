// A refinement: marked model parameters fitted to a measured pattern by minimising Rwp,
// the scales and background solved linearly at every evaluation; and parameter sweeps.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dataset.h"
#include "engine_call.h"
#include "linear_fit.h"
#include "model_marks.h"

namespace refine {

struct Options {
  bool has_range = false;
  double from = 0, to = 0;                           // 2-theta window fitted
  std::vector<std::pair<double, double>> excludes;  // windows left out
  int background = 1;                                // polynomial order; -1: none
  double wavelength = 1.5418;
  int max_evaluations = 2000;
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
  const Options& options() const { return options_; }
  // Number of parameters that are refined (not held fixed).
  int free_parameters() const;
  std::vector<double> start_values() const;

  // Calculates every component for the parameter values (one per parameter) and fits
  // the scales and background.
  Evaluation evaluate(const std::vector<double>& values);

 private:
  Dataset measured_;
  MarkSet marks_;
  Options options_;
  zerulan::EngineCall engine_;
  std::vector<char> use_;
};

struct Outcome {
  std::vector<double> start, best, sigma;
  std::vector<char> at_bound;
  Evaluation start_eval, best_eval;
  int evaluations = 0;
  double seconds = 0;
  bool stopped = false;  // by the user
};

// Minimises Rwp with NLopt's BOBYQA within the bounds, then restarts once from the best
// point; stops on a relative change below 1e-6 or after max_evaluations. `progress` is
// told after every evaluation (count, best Rwp so far, best values); `stop` set stops
// the search and keeps the best point.
Outcome run_refinement(Problem& problem,
                       const std::function<void(int, double, const std::vector<double>&)>& progress,
                       const std::atomic<bool>* stop);

// The grid value of a sweep point: FROM + i (TO - FROM) / (STEPS - 1).
double sweep_value(double from, double to, int steps, int i);
// One row of sweep.tsv: "value<TAB>Rp<TAB>Rwp".
std::string sweep_row(double value, const Evaluation& e);

// The result files.
std::string refine_res_text(const Problem& problem, const Outcome& outcome);
std::string refine_xy_text(const Problem& problem, const Evaluation& e);

}  // namespace refine
