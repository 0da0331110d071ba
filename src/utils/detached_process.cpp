/*
 * Starts programs with posix_spawnp from an argument vector and the child environment, with no
 * shell in between. Opening a web address first checks its scheme, then starts xdg-open by the
 * same route. SpawnSettings pairs the init and destroy calls of the spawn settings, so every early
 * return releases them.
 */
#include "utils/detached_process.h"

#include <spawn.h>

#include "utils/child_environment.h"
#include "utils/text.h"

namespace Utils {
namespace {

// posix_spawn's settings, released however the start leaves.
struct SpawnSettings {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSettings() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSettings() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;
};

bool StartsWithIgnoreCase(const std::string& text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoreCase(std::string_view(text).substr(0, prefix.size()), prefix);
}

}  // namespace

pid_t StartDetached(const std::vector<std::string>& argv, const std::string& workingFolder) {
  // An empty first argument names nothing to start or to search for on PATH, so it is refused
  // before any settings are made.
  if (argv.empty() || argv[0].empty()) return -1;
  std::vector<char*> arguments;
  // The pointers borrow argv's strings, which stay alive until posix_spawnp has returned; the list
  // ends with the null it requires.
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  std::vector<char*> environment = ChildEnvironment();

  SpawnSettings settings;
  // The child changes folder itself, so the installer's own working folder never moves under the
  // threads that run beside this start.
  if (!workingFolder.empty() && posix_spawn_file_actions_addchdir_np(&settings.actions, workingFolder.c_str()) != 0)
    return -1;
  SetChildSignals(settings.attributes, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  if (posix_spawnp(&pid, arguments[0], &settings.actions, &settings.attributes, arguments.data(), environment.data()) !=
      0)
    return -1;
  return pid;
}

bool IsWebAddress(const std::string& address) {
  for (const std::string_view scheme : {"http://", "https://"})
    if (StartsWithIgnoreCase(address, scheme) && address.size() > scheme.size()) return true;
  return false;
}

pid_t OpenWebAddress(const std::string& address) {
  if (!IsWebAddress(address)) return -1;
  return StartDetached({"xdg-open", address});
}

}  // namespace Utils
