/*
 * Builds the long reason reported for a failed download and supplies two of the probes that feed
 * it: whether the package path can be written, and how much space its file system has free. The
 * probes do not depend on each other, and the formatter only joins their results with the engine's
 * code and message.
 */
#include "flow/download_failure.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "utils/disk_space.h"
#include "utils/number_parsing.h"
#include "utils/special_folders.h"
#include "utils/sys_calls.h"
#include "utils/text.h"

namespace {

constexpr size_t kReasonCharacters = 199;
constexpr double kBytesPerGiB = 1073741824.0;

}  // namespace

std::string FormatLongDownloadReason(double code, const std::string& message, double freeGiB, bool writable,
                                     int network) {
  char space[64];
  std::snprintf(space, sizeof space, "%.2f", std::isfinite(freeGiB) ? freeGiB : 0.0);
  // The engine's message goes in as text, never as part of a format.
  const std::string reason = "1.code=" + std::to_string(Utils::TruncateToInt64(code)) + "；2.msg=" + message +
                             "；3.缓存磁盘容量=" + space + "G；4.缓存读写权限=" + (writable ? "可读" : "无权限") +
                             "；5.服务器连接状态code=" + std::to_string(network);
  return Utils::CutToCodePoints(reason, kReasonCharacters);
}

bool ProbePackageWritable(const std::string& packagePath) {
  if (packagePath.empty()) return false;
  // An existing package is deleted rather than opened, so a true answer also leaves the path
  // empty.
  if (Utils::PathExists(packagePath)) return unlink(packagePath.c_str()) == 0;
  const int fd = Utils::Sys::Open(packagePath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  Utils::Sys::Close(fd);
  unlink(packagePath.c_str());
  return true;
}

double FreeGiB(const std::string& folder) {
  Utils::HardDiskManager disk;
  disk.CheckFreeSpace(folder);
  // The division is done in double, so 1610612736 free bytes gives exactly 1.5.
  return static_cast<double>(disk.freeBytesAvailable) / kBytesPerGiB;
}
