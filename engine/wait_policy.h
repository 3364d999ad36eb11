// Idle OpenMP threads sleep instead of spinning: the passive wait policy that every
// program calling the engine sets.
#pragma once

namespace zerulan {

// Call first thing in main, with main's argv. Makes the OpenMP runtime run with
// OMP_WAIT_POLICY=passive unless the environment gives a policy. The runtime reads the
// policy once, as it starts: when it is linked into the program, this file sets the policy
// before that; when it is a shared library (which starts before any of the program's own
// code), the program is started again with the policy set. Returns when the policy is in
// force, or when starting again failed (threads then spin a while before they sleep;
// results do not change).
void prefer_passive_waiting(char** argv);

}  // namespace zerulan
