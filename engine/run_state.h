// What a run keeps beside the model: how it computes (threads, the plain routines or the
// batches), where progress goes, the stage times, and the batching tables and per-thread
// scratch of the fast path. A caller that computes many models may keep one and lend it
// to each GlobalModel, so the scratch is allocated once.
#pragma once

#include <cstdio>
#include <memory>
#include <vector>

#include "rod_kernel.h"

namespace zerulan {

struct RunState {
  // Evaluate every point with the plain routines, one after another, instead of the
  // parallel batches: the reference the fast path is tested against.
  bool reference_arithmetic = false;
  // Threads sharing the rod and powder points (the caller included); 0 picks
  // ZERULAN_THREADS, else OMP_NUM_THREADS, else the number of processors, or one for a
  // small calculation (below).
  int threads = 0;
  // The calculation's estimated seconds on one processor core, where the caller knows it
  // (negative: unknown). With no thread count given here or in the environment, a
  // calculation estimated below kOneThreadSeconds runs on one thread: starting and feeding
  // a second one costs about 2 ms of processor time, more than it saves the caller in
  // waiting.
  double work_seconds = -1;
  static constexpr double kOneThreadSeconds = 0.05;
  // Where progress lines "progress F" go (null: nowhere); at most ten a second.
  std::FILE* progress_out = nullptr;
  // Where a run writes its warnings, one line each (null: nowhere).
  std::FILE* warning_out = nullptr;
  // Seconds spent in each stage and the work done, for the benchmark.
  struct StageTimes {
    double read = 0, rods = 0, powder = 0, write = 0;
    double rod_flops = 0, powder_samples = 0;
    // Rods whose transition matrix was a row factor times a matrix fixed for the rod,
    // the distinct layer types whose structure factors the batches computed, and the rods
    // that took the intensities of a rod the model's symmetry maps them onto, and the
    // computed rods whose fixed matrix was real between two diagonal phase factors.
    // Rods whose powder sums repeat an earlier rod's.
    int rods_factored = 0, distinct_layers = 0, rods_folded = 0, rods_real = 0;
    int powder_rods_shared = 0;
    // Threads the last parallel stage ran on.
    int threads = 0;
  } times;

  // The thread count in effect.
  int thread_count() const;

  // Scratch of the rod kernel, one per thread, kept from run to run.
  std::vector<std::unique_ptr<RodWork>> rod_work;

  // The fast rod path of the current calculation: the first point goes through the plain
  // routines (their checks and side effects); the point whose structure factors a point
  // beyond the scattering-factor table reuses carries over from rod to rod; the rods'
  // batches wait in rod_jobs until they are computed together.
  struct RodJobs;
  std::shared_ptr<RodJobs> rod_jobs;
  bool first_point_done = false;
  bool sf_source_valid = false;
  double sf_source_h = 0, sf_source_k = 0, sf_source_zed = 0, sf_source_ess = 0;

  // Progress: the share of the run's time the rods take, and when the last line went out.
  double progress_rod_share = 0.5;
  double progress_last_time = -1;
  bool progress_end_told = false;

  // Forgets the previous calculation's batches and carried values; keeps the scratch.
  void start_calculation();
};

}  // namespace zerulan
