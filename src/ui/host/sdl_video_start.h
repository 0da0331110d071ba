#pragma once
// Starting SDL's video on the desktop's window system. With WAYLAND_DISPLAY set the window is a
// native Wayland client (so the compositor draws it at the output's scale itself, and input
// methods reach it over Wayland); with only DISPLAY, an X11 window. A compositor SDL's Wayland
// driver can't work with (gone, refusing, without a seat, the library missing) is said in the log
// and the window goes to X11. SDL_VIDEODRIVER in the environment still chooses.
#include <string>

namespace SkinUI {

enum class WindowSystem { X11, Wayland };

struct SdlVideo {
  bool started = false;
  WindowSystem system = WindowSystem::X11;
  // The largest output scale the compositor reported (Wayland only; 1 otherwise).
  int waylandOutputScale = 1;
};

// Sets SDL's hints and starts its video subsystem; not started (the reason logged) when there is
// no window system to show windows on.
SdlVideo StartSdlVideo();

}  // namespace SkinUI
