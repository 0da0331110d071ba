/*
 * Writes analytics diagnostics to standard error and probes the data folder. A bad folder is
 * reported to the installer's log at most once between two calls of BeginDataFolderReports.
 * CheckDataFolder finds the reason with WhyFolderTakesNoFile and hands it to
 * ReportDataFolderProblem, whose flag is shared by every caller.
 */
#include "analytics/diagnostics.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "utils/log.h"
#include "utils/sys_calls.h"

namespace qz_analytics {

namespace {

// Set by the first report of a run. It is atomic, so two threads reporting at once still log a
// single line.
std::atomic<bool> g_dataFolderReported{false};

// The system's reason why no file can be made in the folder; empty when one can.
std::string WhyFolderTakesNoFile(const std::string& folder) {
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    if (error) return error.message();
    return std::filesystem::exists(folder, error) ? "it is not a folder" : "it does not exist";
  }
  // The process id in the name keeps two processes from clashing over the same probe.
  const std::string probe = (folder.back() == '/' ? folder : folder + "/") + ".write-probe-" + std::to_string(getpid());
  // O_EXCL with O_CREAT fails rather than reuse an existing file, and O_NOFOLLOW refuses a link in
  // its place, so success proves a new file was made.
  const int fd = Utils::Sys::Open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::strerror(errno);
  Utils::Sys::Close(fd);
  unlink(probe.c_str());
  return {};
}

}  // namespace

void WriteDiagnostic(const std::string& line) { Utils::Sys::WriteAll(STDERR_FILENO, line.data(), line.size()); }

void BeginDataFolderReports() { g_dataFolderReported = false; }

void ReportDataFolderProblem(const std::string& folder, const std::string& reason) {
  // exchange returns the old value, so only the call that turned false into true goes on to log.
  if (g_dataFolderReported.exchange(true)) return;
  Utils::LogText("analytics data folder \"" + folder + "\" can't be used (" + reason +
                 "): the analytics identity and unsent events are not kept for the next run");
}

bool CheckDataFolder(const std::string& folder) {
  const std::string reason = folder.empty() ? std::string("no folder was found") : WhyFolderTakesNoFile(folder);
  if (reason.empty()) return true;
  ReportDataFolderProblem(folder, reason);
  return false;
}

}  // namespace qz_analytics
