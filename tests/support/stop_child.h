#pragma once
// Ending a helper process a test started (a display server, a compositor, a tool).
#include <sys/types.h>

namespace testsupport {

// Asks the child to end (SIGTERM), gives it a few seconds to leave on its own, then kills it, and
// reaps it. `pid` is -1 afterwards; nothing happens when it already is.
void StopChild(pid_t& pid);

}  // namespace testsupport
