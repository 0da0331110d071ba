/*
 * Turns what the desktop reports about its scale into a scale the window can be drawn at.
 * DecideScale tries its sources in a fixed order and passes the first one that parses to
 * SnapScale, which rounds and bounds it. XftDpiScale scans the resource text line by line and uses
 * PositiveNumber and Trim to read each Xft.dpi entry. FitScale is applied afterwards and only ever
 * lowers the scale.
 */
#include "ui/display_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace SkinUI {
namespace {

// A dpi of 96 gives scale 1, and 144 gives 1.5.
constexpr double kReferenceDpi = 96.0;

// A positive number that is the whole text (blanks around it allowed); nullopt otherwise.
std::optional<double> PositiveNumber(std::string_view text) {
  // strtod needs a NUL-terminated string, and a string_view need not end in one.
  const std::string value(text);
  char* end = nullptr;
  const double number = std::strtod(value.c_str(), &end);
  // If no digits were read, end stays at the start, so "abc" and the empty text are rejected.
  if (end == value.c_str()) return std::nullopt;
  while (*end == ' ' || *end == '\t') ++end;
  // Trailing text such as "2x" is rejected; strtod also accepts "inf" and "nan", which the
  // isfinite check turns away.
  if (*end != '\0' || !std::isfinite(number) || number <= 0) return std::nullopt;
  return number;
}

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  // A trailing '\r' is also stripped here, so resource text with CRLF line ends still matches.
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<double> XftDpiScale(std::string_view resources) {
  // One "name:\tvalue" per line; the last entry for a name wins, as in a resource database.
  std::optional<double> scale;
  size_t start = 0;
  while (start < resources.size()) {
    size_t end = resources.find('\n', start);
    if (end == std::string_view::npos) end = resources.size();
    const std::string_view line = resources.substr(start, end - start);
    start = end + 1;
    const size_t colon = line.find(':');
    // Splitting at the first colon keeps the whole value, and trimming the name lets " Xft.dpi :"
    // match.
    if (colon == std::string_view::npos || Trim(line.substr(0, colon)) != "Xft.dpi") continue;
    // An entry that does not parse leaves the earlier value in place, so only the last usable
    // entry counts.
    if (const std::optional<double> dpi = PositiveNumber(Trim(line.substr(colon + 1)))) scale = *dpi / kReferenceDpi;
  }
  return scale;
}

double SnapScale(double scale) {
  // NaN or infinity is mapped to 1 before clamping.
  if (!std::isfinite(scale)) return kMinScale;
  // 1.3 / 0.25 = 5.2, which rounds to 5 and gives 1.25; 1.4 gives 5.6, which rounds to 6 and gives
  // 1.5; 3.6 becomes 3.5 and is clamped to 3.
  const double snapped = std::round(scale / kScaleStep) * kScaleStep;
  return std::clamp(snapped, kMinScale, kMaxScale);
}

double DecideScale(const DesktopScaleHints& hints, double switchScale) {
  // The switch is snapped as well, so 1.1 becomes 1; a negative switch counts as not given.
  if (switchScale > 0) return SnapScale(switchScale);
  if (const std::optional<double> gdk = PositiveNumber(hints.gdkScale)) return SnapScale(*gdk);
  if (const std::optional<double> qt = PositiveNumber(hints.qtScaleFactor)) return SnapScale(*qt);
  if (const std::optional<double> xft = XftDpiScale(hints.xResources)) return SnapScale(*xft);
  return kMinScale;
}

double FitScale(double scale, Size units, Size usable) {
  if (usable.cx <= 0 || usable.cy <= 0) return scale;
  while (scale > kMinScale &&
         (std::lround(units.cx * scale) > usable.cx || std::lround(units.cy * scale) > usable.cy)) {
    // The max keeps a scale that is not on a step, such as 1.1, from going below 1.
    scale = std::max(kMinScale, scale - kScaleStep);
  }
  return scale;
}

}  // namespace SkinUI
