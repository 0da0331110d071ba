/*
 * Reads a descriptor to its end in 16 KiB chunks, returning nothing once the text would pass the
 * limit or a read fails.
 */
#include "utils/descriptor_text.h"

#include <cerrno>

#include "utils/sys_calls.h"

namespace Utils {

std::optional<std::string> ReadTextUpTo(int fd, size_t limit) {
  std::string text;
  char chunk[16384];
  for (;;) {
    const ssize_t n = Sys::Read(fd, chunk, sizeof chunk);
    if (n == 0) return text;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || text.size() + static_cast<size_t>(n) > limit) return std::nullopt;
    text.append(chunk, static_cast<size_t>(n));
  }
}

}  // namespace Utils
