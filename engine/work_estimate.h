// How much work a model asks of the engine, estimated from its counts before computing.
#pragma once

#include <string>

namespace zerulan {

class GlobalModel;

struct WorkEstimate {
  // Floating-point operations of the rods: at every point of every rod, the powers of the
  // stacking matrix up to the largest domain, a complex multiply-add per matrix cell.
  double rod_operations = 0;
  // Samples of the powder integration: 200 per rod, pattern point and domain radius.
  double powder_samples = 0;
  // Seconds on one processor core of an ordinary desktop machine (the engine divides
  // this among its threads); good to a factor of a few.
  double seconds = 0;
};

// The work of a model read by READ_LAYERS .. READ_POWDER_INPUT (only its counts are used:
// NB_RODS, NB_VALUES_RODS, CSDS_MAX, MAT_SIZE, NB_VALUES_POW, DISTRIB_CSD_AB).
WorkEstimate estimate_work(const GlobalModel& model);

// The work of the largest benchmark model (twelve stacking states, 18 rods of 13569
// points, domains of up to 40 layers, 3751 pattern points): well under a second.
WorkEstimate large_bench_work();

// Work beyond this many times the large benchmark model is far from any usual model.
inline constexpr double kUnusualWorkFactor = 100;

// True when `work` exceeds kUnusualWorkFactor times the large benchmark model's.
bool far_beyond_normal(const WorkEstimate& work);

// One line for the user: how many times the large benchmark model's work and roughly
// how long on one processor core, e.g. "about 4000 times the work of a large model
// (roughly 40 minutes on one processor core)".
std::string describe_work(const WorkEstimate& work);

}  // namespace zerulan
