// Parallel loops of independent items on OpenMP threads, with the first failure of any
// thread carried back to the caller as one exception.
#pragma once

#include <omp.h>

#include <atomic>
#include <exception>

namespace zerulan {

// The processors this process may run on.
int usable_processors();

// With as many threads as processors, pins each worker thread (not the caller's) to a
// processor of its own other than the caller's; done once per process.
void place_workers(int threads);

// The thread count a run uses by default: ZERULAN_THREADS, else OMP_NUM_THREADS, else the
// number of processors, and never more than that.
int default_threads();

// The thread count the environment asks for (ZERULAN_THREADS, else OMP_NUM_THREADS);
// 0 when it names none.
int requested_threads();

// Calls body(item, slot) once for every item in [0, n) on `threads` threads; slot is the
// thread's number, 0 on the caller, so per-thread scratch can be indexed by it. Items are
// handed out one at a time: a thread slowed by another program leaves its share to the
// others. After the first exception no further item starts; once every thread has left
// the loop, that exception is rethrown here.
template <class Body>
void parallel_for(int threads, int n, Body&& body) {
  if (n <= 0) return;
  if (threads > 1) place_workers(threads);
  std::exception_ptr error;
  std::atomic<bool> failed{false};
#pragma omp parallel for schedule(dynamic) num_threads(threads < 1 ? 1 : threads)
  for (int item = 0; item < n; ++item) {
    if (failed.load(std::memory_order_relaxed)) continue;
    try {
      body(item, omp_get_thread_num());
    } catch (...) {
#pragma omp critical(zerulan_parallel_for_error)
      {
        if (!error) error = std::current_exception();
      }
      failed.store(true, std::memory_order_relaxed);
    }
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace zerulan
