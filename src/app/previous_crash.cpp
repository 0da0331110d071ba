#include "app/previous_crash.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "analytics/tracker_context.h"
#include "app/crash_record.h"
#include "app/crash_report.h"
#include "flow/installer_reports.h"
#include "settings/installer_settings.h"
#include "utils/log.h"
#include "utils/own_files.h"
#include "utils/special_folders.h"
#include "utils/sys_calls.h"

namespace App {
namespace {

constexpr char kRecordFileSuffix[] = "_CrashRecord.txt";
// A record is a few dozen bytes; a larger file is not one, and is not read whole.
constexpr size_t kLargestRecordBytes = 4096;

// What a crashed run left at the record's path.
struct TakenRecord {
  std::optional<std::string> text;  // nothing: no record (no file, or an empty one)
  std::string whyNotOurs;           // set when what stood there was not a record of ours
};

// Closes and removes what was found: the record has been taken, whatever it held.
TakenRecord RemoveTaken(int fd, const std::string& path, TakenRecord taken) {
  Utils::Sys::Close(fd);
  unlink(path.c_str());
  return taken;
}

// Takes the record at `path`, which is removed. Only a file that can be a record of ours is read
// (see WhyNotOurRecord); anything else (a link, a FIFO, a folder, another user's file, one others
// could have written) is removed unread, since its text could be anyone's: the entry goes, never
// what a link points to. O_NONBLOCK keeps a planted FIFO from holding the start-up.
TakenRecord TakeRecord(const std::string& path) {
  const int fd = Utils::Sys::Open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    const std::string why = Utils::OpenProblem(errno);
    unlink(path.c_str());
    return {std::string(), why};
  }
  struct stat status {};
  if (fstat(fd, &status) != 0) return RemoveTaken(fd, path, {std::string(), std::strerror(errno)});
  if (std::string why = WhyNotOurRecord(status); !why.empty())
    return RemoveTaken(fd, path, {std::string(), std::move(why)});
  if (status.st_size == 0) {
    Utils::Sys::Close(fd);
    return {};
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
  return RemoveTaken(fd, path, {std::move(text), ""});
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
  const TakenRecord earlier = TakeRecord(path);
  // Armed before the earlier crash is sent, so that a crash while sending is recorded too.
  if (!ArmCrashRecord(path)) Utils::LogFormat("CRASH_RECORD_UNAVAILABLE %s\r\n", path.c_str());
  if (!earlier.whyNotOurs.empty()) {
    Utils::LogFormat("CRASH_RECORD_UNREADABLE %s: %s\r\n", path.c_str(), earlier.whyNotOurs.c_str());
    return;
  }
  if (!earlier.text) return;
  const std::optional<CrashRecord> record = ParseCrashRecord(*earlier.text);
  if (!record) {
    Utils::LogFormat("CRASH_RECORD_UNREADABLE %s\r\n", path.c_str());
    return;
  }
  ReportEarlierCrash(*record);
}

}  // namespace App
