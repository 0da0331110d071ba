#include "setup/download_installer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "utils/log.h"
#include "utils/special_folders.h"
#include "utils/text.h"
#include "utils/unique_fd.h"
#include "utils/work_folder.h"

namespace {

bool FileExists(const std::string& path) { return !path.empty() && access(path.c_str(), F_OK) == 0; }

void DeletePackage(const std::string& packagePath) { unlink(packagePath.c_str()); }

// The downloaded package as the downloader checked it: the descriptor it verified, which is what
// runs, so nothing put at the package's path since the check (by whoever can write the install
// folder) can take its place. It is made executable through that same descriptor.
bool MakeRunnable(const Utils::UniqueFd& package, std::string& problem) {
  struct stat info;
  if (!package) {
    problem = "the checked package was not handed over";
  } else if (fstat(package.Get(), &info) != 0 || fchmod(package.Get(), (info.st_mode & 07777) | S_IXUSR) != 0) {
    problem = std::strerror(errno);
  } else {
    return true;
  }
  Utils::LogFormat("the package can't be made executable: %s\r\n", problem.c_str());
  return false;
}

}  // namespace

std::string UninstallerCopyPath(const std::string& productId) {
  const std::string folder = Utils::GetTempWorkDir();
  return folder.empty() ? std::string() : Utils::JoinPath(folder, productId + "_un_asa.exe");
}

CDownloadInstaller::CDownloadInstaller(DownloadCallback owner, InstallOptions options, std::string downloadUrl,
                                       std::string oldUninstaller, std::string installFolder, bool dsc, bool ssc,
                                       bool adminact)
    : options_(std::move(options)),
      downloadUrl_(std::move(downloadUrl)),
      oldUninstaller_(std::move(oldUninstaller)),
      installFolder_(std::move(installFolder)),
      dsc_(dsc),
      ssc_(ssc),
      adminact_(adminact),
      owner_(std::move(owner)) {}

CDownloadInstaller::~CDownloadInstaller() {
  {
    std::unique_lock lock(gate_);
    closing_ = true;
    startsDone_.wait(lock, [this] { return startsUnderWay_ == 0; });
  }
  // No worker can start another phase any more, so the order is free: the transfer goes first,
  // since its destruction stops it at once, whereas the uninstaller and the package can only be
  // waited for.
  downloader_.reset();
  uninstaller_.reset();
  installer_.reset();
}

void CDownloadInstaller::PassOn(uint64_t run, int32_t code, double value, const std::string& text) {
  std::lock_guard lock(gate_);
  if (Current(run)) owner_(code, value, text);
}

void CDownloadInstaller::EndPhase(uint64_t run) {
  std::lock_guard lock(gate_);
  if (run == run_) phase_ = Phase::kEnded;
}

void CDownloadInstaller::SetParams(std::string downloadUrl, const std::string& /*unused*/, std::string oldUninstaller,
                                   std::string installFolder, bool dsc, bool ssc, bool adminact,
                                   bool authorizationact) {
  downloadUrl_ = std::move(downloadUrl);
  oldUninstaller_ = std::move(oldUninstaller);
  installFolder_ = std::move(installFolder);
  dsc_ = dsc;
  ssc_ = ssc;
  adminact_ = adminact;
  authorizationact_ = authorizationact;
}

std::string CDownloadInstaller::GetPackagePath() const {
  return Utils::JoinPath(installFolder_, "__Package_" + options_.productId + ".exe");
}

void CDownloadInstaller::RetireComponents() {
  {
    std::unique_lock lock(gate_);
    // From here on nothing of the earlier start reaches the owner or begins a phase.
    ++run_;
    startsDone_.wait(lock, [this] { return startsUnderWay_ == 0; });
  }
  downloader_.reset();
  uninstaller_.reset();
  installer_.reset();
}

