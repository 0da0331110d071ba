#include "flow/unattended_install.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include "setup/setup_status.h"
#include "utils/log.h"
#include "utils/text.h"
#include "utils/wall_clock.h"

namespace {

constexpr char kInstalledText[] = "安装成功";
constexpr char kCancelledText[] = "已取消";

// One line for a script: line breaks inside a message become blanks.
std::string OneLine(const std::string& text) {
  std::string line;
  for (const char c : text) {
    if (c == '\r') continue;
    line += c == '\n' ? ' ' : c;
  }
  return line;
}

// A message as a dialog shows it, with the package's or the flow's CRLF as plain line ends.
std::string AsLines(const std::string& text) { return Utils::ReplaceAll(text, "\r\n", "\n"); }

int ExitCodeOf(InstallOutcome outcome) {
  switch (outcome) {
    case InstallOutcome::kInstalled:
      return kExitInstalled;
    case InstallOutcome::kInstalledNotRecorded:
      return kExitNotRecorded;
    case InstallOutcome::kRefused:
      return kExitRefused;
    case InstallOutcome::kDownloadFailed:
      return kExitDownloadFailed;
    case InstallOutcome::kSetupFailed:
      return kExitSetupFailed;
    case InstallOutcome::kUninstallFailed:
      return kExitUninstallFailed;
    case InstallOutcome::kPending:
      break;
  }
  return kExitSetupFailed;
}

// The unattended policy: one fixed answer to each question the flow asks. The switch has no default,
// so a new question can't go unanswered without the compiler saying so.
int UnattendedAnswer(FlowQuestion question) {
  switch (question) {
    case FlowQuestion::kInstalledProduct:
      return 0;  // "安装最新版本": an installed product is updated in its folder
    case FlowQuestion::kDownloadFailed:
      return 1;  // "稍后再试": the reason follows with the result
  }
  return 1;
}

// The flow's window when there is none: questions get the policy's answers, messages are printed,
// the progress bar prints lines, and the posted records wait in a queue that the calling thread
// delivers between polls of an eventfd (the workers' wake-up) and the cancel descriptor.
class UnattendedWindow : public IInstallWindow {
 public:
  explicit UnattendedWindow(const UnattendedRequest& request)
      : request_(request), wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~UnattendedWindow() override {
    if (wake_ >= 0) close(wake_);
  }
  UnattendedWindow(const UnattendedWindow&) = delete;
  UnattendedWindow& operator=(const UnattendedWindow&) = delete;

  void SetFlow(CInstallFlow* flow) { flow_ = flow; }
  bool CloseRequested() const { return closeRequested_; }
  // How many cancel requests have arrived.
  int Cancels() const { return cancels_; }
  // The old version's uninstaller ended successfully: after a cancel, nothing follows it.
  bool UninstallSucceeded() const { return uninstallSucceeded_; }

  // Delivers posted records until `done` holds or a cancel request arrives (false then); `limitMs`
  // bounds the wait (WaitWithMessages), 0 for none.
  template <typename Done>
  bool RunUntil(Done done, uint32_t limitMs = 0) {
    const uint32_t start = Utils::TickCount();
    // A request that a nested wait took counts here too.
    const int cancelsBefore = cancels_;
    while (!done()) {
      if (cancels_ != cancelsBefore) return false;
      if (DeliverOne()) continue;
      int timeout = -1;
      if (limitMs) {
        const uint32_t elapsed = Utils::TickCount() - start;
        if (elapsed >= limitMs) return true;
        timeout = static_cast<int>(limitMs - elapsed);
      }
      if (!Wait(timeout)) return false;
    }
    return true;
  }

