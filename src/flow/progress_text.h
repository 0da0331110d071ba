#pragma once
// How far an installation has come, as the progress page shows it: the download fills the bar up to
// DownloadScale, setup the rest; setup moves at least 0.15 of its share with every report, so the
// bar keeps moving while a package reports little.
#include <string>

// The text limit of the progress label: 250 characters with the end, so 249 code points.
constexpr size_t kProgressTextLength = 249;
inline constexpr char kProgressTextWait[] = "正在安装中:%d%%，请稍候...";
inline constexpr char kProgressTextPatient[] = "正在安装中:%d%%，请耐心等待...";
// What the label goes back to after a setup failure.
inline constexpr char kProgressTextReset[] = "正在安装中:0%，请稍候...";
// A download running longer than this asks for patience.
constexpr float kPatienceSeconds = 60.0f;

// Download progress: (fraction × scale) × 100, cut toward zero, held to 0..100.
int DownloadPercent(double fraction, double downloadScale);

// Setup progress. `setupCreep` is the floor, raised by 0.15 per report up to 0.95 and then to the
// reported fraction when that is higher; ((1 − scale) × floor + scale) × 100, cut toward zero, 0..100.
int SetupPercent(double fraction, double downloadScale, double& setupCreep);

// The label's text for a percentage. `skinFormat` (the label's user data) is used only when it is a
// pattern with exactly one integer conversion; otherwise the built-in text, asking for patience
// once the download has run for more than a minute. Cut to kProgressTextLength code points.
std::string ProgressText(const std::string& skinFormat, int percent, bool patient);
