#include "app/previous_crash.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "analytics/tracker_context.h"
#include "app/crash_record.h"
#include "app/crash_report.h"
#include "flow/installer_reports.h"
#include "settings/installer_settings.h"
#include "utils/log.h"
#include "utils/special_folders.h"
#include "utils/sys_calls.h"

namespace App {
namespace {

constexpr char kRecordFileSuffix[] = "_CrashRecord.txt";
// A record is a few dozen bytes; a larger file is not one, and is not read whole.
constexpr size_t kLargestRecordBytes = 4096;

// Closes and removes what was found: the record has been taken, whatever it held.
std::string RemoveTaken(int fd, const std::string& path, std::string text) {
  Utils::Sys::Close(fd);
  unlink(path.c_str());
  return text;
}

// The text a crashed run left at `path`, which is removed; nothing when there is no record (no
// file, or an empty one: that run ended without a crash). Whatever is there but can't be read as a
// file of ours (a link, a folder, a FIFO) is taken as an empty, unreadable text.
std::optional<std::string> TakeRecordText(const std::string& path) {
  const int fd = Utils::Sys::Open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    unlink(path.c_str());
    return std::string();
  }
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return RemoveTaken(fd, path, "");
  if (status.st_size == 0) {
    Utils::Sys::Close(fd);
    return std::nullopt;
  }
  std::string text(kLargestRecordBytes + 1, '\0');
  size_t length = 0;
  while (length < text.size()) {
    const ssize_t count = Utils::Sys::Read(fd, text.data() + length, text.size() - length);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    length += static_cast<size_t>(count);
  }
  text.resize(length);
  return RemoveTaken(fd, path, std::move(text));
}

void ReportEarlierCrash(const CrashRecord& record) {
  Utils::LogFormat("CRASH_REPORTED signal=%d time=%lld process=%lld thread=%lld\r\n", record.signal,
                   static_cast<long long>(record.timeMs), static_cast<long long>(record.processId),
                   static_cast<long long>(record.threadId));
  ReportTask("崩溃退出", 0, "", {{"AB", "IN"}});
  ReportCrash();
}

}  // namespace

std::string CrashRecordPath() {
  const std::string appName = InstallerTrackerConfig().appName;
  vemra::tracking::TrackerContext context;
  vemra::tracking::resolveFolders(context, Utils::ExecutableFolder(), appName);
  return Utils::JoinPath(context.dataFolder, appName + kRecordFileSuffix);
}

void StartCrashRecord() {
  if (!Settings().IsEnableAppSensors || !ReportTracker()) return;
  const std::string path = CrashRecordPath();
  const std::optional<std::string> earlier = TakeRecordText(path);
  // Armed before the earlier crash is sent, so that a crash while sending is recorded too.
  if (!ArmCrashRecord(path)) Utils::LogFormat("CRASH_RECORD_UNAVAILABLE %s\r\n", path.c_str());
  if (!earlier) return;
  const std::optional<CrashRecord> record = ParseCrashRecord(*earlier);
  if (!record) {
    Utils::LogFormat("CRASH_RECORD_UNREADABLE %s\r\n", path.c_str());
    return;
  }
  ReportEarlierCrash(*record);
}

}  // namespace App
