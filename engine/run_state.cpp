// The run state's thread count and its reset between calculations.
#include "run_state.h"

#include "parallel_loop.h"

namespace zerulan {

int RunState::thread_count() const {
  if (threads > 0) return threads;
  if (work_seconds >= 0 && work_seconds < kOneThreadSeconds && requested_threads() == 0) return 1;
  return default_threads();
}

void RunState::start_calculation() {
  rod_jobs.reset();
  first_point_done = false;
  sf_source_valid = false;
  progress_last_time = -1;
  progress_end_told = false;
  times.rod_flops = 0;
  times.powder_samples = 0;
  times.rods_factored = 0;
  times.distinct_layers = 0;
  times.rods_folded = 0;
  times.rods_real = 0;
  times.powder_rods_shared = 0;
  times.threads = 0;
}

}  // namespace zerulan
