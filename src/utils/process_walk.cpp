#include "utils/process_walk.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "utils/special_folders.h"

namespace Utils {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// The ids of the processes now running, ascending. Thread ids are not listed in /proc itself.
std::vector<uint32_t> ProcessIds() {
  std::vector<uint32_t> ids;
  std::unique_ptr<DIR, DirCloser> proc(opendir("/proc"));
  if (!proc) return ids;
  while (const dirent* entry = readdir(proc.get())) {
    const std::string_view name = entry->d_name;
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    ids.push_back(static_cast<uint32_t>(std::stoul(std::string(name))));
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The program a running process was started from, or empty when its link can't be read. The
// kernel appends " (deleted)" to a program replaced on disk; that is still the program that runs.
std::string ExecutableOf(uint32_t pid) {
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  char target[4096];
  const ssize_t length = readlink(link.c_str(), target, sizeof target);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof target) return {};
  std::string path(target, static_cast<size_t>(length));
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

// The real user id of a process; nothing when it has ended. Its "Uid:" status line holds the
// real, effective, saved and file-system ids.
std::optional<uid_t> ProcessRealUid(uint32_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with("Uid:")) continue;
    std::istringstream ids(line.substr(4));
    unsigned long real = 0;
    if (ids >> real) return static_cast<uid_t>(real);
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::string ProcessProgramName(uint32_t pid) { return FileNameOf(ExecutableOf(pid)); }

uint32_t FindProcessId(const std::string& name) {
  if (name.empty()) return 0;
  const uid_t us = geteuid();
  for (const uint32_t pid : ProcessIds())
    if (ProcessRealUid(pid) == us && ProcessProgramName(pid) == name) return pid;
  return 0;
}

bool IsProcessRunning(const std::string& name) { return FindProcessId(name) != 0; }

}  // namespace Utils
