// The programs' allocator setting: work arrays of a few megabytes come from the heap and
// stay with the process once freed, so the next mapping does not fault their pages in again.
#include "memory_policy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

TEST(MemoryPolicy, MegabyteArraysComeFromTheHeapAndStay) {
#if defined(__GLIBC__)
  memory_policy::keep_freed_memory();
  {
    std::vector<double> work(1 << 19, 1.0);  // 4 MB: its own mapping by default
    EXPECT_EQ(mallinfo2().hblks, 0u) << "the array was given its own mapping";
  }
  // Freed, it is still the process's: the heap keeps far more than 4 MB at its top.
  EXPECT_GE(mallinfo2().fordblks, std::size_t(4) << 20);
#else
  GTEST_SKIP() << "the setting is the GNU C library's";
#endif
}

}  // namespace
