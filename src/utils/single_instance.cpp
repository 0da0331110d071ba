#include "utils/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "utils/own_files.h"
#include "utils/special_folders.h"

namespace Utils {

std::string SingleInstanceMutex::LockPath() const { return UserTempPath("D1A547DB89C0BC61_" + name_) + ".lock"; }

void SingleInstanceMutex::Refuse(const std::string& path, const std::string& why) {
  problem_ = "the lock file " + path + " can't be used: " + why;
}

void SingleInstanceMutex::Acquire() {
  if (IsHeld()) return;
  heldElsewhere_ = false;
  problem_.clear();
  const std::string path = LockPath();
  // The name is one file name; a '/' would put the lock somewhere else entirely.
  if (name_.find('/') != std::string::npos) {
    Refuse(path, "the lock name holds a '/'");
    return;
  }
  // O_NOFOLLOW: in a shared temporary folder another user could plant a link here.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
  if (fd < 0) {
    Refuse(path, OpenProblem(errno));
    return;
  }
  // A file anyone else can open, they can also lock, and so keep every installer of ours out.
  struct stat info;
  const std::string why = fstat(fd, &info) != 0 ? std::strerror(errno) : WhyNotOurs(info, OwnKind::kFile, OwnAccess::kPrivate);
  if (!why.empty()) {
    Refuse(path, why);
    close(fd);
    return;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK)
      heldElsewhere_ = true;
    else
      Refuse(path, std::strerror(errno));
    close(fd);
    return;
  }
  handle_ = fd;
}

void SingleInstanceMutex::Release() {
  if (handle_ < 0) return;
  close(handle_);
  handle_ = -1;
}

}  // namespace Utils
