/*
 * Builds what a spawned child starts with: an environment list that skips the loader variables and
 * points into environ, and posix_spawn attributes that clear the signal mask and put SIGPIPE and
 * SIGTERM back to their defaults.
 */
#include "utils/child_environment.h"

#include <signal.h>

#include <string_view>

extern char** environ;

namespace Utils {
namespace {

// The match includes the '=', so a longer name that merely begins the same way, such as
// LD_PRELOAD_X, still passes through.
bool IsLoaderVariable(std::string_view entry) {
  for (const std::string_view name : {"LD_PRELOAD=", "LD_LIBRARY_PATH=", "LD_AUDIT="})
    if (entry.starts_with(name)) return true;
  return false;
}

}  // namespace

std::vector<char*> ChildEnvironment() {
  std::vector<char*> entries;
  for (char** entry = environ; entry && *entry; ++entry)
    if (!IsLoaderVariable(*entry)) entries.push_back(*entry);
  // exec expects the list to end with a null entry.
  entries.push_back(nullptr);
  return entries;
}

void SetChildSignals(posix_spawnattr_t& attributes, short extraFlags) {
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  // A package the installer stops gets SIGTERM, even when whoever started the installer ignored it.
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes,
                           static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extraFlags));
}

}  // namespace Utils
