#include "setup/download_installer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

#include "utils/log.h"
#include "utils/special_folders.h"
#include "utils/work_folder.h"

namespace {

bool FileExists(const std::string& path) { return !path.empty() && access(path.c_str(), F_OK) == 0; }

// Downloads land as plain files; the package, like any program, must be executable to run.
void MakeExecutable(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0) chmod(path.c_str(), (info.st_mode & 07777) | S_IXUSR);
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

void CDownloadInstaller::PassOn(int32_t code, double value, const std::string& text) {
  std::lock_guard lock(gate_);
  if (!closing_) owner_(code, value, text);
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

void CDownloadInstaller::Start() {
  packagePath_ = GetPackagePath();
  Utils::LogFormat("DL_TYPE=%d\r\n", options_.downloadType);

  if (!downloader_) {
    const auto onDownload = [this](int32_t code, double value, const std::string& text) {
      PassOn(code, value, text);
      switch (code) {
        case DL_CODE_START:
          Utils::CreateDirectories(installFolder_);
          Utils::LogFormat("DL_CODE_START\r\n");
          break;
        case DL_CODE_PROGRESS:
          Utils::LogFormat("DL_CODE_PROGRESS\r\n");
          break;
        case DL_CODE_SUCCESS:
          Utils::LogFormat("DOWNLOAD_SUCCESS\r\n");
          StartSetup();
          Utils::LogFormat("DL_CODE_SUCCESS\r\n");
          break;
        case DL_CODE_FAIL:
          DeletePackage();
          Utils::LogFormat("DL_CODE_FAIL\r\n");
          break;
        case DL_CODE_RETRY:
          Utils::LogFormat("DL_CODE_RETRY\r\n");
          StartDownload();
          break;
        default:
          break;
      }
    };
    downloader_ = CreateDownloader(options_.downloadType, onDownload, downloadUrl_, packagePath_, options_.curlReady);
  }

  if (!installer_) {
    const auto onSetup = [this](int32_t code, double value, const std::string& text) {
      PassOn(code, value, text);
      switch (code) {
        case IST_CODE_START:
          Utils::LogFormat("IST_CODE_START\r\n");
          break;
        case IST_CODE_PROGRESS:
          Utils::LogFormat("DL_CODE_SUCCESS\r\n");
          break;
        case IST_CODE_SUCCESS:
          DeletePackage();
          Utils::LogFormat("INSTALL_SUCCESS\r\n");
          break;
        case IST_CODE_FAIL:
          DeletePackage();
          Utils::LogFormat("IST_CODE_FAIL\r\n");
          break;
        default:
          break;
      }
    };
    installer_ =
        std::make_unique<CInstaller>(onSetup, "\"" + packagePath_ + "\"", installFolder_, dsc_, ssc_, adminact_);
    installer_->SetExtraArguments(options_.extraSetupArguments);
  }
  installer_->SetParams(installFolder_, dsc_, ssc_, adminact_, authorizationact_);

  if (FileExists(oldUninstaller_)) {
    const auto onUninstall = [this](int32_t code, double value, const std::string& text) {
      PassOn(code, value, text);
      switch (code) {
        case UNIST_CODE_START:
          Utils::LogFormat("UNIST_CODE_START\r\n");
          break;
        case UNIST_CODE_PROGRESS:
          Utils::LogFormat("UNIST_CODE_PROGRESS\r\n");
          break;
        case UNIST_CODE_SUCCESS:
          StartDownload();
          Utils::LogFormat("UNIST_CODE_SUCCESS\r\n");
          break;
        case UNIST_CODE_FAIL:
          Utils::LogFormat("UNIST_CODE_FAIL\r\n");
          break;
        case UNIST_CODE_ERROR:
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
    uninstaller_->Start();
  } else {
    StartDownload();
  }
}

template <typename Begin>
void CDownloadInstaller::StartPhase(Begin start) {
  {
    std::lock_guard lock(gate_);
    if (closing_) return;
    ++startsUnderWay_;
  }
  start();
  // Notified under the lock: once it is released, destruction may go on and free the condition.
  std::lock_guard lock(gate_);
  --startsUnderWay_;
  startsDone_.notify_all();
}

void CDownloadInstaller::StartDownload() {
  StartPhase([this] { downloader_->Start(); });
}

void CDownloadInstaller::StartSetup() {
  StartPhase([this] {
    MakeExecutable(packagePath_);
    installer_->Start();
  });
}

void CDownloadInstaller::DeletePackage() { unlink(packagePath_.c_str()); }
