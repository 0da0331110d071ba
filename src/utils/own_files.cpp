/*
 * Judges whether a file or folder seen through lstat or fstat may be treated as ours, and words a
 * failed open or mkdir the same way, so callers report both with one set of reasons.
 */
#include "utils/own_files.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Utils {

std::string WhyNotOurs(const struct stat& info, OwnKind kind, OwnAccess access) {
  // Checked first, so a link is named as a link even where `kind` would also reject it.
  if (S_ISLNK(info.st_mode)) return "it is a symbolic link";
  if (kind == OwnKind::kFile && !S_ISREG(info.st_mode)) return "it is not a regular file";
  if (kind == OwnKind::kFolder && !S_ISDIR(info.st_mode)) return "it is not a folder";
  if (info.st_uid != geteuid()) return "it belongs to another user";
  if (access == OwnAccess::kOnlyWeWrite && (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "other users can write it";
  if (access == OwnAccess::kPrivate && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) return "other users can open it";
  return {};
}

std::string OpenProblem(int error) {
  switch (error) {
    case ELOOP:
      return "it is a symbolic link";
    case ENXIO:  // a FIFO nobody reads, a socket
    case EISDIR:
      return "it is not a regular file";
    default:
      return std::strerror(error);
  }
}

}  // namespace Utils
