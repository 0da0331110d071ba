#pragma once
// Files and folders the installer keeps in places other users may also write to (a shared /tmp, a
// folder given on the command line): what one must be before we write to it, lock it or run
// programs from it. Whoever could replace it, open it or point it elsewhere could otherwise make
// us write their file, block our lock or run their program.
#include <sys/stat.h>

#include <string>

namespace Utils {

enum class OwnKind { kFile, kFolder };

// How far a file or folder of ours must be closed to group and others.
enum class OwnAccess {
  kAnyMode,      // any mode bits: we only need it to be ours (a log file, a part file we write)
  kOnlyWeWrite,  // others may read it but not write it (a record whose text we trust later)
  kPrivate,      // closed to group and others entirely (a lock, the private working folder)
};

// Empty when `info` (from lstat or fstat, so a link shows as one) is a regular file or a folder, as
// `kind` asks, of our effective user and closed to others as `access` asks. Otherwise a few words
// that say why not: "it is a symbolic link", "it is not a regular file", "it is not a folder", "it
// belongs to another user", "other users can write it", "other users can open it".
std::string WhyNotOurs(const struct stat& info, OwnKind kind, OwnAccess access);

// The words for an open(2) or mkdir(2) that failed with `error`: O_NOFOLLOW's ELOOP says a link was
// found, and a FIFO without a reader or a folder where a file was asked for is not a regular file.
std::string OpenProblem(int error);

}  // namespace Utils
