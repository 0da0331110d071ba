#include "ui/host/sdl_video_start.h"

#include <SDL.h>

#include <cstdlib>
#include <sstream>
#include <string_view>
#include <vector>

#include "ui/host/wayland_probe.h"
#include "ui/host/x11_shadow_presenter.h"
#include "utils/log.h"

namespace SkinUI {
namespace {

// SDL's drivers that draw into memory only. SDL falls back to them on its own when the window
// system can't be reached, and the installer would then wait for clicks in a window nobody sees.
bool ShowsNothing(std::string_view driver) { return driver == "offscreen" || driver == "dummy" || driver == "evdev"; }

bool IsSet(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

std::vector<std::string> SplitDrivers(const std::string& list) {
  std::vector<std::string> drivers;
  std::istringstream in(list);
  for (std::string name; std::getline(in, name, ',');) {
    if (!name.empty()) drivers.push_back(name);
  }
  return drivers;
}

void SetCommonHints() {
  // The installer ends through its windows; SDL must not turn signals into quit events.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // A click that arrives with the focus (the first click on a window that wasn't active, or one
  // that came while the loop was busy and is read in the same batch as the focus change) is a
  // click like any other, as users expect; SDL would drop a click within 10 ms of a focus change.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // Windows show the toolkit's own pixels through the display's plain framebuffer. Left to choose,
  // SDL may put a GL renderer behind the window surface, and to get one it destroys the system
  // window at its first paint and makes a new one: mapped on top of every window shown since, and
  // with a window id that what was tied to the old one (a frame's shadow) no longer knows. (On
  // Wayland the host hands the compositor shared-memory buffers itself.)
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // Wayland always composites: the rounded frame's corners are transparent pixels, which SDL would
  // otherwise declare opaque (the compositor then fills them with black).
  SDL_SetHint(SDL_HINT_VIDEO_EGL_ALLOW_TRANSPARENCY, "1");
}

// The drivers SDL may try, in order. Wayland is offered only after our own look at the compositor
// said SDL's driver can work with it: SDL would otherwise crash on a compositor without a seat.
std::string ChooseDrivers(WaylandProbe& probe) {
  if (const char* chosen = std::getenv("SDL_VIDEODRIVER"); chosen && *chosen) {
    std::string kept;
    for (const std::string& driver : SplitDrivers(chosen)) {
      if (driver == "wayland") {
        probe = ProbeWaylandCompositor();
        if (!probe.usable) {
          Utils::LogFormat("SDL video: not Wayland, as SDL_VIDEODRIVER asks: %s\r\n", probe.reason.c_str());
          continue;
        }
      }
      kept += (kept.empty() ? "" : ",") + driver;
    }
    return kept;
  }
  if (!IsSet("WAYLAND_DISPLAY")) return "x11";
  probe = ProbeWaylandCompositor();
  if (probe.usable) return "wayland,x11";
  Utils::LogFormat("SDL video: Wayland can't be used (%s); the window goes to X11\r\n", probe.reason.c_str());
  return "x11";
}

}  // namespace

SdlVideo StartSdlVideo() {
  SetCommonHints();
  WaylandProbe probe;
  const std::string drivers = ChooseDrivers(probe);
  if (drivers.empty()) {
    Utils::LogFormat("SDL video: no window system left to try\r\n");
    return {};
  }
  // Before SDL's video starts: SDL keeps the handler it finds as the one its own handler calls,
  // and puts it back when its video ends (when the last errors of its connections still arrive).
  LogX11ErrorsInsteadOfExiting();
  // Only a window system: a display that can't be reached (gone, refused, or dropping the
  // connection while it resets) is no display, said as such, never a window drawn into memory or
  // onto the console. The list is final: it overrides SDL_VIDEODRIVER, which it was made from.
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.c_str(), SDL_HINT_OVERRIDE);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    Utils::LogFormat("SDL video: %s\r\n", SDL_GetError());
    return {};
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || ShowsNothing(driver)) {
    Utils::LogFormat("SDL video: the driver \"%s\" shows no window\r\n", driver ? driver : "");
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return {};
  }
  SdlVideo video;
  video.started = true;
  video.system = std::string_view(driver) == "wayland" ? WindowSystem::Wayland : WindowSystem::X11;
  video.waylandOutputScale = video.system == WindowSystem::Wayland ? probe.outputScale : 1;
  Utils::LogFormat("SDL video: %s\r\n", video.system == WindowSystem::Wayland ? "Wayland" : "X11");
  return video;
}

}  // namespace SkinUI
