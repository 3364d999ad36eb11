// Measures this machine's double-precision peak with independent fused multiply-add chains.
// Built with -march=native by bench/run; prints GFLOP/s for 1 thread and for all threads.
#include <omp.h>

#include <chrono>
#include <cstdio>

namespace {

typedef double vd __attribute__((vector_size(64)));  // 8 doubles; split on narrower units

double run_kernel(long iters) {
  // 12 independent accumulators hide the FMA latency on every current x86 core.
  vd a[12];
  for (int i = 0; i < 12; ++i) a[i] = vd{} + 1.0 + i * 1e-9;
  const vd m = vd{} + 0.999999999;
  const vd c = vd{} + 1e-9;
  for (long it = 0; it < iters; ++it) {
#pragma GCC unroll 12
    for (int i = 0; i < 12; ++i) a[i] = a[i] * m + c;
  }
  double s = 0;
  for (int i = 0; i < 12; ++i)
    for (int l = 0; l < 8; ++l) s += a[i][l];
  return s;
}

double gflops(int threads, long iters) {
  double sink = 0;
  auto t0 = std::chrono::steady_clock::now();
#pragma omp parallel num_threads(threads) reduction(+ : sink)
  sink += run_kernel(iters);
  double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (sink == 0.123) std::puts("");
  return threads * double(iters) * 12 * 8 * 2 / dt * 1e-9;
}

}  // namespace

int main() {
  const long iters = 20'000'000;
  gflops(1, iters / 10);  // warm up the clocks
  double best1 = 0, best2 = 0;
  int nt = omp_get_num_procs();
  for (int r = 0; r < 3; ++r) {
    double g1 = gflops(1, iters), g2 = gflops(nt, iters);
    if (g1 > best1) best1 = g1;
    if (g2 > best2) best2 = g2;
  }
  std::printf("peak_gflops_1thread %.2f\npeak_gflops_%dthreads %.2f\n", best1, nt, best2);
}