  int CurrentPage() const override { return page_; }
  void SelectPage(int page) override { page_ = page; }
  int ProgressValue() const override { return progress_; }
  void SetProgressValue(int percent) override {
    progress_ = percent;
    // Each whole percent once, never going back: a download attempt that starts over doesn't
    // make a script's progress run backwards.
    if (percent <= printedPercent_) return;
    printedPercent_ = percent;
    std::fprintf(request_.out, "progress %d %s\n", percent, setupPhase_ ? "setup" : "download");
    std::fflush(request_.out);
  }
  void ShowCompletedBar() override {}
  bool SetControlText(const std::string& name, const std::string& text) override {
    texts_[name] = text;
    return true;
  }
  std::string ControlText(const std::string& name) const override {
    const auto found = texts_.find(name);
    return found == texts_.end() ? std::string() : found->second;
  }
  std::string ControlUserData(const std::string&) const override { return {}; }
  bool IsControlSelected(const std::string& name) const override {
    if (name == kDesktopShortcutBox) return request_.desktopShortcut;
    if (name == kQuickLaunchBox) return request_.quickLaunch;
    return false;
  }
  void EnableControl(const std::string&, bool) override {}
  bool ShowControl(const std::string&, bool) override { return true; }

  int Ask(FlowQuestion question) override { return UnattendedAnswer(question); }
  void ShowMessage(const std::string&, const std::string& text, const std::string&) override {
    std::fprintf(request_.err, "%s\n", AsLines(text).c_str());
    std::fflush(request_.err);
  }

  void StartCarouselTimers() override {}
  void StopCarouselTimers() override {}
  void StartTimer(int, uint32_t) override {}
  void StopTimer(int) override {}
  void BringToFront() override {}
  void RequestClose(int) override { closeRequested_ = true; }
  void WaitWithMessages(uint32_t ms) override {
    RunUntil([] { return false; }, ms == 0 ? 1 : ms);
  }
  void OpenAddress(const std::string&) override {}

  void PostStatus(std::unique_ptr<InstallStatus> status) override { Post(Item(std::move(status))); }
  void PostNotice(FlowNotice notice, uint32_t value) override { Post(Item(std::make_pair(notice, value))); }

  // Everything posted so far, delivered.
  void DeliverQueued() {
    while (DeliverOne()) {
    }
  }

 private:
  using Item = std::variant<std::unique_ptr<InstallStatus>, std::pair<FlowNotice, uint32_t>>;

  void Post(Item item) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(item));
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
  }

  bool DeliverOne() {
    std::optional<Item> item;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (queue_.empty()) return false;
      item.emplace(std::move(queue_.front()));
      queue_.pop_front();
    }
    if (auto* status = std::get_if<std::unique_ptr<InstallStatus>>(&*item)) {
      if (*status && (*status)->code == IST_CODE_START) setupPhase_ = true;
      if (*status && (*status)->code == UNIST_CODE_SUCCESS) uninstallSucceeded_ = true;
      flow_->OnInstallStatus(std::move(*status));
    } else {
      const auto [notice, value] = std::get<std::pair<FlowNotice, uint32_t>>(*item);
      switch (notice) {
        case FlowNotice::kCheckNet:
          flow_->OnCheckNet(value);
          break;
        case FlowNotice::kInstall:
          flow_->OnInstall(value != 0);
          break;
        case FlowNotice::kFailureProbed:
          flow_->OnFailureProbed();
          break;
      }
    }
    return true;
  }

  // Waits for a posted record (true) or a cancel request (false); a time-out counts as a wake-up.
  // Each request is one byte, taken when it is seen, so a second request is told from the first.
  bool Wait(int timeoutMs) {
    const bool watchCancel = request_.cancelFd >= 0;
    pollfd fds[2] = {{wake_, POLLIN, 0}, {request_.cancelFd, POLLIN, 0}};
    const int ready = poll(fds, watchCancel ? 2 : 1, timeoutMs);
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      uint64_t count;
      [[maybe_unused]] const ssize_t got = read(wake_, &count, sizeof count);
    }
    if (watchCancel && fds[1].revents != 0) {
      char byte;
      // A descriptor that reports an error or its end (no writer) can't be read empty: it counts as
      // one request for good, not as one per wake-up.
      if (read(request_.cancelFd, &byte, 1) != 1) request_.cancelFd = -1;
      ++cancels_;
      return false;
    }
    return true;
  }

  UnattendedRequest request_;
  const int wake_;
  CInstallFlow* flow_ = nullptr;
  std::mutex mutex_;
  std::deque<Item> queue_;
  std::map<std::string, std::string> texts_;
  int page_ = kQuickPage;
  int progress_ = 0;
  int printedPercent_ = -1;
  bool setupPhase_ = false;
  bool closeRequested_ = false;
  bool uninstallSucceeded_ = false;
  int cancels_ = 0;
};

