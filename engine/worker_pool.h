// A small pool of worker threads that share loops of independent items with the caller.
// Workers start when the pool is made and take items as they come; the caller never waits
// for a worker that has not started yet (a processor woken from idle can take
// milliseconds), only for items a worker has already taken.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace zerulan {

class WorkerPool {
 public:
  // `threads` counts the caller: a pool of 1 runs every loop on the caller alone.
  explicit WorkerPool(int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int threads() const { return int(workers_.size()) + 1; }

  // Calls body(item, slot) once for every item in [0, n); slot is 0 on the caller and
  // 1 .. threads()-1 on the workers. Returns when every item is done; the first
  // exception thrown by body is rethrown here after the loop has stopped.
  template <class Body>
  void for_each(int n, Body&& body) {
    struct Thunk {
      static void call(void* ctx, int item, int slot) { (*static_cast<Body*>(ctx))(item, slot); }
    };
    run(n, &Thunk::call, &body);
  }

  // The thread count a run uses by default: ZERULAN_THREADS, else OMP_NUM_THREADS, else
  // the number of processors.
  static int default_threads();

 private:
  using Fn = void (*)(void*, int, int);
  void run(int n, Fn fn, void* ctx);
  void work_on(std::uint32_t gen, int slot);
  void worker_main(int slot);

  static constexpr std::uint32_t kClosed = 0xFFFFFFFFu;

  // (generation << 32) | next item; the item field kClosed closes the generation.
  std::atomic<std::uint64_t> state_{kClosed};
  std::atomic<int> done_{0};
  std::atomic<int> active_{0};
  std::atomic<bool> stop_{false};
  std::atomic<bool> failed_{false};
  // The open loop; written only while no worker can be reading it.
  Fn fn_ = nullptr;
  void* ctx_ = nullptr;
  int n_ = 0;
  std::uint32_t gen_ = 0;
  std::exception_ptr error_;
  std::atomic_flag error_lock_ = ATOMIC_FLAG_INIT;
  std::vector<std::thread> workers_;
};

}  // namespace zerulan
