// How the programs that map patterns many times ask the C library to keep freed memory.
#pragma once

namespace memory_policy {

// Freed memory stays with the process for the next call instead of going back to the
// system: a pattern mapping allocates and frees a few megabytes of work arrays, and on
// some virtual machines each page taken again costs more than the sums computed on it
// (about a tenth of a mapping). Called once at the start of a program; the Python module
// leaves its host's allocator as it is. Does nothing outside the GNU C library.
void keep_freed_memory();

}  // namespace memory_policy
