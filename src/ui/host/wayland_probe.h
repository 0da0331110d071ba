#pragma once
// Whether SDL's Wayland driver can show our windows on the compositor WAYLAND_DISPLAY names, asked
// on a connection of our own before SDL's video starts. SDL 2.26's driver needs more than a
// compositor: it dereferences the seat while it starts (a compositor without one, such as weston's
// headless backend, makes it crash), it can only make xdg-shell toplevels, and our pixels reach the
// window through shared memory.
#include <string>

namespace SkinUI {

struct WaylandProbe {
  bool usable = false;
  // Why not, for the log: "no compositor answers at ...", "the compositor offers no wl_seat", ...
  std::string reason;
  // The largest scale among the compositor's outputs (integer; an output at 1.5 reports 2 and the
  // compositor reduces what we draw).
  int outputScale = 1;
};

WaylandProbe ProbeWaylandCompositor();

}  // namespace SkinUI
