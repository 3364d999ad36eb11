// The engine's default thread count.
#include "parallel_loop.h"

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

}  // namespace

int default_threads() {
  if (int n = env_threads("ZERULAN_THREADS")) return n;
  if (int n = env_threads("OMP_NUM_THREADS")) return n;
  const unsigned hw = std::thread::hardware_concurrency();
  return hw > 0 ? int(hw) : 1;
}

}  // namespace zerulan
