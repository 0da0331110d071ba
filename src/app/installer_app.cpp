#include "app/installer_app.h"

#include <curl/curl.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

#include "analytics/qz_tracker_wrapper.h"
#include "app/cancel_signals.h"
#include "app/crash_report.h"
#include "app/previous_crash.h"
#include "app/usage.h"
#include "flow/installer_reports.h"
#include "flow/unattended_install.h"
#include "settings/installer_settings.h"
#include "settings/switch_table.h"
#include "ui/event_loop.h"
#include "ui/host/sdl_host.h"
#include "utils/log.h"
#include "utils/single_instance.h"
#include "utils/special_folders.h"
#include "utils/transfer_settings.h"
#include "windows/fatal_message.h"
#include "windows/frame_hosts.h"
#include "windows/main_wnd.h"
#include "windows/sdl_frame_hosts.h"

namespace App {
namespace {

constexpr int kNoDisplayExitCode = 1;

void InitialiseCurl() {
  if (curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK) return;
  Settings().CurlReady = false;
  // No tracker exists yet, so this report goes nowhere; it stays for the day one does.
  ReportTask("libcurl初始化失败", 0, "", {{"AB", "IN"}});
}

void StartTracker() {
  if (!Settings().IsEnableAppSensors) return;
  SetReportTracker(vemra::tracking::CreateTracker(InstallerTrackerConfig()));
  ConnectEngineReports();
}

// Creates, shows and runs the main window until it closes. The window lives in `window` so the
// caller decides when it goes (after the tracker is released).
int RunMainWindow(std::optional<CMainWnd>& window) {
  window.emplace();
  switch (window->Create()) {
    case SkinUI::CSkinFrame::CreateResult::Created:
      break;
    case SkinUI::CSkinFrame::CreateResult::SkinFailed:
      return SkinUI::ReportSkinFailure();
    case SkinUI::CSkinFrame::CreateResult::NoWindow:
      std::fprintf(stderr, "lumetravox-installer: the main window could not be created\n");
      return kNoDisplayExitCode;
  }
  // Created centred on its screen; only now may the installed product's dialogs open over it.
  window->ShowWindow();
  window->Flow().OfferInstalledProduct();
  window->Loop()->RunModal(*window);
  return 0;
}

// -logfile=: the lines go there too. A file that can't be opened, or is refused, doesn't stop the
// installation; standard error still has every line, and says why the file has none.
void OpenRequestedLogFile() {
  std::string problem;
  if (Settings().LogFile.empty() || Utils::OpenLogFile(Settings().LogFile, &problem)) return;
  std::fprintf(stderr, "lumetravox-installer: the log file %s is not used (%s); the log goes to standard error only\n",
               Settings().LogFile.c_str(), problem.c_str());
}

// Without a window: the install flow with fixed answers, cancelled by SIGINT or SIGTERM.
int RunUnattended() {
  CancelSignals cancel;
  UnattendedRequest request;
  request.installDir = Settings().InstallDirSwitch;
  request.desktopShortcut = Settings().DesktopShortcut;
  request.quickLaunch = Settings().QuickLaunch;
  request.cancelFd = cancel.Fd();
  const int code = RunUnattendedInstall(request);
  ReleaseReportTracker();
  curl_global_cleanup();
  return code;
}

// Help, or a command line that can't be run: the exit code, or nothing when the run goes ahead.
// In window mode an unknown switch or value is only logged, as it always was; "-silent" with a
// value other than true or false leaves no way to know which mode was meant.
std::optional<int> CheckCommandLine(const std::vector<std::string>& arguments) {
  const CommandLineArgs args = ParseCommandLine(arguments);
  const std::string program = arguments.empty() ? std::string() : arguments.front();
  if (args.count("-help") || args.count("--help") || args.count("-h")) {
    std::fputs(UsageText(Utils::FileNameOf(program.empty() ? "lumetravox-installer" : program)).c_str(), stdout);
    return 0;
  }
  const std::vector<std::string> problems = CommandLineProblems(args, program);
  const auto silent = args.find("-silent");
  const bool strict = silent != args.end() && silent->second != "false";
  for (const std::string& problem : problems) {
    if (strict)
      std::fprintf(stderr, "lumetravox-installer: %s\n", problem.c_str());
    else
      Utils::LogText("ignored: " + problem);
  }
  if (strict && !problems.empty()) {
    std::fprintf(stderr, "lumetravox-installer: nothing was started; -help lists the switches\n");
    return kExitBadSwitch;
  }
  return std::nullopt;
}

// Values of the settings file that can't be used: unattended, nothing starts, as for a bad switch
// (an administrator's rollout must not run with a limit or a key other than the one written). The
// window logs them and goes on: without a limit for a bad MaxSpeed, and with a bad SignatureKey as
// written, so that no package passes a check its maker asked for.
std::optional<int> CheckSettingsFile() {
  // What the file asked for and did not get (a file not read, a key it may not replace) is said
  // in either mode, as whoever put the file there would look for it; the run goes on without it.
  for (const std::string& notice : Settings().FileNotices) {
    Utils::LogText(notice);
    std::fprintf(stderr, "lumetravox-installer: %s\n", notice.c_str());
  }
  const std::vector<std::string>& problems = Settings().FileProblems;
  for (const std::string& problem : problems) {
    Utils::LogText(problem);
    if (Settings().Silent) std::fprintf(stderr, "lumetravox-installer: %s\n", problem.c_str());
  }
  if (!Settings().Silent || problems.empty()) return std::nullopt;
  std::fprintf(stderr, "lumetravox-installer: nothing was started; -help lists the settings\n");
  return kExitBadSwitch;
}

}  // namespace

int RunInstaller(const std::vector<std::string>& arguments) {
  // A parent that ignores SIGCHLD (some service managers and scripts do) passes that on through
  // exec, and then the kernel reaps our children itself: a package killed by a signal would leave
  // no status to read and pass for one that finished.
  signal(SIGCHLD, SIG_DFL);
  if (const std::optional<int> code = CheckCommandLine(arguments)) return *code;
  // A reader that goes away (a script's "| head", a collector that closes mid-post) must cost a
  // failed write, not the process in the middle of an installation. Children start with the default.
  signal(SIGPIPE, SIG_IGN);
  InstallCrashHandlers();
  InitialiseCurl();

  Utils::SingleInstanceMutex instance(kInstanceName);
  instance.Acquire();
  if (instance.HeldElsewhere()) return kAlreadyRunningExitCode;
  if (!instance.IsHeld()) {
    // Not another installer: a lock file that can't be made or isn't fit to lock (another user's
    // file in a shared folder, a link). Said as what it is, or the user would be left looking for
    // an installer that doesn't run.
    Utils::LogText(instance.Problem());
    std::fprintf(stderr, "lumetravox-installer: %s\n", instance.Problem().c_str());
    return kLockUnavailableExitCode;
  }

  // The file first, then the switches, which win over it.
  LoadSettingsFile(Settings());
  ApplyCommandLine(Settings(), arguments);
  OpenRequestedLogFile();
  if (const std::optional<int> code = CheckSettingsFile()) {
    curl_global_cleanup();
    return *code;
  }
  // Before any worker exists: the choice is read by every transfer from now on.
  Utils::ConfigureTransfers(Settings().Proxy);
  StartTracker();
  // A crash of the previous run is reported now, from the record it left.
  StartCrashRecord();
  if (Settings().Silent) {
    const int code = RunUnattended();
    instance.Release();
    return code;
  }

  std::unique_ptr<SkinUI::SdlBackend> backend = SkinUI::SdlBackend::Create();
  if (!backend) {
    std::fprintf(stderr, "lumetravox-installer: no display to show the installer on\n");
    ReleaseReportTracker();
    curl_global_cleanup();
    return kNoDisplayExitCode;
  }
  SkinUI::SdlBackend& sdl = *backend;
  sdl.SetScaleSwitch(Settings().WindowScale);
  SkinUI::EventLoop loop(std::move(backend));
  SkinUI::SdlFrameHostFactory hosts(sdl);
  SkinUI::ScopedFrameHostFactory hostScope(hosts);

  std::optional<CMainWnd> window;
  const int code = RunMainWindow(window);

  ReleaseReportTracker();
  // The window goes before libcurl is cleaned up: it owns the orchestrator, whose destruction stops
  // a transfer that may still use libcurl on a worker.
  window.reset();
  curl_global_cleanup();
  instance.Release();
  return code;
}

}  // namespace App
