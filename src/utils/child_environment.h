#pragma once
// The environment the installer hands to every program it starts.
#include <spawn.h>

#include <vector>

namespace Utils {

// The installer's own environment without LD_PRELOAD, LD_LIBRARY_PATH and LD_AUDIT, ready for
// exec: the entries point into `environ` and the list ends with a null. Whoever started the
// installer must not be able to load code into the setup package, the uninstaller or the product.
std::vector<char*> ChildEnvironment();

// Makes a spawned child start with no signal blocked and SIGPIPE and SIGTERM at their defaults, whatever the
// starting thread blocks or the installer ignores (both would otherwise pass through exec), and
// sets `extraFlags` (POSIX_SPAWN_SETSID, say) besides.
void SetChildSignals(posix_spawnattr_t& attributes, short extraFlags);

}  // namespace Utils
