// Worker pool: lock-free hand-out of loop items to the caller and the workers.
#include "worker_pool.h"

#include <chrono>
#include <cstdlib>
#include <exception>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZERULAN_PAUSE() _mm_pause()
#else
#define ZERULAN_PAUSE() ((void)0)
#endif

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

int WorkerPool::default_threads() {
  if (int n = env_threads("ZERULAN_THREADS")) return n;
  if (int n = env_threads("OMP_NUM_THREADS")) return n;
  const unsigned hw = std::thread::hardware_concurrency();
  return hw > 0 ? int(hw) : 1;
}

WorkerPool::WorkerPool(int threads) {
  if (threads < 1) threads = 1;
  workers_.reserve(std::size_t(threads - 1));
  for (int slot = 1; slot < threads; ++slot) workers_.emplace_back([this, slot] { worker_main(slot); });
}

WorkerPool::~WorkerPool() {
  stop_.store(true);
  for (std::thread& t : workers_) t.join();
}

void WorkerPool::work_on(std::uint32_t gen, int slot) {
  for (;;) {
    std::uint64_t v = state_.load();
    std::uint32_t item;
    do {
      if (std::uint32_t(v >> 32) != gen) return;
      item = std::uint32_t(v);
      if (item >= std::uint32_t(n_)) return;  // also the closed mark
    } while (!state_.compare_exchange_weak(v, v + 1));
    if (!failed_.load(std::memory_order_relaxed)) {
      try {
        fn_(ctx_, int(item), slot);
      } catch (...) {
        while (error_lock_.test_and_set()) ZERULAN_PAUSE();
        if (!error_) error_ = std::current_exception();
        error_lock_.clear();
        failed_.store(true);
      }
    }
    done_.fetch_add(1, std::memory_order_release);
  }
}

void WorkerPool::worker_main(int slot) {
  using clock = std::chrono::steady_clock;
  std::uint32_t last_gen = 0;
  auto idle_since = clock::now();
  unsigned spins = 0;
  while (!stop_.load(std::memory_order_relaxed)) {
    const std::uint64_t seen = state_.load(std::memory_order_relaxed);
    const std::uint32_t g = std::uint32_t(seen >> 32);
    if (std::uint32_t(seen) != kClosed && g != last_gen) {
      // Announce, then look again: either the caller sees us active and waits before it
      // reuses the loop fields, or we see the loop closed (or the next one open).
      active_.fetch_add(1);
      const std::uint64_t v = state_.load();
      const std::uint32_t g2 = std::uint32_t(v >> 32);
      if (std::uint32_t(v) != kClosed && g2 != last_gen) {
        work_on(g2, slot);
        last_gen = g2;
      }
      active_.fetch_sub(1);
      idle_since = clock::now();
      spins = 0;
      continue;
    }
    ZERULAN_PAUSE();
    // Spin while work is likely to follow; after a while idle, stop burning a processor.
    if (++spins % 1024 == 0 && clock::now() - idle_since > std::chrono::milliseconds(50))
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

void WorkerPool::run(int n, Fn fn, void* ctx) {
  if (n <= 0) return;
  fn_ = fn;
  ctx_ = ctx;
  n_ = n;
  error_ = nullptr;
  failed_.store(false);
  done_.store(0);
  if (++gen_ == 0) ++gen_;  // generation 0 means "none seen" to a worker
  state_.store(std::uint64_t(gen_) << 32);
  work_on(gen_, 0);
  while (done_.load(std::memory_order_acquire) < n) ZERULAN_PAUSE();
  state_.store((std::uint64_t(gen_) << 32) | kClosed);
  while (active_.load() != 0) ZERULAN_PAUSE();
  if (error_) std::rethrow_exception(error_);
}

}  // namespace zerulan
