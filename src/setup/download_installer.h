#pragma once
// Chains one installation: remove the old version (when its uninstaller is found), download the
// setup package, run it. Every status of the three phases goes to the owner unchanged; the
// hand-overs happen inside the status callbacks, on the worker that reported:
//
//   uninstall 5003 -> download starts;  download 1003 -> setup starts;  1005 -> download again;
//   1004, 2003, 2004 -> the package file is deleted.
//
// It has no thread of its own: Start returns at once. Destruction first stops passing statuses to
// the owner (who is going away), then stops a running download at once, then waits for a running
// uninstaller or package; it starts no further phase.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "download/downloader.h"
#include "setup/installer.h"
#include "setup/uninstaller.h"

// What the orchestrator takes from the installer's settings, handed over as values so that the
// engine never reads process-wide state.
struct InstallOptions {
  std::string productId = "lumetravox";  // names the package and the uninstaller copy
  int32_t downloadType = 1;              // as CreateDownloader takes it
  std::string extraSetupArguments;       // appended to the setup package's command line
  bool curlReady = true;                 // false when libcurl's global initialisation failed
};

class CDownloadInstaller {
 public:
  CDownloadInstaller(DownloadCallback owner, InstallOptions options, std::string downloadUrl,
                     std::string oldUninstaller, std::string installFolder, bool dsc, bool ssc, bool adminact);
  ~CDownloadInstaller();
  CDownloadInstaller(const CDownloadInstaller&) = delete;
  CDownloadInstaller& operator=(const CDownloadInstaller&) = delete;

  // Replaces the values of the next Start. The second argument is accepted and not used.
  void SetParams(std::string downloadUrl, const std::string& unused, std::string oldUninstaller,
                 std::string installFolder, bool dsc, bool ssc, bool adminact, bool authorizationact);

  // The install folder + "/__Package_" + product id + ".exe".
  std::string GetPackagePath() const;

  // Begins the installation: the old uninstaller first when it exists, else the download. A
  // second Start reuses the downloader and the setup runner of the first.
  void Start();

 private:
  // Passes a status to the owner unless destruction has begun.
  void PassOn(int32_t code, double value, const std::string& text);
  // The next phases; nothing begins once destruction has begun.
  void StartDownload();
  void StartSetup();
  void DeletePackage();
  // Copies the old uninstaller into the private working folder and starts it from there.
  void StartUninstall();

  InstallOptions options_;
  std::unique_ptr<CUnInstaller> uninstaller_;
  std::unique_ptr<CDownloader> downloader_;
  std::unique_ptr<CInstaller> installer_;
  std::string downloadUrl_;
  std::string oldUninstaller_;
  std::string installFolder_;
  std::string packagePath_;
  bool dsc_;
  bool ssc_;
  bool adminact_;
  bool authorizationact_ = false;
  DownloadCallback owner_;
  // Runs `start` unless destruction has begun; destruction waits for a start under way. The gate
  // is not held during the start itself, which may join an earlier worker that is reporting.
  template <typename Begin>
  void StartPhase(Begin start);

  // Held while a status goes to the owner and while the flags below change. Once destruction has
  // set `closing_`, no status reaches the owner and no phase begins.
  std::mutex gate_;
  std::condition_variable startsDone_;
  bool closing_ = false;
  int startsUnderWay_ = 0;
};

// Where the old uninstaller is copied before it runs: the private working folder + "/" + product id
// + "_un_asa.exe"; empty when that folder is not available.
std::string UninstallerCopyPath(const std::string& productId);
