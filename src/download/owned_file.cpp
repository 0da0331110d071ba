#include "download/owned_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "utils/own_files.h"
#include "utils/sys_calls.h"

namespace {

constexpr mode_t kFileMode = 0644;

// The open failed because of what stands at the path (a link, a pipe, a folder, a file we may
// not write), not for want of descriptors, memory or space: replacing the entry can help.
bool ForeignEntry(int error) {
  return error == ELOOP || error == ENXIO || error == EACCES || error == EPERM || error == EISDIR || error == ETXTBSY ||
         error == EOPNOTSUPP;
}

FileIdentity IdentityOfInfo(const struct stat& info) { return {info.st_dev, info.st_ino, info.st_uid}; }

// Only a plain file of ours that no other name shares is appended to: a second name (a hard link)
// may be another user's file, and a file of another owner was put here by someone else.
std::optional<FileIdentity> OwnPlainFileIdentity(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !Utils::WhyNotOurs(info, Utils::OwnKind::kFile, Utils::OwnAccess::kAnyMode).empty() || info.st_nlink != 1) {
    return std::nullopt;
  }
  return IdentityOfInfo(info);
}

}  // namespace

std::optional<FileIdentity> IdentityOf(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return IdentityOfInfo(info);
}

bool EntryIs(const std::string& path, const FileIdentity& identity) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && IdentityOfInfo(info) == identity;
}

OwnedFile OwnedFile::OpenToAppend(const std::string& path) {
  // O_NONBLOCK keeps the open of a planted pipe from waiting; a plain file ignores it. Opened for
  // reading too, so that the digest can read the bytes through this very file (see FollowingDigest).
  const int fd =
      Utils::Sys::Open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, kFileMode);
  if (fd < 0 && !ForeignEntry(errno)) return {};
  if (fd >= 0) {
    if (const auto identity = OwnPlainFileIdentity(fd)) return OwnedFile(fd, *identity);
    Utils::Sys::Close(fd);
  }
  return CreateEmpty(path);
}

OwnedFile OwnedFile::CreateEmpty(const std::string& path) {
  // The entry goes first (unlink removes a link, never its target). The new file is made with
  // O_EXCL: should anything be put in its place meanwhile, the open fails instead of writing
  // through it.
  unlink(path.c_str());
  const int fd = Utils::Sys::Open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
  if (fd < 0) return {};
  // The file as this system records it: on a file system without owners (FAT) its owner may not
  // be us, and it is still the file written here.
  const auto identity = IdentityOf(fd);
  if (!identity) {
    Utils::Sys::Close(fd);
    errno = EIO;
    return {};
  }
  return OwnedFile(fd, *identity);
}

OwnedFile::~OwnedFile() { Close(); }

OwnedFile::OwnedFile(OwnedFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), identity_(other.identity_) {}

OwnedFile& OwnedFile::operator=(OwnedFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    identity_ = other.identity_;
  }
  return *this;
}

int64_t OwnedFile::Size() const {
  struct stat info {};
  return fd_ >= 0 && fstat(fd_, &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

bool OwnedFile::Write(const void* data, size_t size) { return fd_ >= 0 && Utils::Sys::WriteAll(fd_, data, size); }

bool OwnedFile::Close() {
  if (fd_ < 0) return true;
  return Utils::Sys::Close(std::exchange(fd_, -1)) == 0;
}