void CDownloadInstaller::Start() {
  // A retry may name another folder: the downloader and the runner of this start work on this
  // start's package path, never on the one an earlier start was built with.
  RetireComponents();
  uint64_t run;
  {
    std::lock_guard lock(gate_);
    run = run_;
    cancelled_ = false;
    phase_ = Phase::kIdle;
  }
  packagePath_ = GetPackagePath();
  Utils::LogFormat("DL_TYPE=%d\r\n", options_.downloadType);

  const std::string packagePath = packagePath_;
  const std::string installFolder = installFolder_;
  const auto onDownload = [this, run, packagePath, installFolder](int32_t code, double value, const std::string& text) {
    PassOn(run, code, value, text);
    switch (code) {
      case DL_CODE_START:
        Utils::CreateDirectories(installFolder);
        Utils::LogFormat("DL_CODE_START\r\n");
        break;
      case DL_CODE_PROGRESS:
        Utils::LogFormat("DL_CODE_PROGRESS\r\n");
        break;
      case DL_CODE_SUCCESS:
        Utils::LogFormat("DOWNLOAD_SUCCESS\r\n");
        StartSetup(run, packagePath);
        Utils::LogFormat("DL_CODE_SUCCESS\r\n");
        break;
      case DL_CODE_FAIL:
        EndPhase(run);
        DeletePackage(packagePath);
        Utils::LogFormat("DL_CODE_FAIL\r\n");
        break;
      case DL_CODE_RETRY:
        Utils::LogFormat("DL_CODE_RETRY\r\n");
        StartDownload(run);
        break;
      default:
        break;
    }
  };
  // The address may name several services, asked in order.
  DownloadOptions source;
  source.services = Utils::SplitAtBlanks(downloadUrl_);
  source.signatureKey = options_.signatureKey;
  source.maxBytesPerSecond = options_.maxBytesPerSecond;
  downloader_ = CreateDownloader(options_.downloadType, onDownload, source, packagePath, options_.curlReady);

  const auto onSetup = [this, run, packagePath](int32_t code, double value, const std::string& text) {
    PassOn(run, code, value, text);
    switch (code) {
      case IST_CODE_START:
        Utils::LogFormat("IST_CODE_START\r\n");
        break;
      case IST_CODE_PROGRESS:
        Utils::LogFormat("DL_CODE_SUCCESS\r\n");
        break;
      case IST_CODE_SUCCESS:
        EndPhase(run);
        DeletePackage(packagePath);
        Utils::LogFormat("INSTALL_SUCCESS\r\n");
        break;
      case IST_CODE_FAIL:
        EndPhase(run);
        DeletePackage(packagePath);
        Utils::LogFormat("IST_CODE_FAIL\r\n");
        break;
      default:
        break;
    }
  };
  installer_ = std::make_unique<CInstaller>(onSetup, "\"" + packagePath + "\"", installFolder, dsc_, ssc_, adminact_);
  installer_->SetExtraArguments(options_.extraSetupArguments);
  installer_->SetParams(installFolder, dsc_, ssc_, adminact_, authorizationact_);

  if (!FileExists(oldUninstaller_)) {
    StartDownload(run);
    return;
  }
  const auto onUninstall = [this, run](int32_t code, double value, const std::string& text) {
    PassOn(run, code, value, text);
    switch (code) {
      case UNIST_CODE_START:
        Utils::LogFormat("UNIST_CODE_START\r\n");
        break;
      case UNIST_CODE_PROGRESS:
        Utils::LogFormat("UNIST_CODE_PROGRESS\r\n");
        break;
      case UNIST_CODE_SUCCESS:
        StartDownload(run);
        Utils::LogFormat("UNIST_CODE_SUCCESS\r\n");
        break;
      case UNIST_CODE_FAIL:
        EndPhase(run);
        Utils::LogFormat("UNIST_CODE_FAIL\r\n");
        break;
      case UNIST_CODE_ERROR:
        EndPhase(run);
        Utils::LogFormat("UNIST_CODE_ERROR\r\n");
        break;
      default:
        break;
    }
  };
  const std::string copyPath = UninstallerCopyPath(options_.productId);
  if (!copyPath.empty()) {
    // The copy runs from the private working folder, never from the old install folder it is
    // about to remove. A failed copy shows up as the runner's "uninstaller missing".
    std::error_code ignored;
    std::filesystem::remove(copyPath, ignored);
    std::filesystem::copy_file(oldUninstaller_, copyPath, ignored);
    chmod(copyPath.c_str(), S_IRWXU);
  }
  uninstaller_ = std::make_unique<CUnInstaller>(onUninstall, copyPath, Utils::FolderOf(oldUninstaller_));
  StartUninstall(run);
}

CDownloadInstaller::CancelResult CDownloadInstaller::Cancel() {
  Phase phase;
  {
    std::unique_lock lock(gate_);
    cancelled_ = true;
    // A phase that is beginning right now has set the phase already; once it has begun, the
    // downloader may be stopped without racing its own start.
    startsDone_.wait(lock, [this] { return startsUnderWay_ == 0; });
    phase = phase_;
  }
  if (phase == Phase::kUninstalling || phase == Phase::kSettingUp) return CancelResult::kProgramRunning;
  // Destroying the downloader stops the transfer at once; its part files stay for the next run.
  downloader_.reset();
  return CancelResult::kNothingRunning;
}

void CDownloadInstaller::Abort() {
  {
    std::unique_lock lock(gate_);
    cancelled_ = true;
    // The run's statuses stop here: what the ended program reports is no installation.
    ++run_;
    startsDone_.wait(lock, [this] { return startsUnderWay_ == 0; });
  }
  downloader_.reset();
  if (uninstaller_) uninstaller_->Terminate();
  if (installer_) installer_->Terminate();
}

template <typename Begin>
bool CDownloadInstaller::StartPhase(uint64_t run, Phase phase, Begin start) {
  {
    std::lock_guard lock(gate_);
    if (!Current(run) || cancelled_) return false;
    phase_ = phase;
    ++startsUnderWay_;
  }
  start();
  // Notified under the lock: once it is released, destruction may go on and free the condition.
  std::lock_guard lock(gate_);
  --startsUnderWay_;
  startsDone_.notify_all();
  return true;
}

void CDownloadInstaller::StartUninstall(uint64_t run) {
  StartPhase(run, Phase::kUninstalling, [this] { uninstaller_->Start(); });
}

void CDownloadInstaller::StartDownload(uint64_t run) {
  StartPhase(run, Phase::kDownloading, [this] { downloader_->Start(); });
}

void CDownloadInstaller::StartSetup(uint64_t run, const std::string& packagePath) {
  const bool began = StartPhase(run, Phase::kSettingUp, [this, run, &packagePath] {
    Utils::UniqueFd program = downloader_->TakeVerifiedPackage();
    if (std::string problem; !MakeRunnable(program, problem)) {
      // As when the package can't be started at all.
      PassOn(run, IST_CODE_FAIL, kSetupNotStartedValue, SetupNotStartedText(problem));
      EndPhase(run);
      DeletePackage(packagePath);
      return;
    }
    installer_->SetProgramFile(std::move(program));
    installer_->Start();
  });
  // A cancelled installation keeps no finished package that nothing will run.
  if (!began) DeletePackage(packagePath);
}
