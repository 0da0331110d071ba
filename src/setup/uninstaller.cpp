#include "setup/uninstaller.h"

#include <unistd.h>

#include <string_view>
#include <utility>

#include "setup/report_lines.h"
#include "utils/accounts.h"
#include "utils/text.h"

namespace {

bool ConsoleUserIsAdmin() {
  std::string name;
  return Utils::GetConsoleUserName(name) && !name.empty() && Utils::IsUserAdmin(name);
}

}  // namespace

std::string ComposeUninstallCommandLine(const std::string& uninstallerPath, bool adminact, bool authorizationact,
                                        const std::string& oldInstallFolder) {
  return uninstallerPath + " /S -adminact=" + Utils::TrueFalse(adminact) +
         " -authorizationact=" + Utils::TrueFalse(authorizationact) + " -console=show _?=" + oldInstallFolder;
}

CUnInstaller::CUnInstaller(DownloadCallback callback, std::string uninstallerPath, std::string oldInstallFolder)
    : callback_(std::move(callback)),
      uninstallerPath_(std::move(uninstallerPath)),
      oldInstallFolder_(std::move(oldInstallFolder)) {}

CUnInstaller::~CUnInstaller() {
  if (worker_) worker_->Join();
}

void CUnInstaller::Start() {
  // A line over the launcher's limit of 1023 characters is kept whole: the launch refuses it and
  // the worker reports that, rather than running the uninstaller on a cut-off folder.
  commandLine_ =
      ComposeUninstallCommandLine(uninstallerPath_, ConsoleUserIsAdmin(), Utils::IsRunAsAdmin(), oldInstallFolder_);
  program_.BeginRun();
  worker_ = std::make_unique<Utils::Thread>();
  worker_->Start(this, "UnInstaller", [](void* self) { static_cast<CUnInstaller*>(self)->Work(); });
  if (worker_->HasHandle()) worker_->Resume();
}

void CUnInstaller::Work() {
  if (uninstallerPath_.empty() || access(uninstallerPath_.c_str(), F_OK) != 0) {
    callback_(UNIST_CODE_FAIL, 1.0, kUninstallerMissingText);
    return;
  }
  callback_(UNIST_CODE_PROGRESS, 0.0, "");

  Utils::ChildProcess* child = program_.Launch(commandLine_, {});
  if (!child) {
    callback_(UNIST_CODE_FAIL, 2.0, "");
    return;
  }

  const bool sawResult =
      ChildOutput::ReadReports(*child, [this](std::string_view line) { return InterpretLine(line); });
  // Waiting for the end takes whatever the uninstaller still writes off the pipe.
  program_.Finish();
  if (!sawResult) {
    runEnded_ = true;
    callback_(UNIST_CODE_SUCCESS, 1.0, "");
  }
}

bool CUnInstaller::InterpretLine(std::string_view bytes) {
  return ParseReport(ReportLines::DecodeLine(bytes, outputCodePage_)) != 0;
}

int32_t CUnInstaller::ParseReport(const std::string& text) {
  if (runEnded_) return 0;
  int32_t result = 0;
  for (const std::string_view fragment : ReportLines::Split(text)) {
    ReportLines::Line line(fragment);
    if (line.Is("Progress=")) {
      callback_(UNIST_CODE_PROGRESS, line.Progress(), "");
    } else if (line.Is("Error=")) {
      callback_(UNIST_CODE_ERROR, 0.0, line.Text());
      result = 1000;
    } else if (line.Is("State=")) {
      const std::string state = line.Trimmed();
      if (state == "Success") {
        callback_(UNIST_CODE_SUCCESS, 0.0, "");
        result = 1;
      } else if (state == "Fail") {
        callback_(UNIST_CODE_ERROR, 0.0, kUninstallFailText);
        result = 1000;
      }
    } else if (line.Is("Encode=")) {
      // Only UTF-8 is taken from the uninstaller; any other value means the ANSI code page.
      outputCodePage_ = line.Trimmed() == "UTF8" ? Utils::kCodePageUtf8 : Utils::kCodePageAnsi;
    }
    if (result != 0) {
      // A failure followed by a success must not start the download: the first result decides.
      runEnded_ = true;
      return result;
    }
  }
  return 0;
}
