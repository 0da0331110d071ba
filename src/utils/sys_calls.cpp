/*
 * Routes each system call through one process-wide pointer to a Fakes table. Every wrapper asks
 * FakeOf for its member and calls the fake when one is set, else the real call. ScopedFakes copies
 * the table, publishes the copy on construction and clears it on destruction. WriteAll is built on
 * Write, so a fake write also drives its loop.
 */
#include "utils/sys_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace Utils::Sys {

namespace {

// The release stores in ScopedFakes pair with the acquire load in FakeOf, so a thread that sees
// the pointer also sees the copied functions behind it.
std::atomic<const Fakes*> g_fakes{nullptr};

// The fake for one call when a test installed it, else nullptr.
template <typename Member>
const auto* FakeOf(Member member) {
  const Fakes* fakes = g_fakes.load(std::memory_order_acquire);
  // Both the table and the member must be set; an empty std::function counts as unset, so that
  // call passes through while others are faked.
  return fakes && fakes->*member ? &(fakes->*member) : nullptr;
}

}  // namespace

int Open(const char* path, int flags, mode_t mode) {
  if (const auto* fake = FakeOf(&Fakes::open)) return (*fake)(path, flags, mode);
  return open(path, flags, mode);
}

int Close(int fd) {
  if (const auto* fake = FakeOf(&Fakes::close)) return (*fake)(fd);
  return close(fd);
}

ssize_t Read(int fd, void* buffer, size_t size) {
  if (const auto* fake = FakeOf(&Fakes::read)) return (*fake)(fd, buffer, size);
  return read(fd, buffer, size);
}

ssize_t Write(int fd, const void* data, size_t size) {
  if (const auto* fake = FakeOf(&Fakes::write)) return (*fake)(fd, data, size);
  return write(fd, data, size);
}

int Rename(const char* from, const char* to) {
  if (const auto* fake = FakeOf(&Fakes::rename)) return (*fake)(from, to);
  return rename(from, to);
}

ssize_t CopyFileRange(int in, off_t* inOffset, int out, off_t* outOffset, size_t length, unsigned flags) {
  if (const auto* fake = FakeOf(&Fakes::copyFileRange)) return (*fake)(in, inOffset, out, outOffset, length, flags);
  return copy_file_range(in, inOffset, out, outOffset, length, flags);
}

int Poll(pollfd* fds, nfds_t count, int timeoutMs) {
  if (const auto* fake = FakeOf(&Fakes::poll)) return (*fake)(fds, count, timeoutMs);
  return poll(fds, count, timeoutMs);
}

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = Write(fd, bytes, size);
    // EINTR retries the same bytes; a return of 0 counts as failure, not progress, so a write that
    // keeps taking nothing cannot loop forever.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    // E.g. size 10 and a short write of 4 leave bytes advanced by 4 and size 6 for the next Write.
    size -= static_cast<size_t>(n);
  }
  return true;
}

ScopedFakes::ScopedFakes(const Fakes& fakes) : fakes_(fakes) { g_fakes.store(&fakes_, std::memory_order_release); }

// Clears the pointer rather than restoring any earlier one, which is why scopes do not nest.
ScopedFakes::~ScopedFakes() { g_fakes.store(nullptr, std::memory_order_release); }

}  // namespace Utils::Sys
