// The engine as a call: the powder pattern of a model held in memory, with no files and
// one run state (threads, per-thread scratch) kept from call to call.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace zerulan {

struct RunState;

struct CalculatedPattern {
  std::vector<double> s;          // reciprocal Angstroms, ascending
  std::vector<double> intensity;  // the values zerulan writes, before rounding to text
  // The pattern file's text, byte for byte what a zerulan run writes as zerulan.tra.
  std::string pattern_text;
};

// The intensity along the rods of a calculation, as the report lists it.
struct RodIntensities {
  std::vector<int> h, k;          // the indices of each rod
  std::vector<double> z;          // the rod coordinate of each point
  std::vector<double> intensity;  // rods × points, rod by rod
};

class EngineCall {
 public:
  // `threads` as RunState::threads: 0 picks the environment's or the processor count.
  explicit EngineCall(int threads = 0);
  ~EngineCall();
  EngineCall(const EngineCall&) = delete;
  EngineCall& operator=(const EngineCall&) = delete;

  // Reads `model_text` as zerulan reads zerulan.dat and calculates it. Throws ModelError
  // (with the model line) where a run of zerulan would stop.
  // With `rods`, also their intensities.
  CalculatedPattern compute(const std::string& model_text, RodIntensities* rods = nullptr);

  // With `refuse` set, compute() throws ModelError for a model whose estimated work is far
  // beyond any usual model's, before computing: a refinement would run it hundreds of times.
  void refuse_unusual_work(bool refuse) { refuse_unusual_work_ = refuse; }

  // The report a zerulan run would write for the last calculation (zerulan.res).
  const std::string& last_report() const { return report_; }

 private:
  std::unique_ptr<RunState> state_;
  std::string report_;
  bool refuse_unusual_work_ = false;
};

}  // namespace zerulan
