// The vector units the rod and powder kernels are compiled for. Runs use the widest one
// the processor has; tests pin one to compare their results.
#pragma once

namespace zerulan {

enum class KernelUnit { kWidest, kBaseline, kAvx2, kAvx512 };

// From now on the kernels run on `unit`; false (nothing changes) when this build or this
// processor lacks it. kWidest restores the normal choice.
bool use_kernel_unit(KernelUnit unit);
KernelUnit pinned_kernel_unit();

}  // namespace zerulan
