#pragma once
// The logic of one installer run, apart from drawing: the window opening over an installed product,
// the checks before an installation and their messages, the network check, the orchestrator's
// configuration and start, its statuses turned into pages, progress, texts and dialogs, the retry
// after a failed download, and what happens after success or failure.
//
// The main window owns one CInstallFlow, forwards its notifications, timers and posted records to
// it and does what it asks through IInstallWindow. Everything runs on the window thread except the
// orchestrator's workers, which only post status records, and the network-check worker "ABDEF",
// which only posts its result.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "flow/install_window.h"
#include "flow/installer_reports.h"
#include "flow/product_launcher.h"
#include "flow/product_records.h"
#include "setup/download_installer.h"
#include "utils/stopwatch.h"
#include "utils/thread.h"

// The run state the window keeps between events, with its values when the window is created.
struct InstallRunState {
  std::string InstalledDir;    // the installed product's folder
  std::string OldUninstaller;  // its uninstaller record
  bool Installed = false;      // InstalledDir is not empty
  bool AdminAct = false;
  bool AuthAct = false;
  std::string InstallDir;      // the folder of the current attempt; replaced by status 3000
  std::string ProductExePath;  // from status 3001 or the installed-product dialog
  std::string UninstEp;        // from status 3003
  std::string StartUrl;        // from status 3004
  int32_t StartupStyle = 0;    // 0 no start, 1 start automatically, 2 start when the user asks
  uint32_t TopShowDetention = 3000;
  uint32_t FinsihCloseDetention = 0xFFFFFFFF;
  int32_t PrevPage = 0;     // the page shown when the last installation started
  double SetupCreep = 0.0;  // the setup floor; never reset while the window lives
  bool DownloaderStartReported = false;
  std::string AbGroup = "IN";
  std::string DownloadService;  // with several services: the one the package came through last
};

// What the flow asks of the machine, replaceable so that tests can give answers the machine
// can't be made to give (a full disk, a network NetworkManager objects to, a clock a minute on).
struct FlowProbes {
  std::function<uint32_t()> checkNetwork;             // Utils::CheckNetwork; runs on the worker too
  std::function<double(const std::string&)> freeGiB;  // FreeGiB
  std::function<uint32_t()> tickCount;                // Utils::TickCount
  std::function<InstallRights()> readRights;          // ReadInstallRights
  FlowProbes();
};

// The texts the user sees when the flow stops.
inline constexpr char kTipCaption[] = "温馨提示";
inline constexpr char kMessageCaption[] = "消息";
inline constexpr char kProductRunningText[] = "安装程序检测到澜音工坊\r\n正在运行，请退出程序后再安装";
inline constexpr char kInvalidPathText[] = "无效路径";
inline constexpr char kLowSpaceText[] = "当前磁盘剩余空间低于1GB，请修改安装路径";
inline constexpr char kPoorNetworkText[] = "当前网络环境较差，请在网络通畅时进行安装";
inline constexpr char kSetupFailedText[] = "安装失败";
inline constexpr char kProductName[] = "澜音工坊";
inline constexpr char kNotRecordedText[] = "已安装，但未能记录安装位置";

// How the last installation ended, for a caller without a window that turns it into an exit code.
// The window itself only shows it. kInstalledNotRecorded: the package installed the product, but
// the record a later run finds it by could not be written.
enum class InstallOutcome {
  kPending,
  kInstalled,
  kInstalledNotRecorded,
  kRefused,
  kDownloadFailed,
  kSetupFailed,
  kUninstallFailed,
};
struct InstallResult {
  InstallOutcome outcome = InstallOutcome::kPending;
  std::string text;  // what the user was told (for a failed download: the long reason)
};

