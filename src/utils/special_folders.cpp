#include "utils/special_folders.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "utils/accounts.h"

namespace Utils {

namespace {

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// A variable that names a folder counts only with an absolute path; the XDG rules say the same of
// theirs ("a relative path ... should be considered invalid and ignored").
std::string FolderVariable(const char* name) {
  const char* value = std::getenv(name);
  return value && value[0] == '/' ? WithoutTrailingSlashes(value) : std::string();
}

std::string FolderVariableOr(const char* name, const char* underHome) {
  std::string folder = FolderVariable(name);
  return folder.empty() ? JoinPath(HomeDir(), underHome) : folder;
}

// The runtime folder is ours alone by definition; one that isn't (a variable carried over by
// "sudo -E" from another user's session, say) is not used.
std::string PrivateRuntimeDir() {
  const std::string dir = FolderVariable("XDG_RUNTIME_DIR");
  struct stat info;
  if (dir.empty() || stat(dir.c_str(), &info) != 0) return {};
  const bool oursAlone = S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
  return oursAlone ? dir : std::string();
}

std::string SharedTempDir() {
  const std::string dir = FolderVariable("TMPDIR");
  return dir.empty() ? std::string("/tmp") : dir;
}

}  // namespace

std::string ExecutablePath() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return {};
  return std::string(buffer, static_cast<size_t>(n));
}

std::string ExecutableFolder() { return FolderOf(ExecutablePath()); }

std::string HomeDir() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return WithoutTrailingSlashes(home);
  // HOME emptied or made relative by whatever started us (a service, a script's "env HOME=").
  const std::string account = AccountHomeDir();
  return account.starts_with('/') ? WithoutTrailingSlashes(account) : std::string("/");
}

std::string UserConfigDir() { return FolderVariableOr("XDG_CONFIG_HOME", ".config"); }

std::string UserCacheDir() { return FolderVariableOr("XDG_CACHE_HOME", ".cache"); }

std::string LocalAppDataDir() { return FolderVariableOr("XDG_DATA_HOME", ".local/share"); }

std::string AppDataDir() {
  const std::string appData = FolderVariable("APPDATA");
  return appData.empty() ? LocalAppDataDir() : appData;
}

// A per-user install needs no rights; only root installs for everyone.
std::string ProgramFilesDir() { return geteuid() == 0 ? std::string("/opt") : LocalAppDataDir(); }

std::string CommonDocumentsDir() { return geteuid() == 0 ? std::string("/var/lib") : LocalAppDataDir(); }

std::string UserTempDir() {
  const std::string runtime = PrivateRuntimeDir();
  return runtime.empty() ? SharedTempDir() : runtime;
}

std::string UserTempPath(const std::string& name) {
  const std::string runtime = PrivateRuntimeDir();
  if (!runtime.empty()) return JoinPath(runtime, name);
  return JoinPath(SharedTempDir(), name + "-" + std::to_string(geteuid()));
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  size_t end = folder.size();
  while (end > 0 && folder[end - 1] == '/') --end;
  size_t begin = 0;
  while (begin < name.size() && name[begin] == '/') ++begin;
  return folder.substr(0, end) + "/" + name.substr(begin);
}

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool PathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace Utils
