#include "memory_policy.h"

#include <cstdlib>  // defines __GLIBC__ under the GNU C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace memory_policy {

void keep_freed_memory() {
#if defined(__GLIBC__)
  // Blocks below 32 MB come from the heap, not from their own mappings, and the heap's top
  // is handed back only beyond 256 MB free.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

}  // namespace memory_policy
