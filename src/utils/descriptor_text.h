#pragma once
// The whole text of a small file the caller has opened (and judged by its descriptor, see
// own_files.h): records and settings files of a few lines, which are never worth reading past a
// limit of their own.
#include <cstddef>
#include <optional>
#include <string>

namespace Utils {

// Reads from `fd`'s offset to its end. Nothing when a read fails or the file holds more than
// `limit` bytes (however it grew meanwhile). Interrupted reads are tried again.
std::optional<std::string> ReadTextUpTo(int fd, size_t limit);

}  // namespace Utils
