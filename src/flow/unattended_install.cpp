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

// The flow's window when there is none: dialogs answer themselves and print their text, the
// progress bar prints lines, and the posted records wait in a queue that the calling thread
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
  bool Cancelled() const { return cancelled_; }
  // The setup package runs: a cancel lets it finish and handles its result first.
  bool SetupRunning() const { return setupRunning_; }

  // Delivers posted records until `done` holds or a cancel arrives (false then); `limitMs` bounds
  // the wait (WaitWithMessages), 0 for none.
  template <typename Done>
  bool RunUntil(Done done, uint32_t limitMs = 0) {
    const uint32_t start = Utils::TickCount();
    while (!done()) {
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

  int ShowDialog(const std::string& markup, const std::optional<std::string>& text,
                 const std::optional<std::string>&) override {
    if (markup == kInstalledPathTip) return 0;  // "安装最新版本"
    if (markup == kNetworkTip) return 1;        // "稍后再试": the reason follows with the result
    if (text) {
      std::fprintf(request_.err, "%s\n", AsLines(*text).c_str());
      std::fflush(request_.err);
    }
    return 0;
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
      if (*status) NotePhase((*status)->code);
      flow_->OnInstallStatus(std::move(*status));
    } else {
      const auto [notice, value] = std::get<std::pair<FlowNotice, uint32_t>>(*item);
      if (notice == FlowNotice::kCheckNet)
        flow_->OnCheckNet(value);
      else
        flow_->OnInstall(value != 0);
    }
    return true;
  }

  void NotePhase(int32_t code) {
    if (code == IST_CODE_START) setupPhase_ = setupRunning_ = true;
    if (code == IST_CODE_SUCCESS || code == IST_CODE_FAIL) setupRunning_ = false;
  }

  // Waits for a posted record (true) or a cancel (false); a time-out counts as a wake-up.
  bool Wait(int timeoutMs) {
    // Once cancelled, the descriptor stays readable; the remaining waits are for the package alone.
    const bool watchCancel = request_.cancelFd >= 0 && !cancelled_;
    pollfd fds[2] = {{wake_, POLLIN, 0}, {request_.cancelFd, POLLIN, 0}};
    const int ready = poll(fds, watchCancel ? 2 : 1, timeoutMs);
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      uint64_t count;
      [[maybe_unused]] const ssize_t got = read(wake_, &count, sizeof count);
    }
    if (watchCancel && fds[1].revents != 0) {
      cancelled_ = true;
      return false;
    }
    return true;
  }

  const UnattendedRequest& request_;
  const int wake_;
  CInstallFlow* flow_ = nullptr;
  std::mutex mutex_;
  std::deque<Item> queue_;
  std::map<std::string, std::string> texts_;
  int page_ = kQuickPage;
  int progress_ = 0;
  int printedPercent_ = -1;
  bool setupPhase_ = false;
  bool setupRunning_ = false;
  bool closeRequested_ = false;
  bool cancelled_ = false;
};

std::string ResultText(const InstallResult& result) {
  if (result.outcome == InstallOutcome::kInstalled) return kInstalledText;
  return result.text;
}

// The folder of the run: the switch's with the custom-folder rule, else the installed product's
// (an update), else the default one.
std::string FolderFor(const UnattendedRequest& request, CInstallFlow& flow) {
  const std::string defaultFolder = flow.DefaultInstallFolder();
  // A relative folder means one under the current folder; the package and the records get it whole.
  if (!request.installDir.empty())
    return CustomInstallDir(std::filesystem::absolute(request.installDir).lexically_normal().string(), defaultFolder);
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
    if (flow.StartInstall(FolderFor(request, flow), request.desktopShortcut, request.quickLaunch)) {
      // A cancel while the package runs waits for the package's own end, so that what it
      // installed is recorded; nothing starts after it.
      if (!window.RunUntil(ended) && window.SetupRunning()) window.RunUntil(ended);
    }
    if (!window.Cancelled()) {
      code = ExitCodeOf(flow.Result().outcome);
      text = ResultText(flow.Result());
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
