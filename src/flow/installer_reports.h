#pragma once
// What the installer tells the analytics collector: tasks (download and setup steps and their
// failures), button clicks, page views and crashes. Reporting never changes what the installer
// does: without a tracker, or with analytics switched off in the settings, every call returns
// at once, and failures stay inside the tracker. Safe from any thread.
#include <map>
#include <memory>
#include <string>

#include "analytics/qz_tracker_wrapper.h"

// Extra properties of a report; the installer passes {"AB": <AB test group>}.
// Extras of a report: "AB" is the AB-test group; any other entry is sent as a text property of
// that name.
using ReportExtras = std::map<std::string, std::string>;
// With several download services: the one that served (or failed) the download.
inline constexpr char kDownloadServiceProperty[] = "qzc_download_service";

void ReportTask(const std::string& name, float elapsed, const std::string& reason, const ReportExtras& extras);
void ReportClick(const std::string& name, const ReportExtras& extras);
void ReportView(const std::string& name, const ReportExtras& extras);
void ReportCrash();

// Lets the download engine report through the tracker: a package that can't be sized becomes the
// task "下载失败原因" with the engine's reason. Called once at start-up.
void ConnectEngineReports();

// The process-wide tracker that the reports go to; empty until start-up installs one.
void SetReportTracker(std::shared_ptr<vemra::tracking::QzTracker> tracker);
std::shared_ptr<vemra::tracking::QzTracker> ReportTracker();
// Empties the handle; when it held the last share, the tracker makes its bounded last flush and
// stages the rest. The run calls it at its end: a tracker still held at exit is left as it is, so
// that nothing posts during static destruction. Reports after the release are dropped.
void ReleaseReportTracker();

// The tracker configuration of this installer, from the settings: application name
// ProductId + DlAppNameSuffix, version ProductVersion, store ExeName, downloaded application
// ProductId and m_DlAppVersion; the default log file; the collector of CollectorUrl, or the built-in
// one when that is empty.
vemra::tracking::TrackerConfig InstallerTrackerConfig();

// The short reason of a failed step: ":1.code=<value as an integer>；2.msg=<text>", cut to the
// 199 characters that fit the 200-character buffer it has always been formatted into.
std::string FormatShortReason(double code, const std::string& message);
