#include "flow/installer_reports.h"

#include <cstdint>

#include "analytics/qz_exception.h"
#include "download/curl_client.h"
#include "settings/installer_settings.h"
#include "utils/number_parsing.h"
#include "utils/shared_slot.h"
#include "utils/text.h"

namespace {

using vemra::tracking::QzContextProperties;
using vemra::tracking::QzEvent;
using vemra::tracking::QzTracker;

constexpr char kAbKey[] = "AB";
constexpr size_t kShortReasonCharacters = 199;

// The process-wide handle. It is never destroyed: a tracker still held at exit would otherwise
// flush from a static destructor, after libcurl and other statics may be gone. The run releases
// it explicitly at its end (ReleaseReportTracker), which is where the last flush belongs.
Utils::SharedSlot<QzTracker>& Handle() {
  static auto* const handle = new Utils::SharedSlot<QzTracker>;
  return *handle;
}

std::shared_ptr<QzTracker> ActiveTracker() {
  if (!Settings().IsEnableAppSensors) return nullptr;
  return ReportTracker();
}

// The AB group goes with the event when it is a valid AB value; otherwise the event goes without.
// Every other extra goes with it as a text property of its own name.
QzContextProperties ContextFor(QzEvent event, const ReportExtras& extras) {
  QzContextProperties props;
  for (const auto& [name, value] : extras) {
    try {
      if (name != kAbKey) {
        props.addProperty(name, value, vemra::tracking::ContextKind::kText, {static_cast<int>(event)});
      } else if (QzContextProperties::isValidABValue(value)) {
        props.setProperty(value, {static_cast<int>(event)});
      }
    } catch (const vemra::tracking::QzException&) {
    }
  }
  return props;
}

}  // namespace

void SetReportTracker(std::shared_ptr<QzTracker> tracker) { Handle().Exchange(std::move(tracker)); }

std::shared_ptr<QzTracker> ReportTracker() { return Handle().Get(); }

void ReleaseReportTracker() {
  const std::shared_ptr<QzTracker> last = Handle().Exchange(nullptr);
  // Destroyed here, outside the lock: the shutdown flush may post for a few seconds, and reports
  // of other threads meanwhile find the handle empty and are dropped.
}

void ReportTask(const std::string& name, float elapsed, const std::string& reason, const ReportExtras& extras) {
  const auto tracker = ActiveTracker();
  if (!tracker) return;
  vemra::tracking::QzEventTask task;
  task.name = name;
  task.reason = reason;
  task.elapsed = vemra::tracking::Some(elapsed);
  task.result = vemra::tracking::Some(vemra::tracking::QzResult::Success);
  tracker->trackTask(task, ContextFor(QzEvent::Task, extras));
}

void ReportClick(const std::string& name, const ReportExtras& extras) {
  const auto tracker = ActiveTracker();
  if (!tracker) return;
  vemra::tracking::QzEventClick click;
  click.name = name;
  click.clickType = vemra::tracking::ClickType::Button;
  tracker->trackClick(click, ContextFor(QzEvent::Click, extras));
}

void ReportView(const std::string& name, const ReportExtras& extras) {
  const auto tracker = ActiveTracker();
  if (!tracker) return;
  vemra::tracking::QzEventView view;
  view.name = name;
  tracker->trackView(view, ContextFor(QzEvent::View, extras));
}

void ReportCrash() {
  const auto tracker = ActiveTracker();
  if (!tracker) return;
  tracker->trackCrash("崩溃");
}

void ConnectEngineReports() {
  CurlClient::SetLengthFailureHook([](const std::string& reason) {
    ReportTask("下载失败原因", 0.0f, reason, {{kAbKey, "IN"}});
  });
}

vemra::tracking::TrackerConfig InstallerTrackerConfig() {
  const InstallerSettings& settings = Settings();
  vemra::tracking::TrackerConfig config;
  config.appName = settings.ProductId + settings.DlAppNameSuffix;
  config.appVersion = settings.ProductVersion;
  config.appStore = settings.ExeName;
  config.dlAppId = settings.ProductId;
  config.dlAppVersion = settings.m_DlAppVersion;
  if (!settings.CollectorUrl.empty()) config.serverUrl = settings.CollectorUrl;
  return config;
}

std::string FormatShortReason(double code, const std::string& message) {
  // The code is the status value cut toward zero; values beyond the integer range saturate.
  return Utils::CutToCodePoints(":1.code=" + std::to_string(Utils::TruncateToInt64(code)) + "；2.msg=" + message,
                                kShortReasonCharacters);
}
