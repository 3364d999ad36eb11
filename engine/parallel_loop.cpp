// The engine's default thread count and the placement of its worker threads.
#include "parallel_loop.h"

#include <sched.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace zerulan {

namespace {

int env_threads(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return 0;
  char* end = nullptr;
  const long n = std::strtol(v, &end, 10);
  return (end && *end == '\0' && n > 0 && n <= 1024) ? int(n) : 0;
}

#ifdef __linux__
// The processors this process may run on, when the system says.
bool allowed_processors(cpu_set_t& set) {
  return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0;
}
#endif

}  // namespace

int usable_processors() {
#ifdef __linux__
  cpu_set_t allowed;
  if (allowed_processors(allowed)) return CPU_COUNT(&allowed);
#endif
  const unsigned hw = std::thread::hardware_concurrency();
  return hw > 0 ? int(hw) : 1;
}

void place_workers(int threads) {
#ifdef __linux__
  // Once per process: the OpenMP runtime keeps its threads from loop to loop.
  static std::atomic<bool> placed{false};
  if (placed.load()) return;
  cpu_set_t allowed;
  if (!allowed_processors(allowed) || threads != CPU_COUNT(&allowed)) return;
  if (placed.exchange(true)) return;
  const int caller_cpu = sched_getcpu();
#pragma omp parallel num_threads(threads)
  {
    const int slot = omp_get_thread_num();
    if (slot > 0) {
      // The slot-th allowed processor, the caller's left out.
      int seen = 0, chosen = -1;
      for (int c = 0; c < CPU_SETSIZE && chosen < 0; ++c)
        if (CPU_ISSET(c, &allowed) && c != caller_cpu && ++seen == slot) chosen = c;
      if (chosen >= 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(chosen, &one);
        sched_setaffinity(0, sizeof one, &one);
      }
    }
  }
#else
  (void)threads;
#endif
}

int requested_threads() {
  const int n = env_threads("ZERULAN_THREADS");
  return n != 0 ? n : env_threads("OMP_NUM_THREADS");
}

int default_threads() {
  const int cpus = usable_processors();
  const int n = requested_threads();
  // More threads than processors only queue behind one another.
  return n == 0 || n > cpus ? cpus : n;
}

}  // namespace zerulan
