#pragma once
// The X display's resource database as text (the RESOURCE_MANAGER property that xrdb loads and
// desktops fill with Xft.dpi and friends).
#include <string>

namespace SkinUI {

// Empty when SDL's video doesn't run on X11 or the display has no resources. SDL's video must be
// running.
std::string DisplayResourceText();

}  // namespace SkinUI
