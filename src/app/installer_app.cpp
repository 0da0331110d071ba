#include "app/installer_app.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <optional>

#include "analytics/qz_tracker_wrapper.h"
#include "app/crash_report.h"
#include "flow/installer_reports.h"
#include "settings/installer_settings.h"
#include "ui/event_loop.h"
#include "ui/host/sdl_host.h"
#include "utils/single_instance.h"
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

}  // namespace

int RunInstaller(const std::vector<std::string>& arguments) {
  InstallCrashHandlers();
  InitialiseCurl();

  Utils::SingleInstanceMutex instance(kInstanceName);
  instance.Acquire();
  if (!instance.IsHeld()) return kAlreadyRunningExitCode;

  // The file first, then the switches, which win over it.
  LoadSettingsFile(Settings());
  ApplyCommandLine(Settings(), arguments);
  StartTracker();

  std::unique_ptr<SkinUI::SdlBackend> backend = SkinUI::SdlBackend::Create();
  if (!backend) {
    std::fprintf(stderr, "lumetravox-installer: no display to show the installer on\n");
    ReleaseReportTracker();
    curl_global_cleanup();
    return kNoDisplayExitCode;
  }
  SkinUI::SdlBackend& sdl = *backend;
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
