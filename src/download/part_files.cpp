#include "download/part_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "download/file_digest.h"
#include "download/part_ranges.h"
#include "utils/sys_calls.h"

namespace {

constexpr size_t kMergeBlockBytes = 1024 * 1024;
// Asked of the kernel's copy at once; it copies less when the file is shorter.
constexpr size_t kKernelCopyBytes = size_t{1} << 30;

// Copies `in` from its start to `out` at `outOffset` through one large buffer. The bytes copied,
// or -1 on a failed read or write.
int64_t CopyThroughBuffer(int in, int out, off_t& outOffset) {
  std::vector<unsigned char> buffer(kMergeBlockBytes);
  int64_t copied = 0;
  for (;;) {
    const ssize_t n = Utils::Sys::Read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) return copied;
    if (lseek(out, outOffset, SEEK_SET) < 0 || !Utils::Sys::WriteAll(out, buffer.data(), static_cast<size_t>(n))) {
      return -1;
    }
    outOffset += n;
    copied += n;
  }
}

// Copies all of `in` to `out` at `outOffset`: inside the kernel where the file system allows it,
// else through a buffer. The bytes copied, or -1 on failure.
int64_t AppendFile(int in, int out, off_t& outOffset) {
  int64_t copied = 0;
  for (;;) {
    const ssize_t n = Utils::Sys::CopyFileRange(in, nullptr, out, &outOffset, kKernelCopyBytes, 0);
    if (n == 0) return copied;
    if (n > 0) {
      copied += n;
      continue;
    }
    if (errno == EINTR) continue;
    // Only a copy that never began can fall back; the buffer copies from the file's start.
    if (copied > 0 || (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)) return -1;
    return CopyThroughBuffer(in, out, outOffset);
  }
}

}  // namespace

std::string PartFilePath(const std::string& narrowTarget, size_t index) {
  return narrowTarget + "_" + std::to_string(index);
}

bool PartFilesFitTheirRanges(const std::string& narrowTarget, int64_t fileLength) {
  const std::vector<PartRange> ranges = SplitIntoParts(fileLength);
  for (size_t index = 0; index < static_cast<size_t>(kMaxParts); ++index) {
    const int64_t held = FileSize(PartFilePath(narrowTarget, index));
    if (held > (index < ranges.size() ? ranges[index].last - ranges[index].first + 1 : 0)) return false;
  }
  return true;
}

bool JoinPartFiles(const std::vector<WrittenPart>& parts) {
  if (parts.empty()) return false;
  const WrittenPart& first = parts[0];
  // Not opened for appending: the kernel's copy needs an explicit offset. Never blocking: a pipe
  // put in a part file's place must fail the join, not hold it.
  const int out = Utils::Sys::Open(first.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (out < 0) return false;
  // Only the files the parts wrote are joined, never a link or a file put in their place.
  bool ok = IdentityOf(out) == first.identity;
  off_t outOffset = lseek(out, 0, SEEK_END);
  ok = ok && outOffset == first.length;
  for (size_t i = 1; ok && i < parts.size(); ++i) {
    const WrittenPart& part = parts[i];
    const int in = Utils::Sys::Open(part.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (in < 0) {
      ok = false;
      break;
    }
    ok = IdentityOf(in) == part.identity && AppendFile(in, out, outOffset) == part.length;
    Utils::Sys::Close(in);
  }
  if (Utils::Sys::Close(out) != 0) ok = false;
  return ok;
}

bool GiveTheJoinedFileItsName(const WrittenPart& first, const std::string& narrowTarget) {
  // The rename moves whatever entry stands at the path: only the joined file may take the
  // package's name.
  if (Utils::Sys::Rename(first.path.c_str(), narrowTarget.c_str()) != 0) return false;
  if (EntryIs(narrowTarget, first.identity)) return true;
  remove(narrowTarget.c_str());
  return false;
}

void DeletePartFiles(const std::string& narrowTarget) {
  for (size_t index = 0; index < static_cast<size_t>(kMaxParts); ++index)
    remove(PartFilePath(narrowTarget, index).c_str());
}
