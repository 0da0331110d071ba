#pragma once
// How large the window is drawn: device pixels per markup unit. The desktop says it the way
// toolkits read it (GDK_SCALE, then QT_SCALE_FACTOR, then the X resource Xft.dpi), the -scale=
// switch overrides them all, and a window that wouldn't fit on its screen at that scale steps down.
#include <optional>
#include <string>
#include <string_view>

#include "ui/geometry.h"

namespace SkinUI {

inline constexpr double kMinScale = 1.0;
inline constexpr double kMaxScale = 3.0;
inline constexpr double kScaleStep = 0.25;

// What the desktop tells about its scale, as found in the environment and on the display. Empty
// texts are absent.
struct DesktopScaleHints {
  std::string gdkScale;       // GDK_SCALE
  std::string qtScaleFactor;  // QT_SCALE_FACTOR
  std::string xResources;     // the display's resource database text (RESOURCE_MANAGER)
};

// Xft.dpi / 96 from a resource database text ("Xft.dpi:\t192" gives 2); nullopt without a usable
// entry.
std::optional<double> XftDpiScale(std::string_view resources);

// A scale from anywhere, made one the window can be drawn at: within 1 to 3, rounded to the
// nearest 0.25.
double SnapScale(double scale);

// The scale to draw at: the switch when given (non-zero), else the first usable desktop hint
// (snapped), else 1.
double DecideScale(const DesktopScaleHints& hints, double switchScale);

// The largest scale not above `scale`, stepping down by 0.25 and never below 1, at which a window
// of `units` fits inside `usable` pixels. An empty usable area (unknown) leaves the scale alone.
double FitScale(double scale, Size units, Size usable);

}  // namespace SkinUI