std::string ResultText(const InstallResult& result) {
  if (result.outcome == InstallOutcome::kInstalled) return kInstalledText;
  return result.text;
}

// The folder of the run: the switch's with the custom-folder rule, else the installed product's
// (an update), else the default one. Empty when the switch names no usable folder (the flow then
// refuses it as invalid).
std::string FolderFor(const UnattendedRequest& request, CInstallFlow& flow) {
  const std::string defaultFolder = flow.DefaultInstallFolder();
  if (!request.installDir.empty()) {
    // A relative folder means one under the current folder; the package and the records get it
    // whole. The current folder may be gone (deleted under a running shell).
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(request.installDir, error);
    if (error) {
      std::fprintf(request.err, "lumetravox-installer: -installdir=%s can't be resolved (%s); give a full path\n",
                   OneLine(request.installDir).c_str(), error.message().c_str());
      return {};
    }
    return CustomInstallDir(absolute.lexically_normal().string(), defaultFolder);
  }
  if (flow.State().Installed) return flow.State().InstalledDir;
  return defaultFolder;
}

}  // namespace

int RunUnattendedInstall(const UnattendedRequest& request, FlowProbes probes) {
  UnattendedWindow window(request);
  int code = kExitCancelled;
  std::string text = kCancelledText;
  {
    CInstallFlow flow(window, std::move(probes));
    window.SetFlow(&flow);
    flow.SetStartsProduct(false);
    flow.Initialise();
    const auto ended = [&] { return flow.Result().outcome != InstallOutcome::kPending || window.CloseRequested(); };
    bool aborted = false;
    if (flow.StartInstall(FolderFor(request, flow), request.desktopShortcut, request.quickLaunch) &&
        !window.RunUntil(ended)) {
      // The orchestrator knows its phase: a package or uninstaller that has started is waited for,
      // so that what it did to the machine is recorded; nothing starts after it. A second request
      // ends it instead.
      if (flow.Cancel() == CDownloadInstaller::CancelResult::kProgramRunning) {
        if (!window.RunUntil([&] { return ended() || window.UninstallSucceeded(); })) {
          flow.Abort();
          aborted = true;
        }
      }
      // What was passed on before the cancel (the package's end, a recorded installation) counts.
      if (!aborted) window.DeliverQueued();
    }
    const InstallOutcome outcome = flow.Result().outcome;
    const bool installed = outcome == InstallOutcome::kInstalled || outcome == InstallOutcome::kInstalledNotRecorded;
    if (window.Cancels() == 0 || (installed && !aborted)) {
      code = ExitCodeOf(outcome);
      text = ResultText(flow.Result());
    }
    if (window.Cancels() > 0 && installed && !aborted) {
      std::fprintf(request.err,
                   "lumetravox-installer: the cancel came after setup had started; the product was installed\n");
      std::fflush(request.err);
    }
    if (flow.Result().outcome == InstallOutcome::kDownloadFailed) {
      std::fprintf(request.err, "%s\n", AsLines(flow.Result().text).c_str());
      std::fflush(request.err);
    }
    // Leaving the scope stops a transfer at once and waits for a running package or uninstaller.
  }
  // The log's last line says how the run ended, for whoever reads it later.
  Utils::LogText("unattended install ended: " + std::to_string(code) + " " + OneLine(text));
  std::fprintf(request.out, "result %d %s\n", code, OneLine(text).c_str());
  std::fflush(request.out);
  return code;
}
