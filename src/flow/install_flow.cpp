/*
 * Drives one installer run on the window thread: it configures the orchestrator from the settings,
 * runs the checks before an installation, and turns the orchestrator's posted statuses into pages,
 * progress, reports and dialogs. The workers (the network check and the failure probes) only store
 * their results and post a notice, which the window thread then handles in OnCheckNet or
 * OnFailureProbed. A failed download is not shown at once: OnDownloadFailed starts the probes, and
 * only OnFailureProbed reports the long reason and asks the user. Cancel sets cancelled_, which
 * OnInstall, OnDownloadFailed and OnFailureProbed consult so that nothing new starts afterwards.
 */
#include "flow/install_flow.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "flow/download_failure.h"
#include "flow/progress_text.h"
#include "settings/installer_settings.h"
#include "setup/setup_status.h"
#include "utils/detached_process.h"
#include "utils/log.h"
#include "utils/network_probe.h"
#include "utils/process_walk.h"
#include "utils/special_folders.h"
#include "utils/text.h"
#include "utils/wall_clock.h"
#include "utils/work_folder.h"

namespace {

// Timer periods above this are what the system's timers accept at most.
constexpr uint32_t kLongestTimerPeriod = 0x7FFFFFFF;
// The file name of the installer itself, as the product's set.ini records where it came from.
std::string InstallerFileName() { return Utils::FileNameOf(Utils::ExecutablePath()); }

// Cuts toward zero and saturates at the int32 bounds, with 0 for NaN or infinity: 3.9 gives 3,
// -3.9 gives -3, and 1e12 gives 2147483647.
int32_t ToInt32(double value) {
  if (!std::isfinite(value)) return 0;
  const double truncated = std::trunc(value);
  if (truncated >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (truncated <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(truncated);
}

// A period the package reports; nonsense (negative, not a number) means no timer.
uint32_t ToPeriod(double value) {
  // The cast drops the fraction, so 5000.7 gives 5000; 4294967295 or more saturates at 0xFFFFFFFF.
  // A result of 0 means that OnSetupSucceeded starts no timer.
  if (!std::isfinite(value) || value < 0) return 0;
  if (value >= 4294967295.0) return 0xFFFFFFFF;
  return static_cast<uint32_t>(value);
}

}  // namespace

// Strips only a trailing run of CR and LF, so "path\r\n" becomes "path"; line ends inside the text
// stay, and a text made only of line ends becomes empty.
std::string WithoutLineEnd(const std::string& text) {
  size_t end = text.size();
  while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n')) --end;
  return text.substr(0, end);
}

// The defaults bind the real machine probes; a test replaces single members.
FlowProbes::FlowProbes()
    : checkNetwork(Utils::CheckNetwork), freeGiB(FreeGiB), tickCount(Utils::TickCount), readRights(ReadInstallRights) {}

CInstallFlow::CInstallFlow(IInstallWindow& window, FlowProbes probes) : window_(window), probes_(std::move(probes)) {}

// Both worker lambdas dereference this object, so each thread is joined before the members go
// away, the failure probe as well as the network check.
CInstallFlow::~CInstallFlow() {
  orchestrator_.reset();
  if (netCheck_) netCheck_->Join();
  if (failureProbe_) failureProbe_->Join();
}

void CInstallFlow::Initialise() {
  // The orchestrator's workers only copy each status and post it; the window thread handles it.
  IInstallWindow& window = window_;
  // The window reference must stay valid for as long as the orchestrator may post, which is why
  // the destructor resets the orchestrator before anything else.
  DownloadCallback post = [&window](int32_t code, double value, const std::string& text) {
    window.PostStatus(std::make_unique<InstallStatus>(InstallStatus{code, value, text}));
  };
  const InstallerSettings& settings = Settings();
  InstallOptions options;
  options.productId = settings.ProductId;
  options.downloadType = settings.DownloadType;
  options.extraSetupArguments = settings.InstCmd;
  options.curlReady = settings.CurlReady;
  options.signatureKey = settings.SignatureKey;
  options.maxBytesPerSecond = settings.MaxSpeed;
  // The address and folders are not known yet; StartInstall supplies them through SetParams before
  // any Start.
  orchestrator_ = std::make_unique<CDownloadInstaller>(std::move(post), options, "", "", "", true, true, true);

  const InstalledProduct installed = ReadInstalledProduct();
  state_.InstalledDir = installed.InstalledDir;
  state_.OldUninstaller = installed.OldUninstaller;
  state_.Installed = !state_.InstalledDir.empty();
  // DefaultInstallFolder also stores AdminAct and AuthAct, which StartInstall later passes to
  // SetParams.
  window_.SetControlText(kInstallDirEdit, DefaultInstallFolder());
}

void CInstallFlow::OfferInstalledProduct() {
  if (!state_.Installed) return;
  // The close request is only queued; a dialog opened now would run its own loop over it. Nothing
  // more starts once the user has been told to close the product.
  if (Utils::IsProcessRunning(ProductProgramName())) {
    Conclude(InstallOutcome::kRefused, kProductRunningText);
    ShowMessage(kMessageBox1, kProductRunningText, kTipCaption);
    window_.RequestClose(1);
    return;
  }
  // Any answer other than the two buttons, such as a closed dialog, only closes the window.
  switch (window_.Ask(FlowQuestion::kInstalledProduct)) {
    case 0:  // "安装最新版本"
      // Reinstalls into the installed product's folder, with both shortcut options on.
      StartInstall(state_.InstalledDir, true, true);
      break;
    case 1:  // "打开软件"
      state_.ProductExePath = Utils::JoinPath(state_.InstalledDir, ProductProgramName());
      launcher_.Start(state_.ProductExePath, state_.InstalledDir);
      window_.RequestClose(1);
      break;
    default:
      window_.RequestClose(1);
      break;
  }
}

std::string CInstallFlow::DefaultInstallFolder() {
  // The rights are read again on every call, so a retry uses the current ones.
  const InstallRights rights = probes_.readRights();
  state_.AdminAct = rights.AdminAct;
  state_.AuthAct = rights.AuthAct;
  return DefaultInstallDirFor({state_.InstalledDir, state_.OldUninstaller}, rights);
}

std::string CInstallFlow::CustomInstallFolder() {
  return CustomInstallDir(window_.ControlText(kInstallDirEdit), DefaultInstallFolder());
}

// AbGroup is "IN" until OnDownloadStarted copies the configured group.
ReportExtras CInstallFlow::Extras() const { return {{"AB", state_.AbGroup}}; }

ReportExtras CInstallFlow::DownloadExtras() const {
  ReportExtras extras = Extras();
  // Known only when several services are configured: the maker learns which one served.
  if (!state_.DownloadService.empty()) extras[kDownloadServiceProperty] = state_.DownloadService;
  return extras;
}

void CInstallFlow::Conclude(InstallOutcome outcome, std::string text) {
  result_.outcome = outcome;
  result_.text = std::move(text);
}

void CInstallFlow::ShowMessage(const char* markup, const std::string& text, const char* caption) {
  window_.ShowMessage(markup, text, caption);
}

bool CInstallFlow::RefuseWhileProductRuns() {
  // The old version's uninstaller still runs (a copy under this name): installing now would race it.
  if (Utils::IsProcessRunning(RunningUninstallerName())) {
    Conclude(InstallOutcome::kRefused, kProductRunningText);
    ShowMessage(kMessageBox1, kProductRunningText, kTipCaption);
    if (state_.Installed) window_.RequestClose(1);
    return true;
  }
  if (Utils::IsProcessRunning(ProductProgramName())) {
    Conclude(InstallOutcome::kRefused, kProductRunningText);
    ShowMessage(kMessageBox1, kProductRunningText, kTipCaption);
    window_.RequestClose(1);
    return true;
  }
  return false;
}

bool CInstallFlow::StartInstall(const std::string& folder, bool desktop, bool quick) {
  // Resets the outcome first: a refusal below replaces it, and a launched installation stays
  // kPending until a status concludes it.
  Conclude(InstallOutcome::kPending, "");
  if (RefuseWhileProductRuns()) return false;
  window_.EnableControl(kCustomInstallButton, false);
  // The custom button is disabled only after the running-product check; OnInstall enables it
  // again, and both refusals below call it for that reason.
  if (!IsCarryableFolder(folder) || !Utils::CreateDirectories(folder)) {
    Conclude(InstallOutcome::kRefused, kInvalidPathText);
    ShowMessage(kMessageBox2, kInvalidPathText, kTipCaption);
    OnInstall(false);
    return false;
  }
  // Written as a negated comparison so that a NaN free space is refused too: 0.99 is refused and
  // 1.0 passes.
  if (!(probes_.freeGiB(folder) >= 1.0)) {
    Conclude(InstallOutcome::kRefused, kLowSpaceText);
    ShowMessage(kMessageBox2, kLowSpaceText, kTipCaption);
    OnInstall(false);
    return false;
  }
  state_.InstallDir = folder;
  // When KeepOldVersion holds, an empty uninstaller is passed, so the old version is not removed.
  const std::string uninstaller = KeepOldVersion(folder, state_.InstalledDir) ? "" : state_.OldUninstaller;
  orchestrator_->SetParams(Settings().DownloadUrl, state_.InstalledDir, uninstaller, folder, desktop, quick,
                           state_.AdminAct, state_.AuthAct);
  // Either way the start is posted rather than called, so it follows only after this handler has
  // returned.
  if (Settings().IsCheckNet) {
    StartNetworkCheck();
  } else {
    window_.PostNotice(FlowNotice::kInstall, 1);
  }
  return true;
}

void CInstallFlow::StartNetworkCheck() {
  // A previous check's thread is joined before its Thread object is replaced.
  if (netCheck_) netCheck_->Join();
  netCheck_ = std::make_unique<Utils::Thread>();
  netCheck_->Start(this, "ABDEF", [](void* self) {
    // Only the probe and the queue are touched here: the result is handled on the window thread.
    auto* flow = static_cast<CInstallFlow*>(self);
    flow->window_.PostNotice(FlowNotice::kCheckNet, flow->probes_.checkNetwork());
  });
  if (netCheck_->HasHandle()) netCheck_->Resume();
}

void CInstallFlow::OnCheckNet(uint32_t result) {
  // Only the upper 16 bits decide: 0x00000005 counts as reachable, while 0x00010000 counts as a
  // poor network.
  const bool ok = (result >> 16) == 0;
  if (!ok) {
    Conclude(InstallOutcome::kRefused, kPoorNetworkText);
    ShowMessage(kMessageBox2, kPoorNetworkText, kTipCaption);
  }
  OnInstall(ok);
}

void CInstallFlow::OnInstall(bool go) {
  // A cancel that came while the check ran prevents the start, but the button is still enabled
  // again.
  if (go && !cancelled_) {
    window_.StartCarouselTimers();
    // The page saved here is where a failed download returns to and where its retry starts from.
    state_.PrevPage = window_.CurrentPage();
    window_.SelectPage(kProgressPage);
    ReportView("安装中", Extras());
    orchestrator_->Start();
  }
  window_.EnableControl(kCustomInstallButton, true);
}

bool CInstallFlow::DownloadTakesLong() const {
  if (!stopwatch_.running) return false;
  // Unsigned subtraction stays right across a wrap of the tick counter: a start of 0xFFFFFF00 and
  // a current tick of 0x100 give 512.
  const uint32_t elapsed = probes_.tickCount() - stopwatch_.startTick;
  return static_cast<float>(elapsed) / 1000.0f > kPatienceSeconds;
}

void CInstallFlow::ShowPercent(int percent) {
  window_.SetControlText(kProgressLabel,
                         ProgressText(window_.ControlUserData(kProgressLabel), percent, DownloadTakesLong()));
  window_.SetProgressValue(percent);
}

void CInstallFlow::OnInstallStatus(std::unique_ptr<InstallStatus> record) {
  if (!record) return;
  InstallStatus& status = *record;
  // Packages that print CRLF leave the "\r" on their facts; paths and messages are used without it.
  status.text = WithoutLineEnd(status.text);
  switch (status.code) {
    case DL_CODE_START:
      OnDownloadStarted();
      break;
    case DL_CODE_PROGRESS:
      ShowPercent(DownloadPercent(status.value, Settings().DownloadScale));
      break;
    case DL_CODE_SUCCESS: {
      // Without a started stopwatch, the reported duration is 0.
      const uint32_t elapsed = stopwatch_.running ? probes_.tickCount() - stopwatch_.startTick : 0;
      ReportTask("大包下载完毕", static_cast<float>(elapsed) / 1000.0f, "", DownloadExtras());
      break;
    }
    case DL_CODE_SERVICE:
      Utils::LogFormat("download service %d: %s", ToInt32(status.value), status.text.c_str());
      state_.DownloadService = status.text;
      break;
    case DL_CODE_FAIL:
      OnDownloadFailed(status);
      break;
    case DL_CODE_VERIFY:
      // A verification failure is only reported, with the short reason; it gets no probes and no
      // dialog.
      ReportTask("下载失败原因", 0, FormatShortReason(status.value, status.text), DownloadExtras());
      break;
    case IST_CODE_START:
      // The info file is written before the setup runs and written again after a success.
      WriteInstallInfo(state_.InstallDir, InstallerFileName());
      break;
    case IST_CODE_PROGRESS:
      ShowPercent(SetupPercent(status.value, Settings().DownloadScale, state_.SetupCreep));
      break;
    case IST_CODE_SUCCESS:
      OnSetupSucceeded();
      break;
    case IST_CODE_FAIL:
      OnSetupFailed(status);
      break;
    case IST_INFO_MESSAGE:
      ShowMessage(kMessageBox1, status.text, kMessageCaption);
      break;
    case UNIST_CODE_FAIL:
    case UNIST_CODE_ERROR:
      OnUninstallFailed();
      break;
    default:
      // Every other code goes to RecordSetupFact, and codes that it does not know are dropped.
      RecordSetupFact(status);
      break;
  }
}

void CInstallFlow::RecordSetupFact(const InstallStatus& status) {
  switch (status.code) {
    case IST_INFO_INSTALL_PATH:
      // The package's own folder replaces the one StartInstall chose, so recording and the info
      // file use where it really installed.
      state_.InstallDir = status.text;
      break;
    case IST_INFO_EXE_PATH:
      state_.ProductExePath = status.text;
      break;
    case IST_INFO_UNINSTALL_EP:
      state_.UninstEp = status.text;
      break;
    case IST_INFO_START_URL:
      state_.StartUrl = status.text;
      break;
    case IST_INFO_STARTUP_STYLE:
      state_.StartupStyle = ToInt32(status.value);
      break;
    case IST_INFO_TOP_SHOW_DETENTION:
      // A negative or NaN value gives 0, and no timer follows.
      state_.TopShowDetention = ToPeriod(status.value);
      break;
    case IST_INFO_FINISH_CLOSE_DETENTION:
      state_.FinsihCloseDetention = ToPeriod(status.value);
      break;
    default:
      break;
  }
}

void CInstallFlow::OnDownloadStarted() {
  // The downloader-start report goes out once per window, whichever of this and
  // OnDownloaderStartMessage comes first, and only this path copies the AB group. The stopwatch
  // restarts on every run, so a retry is timed from its own start.
  if (!state_.DownloaderStartReported) {
    state_.DownloaderStartReported = true;
    state_.AbGroup = Settings().AbGroup;
    ReportTask("下载器启动", 0, "", Extras());
  }
  stopwatch_.startTick = probes_.tickCount();
  stopwatch_.running = true;
  ReportTask("开始下载大包", 0, "", Extras());
}

void CInstallFlow::OnDownloaderStartMessage() {
  if (state_.DownloaderStartReported) return;
  state_.DownloaderStartReported = true;
  ReportTask("下载器启动", 0, "", Extras());
}

void CInstallFlow::OnDownloadFailed(const InstallStatus& status) {
  // After a cancel the run ends as cancelled; nobody waits for the reason.
  if (cancelled_) return;
  // The record is freed when OnInstallStatus returns, so its value and text are copied for
  // OnFailureProbed.
  failedDownload_ = status;
  // The path is taken here on the window thread, so the worker reads only this copy.
  probedPackagePath_ = orchestrator_->GetPackagePath();
  StartFailureProbes();
}

void CInstallFlow::StartFailureProbes() {
  // The disk, the folder's rights and the network take up to seconds to answer: a worker asks them,
  // and the window goes on painting and answering meanwhile.
  if (failureProbe_) failureProbe_->Join();
  const auto probe = [](void* self) {
    auto* flow = static_cast<CInstallFlow*>(self);
    const std::string& packagePath = flow->probedPackagePath_;
    // Free space is asked for the folder that holds the package, not for the install folder.
    flow->findings_.freeGiB = flow->probes_.freeGiB(Utils::FolderOf(packagePath));
    flow->findings_.writable = ProbePackageWritable(packagePath);
    flow->findings_.network = static_cast<int>(flow->probes_.checkNetwork());
    flow->window_.PostNotice(FlowNotice::kFailureProbed, 0);
  };
  failureProbe_ = std::make_unique<Utils::Thread>();
  failureProbe_->Start(this, "DLFAILPROBE", probe);
  // Resume must succeed as well; a thread that exists but does not run falls back to running the
  // probes here.
  if (failureProbe_->HasHandle() && failureProbe_->Resume()) return;
  // Without a worker the probes run here: slower to answer, but the user still gets the reason.
  failureProbe_.reset();
  probe(this);
}

void CInstallFlow::OnFailureProbed() {
  // The worker has posted by now but may not have returned yet; the join makes sure it has
  // finished.
  if (failureProbe_) failureProbe_->Join();
  const InstallStatus& status = failedDownload_;
  const std::string reason =
      FormatLongDownloadReason(status.value, status.text, findings_.freeGiB, findings_.writable, findings_.network);
  ReportTask("下载失败原因", 0, reason, DownloadExtras());
  // The outcome is recorded even after a cancel; only the dialog is skipped.
  Conclude(InstallOutcome::kDownloadFailed, reason);
  if (cancelled_) return;
  switch (window_.Ask(FlowQuestion::kDownloadFailed)) {
    case 0:  // "重新安装"
      // A retry starts only from the quick or custom page; from any other saved page RetryFrom
      // does nothing.
      RetryFrom(state_.PrevPage);
      break;
    case 1:  // "稍后再试"
      if (state_.Installed) window_.RequestClose(1);
      break;
    default:
      break;
  }
  // The saved page is shown again after every answer.
  window_.SelectPage(state_.PrevPage);
}

void CInstallFlow::RetryFrom(int page) {
  if (page == kQuickPage) {
    StartInstall(DefaultInstallFolder(), true, true);
  } else if (page == kCustomPage) {
    // A custom retry reads the folder field and both check boxes again, so edits made since then
    // take effect.
    StartInstall(CustomInstallFolder(), window_.IsControlSelected(kDesktopShortcutBox),
                 window_.IsControlSelected(kQuickLaunchBox));
  }
}

void CInstallFlow::OnSetupSucceeded() {
  ReportTask("安装成功", 0, "", Extras());
  window_.SetProgressValue(100);
  window_.ShowCompletedBar();
  window_.StopCarouselTimers();
  // The product name is shown only when its text could be set.
  if (window_.SetControlText(kProductNameLabel, kProductName)) window_.ShowControl(kProductNameLabel, true);
  window_.SelectPage(kFinishedPage);

  // The recording's result alone decides between the two success outcomes; the info file is
  // written in both cases.
  const bool recorded = RecordInstallation(state_.InstallDir, state_.UninstEp);
  WriteInstallInfo(state_.InstallDir, InstallerFileName());
  if (recorded) {
    Conclude(InstallOutcome::kInstalled, "");
  } else {
    // The product is there, but a later installer won't find it to update or remove it first.
    const std::string text = std::string(kNotRecordedText) + ": " + state_.InstallDir;
    Utils::LogText(text);
    std::fprintf(stderr, "lumetravox-installer: %s\n", text.c_str());
    Conclude(InstallOutcome::kInstalledNotRecorded, text);
  }
  // Only style 1 starts the product here, and not when SetStartsProduct(false) was called; style 2
  // waits for the button.
  if (state_.StartupStyle == 1 && startsProduct_) OpenProduct();
  // Periods are capped at the timer maximum, and the default of 3000 applies unless the package
  // reports another.
  if (state_.TopShowDetention != 0)
    window_.StartTimer(kTopShowTimer, std::min(state_.TopShowDetention, kLongestTimerPeriod));
  // The initial "never" is longer than any timer runs, so without a report the window stays open.
  if (state_.FinsihCloseDetention != 0)
    window_.StartTimer(kFinishCloseTimer, std::min(state_.FinsihCloseDetention, kLongestTimerPeriod));
}

void CInstallFlow::OnSetupFailed(const InstallStatus& status) {
  ReportTask("安装失败原因", 0, FormatShortReason(status.value, status.text), Extras());
  // A package that gives no text gets the generic failure text.
  const std::string text = status.text.empty() ? kSetupFailedText : status.text;
  Conclude(InstallOutcome::kSetupFailed, text);
  ShowMessage(kMessageBox2, text, kTipCaption);
  // A failure during the download phase leaves the bar where the download got to.
  if (window_.ProgressValue() >= 70) {
    // At 70 or more, the bar and label are reset; at 65, say, they stay as they are.
    window_.SetControlText(kProgressLabel, kProgressTextReset);
    window_.SetProgressValue(0);
  }
  window_.SelectPage(kQuickPage);
}

void CInstallFlow::OnUninstallFailed() {
  Conclude(InstallOutcome::kUninstallFailed, kProductRunningText);
  ShowMessage(kMessageBox1, kProductRunningText, kTipCaption);
  window_.SelectPage(state_.PrevPage);
  // The window closes only over an installed product; otherwise the user stays on the saved page.
  if (state_.Installed) window_.RequestClose(1);
}

void CInstallFlow::OnTimer(int id) {
  if (id == kTopShowTimer) {
    window_.BringToFront();
    // Both timers act once and are stopped at their first firing.
    window_.StopTimer(kTopShowTimer);
  } else if (id == kFinishCloseTimer) {
    window_.RequestClose(1);
    window_.StopTimer(kFinishCloseTimer);
  }
}

CDownloadInstaller::CancelResult CInstallFlow::Cancel() {
  // The flag is set even without an orchestrator, so the later handlers still see the cancel.
  cancelled_ = true;
  return orchestrator_ ? orchestrator_->Cancel() : CDownloadInstaller::CancelResult::kNothingRunning;
}

void CInstallFlow::Abort() {
  cancelled_ = true;
  if (orchestrator_) orchestrator_->Abort();
}

bool CInstallFlow::SwallowsClose() const { return window_.CurrentPage() == kProgressPage; }

void CInstallFlow::OnOpenProductClicked() {
  // Any other style only closes the window.
  if (state_.StartupStyle == 2) OpenProduct();
  window_.RequestClose(1);
}

void CInstallFlow::OpenProduct() {
  // Only a web address goes to the desktop's opener: a path or another scheme there would open
  // whatever the package named with whatever the desktop associates with it.
  if (Utils::CodePointCount(state_.StartUrl) > 5 && Utils::IsWebAddress(state_.StartUrl))
    window_.OpenAddress(state_.StartUrl);
  if (Utils::PathExists(state_.ProductExePath) && !Utils::IsDirectory(state_.ProductExePath)) {
    // The pause keeps the window answering before the program is launched.
    window_.WaitWithMessages(100);
    // Unlike the launch from the installed-product dialog, no working folder is given.
    launcher_.Start(state_.ProductExePath, "");
  }
}
