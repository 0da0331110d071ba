#pragma once
// What the install flow asks of the main window. The flow decides; the window draws: it maps these
// operations onto its named controls, its dialogs, its timers and its message queue. Everything here
// is called on the window thread, except PostStatus and PostNotice, which workers call.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// One status of the orchestrator, copied on the worker that reported it. It travels to the window
// thread owned by the posted message (0x7E8) and is deleted once handled, whatever its code.
struct InstallStatus {
  int32_t code = 0;
  double value = 0.0;
  std::string text;
};

// The window message that carries an InstallStatus.
constexpr uint32_t kInstallStatusMessage = 0x7E8;  // WM_USER + 1000
// The message that reports the downloader's start on its own; nothing in the installer sends it.
constexpr uint32_t kDownloaderStartMessage = 0x4C8;  // WM_USER + 200

// The notifications the flow sends itself through the window's queue: "checknet" carries the
// network probe's result, "install" 1 (go) or 0 (stop), "failureprobed" says that the probes after
// a failed download have finished on their worker.
enum class FlowNotice { kCheckNet, kInstall, kFailureProbed };

// Pages of the main tab layout.
enum InstallPage : int { kQuickPage = 0, kCustomPage = 1, kProgressPage = 2, kFinishedPage = 3 };

// The window's timers that the flow starts on the root control after success.
constexpr int kTopShowTimer = 10;
constexpr int kFinishCloseTimer = 11;

// Named controls the flow drives.
inline constexpr char kProgressLabel[] = "progressLb";
inline constexpr char kCustomInstallButton[] = "customeInstallBtn";
inline constexpr char kInstallDirEdit[] = "installDirEdit";
inline constexpr char kDesktopShortcutBox[] = "createDSCb";
inline constexpr char kQuickLaunchBox[] = "createQSCb";
inline constexpr char kProductNameLabel[] = "softNameLbl";

// The dialogs' markup files.
inline constexpr char kMessageBox1[] = "MessageBox1Wnd.xml";
inline constexpr char kMessageBox2[] = "MessageBox2Wnd.xml";
inline constexpr char kInstalledPathTip[] = "InstalledPathTipWnd.xml";
inline constexpr char kNetworkTip[] = "NetworkTipWnd.xml";

// The questions the flow asks the user, each in a dialog of its own. The answers follow the dialog's
// buttons: 0 "okBtn", 1 "cancelBtn" or the dialog closed otherwise, 2 another control. A caller
// without a window answers every question from a policy of its own.
enum class FlowQuestion {
  kInstalledProduct,  // the window opens over an installed product: 0 "安装最新版本", 1 "打开软件"
  kDownloadFailed,    // the download failed: 0 "重新安装", 1 "稍后再试"
};

// The dialog that asks a question.
constexpr const char* QuestionMarkup(FlowQuestion question) {
  switch (question) {
    case FlowQuestion::kInstalledProduct:
      return kInstalledPathTip;
    case FlowQuestion::kDownloadFailed:
      return kNetworkTip;
  }
  return kNetworkTip;
}

class IInstallWindow {
 public:
  virtual ~IInstallWindow() = default;

  // The page of "mainTabLt" shown now (-1: none), and a page change with its notification.
  virtual int CurrentPage() const = 0;
  virtual void SelectPage(int page) = 0;

  // The progress bar "installPrg", 0 to 100.
  virtual int ProgressValue() const = 0;
  virtual void SetProgressValue(int percent) = 0;
  // Gives the bar its finished look (the skin's "installPrg3.png" when it has one) and redraws it.
  virtual void ShowCompletedBar() = 0;

  // Named controls; a control the skin lacks is left alone (false, empty).
  virtual bool SetControlText(const std::string& name, const std::string& text) = 0;
  virtual std::string ControlText(const std::string& name) const = 0;
  virtual std::string ControlUserData(const std::string& name) const = 0;
  virtual bool IsControlSelected(const std::string& name) const = 0;
  virtual void EnableControl(const std::string& name, bool enabled) = 0;
  virtual bool ShowControl(const std::string& name, bool visible) = 0;

  // Asks the user a question in its modal dialog and returns the answer (see FlowQuestion).
  virtual int Ask(FlowQuestion question) = 0;
  // A modal message box (kMessageBox1 or kMessageBox2) with the flow's text and caption; its only
  // answer is to close it.
  virtual void ShowMessage(const std::string& markup, const std::string& text, const std::string& caption) = 0;

  // The background carousel timers, started with an installation and stopped after success.
  virtual void StartCarouselTimers() = 0;
  virtual void StopCarouselTimers() = 0;
  // Timers on the root control; their "timer" notifications come back to CInstallFlow::OnTimer.
  virtual void StartTimer(int id, uint32_t periodMs) = 0;
  virtual void StopTimer(int id) = 0;

  virtual void BringToFront() = 0;
  // Posts a close request with the code (1 for the flow's requests); handled later by the window.
  virtual void RequestClose(int code) = 0;
  // Handles the window's messages for about `ms` milliseconds before returning.
  virtual void WaitWithMessages(uint32_t ms) = 0;
  // Opens a web address (http or https, checked by the caller) in the desktop's browser.
  virtual void OpenAddress(const std::string& address) = 0;

  // From any thread: queue a status record (the window hands it to CInstallFlow::OnInstallStatus
  // and deletes it afterwards) or a notification (to OnCheckNet / OnInstall).
  virtual void PostStatus(std::unique_ptr<InstallStatus> status) = 0;
  virtual void PostNotice(FlowNotice notice, uint32_t value) = 0;
};
