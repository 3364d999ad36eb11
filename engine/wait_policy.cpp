// The passive OpenMP wait policy, in force before the OpenMP runtime starts.
#include "wait_policy.h"

#include <dlfcn.h>
#include <omp.h>
#include <unistd.h>

#include <cstdlib>

namespace zerulan {
namespace {

constexpr const char* kVariable = "OMP_WAIT_POLICY";

// Set when the policy was set here after a shared runtime had already read its settings.
bool g_too_late = false;

void set_before_constructors();

// Whether the OpenMP runtime is part of this program (its start-up code then runs among
// the program's constructors, after the prioritised one below).
bool runtime_linked_in() {
  Dl_info runtime{}, here{};
  return dladdr(reinterpret_cast<void*>(&omp_get_max_threads), &runtime) != 0 &&
         dladdr(reinterpret_cast<void*>(&set_before_constructors), &here) != 0 &&
         runtime.dli_fbase == here.dli_fbase;
}

__attribute__((constructor(101))) void set_before_constructors() {
  if (std::getenv(kVariable) != nullptr) return;  // the user's policy, or ours before exec
  setenv(kVariable, "passive", 0);
  g_too_late = !runtime_linked_in();
}

}  // namespace

void prefer_passive_waiting(char** argv) {
  if (!g_too_late || argv == nullptr || argv[0] == nullptr) return;
  g_too_late = false;
  // The variable is set now, so the program started again goes straight on.
  execv("/proc/self/exe", argv);
}

}  // namespace zerulan
