#include "utils/process_walk.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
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

std::string CommandLineOf(uint32_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

std::string ProgramNameFromCommandLine(std::string_view cmdline) {
  const std::string_view first = cmdline.substr(0, cmdline.find('\0'));
  return FileNameOf(std::string(first));
}

std::string ProcessProgramName(uint32_t pid) {
  const std::string executable = ExecutableOf(pid);
  if (!executable.empty()) return FileNameOf(executable);
  return ProgramNameFromCommandLine(CommandLineOf(pid));
}

uint32_t FindProcessId(const std::string& name) {
  if (name.empty()) return 0;
  for (const uint32_t pid : ProcessIds())
    if (ProcessProgramName(pid) == name) return pid;
  return 0;
}

bool IsProcessRunning(const std::string& name) { return FindProcessId(name) != 0; }

}  // namespace Utils
