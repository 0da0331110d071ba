#pragma once
// Chains one installation: remove the old version (when its uninstaller is found), download the
// setup package, run it. Every status of the three phases goes to the owner unchanged; the
// hand-overs happen inside the status callbacks, on the worker that reported:
//
//   uninstall 5003 -> download starts;  download 1003 -> setup starts;  1005 -> download again;
//   1004, 2003, 2004 -> the package file is deleted.
//
// It has no thread of its own: Start returns at once. Each Start builds its downloader and runners
// for that start's folder and package path, after the previous start's components have finished;
// statuses of an earlier start never reach the owner after a new one began. Destruction first
// stops passing statuses to the owner (who is going away), then stops a running download at once,
// then waits for a running uninstaller or package; it starts no further phase.
//
// Cancel stops where the installation is: a download at once, and no phase starts afterwards; an
// uninstaller or package that already runs is left to finish, and its statuses still arrive, since
// what it changed on the machine must be reported. Abort ends such a program too.
#include <condition_variable>
#include <cstdint>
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
  std::string signatureKey;              // the maker's minisign public key; empty: packages aren't signature-checked
  int64_t maxBytesPerSecond = 0;         // the package transfer's speed limit; 0: none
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

  // Begins the installation: the old uninstaller first when it exists, else the download. The
  // components of an earlier start are finished first (they have reported their end by then).
  void Start();

  // What a cancel left running.
  enum class CancelResult {
    kNothingRunning,  // no program runs and none will start; statuses already passed on stay valid
    kProgramRunning,  // the uninstaller or the setup package runs to its end and reports it
  };
  // Stops the download at once (part files stay for the next run) and starts no further phase. Called
  // on the owner's thread.
  CancelResult Cancel();
  // Cancel, and a running uninstaller or setup package is ended (SIGTERM to its process group); none
  // of its statuses reach the owner any more.
  void Abort();

 private:
  // The phase the installation is in; changes under `gate_`.
  enum class Phase { kIdle, kUninstalling, kDownloading, kSettingUp, kEnded };

  // Passes a status of start `run` to the owner unless destruction, an abort or a later start has
  // begun.
  void PassOn(uint64_t run, int32_t code, double value, const std::string& text);
  // Notes that start `run` ended in its current phase (a failure, or the package's end).
  void EndPhase(uint64_t run);
  // Waits until no phase of an earlier start is beginning, then finishes the components of the
  // earlier start.
  void RetireComponents();
  // The next phases of start `run`; nothing begins once destruction, a cancel or a later start has
  // begun.
  void StartDownload(uint64_t run);
  void StartSetup(uint64_t run, const std::string& packagePath);
  void StartUninstall(uint64_t run);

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
  // Runs `start` as phase `phase` of start `run` (true) unless that start is over or cancelled;
  // destruction, a cancel and a new start wait for a start under way. The gate is not held during
  // the start itself, which may join an earlier worker that is reporting.
  template <typename Begin>
  bool StartPhase(uint64_t run, Phase phase, Begin start);
  // Whether start `run` may still report or begin anything; under `gate_`.
  bool Current(uint64_t run) const { return !closing_ && run == run_; }

  // Held while a status goes to the owner and while the fields below change. Once destruction has
  // set `closing_`, no status reaches the owner and no phase begins; the same holds for every start
  // but the latest (`run_`) and, after an abort, for that one too.
  std::mutex gate_;
  std::condition_variable startsDone_;
  bool closing_ = false;
  bool cancelled_ = false;
  uint64_t run_ = 0;
  Phase phase_ = Phase::kIdle;
  int startsUnderWay_ = 0;
};

// Where the old uninstaller is copied before it runs: the private working folder + "/" + product id
// + "_un_asa.exe"; empty when that folder is not available.
std::string UninstallerCopyPath(const std::string& productId);
