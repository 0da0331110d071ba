#include "utils/work_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "utils/log.h"
#include "utils/own_files.h"
#include "utils/special_folders.h"
#include "utils/text.h"

namespace Utils {

namespace {

// Another user who can write to the temporary folder (a shared /tmp) could otherwise plant the
// folder, or a link to one of theirs, and have us run whatever they put there as the old
// uninstaller. Only a folder that no one else can reach, or swap for another, is used: ours, 0700,
// in a folder of ours or root's that others can't write to, or only as in /tmp (sticky, so no one
// can move our entries). Empty when `folder` is such a folder, else why not.
std::string WhyNotPrivate(const std::string& folder) {
  struct stat info;
  if (lstat(folder.c_str(), &info) != 0) return std::strerror(errno);
  if (std::string why = WhyNotOurs(info, OwnKind::kFolder, OwnAccess::kPrivate); !why.empty()) return why;
  struct stat parent;
  if (stat(FolderOf(folder).c_str(), &parent) != 0) return std::strerror(errno);
  const bool parentOwned = parent.st_uid == geteuid() || parent.st_uid == 0;
  const bool othersMayMove = (parent.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (parent.st_mode & S_ISVTX) == 0;
  if (!parentOwned || othersMayMove) return "others can replace it in the folder that holds it";
  return {};
}

// Finds, or creates with mode 0700, the working folder at `folder`; empty when it can be used,
// else why not.
std::string MakePrivateFolder(const std::string& folder) {
  if (CodePointCount(folder + "/") > kMaxPathCharacters) return "the path is longer than 259 characters";
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::strerror(errno);
  return WhyNotPrivate(folder);
}

bool EnsureFolder(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  if (errno != ENOENT) return false;
  if (mkdir(path.c_str(), 0755) == 0) return true;
  // Someone else may have created it in between; that is as good as creating it ourselves.
  return errno == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string GetTempWorkDir() {
  // The temporary folder first. When the name there is taken (another user got to it first, or
  // the folder can't be written), our own cache folder, where no one else can plant anything:
  // a missing working folder would otherwise fail the old version's removal, which the user is
  // told is the product still running.
  const std::string temp = UserTempPath(kTempWorkDirName);
  const std::string problem = MakePrivateFolder(temp);
  if (problem.empty()) return temp + "/";
  const std::string cache = JoinPath(UserCacheDir(), kTempWorkDirName);
  const std::string cacheProblem = CreateDirectories(UserCacheDir()) ? MakePrivateFolder(cache) : "can't be created";
  if (cacheProblem.empty()) {
    LogText("working folder " + temp + " not used (" + problem + "); using " + cache);
    return cache + "/";
  }
  LogText("no working folder: " + temp + " (" + problem + "), " + cache + " (" + cacheProblem + ")");
  return {};
}

bool CreateDirectories(const std::string& path) {
  if (path.empty() || CodePointCount(path) > kMaxPathCharacters) return false;
  // Every prefix that ends at a '/' (the root "/" of an absolute path exists), then the whole
  // path unless it ends in '/' itself.
  for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    if (!EnsureFolder(path.substr(0, slash + 1))) return false;
  }
  return path.back() == '/' || EnsureFolder(path);
}

}  // namespace Utils
