// Times the refinement on the montmorillonite example: evaluations per second in process
// (one component, and the two components hk and 00l with one and two engine threads), and
// a 3-parameter refinement (cell b, domain radius, strain) from a perturbed start.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "measured_pattern.h"
#include "memory_policy.h"
#include "model_marks.h"
#include "refinement.h"
#include "wait_policy.h"

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The example's model with the strain coefficient marked beside the domain radius.
refine::MarkSet marks_of(const std::string& example) {
  std::string text = slurp(example + "/zerulan.dat");
  const std::string radius_mark = "@1 radius 100 400";
  const auto at = text.find(radius_mark);
  if (at == std::string::npos) throw refine::RefineError("the example has no radius mark");
  text.insert(at + radius_mark.size(), "  @2 delta 0.1 0.9");
  std::vector<refine::MarkedFile> files;
  files.push_back(refine::MarkedFile::parse(text, "zerulan.dat"));
  return refine::MarkSet(std::move(files));
}

// Evaluations per second of the two-component refinement (refine/hk, refine/00l, fitted
// 5-65 degrees, cubic background) with `threads` engine threads: the best of three rounds
// of 30 evaluations, each a new cell parameter b so that the engine computes every time.
double two_component_rate(const std::string& example, const Dataset& measured, int threads) {
  std::vector<refine::MarkedFile> files;
  for (const char* c : {"hk", "00l"}) {
    const std::string path = example + "/refine/" + c + "/zerulan.dat";
    files.push_back(refine::MarkedFile::parse(slurp(path), path));
  }
  refine::Options options;
  options.has_range = true;
  options.from = 5;
  options.to = 65;
  options.background = 3;
  refine::Problem problem(measured, refine::MarkSet(std::move(files)), options, threads);
  const std::vector<double> start = problem.start_values();
  problem.evaluate(start);
  const int b = problem.parameter_index("b");
  double best = 0;
  for (int round = 0; round < 3; ++round) {
    const auto t0 = std::chrono::steady_clock::now();
    const int n = 30;
    for (int i = 0; i < n; ++i) {
      std::vector<double> v = start;
      if (b >= 0) v[std::size_t(b)] += 1e-4 * (round * n + i + 1);
      problem.evaluate(v);
    }
    best = std::max(best, n / seconds_since(t0));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  zerulan::prefer_passive_waiting(argv);
  memory_policy::keep_freed_memory();  // as zerulan-refine does
  if (argc != 2) {
    std::fprintf(stderr, "usage: refine_bench EXAMPLE_DIR\n");
    return 2;
  }
  const std::string example = argv[1];
  try {
    const Dataset measured =
        refine::load_measured_pattern(example + "/montmorillonite_Wyoming_RockJock_CuKa.xy");
    refine::Options options;
    options.has_range = true;
    options.from = 15;
    options.to = 65;

    // Evaluations per second, at the hand-tuned values.
    refine::Problem tuned(measured, marks_of(example), options);
    const std::vector<double> start = tuned.start_values();
    const double tuned_rwp = tuned.evaluate(start).fit.rwp;
    const int n = 40;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
      std::vector<double> v = start;
      v[0] += 1e-4 * (i % 7);
      tuned.evaluate(v);
    }
    const double per_second = n / seconds_since(t0);
    std::printf("in-process evaluations per second: %.1f (%d evaluations)\n", per_second, n);
    for (const int threads : {1, 2})
      std::printf("two-component evaluations per second, %d engine thread(s): %.1f (best of 3 x 30)\n",
                  threads, two_component_rate(example, measured, threads));

    // From a perturbed start.
    refine::MarkSet perturbed = marks_of(example);
    for (auto& p : perturbed.parameters()) {
      if (p.name == "b") p.start = 9.04;
      if (p.name == "radius") p.start = 260;
      if (p.name == "delta") p.start = 0.7;
    }
    refine::Problem problem(measured, std::move(perturbed), options);
    t0 = std::chrono::steady_clock::now();
    const refine::Outcome o = refine::run_refinement(problem, {}, nullptr);
    std::printf("3-parameter refinement: %.1f s, %d evaluations, Rwp %.5f at the start, %.5f "
                "refined, %.5f hand-tuned\n",
                seconds_since(t0), o.evaluations, o.start_eval.fit.rwp, o.best_eval.fit.rwp,
                tuned_rwp);
    for (std::size_t i = 0; i < o.best.size(); ++i)
      std::printf("  %s: start %g, refined %g, hand-tuned %g\n",
                  problem.marks().parameters()[i].name.c_str(), o.start[i], o.best[i], start[i]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "refine_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
