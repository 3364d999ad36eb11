// Pinning the kernels to one vector unit.
#include "kernel_units.h"

#include <atomic>

namespace zerulan {

namespace {

std::atomic<KernelUnit> pinned{KernelUnit::kWidest};

bool available(KernelUnit unit) {
  switch (unit) {
    case KernelUnit::kWidest:
    case KernelUnit::kBaseline:
      return true;
#if defined(__x86_64__)
    case KernelUnit::kAvx2:
      return __builtin_cpu_supports("x86-64-v3");
    case KernelUnit::kAvx512:
      return __builtin_cpu_supports("x86-64-v4");
#endif
    default:
      return false;
  }
}

}  // namespace

bool use_kernel_unit(KernelUnit unit) {
  if (!available(unit)) return false;
  pinned.store(unit);
  return true;
}

KernelUnit pinned_kernel_unit() { return pinned.load(std::memory_order_relaxed); }

}  // namespace zerulan
