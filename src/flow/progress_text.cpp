#include "flow/progress_text.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "utils/integer_pattern.h"

namespace {

constexpr double kSetupStep = 0.15;
constexpr double kSetupFloorLimit = 0.95;

// A scale outside 0..1 or a fraction that is not a number would make the bar meaningless; the
// shown value stays on the bar.
int ToPercent(double value) {
  if (!std::isfinite(value)) return value > 0 ? 100 : 0;
  return static_cast<int>(std::clamp(std::trunc(value), 0.0, 100.0));
}

}  // namespace

int DownloadPercent(double fraction, double downloadScale) { return ToPercent(fraction * downloadScale * 100.0); }

int SetupPercent(double fraction, double downloadScale, double& setupCreep) {
  setupCreep = std::min(setupCreep + kSetupStep, kSetupFloorLimit);
  // std::max keeps the floor when the package reports something that is not a number.
  const double share = std::max(setupCreep, fraction);
  setupCreep = share;
  return ToPercent(((1.0 - downloadScale) * share + downloadScale) * 100.0);
}

std::string ProgressText(const std::string& skinFormat, int percent, bool patient) {
  const uint32_t number = static_cast<uint32_t>(std::clamp(percent, 0, 100));
  if (!skinFormat.empty()) {
    if (const auto pattern = Utils::IntegerPattern::Parse(skinFormat, kProgressTextLength))
      return pattern->Format(number);
  }
  return Utils::IntegerPattern::Parse(patient ? kProgressTextPatient : kProgressTextWait)->Format(number);
}