class CInstallFlow {
 public:
  explicit CInstallFlow(IInstallWindow& window, FlowProbes probes = FlowProbes());
  // Stops the orchestrator's statuses first (the window is going away), waits for its workers,
  // then for the network check.
  ~CInstallFlow();
  CInstallFlow(const CInstallFlow&) = delete;
  CInstallFlow& operator=(const CInstallFlow&) = delete;

  // When the window's controls are found: creates the orchestrator, reads the installed product and
  // puts the default install folder into the folder field.
  void Initialise();
  // After the window is centred: over an installed product, asks what to do. A product that runs
  // gets the message and a close request, and nothing further starts.
  void OfferInstalledProduct();

  // The checks and the start of an installation; true when it was launched (or the network check
  // started), false when a check stopped it.
  bool StartInstall(const std::string& folder, bool desktop, bool quick);

  // The folders the two install buttons use.
  std::string DefaultInstallFolder();
  std::string CustomInstallFolder();

  // The window's notifications and messages, on the window thread.
  void OnCheckNet(uint32_t result);
  void OnInstall(bool go);
  // The probes after a failed download have finished on their worker: the reason is reported and
  // the user asked what to do.
  void OnFailureProbed();
  void OnInstallStatus(std::unique_ptr<InstallStatus> status);
  void OnTimer(int id);
  void OnDownloaderStartMessage();
  // A close request while the progress page shows is swallowed.
  bool SwallowsClose() const;
  // The finished page's button: opens the product when it starts on request, then closes.
  void OnOpenProductClicked();

  // Opens the product: its start address, then its program.
  void OpenProduct();

  // Stops the installation for good, on the window thread: a download stops at once, nothing
  // starts afterwards (not even an installation a network check is about to allow). An uninstaller
  // or setup package that already runs finishes, and its statuses still arrive: the result says so.
  CDownloadInstaller::CancelResult Cancel();
  // Cancel, and a running uninstaller or package is ended; nothing it reports is handled.
  void Abort();

  const InstallRunState& State() const { return state_; }
  const InstallResult& Result() const { return result_; }
  // Without anyone at the machine the product is never started after an installation.
  void SetStartsProduct(bool starts) { startsProduct_ = starts; }

 private:
  // The facts the setup package reports about the product it installs (3000 to 3008, not the
  // message), kept for recording the installation and for the finished page.
  void RecordSetupFact(const InstallStatus& status);
  ReportExtras Extras() const;
  // Extras of the download's reports: with several services, also the one that served.
  ReportExtras DownloadExtras() const;
  void Conclude(InstallOutcome outcome, std::string text);
  bool RefuseWhileProductRuns();
  void ShowMessage(const char* markup, const std::string& text, const char* caption);
  void StartNetworkCheck();
  void ShowPercent(int percent);
  bool DownloadTakesLong() const;

  void OnDownloadStarted();
  void OnDownloadFailed(const InstallStatus& status);
  void StartFailureProbes();
  void OnSetupSucceeded();
  void OnSetupFailed(const InstallStatus& status);
  void OnUninstallFailed();
  void RetryFrom(int page);

  IInstallWindow& window_;
  FlowProbes probes_;
  InstallRunState state_;
  InstallResult result_;
  bool startsProduct_ = true;
  Utils::Stopwatch stopwatch_;
  ProductLauncher launcher_;
  std::unique_ptr<Utils::Thread> netCheck_;
  bool cancelled_ = false;

  // After a failed download: what the downloader said, and what the probes found on their worker.
  // The worker writes the findings before it posts kFailureProbed; they are read after it was joined.
  struct FailureFindings {
    double freeGiB = 0.0;
    bool writable = false;
    int network = 0;
  };
  InstallStatus failedDownload_;
  std::string probedPackagePath_;
  FailureFindings findings_;
  std::unique_ptr<Utils::Thread> failureProbe_;

  std::unique_ptr<CDownloadInstaller> orchestrator_;
};

// A fact of a report line without the line end a package printing CRLF leaves on it.
std::string WithoutLineEnd(const std::string& text);
