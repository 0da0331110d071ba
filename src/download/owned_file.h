#pragma once
// A file that a download writes in the install folder: a part file or the package itself. Anyone
// who can write that folder may have put something under one of our fixed names first: a
// symbolic link to another user's file, a hard link, a pipe. We only ever write into a plain file
// of our own that no other name shares; whatever else stands at the path is removed (the entry
// itself, never what it points to) and a new, empty file takes its place. The descriptor is
// close-on-exec, so the setup package and every other child we start never inherit it.
//
// A file is later found again by path (to join the parts, to give it the target's name). Its
// identity, taken when it was opened, tells whether the entry found there is still this file or
// something put in its place meanwhile.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Which file an entry or descriptor is. The owner is part of it: once a file is gone, another
// user's new file may get its inode number.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  uid_t owner = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the plain file open at `fd`; nothing for anything else.
std::optional<FileIdentity> IdentityOf(int fd);
// Whether the entry at `path` itself (a link is never followed) is the file of this identity.
bool EntryIs(const std::string& path, const FileIdentity& identity);

class OwnedFile {
 public:
  // Appends to the plain file of ours at `path`, keeping its bytes for a resume; anything else
  // at the path is replaced by a new, empty file.
  static OwnedFile OpenToAppend(const std::string& path);
  // A new, empty file at `path`, in place of whatever stood there.
  static OwnedFile CreateEmpty(const std::string& path);

  OwnedFile() = default;
  ~OwnedFile();
  OwnedFile(OwnedFile&& other) noexcept;
  OwnedFile& operator=(OwnedFile&& other) noexcept;
  OwnedFile(const OwnedFile&) = delete;
  OwnedFile& operator=(const OwnedFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // Open for reading and writing; appends only when opened to append.
  int Descriptor() const { return fd_; }
  const FileIdentity& Identity() const { return identity_; }
  // The bytes the file holds, or -1 when that can't be read.
  int64_t Size() const;
  // Writes all of `data`; false on a failed write.
  bool Write(const void* data, size_t size);
  // Closes the file; false when the close reports a failure (a write the kernel could not
  // complete), which makes what was written untrustworthy. Closing a closed file is true.
  bool Close();

 private:
  OwnedFile(int fd, FileIdentity identity) : fd_(fd), identity_(identity) {}
  int fd_ = -1;
  FileIdentity identity_;
};
