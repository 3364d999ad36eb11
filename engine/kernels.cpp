// Picks the widest vector unit of this processor for the rod and powder kernels.
// Every copy computes bit-identical results; only the speed differs.
#include "powder_kernel.h"
#include "rod_kernel.h"

#include <string_view>

namespace zerulan {

#define ZERULAN_DECLARE_ISA(ns)                                              \
  namespace ns {                                                             \
  void rod_batch(const RodKernelInput&, RodBatch&, RodWork&);                \
  double powder_point(const PowderKernelInput&, double);                     \
  }
ZERULAN_DECLARE_ISA(isa_generic)
ZERULAN_DECLARE_ISA(isa_avx2)
ZERULAN_DECLARE_ISA(isa_avx512)
#undef ZERULAN_DECLARE_ISA

namespace {

enum class Isa { kGeneric, kAvx2, kAvx512 };

Isa detect() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq")) return Isa::kAvx512;
  if (__builtin_cpu_supports("avx2")) return Isa::kAvx2;
  return Isa::kGeneric;
}

Isa kIsa = detect();

}  // namespace

bool select_kernel_isa(std::string_view name) {
  const Isa best = detect();
  Isa want;
  if (name == "generic") want = Isa::kGeneric;
  else if (name == "avx2") want = Isa::kAvx2;
  else if (name == "avx512") want = Isa::kAvx512;
  else return false;
  if (int(want) > int(best)) return false;
  kIsa = want;
  return true;
}

void rod_batch(const RodKernelInput& in, RodBatch& batch, RodWork& work) {
  switch (kIsa) {
    case Isa::kAvx512: return isa_avx512::rod_batch(in, batch, work);
    case Isa::kAvx2: return isa_avx2::rod_batch(in, batch, work);
    default: return isa_generic::rod_batch(in, batch, work);
  }
}

double powder_point(const PowderKernelInput& in, double s) {
  switch (kIsa) {
    case Isa::kAvx512: return isa_avx512::powder_point(in, s);
    case Isa::kAvx2: return isa_avx2::powder_point(in, s);
    default: return isa_generic::powder_point(in, s);
  }
}

}  // namespace zerulan
