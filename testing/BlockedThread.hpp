#pragma once

#include <sys/types.h>

namespace OrvaneTesting {

// The calling thread's id, to be watched from another thread.
pid_t currentThreadId();

// Waits until the thread (of this process) is blocked in the system call `number` (a SYS_...
// value), as /proc shows it: the moment to act on a call that must be woken up, such as closing
// a socket under a blocked read. A thread that merely passes through the call while it runs is
// not seen. False only at the hang limit (HangLimit.hpp).
bool awaitBlockedInSystemCall(pid_t thread, long number);

} // namespace OrvaneTesting
