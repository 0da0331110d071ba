#pragma once
// Thin wrappers of the system calls that failure paths depend on: opening, reading and writing
// files and pipes, renaming, copying inside the kernel and waiting on descriptors. Production
// code calls these instead of the raw calls, so that a test can make one of them fail, return
// short or be interrupted and watch the caller take its failure path:
//
//   Utils::Sys::Fakes fakes;
//   fakes.rename = [](const char*, const char*) { errno = EXDEV; return -1; };
//   Utils::Sys::ScopedFakes scoped(fakes);  // until the end of the scope
//
// A fake left empty passes through to the real call. Install fakes before the threads that use
// them start, and remove them after those threads have ended.
#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>

namespace Utils::Sys {

int Open(const char* path, int flags, mode_t mode = 0);
int Close(int fd);
ssize_t Read(int fd, void* buffer, size_t size);
ssize_t Write(int fd, const void* data, size_t size);
int Rename(const char* from, const char* to);
ssize_t CopyFileRange(int in, off_t* inOffset, int out, off_t* outOffset, size_t length, unsigned flags);
int Poll(pollfd* fds, nfds_t count, int timeoutMs);

// Writes all of `data` across short writes and interrupted calls; false on any other failure.
bool WriteAll(int fd, const void* data, size_t size);

struct Fakes {
  std::function<int(const char* path, int flags, mode_t mode)> open;
  std::function<int(int fd)> close;
  std::function<ssize_t(int fd, void* buffer, size_t size)> read;
  std::function<ssize_t(int fd, const void* data, size_t size)> write;
  std::function<int(const char* from, const char* to)> rename;
  std::function<ssize_t(int in, off_t* inOffset, int out, off_t* outOffset, size_t length, unsigned flags)>
      copyFileRange;
  std::function<int(pollfd* fds, nfds_t count, int timeoutMs)> poll;
};

// Installs `fakes` for its lifetime (they are copied); scopes do not nest.
class ScopedFakes {
 public:
  explicit ScopedFakes(const Fakes& fakes);
  ~ScopedFakes();
  ScopedFakes(const ScopedFakes&) = delete;
  ScopedFakes& operator=(const ScopedFakes&) = delete;

 private:
  Fakes fakes_;
};

}  // namespace Utils::Sys
